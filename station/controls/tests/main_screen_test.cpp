// The main screen hosts ctrlSensor1, ctrlFPdb1 and ctrlIdentificar1; in
// fingerprint mode ctrlIdentificar1 shows in layout 5.
#include "controls/ctrl_fpdb.h"
#include "controls/ctrl_identificar.h"
#include "controls/ctrl_sensor.h"
#include "punch/Tfrm_principal.h"
#include "settings/SettingsStore.h"
#include "testsupport/FakeServices.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

namespace {

// Each test gets its own temporary home folder for the settings file and for what the controls
// write, and the environment is set before any form is built.
class MainScreenHosting : public ::testing::Test {
protected:
  void SetUp() override {
    // Every path below hangs on home, so a temporary folder that could not be made stops the test
    // before any variable is set.
    ASSERT_TRUE(home.isValid());
    // The control library installed in the system folder: the program's own
    // folder, where the build puts libdactilox.so.
    qputenv("TALVENOX_SYSTEM_DIR", QCoreApplication::applicationDirPath().toUtf8());
    // No engine here; its absence is reported by the controls, not fatal.
    qputenv("DACTILOX_ENGINE", home.filePath("no-engine/libPPVBP42.so").toUtf8());
  }
  // Both variables are unset so that one test's environment does not reach the next test run in
  // the same process.
  void TearDown() override {
    qunsetenv("TALVENOX_SYSTEM_DIR");
    qunsetenv("DACTILOX_ENGINE");
  }
  // Builds a settings record from the defaults for the given biometric kind and writes it as
  // zeltron.sys in the home folder; "DIGITALPERSONA" and "NENHUM" pick the two modes the tests
  // check.
  void writeSettings(const QString &kind) {
    settings::RegistroPrincipal r;
    settings::defaultColours(r);
    settings::configuracaopadrao(r, kind);
    // The data, biometric and export folders all get the home path with a trailing slash, so
    // nothing is written outside the temporary folder.
    r.PastaDados = r.pastabio = r.PastaExp = home.path() + "/";
    ASSERT_TRUE(settings::gravaconfiguracao(home.filePath("zeltron.sys"), r));
  }
  QTemporaryDir home;
  testsupport::FakeServices fakes;
};

} // namespace

TEST_F(MainScreenHosting, FingerprintModeShowsTheIdentificationControlInLayout5) {
  writeSettings("DIGITALPERSONA");
  punch::Station station(paths::StationPaths(home.path()), fakes.services());
  punch::Tfrm_principal frm(station);
  // The form is shown before iniciar because Qt's isVisible is true only when the widget and all
  // its ancestors are shown; the visibility checks below depend on this.
  frm.show();
  frm.iniciar();

  auto *ident = frm.findChild<controls::CtrlIdentificar *>("ctrlIdentificar1");
  auto *sensor = frm.findChild<controls::CtrlSensor *>("ctrlSensor1");
  auto *fpdb = frm.findChild<controls::CtrlFPdb *>("ctrlFPdb1");
  ASSERT_NE(ident, nullptr);
  ASSERT_NE(sensor, nullptr);
  ASSERT_NE(fpdb, nullptr);
  // errorText is printed on failure, so a missing library or engine shows its reason.
  ASSERT_TRUE(ident->ok()) << ident->errorText().toStdString();
  EXPECT_TRUE(sensor->ok());
  EXPECT_TRUE(fpdb->ok());
  EXPECT_TRUE(QFile::exists(home.filePath("components.ini"))) << "registered in the station's home";

  EXPECT_TRUE(ident->isVisible());
  EXPECT_EQ(ident->geometry(), QRect(304, 296, 183, 200));
  EXPECT_EQ(ident->view()->size(), QSize(183, 200)) << "layout 5 is the image box alone";
  EXPECT_EQ(ident->toolTip(), QString::fromUtf8("Sistema de Identificação Biometrica"));
  // In fingerprint mode the manual entry widget is hidden; the keyboard test expects the opposite.
  EXPECT_FALSE(frm.findChild<QWidget *>("t_manual")->isVisible());
  // Started with its date-and-time label and its minutiae picture on.
  for (const char *part : {"relogio", "minucias"}) {
    auto *w = ident->view()->findChild<QWidget *>(part);
    ASSERT_NE(w, nullptr) << part;
    EXPECT_FALSE(w->isHidden()) << part;
  }

  // The screen's colours stop at the embedded control.
  auto *mensagem = ident->view()->findChild<QLabel *>("mensagem");
  ASSERT_NE(mensagem, nullptr);
  EXPECT_EQ(mensagem->palette().color(QPalette::WindowText), QColor(Qt::white));
  // The widget is rendered to an image, and the centre pixel, (91, 100) for 183 x 200, must be the
  // white of the empty image box.
  const QImage shot = ident->grab().toImage();
  EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(Qt::white)) << "the empty image box";
}

TEST_F(MainScreenHosting, KeyboardModeHidesTheControl) {
  writeSettings("NENHUM");
  punch::Station station(paths::StationPaths(home.path()), fakes.services());
  punch::Tfrm_principal frm(station);
  frm.show();
  frm.iniciar();
  auto *ident = frm.findChild<controls::CtrlIdentificar *>("ctrlIdentificar1");
  ASSERT_NE(ident, nullptr);
  // Although the form is shown, the control itself stays hidden in keyboard mode.
  EXPECT_FALSE(ident->isVisible());
  EXPECT_TRUE(frm.findChild<QWidget *>("t_manual")->isVisible());
}
