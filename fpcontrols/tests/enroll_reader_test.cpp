// From the reader to a punch, in one process: ctrlSensor on libfprint's
// virtual reader fills slot 0, ctrlCadastrar (real engine, SQLite store)
// enrolls a finger from three touches of fpsynth prints, then
// ctrlIdentificar names the employee for a fourth touch and nobody for a
// touch of another finger. Its own process: the reader stack reads its
// environment once.
#include "ctrl_cadastrar.h"
#include "ctrl_identificar.h"
#include "ctrl_sensor.h"
#include "papilo.h"
#include "shared_state.h"
#include "template_store.h"
#include "test_support.h"
#include "touch_support.h"

#include "fpsynth/fpsynth.h"
#include "sqlconnect/SqlConnect.h"
#include "sqlconnect/TemplateSchema.h"
#include "template_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <thread>

using namespace dactilox;
using namespace dactilox::test;

namespace {

constexpr uint32_t kDedo = 3, kOutroDedo = 5;

touch::Print impressao(uint32_t finger, uint32_t n) {
  const fpsynth::Image im = fpsynth::impress(fpsynth::make_master(finger), n).image;
  return touch::Print{im.width, im.height, im.pixels};
}

// Puts the print on the virtual reader from another thread while the GUI
// loop runs, until done() or 30 s.
void tocar(const std::string &socket, const touch::Print &pr, const std::function<bool()> &done) {
  bool sent = false;
  std::thread toucher([&] { sent = touch::put(socket, pr); });
  waitUntil(done, 30000);
  toucher.join();
  EXPECT_TRUE(sent) << "the virtual reader took no image";
}

} // namespace

TEST(ReaderEnrollment, ThreeTouchesOnTheReaderEnrollAFingerThatAFourthIdentifies) {
  ensureApp();
  const std::string socket = useVirtualReader();
  useEngine("libPPVBP42.so");
  QTemporaryDir dir;
  {
    QString error;
    ASSERT_TRUE(arquivoDeModelos(dir.filePath("biometrica.mdb"), "reader_admin", &error).isOpen()) << error.toStdString();
  }
  sqlconnect::close("reader_admin");

  // As the station starts its fingerprint mode.
  auto sensor = create("ctrlSensor");
  Recorder sensorRec(sensor.get());
  widgetOf<CtrlSensor>(sensor.get())->InicializarSensor();
  ASSERT_TRUE(widgetOf<CtrlSensor>(sensor.get())->iniciado());
  ASSERT_TRUE(store::OpenConnection());
  ASSERT_TRUE(store::LoadData());

  auto cad = create("ctrlCadastrar");
  Recorder rec(cad.get());
  CtrlCadastrar *c = widgetOf<CtrlCadastrar>(cad.get());
  c->InicializarBiometrica();
  c->setVerificarDigitaisDuplicadas(1);
  c->CadastrarDigital(1, "31");
  for (uint32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const size_t antes = rec.events.size();
    tocar(socket, impressao(kDedo, n), [&] {
      return rec.count("CadastroConcluido") > 0 || (c->contagemToques() == int(n) && !c->processando());
    });
    EXPECT_GT(rec.events.size(), antes);
  }
  EXPECT_EQ(rec.count("CadastroConcluido"), 1);
  ASSERT_FALSE(rec.events.empty());
  EXPECT_EQ(rec.events.back().name, "CadastroConcluido");
  EXPECT_EQ(rec.events.back().args, (std::vector<std::string>{"B:1", "B:1"}));
  c->LimparImageDigital();
  c->EncerrarBiometrica();

  auto ident = create("ctrlIdentificar");
  Recorder irec(ident.get());
  CtrlIdentificar *i = widgetOf<CtrlIdentificar>(ident.get());
  i->setNumeroMinimoPontos(10);
  i->InicializarBiometrica();
  const struct {
    uint32_t finger, n;
    const char *code;
  } touches[] = {{kDedo, 4, "S:31"}, {kOutroDedo, 1, "S:0"}};
  for (const auto &t : touches) {
    irec.clear();
    tocar(socket, impressao(t.finger, t.n), [&] { return irec.count("UsuarioIdentificado") > 0; });
    ASSERT_EQ(irec.count("UsuarioIdentificado"), 1);
    for (const Raised &e : irec.events) {
      if (e.name == "UsuarioIdentificado") {
        EXPECT_EQ(e.args[1], t.code);
      }
    }
  }
  i->EncerrarBiometrica();
  widgetOf<CtrlSensor>(sensor.get())->EncerrarSensor();
  store::CloseConnection();
  store::ClearData();
}
