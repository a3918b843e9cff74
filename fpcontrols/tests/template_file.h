// An SQLite template store for tests of the controls on a real file.
#ifndef DACTILOX_TEMPLATE_FILE_H
#define DACTILOX_TEMPLATE_FILE_H

#include <QSqlDatabase>
#include <QString>

namespace dactilox::test {

// Makes file an empty template store with both tables and points the
// store's connection text at it, as the station gives it. Returns a
// connection of the test's own, named name (invalid on failure, with error).
QSqlDatabase arquivoDeModelos(const QString &file, const QString &name, QString *error);

} // namespace dactilox::test

#endif
