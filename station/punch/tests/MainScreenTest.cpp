/*
 * GUI tests for the main punch screen Tfrm_principal and for the release dialog Tfrm_libera. Each
 * test writes a settings file into a temporary home, or writes none, builds a Station over that
 * home with fake services, creates the screen, shows it and calls iniciar. Start-up reads the
 * settings, opens the employee table and the template store and starts the clock timer. The checks
 * find child widgets by object name and read the fake message list and the files left in the home.
 * Closing the screen writes the settings back and closes the table.
 */
#include "punch/Tfrm_principal.h"

#include "punch/Tfrm_libera.h"
#include "settings/ColourText.h"

#include "settings/SettingsStore.h"
#include "testsupport/FakeServices.h"
#include "widgets/ShadowLabel.h"

#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

using namespace punch;

// The fixture gives every test an empty home, an empty system folder and a fake clock;
// FakeServices also collects the messages the screen shows.
class MainScreenTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    // No control library installed unless a test puts one there.
    qputenv("TALVENOX_SYSTEM_DIR", systemDir.path().toUtf8());
    // The fixed fake clock is what makes the expected "10:30:00" clock text and the Tuesday date
    // line come out.
    fakes.clock.current = QDateTime(QDate(2024, 3, 5), QTime(10, 30, 0)); // a Tuesday
  }
  // Removing the variable keeps one test's system folder from leaking into later tests.
  void TearDown() override { qunsetenv("TALVENOX_SYSTEM_DIR"); }

  // A station whose settings file, if any, was written before start-up.
  std::unique_ptr<Station> makeStation() {
    // fakes.services() hands the fake clock and message sink to the station, so tests can move
    // time and read what was shown.
    return std::make_unique<Station>(paths::StationPaths(home.path()), fakes.services());
  }
  void writeSettings(const settings::RegistroPrincipal &r) {
    // Writes the encoded record to zeltron.sys in the home, where the station looks for its
    // settings.
    ASSERT_TRUE(settings::gravaconfiguracao(home.filePath("zeltron.sys"), r));
  }
  // Settings with native folders inside the home, so tests see their files.
  settings::RegistroPrincipal nativeDefaults() {
    settings::RegistroPrincipal r;
    // All three folders point into the home with a trailing '/'. The table path is the folder text
    // followed directly by "zeltron.db", so the slash matters.
    settings::defaultColours(r);
    settings::configuracaopadrao(r, "NENHUM");
    r.PastaDados = r.pastabio = r.PastaExp = home.path() + "/";
    return r;
  }
  // What is written to standard error while work runs.
  static QByteArray stderrDuring(const std::function<void()> &work) {
    // The temporary file is removed when it goes out of scope.
    QTemporaryFile out;
    // Without a capture file the work still runs, so the caller's own checks happen; the capture
    // is empty.
    if (!out.open()) {
      ADD_FAILURE() << "no temporary file";
      work();
      return {};
    }
    // Flushing first keeps earlier buffered output out of the capture. Flushing again after the
    // work pushes captured output into the file before fd 2 is restored.
    std::fflush(stderr);
    // The duplicate keeps the real standard error open so it can be put back on fd 2.
    const int saved = ::dup(2);
    ::dup2(out.handle(), 2);
    work();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // fd 2 shared the file's offset while writing, so the read starts again from the start.
    out.seek(0);
    return out.readAll();
  }
  // findChild searches all descendants. A missing name is recorded as a failure, but null is still
  // returned to the caller.
  template <class T> T *child(QWidget &w, const char *name) {
    T *c = w.findChild<T *>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }

  // Home of the station under test: settings, tables and the mapped default folders all land here.
  QTemporaryDir home;
  // Empty unless a test puts a control library in it.
  QTemporaryDir systemDir;
  testsupport::FakeServices fakes;
};

TEST_F(MainScreenTest, FirstStartOnAnEmptyHomeRunsOnDefaults) {
  auto station = makeStation();
  Tfrm_principal frm(*station);
  frm.show();
  frm.iniciar();

  EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join("|").toStdString();
  EXPECT_EQ(frm.windowTitle(), QString::fromUtf8("ZELTRON - Gerador de Marcações Com Suporte Biometrico"));
  EXPECT_EQ(frm.size(), QSize(792, 545));
  // The default data folder was made and holds a new, empty table.
  const QString data = home.filePath("drive_c/halvorsten/zeltron/");
  // The default Windows-style data folder text maps to drive_c under the home; the fingerprint
  // test depends on the same mapping.
  EXPECT_TRUE(QFile::exists(data + "zeltron.db"));
  EXPECT_TRUE(station->tb_biometria.isOpen());
  EXPECT_TRUE(station->tb_biometria.isEmpty());
  EXPECT_FALSE(QFile::exists(home.filePath("zeltron.sys"))) << "written only when the screen closes";

  EXPECT_EQ(child<QLabel>(frm, "Label6")->text(), QString::fromUtf8("0001 - Marcação de Ponto"));
  // The clock label shows the fake clock as hh:mm:ss.
  EXPECT_EQ(child<QLabel>(frm, "label3")->text(), "10:30:00");
  EXPECT_EQ(child<QLabel>(frm, "Label11")->text(), QString::fromUtf8("TERÇA  -  05/03/2024"));
  EXPECT_TRUE(child<QLineEdit>(frm, "t_manual")->isVisible());
  EXPECT_FALSE(child<QWidget>(frm, "ctrlIdentificar1")->isVisible());
  EXPECT_FALSE(child<QWidget>(frm, "Panel2")->isVisible());
  const QLabel *mensagem = child<QLabel>(frm, "Label10");
  EXPECT_FALSE(mensagem->isVisible());
  EXPECT_EQ(mensagem->font().pixelSize(), 19);
  // "Usuario Bloqueado!" and its reason are two lines: both must show whole.
  EXPECT_LE(2 * mensagem->fontMetrics().lineSpacing(), mensagem->height());
  // Timer1 fires once a second and drives the clock; several failure tests check that it stays
  // stopped.
  EXPECT_TRUE(child<QTimer>(frm, "Timer1")->isActive());
  EXPECT_EQ(child<QTimer>(frm, "Timer1")->interval(), 1000);
  // Tool tips are yellow and stay up for 100 seconds.
  EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QColor(Qt::yellow));
  EXPECT_EQ(child<QToolButton>(frm, "SpeedButton2")->toolTipDuration(), 100000);
  EXPECT_TRUE(child<QPushButton>(frm, "bt_1")->isVisible());
  EXPECT_FALSE(child<QPushButton>(frm, "bt_2")->isVisible());
  EXPECT_EQ(child<QPushButton>(frm, "bt_1")->toolTip(), QString::fromUtf8("Marcação de Ponto"));
  // With defaults only function "0001" is set, so it is selected at start.
  EXPECT_EQ(frm.funcaoatual(), "0001");
}

// cod/desc index i belongs to button bt_{i+1} and key F{i+1}, so indices 2 and 11 give bt_3/F3 and
// bt_12/F12. Only functions with a code get a visible button.
TEST_F(MainScreenTest, FunctionKeysSelectConfiguredFunctionsOnly) {
  settings::RegistroPrincipal r = nativeDefaults();
  r.cod[2] = "0003";
  r.desc[2] = QString::fromUtf8("Saída Almoço");
  r.cod[11] = "12";
  r.desc[11] = "Extra";
  writeSettings(r);
  auto station = makeStation();
  Tfrm_principal frm(*station);
  frm.show();
  frm.iniciar();
  auto *label6 = child<QLabel>(frm, "Label6");
  auto *input = child<QLineEdit>(frm, "t_manual");
  EXPECT_TRUE(child<QPushButton>(frm, "bt_3")->isVisible());
  EXPECT_FALSE(child<QPushButton>(frm, "bt_7")->isVisible());
  EXPECT_TRUE(child<QPushButton>(frm, "bt_12")->isVisible());

  // Expected function label and running message count after each key.
  struct Step {
    Qt::Key key;
    const char *wantLabel;
    int wantMessages;
  } steps[] = {
      {Qt::Key_F3, "0003 - Saída Almoço", 0},
      {Qt::Key_F7, "0003 - Saída Almoço", 1}, // hidden button: message, selection kept
      {Qt::Key_F12, "12 - Extra", 1},
      {Qt::Key_F2, "12 - Extra", 2},
      {Qt::Key_F1, "0001 - Marcação de Ponto", 2},
  };
  // A key for a function without a code shows one message and keeps the previous selection: F7 and
  // F2 each add one.
  for (const Step &s : steps) {
    QTest::keyClick(input, s.key);
    EXPECT_EQ(label6->text(), QString::fromUtf8(s.wantLabel)) << s.key;
    EXPECT_EQ(fakes.messages.shown.size(), s.wantMessages) << s.key;
  }
  EXPECT_EQ(fakes.messages.shown.value(0), QString::fromUtf8("Função Não Cadastrada!"));
  // Function keys must not be typed into t_manual.
  EXPECT_TRUE(input->text().isEmpty()) << "function keys are not typed into the field";
  // A click on a button does the same as its key.
  child<QPushButton>(frm, "bt_3")->click();
  // The selection was back on "0001" after F1, so "0003" proves that the click selected it.
  EXPECT_EQ(frm.funcaoatual(), "0003");
}

TEST_F(MainScreenTest, ClosingWritesTheSettingsAndClosesTheTable) {
  settings::RegistroPrincipal r = nativeDefaults();
  // reservado[3] is set only to show that a field the screen never uses survives the round trip.
  r.reservado[3] = "abc";
  writeSettings(r);
  auto station = makeStation();
  {
    Tfrm_principal frm(*station);
    frm.show();
    frm.iniciar();
    station->registro.w_pontocoleta = "7";
    // The file is removed so that finding it afterwards proves close wrote it.
    QFile::remove(home.filePath("zeltron.sys"));
    EXPECT_TRUE(frm.close());
    EXPECT_FALSE(station->tb_biometria.isOpen());
  }
  const QByteArray file = testsupport::readFile(home.filePath("zeltron.sys"));
  // The encoded record has a fixed size, checked before decoding.
  ASSERT_EQ(file.size(), 2668);
  settings::RegistroPrincipal back;
  ASSERT_TRUE(settings::decode(file, back));
  EXPECT_EQ(back.w_pontocoleta, "7");
  EXPECT_EQ(back.reservado[3], "abc");
  // The whole stored record must equal the station's record in memory.
  EXPECT_EQ(back, station->registro);
}

// Closing without iniciar must leave the stored file byte for byte as it was.
TEST_F(MainScreenTest, ClosingBeforeStartUpKeepsTheStoredSettings) {
  settings::RegistroPrincipal r = nativeDefaults();
  writeSettings(r);
  const QByteArray before = testsupport::readFile(home.filePath("zeltron.sys"));
  auto station = makeStation();
  {
    Tfrm_principal frm(*station);
    frm.close();
  }
  EXPECT_EQ(testsupport::readFile(home.filePath("zeltron.sys")), before);
}

TEST_F(MainScreenTest, ABadTableFileStopsStartUpWithItsMessageAndIsLeftAlone) {
  settings::RegistroPrincipal r = nativeDefaults();
  writeSettings(r);
  QFile bad(home.filePath("zeltron.db"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // 1000 bytes of 0x7f are no SQLite file; the driver's "not a database" text must reach the
  // message.
  bad.write(QByteArray(1000, '\x7f'));
  bad.close();
  auto station = makeStation();
  Tfrm_principal frm(*station);
  frm.show();
  frm.iniciar();
  ASSERT_EQ(fakes.messages.shown.size(), 1);
  EXPECT_TRUE(fakes.messages.shown[0].contains("not a database")) << fakes.messages.shown[0].toStdString();
  EXPECT_FALSE(child<QTimer>(frm, "Timer1")->isActive());
  EXPECT_FALSE(child<QLineEdit>(frm, "t_manual")->isVisible());
  // The bad file is left as it was: start-up neither overwrites nor recreates it.
  EXPECT_EQ(testsupport::readFile(home.filePath("zeltron.db")), QByteArray(1000, '\x7f'));
}

TEST_F(MainScreenTest, ASettingsFileThatCannotBeReadStopsStartUpAndIsNotWrittenOver) {
  settings::RegistroPrincipal r = nativeDefaults();
  r.cod[1] = "0002";
  r.desc[1] = "Saida";
  // Cut short, as a copy that stopped midway leaves it: the functions are still in it.
  const QByteArray cut = settings::encode(r).left(2000);
  QFile file(home.filePath("zeltron.sys"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(cut);
  file.close();
  auto station = makeStation();
  {
    Tfrm_principal frm(*station);
    frm.show();
    frm.iniciar();
    ASSERT_EQ(fakes.messages.shown.size(), 1);
    EXPECT_TRUE(fakes.messages.shown[0].startsWith("Erro no Registro Principal!")) << fakes.messages.shown[0].toStdString();
    EXPECT_TRUE(fakes.messages.shown[0].contains("zeltron.sys")) << fakes.messages.shown[0].toStdString();
    // No punching on a record without functions, export layout or data folder.
    EXPECT_FALSE(child<QTimer>(frm, "Timer1")->isActive());
    EXPECT_FALSE(child<QLineEdit>(frm, "t_manual")->isVisible());
    EXPECT_FALSE(station->tb_biometria.isOpen());
    // Nor does the gate open the registry or the settings on that empty
    // record: without a password in it, it would let anybody in.
    int registry = 0;
    // The registry opener is replaced by a counter, so the test sees whether the gate button
    // opened it.
    station->abridores.cadastro = [&](QWidget *) { ++registry; };
    child<QToolButton>(frm, "SpeedButton2")->click();
    // Lets any queued handling of the click run before counting.
    QApplication::processEvents();
    EXPECT_EQ(registry, 0);
    EXPECT_EQ(fakes.messages.shown.size(), 1);
    frm.close();
  }
  // A failed start-up must also keep close from writing the record, so the cut file is unchanged.
  EXPECT_EQ(testsupport::readFile(home.filePath("zeltron.sys")), cut);
}

// The day name is that of the date the line shows, every day of the week.
TEST_F(MainScreenTest, TheDateLineNamesEveryDayOfTheWeek) {
  writeSettings(nativeDefaults());
  const struct {
    QDate date;
    const char *line;
  } cases[] = {
      {QDate(2024, 3, 3), "DOMINGO  -  03/03/2024"}, {QDate(2024, 3, 4), "SEGUNDA  -  04/03/2024"},
      {QDate(2024, 3, 5), "TERÇA  -  05/03/2024"},   {QDate(2024, 3, 6), "QUARTA  -  06/03/2024"},
      {QDate(2024, 3, 7), "QUINTA  -  07/03/2024"},  {QDate(2024, 3, 8), "SEXTA  -  08/03/2024"},
      {QDate(2024, 3, 9), "SABADO  -  09/03/2024"},
  };
  // A fresh station for each day at 07:00. The expected names are upper case, with TERÇA accented
  // and SABADO not.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    fakes.clock.current = QDateTime(c.date, QTime(7, 0, 0));
    auto station = makeStation();
    Tfrm_principal frm(*station);
    frm.show();
    frm.iniciar();
    EXPECT_EQ(child<QLabel>(frm, "Label11")->text(), QString::fromUtf8(c.line));
    frm.close();
  }
}

// The date line follows the fake clock on each tick, across midnight and across a jump of several
// days.
TEST_F(MainScreenTest, TheDateLineFollowsMidnight) {
  fakes.clock.current = QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59));
  writeSettings(nativeDefaults());
  auto station = makeStation();
  Tfrm_principal frm(*station);
  frm.show();
  frm.iniciar();
  auto *date = child<QLabel>(frm, "Label11");
  EXPECT_EQ(date->text(), QString::fromUtf8("TERÇA  -  05/03/2024"));
  fakes.clock.current = QDateTime(QDate(2024, 3, 6), QTime(0, 0, 0));
  // Calling tick directly makes the check independent of timer timing.
  frm.tick();
  EXPECT_EQ(child<QLabel>(frm, "label3")->text(), "00:00:00");
  EXPECT_EQ(date->text(), "QUARTA  -  06/03/2024");
  fakes.clock.current = QDateTime(QDate(2024, 3, 10), QTime(8, 0, 0));
  frm.tick();
  EXPECT_EQ(date->text(), "DOMINGO  -  10/03/2024");
}

// The employee table is the data folder's text followed by "zeltron.db",
// apart from the template and export folders.
TEST_F(MainScreenTest, TheEmployeeTableIsTheOneOfTheDataFolder) {
  const struct {
    const char *name;
    QString dados;  // as stored
    QString folder; // made before the start
    QString table;
  } cases[] = {
      {"a folder of its own", home.filePath("dados/"), home.filePath("dados"), home.filePath("dados/zeltron.db")},
      {"a Windows folder", "c:\\dados\\", home.filePath("drive_c/dados"), home.filePath("drive_c/dados/zeltron.db")},
      // Nothing is put between folder and name: a station set up that way
      // keeps finding the table it always had.
      {"no separator at its end", home.filePath("dados"), home.filePath("dados"), home.filePath("dadoszeltron.db")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Wiping the home between cases keeps an earlier case's table from satisfying a later one;
    // mkpath then recreates the home along with the case's folder.
    QDir(home.path()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(c.folder));
    settings::RegistroPrincipal r = nativeDefaults();
    r.PastaDados = c.dados;
    writeSettings(r);
    // The fakes are shared by every loop pass, so the message list is cleared for each case.
    fakes.messages.shown.clear();
    auto station = makeStation();
    Tfrm_principal frm(*station);
    frm.show();
    frm.iniciar();
    EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join("|").toStdString();
    EXPECT_TRUE(station->tb_biometria.isOpen());
    EXPECT_TRUE(QFile::exists(c.table));
    // The template and export folders still point at the home, so a table there would mean the
    // wrong folder was used.
    EXPECT_FALSE(QFile::exists(home.filePath("zeltron.db"))) << "made in the template and export folder";
    frm.close();
  }
}

// Only the exact "DIGITALPERSONA" is fingerprint mode; anything else is the
// keyboard, without a word about the controls.
TEST_F(MainScreenTest, TheInputModeFollowsTheExactKind) {
  const struct {
    const char *kind;
    bool fingerprint;
  } cases[] = {{"DIGITALPERSONA", true},   {"digitalpersona", false}, {"DigitalPersona", false},
               {"DIGITALPERSONA ", false}, {" DIGITALPERSONA", false}, {"NENHUM", false},
               {"", false}};
  // Only the exact kind text counts; case, surrounding spaces, "NENHUM" and an empty value all
  // mean keyboard mode with no message.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.kind + "\"");
    settings::RegistroPrincipal r = nativeDefaults();
    r.rb_biometria = c.kind;
    writeSettings(r);
    fakes.messages.shown.clear();
    auto station = makeStation();
    Tfrm_principal frm(*station);
    frm.show();
    frm.iniciar();
    EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join("|").toStdString();
    EXPECT_EQ(child<QWidget>(frm, "ctrlIdentificar1")->isVisible(), c.fingerprint);
    EXPECT_EQ(child<QLineEdit>(frm, "t_manual")->isVisible(), !c.fingerprint);
    // Fingerprint mode creates biometrica.mdb in the template folder, here the home. It is deleted
    // after each case so the next case starts without it.
    EXPECT_EQ(QFile::exists(home.filePath("biometrica.mdb")), c.fingerprint) << "the template store was started";
    QFile::remove(home.filePath("biometrica.mdb"));
    frm.close();
  }
}

TEST_F(MainScreenTest, InstalledControlLibraryShowsTheFingerprintPlace) {
  // An empty file with this name in the system folder is enough. With no settings file, start-up
  // switches rb_biometria to the fingerprint kind and shows the fingerprint place.
  QFile lib(QDir(systemDir.path()).filePath("libdactilox.so"));
  ASSERT_TRUE(lib.open(QIODevice::WriteOnly));
  lib.close();
  auto station = makeStation();
  Tfrm_principal frm(*station);
  frm.show();
  frm.iniciar();
  EXPECT_EQ(station->registro.rb_biometria, "DIGITALPERSONA");
  EXPECT_TRUE(child<QWidget>(frm, "ctrlIdentificar1")->isVisible());
  EXPECT_FALSE(child<QLineEdit>(frm, "t_manual")->isVisible());
}

TEST_F(MainScreenTest, FingerprintModeMakesTheTemplateDatabaseOnItsFirstStart) {
  struct Case {
    const char *name;
    bool folderExists;
    const char *folder; // in the home; null: the default folder
    bool emptyFile = false; // an empty file is there, left by a first start cut short
  };
  // A ';' in the folder's name must not cut the connection text the store gets short.
  for (const Case c : {Case{"default folder", true, nullptr}, Case{"folder missing", false, nullptr},
                       Case{"folder with a ';' in its name", true, "Filial; 2/"},
                       Case{"empty file of an interrupted first start", true, "Vazio/", true}}) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    settings::RegistroPrincipal r = nativeDefaults();
    r.rb_biometria = "DIGITALPERSONA";
    // The missing case points into a fresh temporary directory that never gets "nada/". A named
    // folder lies in the home. Otherwise the default Windows-style text is used.
    r.pastabio = !c.folderExists ? dir.filePath("nada/")
                 : c.folder      ? home.filePath(QString::fromUtf8(c.folder))
                                 : QStringLiteral("c:\\halvorsten\\zeltron\\");
    // Only named folders are made here; start-up makes the default folder itself.
    if (c.folder) {
      ASSERT_TRUE(QDir().mkpath(r.pastabio));
    }
    if (c.emptyFile) {
      QFile empty(QDir(r.pastabio).filePath("biometrica.mdb"));
      ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    writeSettings(r);
    fakes.messages.shown.clear();
    auto station = makeStation();
    Tfrm_principal frm(*station);
    frm.show();
    // The template store tells its failures in boxes of its own, written to
    // standard error under DACTILOX_NO_DIALOGS.
    const QByteArray boxes = stderrDuring([&] { frm.iniciar(); });
    if (c.folderExists) {
      // Captured output is checked only when the folder exists; the missing-folder case is judged
      // by its message instead.
      EXPECT_FALSE(boxes.contains("dactilox:")) << boxes.toStdString();
    }
    const QString file = !c.folderExists ? dir.filePath("nada/biometrica.mdb")
                         : c.folder      ? QDir(r.pastabio).filePath("biometrica.mdb")
                                         : home.filePath("drive_c/halvorsten/zeltron/biometrica.mdb");
    // A missing folder gives one message, the label then "\r" then the folder text, and no file;
    // continue skips the schema checks.
    if (!c.folderExists) {
      EXPECT_EQ(fakes.messages.shown,
                QStringList{QString::fromUtf8("Arquivo de Dados Biometricos Não Localizados em:") + "\r" + r.pastabio});
      EXPECT_FALSE(QFile::exists(file));
      continue;
    }
    EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join("|").toStdString();
    // A separate connection name keeps this check apart from the station's connections.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bio");
    db.setDatabaseName(file);
    ASSERT_TRUE(QFile::exists(file));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    QStringList columns;
    // The column names of both tables go into one list, each table's sorted: four from
    // tblBiometrica, then three from tblBiometricaUpdate.
    for (const char *table : {"tblBiometrica", "tblBiometricaUpdate"}) {
      ASSERT_TRUE(q.exec(QStringLiteral("SELECT lower(name) FROM pragma_table_info('%1') ORDER BY 1").arg(table)));
      while (q.next()) columns << q.value(0).toString();
    }
    EXPECT_EQ(columns, (QStringList{"biofeatures", "biosize", "codusuario", "indicededo", "codusuario", "indicededo",
                                    "ponto"}));
    // The query and database handles are released before removeDatabase; otherwise Qt reports the
    // connection as still in use.
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("bio");
    frm.close();
  }
}

// Several stations: run by station_pg_test on a throwaway server.
TEST_F(MainScreenTest, ServerUrisNameTheSharedTables) {
  const QString uri = qEnvironmentVariable("TALVENOX_TEST_PG");
  // Skips this test unless a PostgreSQL address is given.
  if (uri.isEmpty()) GTEST_SKIP() << "needs the PostgreSQL run (TALVENOX_TEST_PG)";
  settings::RegistroPrincipal r = nativeDefaults();
  r.rb_biometria = "DIGITALPERSONA";
  // Both folders hold the server URI, so templates and the employee table go to the server. Point
  // 3 must then appear in tblPontos.
  r.pastabio = r.PastaDados = uri;
  r.w_pontocoleta = "3";
  writeSettings(r);
  {
    auto station = makeStation();
    Tfrm_principal frm(*station);
    frm.show();
    frm.iniciar();
    EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join("|").toStdString();
    EXPECT_TRUE(station->tb_biometria.isOpen());
    // A row with Codigo "0042" is posted so it can be read back over a separate connection after
    // close.
    ASSERT_TRUE(station->tb_biometria.insert() && station->tb_biometria.setValue("Codigo", "0042") &&
                station->tb_biometria.post())
        << station->tb_biometria.errorString().toStdString();
    frm.close();
  }
  QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "server");
  db.setDatabaseName("talvenox");
  db.setHostName(qEnvironmentVariable("PGHOST"));
  db.setUserName("talvenox");
  ASSERT_TRUE(db.open());
  QSqlQuery q(db);
  EXPECT_TRUE(q.exec("SELECT Ponto FROM tblPontos") && q.next() && q.value(0).toInt() == 3);
  EXPECT_TRUE(q.exec("SELECT count(*) FROM tblBiometrica") && q.next()) << "the template tables exist";
  EXPECT_TRUE(q.exec("SELECT Codigo FROM zeltron") && q.next() && q.value(0).toString() == "0042");
  q = QSqlQuery();
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("server");

  // A server that does not answer: one message, and no fingerprint mode.
  r.pastabio = "postgresql:///talvenox?host=/nonexistent&connect_timeout=2";
  r.PastaDados = home.path() + "/";
  writeSettings(r);
  fakes.messages.shown.clear();
  auto station = makeStation();
  Tfrm_principal frm(*station);
  frm.show();
  frm.iniciar();
  // Exactly one message, and it starts with the biometric connection error label.
  ASSERT_EQ(fakes.messages.shown.size(), 1);
  EXPECT_TRUE(fakes.messages.shown[0].startsWith(QString::fromUtf8("Erro ao conectar com a base de dados biométrica:\r")))
      << fakes.messages.shown[0].toStdString();
}

TEST_F(MainScreenTest, ColoursComeFromTheSlots) {
  settings::RegistroPrincipal r = nativeDefaults();
  // The expected colours show the order: "$0000FF" reads as red, so the hex text is blue, green,
  // red.
  r.cores[settings::corbotao] = "$0000FF"; // red
  r.cores[settings::correlogio] = "clNavy";
  writeSettings(r);
  auto station = makeStation();
  Tfrm_principal frm(*station);
  frm.show();
  frm.iniciar();
  EXPECT_EQ(child<QWidget>(frm, "Panel1")->palette().color(QPalette::Window), QColor(255, 0, 0));
  EXPECT_EQ(child<QLabel>(frm, "label3")->palette().color(QPalette::Window), QColor(0, 0, 128));
  // Label6's green and Panel2's light blue come from defaultColours, as neither slot is set here.
  EXPECT_EQ(child<QLabel>(frm, "Label6")->palette().color(QPalette::WindowText), QColor(0, 255, 0));
  EXPECT_EQ(child<QWidget>(frm, "Panel2")->palette().color(QPalette::Window), QColor(0xAA, 0xDD, 0xFF));
  EXPECT_TRUE(fakes.messages.shown.isEmpty());

  // An unknown colour text makes atualizacores return false and show one message.
  station->registro.cores[settings::corpadrao] = "clNoSuchColour";
  EXPECT_FALSE(frm.atualizacores());
  EXPECT_EQ(fakes.messages.shown.size(), 1);
}

// Every slot a different colour, so an element painted from the wrong slot shows.
TEST_F(MainScreenTest, EveryElementTakesItsOwnSlot) {
  using namespace settings;
  settings::RegistroPrincipal r = nativeDefaults();
  // Nine distinct colour names, one per slot, so each expected colour identifies its slot.
  const char *texts[kCorSlots] = {"clRed", "clLime", "clBlue", "clYellow", "clFuchsia",
                                  "clAqua", "clMaroon", "clGreen", "clNavy"};
  for (int i = 0; i < kCorSlots; ++i) r.cores[i] = texts[i];
  writeSettings(r);
  auto station = makeStation();
  Tfrm_principal frm(*station);
  frm.show();
  frm.iniciar();
  ASSERT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join("|").toStdString();
  // Each slot is turned back into the colour that its text parses to, against the application
  // palette.
  auto slot = [&](CorSlot s) { return *colourFromText(texts[s], QApplication::palette()); };

  const struct {
    const char *element;
    QPalette::ColorRole role;
    CorSlot slot;
  } cases[] = {
      {"frm_principal", QPalette::Window, corprincipal},
      {"Panel1", QPalette::Window, corbotao},
      {"SpeedButton2", QPalette::ButtonText, corbotaof},
      {"lb_config", QPalette::ButtonText, corbotaof},
      {"bt_confirma", QPalette::ButtonText, corbotaof},
      {"bt_1", QPalette::ButtonText, corbotaof},
      {"bt_12", QPalette::ButtonText, corbotaof},
      {"Label7", QPalette::WindowText, corpadrao},
      {"Label10", QPalette::WindowText, corpadrao},
      {"label3", QPalette::Window, correlogio},
      {"label3", QPalette::WindowText, correlogiof},
      {"Label6", QPalette::Window, correlogio},
      {"Label6", QPalette::WindowText, correlogiof},
      {"Label11", QPalette::Window, correlogio},
      {"Label11", QPalette::WindowText, correlogiof},
      {"Panel2", QPalette::Window, corsuspenso},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.element);
    // The form itself carries the name "frm_principal", so that case reads the form's palette.
    QWidget *w = QString(c.element) == frm.objectName() ? &frm : child<QWidget>(frm, c.element);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->palette().color(c.role), slot(c.slot)) << "slot " << int(c.slot);
  }
  // The employee panel's captions are plain labels too.
  const QList<QLabel *> captions = child<QWidget>(frm, "Panel2")->findChildren<QLabel *>();
  int plain = 0;
  for (QLabel *l : captions) {
    // Panel4, picture labels and empty labels are skipped. The count must be above zero so that
    // the loop checked at least one caption.
    if (l->objectName() == "Panel4" || !l->pixmap().isNull() || l->text().isEmpty()) continue;
    ++plain;
    EXPECT_EQ(l->palette().color(QPalette::WindowText), slot(corpadrao)) << l->text().toStdString();
  }
  EXPECT_GT(plain, 0);
  auto *clock = child<widgets::ShadowLabel>(frm, "label3");
  ASSERT_NE(clock, nullptr);
  // The clock's shadow uses the clock background slot, not its text slot.
  EXPECT_EQ(clock->shadowColour(), slot(correlogio));
}

// The release dialog, likewise: background, labels, button bar and edits.
TEST(ReleaseDialogTest, EveryElementTakesItsOwnSlot) {
  using namespace settings;
  // The dialog gets a bare record holding only colours; no station or settings file is involved.
  settings::RegistroPrincipal r;
  const char *texts[kCorSlots] = {"clRed", "clLime", "clBlue", "clYellow", "clFuchsia",
                                  "clAqua", "clMaroon", "clGreen", "clNavy"};
  for (int i = 0; i < kCorSlots; ++i) r.cores[i] = texts[i];
  testsupport::FakeServices fakes;
  Tfrm_libera dialog(r, fakes.messages);
  dialog.show();
  ASSERT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join("|").toStdString();
  auto slot = [&](CorSlot s) { return *colourFromText(texts[s], QApplication::palette()); };

  EXPECT_EQ(dialog.palette().color(QPalette::Window), slot(corcontrole));
  EXPECT_TRUE(dialog.autoFillBackground());
  const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
  // Exactly two labels, so no caption escapes the check.
  ASSERT_EQ(labels.size(), 2);
  for (QLabel *l : labels) {
    SCOPED_TRACE(l->text().toStdString());
    EXPECT_EQ(l->palette().color(QPalette::WindowText), slot(corpadrao));
  }
  // The button bar is the shared parent of bt_confirma and SpeedButton4. It is a widget of its
  // own, painted from the button slot.
  QWidget *bar = dialog.findChild<QToolButton *>("bt_confirma")->parentWidget();
  ASSERT_NE(bar, &dialog);
  EXPECT_EQ(bar, dialog.findChild<QToolButton *>("SpeedButton4")->parentWidget());
  EXPECT_EQ(bar->palette().color(QPalette::Window), slot(corbotao));
  EXPECT_TRUE(bar->autoFillBackground());
  for (const char *edit : {"Edit1", "Edit2"}) {
    SCOPED_TRACE(edit);
    // Both edits paint their text field background from the editing slot.
    EXPECT_EQ(dialog.findChild<QLineEdit *>(edit)->palette().color(QPalette::Base), slot(coredicao));
  }
  dialog.close();
}
