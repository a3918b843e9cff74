// bench_pending [TEMPLATES [PENDING...]]: one pass of AtualizarDigitais at a
// station that holds TEMPLATES (6,000) templates in memory and finds PENDING
// (10, 100, 1,000) templates enrolled at other stations since its last pass,
// on an SQLite file and, under scripts/with-postgres.sh, on PostgreSQL. The
// pass runs on the user-interface thread: its time is how long the station
// takes no touch and draws nothing. A pass takes at most
// store::kPendentesPorPassagem rows; the rest wait for the next tick.
#include "shared_state.h"
#include "template_store.h"

#include "sqlconnect/SqlConnect.h"
#include "sqlconnect/TemplateSchema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace dactilox;

namespace {

bool fill(const QString &conexao, int templates, int pending) {
  QString error;
  bool ok = false;
  {
    QSqlDatabase db = sqlconnect::open(sqlconnect::parse(conexao), "fill", &error);
    if (!db.isOpen() || !sqlconnect::createTemplateTables(db, &error)) {
      std::fprintf(stderr, "bench_pending: %s\n", qPrintable(error));
      return false;
    }
    QSqlQuery(db).exec("DELETE FROM tblBiometrica");
    QSqlQuery(db).exec("DELETE FROM tblBiometricaUpdate");
    QRandomGenerator gen(42);
    db.transaction();
    QSqlQuery q(db), u(db);
    q.prepare("INSERT INTO tblBiometrica (CodUsuario, IndiceDedo, BioFeatures, BioSize) VALUES (?, ?, ?, ?)");
    u.prepare("INSERT INTO tblBiometricaUpdate (Ponto, CodUsuario, IndiceDedo) VALUES (1, ?, ?)");
    QByteArray t(160, 0);
    ok = true;
    for (int i = 0; ok && i < templates; ++i) {
      for (char &c : t) c = char(gen.bounded(256));
      const QString code = QStringLiteral("%1").arg(i / 2 + 1, 6, 10, QChar('0'));
      q.addBindValue(code);
      q.addBindValue(i % 2 * 5);
      q.addBindValue(t);
      q.addBindValue(int(t.size()));
      ok = q.exec();
      // The last ones are those enrolled elsewhere since the last pass.
      if (ok && i >= templates - pending) {
        u.addBindValue(code);
        u.addBindValue(i % 2 * 5);
        ok = u.exec();
      }
      if (!ok) std::fprintf(stderr, "bench_pending: %s %s\n", qPrintable(q.lastError().text()), qPrintable(u.lastError().text()));
    }
    ok = ok && db.commit();
  }
  sqlconnect::close("fill");
  return ok;
}

void run(const char *name, const QString &conexao, int templates, int pending) {
  if (!fill(conexao, templates, pending)) return;
  store::ClearData();
  estado().banco.conexaoSQL = conexao;
  estado().banco.numeroPontoIdentificador = 1;
  if (!store::OpenConnection()) return;
  store::LoadData();
  QElapsedTimer t;
  t.start();
  store::AtualizarDigitais(1);
  const double s = double(t.nsecsElapsed()) / 1e9;
  int left = -1;
  {
    QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(store::kConexao)));
    if (q.exec("SELECT count(*) FROM tblBiometricaUpdate WHERE Ponto = 1") && q.next()) left = q.value(0).toInt();
  }
  const int taken = pending - left;
  std::printf("%-10s %d templates, %4d pending: one pass took %d in %.3f s (%.2f ms a template), %d left\n", name,
              templates, pending, taken, s, taken > 0 ? s * 1000 / taken : 0.0, left);
  store::CloseConnection();
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int templates = argc > 1 ? std::atoi(argv[1]) : 6000;
  std::vector<int> pendings;
  for (int i = 2; i < argc; ++i) pendings.push_back(std::atoi(argv[i]));
  if (pendings.empty()) pendings = {10, 100, 1000};
  store::definirCaixaMensagem([](store::Icone, const QString &texto, bool) {
    std::fprintf(stderr, "bench_pending: box: %s\n", qPrintable(texto));
    return store::Resposta::Desistir;
  });
  QTemporaryDir dir;
  const QString file = dir.filePath("biometrica.mdb");
  QFile(file).open(QIODevice::WriteOnly);
  const QString pg = qEnvironmentVariable("TALVENOX_TEST_PG");
  for (int p : pendings) {
    run("SQLite", "Data Source=" + file, templates, p);
    if (!pg.isEmpty()) run("PostgreSQL", pg, templates, p);
  }
  return 0;
}
