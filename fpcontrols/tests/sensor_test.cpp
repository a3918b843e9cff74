// ctrlSensor over the real reader stack: libfprint's virtual reader, the
// vendor functions, Lumadrv, the scanner layer and the scanner component.
// Run twice by ctest: once with no reader (NoReader.*), once with the
// virtual reader (VirtualReader.*), since the reader stack reads its
// environment once per process.
#include "ctrl_sensor.h"
#include "papilo.h"
#include "shared_state.h"
#include "test_support.h"
#include "touch_support.h"
#include "trace_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <thread>

using namespace dactilox;
using namespace dactilox::test;
using component::Value;

namespace {

constexpr int32_t kInicializar = 0x60030003, kEncerrar = 0x60030002, kSerialSensor = 0x68030001,
                  kIndiceSensor = 0x68030000;

std::string erroMsg(const Recorder &rec) {
  for (const Raised &e : rec.events)
    if (e.name == "ErroMsg" && !e.args.empty()) return e.args[0].substr(2);
  return {};
}

// Puts a print on the virtual reader from another thread and runs the GUI
// loop until the slot holds it.
bool tocar(const std::string &socket, const touch::Print &pr, int slot) {
  estado().imagem(slot)->fpiNew = false;
  bool sent = false;
  std::thread toucher([&] { sent = touch::put(socket, pr); });
  waitUntil([&] { return estado().imagem(slot)->fpiNew; }, 20000);
  toucher.join();
  return sent && estado().imagem(slot)->fpiNew;
}

std::vector<uint8_t> pixels(const FingerPrintImage &slot) {
  const oa_array *a = slot.fpiImage.get()->v.array;
  const auto *p = static_cast<const uint8_t *>(a->data);
  return {p, p + a->count};
}

class NoReader : public ::testing::Test {
protected:
  void SetUp() override {
    ensureApp();
    unsetenv("FP_VIRTUAL_IMAGE");
    useEngine("libfake_ppvbp42.so");
  }
};

class VirtualReader : public ::testing::Test {
protected:
  void SetUp() override {
    ensureApp();
    socket = useVirtualReader();
    useEngine("libfake_ppvbp42.so");
  }
  std::string socket;
};

} // namespace

TEST_F(NoReader, StartFailsWithTheNumberAndTheComponentsText) {
  // The scanner component is there, the reader is not; a serial changes nothing.
  useVirtualReader();
  unsetenv("FP_VIRTUAL_IMAGE");
  for (const char *serial : {"", "UareU\\{00000000-0000-0000-0000-000000000001}"}) {
    SCOPED_TRACE(serial);
    auto o = create("ctrlSensor");
    Recorder rec(o.get());
    putProperty(o.get(), kSerialSensor, Value::utf8(serial));
    callMethod(o.get(), kInicializar, {});
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"InicializandoSensor", "ErroMsg"}));
    EXPECT_EQ(erroMsg(rec), "Erro ao inicializar o sensor: -2147209453 UareU scanner error 'No device connected'");
    EXPECT_FALSE(widgetOf<CtrlSensor>(o.get())->iniciado());
    EXPECT_EQ(estado().contextosSensor[0], 0) << "a failed start keeps no engine context";
    rec.clear();
    callMethod(o.get(), kEncerrar, {});
    EXPECT_TRUE(rec.events.empty()) << "a sensor that never started does not stop";
  }
}

TEST_F(NoReader, StartFailsWithoutTheScannerComponent) {
  const std::string empty = "/tmp/dactilox-no-components-" + std::to_string(getpid()) + ".ini";
  const std::string before = getenv("TALVENOX_COMPONENTS") ? getenv("TALVENOX_COMPONENTS") : "";
  setenv("TALVENOX_COMPONENTS", empty.c_str(), 1);
  auto o = create("ctrlSensor");
  Recorder rec(o.get());
  callMethod(o.get(), kInicializar, {});
  EXPECT_EQ(rec.count("SensorInicializado"), 0);
  EXPECT_EQ(erroMsg(rec).rfind("Erro ao inicializar o sensor: -2 ", 0), 0u) << erroMsg(rec);
  EXPECT_FALSE(widgetOf<CtrlSensor>(o.get())->iniciado());
  if (before.empty()) unsetenv("TALVENOX_COMPONENTS");
  else setenv("TALVENOX_COMPONENTS", before.c_str(), 1);
}

TEST_F(VirtualReader, ImagesArriveInTheSlotByteForByteWithATraceLine) {
  QTemporaryDir home;
  setenv("TALVENOX_HOME", home.path().toLocal8Bit().constData(), 1);
  estado().banco.habilitarTrace = 1;
  auto o = create("ctrlSensor");
  Recorder rec(o.get());
  callMethod(o.get(), kInicializar, {});
  ASSERT_EQ(rec.names(), (std::vector<std::string>{"InicializandoSensor", "SensorInicializado"})) << erroMsg(rec);
  ASSERT_NE(estado().contextosSensor[0], 0);

  const touch::Print first = touch::print(31), second = touch::print(32, 300, 340);
  ASSERT_TRUE(tocar(socket, first, 0));
  FingerPrintImage *slot = estado().imagem(0);
  EXPECT_TRUE(slot->fpiRunning);
  EXPECT_EQ(slot->fpiWidth, first.width);
  EXPECT_EQ(slot->fpiHeight, first.height);
  EXPECT_EQ(pixels(*slot), first.pixels);
  // A second image before anyone took the first replaces it.
  ASSERT_TRUE(tocar(socket, second, 0));
  EXPECT_EQ(slot->fpiWidth, second.width);
  EXPECT_EQ(pixels(*slot), second.pixels);

  QFile trace(caminhoTrace());
  ASSERT_TRUE(trace.open(QIODevice::ReadOnly)) << trace.fileName().toStdString();
  const QList<QByteArray> lines = trace.readAll().split('\n');
  EXPECT_EQ(lines.size(), 3) << "one line per image";
  EXPECT_TRUE(lines[0].endsWith(" - !!! Capturou imagem no Sensor Indice: 0\r")) << lines[0].toStdString();
  estado().banco.habilitarTrace = 0;
  trace.remove();
  unsetenv("TALVENOX_HOME");

  rec.clear();
  callMethod(o.get(), kEncerrar, {});
  EXPECT_EQ(rec.names(), std::vector<std::string>{"SensorEncerrado"});
  EXPECT_EQ(estado().contextosSensor[0], 0);
}

TEST_F(VirtualReader, ItsOwnSlotAndAStartAfterAStop) {
  auto o = create("ctrlSensor");
  Recorder rec(o.get());
  putProperty(o.get(), kIndiceSensor, Value::byte(2));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    rec.clear();
    callMethod(o.get(), kInicializar, {});
    ASSERT_EQ(rec.count("SensorInicializado"), 1) << erroMsg(rec);
    EXPECT_NE(estado().contextosSensor[2], 0);
    const touch::Print pr = touch::print(40 + round);
    ASSERT_TRUE(tocar(socket, pr, 2));
    EXPECT_EQ(pixels(*estado().imagem(2)), pr.pixels);
    EXPECT_FALSE(estado().imagem(0)->fpiNew) << "slot 0 is not this sensor's";
    callMethod(o.get(), kEncerrar, {});
    EXPECT_EQ(estado().contextosSensor[2], 0);
  }
}

TEST_F(VirtualReader, ASerialThatNamesNoReaderIsAStartFailure) {
  auto o = create("ctrlSensor");
  Recorder rec(o.get());
  putProperty(o.get(), kSerialSensor, Value::utf8("UareU\\{99999999-2222-3333-4444-555555555555}"));
  callMethod(o.get(), kInicializar, {});
  EXPECT_EQ(rec.count("SensorInicializado"), 0);
  const std::string text = erroMsg(rec);
  EXPECT_EQ(text.rfind("Erro ao inicializar o sensor: -", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("Erro ao inicializar o sensor: -1 ").size()) << "the number has a description";
  EXPECT_FALSE(widgetOf<CtrlSensor>(o.get())->iniciado());
}

TEST_F(VirtualReader, AnEngineThatCouldNotBeStartedIsNotFinalizedAtTheStop) {
  useEngine("libfake_ppvbp42_noinit.so");
  auto o = create("ctrlSensor");
  Recorder rec(o.get());
  callMethod(o.get(), kInicializar, {});
  ASSERT_EQ(rec.count("SensorInicializado"), 1) << erroMsg(rec);
  EXPECT_NE(erroMsg(rec).find("VBPPInitialize"), std::string::npos) << erroMsg(rec);
  callMethod(o.get(), kEncerrar, {});
  EXPECT_EQ(rec.count("SensorEncerrado"), 1);
  // No VBPPFinalize without its VBPPInitialize: it would give back a start
  // that another control made.
  EXPECT_EQ(fakeEngineStarts("libfake_ppvbp42_noinit.so"), 0);
}

namespace {
int linhasCom(const std::string &texto, const std::string &parte) {
  int n = 0;
  for (size_t at = texto.find(parte); at != std::string::npos; at = texto.find(parte, at + 1)) ++n;
  return n;
}
} // namespace

TEST_F(VirtualReader, StartsAndStopsAskedForDuringAStartOrAStopRunAfterItInOrder) {
  // The host starts or stops the sensor from a handler of its start's or
  // stop's events, or from a timer that fires in their pumps. Nothing is
  // lost, each event comes once, and every context made is freed.
  struct Case {
    const char *nome;
    bool primeiroIniciado;  // started before the call that the host interrupts
    const char *evento;     // the handler that asks (empty: a timer in the pumps)
    int32_t pede;           // what it asks for
    std::vector<std::string> eventos;
    bool iniciadoNoFim;
  };
  const Case cases[] = {
      {"stop from InicializandoSensor", false, "InicializandoSensor", kEncerrar,
       {"InicializandoSensor", "SensorInicializado", "SensorEncerrado"}, false},
      {"stop from SensorInicializado", false, "SensorInicializado", kEncerrar,
       {"InicializandoSensor", "SensorInicializado", "SensorEncerrado"}, false},
      {"start from SensorInicializado", false, "SensorInicializado", kInicializar,
       {"InicializandoSensor", "SensorInicializado"}, true},
      {"stop from a timer in the stop", true, "", kEncerrar, {"SensorEncerrado"}, false},
      {"start from a timer in the stop", true, "", kInicializar,
       {"SensorEncerrado", "InicializandoSensor", "SensorInicializado"}, true},
      {"start from SensorEncerrado", true, "SensorEncerrado", kInicializar,
       {"SensorEncerrado", "InicializandoSensor", "SensorInicializado"}, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.nome);
    auto o = create("ctrlSensor");
    auto *s = widgetOf<CtrlSensor>(o.get());
    Recorder rec(o.get());
    clearEngineCalls();
    if (k.primeiroIniciado) {
      callMethod(o.get(), kInicializar, {});
      ASSERT_TRUE(s->iniciado()) << erroMsg(rec);
    }
    rec.clear();
    bool pediu = false;
    auto pedir = [&] {
      if (pediu) return;
      pediu = true;
      callMethod(o.get(), k.pede, {});
    };
    if (*k.evento)
      rec.hook = [&](const Raised &e) {
        if (e.name == k.evento) pedir();
      };
    else
      QTimer::singleShot(0, s, pedir);
    callMethod(o.get(), k.primeiroIniciado ? kEncerrar : kInicializar, {});
    QCoreApplication::processEvents();
    rec.hook = nullptr;
    EXPECT_TRUE(pediu);
    EXPECT_EQ(rec.names(), k.eventos) << erroMsg(rec);
    EXPECT_EQ(s->iniciado(), k.iniciadoNoFim);
    EXPECT_EQ(estado().contextosSensor[0] != 0, k.iniciadoNoFim);
    if (k.iniciadoNoFim && s->iniciado()) {
      // The reader is open once and still delivers into the slot.
      const touch::Print pr = touch::print(50);
      if (tocar(socket, pr, 0)) {
        EXPECT_EQ(pixels(*estado().imagem(0)), pr.pixels);
      } else {
        ADD_FAILURE() << "no image reached the slot";
      }
    }
    callMethod(o.get(), kEncerrar, {});
    EXPECT_EQ(estado().contextosSensor[0], 0);
    const std::string chamadas = engineCalls();
    EXPECT_EQ(linhasCom(chamadas, "VBPPCreateContext"), linhasCom(chamadas, "VBPPFreeContext")) << chamadas;
    EXPECT_EQ(linhasCom(chamadas, "VBPPInitialize"), linhasCom(chamadas, "VBPPFinalize")) << chamadas;
  }
}

TEST_F(NoReader, AFailedStartLeavesTheSlotWithTheContextItHeld) {
  // The template store's context is in the slot (the host started it first,
  // or a start is tried again later); the sensor's start fails for want of a
  // reader. The slot keeps the store's context: the visual controls of that
  // slot still have one to work in, and only the sensor's own is freed.
  useVirtualReader();
  unsetenv("FP_VIRTUAL_IMAGE");
  for (uint8_t slot : {uint8_t(0), uint8_t(3)}) {
    SCOPED_TRACE(int(slot));
    const std::optional<int32_t> doBanco = papilo().createContext();
    ASSERT_TRUE(doBanco && *doBanco > 0);
    estado().contextosSensor[slot] = *doBanco;
    clearEngineCalls();
    auto o = create("ctrlSensor");
    Recorder rec(o.get());
    putProperty(o.get(), kIndiceSensor, Value::byte(slot));
    callMethod(o.get(), kInicializar, {});
    ASSERT_EQ(rec.names(), (std::vector<std::string>{"InicializandoSensor", "ErroMsg"}));
    EXPECT_EQ(estado().contextosSensor[slot], *doBanco);
    const std::string chamadas = engineCalls();
    EXPECT_EQ(chamadas.find("VBPPFreeContext " + std::to_string(*doBanco)), std::string::npos) << chamadas;
    EXPECT_NE(chamadas.find("VBPPFreeContext"), std::string::npos) << "the sensor's own context is freed\n" << chamadas;
    papilo().freeContext(*doBanco);
    estado().contextosSensor[slot] = 0;
  }
}
