// The keyboard punch driven through the real main screen, from Enter to the
// three files.
#include "punch/Tfrm_principal.h"

#include "controls/ctrl_fpdb.h"
#include "controls/ctrl_identificar.h"
#include "controls/ctrl_sensor.h"
#include "settings/SettingsStore.h"
#include "testsupport/FakeServices.h"

#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace punch;

namespace {

struct Employee {
  QString codigo, empresa, nome;
  QString bloqueado = "N", motivo = {};
  QDate nascimento = {};
  QString e1 = {}, s1 = {}, tuesday = {};
};

} // namespace

class PunchPath : public ::testing::Test {
protected:
  void SetUp() override {
    qputenv("TALVENOX_SYSTEM_DIR", home.path().toUtf8());
    settings::defaultColours(reg);
    settings::configuracaopadrao(reg, "NENHUM");
    reg.PastaDados = reg.pastabio = home.path() + "/";
    reg.PastaExp = home.path() + "/export/";
    QDir().mkpath(reg.PastaExp);
    fakes.clock.current = QDateTime(QDate(2024, 3, 5), QTime(10, 30, 45)); // a Tuesday
    add({"123", "0042", QString::fromUtf8("José Conceição")});
  }
  void TearDown() override {
    frm.reset();
    station.reset();
    qunsetenv("TALVENOX_SYSTEM_DIR");
  }

  void add(const Employee &e) {
    registry::EmployeeTable t;
    ASSERT_TRUE(t.open(home.filePath("zeltron.db")));
    ASSERT_TRUE(t.insert());
    t.setValue("codigo", e.codigo);
    t.setValue("empresa", e.empresa);
    t.setValue("nome", e.nome);
    t.setValue("bloqueado", e.bloqueado);
    t.setValue("motivobloq", e.motivo);
    t.setValue("nascimento", e.nascimento);
    t.setValue("e1", e.e1);
    t.setValue("s1", e.s1);
    t.setValue("ter", e.tuesday);
    ASSERT_TRUE(t.post()) << t.errorString().toStdString();
  }

  // Writes the settings and starts the screen on them.
  // The screen in fingerprint mode over an empty template file; its
  // identification control, or null.
  controls::CtrlIdentificar *startFingerprintMode() {
    QFile mdb(home.filePath("biometrica.mdb"));
    if (!mdb.open(QIODevice::WriteOnly)) {
      ADD_FAILURE() << "cannot make biometrica.mdb";
      return nullptr;
    }
    mdb.close();
    startScreen();
    if (!frm) return nullptr;
    return frm->findChild<controls::CtrlIdentificar *>("ctrlIdentificar1");
  }
  void startScreen() {
    ASSERT_TRUE(settings::gravaconfiguracao(home.filePath("zeltron.sys"), reg));
    station = std::make_unique<Station>(paths::StationPaths(home.path()), fakes.services());
    frm = std::make_unique<Tfrm_principal>(*station);
    frm->show();
    frm->iniciar();
  }
  // The same, for a start-up that shows no message.
  // A second employee, 10:30 outside the only window (08:00-09:00), and a
  // supervisor password: every punch needs a release.
  void startOutsideHoursBehindAPassword() {
    add({"456", "0042", "Outro"});
    reg.wi[0] = "08:00";
    reg.wf[0] = "09:00";
    reg.wsenhacontrole = "Segredo";
    start();
  }
  void start() {
    startScreen();
    ASSERT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join("|").toStdString();
  }

  void punch(const QString &code) {
    auto *input = frm->findChild<QLineEdit *>("t_manual");
    QTest::keyClicks(input, code);
    QTest::keyClick(input, Qt::Key_Return);
  }

  // Answers the release dialog as soon as it opens.
  // `meanwhile` runs while the dialog is open, before it is answered.
  void answerRelease(const QString &password, const QString &length = QString(), bool abandon = false,
                     const std::function<void()> &meanwhile = {}) {
    auto *poll = new QTimer(frm.get());
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [=, this] {
      auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      if (!dialog || dialog->objectName() != "frm_libera") return;
      poll->stop();
      poll->deleteLater();
      ++dialogsAnswered;
      if (meanwhile) meanwhile();
      if (!length.isNull()) dialog->findChild<QLineEdit *>("Edit2")->setText(length);
      if (abandon) {
        dialog->findChild<QToolButton *>("SpeedButton4")->click();
      } else {
        QTest::keyClicks(dialog->findChild<QLineEdit *>("Edit1"), password);
        dialog->findChild<QToolButton *>("bt_confirma")->click();
      }
    });
    poll->start();
  }

  QString exportFile() const { return reg.PastaExp + "TX0042202403051.TXT"; }
  QByteArray monthly() const { return testsupport::readFile(home.filePath("zeltron_202403.txt")); }
  QByteArray online() const { return testsupport::readFile(home.filePath("zeltron_OnLine.txt")); }
  QStringList soundNames() const {
    QStringList names;
    for (const QString &p : fakes.sounds.played) names << QFileInfo(p).fileName();
    return names;
  }
  QLabel *label(const char *name) { return frm->findChild<QLabel *>(name); }

  QTemporaryDir home;
  settings::RegistroPrincipal reg;
  testsupport::FakeServices fakes;
  std::unique_ptr<Station> station;
  std::unique_ptr<Tfrm_principal> frm;
  int dialogsAnswered = 0;
};

TEST_F(PunchPath, AdmittedPunchWritesTheThreeFilesByteForByte) {
  start();
  QStringList panelDuringWait;
  fakes.waits.during = [&] {
    if (frm->findChild<QWidget *>("Panel2")->isVisible())
      for (const char *field : {"codigo", "empresa", "nome", "obs"}) panelDuringWait << label(field)->text();
    // The line is written after the 3-second display.
    fakes.clock.current = fakes.clock.current.addSecs(3);
  };
  punch("123");

  EXPECT_EQ(panelDuringWait, (QStringList{"123", "0042", QString::fromUtf8("José Conceição"), ""}));
  EXPECT_FALSE(frm->findChild<QWidget *>("Panel2")->isVisible());
  EXPECT_EQ(soundNames(), QStringList{"ok.wav"});
  const QByteArray line = "0042;123;05/03/2024;10:30;0001;1\r\n";
  EXPECT_EQ(testsupport::readFile(exportFile()), line);
  EXPECT_EQ(monthly(), line);
  EXPECT_EQ(online(), QByteArray("123;0001\r\n"));
  EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join("|").toStdString();

  // The clock shows the function for one tick, then the time again.
  EXPECT_EQ(label("label3")->text(), QString::fromUtf8("Marcação de Ponto"));
  EXPECT_EQ(label("label3")->font().pointSize(), 12);
  frm->tick();
  EXPECT_EQ(label("label3")->text(), "10:30:48");
  EXPECT_EQ(label("label3")->font().pointSize(), 48);

  EXPECT_TRUE(frm->findChild<QLineEdit *>("t_manual")->text().isEmpty());
  EXPECT_TRUE(frm->findChild<QLineEdit *>("wid")->text().isEmpty());
  EXPECT_EQ(station->registro.w_codemp, "0001") << "the default company stays the default";
}

TEST_F(PunchPath, FunctionKeyHoldsForOnePunch) {
  reg.cod[2] = "0003";
  reg.desc[2] = "Almoço";
  start();
  QTest::keyClick(frm->findChild<QLineEdit *>("t_manual"), Qt::Key_F3);
  punch("123");
  punch("123");
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0003;1\r\n"
                                  "0042;123;05/03/2024;10:30;0001;1\r\n"));
  EXPECT_EQ(label("Label6")->text(), QString::fromUtf8("0001 - Marcação de Ponto"));
}

// The next employee chooses a function while the one before is still shown:
// by key or by button, it is for the next punch, not the one on display.
TEST_F(PunchPath, AFunctionChosenDuringTheDisplayIsForTheNextPunch) {
  add({"456", "0042", "Outro"});
  reg.cod[2] = "0003";
  reg.desc[2] = "Almoço";
  start();
  const std::vector<std::pair<const char *, std::function<void()>>> ways = {
      {"key", [&] { QTest::keyClick(frm->findChild<QLineEdit *>("t_manual"), Qt::Key_F3); }},
      {"button", [&] { frm->findChild<QPushButton *>("bt_3")->click(); }},
  };
  for (const auto &[way, choose] : ways) {
    SCOPED_TRACE(way);
    QFile::remove(home.filePath("zeltron_202403.txt"));
    bool typed = false;
    fakes.waits.during = [&] {
      if (typed) return;
      typed = true;
      choose();
      punch("456");
    };
    punch("123");
    fakes.waits.during = nullptr;
    EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0001;1\r\n"
                                    "0042;456;05/03/2024;10:30;0003;1\r\n"));
    EXPECT_EQ(label("Label6")->text(), QString::fromUtf8("0001 - Marcação de Ponto"));
  }
}

TEST_F(PunchPath, BirthdayGreeting) {
  add({"9", "0001", "Ana", "N", "", QDate(1990, 3, 5)});
  start();
  bool bannerShown = false;
  fakes.waits.during = [&] { bannerShown |= frm->findChild<QWidget *>("Panel4")->isVisible(); };
  punch("9");
  EXPECT_TRUE(bannerShown);
  EXPECT_FALSE(frm->findChild<QWidget *>("Panel4")->isVisible());
  EXPECT_EQ(soundNames(), QStringList{"pbens.wav"});
}

// Someone born on 29 February is greeted on the 28th in a year without that
// day, and only once a year.
TEST_F(PunchPath, BirthdayOnTheTwentyNinthOfFebruary) {
  add({"L", "0001", "Leap", "N", "", QDate(2000, 2, 29)});
  add({"F", "0001", "Feb", "N", "", QDate(1990, 2, 28)});
  start();
  struct Case {
    const char *code;
    QDate today;
    bool greeted;
  } cases[] = {
      {"L", QDate(2024, 2, 29), true},  {"L", QDate(2024, 2, 28), false}, {"L", QDate(2023, 2, 28), true},
      {"L", QDate(2023, 3, 1), false},  {"F", QDate(2023, 2, 28), true},  {"F", QDate(2024, 2, 28), true},
      {"F", QDate(2024, 2, 29), false}, {"F", QDate(2023, 3, 28), false}, {"F", QDate(2023, 1, 28), false},
  };
  for (const Case &c : cases) {
    fakes.clock.current = QDateTime(c.today, QTime(10, 0));
    fakes.sounds.played.clear();
    bool bannerShown = false;
    fakes.waits.during = [&] { bannerShown |= frm->findChild<QWidget *>("Panel4")->isVisible(); };
    punch(c.code);
    const std::string name = std::string(c.code) + " on " + c.today.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(bannerShown, c.greeted) << name;
    EXPECT_EQ(soundNames(), QStringList{c.greeted ? "pbens.wav" : "ok.wav"}) << name;
  }
}

TEST_F(PunchPath, RefusalsRecordNothing) {
  add({"B", "0001", "Bloqueado", "S", "Falta de documentos"});
  add({"NE", "", "Sem empresa"});
  reg.wi[0] = "08:00";
  reg.wf[0] = "09:00";
  start();
  QStringList excluded;
  frm->excluirUsuario = [&](const QString &code) { excluded << code; };
  QStringList lines;
  fakes.waits.during = [&] {
    auto *l = label("Label10");
    if (l->isVisible()) lines << l->text() + "/" + l->palette().color(QPalette::WindowText).name();
  };

  punch("nobody");
  punch("B");
  punch("123"); // outside hours, CheckBox1 not ticked: no dialog
  EXPECT_EQ(lines, (QStringList{QString::fromUtf8("Usuario Não Identificado (Base Biometrica Verificada)/#ff0000"),
                                "Usuario Bloqueado!\nFalta de documentos/#ffff00",
                                "Usuario Fora do Horario Permitido/#ffff00"}));
  EXPECT_EQ(soundNames(), (QStringList{"erro.wav", "bloq.wav", "bloq.wav"}));
  EXPECT_EQ(excluded, QStringList{"nobody"});
  EXPECT_EQ(dialogsAnswered, 0);
  EXPECT_FALSE(label("Label10")->isVisible());

  reg.wi[0] = "00:00";
  station->registro.wi[0] = "00:00";
  station->registro.wf[0] = "23:59";
  punch("NE");
  EXPECT_EQ(fakes.messages.shown, QStringList{"Empresa Incorreta."});
  punch(""); // an empty code is the not-found case
  EXPECT_EQ(excluded, (QStringList{"nobody", ""}));

  EXPECT_TRUE(QDir(reg.PastaExp).isEmpty());
  EXPECT_TRUE(monthly().isEmpty());
  EXPECT_TRUE(online().isEmpty());
}

TEST_F(PunchPath, SupervisorReleaseOpensAWindowForOthers) {
  startOutsideHoursBehindAPassword();
  auto *check = frm->findChild<QCheckBox *>("CheckBox1");

  // Wrong password: refused.
  check->setChecked(true);
  answerRelease("errado");
  punch("123");
  EXPECT_EQ(dialogsAnswered, 1);
  EXPECT_EQ(fakes.messages.shown, QStringList{QString::fromUtf8("Senha de Liberação Inválida!")});
  EXPECT_FALSE(check->isChecked());
  EXPECT_TRUE(monthly().isEmpty());

  // Abandoned dialog: refused the same way.
  check->setChecked(true);
  answerRelease({}, {}, true);
  punch("123");
  EXPECT_EQ(fakes.messages.shown.size(), 2);
  EXPECT_TRUE(monthly().isEmpty());

  // The password in other letter case, "00:01" granted at 10:30:45.
  check->setChecked(true);
  answerRelease("SEGREDO", "00:01");
  punch("123");
  EXPECT_EQ(dialogsAnswered, 3);
  EXPECT_EQ(fakes.messages.shown.size(), 2);
  EXPECT_FALSE(check->isChecked());

  // Another employee inside the window needs no dialog, until 10:31:00.
  fakes.clock.current = QDateTime(QDate(2024, 3, 5), QTime(10, 31, 0));
  punch("456");
  fakes.clock.current = QDateTime(QDate(2024, 3, 5), QTime(10, 31, 1));
  punch("456");
  EXPECT_EQ(dialogsAnswered, 3);
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0001;1\r\n"
                                  "0042;456;05/03/2024;10:31;0001;1\r\n"));

  // A length that is no time gives fifteen minutes.
  check->setChecked(true);
  answerRelease("segredo", "meia hora");
  punch("123");
  fakes.clock.current = QDateTime(QDate(2024, 3, 5), QTime(10, 46, 0));
  punch("456");
  fakes.clock.current = QDateTime(QDate(2024, 3, 5), QTime(10, 46, 1));
  punch("456");
  EXPECT_EQ(monthly().count('\n'), 4);
}

// The window opens when the supervisor grants it: the minutes the supervisor
// needed to come to the station do not eat into it.
TEST_F(PunchPath, AReleaseWindowStartsWhenItIsGranted) {
  startOutsideHoursBehindAPassword();
  frm->findChild<QCheckBox *>("CheckBox1")->setChecked(true);
  answerRelease("Segredo", "00:01", false,
                [&] { fakes.clock.current = QDateTime(QDate(2024, 3, 5), QTime(10, 32, 20)); });
  punch("123");
  ASSERT_EQ(dialogsAnswered, 1);
  fakes.clock.current = QDateTime(QDate(2024, 3, 5), QTime(10, 33, 0));
  punch("456");
  fakes.clock.current = QDateTime(QDate(2024, 3, 5), QTime(10, 33, 1));
  punch("456");
  EXPECT_EQ(dialogsAnswered, 1);
  EXPECT_EQ(monthly().toStdString(), "0042;123;05/03/2024;10:32;0001;1\r\n"
                                     "0042;456;05/03/2024;10:33;0001;1\r\n");
}

// The password typed in the release dialog shows as asterisks, on the edit
// colour of the settings.
TEST_F(PunchPath, TheReleasePasswordShowsAsAsterisks) {
  startOutsideHoursBehindAPassword();
  frm->findChild<QCheckBox *>("CheckBox1")->setChecked(true);
  QString shown;
  QColor base;
  auto *poll = new QTimer(frm.get());
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [&] {
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog || dialog->objectName() != "frm_libera") return;
    poll->stop();
    auto *edit = dialog->findChild<QLineEdit *>("Edit1");
    QTest::keyClicks(edit, "Segredo");
    shown = edit->displayText();
    base = edit->palette().color(QPalette::Base);
    dialog->findChild<QToolButton *>("bt_confirma")->click();
  });
  poll->start();
  punch("123");
  EXPECT_EQ(shown, "*******");
  EXPECT_EQ(base, QColor(0xF8, 0xFF, 0xEE)) << "coredicao $EEFFF8 is blue EE, green FF, red F8";
  EXPECT_EQ(monthly().count('\n'), 1);
}

TEST_F(PunchPath, BlockedEmployeeIsRefusedInsideAnOpenReleaseWindow) {
  add({"B", "0001", "Bloqueado", "S", "Motivo"});
  reg.wi[0] = "08:00";
  reg.wf[0] = "09:00";
  reg.wsenhacontrole = "x";
  start();
  frm->findChild<QCheckBox *>("CheckBox1")->setChecked(true);
  answerRelease("x");
  punch("123");
  ASSERT_EQ(monthly().count('\n'), 1);
  punch("B");
  EXPECT_EQ(monthly().count('\n'), 1);
  EXPECT_EQ(dialogsAnswered, 1);
}

// Only the exact upper-case "S" blocks an employee.
TEST_F(PunchPath, OnlyAnUpperCaseSBlocks) {
  const struct {
    const char *code, *flag;
    bool punches;
  } cases[] = {{"b1", "S", false}, {"b2", "s", true}, {"b3", "N", true}, {"b4", "", true}};
  for (const auto &c : cases) add({c.code, "0042", "Flag", c.flag});
  start();
  for (const auto &c : cases) {
    const qsizetype before = monthly().count('\n');
    punch(c.code);
    EXPECT_EQ(monthly().count('\n') - before, c.punches ? 1 : 0) << "bloqueado \"" << c.flag << "\"";
  }
}

// A day without control that is blocked refuses with its message; an empty
// individual day flag refuses without one. Both then offer the release.
TEST_F(PunchPath, RefusalsWithAndWithoutAMessageOfferTheRelease) {
  add({"Q", "0042", "Quieto", "N", "", QDate(), "08:00", "18:00", ""}); // individual, Tuesday flag empty
  reg.wter = "N";
  reg.wbloq = "S";
  reg.wsenhacontrole = "Segredo";
  start();
  QStringList lines;
  fakes.waits.during = [&] {
    auto *l = label("Label10");
    if (l->isVisible()) lines << l->text() + "/" + l->palette().color(QPalette::WindowText).name();
  };
  answerRelease("Segredo"); // only answers a dialog that opens
  punch("123");
  EXPECT_EQ(lines, QStringList{"Usuario Com Horario Bloqueado/#ffff00"});
  EXPECT_EQ(soundNames(), QStringList{"bloq.wav"});
  punch("Q");
  EXPECT_EQ(lines.size(), 1) << "no message for an empty day flag";
  EXPECT_EQ(soundNames().size(), 1);
  EXPECT_EQ(dialogsAnswered, 0) << "CheckBox1 not ticked";
  EXPECT_TRUE(monthly().isEmpty());

  auto *check = frm->findChild<QCheckBox *>("CheckBox1");
  check->setChecked(true);
  punch("Q");
  EXPECT_EQ(dialogsAnswered, 1);
  EXPECT_EQ(lines.size(), 1);
  fakes.clock.current = fakes.clock.current.addSecs(120); // past the release
  check->setChecked(true);
  answerRelease("Segredo");
  punch("123");
  EXPECT_EQ(dialogsAnswered, 2);
  EXPECT_EQ(monthly(), QByteArray("0042;Q;05/03/2024;10:30;0001;1\r\n"
                                  "0042;123;05/03/2024;10:32;0001;1\r\n"));
}

// Without a control password a ticked CheckBox1 releases nobody: no dialog,
// the box is unticked, the punch stays refused.
TEST_F(PunchPath, WithoutAPasswordNobodyIsReleased) {
  reg.wi[0] = "08:00";
  reg.wf[0] = "09:00";
  start();
  auto *check = frm->findChild<QCheckBox *>("CheckBox1");
  check->setChecked(true);
  answerRelease("");
  punch("123");
  EXPECT_EQ(dialogsAnswered, 0);
  EXPECT_FALSE(check->isChecked());
  EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join("|").toStdString();
  EXPECT_TRUE(monthly().isEmpty());
  EXPECT_TRUE(online().isEmpty());
}

// A window that does not read as a time stops the decision with the
// conversion error: one box, no release offered, nothing recorded.
TEST_F(PunchPath, AWindowThatIsNoTimeStopsTheDecision) {
  reg.wi[0] = "8h";
  reg.wsenhacontrole = "Segredo";
  start();
  frm->findChild<QCheckBox *>("CheckBox1")->setChecked(true);
  answerRelease("Segredo");
  punch("123");
  ASSERT_EQ(fakes.messages.shown.size(), 1) << fakes.messages.shown.join("|").toStdString();
  EXPECT_TRUE(fakes.messages.shown[0].contains("8h")) << fakes.messages.shown[0].toStdString();
  EXPECT_EQ(dialogsAnswered, 0);
  EXPECT_TRUE(QDir(reg.PastaExp).isEmpty());
  EXPECT_TRUE(monthly().isEmpty());
  EXPECT_TRUE(online().isEmpty());
}

// The clock label shows "ERRO na Exportação!" after a configuration problem
// of the export; after an input/output failure it keeps the time.
TEST_F(PunchPath, TheClockLabelAfterAFailedExport) {
  start();
  station->registro.PastaExp.clear();
  punch("123");
  EXPECT_EQ(fakes.messages.shown,
            QStringList{QString::fromUtf8("Pasta de Exportação Não Localizada. Verifique a Configuração!")});
  EXPECT_EQ(label("label3")->text(), QString::fromUtf8("ERRO na Exportação!"));
  frm->tick();
  station->registro.PastaExp = home.path() + "/gone/";
  punch("123");
  EXPECT_EQ(fakes.messages.shown.size(), 2);
  EXPECT_EQ(label("label3")->text(), "10:30:45");
  EXPECT_TRUE(monthly().isEmpty());
}

// The release dialog: Enter in the password confirms, the length offered is
// one minute, and abandoning it releases nothing even after the right
// password was typed.
TEST_F(PunchPath, TheReleaseDialogByKeyboardAndAbandoned) {
  startOutsideHoursBehindAPassword();
  auto *check = frm->findChild<QCheckBox *>("CheckBox1");
  QString offered;
  bool enterConfirmed = false;
  auto onDialog = [&](const std::function<void(QDialog *)> &act) {
    auto *poll = new QTimer(frm.get());
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [=] {
      auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      if (!dialog || dialog->objectName() != "frm_libera") return;
      poll->stop();
      poll->deleteLater();
      act(dialog);
    });
    poll->start();
  };

  check->setChecked(true);
  onDialog([&](QDialog *d) {
    offered = d->findChild<QLineEdit *>("Edit2")->text();
    auto *edit = d->findChild<QLineEdit *>("Edit1");
    QTest::keyClicks(edit, "Segredo");
    QTest::keyClick(edit, Qt::Key_Return);
    enterConfirmed = !d->isVisible();
    if (!enterConfirmed) d->findChild<QToolButton *>("SpeedButton4")->click();
  });
  punch("123");
  EXPECT_TRUE(enterConfirmed);
  EXPECT_EQ(offered, "00:01");
  fakes.clock.current = QDateTime(QDate(2024, 3, 5), QTime(10, 31, 0));
  punch("456");
  fakes.clock.current = QDateTime(QDate(2024, 3, 5), QTime(10, 31, 1));
  punch("456");
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0001;1\r\n"
                                  "0042;456;05/03/2024;10:31;0001;1\r\n"));

  fakes.messages.shown.clear();
  check->setChecked(true);
  onDialog([](QDialog *d) {
    QTest::keyClicks(d->findChild<QLineEdit *>("Edit1"), "Segredo");
    d->findChild<QToolButton *>("SpeedButton4")->click();
  });
  punch("123");
  EXPECT_EQ(fakes.messages.shown, QStringList{QString::fromUtf8("Senha de Liberação Inválida!")});
  EXPECT_EQ(monthly().count('\n'), 2);
}

TEST_F(PunchPath, MissingFunctionOneAndMissingExportFolder) {
  reg.cod[0].clear();
  reg.PastaExp = home.path() + "/gone/";
  start();
  QStringList lines;
  fakes.waits.during = [&] { lines << label("Label10")->text(); };
  punch("123");
  EXPECT_EQ(lines, QStringList{QString::fromUtf8("Função Padrão Não Está Configurada. Verifique!")});
  EXPECT_EQ(soundNames(), QStringList{"bloq.wav"});

  // The field keeps what was typed; the employee types the code again.
  EXPECT_EQ(frm->findChild<QLineEdit *>("t_manual")->text(), "123");
  frm->findChild<QLineEdit *>("t_manual")->clear();
  station->registro.cod[0] = "0001";
  punch("123");
  ASSERT_EQ(fakes.messages.shown.size(), 1);
  EXPECT_TRUE(fakes.messages.shown[0].contains("gone")) << fakes.messages.shown[0].toStdString();
  EXPECT_TRUE(monthly().isEmpty());
  EXPECT_TRUE(online().isEmpty());
}

TEST_F(PunchPath, AnIndividualScheduleLeavesTheGeneralOneAlone) {
  // This employee may punch on Tuesdays from 08:00 to 09:00 only.
  add({"ind", "0042", "Individual", "N", "", QDate(), "08:00", "09:00", "S"});
  reg.wi[0] = "10:00";
  reg.wf[0] = "11:00";
  // No settings file: the first start runs on defaults.
  start();
  QFile::remove(home.filePath("zeltron.sys"));
  station->registro.wi[0] = "10:00";
  station->registro.wf[0] = "11:00";
  const settings::RegistroPrincipal before = station->registro;
  punch("ind");
  EXPECT_EQ(station->registro, before);
  punch("123");
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0001;1\r\n"));
}

TEST_F(PunchPath, FingerprintModeNeedsTheTemplateFile) {
  reg.rb_biometria = "DIGITALPERSONA";
  reg.pastabio = home.path() + "/bio";
  startScreen();
  EXPECT_EQ(fakes.messages.shown,
            QStringList{QString::fromUtf8("Arquivo de Dados Biometricos Não Localizados em:\r") + reg.pastabio});
  auto *ctrl = frm->findChild<controls::CtrlIdentificar *>("ctrlIdentificar1");
  ASSERT_NE(ctrl, nullptr);
  EXPECT_TRUE(ctrl->isVisible());
  EXPECT_FALSE(frm->findChild<QLineEdit *>("t_manual")->isVisible());
  EXPECT_NE(ctrl->NumeroMinimoPontos(), 10) << "the control was not configured";
}

// After a punch the line above the clock names the function the next punch
// takes; restarting the fingerprint controls after the registry keeps it so.
TEST_F(PunchPath, TheFunctionLineSurvivesTheRegistryInFingerprintMode) {
  reg.rb_biometria = "DIGITALPERSONA";
  reg.cod[2] = "0003";
  reg.desc[2] = QString::fromUtf8("Almoço");
  controls::CtrlIdentificar *ctrl = startFingerprintMode();
  ASSERT_NE(ctrl, nullptr);
  frm->selecionafuncao(3);
  emit ctrl->UsuarioIdentificado(0, "123", 0);
  ASSERT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0003;1\r\n"));
  EXPECT_EQ(label("Label6")->text(), QString::fromUtf8("0001 - Marcação de Ponto"));

  station->abridores.cadastro = [](QWidget *) {};
  frm->cadastro();
  EXPECT_EQ(label("Label6")->text(), QString::fromUtf8("0001 - Marcação de Ponto"));
  emit ctrl->UsuarioIdentificado(0, "123", 0);
  EXPECT_EQ(monthly().count("0001;1\r\n"), 1);
}

TEST_F(PunchPath, IdentificationEventsRunThePunch) {
  reg.rb_biometria = "DIGITALPERSONA";
  controls::CtrlIdentificar *ctrl = startFingerprintMode();
  ASSERT_NE(ctrl, nullptr);
  EXPECT_EQ(ctrl->NumeroMinimoPontos(), 10);
  EXPECT_EQ(label("Label6")->text(), QString::fromUtf8("0001 - Marcação de Ponto"));
  fakes.messages.shown.clear(); // whatever the controls said while starting without an engine

  emit ctrl->UsuarioIdentificado(0, "123", 0);
  EXPECT_EQ(online(), QByteArray("123;0001\r\n"));
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0001;1\r\n"));

  QStringList lines;
  fakes.waits.during = [&] { lines << label("Label10")->text(); };
  emit ctrl->UsuarioIdentificado(0, "0", 0);
  EXPECT_EQ(lines, QStringList{QString::fromUtf8("Usuario Não Cadastrado")});
  EXPECT_EQ(soundNames().last(), "erro.wav");

  emit ctrl->MinuciasEncontradas(10);
  EXPECT_TRUE(fakes.messages.shown.isEmpty());
  emit ctrl->MinuciasEncontradas(9);
  ASSERT_EQ(fakes.messages.shown.size(), 1);
  const QString blanks(20, ' ');
  EXPECT_EQ(fakes.messages.shown[0], QString::fromUtf8("A  T  E  N  Ç  Ã  O  !") + QString(8, '\r') + blanks +
                                         "COLOQUE O DEDO NOVAMENTE \r" + blanks +
                                         "O NUMERO DE PONTOS BIOMETRICOS (9)\r" + blanks +
                                         "ESTA ABAIXO DO MINIMO ESPERADO (10)" + QString(8, '\r'));
  // The minimum is the control's own at the time of the touch.
  ASSERT_TRUE(ctrl->setNumeroMinimoPontos(12));
  emit ctrl->MinuciasEncontradas(11);
  ASSERT_EQ(fakes.messages.shown.size(), 2);
  EXPECT_TRUE(fakes.messages.shown[1].contains("BIOMETRICOS (11)\r" + blanks + "ESTA ABAIXO DO MINIMO ESPERADO (12)"))
      << fakes.messages.shown[1].toStdString();
  ASSERT_TRUE(ctrl->setNumeroMinimoPontos(10));

  // The controls' errors reach the person: the sensor's and the store's in a
  // box, the identification control's on the red line; the minutiae text is
  // not said twice.
  fakes.messages.shown.clear();
  emit frm->findChild<controls::CtrlSensor *>("ctrlSensor1")->ErroMsg("Erro ao inicializar o sensor: -1 x");
  emit frm->findChild<controls::CtrlFPdb *>("ctrlFPdb1")->ErroMsg("Erro na base");
  EXPECT_EQ(fakes.messages.shown, (QStringList{"Erro ao inicializar o sensor: -1 x", "Erro na base"}));
  lines.clear();
  emit ctrl->BaixoNumeroPontos(9);
  emit ctrl->ErroMsg(QString::fromUtf8("O número de pontos encontrados é inferior ao mínimo exigido!"));
  emit ctrl->ErroMsg(QString::fromUtf8("Motor biométrico indisponível: y"));
  EXPECT_EQ(lines, QStringList{QString::fromUtf8("Motor biométrico indisponível: y")});
  EXPECT_EQ(soundNames().last(), "erro.wav");

  // An empty employee table gets its own message.
  station->tb_biometria.findKey("123");
  station->tb_biometria.remove();
  lines.clear();
  emit ctrl->UsuarioIdentificado(0, "0", 0);
  EXPECT_EQ(lines, QStringList{"BASE DE DADOS VAZIA. Cadastre Algum Usuario!"});

  // Without function 1 nothing is processed.
  station->registro.cod[0].clear();
  lines.clear();
  emit ctrl->UsuarioIdentificado(0, "123", 0);
  EXPECT_EQ(lines, QStringList{QString::fromUtf8("Função Padrão Não Está Configurada. Verifique!")});
  EXPECT_EQ(monthly().count('\n'), 1);
}

// The message line tells a touch nobody matched in red with "erro.wav", a
// refused one in yellow with "bloq.wav".
TEST_F(PunchPath, IdentificationMessagesTakeTheirColourAndSound) {
  reg.rb_biometria = "DIGITALPERSONA";
  controls::CtrlIdentificar *ctrl = startFingerprintMode();
  ASSERT_NE(ctrl, nullptr);
  QStringList shown;
  fakes.waits.during = [&] {
    QLabel *line = label("Label10");
    shown << line->text() + " | " + line->palette().color(QPalette::WindowText).name() + " | " + soundNames().value(soundNames().size() - 1);
  };
  emit ctrl->UsuarioIdentificado(0, "0", 0);
  station->registro.cod[0].clear();
  emit ctrl->UsuarioIdentificado(0, "123", 0);
  EXPECT_EQ(shown, (QStringList{QString::fromUtf8("Usuario Não Cadastrado | #ff0000 | erro.wav"),
                                QString::fromUtf8("Função Padrão Não Está Configurada. Verifique! | #ffff00 | bloq.wav")}));
}

namespace {

// Holds the employee table locked for writing, as another program would.
class TableLock {
public:
  explicit TableLock(const QString &path) {
    db = QSqlDatabase::addDatabase("QSQLITE", "other-program");
    db.setDatabaseName(path);
    ok = db.open() && QSqlQuery(db).exec("BEGIN EXCLUSIVE") &&
         QSqlQuery(db).exec("UPDATE zeltron SET obs = obs");
  }
  ~TableLock() {
    QSqlQuery(db).exec("ROLLBACK");
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("other-program");
  }
  bool ok = false;

private:
  QSqlDatabase db;
};

} // namespace

// A lookup that fails is not an unknown employee: the table layer's text is
// shown, nothing is recorded and no fingerprint is deleted.
TEST_F(PunchPath, AnUnreadableTableIsNeitherUnknownNorEmpty) {
  reg.rb_biometria = "DIGITALPERSONA";
  controls::CtrlIdentificar *ctrl = startFingerprintMode();
  ASSERT_NE(ctrl, nullptr);
  QStringList excluded;
  frm->excluirUsuario = [&](const QString &code) { excluded << code; };
  QStringList lines;
  fakes.waits.during = [&] { lines << label("Label10")->text(); };
  fakes.messages.shown.clear();
  {
    TableLock lock(home.filePath("zeltron.db"));
    ASSERT_TRUE(lock.ok);
    emit ctrl->UsuarioIdentificado(0, "123", 0);
    emit ctrl->UsuarioIdentificado(0, "0", 0);
  }
  ASSERT_EQ(fakes.messages.shown.size(), 2);
  for (const QString &m : fakes.messages.shown) EXPECT_TRUE(m.contains("locked")) << m.toStdString();
  EXPECT_TRUE(lines.isEmpty()) << lines.join("|").toStdString();
  EXPECT_TRUE(excluded.isEmpty());
  EXPECT_TRUE(monthly().isEmpty());

  // Once the other program lets go, the same touch punches.
  emit ctrl->UsuarioIdentificado(0, "123", 0);
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0001;1\r\n"));
}

// Identifications and Enters that arrive while a sequence shows a dialog, a
// message box or its display run after it, in order; none is lost and none
// takes over the one in progress.
TEST_F(PunchPath, EventsArrivingDuringASequenceRunAfterItInOrder) {
  add({"456", "0042", "Outro"});
  add({"789", "0042", "Terceiro"});
  reg.rb_biometria = "DIGITALPERSONA";
  reg.wi[0] = "08:00";
  reg.wf[0] = "09:00";
  reg.wsenhacontrole = "x";
  controls::CtrlIdentificar *ctrl = startFingerprintMode();
  ASSERT_NE(ctrl, nullptr);
  fakes.messages.shown.clear();

  // 123 is outside hours: the release dialog opens; 456 touches meanwhile.
  frm->findChild<QCheckBox *>("CheckBox1")->setChecked(true);
  auto *poll = new QTimer(frm.get());
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [&] {
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog) return;
    poll->stop();
    emit ctrl->UsuarioIdentificado(0, "456", 0);
    QTest::keyClicks(dialog->findChild<QLineEdit *>("Edit1"), "x");
    dialog->findChild<QToolButton *>("bt_confirma")->click();
  });
  poll->start();
  QStringList shownNames;
  fakes.waits.during = [&] {
    if (label("nome")->isVisible()) shownNames << label("nome")->text();
  };
  emit ctrl->UsuarioIdentificado(0, "123", 0);
  EXPECT_EQ(shownNames, (QStringList{QString::fromUtf8("José Conceição"), "Outro"}));
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0001;1\r\n"
                                  "0042;456;05/03/2024;10:30;0001;1\r\n"));

  // Two touches during a message box (the minutiae warning).
  fakes.messages.duringShow = [&](const QString &) {
    fakes.messages.duringShow = nullptr;
    emit ctrl->UsuarioIdentificado(0, "789", 0);
    emit ctrl->UsuarioIdentificado(0, "123", 0);
  };
  emit ctrl->MinuciasEncontradas(3);
  EXPECT_EQ(fakes.messages.shown.size(), 1);
  EXPECT_TRUE(monthly().endsWith("0042;789;05/03/2024;10:30;0001;1\r\n"
                                 "0042;123;05/03/2024;10:30;0001;1\r\n"))
      << monthly().toStdString();

  // The station closes during a message box: a touch waiting behind it is
  // dropped, not run on the closed table.
  const QByteArray before = monthly();
  fakes.messages.duringShow = [&](const QString &) {
    fakes.messages.duringShow = nullptr;
    emit ctrl->UsuarioIdentificado(0, "789", 0);
    frm->close();
  };
  emit ctrl->MinuciasEncontradas(3);
  EXPECT_EQ(fakes.messages.shown.size(), 2) << "no table error after the close";
  EXPECT_EQ(monthly(), before);
}

TEST_F(PunchPath, ASecondEnterDuringTheDisplayWaitsItsTurn) {
  add({"456", "0042", "Outro"});
  start();
  bool typed = false;
  fakes.waits.during = [&] {
    if (typed) return;
    typed = true;
    punch("456");
  };
  punch("123");
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0001;1\r\n"
                                  "0042;456;05/03/2024;10:30;0001;1\r\n"));
  EXPECT_TRUE(frm->findChild<QLineEdit *>("t_manual")->text().isEmpty());
}

// The next employee starts typing while a punch is shown: those keys stay in
// the field, and that employee's Enter punches the code typed.
TEST_F(PunchPath, ACodeBegunDuringTheDisplayStaysInTheField) {
  add({"456", "0042", "Outro"});
  start();
  auto *input = frm->findChild<QLineEdit *>("t_manual");
  fakes.waits.during = [&] {
    fakes.waits.during = nullptr;
    QTest::keyClicks(input, "45");
  };
  punch("123");
  EXPECT_EQ(input->text(), "45");
  punch("6");
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0001;1\r\n"
                                  "0042;456;05/03/2024;10:30;0001;1\r\n"));
}

// Enter once a sequence has ended is a new Enter on whatever the field holds:
// the code it kept after a refusal, or nothing; and each message goes after
// its three seconds.
TEST_F(PunchPath, EnterAfterTheSequenceEndedIsANewEnter) {
  reg.cod[0].clear();
  start();
  auto *input = frm->findChild<QLineEdit *>("t_manual");
  QStringList lines;
  fakes.waits.during = [&] { lines << label("Label10")->text(); };
  punch("123");
  EXPECT_EQ(lines, QStringList{QString::fromUtf8("Função Padrão Não Está Configurada. Verifique!")});
  ASSERT_EQ(input->text(), "123") << "the field keeps the refused code";
  EXPECT_FALSE(label("Label10")->isVisible());

  // Function 1 configured, the same Enter again punches the code kept.
  station->registro.cod[0] = "0001";
  QTest::keyClick(input, Qt::Key_Return);
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0001;1\r\n"));

  // Twice Enter on the emptied field: the empty code twice.
  lines.clear();
  QTest::keyClick(input, Qt::Key_Return);
  QTest::keyClick(input, Qt::Key_Return);
  const QString unknown = QString::fromUtf8("Usuario Não Identificado (Base Biometrica Verificada)");
  EXPECT_EQ(lines, (QStringList{unknown, unknown}));
  EXPECT_FALSE(label("Label10")->isVisible());
  EXPECT_TRUE(label("Label7")->isVisible());
  EXPECT_EQ(monthly().count('\n'), 1);
}

// The code is the field's text as typed: blanks around it or another number
// of leading zeros name another code, never this employee.
TEST_F(PunchPath, TheTypedCodeIsTakenAsItStands) {
  start();
  QStringList lines;
  fakes.waits.during = [&] { lines << label("Label10")->text(); };
  for (const char *typed : {" 123", "123 ", "0123", "12"}) {
    SCOPED_TRACE(typed);
    lines.clear();
    punch(typed);
    EXPECT_EQ(lines, QStringList{QString::fromUtf8("Usuario Não Identificado (Base Biometrica Verificada)")});
  }
  EXPECT_TRUE(monthly().isEmpty());
  punch("123");
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0001;1\r\n"));
}

// Enter pressed again on the code still in view while it is processed is the
// same Enter twice, not a second punch; the code typed again is one.
TEST_F(PunchPath, EnterAgainOnTheCodeInProgressPunchesOnce) {
  start();
  auto *input = frm->findChild<QLineEdit *>("t_manual");
  const struct {
    const char *name;
    std::function<void()> during;
    int punches;
  } cases[] = {
      {"Enter again", [&] { QTest::keyClick(input, Qt::Key_Return); }, 1},
      {"Enter on the keypad", [&] { QTest::keyClick(input, Qt::Key_Enter); }, 1},
      {"the code typed again", [&] { punch("123"); }, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(home.filePath("zeltron_202403.txt"));
    bool done = false;
    fakes.waits.during = [&] {
      if (done) return;
      done = true;
      c.during();
    };
    punch("123");
    fakes.waits.during = nullptr;
    EXPECT_EQ(monthly().count('\n'), c.punches);
    EXPECT_TRUE(input->text().isEmpty());
  }
  // Afterwards Enter works as ever: the field is empty, so the empty code.
  fakes.messages.shown.clear();
  punch("");
  EXPECT_EQ(label("Label10")->text(), QString::fromUtf8("Usuario Não Identificado (Base Biometrica Verificada)"));
}

// A held Enter: the keyboard repeats it while the punch holds the screen, and
// the repeats come once the punch is done. They are the same Enter: neither
// the emptied field nor the release dialog the punch opens takes them.
TEST_F(PunchPath, AHeldEnterPunchesOnce) {
  startOutsideHoursBehindAPassword();
  auto *input = frm->findChild<QLineEdit *>("t_manual");
  auto repeats = [](QWidget *to, Qt::Key key, int n) {
    for (int i = 0; i < n; ++i) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("\r"), true);
      QApplication::sendEvent(to, &press);
    }
  };
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "keypad Enter");
    QFile::remove(home.filePath("zeltron_202403.txt"));
    fakes.messages.shown.clear();
    fakes.waits.waits.clear();
    dialogsAnswered = 0;
    // 456 is refused for the hour; the repeats reach the release dialog
    // before the supervisor types the password there.
    frm->findChild<QCheckBox *>("CheckBox1")->setChecked(true);
    answerRelease("Segredo", "00:00", false, [&] {
      QWidget *dialog = QApplication::activeModalWidget();
      repeats(dialog->findChild<QLineEdit *>("Edit1"), key, 3);
      EXPECT_TRUE(dialog->isVisible()) << "the repeats answered the release dialog";
    });
    QTest::keyClicks(input, "456");
    QTest::keyClick(input, key);
    EXPECT_EQ(dialogsAnswered, 1);
    repeats(input, key, 5);
    EXPECT_EQ(monthly(), QByteArray("0042;456;05/03/2024;10:30;0001;1\r\n"));
    EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join("|").toStdString();
    // The refusal's message and the employee on display; no unknown code.
    EXPECT_EQ(fakes.waits.waits, (QVector<int>{3000, 3000}));
    EXPECT_TRUE(input->text().isEmpty());
  }
  // A new press of Enter is an Enter: on the empty field, the empty code.
  QTest::keyClick(input, Qt::Key_Return);
  EXPECT_EQ(label("Label10")->text(), QString::fromUtf8("Usuario Não Identificado (Base Biometrica Verificada)"));
}

// The next employee types a code while a punch holds the screen. Those keys
// wait in the window system (posted here) and must reach the code field when
// the wait ends, before a box or the release dialog takes the keyboard: keys
// for a screen under a modal box are dropped, or answer the box.
TEST_F(PunchPath, ACodeTypedDuringTheDisplayIsNotTakenByTheBoxAfterIt) {
  add({"456", "0042", "Outro"});
  add({"789", "", "Sem Empresa"});
  const struct {
    const char *name;
    const char *first;
    bool outsideHours;
    QByteArray lines;
  } cases[] = {
      // 789 has no company: "Empresa Incorreta." after its display.
      {"the box after the display", "789", false, "0042;123;05/03/2024;10:30;0001;1\r\n"},
      // 456 is refused for the hour: the release dialog after the message;
      // 123 then punches in the window it opened.
      {"the release dialog after the message", "456", true,
       "0042;456;05/03/2024;10:30;0001;1\r\n0042;123;05/03/2024;10:30;0001;1\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(home.filePath("zeltron_202403.txt"));
    reg.wi[0] = c.outsideHours ? "08:00" : "00:00";
    reg.wf[0] = c.outsideHours ? "09:00" : "23:59";
    reg.wsenhacontrole = c.outsideHours ? "Segredo" : "";
    startScreen();
    auto *input = frm->findChild<QLineEdit *>("t_manual");
    QStringList fieldWhenModal;
    fakes.waits.during = [&] {
      fakes.waits.during = nullptr;
      for (QChar ch : QString("123"))
        QCoreApplication::postEvent(input, new QKeyEvent(QEvent::KeyPress, Qt::Key_0 + ch.digitValue(),
                                                         Qt::NoModifier, QString(ch)));
      QCoreApplication::postEvent(input, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r"));
    };
    fakes.messages.duringShow = [&](const QString &) { fieldWhenModal << input->text(); };
    if (c.outsideHours) {
      frm->findChild<QCheckBox *>("CheckBox1")->setChecked(true);
      answerRelease("Segredo", "00:01", false, [&] { fieldWhenModal << input->text(); });
    }
    punch(c.first);
    QCoreApplication::processEvents();
    EXPECT_EQ(fieldWhenModal.value(0), "123") << "the modal one opened on keys still waiting for the screen";
    EXPECT_EQ(monthly(), c.lines);
    EXPECT_TRUE(input->text().isEmpty());
    fakes.messages.duringShow = nullptr;
    frm.reset();
    station.reset();
  }
}

// The code field takes every punch of a station that runs for weeks. What a
// finished punch clears from it must not pile up as the field's undo history
// (it grew with every code typed), nor come back with Ctrl+Z.
TEST_F(PunchPath, TheCodeFieldKeepsNoHistoryOfThePunchesDone) {
  start();
  auto *input = frm->findChild<QLineEdit *>("t_manual");
  constexpr int kPunches = 200;
  for (int i = 0; i < kPunches; ++i) punch("123");
  EXPECT_EQ(monthly().count('\n'), kPunches);
  ASSERT_TRUE(input->text().isEmpty());
  int steps = 0;
  while (input->isUndoAvailable() && steps < 10 * kPunches) {
    input->undo();
    ++steps;
  }
  EXPECT_EQ(steps, 0) << "undo steps kept after " << kPunches << " punches";
  QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(input->text().isEmpty()) << "Ctrl+Z brought back " << input->text().toStdString();
  // Typing still edits as ever until the next Enter.
  QTest::keyClicks(input, "45");
  QTest::keyClick(input, Qt::Key_Backspace);
  EXPECT_EQ(input->text(), "4");
}

// Stored texts are shown as they are, and the message line leaves the
// keyboard field (and the code typed in it) in view.
TEST_F(PunchPath, StoredTextsArePlainAndTheMessageLineHidesNothing) {
  add({"<b>7</b>", "0042", "<i>Ana</i> &amp; <u>Bia</u>"});
  reg.desc[0] = "<h1>Entrada</h1>";
  start();
  QString shownName;
  fakes.waits.during = [&] {
    if (label("nome")->isVisible()) shownName = label("nome")->text();
  };
  punch("<b>7</b>");
  EXPECT_EQ(shownName, "<i>Ana</i> &amp; <u>Bia</u>");
  for (const char *name : {"nome", "codigo", "obs", "empresa", "Label6", "Label10", "label3"})
    EXPECT_EQ(label(name)->textFormat(), Qt::PlainText) << name;

  auto *input = frm->findChild<QLineEdit *>("t_manual");
  QRect covered;
  fakes.waits.during = [&] { covered = label("Label10")->geometry(); };
  punch("nobody");
  ASSERT_TRUE(covered.isValid());
  EXPECT_FALSE(covered.intersects(input->geometry()));
  auto *ctrl = frm->findChild<QWidget *>("ctrlIdentificar1");
  EXPECT_FALSE(covered.intersects(ctrl->geometry())) << "nor the fingerprint image box";
}

namespace {
QStringList g_journal;
void keepJournal(QtMsgType, const QMessageLogContext &, const QString &text) { g_journal << text; }
} // namespace

// The journal names a punch as recorded only when its line was written.
TEST_F(PunchPath, TheJournalNamesOnlyWrittenPunches) {
  start();
  station->registro.PastaExp.clear();
  g_journal.clear();
  const QtMessageHandler previous = qInstallMessageHandler(keepJournal);
  punch("123");
  station->registro.PastaExp = reg.PastaExp;
  punch("123");
  qInstallMessageHandler(previous);
  EXPECT_EQ(fakes.messages.shown,
            QStringList{QString::fromUtf8("Pasta de Exportação Não Localizada. Verifique a Configuração!")});
  const QStringList recorded = g_journal.filter(QString::fromUtf8("marcação:"));
  EXPECT_EQ(recorded.size(), 1) << recorded.join("|").toStdString();
  EXPECT_EQ(monthly().count('\n'), 1);
}

// Fingerprint mode whose control library cannot be loaded says why and takes
// codes by keyboard instead of leaving the station without input.
TEST_F(PunchPath, UnloadableControlsFallBackToTheKeyboard) {
  reg.rb_biometria = "DIGITALPERSONA";
  QFile junk(home.filePath("junk.so"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a library");
  junk.close();
  QFile ini(home.filePath("components.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  for (const char *clsid : {"{7545D7FA-3BFD-4688-8F75-E12B6CBC5410}", "{A8F8140B-AB14-4AA2-B91C-89AA408E3F58}",
                            "{D1D7ACDB-B491-4350-8D35-E50C34A5AE8C}", "{215BDB56-7C3F-4FCC-9832-3EED65F5889D}"})
    ini.write(QByteArray("[") + clsid + "]\nName=x\nLibrary=" + junk.fileName().toUtf8() + "\n");
  ini.close();
  startScreen();
  ASSERT_EQ(fakes.messages.shown.size(), 1);
  EXPECT_TRUE(fakes.messages.shown[0].startsWith(QString::fromUtf8("Controles biométricos indisponíveis:\r")))
      << fakes.messages.shown[0].toStdString();
  auto *input = frm->findChild<QLineEdit *>("t_manual");
  EXPECT_TRUE(input->isVisible());
  EXPECT_FALSE(frm->findChild<QWidget *>("ctrlIdentificar1")->isVisible());
  punch("123");
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0001;1\r\n"));
  EXPECT_EQ(station->registro.rb_biometria, "DIGITALPERSONA") << "the setting stays";
}
