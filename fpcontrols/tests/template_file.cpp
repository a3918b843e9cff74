/*
 * Turns a file into an empty SQLite template store for tests: it truncates or creates the file,
 * opens it under the caller's connection name, creates the template tables, and points the shared
 * connection text at that file.
 */
#include "template_file.h"

#include "shared_state.h"

#include "sqlconnect/SqlConnect.h"
#include "sqlconnect/TemplateSchema.h"

#include <QFile>

namespace dactilox::test {

QSqlDatabase arquivoDeModelos(const QString &file, const QString &name, QString *error) {
  QFile vazio(file);
  if (!vazio.open(QIODevice::WriteOnly)) {
    *error = vazio.errorString();
    return {};
  }
  vazio.close();
  sqlconnect::Target alvo;
  alvo.kind = sqlconnect::Kind::SQLite;
  alvo.file = file;
  QSqlDatabase db = sqlconnect::open(alvo, name, error);
  if (!db.isOpen() || !sqlconnect::createTemplateTables(db, error)) return {};
  estado().banco.conexaoSQL = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";Persist Security Info = False";
  return db;
}

} // namespace dactilox::test
