// The station side: each control is created by class identity from the
// registry file alone and driven through its typed wrapper.
#include "controls/ctrl_cadastrar.h"
#include "controls/ctrl_fpdb.h"
#include "controls/ctrl_identificar.h"
#include "controls/ctrl_sensor.h"

#include "component/registry.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The helper libraries are looked up beside the running test binary, read from the /proc/self/exe
// link, so the tests do not depend on the working directory.
fs::path binDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Each test gets its own temporary folder and registry file, so a class registered in one test is
// not seen by the next.
class Hosting : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "station_controls_test";
    static char *argv[] = {name, nullptr};
    // Widgets need a QApplication, made once for the suite; argc and argv are static because
    // QApplication keeps referring to them while it lives.
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_registry = m_dir.filePath("components.ini").toStdString();
    // The registry path is set before any control is created, because creation and
    // self-registration both read this variable; the last argument 1 overwrites a value left by an
    // earlier test.
    setenv("TALVENOX_COMPONENTS", m_registry.c_str(), 1);
    // No engine in these tests: its absence must show as an error event.
    setenv("DACTILOX_ENGINE", m_dir.filePath("no-engine/libPPVBP42.so").toLocal8Bit().constData(), 1);
  }
  // Both variables are cleared because the temporary folder they name is removed with the fixture.
  void TearDown() override {
    unsetenv("TALVENOX_COMPONENTS");
    unsetenv("DACTILOX_ENGINE");
  }
  // What an installer does: the library registers itself.
  void registerDactilox() {
    // This does what registerLibrary in hosted_control.cpp does, but asserts each step; the
    // library writes its entries into m_registry through the variable set in SetUp.
    void *h = dlopen((binDir() / "libdactilox.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto reg = reinterpret_cast<int32_t (*)()>(dlsym(h, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), component::kOk);
    dlclose(h);
  }
  QTemporaryDir m_dir;
  std::string m_registry;
};

} // namespace

TEST_F(Hosting, RegistrationWritesEveryCreatableClass) {
  registerDactilox();
  std::map<component::Guid, component::RegistryEntry> all;
  std::string error;
  ASSERT_TRUE(component::readRegistry(m_registry, &all, &error)) << error;
  // Exactly four classes are expected, so an extra registered class shows up here as a wrong
  // count.
  ASSERT_EQ(all.size(), 4u) << "FingerPrintImage must not be registered";
  for (const auto &[clsid, e] : all) {
    EXPECT_EQ(fs::path(e.library).filename(), "libdactilox.so");
    EXPECT_EQ(e.typeLib, "{37D93AA9-DD75-4976-A38D-BF367F0326C5}");
    EXPECT_EQ(e.name.rfind("Dactilox.ctrl", 0), 0u) << e.name;
  }
}

TEST_F(Hosting, EachControlByClassIdentityFromTheRegistry) {
  registerDactilox();
  QWidget screen;
  auto *sensor = new controls::CtrlSensor("ctrlSensor1", &screen);
  auto *fpdb = new controls::CtrlFPdb("ctrlFPdb1", &screen);
  auto *ident = new controls::CtrlIdentificar("ctrlIdentificar1", &screen);
  auto *cad = new controls::CtrlCadastrar("ctrlCadastrar1", &screen);
  // Every control is checked for creation and a view before any typed call, since calls on a
  // control that was not created do nothing.
  for (controls::HostedControl *c : std::initializer_list<controls::HostedControl *>{sensor, fpdb, ident, cad}) {
    ASSERT_TRUE(c->ok()) << c->errorText().toStdString();
    ASSERT_NE(c->view(), nullptr);
  }
  EXPECT_EQ(sensor->view()->objectName(), "ctrlSensor");
  // The host takes its view's size in its constructor, so these sizes are the controls' own
  // initial sizes.
  EXPECT_EQ(sensor->size(), QSize(67, 74));
  EXPECT_EQ(fpdb->size(), QSize(65, 75));
  EXPECT_EQ(ident->size(), QSize(522, 357));
  EXPECT_EQ(screen.findChild<controls::CtrlIdentificar *>("ctrlIdentificar1"), ident);

  // The host slot follows the control's own layout.
  ASSERT_TRUE(ident->setAparencia(5));
  // The host is not shown, so it gets no resize event; check() after the put resizes it to the
  // view, and sizeHint() then reports the same size.
  EXPECT_EQ(ident->size(), QSize(183, 200));
  EXPECT_EQ(ident->sizeHint(), QSize(183, 200));

  // Typed values both ways.
  ASSERT_TRUE(sensor->setSerialSensor("SN-001"));
  EXPECT_EQ(sensor->SerialSensor(), "SN-001");
  ASSERT_TRUE(ident->setRigidezIdentificacao(3));
  EXPECT_EQ(ident->RigidezIdentificacao(), 3);
  EXPECT_EQ(cad->NumeroMinimoPontos(), 10);
  ASSERT_TRUE(cad->setVerificarDigitaisDuplicadas(2));
  // The value 2 is written and 1 is read back: the control keeps its own form of the value, and
  // the wrapper reports it unchanged.
  EXPECT_EQ(cad->VerificarDigitaisDuplicadas(), 1);
  EXPECT_FALSE(ident->StopProcess());

  // A refused value comes back as a failure with the control's reason.
  EXPECT_TRUE(ident->setIntervaloSinalVerde(30000));
  // The control refuses 40000 after accepting 30000; check() records the refusal, and errorText()
  // then holds the control's own text.
  EXPECT_FALSE(ident->setIntervaloSinalVerde(40000));
  EXPECT_NE(ident->errorText().indexOf("overflow"), -1) << ident->errorText().toStdString();
}

TEST_F(Hosting, EventsArriveAsTypedSignals) {
  registerDactilox();
  controls::CtrlIdentificar ident("ctrlIdentificar1");
  controls::CtrlSensor sensor("ctrlSensor1");
  controls::CtrlFPdb fpdb("ctrlFPdb1");
  ASSERT_TRUE(ident.ok() && sensor.ok() && fpdb.ok());

  QSignalSpy excluido(&ident, &controls::CtrlIdentificar::UsuarioExcluido);
  EXPECT_EQ(ident.ExcluirUsuario("77"), 0);
  ASSERT_EQ(excluido.count(), 1);
  EXPECT_EQ(excluido.at(0).at(0).toString(), "0");
  // A blank user id returns 0 without raising UsuarioExcluido, so the count stays at one.
  EXPECT_EQ(ident.ExcluirUsuario("  "), 0);
  EXPECT_EQ(excluido.count(), 1);

  // Without the engine every start says so through ErroMsg.
  QSignalSpy erro(&ident, &controls::CtrlIdentificar::ErroMsg);
  QSignalSpy iniciada(&ident, &controls::CtrlIdentificar::BiometricaInicializada);
  ident.InicializarBiometrica();
  ASSERT_EQ(erro.count(), 1);
  // The engine path set in SetUp does not exist, and the error message names that library file.
  EXPECT_NE(erro.at(0).at(0).toString().indexOf("libPPVBP42.so"), -1);
  EXPECT_EQ(iniciada.count(), 0);

  QSignalSpy sensorErro(&sensor, &controls::CtrlSensor::ErroMsg);
  QSignalSpy inicializando(&sensor, &controls::CtrlSensor::InicializandoSensor);
  sensor.InicializarSensor();
  // InicializandoSensor is raised before the failure, so a screen sees the start attempt even when
  // the sensor cannot start.
  EXPECT_EQ(inicializando.count(), 1);
  ASSERT_EQ(sensorErro.count(), 1);
  EXPECT_TRUE(sensorErro.at(0).at(0).toString().startsWith("Erro ao inicializar o sensor: "));

  QSignalSpy fpdbIniciado(&fpdb, &controls::CtrlFPdb::FPdbInicializado);
  QSignalSpy fpdbEncerrado(&fpdb, &controls::CtrlFPdb::FPdbEncerrado);
  fpdb.setConexaoSQL("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/tmp/biometrica.mdb");
  fpdb.setSQLDelimitadorString(1);
  fpdb.InicializarFPdb();
  fpdb.InicializarFPdb();
  fpdb.EncerrarFPdb();
  // Initializing twice raises FPdbInicializado once; the second call on an open store raises
  // nothing.
  EXPECT_EQ(fpdbIniciado.count(), 1);
  EXPECT_EQ(fpdbEncerrado.count(), 1);
}

TEST_F(Hosting, UnregisteredControlFailsCleanly) {
  controls::CtrlIdentificar ident("ctrlIdentificar1");
  // No library was registered here, so createInstance fails, m_object stays empty and errorText()
  // holds the reason.
  EXPECT_FALSE(ident.ok());
  EXPECT_NE(ident.errorText().indexOf("not registered"), -1) << ident.errorText().toStdString();
  // Calls on a control that is not there do nothing.
  ident.InicializarBiometrica();
  // With no object, put returns false and call returns an empty value, which the typed reads turn
  // into 0.
  EXPECT_FALSE(ident.setAparencia(5));
  EXPECT_EQ(ident.ExcluirUsuario("1"), 0);

  // The image slot class is never creatable by a host.
  registerDactilox();
  component::Ref<component::Object> o;
  std::string error;
  EXPECT_EQ(component::createInstance(component::makeGuid("{6FA1F1DE-113F-4C64-9E6D-DB517B75E25D}"), &o, &error),
            component::kClassNotRegistered);
}

TEST_F(Hosting, RegisteredLibraryMissingFailsCleanly) {
  // The registry names a library in a folder that does not exist, and the creation error must name
  // that path.
  std::ofstream(m_registry) << "[{7545D7FA-3BFD-4688-8F75-E12B6CBC5410}]\nLibrary=" << m_dir.path().toStdString()
                            << "/gone/libdactilox.so\n";
  controls::CtrlIdentificar ident("ctrlIdentificar1");
  EXPECT_FALSE(ident.ok());
  EXPECT_NE(ident.errorText().indexOf("gone/libdactilox.so"), -1);
}

TEST_F(Hosting, ScreenDestroysItsHostedControls) {
  registerDactilox();
  auto *screen = new QWidget;
  auto *ident = new controls::CtrlIdentificar("ctrlIdentificar1", screen);
  new controls::CtrlSensor("ctrlSensor1", screen);
  ASSERT_TRUE(ident->ok());
  screen->show();
  QCoreApplication::processEvents();
  // Each host is a child of the screen; its destructor takes its view out of its children first,
  // so the view is not also deleted by QWidget.
  delete screen;  // must release every control exactly once
  QCoreApplication::processEvents();
}

TEST_F(Hosting, AHandlerMayDestroyTheControlThatRaisedTheEvent) {
  registerDactilox();
  auto *screen = new QWidget;
  auto *ident = new controls::CtrlIdentificar("ctrlIdentificar1", screen);
  ASSERT_TRUE(ident->ok());
  bool seen = false;
  // The screen closes on the control's event, from inside the control's call.
  QObject::connect(ident, &controls::CtrlIdentificar::UsuarioExcluido, screen, [&](const QString &) {
    seen = true;
    // The host is destroyed from inside its own call; the QPointer guard in put, get and call then
    // skips check(), which would touch the deleted host.
    delete screen;
  });
  ident->ExcluirUsuario("12");
  EXPECT_TRUE(seen);
  // The control's release may have been put off while its call ran; processing events lets it
  // finish now.
  QCoreApplication::processEvents();  // the control goes now
}

// CadastroConcluido reaches the host as (success, finger): the other way
// round, a failed enrollment of finger 1 would read as a success.
TEST_F(Hosting, CadastroConcluidoCarriesTheSuccessThenTheFinger) {
  registerDactilox();
  controls::CtrlCadastrar cad("ctrlCadastrar1");
  ASSERT_TRUE(cad.ok()) << cad.errorText().toStdString();
  QSignalSpy concluido(&cad, &controls::CtrlCadastrar::CadastroConcluido);
  QSignalSpy erro(&cad, &controls::CtrlCadastrar::ErroMsg);
  // A file that cannot be read fails the enrollment at once, engine or not.
  for (const quint8 dedo : {quint8(1), quint8(7)}) {
    concluido.clear();
    cad.CadastrarImagemArquivo(dedo, "X", m_dir.filePath("nada.tif"));
    ASSERT_EQ(concluido.count(), 1);
    EXPECT_EQ(concluido.at(0).at(0).value<quint8>(), 0) << "success";
    EXPECT_EQ(concluido.at(0).at(1).value<quint8>(), dedo) << "finger";
  }
  // Each failed enrollment also raises one ErroMsg, two for the two fingers.
  EXPECT_EQ(erro.count(), 2);
}
