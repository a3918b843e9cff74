// The main screen's toolbar through the real screens offscreen: the password
// gate, the settings screen, what the station applies again afterwards, the
// about screen, the help and the exit.
#include "punch/Tfrm_principal.h"

#include "biodb/BaseBiometrica.h"
#include "controls/ctrl_fpdb.h"
#include "controls/ctrl_identificar.h"
#include "controls/ctrl_sensor.h"
#include "settings/SettingsStore.h"
#include "testsupport/FakeServices.h"
#include "testsupport/Files.h"
#include "widgets/FolderEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

using namespace punch;

namespace {

QString u(const char *s) { return QString::fromUtf8(s); }

class Toolbar : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    qputenv("TALVENOX_SYSTEM_DIR", home.path().toUtf8());
    settings::defaultColours(reg);
    settings::configuracaopadrao(reg, "NENHUM");
    reg.PastaDados = reg.pastabio = home.path() + "/";
    reg.PastaExp = home.path() + "/export/";
    QDir().mkpath(reg.PastaExp);
    fakes.clock.current = QDateTime(QDate(2024, 3, 5), QTime(10, 30, 45)); // a Tuesday
    registry::EmployeeTable t;
    ASSERT_TRUE(t.open(home.filePath("zeltron.db")));
    ASSERT_TRUE(t.insert());
    t.setValue("codigo", "123");
    t.setValue("empresa", "0042");
    t.setValue("nome", "Ana");
    ASSERT_TRUE(t.post()) << t.errorString().toStdString();
  }
  void TearDown() override {
    frm.reset();
    station.reset();
    qunsetenv("TALVENOX_SYSTEM_DIR");
  }

  void start() {
    ASSERT_TRUE(settings::gravaconfiguracao(home.filePath("zeltron.sys"), reg));
    station = std::make_unique<Station>(paths::StationPaths(home.path()), fakes.services());
    station->abridores.documento = [this](const QString &path) {
      documents << path;
      return documentOpens;
    };
    frm = std::make_unique<Tfrm_principal>(*station);
    frm->show();
    QApplication::setActiveWindow(frm.get());
    frm->iniciar();
  }
  void makeTemplateFile() { ASSERT_TRUE(testsupport::writeFile(home.filePath("biometrica.mdb"), {})); }
  // The screen on the fingerprint reader, made but not yet started.
  void makeWithReader(controls::CtrlIdentificar *&ctrl, controls::CtrlSensor *&sensor) {
    reg.rb_biometria = "DIGITALPERSONA";
    makeTemplateFile();
    ASSERT_TRUE(settings::gravaconfiguracao(home.filePath("zeltron.sys"), reg));
    station = std::make_unique<Station>(paths::StationPaths(home.path()), fakes.services());
    frm = std::make_unique<Tfrm_principal>(*station);
    ctrl = frm->findChild<controls::CtrlIdentificar *>("ctrlIdentificar1");
    sensor = frm->findChild<controls::CtrlSensor *>("ctrlSensor1");
    ASSERT_TRUE(ctrl && sensor);
  }

  // Runs act on the modal screen named name as soon as it is open.
  void onModal(const QString &name, std::function<void(QDialog *)> act) {
    auto *poll = new QTimer(frm.get());
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [=, this] {
      auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      if (!dialog || dialog->objectName() != name) return;
      poll->stop();
      poll->deleteLater();
      opened << name;
      act(dialog);
    });
    poll->start();
  }
  // Edits on the settings screen, then Confirm.
  void confirmSettings(std::function<void(QDialog *)> edit) {
    onModal("frm_config", [edit](QDialog *d) {
      edit(d);
      d->findChild<QToolButton *>("bt_confirma")->click();
    });
  }
  static void type(QDialog *d, const char *name, const QString &text) {
    auto *e = d->findChild<QLineEdit *>(name);
    ASSERT_NE(e, nullptr) << name;
    e->setText(text);
  }
  void click(const char *name) { frm->findChild<QToolButton *>(name)->click(); }
  QLineEdit *input() { return frm->findChild<QLineEdit *>("t_manual"); }
  QWidget *ident() { return frm->findChild<QWidget *>("ctrlIdentificar1"); }
  void punch(const QString &code) {
    QTest::keyClicks(input(), code);
    QTest::keyClick(input(), Qt::Key_Return);
  }
  QByteArray monthly() const { return testsupport::readFile(home.filePath("zeltron_202403.txt")); }

  QTemporaryDir home;
  settings::RegistroPrincipal reg;
  testsupport::FakeServices fakes;
  std::unique_ptr<Station> station;
  std::unique_ptr<Tfrm_principal> frm;
  QStringList opened;
  QStringList documents;
  bool documentOpens = true;
};

} // namespace

TEST_F(Toolbar, ButtonsAndHints) {
  start();
  const struct {
    const char *name, *hint;
  } buttons[] = {{"SpeedButton2", "Cadastro de Usuarios"},
                 {"lb_config", "Configurações do Sistema"},
                 {"SpeedButton14", "Informações Sobre o Sistema"},
                 {"SpeedButton3", "Ajuda"},
                 {"SpeedButton4", "Sair do Sistema"}};
  int x = -1;
  for (const auto &b : buttons) {
    auto *button = frm->findChild<QToolButton *>(b.name);
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_EQ(button->toolTip(), u(b.hint));
    EXPECT_GT(button->x(), x) << "left to right in this order";
    x = button->x();
  }
}

// The gate in front of both screens: what the supervisor did, and whether
// the screen opened.
TEST_F(Toolbar, ThePasswordGate) {
  const struct {
    const char *password;
    bool ticked;
    const char *typed; // in the release dialog; null: no dialog expected
    bool opens;
    QStringList messages;
  } cases[] = {
      {"", false, nullptr, true, {}},
      {"", true, nullptr, true, {}}, // and the box is unticked
      {"Chefe", false, nullptr, false, {}},
      {"Chefe", true, "chefe", true, {}},
      {"Chefe", true, "outra", false, {u("Senha de Liberação Inválida!")}},
  };
  for (const auto &c : cases) {
    for (bool settingsButton : {true, false}) {
      reg.wsenhacontrole = c.password;
      start();
      fakes.messages.shown.clear();
      opened.clear();
      int registry = 0;
      station->abridores.cadastro = [&](QWidget *parent) {
        EXPECT_EQ(parent, frm.get());
        ++registry;
      };
      frm->findChild<QCheckBox *>("CheckBox1")->setChecked(c.ticked);
      if (c.typed) {
        const QString typed = u(c.typed);
        onModal("frm_libera", [typed](QDialog *d) {
          d->findChild<QLineEdit *>("Edit1")->setText(typed);
          d->findChild<QToolButton *>("bt_confirma")->click();
        });
      }
      if (settingsButton) onModal("frm_config", [](QDialog *d) { d->findChild<QToolButton *>("bt_sair")->click(); });
      click(settingsButton ? "lb_config" : "SpeedButton2");
      QApplication::processEvents();
      const std::string what = std::string(c.password) + (c.ticked ? " ticked " : " unticked ") +
                               (settingsButton ? "settings" : "registry");
      QStringList want;
      if (c.typed) want << "frm_libera";
      if (c.opens && settingsButton) want << "frm_config";
      EXPECT_EQ(opened, want) << what;
      if (!settingsButton) {
        EXPECT_EQ(registry, c.opens ? 1 : 0) << what;
      }
      EXPECT_EQ(fakes.messages.shown, c.messages) << what;
      EXPECT_FALSE(frm->findChild<QCheckBox *>("CheckBox1")->isChecked()) << what;
      frm.reset(); // drops a poller left waiting for a screen that never came
      station.reset();
    }
  }
}

// A touch identified while the supervisor types the gate's password punches
// at its own time, before the screen opens and stops identification: it
// waited behind the screen and was written with the time the screen closed.
TEST_F(Toolbar, ATouchDuringThePasswordGatePunchesBeforeTheScreen) {
  const QByteArray punched("0042;123;05/03/2024;10:30;0001;1\r\n");
  for (bool settingsButton : {true, false}) {
    SCOPED_TRACE(settingsButton ? "settings" : "registry");
    QFile::remove(home.filePath("zeltron_202403.txt"));
    reg.wsenhacontrole = "Chefe";
    start();
    auto *ctrl = frm->findChild<controls::CtrlIdentificar *>("ctrlIdentificar1");
    ASSERT_NE(ctrl, nullptr);
    QByteArray atOpening = "not opened";
    // The supervisor spends ten minutes on the screen.
    auto onScreen = [&] {
      atOpening = monthly();
      fakes.clock.current = fakes.clock.current.addSecs(600);
    };
    station->abridores.cadastro = [&](QWidget *) { onScreen(); };
    if (settingsButton)
      onModal("frm_config", [&](QDialog *d) {
        onScreen();
        d->findChild<QToolButton *>("bt_sair")->click();
      });
    frm->findChild<QCheckBox *>("CheckBox1")->setChecked(true);
    onModal("frm_libera", [&](QDialog *d) {
      emit ctrl->UsuarioIdentificado(0, "123", 0);
      d->findChild<QLineEdit *>("Edit1")->setText("chefe");
      d->findChild<QToolButton *>("bt_confirma")->click();
    });
    click(settingsButton ? "lb_config" : "SpeedButton2");
    EXPECT_EQ(atOpening.toStdString(), punched.toStdString()) << "the touch punched before the screen opened";
    EXPECT_EQ(monthly().toStdString(), punched.toStdString());
    frm.reset();
    station.reset();
    fakes.clock.current = QDateTime(QDate(2024, 3, 5), QTime(10, 30, 45));
  }
}

TEST_F(Toolbar, WithoutAnOpenerTheRegistryIsNotAvailable) {
  start();
  click("SpeedButton2");
  EXPECT_EQ(fakes.messages.shown, QStringList{u("Tela não disponível.")});
  EXPECT_TRUE(input()->isVisible());
}

// A supervisor changes a function, a time window and the export layout on
// the screen; the next punches follow them, and the file holds them.
TEST_F(Toolbar, TheNextPunchFollowsTheSettingsScreen) {
  reg.cod[2] = "0003";
  reg.desc[2] = u("Almoço");
  start();
  ASSERT_TRUE(frm->findChild<QPushButton *>("bt_3")->isVisible());
  confirmSettings([](QDialog *d) {
    type(d, "cod3", "");
    type(d, "desc3", "");
    type(d, "cod1", "P1");
    type(d, "desc1", "Entrada");
    type(d, "cod9", "0009");
    type(d, "desc9", u("Saída <b>Almoço</b>"));
    type(d, "w1i", "11:00");
    type(d, "w1f", "12:00");
    d->findChild<QComboBox *>("campo6")->setCurrentText("Fixo");
    type(d, "campo6p", "X");
  });
  click("lb_config");
  EXPECT_EQ(opened, QStringList{"frm_config"});
  EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join("|").toStdString();

  // Function 9 has its button, with the new description as its hint.
  auto *f9 = frm->findChild<QPushButton *>("bt_9");
  EXPECT_TRUE(f9->isVisible());
  EXPECT_EQ(f9->text(), "F9");
  EXPECT_EQ(f9->toolTip(), Qt::convertFromPlainText(u("Saída <b>Almoço</b>"))) << "shown as typed";
  EXPECT_EQ(frm->findChild<QLabel *>("Label6")->text(), "P1 - Entrada");
  // Function 3 was taken away: its button goes with it.
  EXPECT_FALSE(frm->findChild<QPushButton *>("bt_3")->isVisible());
  const settings::RegistroPrincipal stored = [&] {
    settings::RegistroPrincipal r;
    settings::decode(testsupport::readFile(home.filePath("zeltron.sys")), r);
    return r;
  }();
  EXPECT_EQ(stored, station->registro);

  punch("123"); // 10:30: outside the new window
  EXPECT_TRUE(monthly().isEmpty());
  fakes.clock.current.setTime(QTime(11, 15, 0));
  QTest::keyClick(input(), Qt::Key_F9);
  punch("123");
  fakes.clock.current.setTime(QTime(12, 0, 30));
  punch("123");
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;11:15;0009;X\r\n"
                                  "0042;123;05/03/2024;12:00;P1;X\r\n"));
}

// Fingerprint mode to keyboard: the field is shown and takes the focus.
TEST_F(Toolbar, SwitchingToTheKeyboard) {
  reg.rb_biometria = "DIGITALPERSONA";
  makeTemplateFile();
  start();
  ASSERT_TRUE(ident()->isVisible());
  ASSERT_FALSE(input()->isVisible());
  fakes.messages.shown.clear();
  confirmSettings([](QDialog *d) { d->findChild<QRadioButton *>("rb_biometria_1")->click(); });
  click("lb_config");
  EXPECT_EQ(station->registro.rb_biometria, "NENHUM");
  EXPECT_FALSE(ident()->isVisible());
  EXPECT_TRUE(input()->isVisible());
  EXPECT_EQ(frm->focusWidget(), input());
  punch("123");
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0001;1\r\n"));
}

// Fingerprint mode from the keyboard: the field goes, the reader is started
// and a touch punches.
TEST_F(Toolbar, SwitchingToTheReader) {
  makeTemplateFile();
  start();
  ASSERT_TRUE(input()->isVisible());
  auto *ctrl = frm->findChild<controls::CtrlIdentificar *>("ctrlIdentificar1");
  ASSERT_NE(ctrl, nullptr);
  ASSERT_NE(ctrl->NumeroMinimoPontos(), 10);
  confirmSettings([](QDialog *d) { d->findChild<QRadioButton *>("rb_biometria_0")->click(); });
  click("lb_config");
  EXPECT_EQ(station->registro.rb_biometria, "DIGITALPERSONA");
  EXPECT_FALSE(input()->isVisible());
  EXPECT_TRUE(ident()->isVisible());
  EXPECT_EQ(ctrl->NumeroMinimoPontos(), 10) << "ativaDigitalPersona ran";
  emit ctrl->UsuarioIdentificado(0, "123", 0);
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0001;1\r\n"));
}

// F1 to F12 choose a function on the main screen only: pressed on a toolbar
// screen they choose nothing for the next punch and say nothing.
TEST_F(Toolbar, FunctionKeysOnTheSettingsScreenChooseNothing) {
  reg.cod[2] = "0003";
  reg.desc[2] = u("Almoço");
  start();
  onModal("frm_config", [](QDialog *d) {
    for (Qt::Key key : {Qt::Key_F3, Qt::Key_F7}) QTest::keyClick(d->findChild<QLineEdit *>("cod1"), key);
    d->findChild<QToolButton *>("bt_sair")->click();
  });
  click("lb_config");
  EXPECT_EQ(opened, QStringList{"frm_config"});
  EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join("|").toStdString();
  EXPECT_EQ(frm->findChild<QLabel *>("Label6")->text(), u("0001 - Marcação de Ponto"));
  punch("123");
  EXPECT_EQ(monthly(), QByteArray("0042;123;05/03/2024;10:30;0001;1\r\n"));
}

// While a toolbar screen is open the identification control is stopped, in
// fingerprint mode as well; it starts again after the screen closed.
TEST_F(Toolbar, IdentificationStopsWhileAToolbarScreenIsOpen) {
  reg.rb_biometria = "DIGITALPERSONA";
  makeTemplateFile();
  start();
  auto *ctrl = frm->findChild<controls::CtrlIdentificar *>("ctrlIdentificar1");
  ASSERT_NE(ctrl, nullptr);
  QStringList events;
  QObject::connect(ctrl, &controls::CtrlIdentificar::BiometricaEncerrada, frm.get(), [&] { events << "ident off"; });
  QObject::connect(ctrl, &controls::CtrlIdentificar::BiometricaInicializada, frm.get(), [&] { events << "ident on"; });
  station->abridores.cadastro = [&](QWidget *) { events << "registry"; };
  onModal("frm_config", [&](QDialog *d) {
    events << "settings";
    d->findChild<QToolButton *>("bt_sair")->click();
  });
  click("SpeedButton2");
  click("lb_config");
  EXPECT_EQ(events.join(" | ").toStdString(),
            "ident off | registry | ident on | ident off | settings | ident on");
}

// Closing the registry in fingerprint mode starts identification again,
// with the check of the template file; in keyboard mode it stays stopped.
TEST_F(Toolbar, ClosingTheRegistryRestartsIdentification) {
  reg.rb_biometria = "DIGITALPERSONA";
  makeTemplateFile();
  start();
  auto *ctrl = frm->findChild<controls::CtrlIdentificar *>("ctrlIdentificar1");
  ASSERT_EQ(ctrl->NumeroMinimoPontos(), 10);
  fakes.messages.shown.clear();

  station->abridores.cadastro = [&](QWidget *) { ctrl->setNumeroMinimoPontos(3); };
  click("SpeedButton2");
  EXPECT_EQ(ctrl->NumeroMinimoPontos(), 10) << "ativaDigitalPersona ran again";
  EXPECT_TRUE(ctrl->isVisible());
  EXPECT_TRUE(fakes.messages.shown.isEmpty()) << fakes.messages.shown.join("|").toStdString();

  // The registry took the template file away: the check says where it is missing.
  station->abridores.cadastro = [&](QWidget *) {
    ctrl->setNumeroMinimoPontos(3);
    QFile::remove(home.filePath("biometrica.mdb"));
  };
  click("SpeedButton2");
  EXPECT_EQ(fakes.messages.shown,
            QStringList{u("Arquivo de Dados Biometricos Não Localizados em:\r") + station->registro.pastabio});
  EXPECT_EQ(ctrl->NumeroMinimoPontos(), 3) << "not started without its file";
  EXPECT_TRUE(ctrl->isVisible());
}

// The settings screen moves the biometric folder: the template store works
// on the new folder's database from then on, not on the one it started with,
// where enrollments would be written and lost at the next start.
TEST_F(Toolbar, ANewBiometricFolderIsTheOneTheStoreUses) {
  reg.rb_biometria = "DIGITALPERSONA";
  QString error;
  ASSERT_TRUE(biodb::criarArquivo(home.filePath("biometrica.mdb"), &error)) << error.toStdString();
  QTemporaryDir other;
  const QString moved = other.filePath("biometrica.mdb");
  ASSERT_TRUE(biodb::criarArquivo(moved, &error)) << error.toStdString();
  {
    // A pending update of this point: the store clears it when it starts on that database.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
    db.setDatabaseName(moved);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("INSERT INTO tblBiometricaUpdate (CodUsuario, IndiceDedo, ponto) VALUES ('9', 1, 0)"))
        << q.lastError().text().toStdString();
  }
  QSqlDatabase::removeDatabase("other");
  auto pendingInOther = [&] {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
    db.setDatabaseName(moved);
    int n = -1;
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec("SELECT count(*) FROM tblBiometricaUpdate") && q.next()) n = q.value(0).toInt();
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("other");
    return n;
  };
  start();
  auto *store = frm->findChild<controls::CtrlFPdb *>("ctrlFPdb1");
  ASSERT_NE(store, nullptr);
  int stops = 0, starts = 0;
  QObject::connect(store, &controls::CtrlFPdb::FPdbEncerrado, frm.get(), [&] { ++stops; });
  QObject::connect(store, &controls::CtrlFPdb::FPdbInicializado, frm.get(), [&] { ++starts; });
  fakes.messages.shown.clear();

  // The registry closes with the folder unchanged: the store keeps running.
  station->abridores.cadastro = [](QWidget *) {};
  click("SpeedButton2");
  EXPECT_EQ(stops, 0);
  EXPECT_EQ(starts, 0);

  confirmSettings([&](QDialog *d) { d->findChild<widgets::FolderEdit *>("pastabio")->setText(other.path() + "/"); });
  click("lb_config");
  EXPECT_EQ(station->registro.pastabio, other.path() + "/");
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(pendingInOther(), 0) << "the store started on the new folder's database";
  EXPECT_TRUE(ident()->isVisible());
}

// Starting the reader pumps events: a click on the registry button that
// arrives then opens the registry only once the station has started, not
// with the reader half started under it.
TEST_F(Toolbar, AClickDuringStartUpWaitsForIt) {
  controls::CtrlIdentificar *ctrl = nullptr;
  controls::CtrlSensor *sensor = nullptr;
  ASSERT_NO_FATAL_FAILURE(makeWithReader(ctrl, sensor));
  ctrl->setNumeroMinimoPontos(3);
  QList<int> seen; // the identification's minimum when the registry opened
  station->abridores.cadastro = [&](QWidget *) { seen << ctrl->NumeroMinimoPontos(); };
  bool clicked = false;
  QObject::connect(sensor, &controls::CtrlSensor::InicializandoSensor, frm.get(), [&] {
    if (clicked) return;
    clicked = true;
    click("SpeedButton2");
  });
  frm->show();
  frm->iniciar();
  ASSERT_TRUE(clicked) << "the reader's start was not reached";
  EXPECT_EQ(seen, QList<int>{10}) << "the registry opened once, after the start-up";
}

// The window is closed (its close button, the window manager) while the
// reader starts and pumps events: the closing steps run once the start-up
// is over, so nothing is started after them and the reader is stopped.
TEST_F(Toolbar, AWindowCloseDuringStartUpWaitsForIt) {
  controls::CtrlIdentificar *ctrl = nullptr;
  controls::CtrlSensor *sensor = nullptr;
  ASSERT_NO_FATAL_FAILURE(makeWithReader(ctrl, sensor));
  QStringList events;
  QObject::connect(sensor, &controls::CtrlSensor::SensorInicializado, frm.get(), [&] { events << "sensor on"; });
  QObject::connect(sensor, &controls::CtrlSensor::SensorEncerrado, frm.get(), [&] { events << "sensor off"; });
  QObject::connect(ctrl, &controls::CtrlIdentificar::BiometricaInicializada, frm.get(), [&] { events << "ident on"; });
  QObject::connect(ctrl, &controls::CtrlIdentificar::BiometricaEncerrada, frm.get(), [&] { events << "ident off"; });
  auto *store = frm->findChild<controls::CtrlFPdb *>("ctrlFPdb1");
  ASSERT_NE(store, nullptr);
  QObject::connect(store, &controls::CtrlFPdb::FPdbInicializado, frm.get(), [&] { events << "store on"; });
  QObject::connect(store, &controls::CtrlFPdb::FPdbEncerrado, frm.get(), [&] { events << "store off"; });
  bool closed = false;
  QObject::connect(sensor, &controls::CtrlSensor::InicializandoSensor, frm.get(), [&] {
    if (closed) return;
    closed = true;
    frm->close();
  });
  frm->show();
  frm->iniciar();
  ASSERT_TRUE(closed) << "the reader's start was not reached";
  EXPECT_FALSE(frm->isVisible());
  // Started sensor, store, identification; stopped the other way round.
  EXPECT_EQ(events.join(" | ").toStdString(),
            "sensor on | store on | ident on | ident off | store off | sensor off");
  EXPECT_FALSE(frm->findChild<QTimer *>("Timer1")->isActive()) << "no clock on the closed screen";
  EXPECT_FALSE(station->tb_biometria.isOpen());
}

// A toolbar click that arrives while a punch sequence shows its employee
// waits for the sequence to end.
TEST_F(Toolbar, AClickDuringAPunchWaitsForIt) {
  start();
  QStringList order;
  int waits = 0;
  fakes.waits.during = [&] {
    order << "wait";
    if (waits++ == 0) click("lb_config");
    EXPECT_TRUE(opened.isEmpty()) << "no screen in the middle of a punch";
  };
  onModal("frm_config", [&](QDialog *d) {
    order << "settings";
    d->findChild<QToolButton *>("bt_sair")->click();
  });
  punch("123");
  EXPECT_EQ(order, (QStringList{"wait", "settings"}));
  EXPECT_EQ(monthly().count('\n'), 1);
}

// A double-click is one request: clicks on a button whose screen waits (here
// behind a punch) or is open already do not open it a second time. Another
// button's click still waits its turn, and a later click opens it again.
TEST_F(Toolbar, ADoubleClickOpensTheScreenOnce) {
  start();
  int registry = 0, about = 0;
  station->abridores.cadastro = [&](QWidget *) {
    if (++registry == 1) click("SpeedButton2"); // arrives while the registry is open
  };
  // Closes every about screen that opens, counting them.
  QTimer closer;
  closer.setInterval(5);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!d || d->objectName() != "frm_sobre" || d->property("counted").toBool()) return;
    d->setProperty("counted", true);
    if (++about == 1) click("SpeedButton14"); // arrives while the about screen is open
    d->findChild<QPushButton *>("bt_fechar")->click();
  });
  closer.start();
  int waits = 0;
  fakes.waits.during = [&] {
    if (waits++ != 0) return;
    for (const char *button : {"SpeedButton2", "SpeedButton14", "SpeedButton2", "SpeedButton14"}) click(button);
  };
  punch("123");
  EXPECT_EQ(registry, 1);
  EXPECT_EQ(about, 1);
  EXPECT_EQ(monthly().count('\n'), 1);

  // Once closed, the next click opens it again.
  click("SpeedButton2");
  EXPECT_EQ(registry, 2);
}

TEST_F(Toolbar, TheAboutScreen) {
  start();
  QString text;
  onModal("frm_sobre", [&](QDialog *d) {
    text = d->findChild<QLabel *>("texto")->text();
    d->findChild<QPushButton *>("bt_fechar")->click();
  });
  frm->findChild<QCheckBox *>("CheckBox1")->setFocus();
  click("SpeedButton14");
  EXPECT_EQ(opened, QStringList{"frm_sobre"});
  for (const char *part : {"Versão 0.1", "Qt 6", "LGPL", "SQLite", "libjpeg", "libfprint", "Dactilox", "Vistrel"})
    EXPECT_TRUE(text.contains(u(part))) << part;
  EXPECT_EQ(frm->focusWidget(), input());
}

// A station with a keyboard only: Tab (a slip, or the suffix a badge reader
// sends) leaves the focus in the code field, where the next code is typed,
// also after a toolbar screen.
TEST_F(Toolbar, TabKeepsTheCodeField) {
  start();
  input()->setFocus();
  for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
    for (int i = 0; i < 3; ++i) {
      QTest::keyClick(QApplication::focusWidget(), key);
      EXPECT_EQ(frm->focusWidget(), input()) << "after " << i + 1 << (key == Qt::Key_Tab ? " Tab" : " Shift+Tab");
    }
  }
  punch("123");
  EXPECT_EQ(monthly().count('\n'), 1);
  click("SpeedButton3");
  QTest::keyClick(input(), Qt::Key_Tab);
  EXPECT_EQ(frm->focusWidget(), input());
  punch("123");
  EXPECT_EQ(monthly().count('\n'), 2);
}

// A touch while the about screen is open punches at once, at its own time:
// it waited until somebody closed the screen, and was written with that time.
TEST_F(Toolbar, ATouchClosesTheAboutScreenAndPunchesAtOnce) {
  start();
  auto *ctrl = frm->findChild<controls::CtrlIdentificar *>("ctrlIdentificar1");
  ASSERT_NE(ctrl, nullptr);
  QPointer<QDialog> about;
  onModal("frm_sobre", [&](QDialog *d) {
    about = d;
    emit ctrl->UsuarioIdentificado(0, "123", 0);
    QTimer::singleShot(0, frm.get(), [&] {
      if (!about || !about->isVisible()) return;
      // Left open for ten minutes, then closed.
      fakes.clock.current = fakes.clock.current.addSecs(600);
      about->findChild<QPushButton *>("bt_fechar")->click();
    });
  });
  click("SpeedButton14");
  QApplication::processEvents();
  EXPECT_EQ(opened, QStringList{"frm_sobre"});
  EXPECT_EQ(monthly().toStdString(), "0042;123;05/03/2024;10:30;0001;1\r\n");
  EXPECT_FALSE(about && about->isVisible());
}

// The help: a "Zeltron.CHM" of the home folder wins over the help we ship; a
// viewer that cannot open it is not silence.
TEST_F(Toolbar, TheHelp) {
  start();
  click("SpeedButton3");
  ASSERT_EQ(documents.size(), 1);
  EXPECT_TRUE(documents[0].endsWith("share/talvenox/Zeltron-Ajuda.html")) << documents[0].toStdString();
  EXPECT_TRUE(QFileInfo(documents[0]).isFile());
  const QByteArray help = testsupport::readFile(documents[0]);
  for (const char *topic : {"Marcar o ponto", "Liberação pelo supervisor", "Cadastro de usuários", "digitais",
                            "Configurações", "Layout do arquivo de exportação"})
    EXPECT_TRUE(help.contains(topic)) << topic;

  ASSERT_TRUE(testsupport::writeFile(home.filePath("Zeltron.CHM"), "chm"));
  click("SpeedButton3");
  EXPECT_EQ(documents.value(1), home.filePath("Zeltron.CHM"));
  EXPECT_TRUE(fakes.messages.shown.isEmpty());

  documentOpens = false;
  click("SpeedButton3");
  EXPECT_EQ(fakes.messages.shown, QStringList{u("Não Foi Possível Abrir a Ajuda:\r") + home.filePath("Zeltron.CHM")});
}

TEST_F(Toolbar, ExitClosesTheScreenAndSavesTheSettings) {
  start();
  station->registro.w_pontocoleta = "9";
  QFile::remove(home.filePath("zeltron.sys"));
  click("SpeedButton4");
  EXPECT_FALSE(frm->isVisible());
  EXPECT_FALSE(station->tb_biometria.isOpen());
  settings::RegistroPrincipal back;
  ASSERT_TRUE(settings::decode(testsupport::readFile(home.filePath("zeltron.sys")), back));
  EXPECT_EQ(back.w_pontocoleta, "9");
}

// Closing with settings that cannot be saved: the box that says so comes once
// the fingerprint controls have stopped (while it waited for a click the
// reader still took touches, showed them identified, and the closing station
// dropped them), and a stop from the system closes it.
TEST_F(Toolbar, TheBoxOfAFailedSaveAtCloseComesAfterTheReaderStopped) {
  reg.rb_biometria = "DIGITALPERSONA";
  makeTemplateFile();
  start();
  auto *ctrl = frm->findChild<controls::CtrlIdentificar *>("ctrlIdentificar1");
  ASSERT_NE(ctrl, nullptr);
  QStringList events;
  QObject::connect(ctrl, &controls::CtrlIdentificar::BiometricaEncerrada, frm.get(), [&] { events << "ident off"; });
  station->settingsPath = home.filePath("gone/zeltron.sys");
  bool leftOpen = false;
  // A real box, as the station shows one; a stop from the system comes while it is up.
  fakes.messages.duringShow = [&](const QString &text) {
    events << "box: " + text;
    QMessageBox box(QMessageBox::Information, "x", text, QMessageBox::Ok, frm.get());
    QTimer::singleShot(0, frm.get(), [&] { frm->pedeencerramento(); });
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, &box, [&] {
      leftOpen = true;
      box.done(QMessageBox::Ok);
    });
    rescue.start(5000);
    box.exec();
  };
  frm->close();
  EXPECT_EQ(events.join(" | ").toStdString(), "ident off | box: Erro no Registro Principal!");
  EXPECT_FALSE(leftOpen) << "the stop left the box open";
  EXPECT_FALSE(frm->isVisible());
  EXPECT_FALSE(station->tb_biometria.isOpen());
}

// A stop from the system (SIGTERM, SIGINT) while a toolbar screen is open: the
// screen, and a box it shows as it unwinds, are closed; the closing steps run
// once the screen's action has ended, never under it, and the fingerprint
// controls are not started again.
TEST_F(Toolbar, AStopWhileAScreenIsOpenClosesItFirst) {
  reg.rb_biometria = "DIGITALPERSONA";
  makeTemplateFile();
  start();
  auto *sensor = frm->findChild<controls::CtrlSensor *>("ctrlSensor1");
  ASSERT_NE(sensor, nullptr);
  int sensorStarts = 0;
  QObject::connect(sensor, &controls::CtrlSensor::InicializandoSensor, frm.get(), [&] { ++sensorStarts; });
  // Without the fix nobody closes the screen: rescue the test after a while.
  QStringList seen;
  auto *rescue = new QTimer(frm.get());
  rescue->setInterval(20);
  int ticks = 0;
  QObject::connect(rescue, &QTimer::timeout, [&] {
    if (++ticks < 100) return;
    if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
      seen << "left open";
      d->done(QDialog::Accepted);
    }
  });
  rescue->start();
  station->abridores.cadastro = [&](QWidget *parent) {
    // Like the settings screen without function 1: it says why in a box and
    // will not be closed the usual way.
    struct Busy : QDialog {
      using QDialog::QDialog;
      void reject() override {
        QMessageBox why(QMessageBox::Warning, "x", "FUNÇÃO PADRÃO OBRIGATORIA!", QMessageBox::Ok, this);
        why.exec();
      }
    } screen(parent);
    screen.setObjectName("frm_cadBio");
    click("lb_config"); // waits behind the registry; dropped by the stop
    QTimer::singleShot(0, frm.get(), [&] { frm->pedeencerramento(); });
    seen << (screen.exec() == QDialog::Rejected ? "screen closed" : "screen accepted");
    seen << (station->tb_biometria.isOpen() ? "table open" : "table closed");
    QMessageBox box(QMessageBox::Information, "x", "y", QMessageBox::Ok, parent);
    box.exec();
    seen << "box closed" << (station->tb_biometria.isOpen() ? "table open" : "table closed");
  };
  click("SpeedButton2");
  for (QDeadlineTimer deadline(5000); frm->isVisible() && !deadline.hasExpired();)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(frm->isVisible());
  EXPECT_EQ(seen.join(" | ").toStdString(), "screen closed | table open | box closed | table open");
  EXPECT_FALSE(station->tb_biometria.isOpen());
  EXPECT_EQ(sensorStarts, 0) << "the controls started again after the stop";
  EXPECT_EQ(frm->findChild<QDialog *>("frm_config"), nullptr) << "an action that waited ran after the stop";
  EXPECT_EQ(QFileInfo(home.filePath("zeltron.sys")).size(), 2668);

  // Nothing open: the stop closes at once; a second stop changes nothing.
  reg.rb_biometria = "NENHUM";
  frm.reset();
  station.reset();
  start();
  frm->pedeencerramento();
  EXPECT_FALSE(frm->isVisible());
  EXPECT_FALSE(station->tb_biometria.isOpen());
  frm->pedeencerramento();
}
