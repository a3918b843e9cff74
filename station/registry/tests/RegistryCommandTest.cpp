// talvenox-registry as a command: arguments it does not understand stop it
// before it opens, or creates, any station's data.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "settings/SettingsStore.h"
#include "sqlconnect/SqlConnect.h"
#include "sqlconnect/TemplateSchema.h"
#include "testsupport/Processes.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>

// Each case runs the registry as a user whose home is a fresh temporary folder. A rejected
// argument must end the process within 15 s with exit code 2 and the usage text on standard error,
// and the folder must stay empty.
TEST(RegistryCommand, WrongArgumentsOpenNothing) {
  const struct {
    const char *name;
    QStringList args;
  } cases[] = {
      {"--home without a folder", {"--home"}},
      {"--home= without a folder", {"--home="}},
      {"a misspelt option", {"--hmoe", "x"}},
      {"a word of no option", {"cores"}},
  };
  for (const auto &c : cases) {
    QTemporaryDir user;
    QProcess p;
    // The temporary folder is given as the user's home, so anything the registry writes lands
    // there and the empty-folder check at the end catches it.
    testsupport::startAsUserOf(p, user.path(), TALVENOX_REGISTRY_EXE, c.args);
    ASSERT_TRUE(p.waitForStarted()) << c.name;
    // A process still running after 15 s is taken as the screen having opened; continue skips the
    // exit checks, which would otherwise read a running process.
    if (!testsupport::endsWithin(p, 15000)) {
      ADD_FAILURE() << c.name << ": the registry opened";
      continue;
    }
    EXPECT_EQ(p.exitCode(), 2) << c.name;
    EXPECT_TRUE(p.readAllStandardError().contains("usage: talvenox-registry")) << c.name;
    // NoDotAndDotDot keeps . and .. out of the list, so an untouched folder compares equal to an
    // empty QStringList.
    EXPECT_EQ(QDir(user.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList()) << c.name;
  }
}

TEST(RegistryCommand, HelpPrintsTheUsageWithoutADisplay) {
  // Help is asked both alone and after --cores in its short form, so the help flag wins wherever
  // it stands.
  for (const QStringList &args : {QStringList{"--help"}, QStringList{"--cores", "-h"}}) {
    QTemporaryDir user;
    QProcess p;
    testsupport::startWithoutDisplay(p, user.path(), TALVENOX_REGISTRY_EXE, args);
    ASSERT_TRUE(p.waitForStarted());
    const std::string what = args.join(' ').toStdString();
    if (!testsupport::endsWithin(p, 15000)) {
      ADD_FAILURE() << what << ": the registry opened";
      continue;
    }
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << what;
    // Standard error is appended so that a non-zero exit shows what the registry complained about.
    EXPECT_EQ(p.exitCode(), 0) << what << ": " << p.readAllStandardError().toStdString();
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_TRUE(out.startsWith("usage: talvenox-registry [--home DIR] [--cores]")) << what << ": " << out.toStdString();
    EXPECT_TRUE(out.contains("--cores     the colour screen")) << what;
    EXPECT_EQ(QDir(user.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList()) << what;
  }
}

TEST(RegistryCommand, RightArgumentsOpenTheScreen) {
  // Both the spaced and the = form of --home are tried, before and after --cores; replaceInStrings
  // turns each H into the station path, also inside --home=H.
  for (const QStringList &args : {QStringList{"--home", "H", "--cores"}, QStringList{"--cores", "--home=H"}}) {
    QTemporaryDir user;
    QStringList withHome = args;
    withHome.replaceInStrings("H", user.filePath("station"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the screen open with no display, so a healthy start keeps the
    // process running.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(TALVENOX_REGISTRY_EXE, withHome);
    ASSERT_TRUE(p.waitForStarted());
    // waitForFinished returning false after 3 s means the screen stayed open; the process is then
    // killed and reaped before the home folder is checked.
    EXPECT_FALSE(p.waitForFinished(3000)) << withHome.join(' ').toStdString() << ": "
                                          << p.readAllStandardError().toStdString();
    p.kill();
    p.waitForFinished();
    EXPECT_TRUE(QDir(user.filePath("station")).exists()) << "the home named";
  }
}

// On an office PC beside the stations: with a server URI in the data folder
// setting the registry opens the shared table on the server, as the station
// does, not a file named after the URI.
TEST(RegistryCommand, AServerUriInTheDataFolderOpensTheSharedTable) {
  const QString uri = qEnvironmentVariable("TALVENOX_TEST_PG");
  if (uri.isEmpty()) GTEST_SKIP() << "needs the PostgreSQL run (TALVENOX_TEST_PG)";
  QString error;
  // The connection lives in an inner scope so its QSqlDatabase and QSqlQuery are gone before
  // sqlconnect::close removes it; the result is true only when exactly one table named zeltron
  // exists.
  auto tableOnServer = [&] {
    bool there = false;
    {
      QSqlDatabase db = sqlconnect::open(sqlconnect::parse(uri), "check", &error);
      QSqlQuery q(db);
      there = db.isOpen() && q.exec("SELECT count(*) FROM information_schema.tables WHERE table_name = 'zeltron'") &&
              q.next() && q.value(0).toInt() == 1;
    }
    sqlconnect::close("check");
    return there;
  };
  {
    QSqlDatabase db = sqlconnect::open(sqlconnect::parse(uri), "drop", &error);
    ASSERT_TRUE(db.isOpen()) << error.toStdString();
    // Dropping the table first means the wait below can only succeed if this registry run creates
    // it.
    QSqlQuery(db).exec("DROP TABLE IF EXISTS zeltron");
  }
  sqlconnect::close("drop");
  ASSERT_FALSE(tableOnServer());

  QTemporaryDir user;
  const QString home = user.filePath("station");
  ASSERT_TRUE(QDir().mkpath(home));
  settings::RegistroPrincipal r;
  settings::defaultColours(r);
  settings::configuracaopadrao(r, "NENHUM");
  // The trailing slash on both folders matters because code elsewhere joins file names straight
  // onto them; the data folder alone holds the URI.
  r.pastabio = r.PastaExp = home + "/";
  r.PastaDados = uri;
  ASSERT_TRUE(settings::gravaconfiguracao(home + "/zeltron.sys", r));

  QProcess p;
  testsupport::startAsUserOf(p, user.path(), TALVENOX_REGISTRY_EXE, {"--home", home});
  ASSERT_TRUE(p.waitForStarted());
  // The registry makes the table when the server has none, as the station does.
  QElapsedTimer t;
  t.start();
  bool made = false;
  while (!(made = tableOnServer()) && t.elapsed() < 30000 && p.state() == QProcess::Running) QThread::msleep(100);
  // The extra pause lets a failure right after the table appears still show in the process state
  // and its standard error.
  QThread::msleep(200);
  const QByteArray said = p.readAllStandardError();
  EXPECT_TRUE(made) << said.toStdString();
  EXPECT_EQ(p.state(), QProcess::Running) << said.toStdString();
  EXPECT_FALSE(said.contains("caixa:")) << said.toStdString();
  p.kill();
  p.waitForFinished();

  // In fingerprint mode it opens the template store on the server too, as no
  // collection point: a station's pending rows stay, and no point is added.
  {
    QSqlDatabase db = sqlconnect::open(sqlconnect::parse(uri), "points", &error);
    ASSERT_TRUE(db.isOpen()) << error.toStdString();
    ASSERT_TRUE(sqlconnect::createTemplateTables(db, &error)) << error.toStdString();
    QSqlQuery q(db);
    // The test empties the points and pending updates, then adds one pending row for point 1. In
    // fingerprint mode with collection point 1, the registry must leave that row and add no point.
    ASSERT_TRUE(q.exec("DELETE FROM tblPontos") && q.exec("DELETE FROM tblBiometricaUpdate"));
    ASSERT_TRUE(q.exec("INSERT INTO tblBiometricaUpdate (Ponto, CodUsuario, IndiceDedo) VALUES (1, '0042', 1)"));
  }
  sqlconnect::close("points");
  r.rb_biometria = "DIGITALPERSONA";
  // Pointing pastabio at the same URI puts the template store on the server as well.
  r.pastabio = uri;
  r.w_pontocoleta = "1";
  ASSERT_TRUE(settings::gravaconfiguracao(home + "/zeltron.sys", r));
  QProcess bio;
  testsupport::startAsUserOf(bio, user.path(), TALVENOX_REGISTRY_EXE, {"--home", home});
  ASSERT_TRUE(bio.waitForStarted());
  EXPECT_FALSE(bio.waitForFinished(5000)) << bio.readAllStandardError().toStdString();
  bio.kill();
  bio.waitForFinished();
  {
    QSqlDatabase db = sqlconnect::open(sqlconnect::parse(uri), "points", &error);
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec("SELECT count(*) FROM tblBiometricaUpdate WHERE Ponto = 1") && q.next() && q.value(0).toInt() == 1);
    EXPECT_TRUE(q.exec("SELECT count(*) FROM tblPontos") && q.next() && q.value(0).toInt() == 0);
  }
  sqlconnect::close("points");
}
