#include "biodb/BaseBiometrica.h"
#include "testsupport/SqliteDeath.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

QStringList tables(const QString &file) {
  QStringList names;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "look");
    db.setDatabaseName(file);
    if (db.open()) {
      QSqlQuery q("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", db);
      while (q.next()) names << q.value(0).toString();
    }
  }
  QSqlDatabase::removeDatabase("look");
  return names;
}

} // namespace

// The station, talvenox-enroll and talvenox-registry each make biometrica.mdb
// when it is missing: two of them starting at once on one home both find no
// file, and the one that did not make it must still go on with the file the
// other made, not fail its start.
TEST(BaseBiometrica, TwoProgramsMakingTheFileAtOnceBothSucceed) {
  constexpr int kRounds = 40;
  constexpr int kPrograms = 2;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    const QString folder = dir.filePath(QString::number(round));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/biometrica.mdb";
    // The programs wait on a pipe that closing releases all at once.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kPrograms; ++p) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        char c;
        while (::read(gate[0], &c, 1) > 0) {
        }
        QString error;
        const bool ok = biodb::aCriar(file) ? biodb::criarArquivo(file, &error) : true;
        if (!ok) fprintf(stderr, "round %d: %s\n", round, qPrintable(error));
        _exit(ok ? 0 : 1);
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    }
    EXPECT_EQ(tables(file), (QStringList{"tblBiometrica", "tblBiometricaUpdate", "tblPontos"})) << "round " << round;
  }
  EXPECT_EQ(failures, 0) << "a program failed to make a file another made at the same moment";
}

// A first start killed while SQLite wrote the new tables leaves pages in the
// file and a hot journal beside it; opening rolls that back to a file with
// no tables. The next start makes them then and there, instead of running
// a start on a store without its tables.
TEST(BaseBiometrica, AFileWhoseTablesADeathCutShortGetsThemAtTheNextStart) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("biometrica.mdb");
  ASSERT_TRUE(testsupport::writeSqliteCutShortByADeath(file, dir.filePath("live.mdb")));

  QString error;
  const bool ok = biodb::aCriar(file) ? biodb::criarArquivo(file, &error) : true;
  ASSERT_TRUE(ok) << error.toStdString();
  EXPECT_EQ(tables(file), (QStringList{"tblBiometrica", "tblBiometricaUpdate", "tblPontos"}));

  // A whole store with a journal of a finished transaction is left as it is.
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rows");
    db.setDatabaseName(file);
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(QSqlQuery(db).exec("INSERT INTO tblBiometrica VALUES ('7', 1, x'0102', 2)"));
    db.close();
  }
  QSqlDatabase::removeDatabase("rows");
  ASSERT_TRUE(biodb::criarArquivo(file, &error)) << error.toStdString();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "count");
    db.setDatabaseName(file);
    ASSERT_TRUE(db.open());
    QSqlQuery q("SELECT count(*) FROM tblBiometrica", db);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
  }
  QSqlDatabase::removeDatabase("count");
}

// The templates are the owner's alone: a new biometrica.mdb and the journals
// SQLite makes beside it cannot be read by another local user.
TEST(BaseBiometrica, ANewFileIsTheOwnersAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("biometrica.mdb");
  const mode_t was = ::umask(022);
  QString error;
  const bool made = biodb::criarArquivo(file, &error);
  ::umask(was);
  ASSERT_TRUE(made) << error.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(tables(file).contains("tblBiometrica"));
}
