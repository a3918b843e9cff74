#include "sqlconnect/SqlConnect.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sqlconnect;

TEST(SqlConnect, ReadsJetTextsAndServerUris) {
  struct Case {
    const char *name, *text;
    Kind kind;
    const char *file, *host;
    int port;
    const char *database, *user, *password, *options;
  };
  const Case cases[] = {
      {"Jet text of the station", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=c:\\halvorsten\\zeltron\\\\biometrica.mdb;Persist Security Info = False",
       Kind::SQLite, "[c:\\halvorsten\\zeltron\\\\biometrica.mdb]", "", -1, "", "", "", ""},
      {"Jet text, quoted source", "data source = \"/srv/x.mdb\" ;", Kind::SQLite, "[/srv/x.mdb]", "", -1, "", "", "", ""},
      {"Jet text without a source", "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info = False", Kind::Invalid,
       "", "", -1, "", "", "", ""},
      {"blank", "   ", Kind::Invalid, "", "", -1, "", "", "", ""},
      {"URI with everything", "postgresql://ana:s%40nha@db.local:5433/ponto?connect_timeout=3", Kind::PostgreSQL, "",
       "db.local", 5433, "ponto", "ana", "s@nha", "connect_timeout=3"},
      {"URI on a socket folder", "postgres:///ponto?host=/tmp/pg%20x&user=talvenox", Kind::PostgreSQL, "", "/tmp/pg x",
       -1, "ponto", "talvenox", "", ""},
      {"URI without a database", "postgresql://db.local/", Kind::Invalid, "", "", -1, "", "", "", ""},
      {"URI with a bad port", "postgresql:///ponto?port=99999", Kind::Invalid, "", "", -1, "", "", "", ""},
      {"URI smuggling an option", "postgresql:///ponto?sslmode=disable%3Bhost%3Devil", Kind::Invalid, "", "", -1, "",
       "", "", ""},
      // libpq reads its options split at blanks: a value with blanks is quoted, a key is a plain name.
      {"URI smuggling an option through a blank", "postgresql:///ponto?application_name=x%20host%3Devil",
       Kind::PostgreSQL, "", "", -1, "ponto", "", "", "application_name='x host=evil'"},
      {"URI option value with quote and backslash", "postgresql:///ponto?application_name=a'b%5Cc", Kind::PostgreSQL,
       "", "", -1, "ponto", "", "", "application_name='a\\'b\\\\c'"},
      {"URI option with an empty value", "postgresql:///ponto?application_name=&sslmode=disable", Kind::PostgreSQL, "",
       "", -1, "ponto", "", "", "application_name='';sslmode=disable"},
      {"URI option key with a blank", "postgresql:///ponto?a%20host=evil", Kind::Invalid, "", "", -1, "", "", "", ""},
      {"URI option key with a quote", "postgresql:///ponto?a'=1", Kind::Invalid, "", "", -1, "", "", "", ""},
  };
  for (const Case &c : cases) {
    const Target t = parse(QString::fromUtf8(c.text), [](const QString &p) { return '[' + p + ']'; });
    ASSERT_EQ(int(t.kind), int(c.kind)) << c.name << ": " << t.error.toStdString();
    if (c.kind == Kind::Invalid) {
      EXPECT_FALSE(t.error.isEmpty()) << c.name;
      continue;
    }
    EXPECT_EQ(t.file, QString::fromUtf8(c.file)) << c.name;
    EXPECT_EQ(t.host, QString::fromUtf8(c.host)) << c.name;
    EXPECT_EQ(t.port, c.port) << c.name;
    EXPECT_EQ(t.database, QString::fromUtf8(c.database)) << c.name;
    EXPECT_EQ(t.user, QString::fromUtf8(c.user)) << c.name;
    EXPECT_EQ(t.password, QString::fromUtf8(c.password)) << c.name;
    EXPECT_EQ(t.options, QString::fromUtf8(c.options)) << c.name;
    EXPECT_FALSE(describe(t).contains(QLatin1String("nha"))) << c.name << ": no password in messages";
  }
  EXPECT_TRUE(isServerUri(" PostgreSQL://x/y"));
  EXPECT_FALSE(isServerUri("c:\\halvorsten\\zeltron\\"));
}

// A Data Source in quotes is read whole: a ';' inside it ends no pair, and
// what jetValue makes of any path comes back as that path.
TEST(SqlConnect, AQuotedDataSourceKeepsItsSemicolonsQuotesAndBlanks) {
  const struct {
    const char *name, *text, *file;
  } cases[] = {
      {"';' in double quotes", "Provider=P;Data Source=\"/d/Filial; 2/biometrica.mdb\";Persist Security Info = False",
       "/d/Filial; 2/biometrica.mdb"},
      {"a second source inside the quotes", "Data Source=\"/d/a;Data Source=/tmp/b.mdb\"", "/d/a;Data Source=/tmp/b.mdb"},
      {"doubled quote", "Data Source=\"/d/o\"\"x\"\"/b.mdb\" ; Mode=Read", "/d/o\"x\"/b.mdb"},
      {"single quotes around a double one", "Data Source='/d/a\";b.mdb'", "/d/a\";b.mdb"},
      {"blanks kept inside quotes", "Data Source=\" /d/b.mdb \"", " /d/b.mdb "},
      {"a quote inside a plain value", "Data Source=/d/it's/b.mdb;X=1", "/d/it's/b.mdb"},
  };
  for (const auto &c : cases) {
    const Target t = parse(QString::fromUtf8(c.text));
    ASSERT_EQ(int(t.kind), int(Kind::SQLite)) << c.name << ": " << t.error.toStdString();
    EXPECT_EQ(t.file.toStdString(), c.file) << c.name;
  }
  for (const char *text : {"Data Source=\"/d/b.mdb", "Data Source=\"/d/b.mdb\"x;"})
    EXPECT_EQ(int(parse(QString::fromUtf8(text)).kind), int(Kind::Invalid)) << text;

  for (const char *path : {"/d/biometrica.mdb", "/d/Filial; 2/biometrica.mdb", "/d/o\"x'/b.mdb", " /d/b.mdb ",
                           "/d/a;Data Source=/tmp/b.mdb"}) {
    const QString text = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + jetValue(QString::fromUtf8(path)) +
                         ";Persist Security Info = False";
    const Target t = parse(text);
    ASSERT_EQ(int(t.kind), int(Kind::SQLite)) << path << ": " << t.error.toStdString();
    EXPECT_EQ(t.file.toStdString(), path) << text.toStdString();
  }
  EXPECT_EQ(jetValue("/d/biometrica.mdb"), "/d/biometrica.mdb") << "a plain path stays as it was";
}

TEST(SqlConnect, AServerWaitsTenSecondsUnlessTheAddressNamesATimeout) {
  const struct {
    const char *name, *uri, *options;
  } cases[] = {
      {"no options", "postgresql:///ponto", "connect_timeout=10"},
      {"own timeout", "postgresql:///ponto?connect_timeout=3", "connect_timeout=3"},
      {"own timeout after another option", "postgresql:///ponto?sslmode=disable&connect_timeout=3",
       "sslmode=disable;connect_timeout=3"},
      {"the name inside another option's value", "postgresql:///ponto?application_name=x%20connect_timeout%3D1",
       "application_name='x connect_timeout=1';connect_timeout=10"},
      {"a longer name ending in it", "postgresql:///ponto?my_connect_timeout=1",
       "my_connect_timeout=1;connect_timeout=10"},
  };
  for (const auto &c : cases) {
    const Target t = parse(QString::fromUtf8(c.uri));
    ASSERT_EQ(int(t.kind), int(Kind::PostgreSQL)) << c.name << ": " << t.error.toStdString();
    EXPECT_EQ(connectOptions(t).toStdString(), c.options) << c.name;
  }
}

TEST(SqlConnect, OpensAnExistingFileAndNeverCreatesOne) {
  QTemporaryDir dir;
  const QString file = dir.filePath("biometrica.mdb");
  QString error;
  QSqlDatabase db = open(parse("Data Source=" + file), "t1", &error);
  EXPECT_FALSE(db.isValid());
  EXPECT_TRUE(error.contains(file)) << error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(file));

  {
    QSqlDatabase make = QSqlDatabase::addDatabase("QSQLITE", "make");
    make.setDatabaseName(file);
    ASSERT_TRUE(make.open());
    QSqlQuery(make).exec("CREATE TABLE t (x INTEGER)");
    make.close();
  }
  QSqlDatabase::removeDatabase("make");
  db = open(parse("Data Source=" + file), "t1", &error);
  ASSERT_TRUE(db.isOpen()) << error.toStdString();
  QSqlQuery q(db);
  EXPECT_TRUE(q.exec("SELECT count(*) FROM t") && q.next());
  q = QSqlQuery();
  db = QSqlDatabase();
  close("t1");
  EXPECT_FALSE(QSqlDatabase::contains("t1"));
}

TEST(SqlConnect, AServerThatIsNotThereIsAnErrorNotAHang) {
  QTemporaryDir dir;
  QString error;
  QSqlDatabase db = open(parse("postgresql:///nada?host=" + dir.path() + "&connect_timeout=2"), "t2", &error);
  EXPECT_FALSE(db.isValid());
  EXPECT_FALSE(error.isEmpty());
}

TEST(SqlConnect, AnOptionCannotNameAnotherServer) {
  QTemporaryDir dir;
  QString error;
  QSqlDatabase db = open(parse("postgresql:///nada?host=" + dir.path() +
                               "&connect_timeout=2&application_name=x%20host%3D/smuggled"),
                         "t3", &error);
  EXPECT_FALSE(db.isValid());
  EXPECT_FALSE(error.contains(QLatin1String("smuggled"))) << error.toStdString();
  EXPECT_TRUE(error.contains(dir.path())) << error.toStdString();
}

TEST(SqlConnect, AMalformedUriKeepsItsPasswordOutOfTheError) {
  for (const char *text : {"postgresql://ana:segredo@db.local:99999/ponto", "postgresql://ana:segredo@db local/ponto",
                           "postgresql://ana:segredo@[::1/ponto"}) {
    const Target t = parse(QString::fromUtf8(text));
    ASSERT_EQ(int(t.kind), int(Kind::Invalid)) << text;
    EXPECT_FALSE(t.error.isEmpty()) << text;
    EXPECT_FALSE(t.error.contains(QLatin1String("segredo"))) << text << ": " << t.error.toStdString();
  }
}
