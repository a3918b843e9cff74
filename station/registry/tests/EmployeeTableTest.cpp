#include "registry/EmployeeImport.h"
#include "registry/EmployeeTable.h"
#include "testsupport/Files.h"
#include "testsupport/SqliteDeath.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlError>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include <sys/stat.h>

using registry::EmployeeTable;
using registry::Lookup;

namespace {

QByteArray digest(const QString &path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

bool addEmployee(EmployeeTable &t, const QString &code, const QString &name = "Ana") {
  return t.insert() && t.setValue("codigo", code) && t.setValue("nome", name) && t.post();
}

} // namespace

// With TALVENOX_TEST_PG set (scripts/with-postgres.sh), the same tests run
// on the shared table of a PostgreSQL server instead of a file.
bool onServer() { return !qEnvironmentVariableIsEmpty("TALVENOX_TEST_PG"); }

// Stops or starts the test's server (TALVENOX_PG_CTL stop|start); its exit status.
int server(const char *what) {
  return std::system((qgetenv("TALVENOX_PG_CTL") + " " + what + " >/dev/null 2>&1").constData());
}

class EmployeeTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!onServer()) return;
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "drop");
    const QUrl url(qEnvironmentVariable("TALVENOX_TEST_PG"));
    const QUrlQuery query(url);
    db.setDatabaseName(url.path().mid(1));
    db.setHostName(query.queryItemValue("host"));
    db.setUserName(query.queryItemValue("user"));
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    QSqlQuery(db).exec("DROP TABLE IF EXISTS zeltron");
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("drop");
  }
  QTemporaryDir dir;
  QString path() const { return onServer() ? qEnvironmentVariable("TALVENOX_TEST_PG") : dir.filePath("zeltron.db"); }
};

TEST_F(EmployeeTableTest, OnAServerTheSameFieldsWidthsAndKey) {
  if (!onServer()) GTEST_SKIP() << "needs the PostgreSQL run (TALVENOX_TEST_PG)";
  EmployeeTable t;
  ASSERT_TRUE(t.open(path())) << t.errorString().toStdString();
  t.close();
  QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "schema");
  const QUrl url(path());
  db.setDatabaseName(url.path().mid(1));
  db.setHostName(QUrlQuery(url).queryItemValue("host"));
  db.setUserName(QUrlQuery(url).queryItemValue("user"));
  ASSERT_TRUE(db.open());
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec("SELECT column_name, coalesce(character_maximum_length, 0) FROM information_schema.columns "
                     "WHERE table_name = 'zeltron' ORDER BY ordinal_position"));
  QStringList columns;
  while (q.next()) columns << q.value(0).toString() + ':' + q.value(1).toString();
  ASSERT_EQ(columns.size(), 42);
  EXPECT_EQ(columns.mid(0, 4), (QStringList{"codigo:20", "empresa:20", "biometria:1", "nome:100"}));
  EXPECT_EQ(columns.at(8), "nascimento:0");
  EXPECT_EQ(columns.at(17), "e1:5");
  EXPECT_EQ(columns.at(41), "foto:0");
  ASSERT_TRUE(q.exec("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
                     "AND a.attnum = ANY(i.indkey) WHERE i.indrelid = 'zeltron'::regclass AND i.indisprimary"));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toString(), "codigo");
  q.clear();
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("schema");

  // A server that is not there: the table layer's error, nothing else.
  EmployeeTable gone;
  EXPECT_FALSE(gone.open("postgresql:///talvenox?host=/nonexistent&connect_timeout=2"));
  EXPECT_TRUE(gone.errorString().startsWith("Erro ao abrir a tabela postgresql:///talvenox")) << gone.errorString().toStdString();
}

TEST_F(EmployeeTableTest, CreatesTheFortyTwoFieldsInOrderWithTheKey) {
  if (onServer()) GTEST_SKIP() << "the file's own layout";
  EmployeeTable t;
  ASSERT_TRUE(t.open(path())) << t.errorString().toStdString();
  EXPECT_TRUE(t.isEmpty());
  EXPECT_FALSE(t.hasRow());
  t.close();

  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "schema");
  db.setDatabaseName(path());
  ASSERT_TRUE(db.open());
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec("SELECT name, pk FROM pragma_table_info('zeltron')"));
  QStringList names;
  QStringList keys;
  while (q.next()) {
    names << q.value(0).toString();
    if (q.value(1).toInt()) keys << q.value(0).toString();
  }
  const QStringList want = {"Codigo", "Empresa", "Biometria", "nome", "rg", "obs", "bloqueado", "motivobloq",
                            "nascimento", "seg", "ter", "qua", "qui", "sex", "sab", "dom", "bloqdia"};
  ASSERT_EQ(names.size(), 42);
  EXPECT_EQ(names.mid(0, want.size()), want);
  EXPECT_EQ(names.at(17), "e1");
  EXPECT_EQ(names.at(18), "s1");
  EXPECT_EQ(names.at(40), "s12");
  EXPECT_EQ(names.at(41), "foto");
  EXPECT_EQ(keys, QStringList{"Codigo"});
  ASSERT_TRUE(q.exec("SELECT sql FROM sqlite_master WHERE name = 'zeltron'") && q.next());
  EXPECT_TRUE(q.value(0).toString().contains("CONSTRAINT iCod PRIMARY KEY (Codigo)"));
  // The file keeps the widths against any program that writes to it.
  const struct {
    const char *field;
    int width;
  } widths[] = {{"Codigo", 20}, {"nome", 100}, {"bloqueado", 1}, {"e1", 5}};
  for (const auto &w : widths) {
    SCOPED_TRACE(w.field);
    const bool code = QString(w.field) == "Codigo";
    for (int n : {w.width, w.width + 1}) {
      ASSERT_TRUE(q.prepare(code ? QStringLiteral("INSERT INTO zeltron (Codigo) VALUES (?)")
                                 : QStringLiteral("INSERT INTO zeltron (Codigo, %1) VALUES (?, ?)").arg(w.field)));
      if (!code) q.addBindValue(QStringLiteral("%1%2").arg(w.field).arg(n));
      q.addBindValue(QString(n, 'v'));
      EXPECT_EQ(q.exec(), n == w.width) << n;
    }
  }
  q.clear();
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("schema");
}

TEST_F(EmployeeTableTest, RowsFollowCodeOrderAndSurviveReopening) {
  {
    EmployeeTable t;
    ASSERT_TRUE(t.open(path()));
    ASSERT_TRUE(addEmployee(t, "0002", "Bia"));
    ASSERT_TRUE(t.insert());
    t.setValue("Codigo", "0001");
    t.setValue("EMPRESA", "0007");
    t.setValue("nascimento", "29/02/1984");
    t.setValue("foto", QByteArray("BM\0\1", 4));
    ASSERT_TRUE(t.post()) << t.errorString().toStdString();
    ASSERT_TRUE(addEmployee(t, "0003", "Caio"));
  }
  EmployeeTable t;
  ASSERT_TRUE(t.open(path()));
  EXPECT_EQ(t.recordCount(), 3);
  EXPECT_EQ(t.text("codigo"), "0001") << "opening shows the first row";
  EXPECT_EQ(t.text("empresa"), "0007");
  EXPECT_EQ(t.date("nascimento"), QDate(1984, 2, 29));
  EXPECT_EQ(t.value("foto").toByteArray(), QByteArray("BM\0\1", 4));
  EXPECT_EQ(t.next(), Lookup::Found);
  EXPECT_EQ(t.text("nome"), "Bia");
  EXPECT_EQ(t.next(), Lookup::Found);
  EXPECT_EQ(t.next(), Lookup::NotFound);
  EXPECT_EQ(t.text("CODIGO"), "0003") << "the last row stays current";
  EXPECT_EQ(t.findKey("0002"), Lookup::Found);
  EXPECT_EQ(t.findKey("0009"), Lookup::NotFound);
  EXPECT_EQ(t.text("Codigo"), "0002") << "a failed lookup keeps the current row";
  EXPECT_EQ(t.findKey(""), Lookup::NotFound) << "an empty code is never found";
  EXPECT_FALSE(t.value("no_such_field").isValid());
}

TEST_F(EmployeeTableTest, RefusedRowsStayInEditingAndChangeNothing) {
  EmployeeTable t;
  ASSERT_TRUE(t.open(path()));
  ASSERT_TRUE(addEmployee(t, "0001", "Ana"));

  struct Case {
    const char *name;
    const char *field;
    QVariant value;
  } cases[] = {
      {"duplicate key", "Codigo", QString("0001")},
      {"21-character code", "Codigo", QString(21, '9')},
      {"empty code", "Codigo", QString()},
      {"empty code typed and erased", "Codigo", QString("")},
      {"101-character name", "nome", QString(101, 'x')},
      {"two-letter flag", "bloqueado", QString("SS")},
      {"6-character window", "e1", QString("08:000")},
      {"impossible date", "nascimento", QString("31/02/2024")},
      {"not a date", "nascimento", QString("ontem")},
      {"year past 9999", "nascimento", QDate(12000, 1, 1)},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(t.insert()) << c.name;
    t.setValue("Codigo", "0002");
    t.setValue(c.field, c.value);
    EXPECT_FALSE(t.post()) << c.name;
    EXPECT_FALSE(t.errorString().isEmpty()) << c.name;
    EXPECT_EQ(t.state(), EmployeeTable::State::Insert) << c.name;
    t.cancel();
  }
  EXPECT_EQ(t.recordCount(), 1);
  ASSERT_EQ(t.findKey("0001"), Lookup::Found);
  EXPECT_EQ(t.text("nome"), "Ana");

  // Twenty characters fit, and an edit that takes an existing code is refused.
  ASSERT_TRUE(addEmployee(t, QString(20, '9')));
  ASSERT_TRUE(t.edit());
  t.setValue("codigo", "0001");
  EXPECT_FALSE(t.post());
  EXPECT_TRUE(t.errorString().contains("0001"));
  t.cancel();
  EXPECT_EQ(t.findKey(QString(20, '9')), Lookup::Found);
}

TEST_F(EmployeeTableTest, EditRenameAndRemove) {
  EmployeeTable t;
  ASSERT_TRUE(t.open(path()));
  for (const char *c : {"A", "B", "C"}) ASSERT_TRUE(addEmployee(t, c));
  ASSERT_EQ(t.findKey("B"), Lookup::Found);
  ASSERT_TRUE(t.edit());
  t.setValue("codigo", "B2");
  t.setValue("obs", QStringLiteral("Observação"));
  EXPECT_EQ(t.text("obs"), QStringLiteral("Observação")) << "the edit buffer is what value() shows";
  ASSERT_TRUE(t.post());
  EXPECT_EQ(t.findKey("B"), Lookup::NotFound);
  ASSERT_EQ(t.findKey("B2"), Lookup::Found);
  EXPECT_EQ(t.text("obs"), QStringLiteral("Observação"));
  ASSERT_TRUE(t.remove());
  EXPECT_EQ(t.text("codigo"), "C");
  ASSERT_TRUE(t.remove());
  EXPECT_EQ(t.text("codigo"), "A");
  ASSERT_TRUE(t.remove());
  EXPECT_FALSE(t.hasRow());
  EXPECT_TRUE(t.isEmpty());
}

// Another station (or the registry program) on the same table deleted the row
// being edited: storing the edit stored nothing, and had to say so instead
// of "Cadastro Confirmado!".
TEST_F(EmployeeTableTest, StoringAnEditOfARowDeletedMeanwhileFails) {
  EmployeeTable t, other;
  ASSERT_TRUE(t.open(path()));
  ASSERT_TRUE(addEmployee(t, "A"));
  ASSERT_TRUE(addEmployee(t, "B"));
  ASSERT_TRUE(other.open(path()));
  for (const char *newCode : {"A", "A2"}) {
    SCOPED_TRACE(newCode);
    ASSERT_EQ(t.findKey("A"), Lookup::Found);
    ASSERT_TRUE(t.edit());
    t.setValue("codigo", newCode);
    t.setValue("nome", "Alterada");
    ASSERT_EQ(other.findKey("A"), Lookup::Found);
    ASSERT_TRUE(other.remove());
    EXPECT_FALSE(t.post());
    EXPECT_NE(t.errorString().indexOf("exclu"), -1) << t.errorString().toStdString();
    EXPECT_EQ(t.state(), EmployeeTable::State::Edit) << "the edit is kept";
    t.cancel();
    EXPECT_EQ(other.recordCount(), 1);
    EXPECT_EQ(other.hasKey(newCode), Lookup::NotFound);
    ASSERT_TRUE(addEmployee(other, "A"));
  }
}

// Two stations edit the same employee: what one stores in the meantime (a
// block, the enrolled flag, a birth date, a photo) is not put back by the
// other's edit of another field.
TEST_F(EmployeeTableTest, AnEditStoresOnlyTheFieldsItChanged) {
  EmployeeTable t, other;
  ASSERT_TRUE(t.open(path()));
  ASSERT_TRUE(other.open(path()));
  const struct {
    const char *name;
    const char *newCode; // this station's edit also renames the row
  } cases[] = {{"same code", "A"}, {"renamed", "A2"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(addEmployee(t, "A"));
    ASSERT_EQ(t.findKey("A"), Lookup::Found);
    ASSERT_TRUE(t.edit());
    t.setValue("codigo", c.newCode);
    t.setValue("nome", "Ana Lima");

    ASSERT_EQ(other.findKey("A"), Lookup::Found);
    ASSERT_TRUE(other.edit());
    other.setValue("bloqueado", "S");
    other.setValue("motivobloq", "Afastado");
    other.setValue("Biometria", "S");
    other.setValue("nascimento", QDate(1990, 5, 17));
    other.setValue("foto", QByteArray("BM\x01\x02", 4));
    ASSERT_TRUE(other.post()) << other.errorString().toStdString();

    ASSERT_TRUE(t.post()) << t.errorString().toStdString();
    EXPECT_EQ(t.text("nome"), "Ana Lima");
    EXPECT_EQ(t.text("bloqueado"), "S") << "the block set at the other station stays";
    EXPECT_EQ(t.text("motivobloq"), "Afastado");
    EXPECT_EQ(t.text("Biometria"), "S");
    EXPECT_EQ(t.date("nascimento"), QDate(1990, 5, 17));
    EXPECT_EQ(t.value("foto").toByteArray(), QByteArray("BM\x01\x02", 4));
    ASSERT_EQ(other.findKey(c.newCode), Lookup::Found);
    EXPECT_EQ(other.text("nome"), "Ana Lima");
    EXPECT_EQ(other.text("bloqueado"), "S");
    EXPECT_EQ(other.recordCount(), 1);
    ASSERT_TRUE(other.remove());
  }
}

// Within a group (the import) each store succeeds or fails on its own: a
// refused row, whether the row check or the database itself refuses it,
// leaves the rows before and after it, and a stored row becomes the current
// row exactly as reading it back would show it.
TEST_F(EmployeeTableTest, AGroupOfStoresKeepsEveryRowThatWasStored) {
  EmployeeTable t;
  ASSERT_TRUE(t.open(path()));
  ASSERT_TRUE(t.beginBatch()) << t.errorString().toStdString();
  EXPECT_TRUE(t.inBatch());
  EXPECT_FALSE(t.beginBatch()) << "one group at a time";
  ASSERT_TRUE(addEmployee(t, "0001", "Ana"));
  ASSERT_TRUE(t.insert());
  t.setValue("Codigo", "0001");
  EXPECT_FALSE(t.post());
  EXPECT_TRUE(t.errorString().contains("0001")) << t.errorString().toStdString();
  t.cancel();
  ASSERT_TRUE(t.insert());
  t.setValue("Codigo", "0003");
  t.setValue("nome", QStringLiteral("Caio Conceição"));
  t.setValue("nascimento", "07/09/1985");
  t.setValue("foto", QByteArray("BM\0\1", 4));
  ASSERT_TRUE(t.post()) << t.errorString().toStdString();
  QVariantList written;
  for (const registry::FieldDef &f : registry::employeeFields()) written << t.value(f.name);
  EXPECT_EQ(t.text("codigo"), "0003");
  EXPECT_EQ(t.date("nascimento"), QDate(1985, 9, 7));
  ASSERT_TRUE(t.endBatch()) << t.errorString().toStdString();
  EXPECT_FALSE(t.inBatch());
  EXPECT_FALSE(t.endBatch()) << "no group is open";

  EXPECT_EQ(t.recordCount(), 2);
  ASSERT_EQ(t.findKey("0003"), Lookup::Found);
  int i = 0;
  for (const registry::FieldDef &f : registry::employeeFields()) {
    EXPECT_EQ(t.value(f.name), written[i]) << f.name;
    EXPECT_EQ(t.value(f.name).typeId(), written[i].typeId()) << f.name;
    ++i;
  }
  EXPECT_EQ(t.findKey("0001"), Lookup::Found);
}

// Two stations storing the same new code at once: the server itself refuses
// the second row (the key check saw nothing yet). Within a group that
// refusal must not take the group's other rows with it.
TEST_F(EmployeeTableTest, OnAServerARowTheServerRefusesLeavesItsGroup) {
  if (!onServer()) GTEST_SKIP() << "needs the PostgreSQL run (TALVENOX_TEST_PG)";
  EmployeeTable t;
  ASSERT_TRUE(t.open(path()));
  ASSERT_TRUE(t.beginBatch());
  ASSERT_TRUE(addEmployee(t, "0001", "Ana"));
  std::promise<bool> inserted;
  std::thread station2([&inserted] {
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "station2");
      const QUrl url(qEnvironmentVariable("TALVENOX_TEST_PG"));
      db.setDatabaseName(url.path().mid(1));
      db.setHostName(QUrlQuery(url).queryItemValue("host"));
      db.setUserName(QUrlQuery(url).queryItemValue("user"));
      QSqlQuery q(db);
      const bool ok = db.open() && q.exec("BEGIN") && q.exec("INSERT INTO zeltron (Codigo, nome) VALUES ('0002', 'Outra')");
      inserted.set_value(ok);
      // Committed while station 1 waits on the key.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (ok) q.exec("COMMIT");
      q.clear();
      db.close();
    }
    QSqlDatabase::removeDatabase("station2");
  });
  const bool raced = inserted.get_future().get();
  EXPECT_TRUE(raced);
  if (raced) {
    EXPECT_FALSE(addEmployee(t, "0002", "Bia"));
    EXPECT_FALSE(t.errorString().isEmpty());
    t.cancel();
  }
  station2.join();
  ASSERT_TRUE(addEmployee(t, "0003", "Caio")) << t.errorString().toStdString();
  ASSERT_TRUE(t.endBatch()) << t.errorString().toStdString();
  EXPECT_EQ(t.recordCount(), 3);
  ASSERT_EQ(t.findKey("0002"), Lookup::Found);
  EXPECT_EQ(t.text("nome"), "Outra");
  EXPECT_EQ(t.findKey("0001"), Lookup::Found);
  EXPECT_EQ(t.findKey("0003"), Lookup::Found);
}

// The list reads its rows by code: each row is the employee asked for, in
// the order asked, whatever was added or deleted beside it.
TEST_F(EmployeeTableTest, RowsReadByCodeFollowTheCodesAsked) {
  EmployeeTable t;
  ASSERT_TRUE(t.open(path())) << t.errorString().toStdString();
  for (const char *code : {"0001", "0003", "0005"}) ASSERT_TRUE(addEmployee(t, code, QString("Nome ") + code));
  QVector<QVector<QVariant>> rows;
  ASSERT_TRUE(t.readRowsOf({"NOME", "codigo"}, {"0005", "0002", "0001"}, rows)) << t.errorString().toStdString();
  ASSERT_EQ(rows.size(), 3);
  ASSERT_EQ(rows[0].size(), 2);
  EXPECT_EQ(rows[0][0].toString(), "Nome 0005");
  EXPECT_EQ(rows[0][1].toString(), "0005");
  EXPECT_TRUE(rows[1].isEmpty()) << "no such employee";
  EXPECT_EQ(rows[2][0].toString(), "Nome 0001");
  EXPECT_TRUE(t.readRowsOf({"nome"}, {}, rows));
  EXPECT_TRUE(rows.isEmpty());
  EXPECT_FALSE(t.readRowsOf({"apelido"}, {"0001"}, rows));
  EXPECT_TRUE(rows.isEmpty());
}

// The table keeps its statements prepared; none of them may keep the file
// locked between calls. A group whose commit fails is rolled back whole, so
// rows reported as not stored never turn up later.
TEST_F(EmployeeTableTest, KeptStatementsHoldNoLockAndAFailedCommitStoresNothing) {
  if (onServer()) GTEST_SKIP() << "locks a table file";
  EmployeeTable t;
  ASSERT_TRUE(t.open(path()));
  ASSERT_TRUE(addEmployee(t, "0001", "Ana"));
  ASSERT_TRUE(addEmployee(t, "0002", "Bia"));
  ASSERT_EQ(t.findKey("0001"), Lookup::Found);
  EXPECT_EQ(t.hasKey("0002"), Lookup::Found);
  EXPECT_EQ(t.recordCount(), 2);
  QStringList codes;
  ASSERT_TRUE(t.allCodes(codes));
  QVector<QVector<QVariant>> rows;
  ASSERT_TRUE(t.readRows({"nome"}, "0001", 1, rows));
  ASSERT_EQ(rows.size(), 1);
  ASSERT_TRUE(t.readRowsOf({"nome"}, {"0002", "0001"}, rows));
  ASSERT_EQ(rows.size(), 2);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "writer");
    db.setDatabaseName(path());
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec("BEGIN EXCLUSIVE")) << q.lastError().text().toStdString();
    q.exec("ROLLBACK");

    ASSERT_TRUE(t.beginBatch());
    ASSERT_TRUE(addEmployee(t, "0003", "Caio"));
    // A reader holds the file while the group commits.
    ASSERT_TRUE(q.exec("BEGIN"));
    ASSERT_TRUE(q.exec("SELECT count(*) FROM zeltron") && q.next());
    EXPECT_FALSE(t.endBatch());
    EXPECT_TRUE(t.errorString().contains("locked")) << t.errorString().toStdString();
    EXPECT_FALSE(t.inBatch());
    q.finish();
    q.exec("ROLLBACK");
    q.clear();
    db.close();
  }
  QSqlDatabase::removeDatabase("writer");
  EXPECT_EQ(t.findKey("0003"), Lookup::NotFound);
  EXPECT_EQ(t.recordCount(), 2);
  ASSERT_TRUE(addEmployee(t, "0004", "Dora")) << t.errorString().toStdString();
  EmployeeTable other;
  ASSERT_TRUE(other.open(path()));
  EXPECT_EQ(other.recordCount(), 3);
  EXPECT_EQ(other.hasKey("0003"), Lookup::NotFound);
}

TEST_F(EmployeeTableTest, ForeignAndLockedFilesAreRefusedUntouched) {
  if (onServer()) GTEST_SKIP() << "files only";
  // Not a database at all.
  {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
  }
  const QByteArray before = digest(path());
  EmployeeTable t;
  EXPECT_FALSE(t.open(path()));
  EXPECT_TRUE(t.errorString().contains("not a database")) << t.errorString().toStdString();
  EXPECT_FALSE(t.isOpen());
  EXPECT_EQ(digest(path()), before);

  // A database without the employee table.
  const QString other = dir.filePath("other.db");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
    db.setDatabaseName(other);
    ASSERT_TRUE(db.open());
    QSqlQuery(db).exec("CREATE TABLE x (a)");
    db.close();
  }
  QSqlDatabase::removeDatabase("other");
  const QByteArray otherBefore = digest(other);
  EXPECT_FALSE(t.open(other));
  EXPECT_EQ(digest(other), otherBefore);

  // A folder that does not exist: the file is not made.
  EXPECT_FALSE(t.open(dir.filePath("missing/zeltron.db")));
  EXPECT_FALSE(QFile::exists(dir.filePath("missing/zeltron.db")));

  // Locked by another writer.
  const QString locked = dir.filePath("locked.db");
  ASSERT_TRUE(t.open(locked));
  t.close();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "locker");
    db.setDatabaseName(locked);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("BEGIN EXCLUSIVE"));
    ASSERT_TRUE(q.exec("INSERT INTO zeltron (Codigo) VALUES ('X')"));
    EmployeeTable second;
    EXPECT_FALSE(second.open(locked));
    EXPECT_TRUE(second.errorString().contains("locked")) << second.errorString().toStdString();
    q.exec("ROLLBACK");
    q.clear();
    db.close();
  }
  QSqlDatabase::removeDatabase("locker");
}

// A table another program holds locked is not a table without the row: the
// lookup and the count say they failed, with the table layer's text.
TEST_F(EmployeeTableTest, LookupsOnALockedTableFailInsteadOfFindingNothing) {
  if (onServer()) GTEST_SKIP() << "locks a table file";
  EmployeeTable t;
  ASSERT_TRUE(t.open(path()));
  ASSERT_TRUE(addEmployee(t, "0001", "Ana"));
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "locker2");
  db.setDatabaseName(path());
  ASSERT_TRUE(db.open());
  {
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("BEGIN EXCLUSIVE"));
    ASSERT_TRUE(q.exec("UPDATE zeltron SET nome = 'x'"));
    EXPECT_EQ(t.findKey("0001"), Lookup::Failed);
    EXPECT_TRUE(t.errorString().contains("locked")) << t.errorString().toStdString();
    EXPECT_EQ(t.first(), Lookup::Failed);
    EXPECT_EQ(t.recordCount(), std::nullopt);
    EXPECT_FALSE(t.isEmpty()) << "a table that cannot be read is not known to be empty";
    q.exec("ROLLBACK");
  }
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("locker2");
  EXPECT_EQ(t.findKey("0001"), Lookup::Found);
  EXPECT_EQ(t.recordCount(), 1);
}

// A server that goes away fails every operation with its text, and once it is
// back the same open table reads and stores again: a station sharing its
// employees must not need a restart after the server did.
TEST_F(EmployeeTableTest, OnAServerTheTableWorksAgainOnceTheServerIsBack) {
  if (!onServer()) GTEST_SKIP() << "needs the PostgreSQL run (TALVENOX_TEST_PG)";
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("TALVENOX_PG_CTL"));
  EmployeeTable t;
  ASSERT_TRUE(t.open(path()));
  ASSERT_TRUE(addEmployee(t, "0001", "Ana"));

  // Stopped while the table was in use, then started again before it was used.
  ASSERT_EQ(server("stop"), 0);
  ASSERT_EQ(server("start"), 0);
  EXPECT_EQ(t.findKey("0001"), Lookup::Found) << t.errorString().toStdString();
  EXPECT_EQ(t.text("nome"), "Ana");

  // Down: every operation fails, none reads as "not there" or "empty".
  ASSERT_EQ(server("stop"), 0);
  EXPECT_EQ(t.findKey("0001"), Lookup::Failed);
  EXPECT_FALSE(t.errorString().isEmpty());
  EXPECT_EQ(t.hasKey("0001"), Lookup::Failed);
  EXPECT_EQ(t.recordCount(), std::nullopt);
  EXPECT_FALSE(addEmployee(t, "0002", "Bia"));
  EXPECT_EQ(t.state(), EmployeeTable::State::Insert) << "the refused row stays for another try";
  ASSERT_EQ(server("start"), 0);

  // Back: the row kept in insertion is stored, and everything reads again.
  EXPECT_TRUE(t.post()) << t.errorString().toStdString();
  EXPECT_EQ(t.recordCount(), 2);
  EXPECT_EQ(t.findKey("0002"), Lookup::Found);
  EXPECT_EQ(t.text("nome"), "Bia");
  QStringList codes;
  EXPECT_TRUE(t.allCodes(codes)) << t.errorString().toStdString();
  EXPECT_EQ(codes, (QStringList{"0001", "0002"}));
}

// A first start cut short (a power cut, a kill) between making the file and
// its table leaves an empty file: it holds nothing, and the next start makes
// the table in it instead of refusing to start.
// Names, codes and photos are the owner's alone: a new table file cannot be
// read by another local user.
TEST_F(EmployeeTableTest, ANewFileIsTheOwnersAlone) {
  if (onServer()) GTEST_SKIP() << "files only";
  const mode_t was = ::umask(022);
  EmployeeTable t;
  const bool opened = t.open(path());
  ::umask(was);
  ASSERT_TRUE(opened) << t.errorString().toStdString();
  ASSERT_TRUE(addEmployee(t, "0001", "Ana")) << t.errorString().toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A first start cut short leaves a file without the table: empty (killed
// right after making it), or with pages of the table and a hot journal
// (killed while SQLite wrote them; opening rolls that back to nothing). The
// table is made then and there, instead of the next start refusing with a
// table that is not there.
TEST_F(EmployeeTableTest, AFileAnInterruptedFirstStartLeftGetsTheTable) {
  if (onServer()) GTEST_SKIP() << "files only";
  const QString live = dir.filePath("live.db");
  const struct {
    const char *name;
    std::function<bool()> leave;
  } cases[] = {
      {"an empty file", [&] { return testsupport::writeFile(path(), {}); }},
      {"the table cut short by a death", [&] { return testsupport::writeSqliteCutShortByADeath(path(), live); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString &f : {path(), path() + "-journal", live, live + "-journal"}) QFile::remove(f);
    ASSERT_TRUE(c.leave());
    EmployeeTable t;
    ASSERT_TRUE(t.open(path())) << t.errorString().toStdString();
    EXPECT_EQ(t.recordCount(), 0);
    ASSERT_TRUE(addEmployee(t, "0001", "Ana")) << t.errorString().toStdString();
    t.close();
    EmployeeTable again;
    ASSERT_TRUE(again.open(path())) << again.errorString().toStdString();
    EXPECT_EQ(again.findKey("0001"), Lookup::Found);
  }
}

// Two programs making a new zeltron.db at the same moment (the station and
// talvenox-registry on one home, both at their first start): the one whose
// creation of the table loses the race opens the table the other made, and
// neither takes the file away from the other.
TEST_F(EmployeeTableTest, TwoProgramsMakingTheSameNewFileBothUseIt) {
  if (onServer()) GTEST_SKIP() << "files only";
  constexpr int kRounds = 40;
  int failedOpens = 0, lostRows = 0;
  for (int round = 0; round < kRounds; ++round) {
    const QString file = dir.filePath(QStringLiteral("round%1.db").arg(round));
    std::atomic<int> ready{0};
    auto program = [&](const QString &code) {
      EmployeeTable t;
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      const bool opened = t.open(file);
      const bool stored = opened && addEmployee(t, code);
      return std::pair<bool, QString>(opened && stored, t.errorString());
    };
    auto other = std::async(std::launch::async, program, QStringLiteral("0002"));
    const auto mine = program(QStringLiteral("0001"));
    const auto theirs = other.get();
    if (!mine.first || !theirs.first) {
      ++failedOpens;
      ADD_FAILURE() << "round " << round << ": " << (mine.first ? theirs : mine).second.toStdString();
    }
    // What either stored is in the file.
    EmployeeTable after;
    const int stored = int(mine.first) + int(theirs.first);
    if (!QFile::exists(file) || !after.open(file) || after.recordCount() != stored) ++lostRows;
  }
  EXPECT_EQ(failedOpens, 0);
  EXPECT_EQ(lostRows, 0) << "rows stored by one program went with a file the other removed";
}

// Two stations starting together on a new server database both find no
// table and both create it: the one whose creation loses the race opens the
// table the other made instead of stopping its start-up.
TEST_F(EmployeeTableTest, OnAServerTwoStationsCreatingTheTableTogetherBothOpenIt) {
  if (!onServer()) GTEST_SKIP() << "needs the PostgreSQL run (TALVENOX_TEST_PG)";
  auto connect = [](const QString &name) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
    const QUrl url(qEnvironmentVariable("TALVENOX_TEST_PG"));
    db.setDatabaseName(url.path().mid(1));
    db.setHostName(QUrlQuery(url).queryItemValue("host"));
    db.setUserName(QUrlQuery(url).queryItemValue("user"));
    return db.open();
  };
  // The table as a station makes it, kept under another name as the model.
  {
    EmployeeTable first;
    ASSERT_TRUE(first.open(path())) << first.errorString().toStdString();
  }
  {
    ASSERT_TRUE(connect("model"));
    QSqlQuery q(QSqlDatabase::database("model"));
    EXPECT_TRUE(q.exec("DROP TABLE IF EXISTS zeltron_model"));
    ASSERT_TRUE(q.exec("ALTER TABLE zeltron RENAME TO zeltron_model")) << q.lastError().text().toStdString();
  }
  QSqlDatabase::removeDatabase("model");

  // The other station creates it and commits once this one waits on it.
  std::promise<bool> created;
  std::atomic<bool> committed{false};
  std::thread station2([&] {
    {
      QSqlQuery q;
      bool ok = connect("station2");
      if (ok) {
        q = QSqlQuery(QSqlDatabase::database("station2"));
        ok = q.exec("BEGIN") && q.exec("CREATE TABLE zeltron (LIKE zeltron_model INCLUDING ALL)");
      }
      created.set_value(ok);
      // Waits (up to a minute) for the other creation to wait on this one.
      for (int i = 0; ok && i < 600; ++i) {
        if (q.exec("SELECT pg_stat_clear_snapshot()") &&
            q.exec("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'") && q.next() &&
            q.value(0).toInt() > 0)
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (ok) committed = q.exec("COMMIT");
      q = QSqlQuery();
      QSqlDatabase::database("station2").close();
    }
    QSqlDatabase::removeDatabase("station2");
  });
  const bool raced = created.get_future().get();
  EmployeeTable t;
  const bool opened = t.open(path());
  station2.join();
  ASSERT_TRUE(raced);
  ASSERT_TRUE(committed);
  EXPECT_TRUE(opened) << t.errorString().toStdString();
  EXPECT_TRUE(addEmployee(t, "0001", "Ana")) << t.errorString().toStdString();
  EXPECT_EQ(t.recordCount(), 1);
  t.close();
  ASSERT_TRUE(connect("model"));
  QSqlQuery(QSqlDatabase::database("model")).exec("DROP TABLE zeltron_model");
  QSqlDatabase::removeDatabase("model");
}

// An import while the server is down: the table failing is no fault of a
// line, so the import stops at the first line with one message instead of
// one for every line; once the server is back the same file imports whole.
TEST_F(EmployeeTableTest, OnAServerThatIsDownAnImportStopsWithOneMessage) {
  if (!onServer()) GTEST_SKIP() << "needs the PostgreSQL run (TALVENOX_TEST_PG)";
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("TALVENOX_PG_CTL"));
  EmployeeTable t;
  ASSERT_TRUE(t.open(path()));
  QStringList lines;
  for (int i = 0; i < 30; ++i) lines << QStringLiteral("0001;%1;;Nome %1;;N;;").arg(100 + i);
  QStringList messages;
  registry::EmployeeImport import(t);
  import.message = [&](const QString &text) { messages << text; };

  ASSERT_EQ(server("stop"), 0);
  const registry::ImportCounts down = import.run(lines);
  ASSERT_EQ(server("start"), 0);
  EXPECT_EQ(down.stored, 0);
  EXPECT_EQ(down.refused, 30);
  ASSERT_EQ(messages.size(), 1) << messages.join(" | ").toStdString();
  EXPECT_TRUE(messages[0].startsWith("ERRO!\r\n")) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].endsWith(QString::fromUtf8("Importação interrompida: 30 linha(s) não importada(s).")))
      << messages[0].toStdString();

  messages.clear();
  const registry::ImportCounts back = import.run(lines);
  EXPECT_EQ(back.stored, 30) << messages.join(" | ").toStdString();
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(t.recordCount(), 30);
}

namespace {

// A connection of another program to the table file at path, or to the test's server.
QSqlDatabase foreignConnection(const QString &path, const QString &name) {
  if (!onServer()) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(path);
    return db;
  }
  QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
  const QUrl url(qEnvironmentVariable("TALVENOX_TEST_PG"));
  const QUrlQuery query(url);
  db.setDatabaseName(url.path().mid(1));
  db.setHostName(query.queryItemValue("host"));
  db.setUserName(query.queryItemValue("user"));
  return db;
}

// The table as another program made it: the 42 columns without the
// station's checks or key (in a file without types either, so any value
// goes in). Its path for EmployeeTable::open.
QString foreignTable(const QTemporaryDir &dir) {
  const QString path = onServer() ? qEnvironmentVariable("TALVENOX_TEST_PG") : dir.filePath("foreign.db");
  QStringList columns;
  for (const registry::FieldDef &f : registry::employeeFields()) {
    const QString type = !onServer() ? QString()
                         : f.kind == registry::FieldKind::Text ? QStringLiteral(" text")
                         : f.kind == registry::FieldKind::Date ? QStringLiteral(" date")
                                                               : QStringLiteral(" bytea");
    columns << QString::fromLatin1(f.name) + type;
  }
  {
    QSqlDatabase db = foreignConnection(path, "foreign");
    if (db.open()) QSqlQuery(db).exec("CREATE TABLE zeltron (" + columns.join(", ") + ")");
    db.close();
  }
  QSqlDatabase::removeDatabase("foreign");
  return path;
}

// Runs statements on the table as another program would; false on the first that fails.
bool foreignWrite(const QString &path, const QStringList &statements) {
  bool ok = true;
  {
    QSqlDatabase db = foreignConnection(path, "foreignwrite");
    ok = db.open();
    for (const QString &s : statements) {
      if (!ok) break;
      QSqlQuery q(db);
      ok = q.exec(s);
      if (!ok) ADD_FAILURE() << s.toStdString() << ": " << q.lastError().text().toStdString();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase("foreignwrite");
  return ok;
}

int rowsIn(const QString &path) {
  int n = -1;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreigncount");
    db.setDatabaseName(path);
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec("SELECT count(*) FROM zeltron") && q.next()) n = q.value(0).toInt();
    }
  }
  QSqlDatabase::removeDatabase("foreigncount");
  return n;
}

} // namespace

// A row that another tool left under a code the station cannot name again
// (no code at all, or bytes that are not UTF-8) cannot be deleted by its
// code: the delete says it deleted nothing instead of reporting success.
TEST_F(EmployeeTableTest, ADeleteThatFindsNoRowUnderTheCodeSaysSo) {
  if (onServer()) GTEST_SKIP() << "a file written by another program";
  const struct {
    const char *name;
    QString path;
    const char *row;
  } cases[] = {
      {"code that is not UTF-8", dir.filePath("zeltron.db"), "INSERT INTO zeltron (Codigo, nome) VALUES (CAST(X'41FF' AS TEXT), 'Ana')"},
      {"no code", foreignTable(dir), "INSERT INTO zeltron (Codigo, nome) VALUES (NULL, 'Ana')"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    {
      EmployeeTable made;
      ASSERT_TRUE(made.open(c.path)) << made.errorString().toStdString();
      ASSERT_TRUE(addEmployee(made, "B", "Bia"));
    }
    ASSERT_TRUE(foreignWrite(c.path, {c.row}));
    EmployeeTable t;
    ASSERT_TRUE(t.open(c.path)) << t.errorString().toStdString();
    ASSERT_EQ(t.first(), Lookup::Found);
    ASSERT_EQ(t.text("nome"), "Ana") << "the foreign row comes first";
    EXPECT_FALSE(t.remove()) << "nothing was deleted";
    EXPECT_FALSE(t.errorString().isEmpty());
    EXPECT_EQ(rowsIn(c.path), 2);
    EXPECT_EQ(t.text("nome"), "Ana") << "still on the row that stands";
    // A row that can be named is deleted as before.
    ASSERT_EQ(t.findKey("B"), Lookup::Found);
    EXPECT_TRUE(t.remove()) << t.errorString().toStdString();
    EXPECT_EQ(rowsIn(c.path), 1);
    // One another station deleted first is gone as asked: no failure.
    ASSERT_TRUE(addEmployee(t, "C", "Caio"));
    ASSERT_EQ(t.findKey("C"), Lookup::Found);
    {
      EmployeeTable other;
      ASSERT_TRUE(other.open(c.path)) << other.errorString().toStdString();
      ASSERT_EQ(other.findKey("C"), Lookup::Found);
      ASSERT_TRUE(other.remove()) << other.errorString().toStdString();
    }
    EXPECT_TRUE(t.remove()) << t.errorString().toStdString();
    EXPECT_EQ(rowsIn(c.path), 1);
  }
}

// Birth dates another tool wrote in the station's day/month/year text, or
// with a time after the day, are that date; one that is no date reads as
// none. An edit of another field leaves each stored value as it was.
TEST_F(EmployeeTableTest, BirthDatesOtherToolsWroteAreReadAndKept) {
  if (onServer()) GTEST_SKIP() << "a file written by another program";
  const QString path = foreignTable(dir);
  const struct {
    const char *code, *stored;
    QDate want;
  } cases[] = {
      {"1", "'1980-03-15'", QDate(1980, 3, 15)},
      {"2", "'15/03/1980'", QDate(1980, 3, 15)},
      {"3", "'1980-03-15 00:00:00'", QDate(1980, 3, 15)},
      {"4", "'1980-03-15T08:30:00'", QDate(1980, 3, 15)},
      {"5", "'31/02/1980'", QDate()},
      {"6", "'ontem'", QDate()},
      {"7", "19800315", QDate()},
      {"8", "''", QDate()},
      {"9", "X'00FF'", QDate()},
  };
  QStringList inserts;
  for (const auto &c : cases)
    inserts << QStringLiteral("INSERT INTO zeltron (Codigo, nome, nascimento) VALUES ('%1', 'Ana', %2)").arg(c.code, c.stored);
  ASSERT_TRUE(foreignWrite(path, inserts));
  EmployeeTable t;
  ASSERT_TRUE(t.open(path)) << t.errorString().toStdString();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_EQ(t.findKey(c.code), Lookup::Found);
    EXPECT_EQ(t.date("nascimento"), c.want);
    ASSERT_TRUE(t.edit());
    t.setValue("nome", "Ana Lima");
    ASSERT_TRUE(t.post()) << t.errorString().toStdString();
    EXPECT_EQ(t.date("nascimento"), c.want);
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
    {
      db.setDatabaseName(path);
      ASSERT_TRUE(db.open());
      QSqlQuery q(db);
      ASSERT_TRUE(q.exec(QStringLiteral("SELECT nascimento IS %1, nome FROM zeltron WHERE Codigo = '%2'").arg(c.stored, c.code)));
      ASSERT_TRUE(q.next());
      EXPECT_EQ(q.value(0).toInt(), 1) << "the stored date is untouched";
      EXPECT_EQ(q.value(1).toString(), "Ana Lima");
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("check");
  }
}

// A table another program made without the key may hold one code twice: an
// edit or a delete by that code would reach the other employee's row too.
// Both are refused and every row stays as it was.
TEST_F(EmployeeTableTest, ACodeOnTwoRowsIsNeitherEditedNorDeleted) {
  const QString path = foreignTable(dir);
  ASSERT_TRUE(foreignWrite(path, {"INSERT INTO zeltron (Codigo, nome, obs) VALUES ('7', 'Ana', 'a')",
                                  "INSERT INTO zeltron (Codigo, nome, obs) VALUES ('7', 'Bia', 'b')",
                                  "INSERT INTO zeltron (Codigo, nome, obs) VALUES ('8', 'Caio', 'c')"}));
  auto rows = [&] {
    QStringList out;
    {
      QSqlDatabase db = foreignConnection(path, "rows");
      if (db.open()) {
        QSqlQuery q(db);
        if (q.exec("SELECT Codigo, nome, obs FROM zeltron ORDER BY nome"))
          while (q.next()) out << q.value(0).toString() + "|" + q.value(1).toString() + "|" + q.value(2).toString();
      }
    }
    QSqlDatabase::removeDatabase("rows");
    return out.join(' ').toStdString();
  };
  const std::string before = rows();
  EmployeeTable t;
  ASSERT_TRUE(t.open(path)) << t.errorString().toStdString();
  for (const char *newCode : {"7", "9"}) {
    SCOPED_TRACE(newCode);
    ASSERT_EQ(t.findKey("7"), Lookup::Found);
    ASSERT_TRUE(t.edit());
    t.setValue("Codigo", newCode);
    t.setValue("obs", "alterada");
    EXPECT_FALSE(t.post());
    EXPECT_TRUE(t.errorString().contains("7")) << t.errorString().toStdString();
    EXPECT_EQ(t.state(), EmployeeTable::State::Edit) << "the edit is kept";
    t.cancel();
    EXPECT_EQ(rows(), before);
  }
  ASSERT_EQ(t.findKey("7"), Lookup::Found);
  EXPECT_FALSE(t.remove());
  EXPECT_EQ(rows(), before);
  // The other code is edited and deleted as before.
  ASSERT_EQ(t.findKey("8"), Lookup::Found);
  ASSERT_TRUE(t.edit() && t.setValue("obs", "nova") && t.post()) << t.errorString().toStdString();
  EXPECT_EQ(rows(), "7|Ana|a 7|Bia|b 8|Caio|nova");
  EXPECT_TRUE(t.remove()) << t.errorString().toStdString();
  EXPECT_EQ(rows(), "7|Ana|a 7|Bia|b");
}
