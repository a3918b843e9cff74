// The template store against a real database: an SQLite file, or the
// PostgreSQL server named by TALVENOX_TEST_PG (scripts/with-postgres.sh
// starts one for the "_pg" run of this test).
#include "ctrl_fpdb.h"
#include "ctrl_identificar.h"
#include "shared_state.h"
#include "template_store.h"
#include "test_support.h"
#include "trace_log.h"

#include "sqlconnect/SqlConnect.h"
#include "sqlconnect/TemplateSchema.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <ostream>

// PrintTo for QString sits inside Qt's namespace so that argument-dependent lookup lets GoogleTest
// print a failing QString as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace dactilox;
using namespace dactilox::test;
using component::Value;

namespace {

// The name of the test's own connection. It is kept apart from the store's connection so the test
// can read and change the tables behind the store's back.
const char *const kAdmin = "store_test_admin";

// Builds a template whose byte 0 is 0x11, byte 1 is the group key and the rest is the fill
// character. memoria shows byte 2, so modelo(7, 'a') appears as group 7 with 97.
QByteArray modelo(uint8_t chave, char conteudo, int tamanho = 40) {
  QByteArray b(tamanho, conteudo);
  b[0] = char(0x11);
  b[1] = char(chave);
  return b;
}

// A non-empty TALVENOX_TEST_PG selects the PostgreSQL run and holds its connection text; otherwise
// each test uses a fresh SQLite file.
bool postgres() { return !qEnvironmentVariableIsEmpty("TALVENOX_TEST_PG"); }

class Store : public ::testing::Test {
protected:
  // Each test gets the fake engine, no recorded boxes, default store settings with a single-quote
  // delimiter, and freshly made tables. The store's connection text points at the same database as
  // the admin connection.
  void SetUp() override {
    ensureApp();
    useEngine("libfake_ppvbp42.so");
    caixasMostradas().clear();
    estado().banco = ConfiguracaoBanco{};
    estado().banco.delimitadorString = QStringLiteral("'");
    ASSERT_TRUE(m_dir.isValid());
    QString error;
    if (postgres()) {
      m_conexao = qEnvironmentVariable("TALVENOX_TEST_PG");
    } else {
      const QString file = m_dir.filePath("biometrica.mdb");
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.close();
      // The text is written the way a station gives it. The same text is parsed for the admin
      // connection below and handed to the store, so both reach one database.
      m_conexao = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";Persist Security Info = False";
    }
    m_admin = sqlconnect::open(sqlconnect::parse(m_conexao), kAdmin, &error);
    ASSERT_TRUE(m_admin.isOpen()) << error.toStdString();
    // The tables are dropped first so that a PostgreSQL database reused across tests starts empty;
    // on a new SQLite file the drops find nothing.
    exec("DROP TABLE IF EXISTS tblBiometrica");
    exec("DROP TABLE IF EXISTS tblBiometricaUpdate");
    exec("DROP TABLE IF EXISTS tblPontos");
    ASSERT_TRUE(sqlconnect::createTemplateTables(m_admin, &error)) << error.toStdString();
    estado().banco.conexaoSQL = m_conexao;
    // The trace file lands in the drive folder of this test.
    qputenv("TALVENOX_DRIVE_C", m_dir.path().toUtf8());
  }
  // Closes and empties the store, then forgets the groups and settings. The admin handle is
  // dropped before its named connection is closed so that no copy of it is still held.
  void TearDown() override {
    store::CloseConnection();
    store::ClearData();
    for (auto &g : estado().gruposDigitais) g.reset();
    estado().banco = ConfiguracaoBanco{};
    m_admin = QSqlDatabase();
    sqlconnect::close(kAdmin);
    qunsetenv("TALVENOX_DRIVE_C");
  }

  // An ASSERT here ends only this helper, not the test. It still marks the test failed with the
  // statement and the database's error text.
  void exec(const QString &sql, const QVariantList &binds = {}) {
    QSqlQuery q(m_admin);
    bool ok;
    if (binds.isEmpty()) {
      ok = q.exec(sql);  // the server cannot prepare table definitions
    } else {
      q.prepare(sql);
      for (const QVariant &b : binds) q.addBindValue(b);
      ok = q.exec();
    }
    ASSERT_TRUE(ok) << sql.toStdString() << ": " << q.lastError().text().toStdString();
  }
  // BioSize is the byte count of the bound value, so an empty array stores 0.
  void inserir(const QString &code, int finger, const QVariant &bytes) {
    exec("INSERT INTO tblBiometrica (CodUsuario, IndiceDedo, BioFeatures, BioSize) VALUES (?, ?, ?, ?)",
         {code, finger, bytes, int(bytes.toByteArray().size())});
  }
  // Returns each row as its column values joined with '|', in the order the query gives. A failed
  // query is recorded as a test failure and yields no rows.
  QStringList linhas(const QString &sql, const QVariantList &binds = {}) {
    QSqlQuery q(m_admin);
    q.prepare(sql);
    for (const QVariant &b : binds) q.addBindValue(b);
    EXPECT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    QStringList out;
    while (q.next()) {
      QStringList row;
      for (int i = 0; i < q.record().count(); ++i) row << q.value(i).toString();
      out << row.join('|');
    }
    return out;
  }
  // Pending rows come back as "point|code|finger" and are sorted, so comparisons do not depend on
  // the database's row order.
  QStringList pendentes() {
    return linhas("SELECT Ponto, CodUsuario, IndiceDedo FROM tblBiometricaUpdate ORDER BY Ponto, CodUsuario, IndiceDedo");
  }
  // Every record in memory as "group:code:finger:first payload byte".
  static QStringList memoria() {
    QStringList out;
    // Walks the groups in ascending key order and each group's records in stored order. For a
    // modelo template, byte 2 is its fill character.
    for (int g = 0; g < kGroups; ++g) {
      if (!estado().gruposDigitais[g]) continue;
      for (const FingerprintRecord &r : *estado().gruposDigitais[g])
        out << QStringLiteral("%1:%2:%3:%4").arg(g).arg(r.codUsuario).arg(r.indiceDedo).arg(int(uint8_t(r.bioFeatures.at(2))));
    }
    return out;
  }
  // Reads the store's trace file, which sits under the folder SetUp gives as TALVENOX_DRIVE_C. The
  // text is empty when no trace was written.
  QString trace() {
    QFile f(m_dir.filePath("ZeltAccessLog.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
  }

  QTemporaryDir m_dir;
  QString m_conexao;
  QSqlDatabase m_admin;
};

TEST_F(Store, LoadFillsTheGroupsByTheSecondByteAndSkipsEmptyTemplates) {
  // The group comes from byte 1 of the template, not from the code: user 200's finger 3 lands in
  // group 7. Empty, NULL and one-byte templates are not loaded.
  inserir("7", 1, modelo(7, 'a'));
  inserir("200", 0, modelo(200, 'b'));
  inserir("200", 3, modelo(7, 'c'));
  inserir("vazio", 2, QByteArray(""));
  exec("INSERT INTO tblBiometrica (CodUsuario, IndiceDedo) VALUES ('nulo', 4)");
  inserir("curto", 5, QByteArray("x"));
  // Point 2 is this station's point, so its row must go at start while point 3's row stays.
  exec("INSERT INTO tblBiometricaUpdate (Ponto, CodUsuario, IndiceDedo) VALUES (2, '7', 1), (3, '7', 1)");
  CtrlFPdb fpdb;
  fpdb.setNumeroPontoIdentificador(2);
  fpdb.setHabilitarTrace(1);
  fpdb.InicializarFPdb();
  QStringList m = memoria();
  m.sort();
  EXPECT_EQ(m, (QStringList{"200:200:0:98", "7:200:3:99", "7:7:1:97"}));
  EXPECT_EQ(pendentes(), QStringList{"3|7|1"}) << "the rows of this point are cleared at start";
  EXPECT_TRUE(caixasMostradas().empty());
  EXPECT_TRUE(trace().contains(" - Erro ao adicionar digital na memória. Reinicie o sistema ...\r\n"))
      << "a template too short for its group is left out with a trace line";

  // Stopping empties memory and closes the store's connection.
  fpdb.EncerrarFPdb();
  EXPECT_TRUE(memoria().isEmpty());
  EXPECT_FALSE(store::conectado());

  // A custom load query and the load switch.
  struct Case {
    const char *name, *clausula;
    uint8_t carregar;
    QStringList memoria, pendentes;
  };
  // Puts point 2's row back so the custom-condition case can show the start clearing it again.
  exec("INSERT INTO tblBiometricaUpdate (Ponto, CodUsuario, IndiceDedo) VALUES (2, '7', 1)");
  const Case cases[] = {
      {"custom condition", "WHERE IndiceDedo < 2", 1, {"200:200:0:98", "7:7:1:97"}, {"3|7|1"}},
      {"load switch off", "", 0, {}, {"2|7|1", "3|7|1"}},
  };
  // The first case loads only fingers 0 and 1 and clears point 2's row. The second case gets
  // another point-2 row first; with loading off it leaves both memory and that row alone.
  for (const Case &c : cases) {
    if (c.carregar == 0) exec("INSERT INTO tblBiometricaUpdate (Ponto, CodUsuario, IndiceDedo) VALUES (2, '7', 1)");
    CtrlFPdb again;
    // The clause is passed as written, WHERE included; the second case passes an empty clause.
    again.setClausulaSQLWhere(QString::fromUtf8(c.clausula));
    again.setCarregarDigitais(c.carregar);
    again.setNumeroPontoIdentificador(2);
    again.InicializarFPdb();
    QStringList got = memoria();
    got.sort();
    EXPECT_EQ(got, c.memoria) << c.name;
    EXPECT_EQ(pendentes(), c.pendentes) << c.name;
    again.EncerrarFPdb();
  }
}

// Enrolling the same code and finger twice keeps one table row with the later bytes. It writes one
// pending row for each point from 1 to the point count and moves the memory record to its new
// group.
TEST_F(Store, EnrollingOverwritesAndWritesPendingRowsForEveryPoint) {
  struct Case {
    const char *name;
    uint8_t pontos;
    QStringList pendentes;
  };
  const Case cases[] = {
      {"no points", 0, {}},
      {"three points", 3, {"1|0042|6", "2|0042|6", "3|0042|6"}},
  };
  ASSERT_TRUE(store::OpenConnection());
  for (const Case &c : cases) {
    exec("DELETE FROM tblBiometrica");
    exec("DELETE FROM tblBiometricaUpdate");
    // With zero points, no pending row is written.
    estado().banco.quantidadePontosIdentificadores = c.pontos;
    // Longer buffers than the template: only the first size bytes count.
    ASSERT_TRUE(store::AddRecordDB("0042", modelo(9, 'a') + "resto", 40, 6)) << c.name;
    ASSERT_TRUE(store::AddRecordMemory("0042", modelo(9, 'a') + "resto", 40, 6));
    ASSERT_TRUE(store::AddRecordDB("0042", modelo(12, 'b'), 40, 6)) << c.name;
    ASSERT_TRUE(store::AddRecordMemory("0042", modelo(12, 'b'), 40, 6));
    EXPECT_EQ(linhas("SELECT CodUsuario, IndiceDedo, BioSize FROM tblBiometrica"), QStringList{"0042|6|40"}) << c.name;
    EXPECT_EQ(linhas("SELECT BioFeatures FROM tblBiometrica").value(0).toLatin1(), modelo(12, 'b')) << c.name;
    EXPECT_EQ(pendentes(), c.pendentes) << c.name;
    EXPECT_EQ(memoria(), QStringList{"12:0042:6:98"}) << c.name;
    EXPECT_EQ(estado().gruposDigitais[12]->front().bioFeatures.size(), 40);
    ASSERT_TRUE(estado().gruposDigitais[9].has_value()) << "a group once made stays";
    EXPECT_TRUE(estado().gruposDigitais[9]->empty());
  }
  EXPECT_TRUE(caixasMostradas().empty());
}

TEST_F(Store, AFingerPutIntoMemoryReplacesOnlyThatFingerOfThatUser) {
  // A second finger enrolled, or one finger enrolled again, must not take the
  // user's other fingers or another user's same finger out of the search.
  ASSERT_TRUE(store::AddRecordMemory("ana", modelo(3, 'a'), 40, 1));
  ASSERT_TRUE(store::AddRecordMemory("ana", modelo(4, 'b'), 40, 2));
  ASSERT_TRUE(store::AddRecordMemory("bia", modelo(3, 'c'), 40, 1));
  // A longer buffer than the template: only the first size bytes are kept.
  ASSERT_TRUE(store::AddRecordMemory("ana", modelo(5, 'd') + "resto", 40, 1));
  QStringList m = memoria();
  m.sort();
  // Ana's finger 1 moved from group 3 to group 5 ('d' is 100). Her finger 2 in group 4 and bia's
  // finger 1 in group 3 stay.
  EXPECT_EQ(m, (QStringList{"3:bia:1:99", "4:ana:2:98", "5:ana:1:100"}));
  ASSERT_TRUE(estado().gruposDigitais[5].has_value());
  EXPECT_EQ(estado().gruposDigitais[5]->front().bioFeatures, modelo(5, 'd'));
}

// Codes that carry quotes and SQL fragments must be stored, found and deleted as plain values
// under the default delimiter and under settings 1 and 2. The untouched "outro" row at the end
// shows that no fragment ran as a statement.
TEST_F(Store, CodesAreStoredAndDeletedAsThemselvesWithEitherDelimiter) {
  const QString codes[] = {"O'Brien", "aspas\"duplas", "'; DROP TABLE tblBiometrica; --",
                           "\"; DROP TABLE tblBiometricaUpdate; --", "123"};
  ASSERT_TRUE(store::OpenConnection());
  inserir("outro", 0, modelo(1, 'z'));
  // Two points, so each enrollment writes pending rows for points 1 and 2.
  estado().banco.quantidadePontosIdentificadores = 2;
  for (const uint8_t delimitador : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
    CtrlFPdb fpdb;  // a new control keeps the delimiter and the connection
    if (delimitador) fpdb.setSQLDelimitadorString(delimitador);
    estado().banco.quantidadePontosIdentificadores = 2;
    for (const QString &code : codes) {
      SCOPED_TRACE(QStringLiteral("%1 with delimiter %2").arg(code).arg(delimitador).toStdString());
      ASSERT_TRUE(store::AddRecordDB(code, modelo(3, 'q'), 40, 1));
      ASSERT_TRUE(store::AddRecordMemory(code, modelo(3, 'q'), 40, 1));
      EXPECT_EQ(linhas("SELECT IndiceDedo FROM tblBiometrica WHERE CodUsuario = ?", {code}), QStringList{"1"});
      EXPECT_EQ(linhas("SELECT Ponto FROM tblBiometricaUpdate WHERE CodUsuario = ? ORDER BY Ponto", {code}),
                (QStringList{"1", "2"}));
      EXPECT_TRUE(store::DeleteRecord(code));
      EXPECT_TRUE(linhas("SELECT * FROM tblBiometrica WHERE CodUsuario = ?", {code}).isEmpty());
      EXPECT_TRUE(linhas("SELECT * FROM tblBiometricaUpdate WHERE CodUsuario = ?", {code}).isEmpty());
      // Memory is empty after each deletion because "outro" was only inserted into the table and
      // never loaded.
      EXPECT_EQ(memoria(), QStringList{}) << "only the code's own records go";
    }
  }
  EXPECT_EQ(linhas("SELECT CodUsuario FROM tblBiometrica"), QStringList{"outro"});
  EXPECT_TRUE(caixasMostradas().empty());
}

TEST_F(Store, CodesMatchExactlyAndBlankCodesAreNeverStored) {
  ASSERT_TRUE(store::OpenConnection());
  estado().banco.quantidadePontosIdentificadores = 1;
  // A template under a blank code could never be deleted (a blank code
  // deletes nothing) and would name nobody when found.
  for (const QString &blank : {QString(), QStringLiteral("   ")}) {
    SCOPED_TRACE(blank.toStdString());
    // Both the empty code and a code made only of blanks are refused, by the table and by memory
    // alike.
    EXPECT_FALSE(store::AddRecordDB(blank, modelo(3, 'q'), 40, 1));
    EXPECT_FALSE(store::AddRecordMemory(blank, modelo(3, 'q'), 40, 1));
  }
  EXPECT_TRUE(linhas("SELECT * FROM tblBiometrica").isEmpty());
  EXPECT_TRUE(pendentes().isEmpty());
  EXPECT_TRUE(memoria().isEmpty());
  // Nor is one that another program wrote loaded.
  inserir("  ", 2, modelo(3, 'q'));
  // A load must skip a blank-coded row written straight into the table.
  ASSERT_TRUE(store::LoadData());
  EXPECT_TRUE(memoria().isEmpty());
  exec("DELETE FROM tblBiometrica");

  // Leading zeros, blanks and case make different users.
  const QStringList codes{"42", "0042", " 42", "42 ", "Ana", "ana"};
  for (const QString &code : codes) {
    ASSERT_TRUE(store::AddRecordDB(code, modelo(3, 'q'), 40, 1));
    ASSERT_TRUE(store::AddRecordMemory(code, modelo(3, 'q'), 40, 1));
  }
  auto restantes = [&] {
    QStringList t = linhas("SELECT CodUsuario FROM tblBiometrica"), m;
    for (const QString &r : memoria()) m << r.section(':', 1, 1);
    t.sort();
    m.sort();
    EXPECT_EQ(t, m) << "table and memory agree";
    return t;
  };
  // Matching is exact: "ANA" matches no record, so the call reports false and changes nothing.
  EXPECT_FALSE(store::DeleteRecord("ANA"));
  EXPECT_TRUE(store::DeleteRecord("0042"));
  EXPECT_TRUE(store::DeleteRecord("ana"));
  // Each deletion also removed that code's pending row, so the table, memory and pending rows all
  // list the same four codes.
  EXPECT_EQ(restantes(), (QStringList{" 42", "42", "42 ", "Ana"}));
  EXPECT_EQ(linhas("SELECT CodUsuario FROM tblBiometricaUpdate ORDER BY CodUsuario"),
            (QStringList{" 42", "42", "42 ", "Ana"}));
  EXPECT_TRUE(caixasMostradas().empty());
}

TEST_F(Store, ATemplateTooShortToSearchIsNeverStored) {
  ASSERT_TRUE(store::OpenConnection());
  estado().banco.quantidadePontosIdentificadores = 1;
  // Without its group key (byte 1) such a row is never loaded nor found.
  struct Case {
    const char *name;
    QByteArray bytes;
    int32_t size;
  };
  // Every case either lacks byte 1 within its first size bytes or gives a size the bytes do not
  // have. Each one is refused before any box is shown.
  const Case cases[] = {
      {"no bytes", QByteArray(), 0},
      {"one byte", QByteArray(1, char(0x11)), 1},
      {"size zero", modelo(3, 'q'), 0},
      {"size one", modelo(3, 'q'), 1},
      {"negative size", modelo(3, 'q'), -4},
      {"size past the bytes", QByteArray(1, char(0x11)), 40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(store::AddRecordDB("55", c.bytes, c.size, 1));
  }
  EXPECT_TRUE(linhas("SELECT * FROM tblBiometrica").isEmpty());
  EXPECT_TRUE(pendentes().isEmpty());
  EXPECT_TRUE(caixasMostradas().empty()) << "refused, not a database failure to try again";
  // Two bytes carry the key: stored.
  EXPECT_TRUE(store::AddRecordDB("55", modelo(3, 'q'), 2, 1));
  EXPECT_EQ(linhas("SELECT CodUsuario FROM tblBiometrica"), QStringList{"55"});
}

// The deletion call reports, through its result and its event, whether memory held the code, and
// it deletes the table rows either way. An empty or blank argument gives 0 and raises no event.
TEST_F(Store, ExcluirUsuarioReportsMemoryAndAlwaysDeletesTheRows) {
  auto o = create("ctrlIdentificar");
  Recorder rec(o.get());
  ASSERT_TRUE(store::OpenConnection());
  inserir("so-na-tabela", 0, modelo(4, 'a'));
  inserir("nos-dois", 1, modelo(4, 'b'));
  ASSERT_TRUE(store::AddRecordMemory("nos-dois", modelo(4, 'b'), 40, 1));
  struct Case {
    const char *name;
    Value arg;
    int32_t result;
    std::vector<std::string> event;
  };
  Case cases[] = {
      {"only in the table", Value::utf8("so-na-tabela"), 0, {"S:0"}},
      {"in memory and table", Value::utf8("nos-dois"), -1, {"S:nos-dois"}},
      {"Empty argument", Value(), 0, {}},
      {"blank code", Value::utf8("  "), 0, {}},
  };
  for (Case &c : cases) {
    rec.clear();
    Value result;
    // The method is called by its dispatch number with the code as its only argument; its return
    // value lands in result.
    ASSERT_EQ(callMethod(o.get(), 0x60030024, {c.arg.get()}, &result), component::kOk) << c.name;
    EXPECT_EQ(result.get()->v.i4, c.result) << c.name;
    if (c.event.empty()) EXPECT_TRUE(rec.events.empty()) << c.name;
    else EXPECT_EQ(rec.events.at(0).args, c.event) << c.name;
  }
  EXPECT_TRUE(linhas("SELECT * FROM tblBiometrica").isEmpty());
  EXPECT_TRUE(memoria().isEmpty());
  EXPECT_TRUE(caixasMostradas().empty());
}

TEST_F(Store, ADeletionTheDatabaseRefusesChangesNothingAndIsNotReportedAsDone) {
  auto o = create("ctrlIdentificar");
  auto *i = widgetOf<CtrlIdentificar>(o.get());
  Recorder rec(o.get());
  ASSERT_TRUE(store::OpenConnection());
  inserir("nos-dois", 1, modelo(4, 'b'));
  ASSERT_TRUE(store::AddRecordMemory("nos-dois", modelo(4, 'b'), 40, 1));
  // The pending rows cannot be deleted: the whole deletion is rolled back.
  exec("DROP TABLE tblBiometricaUpdate");
  Value code = Value::utf8("nos-dois"), result;
  ASSERT_EQ(callMethod(o.get(), 0x60030024, {code.get()}, &result), component::kOk);
  EXPECT_EQ(result.get()->v.i4, 0) << "nothing was deleted";
  EXPECT_EQ(caixasMostradas(), std::vector<QString>{"Erro ao excluir digital no banco (DeleteRecord). Provável falha no ODBC!"});
  EXPECT_EQ(linhas("SELECT CodUsuario FROM tblBiometrica"), QStringList{"nos-dois"});
  // Memory keeps the record because the rollback left the table row in place, and the two must
  // agree.
  EXPECT_EQ(memoria(), QStringList{"4:nos-dois:1:98"}) << "memory agrees with the table";
  EXPECT_NE(i->mensagem(), "Usuário excluído!");
  EXPECT_NE(i->mensagem(), "Usuário não localizado!") << "a failure is not \"not found\"";
  EXPECT_EQ(rec.count("UsuarioExcluido"), 0);
}

// Point 4's rows name ana's finger 2, bia's finger 7 and a code with no template. Point 5's row
// belongs to another station and must stay.
TEST_F(Store, PendingTemplatesReachMemoryOnTheUpdateTick) {
  ASSERT_TRUE(store::OpenConnection());
  estado().banco.habilitarTrace = 1;
  inserir("ana", 1, modelo(29, 'z'));  // another finger of hers, not pending: it must not come instead
  inserir("ana", 2, modelo(30, 'a'));
  inserir("bia", 7, modelo(31, 'b'));
  exec("INSERT INTO tblBiometricaUpdate (Ponto, CodUsuario, IndiceDedo) VALUES "
       "(4, 'ana', 2), (4, 'sumiu', 1), (4, 'bia', 7), (5, 'bia', 7)");
  // The station is point 4, so the ticks take only point-4 rows.
  estado().banco.numeroPontoIdentificador = 4;

  auto o = create("ctrlIdentificar");
  // An interval of 20 starts the update timer. The loop then pumps events for up to five seconds
  // until this point's rows are gone.
  ASSERT_EQ(putProperty(o.get(), 0x68030010 /* IntervaloAtualizarDigitais */, Value::integer(20)), component::kOk);
  QElapsedTimer t;
  t.start();
  while (pendentes() != QStringList{"5|bia|7"} && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(pendentes(), QStringList{"5|bia|7"}) << "this point's rows are consumed, another point's stay";
  QStringList m = memoria();
  m.sort();
  // Only the pending fingers are loaded: ana's in group 30 and bia's in group 31. The row whose
  // template is gone is consumed with a trace line rather than left pending.
  EXPECT_EQ(m, (QStringList{"30:ana:2:97", "31:bia:7:98"}));
  EXPECT_TRUE(trace().contains(" - Erro ao executar o método AtualiarDigitais. Provável falha no ODBC! Reinicie o sistema ...\r\n"))
      << "the row of a template that is gone is reported";
  ASSERT_EQ(putProperty(o.get(), 0x68030010, Value::integer(0)), component::kOk);
}

TEST_F(Store, FailuresShowTheirMessagesAndLeaveNothingHalfWritten) {
  // No connection text: the instruction, and the start still completes.
  estado().banco.conexaoSQL.clear();
  auto o = create("ctrlFPdb");
  Recorder rec(o.get());
  // With no connection text the start shows the instruction box and still raises FPdbInicializado
  // last. The call after it is the matching stop.
  ASSERT_EQ(callMethod(o.get(), 0x60030007, {}), component::kOk);
  ASSERT_FALSE(caixasMostradas().empty());
  EXPECT_EQ(caixasMostradas().front(),
            QStringLiteral("Especifique o caminho de conexão para a tabela tblBiometrica\r\rConexão Padrão ADO - "
                           "ActiveX Data Object (ConnectionString, UserID, Password, Options)."));
  EXPECT_EQ(rec.names().back(), "FPdbInicializado");
  callMethod(o.get(), 0x60030008, {});
  caixasMostradas().clear();

  // A file that is not there: the connection error.
  if (!postgres()) {
    // SQLite run only: connecting to a missing file fails with one box and must not create the
    // file.
    estado().banco.conexaoSQL = "Data Source=" + m_dir.filePath("nada.mdb");
    EXPECT_FALSE(store::OpenConnection());
    EXPECT_EQ(caixasMostradas(), std::vector<QString>{"Erro ao conectar com a base de dados. Reinicie o sistema!"});
    EXPECT_FALSE(QFile::exists(m_dir.filePath("nada.mdb")));
    caixasMostradas().clear();
  }

  // The pending table is missing: the template row is rolled back with it.
  estado().banco.conexaoSQL = m_conexao;
  // Tracing is turned on so that the failures below leave lines in the trace file.
  estado().banco.habilitarTrace = 1;
  ASSERT_TRUE(store::OpenConnection());
  exec("DROP TABLE tblBiometricaUpdate");
  estado().banco.quantidadePontosIdentificadores = 1;
  // With the pending table gone the transaction fails. The recording box answers give up, and the
  // template row is rolled back.
  EXPECT_FALSE(store::AddRecordDB("0042", modelo(5, 'a'), 40, 0)) << "the test's box gives up";
  ASSERT_EQ(caixasMostradas().size(), 1u);
  EXPECT_TRUE(caixasMostradas()[0].startsWith(
      "Erro ao adicionar digital no banco. Provável falha no ODBC! Reinicie o cadastro ...\r"))
      << caixasMostradas()[0].toStdString();
  EXPECT_TRUE(caixasMostradas()[0].contains(" - ")) << "error number and description";
  EXPECT_TRUE(linhas("SELECT * FROM tblBiometrica").isEmpty()) << "nothing half-written";

  // The same statements fail in their own ways.
  caixasMostradas().clear();
  // With the pending table still gone, these two calls each write their own trace line instead of
  // showing a box.
  store::LimpaTBLBiometricaUpdate();
  store::AtualizarDigitais(1);
  EXPECT_TRUE(trace().contains(" - Erro ao executar comando SQL LimpaTBLBiometricaUpdate!\r\n"));
  EXPECT_TRUE(trace().contains(" - Erro ao executar o método AtualiarDigitais."));
  // Now that the template table is gone as well, the load and the deletion each show their own
  // box, in that order.
  exec("DROP TABLE tblBiometrica");
  store::LoadData();
  EXPECT_TRUE(store::DeleteRecord("0042") == false);
  EXPECT_EQ(caixasMostradas(),
            (std::vector<QString>{"Erro ao carregar digitais para a memória. Provável falha no ODBC! Reinicie o sistema",
                                  "Erro ao excluir digital no banco (DeleteRecord). Provável falha no ODBC!"}));
}

// Templates enrolled in bulk elsewhere (a thousand took the station a second
// and a half, seconds on a server that syncs each commit) come over a share
// per tick: between ticks the station takes touches again. None is lost.
TEST_F(Store, AnUpdatePassTakesAShareOfABurstAndTheNextTicksTheRest) {
  // Two full shares plus 50. With K rows per pass, the ticks take K, K and 50, and a fourth tick
  // takes nothing. Each row is pending at both points 1 and 2.
  const int burst = 2 * store::kPendentesPorPassagem + 50;
  // One transaction for the whole insert keeps the setup fast on a server that syncs each commit.
  ASSERT_TRUE(m_admin.transaction());
  for (int i = 0; i < burst; ++i) {
    // Codes are zero-padded to five digits, so 42 becomes "00042". Fingers cycle from 0 to 9 and
    // groups from 0 to 255.
    const QString code = QStringLiteral("%1").arg(i, 5, 10, QChar('0'));
    inserir(code, i % 10, modelo(i % 256, char('a' + i % 26)));
    exec("INSERT INTO tblBiometricaUpdate (Ponto, CodUsuario, IndiceDedo) VALUES (1, ?, ?), (2, ?, ?)",
         {code, i % 10, code, i % 10});
  }
  ASSERT_TRUE(m_admin.commit());
  ASSERT_TRUE(store::OpenConnection());
  auto ponto1 = [this] { return linhas("SELECT count(*) FROM tblBiometricaUpdate WHERE Ponto = 1").value(0).toInt(); };
  const int share[] = {store::kPendentesPorPassagem, store::kPendentesPorPassagem, 50};
  int left = burst;
  for (int tick = 0; tick < 3; ++tick) {
    store::AtualizarDigitais(1);
    left -= share[tick];
    EXPECT_EQ(ponto1(), left) << "tick " << tick;
    // Memory grows by exactly the rows taken from point 1, so no row is loaded twice or lost.
    EXPECT_EQ(memoria().size(), burst - left) << "tick " << tick;
  }
  store::AtualizarDigitais(1);
  EXPECT_EQ(memoria().size(), burst) << "nothing twice";
  EXPECT_EQ(linhas("SELECT count(*) FROM tblBiometricaUpdate WHERE Ponto = 2").value(0).toInt(), burst)
      << "another point's rows stay";
}

// An update tick on a closed store must neither reopen the connection nor consume rows.
TEST_F(Store, AStoppedStoreStaysClosedOnItsUpdateTicks) {
  inserir("ana", 2, modelo(30, 'a'));
  exec("INSERT INTO tblBiometricaUpdate (Ponto, CodUsuario, IndiceDedo) VALUES (1, 'ana', 2)");
  ASSERT_TRUE(store::OpenConnection());
  store::CloseConnection();
  // The update timer of an identification control goes on ticking.
  for (int tick = 0; tick < 3; ++tick) store::AtualizarDigitais(1);
  EXPECT_FALSE(store::conectado()) << "the host closed the connection";
  EXPECT_EQ(pendentes(), QStringList{"1|ana|2"}) << "the row waits for the next start";
  EXPECT_TRUE(memoria().isEmpty());
}

// With the template table renamed, the pass cannot read templates and must consume no pending row.
// On the next pass bia's row is taken even though she has no template.
TEST_F(Store, AnUpdatePassThatCannotReadTheTemplatesLeavesEveryRowPending) {
  inserir("ana", 2, modelo(30, 'a'));
  exec("INSERT INTO tblBiometricaUpdate (Ponto, CodUsuario, IndiceDedo) VALUES (1, 'ana', 2), (1, 'bia', 7)");
  ASSERT_TRUE(store::OpenConnection());
  exec("ALTER TABLE tblBiometrica RENAME TO tblGuardada");
  store::AtualizarDigitais(1);
  EXPECT_EQ(pendentes(), (QStringList{"1|ana|2", "1|bia|7"}));
  EXPECT_TRUE(memoria().isEmpty());
  // Once the table is back the next pass takes them.
  exec("ALTER TABLE tblGuardada RENAME TO tblBiometrica");
  store::AtualizarDigitais(1);
  EXPECT_TRUE(pendentes().isEmpty());
  EXPECT_EQ(memoria(), QStringList{"30:ana:2:97"});
}

// Tracing writes only when habilitarTrace is 1; 2 counts as off. Each text becomes one "hh:mm:ss -
// text" line ending in CR LF, in Windows-1252, which the Latin-1 read turns back into ç and ã.
TEST_F(Store, TraceLinesAreAppendedOnlyWhileTracingIsOn) {
  struct Case {
    const char *name;
    uint8_t habilitar;
    int linhas;
  };
  for (const Case &c : {Case{"off", 0, 0}, Case{"2 = not on", 2, 0}, Case{"on", 1, 2}}) {
    // The file is removed before each case so that each case's lines are counted on their own.
    QFile::remove(m_dir.filePath("ZeltAccessLog.txt"));
    estado().banco.habilitarTrace = c.habilitar;
    gravarTrace(QStringLiteral("primeira ação"));
    gravarTrace(QStringLiteral("segunda"));
    const QString t = trace();
    EXPECT_EQ(t.count("\r\n"), c.linhas) << c.name;
    if (c.linhas == 0) continue;
    const QByteArray raw = [&] {
      QFile f(m_dir.filePath("ZeltAccessLog.txt"));
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d - primeira a\\x{e7}\\x{e3}o\r\n\\d\\d:\\d\\d:\\d\\d - segunda\r\n$")
                    .match(QString::fromLatin1(raw))
                    .hasMatch())
        << raw.toStdString() << " (Windows-1252, one line per text)";
  }
}

// 1200 templates make the load pump the event loop. The tick queued for its first pump must be
// held back, so the point-1 row survives the load and is taken by the explicit tick that follows.
TEST_F(Store, AnUpdateTickDuringALoadWaitsAndAStopEndsTheLoad) {
  exec("DELETE FROM tblBiometrica");
  m_admin.transaction();
  for (int i = 0; i < 1200; ++i) inserir(QString::number(i), i % 10, modelo(uint8_t(i % 256), 'x'));
  m_admin.commit();
  exec("INSERT INTO tblBiometricaUpdate (Ponto, CodUsuario, IndiceDedo) VALUES (1, '5', 5)");
  estado().banco.numeroPontoIdentificador = 0;  // the start keeps the row of point 1
  ASSERT_TRUE(store::OpenConnection());

  // The first pump of the load runs an update tick: it must not run now.
  QTimer::singleShot(0, [] { store::AtualizarDigitais(1); });
  store::LoadData();
  EXPECT_EQ(memoria().size(), 1200);
  EXPECT_EQ(pendentes(), QStringList{"1|5|5"});
  store::AtualizarDigitais(1);
  EXPECT_TRUE(pendentes().isEmpty());

  // A stop (ClearData) while the load pumps: the load ends quietly. (The
  // load's own ClearData pumps too: the stop waits until records arrived.)
  store::ClearData();
  // parar queues itself again until 500 records are in memory, then stops the store from inside
  // the load. The load must then end with empty memory and no box.
  std::function<void()> parar = [&] {
    if (memoria().size() >= 500) store::ClearData();
    else QTimer::singleShot(0, parar);
  };
  QTimer::singleShot(0, parar);
  store::LoadData();
  EXPECT_TRUE(memoria().isEmpty());
  EXPECT_TRUE(caixasMostradas().empty());
}

// Once 500 records are loaded, the host deletes "10" (already read) and "1150" (not yet read) and
// enrolls "1100" and "20" again in new groups. The load must neither bring back the deleted codes
// nor overwrite the new records with the old rows.
TEST_F(Store, DeletionsAndEnrollmentsWhileALoadPumpsAreNotUndoneByIt) {
  exec("DELETE FROM tblBiometrica");
  m_admin.transaction();
  for (int i = 0; i < 1200; ++i) inserir(QString::number(i), i % 10, modelo(uint8_t(i % 256), 'x'));
  m_admin.commit();
  ASSERT_TRUE(store::OpenConnection());
  // Once the load has read its first 500 rows and pumps, the host deletes and
  // enrolls: rows the load has read already and rows it has yet to read.
  bool feito = false;
  std::function<void()> durante = [&] {
    if (memoria().size() < 500) {
      QTimer::singleShot(0, durante);
      return;
    }
    EXPECT_TRUE(store::DeleteRecord("10"));
    store::DeleteRecord("1150");
    ASSERT_TRUE(store::AddRecordDB("1100", modelo(5, 'n'), 40, 0));
    ASSERT_TRUE(store::AddRecordMemory("1100", modelo(5, 'n'), 40, 0));
    ASSERT_TRUE(store::AddRecordDB("20", modelo(6, 'v'), 40, 0));
    ASSERT_TRUE(store::AddRecordMemory("20", modelo(6, 'v'), 40, 0));
    feito = true;
  };
  QTimer::singleShot(0, durante);
  EXPECT_TRUE(store::LoadData());
  ASSERT_TRUE(feito);
  const QStringList m = memoria();
  struct Case {
    const char *name, *code;
    QStringList records;
  };
  // Enrolled-again records show their new group and fill character: 'n' is 110 and 'v' is 118.
  const Case cases[] = {
      {"deleted, read before", "10", {}},
      {"deleted, not read yet", "1150", {}},
      {"enrolled again, not read yet", "1100", {"5:1100:0:110"}},
      {"enrolled again, read before", "20", {"6:20:0:118"}},
  };
  for (const Case &c : cases) {
    QStringList got;
    for (const QString &r : m)
      if (r.section(':', 1, 1) == QLatin1String(c.code)) got << r;
    EXPECT_EQ(got, c.records) << c.name;
  }
  // 1200 minus the two deleted codes; the two codes enrolled again replace their old records
  // instead of adding to them.
  EXPECT_EQ(m.size(), 1198);
  EXPECT_TRUE(caixasMostradas().empty());
}

TEST_F(Store, ALoadWhileADeletionPumpsDoesNotBringTheUserBack) {
  // A's template lies in a group the deletion walks early; the host loads
  // again in the pump after that group.
  exec("DELETE FROM tblBiometrica");
  inserir("A", 1, modelo(2, 'a'));
  inserir("B", 1, modelo(200, 'b'));
  ASSERT_TRUE(store::OpenConnection());
  ASSERT_TRUE(store::LoadData());
  bool carregou = false;
  // The queued load runs in a pump of the deletion, after A's group 2 has been walked; carregou
  // proves that it ran inside the deletion.
  QTimer::singleShot(0, [&] {
    carregou = true;
    EXPECT_TRUE(store::LoadData());
  });
  EXPECT_TRUE(store::DeleteRecord("A"));
  ASSERT_TRUE(carregou);
  EXPECT_EQ(memoria(), QStringList{"200:B:1:98"}) << "the deleted user is back in memory";
  EXPECT_EQ(linhas("SELECT CodUsuario FROM tblBiometrica"), QStringList{"B"});
  EXPECT_TRUE(caixasMostradas().empty());
}

// Under the fake engine A scores 80 in group 10 and the 1200 others score 0. The first load fills
// memory, and the identification control is then started in mode 1, the fast search.
TEST_F(Store, ATouchDuringALoadWaitsForItsEnd) {
  exec("DELETE FROM tblBiometrica");
  m_admin.transaction();
  inserir("A", 1, fakeTemplate(10, 80));
  for (int i = 0; i < 1200; ++i) inserir(QString::number(i), i % 10, fakeTemplate(uint8_t(i % 256), 0));
  m_admin.commit();
  ASSERT_TRUE(store::OpenConnection());
  ASSERT_TRUE(store::LoadData());
  clearEngineCalls();
  auto o = create("ctrlIdentificar");
  Recorder rec(o.get());
  ASSERT_EQ(putProperty(o.get(), 0x68030012 /* ModoPesquisa */, Value::byte(1)), component::kOk);
  ASSERT_EQ(callMethod(o.get(), 0x60030022 /* InicializarBiometrica */, {}), component::kOk);
  // The host loads again; A's touch arrives once the reload has emptied A's
  // group, and the event loop runs a while inside the load.
  bool tocou = false;
  // tocar queues itself again until the reload has emptied group 10. It then delivers a probe for
  // group 10 and pumps the loop for a while inside the load; the search must wait for the load to
  // end and still find A.
  std::function<void()> tocar = [&] {
    if (estado().gruposDigitais[10] && !estado().gruposDigitais[10]->empty()) {
      QTimer::singleShot(0, tocar);
      return;
    }
    tocou = true;
    fakeProbe(10, 20);
    entregarImagem(0, 20, 30);
    waitUntil([] { return false; }, 300);
  };
  QTimer::singleShot(0, tocar);
  ASSERT_TRUE(store::LoadData());
  ASSERT_TRUE(tocou);
  waitUntil([&] { return rec.count("UsuarioIdentificado") > 0; });
  // The single UsuarioIdentificado names A, so the touch was searched only after the reload
  // finished.
  EXPECT_EQ(rec.only({"UsuarioIdentificado"}), (std::vector<std::string>{"UsuarioIdentificado B:1 S:A B:0"}))
      << "the touch was searched in a half-loaded memory";
  callMethod(o.get(), 0x60030023 /* EncerrarBiometrica */, {});
}

// PostgreSQL only. TALVENOX_PG_CTL is a command that stops and starts the test server, and
// servidor returns its exit status.
TEST_F(Store, ServerStoppedDuringALoadAndAnEnrollment) {
  if (!postgres()) GTEST_SKIP() << "needs the PostgreSQL run (TALVENOX_TEST_PG)";
  const QByteArray ctl = qgetenv("TALVENOX_PG_CTL");
  ASSERT_FALSE(ctl.isEmpty());
  auto servidor = [&](const char *what) { return std::system((ctl + " " + what + " >/dev/null 2>&1").constData()); };
  m_admin.transaction();
  for (int i = 0; i < 3000; ++i) inserir(QString::number(i), 0, modelo(uint8_t(i % 256), 'x'));
  m_admin.commit();
  // The admin connection is dropped before the server goes down and is opened again once the
  // server is back.
  m_admin = QSqlDatabase();
  sqlconnect::close(kAdmin);

  auto fpdb = std::make_unique<CtrlFPdb>();
  fpdb->setQuantidadePontosIdentificadores(2);
  // The server goes away once the load has read its first rows.
  std::function<void()> parar = [&] {
    if (memoria().size() >= 500) EXPECT_EQ(servidor("stop"), 0);
    else QTimer::singleShot(0, parar);
  };
  QTimer::singleShot(0, parar);
  // The start must still complete when the server stops during its load. The load box is expected
  // only if fewer than 3000 templates were loaded.
  fpdb->InicializarFPdb();
  EXPECT_TRUE(fpdb->iniciado());
  const size_t carregados = size_t(memoria().size());
  std::cout << "[ info ] " << carregados << " of 3000 templates loaded before the server stopped\n";
  if (carregados < 3000) {
    EXPECT_EQ(caixasMostradas(), std::vector<QString>{
                                     "Erro ao carregar digitais para a memória. Provável falha no ODBC! Reinicie o sistema"});
  }
  caixasMostradas().clear();

  // Enrollment with the server down: the box; trying again after the server
  // is back writes the template and its two pending rows.
  int vezes = 0;
  // The first box answers retry. The second box restarts the server and retries again, so the
  // third attempt writes; a third box would answer give up.
  store::definirCaixaMensagem([&](store::Icone, const QString &texto, bool podeRepetir) {
    caixasMostradas().push_back(texto);
    if (++vezes == 2) servidor("start");
    return podeRepetir && vezes < 3 ? store::Resposta::Repetir : store::Resposta::Desistir;
  });
  EXPECT_TRUE(store::AddRecordDB("novo", modelo(8, 'n'), 40, 3));
  EXPECT_EQ(vezes, 2) << "shown while the server was down, then tried again";
  ensureApp();  // back to the recording box that gives up

  // Given up while the server is down: nothing of it is written.
  ASSERT_EQ(servidor("stop"), 0);
  caixasMostradas().clear();
  // The recording box gives up on the first failure: one box, a false result and no row.
  EXPECT_FALSE(store::AddRecordDB("desistiu", modelo(8, 'd'), 40, 3));
  EXPECT_EQ(caixasMostradas().size(), 1u);
  ASSERT_EQ(servidor("start"), 0);

  // The next start works and holds everything written.
  fpdb->EncerrarFPdb();
  fpdb = std::make_unique<CtrlFPdb>();
  caixasMostradas().clear();
  // A fresh control loads the 3000 templates plus "novo", while "desistiu" was never written.
  // "novo" has a pending row with finger 3 for each of the two points.
  fpdb->InicializarFPdb();
  EXPECT_TRUE(caixasMostradas().empty());
  EXPECT_EQ(memoria().size(), 3001);
  QString error;
  m_admin = sqlconnect::open(sqlconnect::parse(m_conexao), kAdmin, &error);
  ASSERT_TRUE(m_admin.isOpen()) << error.toStdString();
  EXPECT_EQ(pendentes(), (QStringList{"1|novo|3", "2|novo|3"}));
  EXPECT_TRUE(linhas("SELECT * FROM tblBiometrica WHERE CodUsuario = 'desistiu'").isEmpty());
  fpdb->EncerrarFPdb();
}

} // namespace
