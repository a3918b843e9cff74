// Behaviour owned by the public surface: defaults and their restore,
// strictness, switches, blank texts, the interval limit, layouts, start and
// stop pairs, pictures, signals and the image poll.
#include "ctrl_cadastrar.h"
#include "ctrl_fpdb.h"
#include "ctrl_identificar.h"
#include "ctrl_sensor.h"
#include "dispatch_table.h"
#include "papilo.h"
#include "shared_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

using namespace dactilox;
using namespace dactilox::test;
using component::Value;

namespace {

// Each control numbers its own members, so one value can name different properties: 0x68030003 is
// RigidezCadastro on ctrlCadastrar and MsgSinalAmarelo on ctrlIdentificar. Each constant must be
// used only with the control its name belongs to.
constexpr int32_t kRigidezIdentificacao = 0x6803000E, kRigidezCadastro = 0x68030003;
constexpr int32_t kIntervaloSinalVerde = 0x6803000B, kIntervaloSinalVermelho = 0x6803000A;
constexpr int32_t kMsgVerde = 0x68030005, kMsgVermelho = 0x68030004, kMsgAmarelo = 0x68030003;

// Every test starts on the virtual reader and the fake engine library, with the engine call log
// emptied. engineCalls() then shows only the calls the test itself caused, which the exact-string
// comparisons below depend on.
class Behaviour : public ::testing::Test {
protected:
  void SetUp() override {
    ensureApp();
    useVirtualReader();
    useEngine("libfake_ppvbp42.so");
    clearEngineCalls();
  }
};

// Reads a property back as a two-byte Integer. The read is checked with EXPECT rather than ASSERT,
// so a refused read is reported and the calling test goes on.
int16_t readInteger(component::Object *o, int32_t id) {
  Value v;
  EXPECT_EQ(getProperty(o, id, &v), component::kOk);
  return v.get()->v.i2;
}

} // namespace

// Strictness levels 0 to 3 become thresholds 48, 60, 72 and 84, which is 48 plus 12 per step. Any
// other number is taken as the threshold itself, so 5, 100 and -1 pass through unchanged. A read
// turns a known threshold back into its level, so putting 84 reads back as 3.
TEST_F(Behaviour, StrictnessMapsBothWaysAndReachesTheEngine) {
  struct Case {
    int16_t set;
    int32_t threshold;
    int16_t readsBack;
  };
  const Case cases[] = {{0, 48, 0}, {1, 60, 1}, {2, 72, 2}, {3, 84, 3}, {5, 5, 5}, {100, 100, 100}, {-1, -1, -1},
                        // A threshold that one of the four values stands for reads as that value.
                        {48, 48, 0}, {84, 84, 3}};
  auto ident = create("ctrlIdentificar");
  auto cad = create("ctrlCadastrar");
  // With a context in slot 0, each strictness put goes to the engine on that context. It is
  // cleared at the end because slot 0 lives in the process-wide state that later tests share.
  estado().contextosSensor[0] = 4242;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.set);
    // The log is emptied per case, so the expected string below holds exactly the two calls made
    // by this case's two puts.
    clearEngineCalls();
    ASSERT_EQ(putProperty(ident.get(), kRigidezIdentificacao, Value::integer(c.set)), component::kOk);
    EXPECT_EQ(widgetOf<CtrlIdentificar>(ident.get())->limiar(), c.threshold);
    EXPECT_EQ(estado().limiarIdentificacao, c.threshold);
    EXPECT_EQ(readInteger(ident.get(), kRigidezIdentificacao), c.readsBack);

    ASSERT_EQ(putProperty(cad.get(), kRigidezCadastro, Value::integer(c.set)), component::kOk);
    EXPECT_EQ(estado().limiarCadastro, c.threshold);
    EXPECT_EQ(readInteger(cad.get(), kRigidezCadastro), c.readsBack);

    const std::string t = std::to_string(c.threshold);
    // The identification control sends parameter 200 and the enrolment control sends parameter
    // 300, each as soon as its property is put. For the level 2 case the log reads
    // "VBPPSetParameter 200 I4 72 ctx 4242" followed by the same line for 300.
    EXPECT_EQ(engineCalls(), "VBPPSetParameter 200 I4 " + t + " ctx 4242\nVBPPSetParameter 300 I4 " + t + " ctx 4242\n");
  }
  estado().contextosSensor[0] = 0;
}

// Some byte switches count only the value 1 as on, others count any non-zero value. The value 2
// tells the two kinds apart. Relogio counts as on only when the clock is both visible and running,
// and as off only when it is neither.
TEST_F(Behaviour, ByteSwitchesOfBothKinds) {
  auto ident = create("ctrlIdentificar");
  auto cad = create("ctrlCadastrar");
  auto *i = widgetOf<CtrlIdentificar>(ident.get());
  auto *c = widgetOf<CtrlCadastrar>(cad.get());
  struct Case {
    const char *name;
    component::Object *o;
    int32_t id;
    uint8_t value;
    std::function<bool()> on;
    bool expected;
  };
  // Cases run in this order on the same two controls. A case may rely on what the case before it
  // left, for example MolduraImagem=2 showing frames again after MolduraImagem=0 hid them.
  const Case cases[] = {
      // 1 = on: only the value 1 switches them on.
      {"SemafaroAutomatico=2", ident.get(), 0x68030002, 2, [&] { return i->semafaroAutomatico(); }, false},
      {"SemafaroAutomatico=1", ident.get(), 0x68030002, 1, [&] { return i->semafaroAutomatico(); }, true},
      {"AtivarDesempate=2", ident.get(), 0x68030001, 2, [&] { return i->ativarDesempate(); }, false},
      {"RetornarListaCandidatos=2", ident.get(), 0x68030000, 2, [&] { return i->retornarListaCandidatos(); }, false},
      {"RetornarListaCandidatos=1", ident.get(), 0x68030000, 1, [&] { return i->retornarListaCandidatos(); }, true},
      {"ModoPesquisa=2", ident.get(), 0x68030012, 2, [&] { return i->modoPesquisaRapida(); }, false},
      {"ModoPesquisa=1", ident.get(), 0x68030012, 1, [&] { return i->modoPesquisaRapida(); }, true},
      {"MostrarMinucias=2", ident.get(), 0x68030013, 2, [&] { return i->minuciasVisiveis(); }, false},
      {"MostrarMinucias=1", ident.get(), 0x68030013, 1, [&] { return i->minuciasVisiveis(); }, true},
      {"ModoCadastro=2", cad.get(), 0x68030004, 2, [&] { return c->tresToques(); }, false},
      {"MostrarMinucias(cad)=2", cad.get(), 0x68030007, 2, [&] { return c->minuciasVisiveis(); }, false},
      // non-zero = on: 2 switches them on.
      {"ColorirMoldura=2", ident.get(), 0x68030007, 2, [&] { return i->colorirMoldura(); }, true},
      {"ColorirMoldura=0", ident.get(), 0x68030007, 0, [&] { return i->colorirMoldura(); }, false},
      {"MolduraImagem=0", ident.get(), 0x68030006, 0, [&] { return i->molduraVisivel(); }, false},
      {"MolduraImagem=2", ident.get(), 0x68030006, 2, [&] { return i->molduraVisivel(); }, true},
      {"Relogio=0", ident.get(), 0x68030008, 0, [&] { return i->relogioVisivel() || i->relogioAndando(); }, false},
      {"Relogio=2", ident.get(), 0x68030008, 2, [&] { return i->relogioVisivel() && i->relogioAndando(); }, true},
      {"ColorirMoldura(cad)=2", cad.get(), 0x68030008, 2, [&] { return c->colorirMoldura(); }, true},
      {"MolduraImagem(cad)=0", cad.get(), 0x68030006, 0, [&] { return c->molduraVisivel(); }, false},
      {"VerificarDigitaisDuplicadas=2", cad.get(), 0x68030001, 2, [&] { return c->verificarDigitaisDuplicadas() == 1; }, true},
  };
  // ASSERT stops at the first put the dispatcher refuses and names the case. A refused put would
  // leave the switch unchanged and make the check after it meaningless.
  for (const Case &k : cases) {
    ASSERT_EQ(putProperty(k.o, k.id, Value::byte(k.value)), component::kOk) << k.name;
    EXPECT_EQ(k.on(), k.expected) << k.name;
  }
}

// The three signal texts are reached through one table of readers and one table of identifiers,
// both indexed by k. A blank put must leave the text read before the loop.
TEST_F(Behaviour, BlankSignalTextsAreIgnored) {
  auto ident = create("ctrlIdentificar");
  auto *i = widgetOf<CtrlIdentificar>(ident.get());
  const std::function<QString()> read[] = {[&] { return i->msgSinalVerde(); }, [&] { return i->msgSinalVermelho(); },
                                           [&] { return i->msgSinalAmarelo(); }};
  const int32_t ids[] = {kMsgVerde, kMsgVermelho, kMsgAmarelo};
  for (int k = 0; k < 3; ++k) {
    const QString before = read[k]();
    // The blank texts cover spaces only, the empty string, and spaces mixed with a tab. A text
    // counts as blank only when nothing is left after trimming.
    for (const char *blank : {"   ", "", " \t "}) {
      ASSERT_EQ(putProperty(ident.get(), ids[k], Value::utf8(blank)), component::kOk);
      EXPECT_EQ(read[k](), before) << "blank text replaced signal " << k;
    }
    // A text with words is kept as given. Its leading and trailing spaces survive, so trimming is
    // used only to decide blankness, never to change the stored text.
    ASSERT_EQ(putProperty(ident.get(), ids[k], Value::utf8("  Olá  ")), component::kOk);
    EXPECT_EQ(read[k](), "  Olá  ") << "a text is kept as given";
  }
}

// Both intervals take a Long but refuse anything above 32767 with kOverflow and the error text
// "overflow". A refused put leaves the last accepted value: after 30000 and then 40000, the
// interval still reads 30000.
TEST_F(Behaviour, SignalIntervalsAbove32767AreRefusedWithOverflow) {
  auto ident = create("ctrlIdentificar");
  auto *i = widgetOf<CtrlIdentificar>(ident.get());
  for (int32_t id : {kIntervaloSinalVerde, kIntervaloSinalVermelho}) {
    auto read = [&] { return id == kIntervaloSinalVerde ? i->intervaloSinalVerde() : i->intervaloSinalVermelho(); };
    component::ErrorInfo err;
    ASSERT_EQ(putProperty(ident.get(), id, Value::long32(30000), &err), component::kOk);
    EXPECT_EQ(read(), 30000);
    EXPECT_EQ(putProperty(ident.get(), id, Value::long32(40000), &err), component::kOverflow);
    EXPECT_EQ(err.code, component::kOverflow);
    EXPECT_EQ(err.text, "overflow");
    EXPECT_EQ(read(), 30000) << "a refused value must leave the interval as it was";
    // The boundary is exact: 32768 is refused and 32767 is taken.
    EXPECT_EQ(putProperty(ident.get(), id, Value::long32(32768)), component::kOverflow);
    EXPECT_EQ(putProperty(ident.get(), id, Value::long32(32767)), component::kOk);
    EXPECT_EQ(read(), 32767);
    // A number too large even for a Long is refused the same way.
    EXPECT_EQ(putProperty(ident.get(), id, Value::utf8("99999999999")), component::kOverflow);
    EXPECT_EQ(read(), 32767);
  }
}

// Method 0x60030021 restores only a marked subset of properties. The signal texts, the intervals
// (1000 and 2000), strictness 2, SemafaroAutomatico, ColorirMoldura and IndiceSensor return to
// their defaults. ModoPesquisa, AtivarDesempate, RetornarListaCandidatos and NumeroMinimoPontos
// keep the values put here.
TEST_F(Behaviour, RestoreSetsTheMarkedDefaultsOnly) {
  auto ident = create("ctrlIdentificar");
  auto *i = widgetOf<CtrlIdentificar>(ident.get());
  auto *o = ident.get();
  putProperty(o, kMsgVerde, Value::utf8("a"));
  putProperty(o, kMsgVermelho, Value::utf8("b"));
  putProperty(o, kMsgAmarelo, Value::utf8("c"));
  putProperty(o, kIntervaloSinalVerde, Value::long32(10));
  putProperty(o, kIntervaloSinalVermelho, Value::long32(20));
  putProperty(o, kRigidezIdentificacao, Value::integer(3));
  putProperty(o, 0x68030002, Value::byte(0));   // SemafaroAutomatico
  putProperty(o, 0x68030007, Value::byte(1));   // ColorirMoldura
  putProperty(o, 0x68030011, Value::byte(4));   // IndiceSensor
  putProperty(o, 0x68030012, Value::byte(1));   // ModoPesquisa
  putProperty(o, 0x68030001, Value::byte(0));   // AtivarDesempate
  putProperty(o, 0x68030000, Value::byte(1));   // RetornarListaCandidatos
  putProperty(o, 0x6803000D, Value::byte(10));  // NumeroMinimoPontos
  // Two slots are marked new so the test can show that the restore clears slot 0, the slot of the
  // restored index, and leaves slot 1 alone.
  estado().imagem(0)->fpiNew = true;
  estado().imagem(1)->fpiNew = true;

  ASSERT_EQ(callMethod(o, 0x60030021, {}), component::kOk);
  EXPECT_EQ(i->msgSinalVerde(), "Usuário identificado!");
  EXPECT_EQ(i->msgSinalVermelho(), "Usuário não identificado!");
  EXPECT_EQ(i->msgSinalAmarelo(), "Toque o sensor ...");
  EXPECT_EQ(i->intervaloSinalVerde(), 1000);
  EXPECT_EQ(i->intervaloSinalVermelho(), 2000);
  EXPECT_EQ(readInteger(o, kRigidezIdentificacao), 2);
  // Restored strictness 2 maps to threshold 72 in the shared state. The check at the end expects
  // no SetParameter 200 with 72 in the log.
  EXPECT_EQ(estado().limiarIdentificacao, 72);
  EXPECT_TRUE(i->semafaroAutomatico());
  EXPECT_FALSE(i->colorirMoldura());
  EXPECT_EQ(i->indiceSensor(), 0);
  EXPECT_FALSE(estado().imagem(0)->fpiNew);
  EXPECT_TRUE(estado().imagem(1)->fpiNew) << "only slot 0 is cleared";
  // Set only at creation.
  EXPECT_TRUE(i->modoPesquisaRapida());
  EXPECT_FALSE(i->ativarDesempate());
  EXPECT_TRUE(i->retornarListaCandidatos());
  EXPECT_EQ(i->numeroMinimoPontos(), 10);
  EXPECT_EQ(engineCalls().find("VBPPSetParameter 200 I4 72"), std::string::npos) << "restoring talks to the engine";
  // Slot 1 is cleared by hand, because a new image left in shared state would be taken by the
  // first poll of a later test.
  estado().imagem(1)->fpiNew = false;
}

// Twips are divided by 15 to get pixels: 7830 by 5355 gives 522 by 357, and the narrow width 4665
// gives 311. The image box at 960,780 gives 64,52, with a size of 183 by 200. The short heights
// differ between the controls, giving 303 and 304.
TEST_F(Behaviour, LayoutsInTwipsAt15APixel) {
  struct Case {
    uint8_t layout;
    QSize ident, cad;
    QPoint image;
    bool messageFollows;
  };
  // Layouts 0, 1 and 9 have no case of their own and take the full size. Layout 5 appears twice so
  // that the second run starts from an earlier layout-5 state. Layout 1 follows layout 5 to show
  // that the image box moves back to 64,52.
  const Case cases[] = {
      {2, {522, 303}, {522, 304}, {64, 52}, true},  {3, {311, 357}, {311, 357}, {64, 52}, true},
      {4, {311, 303}, {311, 304}, {64, 52}, true},  {5, {183, 200}, {183, 200}, {0, 0}, false},
      {1, {522, 357}, {522, 357}, {64, 52}, true},  {0, {522, 357}, {522, 357}, {64, 52}, true},
      {5, {183, 200}, {183, 200}, {0, 0}, false},   {9, {522, 357}, {522, 357}, {64, 52}, true},
  };
  auto ident = create("ctrlIdentificar");
  auto cad = create("ctrlCadastrar");
  auto *i = widgetOf<CtrlIdentificar>(ident.get());
  auto *c = widgetOf<CtrlCadastrar>(cad.get());
  EXPECT_EQ(i->size(), QSize(522, 357)) << "size at creation";
  EXPECT_EQ(c->size(), QSize(522, 357));
  for (const Case &k : cases) {
    SCOPED_TRACE(k.layout);
    // The message width is read before each change. In layout 5 the control shrinks to the image
    // box, and the label must keep the width it had just before.
    const int messageWidth = i->rotuloMensagem().width();
    ASSERT_EQ(putProperty(ident.get(), 0x68030009, Value::byte(k.layout)), component::kOk);
    ASSERT_EQ(putProperty(cad.get(), 0x68030005, Value::byte(k.layout)), component::kOk);
    EXPECT_EQ(i->size(), k.ident);
    EXPECT_EQ(c->size(), k.cad);
    EXPECT_EQ(i->caixaImagem().topLeft(), k.image);
    EXPECT_EQ(c->caixaImagem().topLeft(), k.image);
    EXPECT_EQ(i->caixaImagem().size(), QSize(183, 200));
    EXPECT_EQ(i->rotuloMensagem().width(), k.messageFollows ? k.ident.width() : messageWidth);
    EXPECT_EQ(c->rotuloMensagem().width(), k.messageFollows ? k.cad.width() : c->rotuloMensagem().width());
  }
}

// For each control: a stop before any start raises nothing, a second start or stop raises nothing
// more, and a start after a stop raises the start events again. The sensor and the store raise a
// pair of events on start, one before and one after, while the visual controls raise only one.
TEST_F(Behaviour, StartAndStopRaiseTheirEventsOnce) {
  struct Case {
    const char *cls;
    int32_t start, stop;
    std::vector<std::string> started, stopped;
  };
  const Case cases[] = {
      {"ctrlSensor", 0x60030003, 0x60030002, {"InicializandoSensor", "SensorInicializado"}, {"SensorEncerrado"}},
      {"ctrlFPdb", 0x60030007, 0x60030008, {"InicializandoFPdb", "FPdbInicializado"}, {"FPdbEncerrado"}},
      {"ctrlIdentificar", 0x60030022, 0x60030023, {"BiometricaInicializada"}, {"BiometricaEncerrada"}},
      {"ctrlCadastrar", 0x60030015, 0x60030014, {"BiometricaInicializada"}, {"BiometricaEncerrada"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.cls);
    auto o = create(k.cls);
    Recorder rec(o.get());
    ASSERT_EQ(callMethod(o.get(), k.stop, {}), component::kOk);
    EXPECT_TRUE(rec.events.empty()) << "stop before start raised an event";
    callMethod(o.get(), k.start, {});
    callMethod(o.get(), k.start, {});
    EXPECT_EQ(rec.names(), k.started);
    rec.clear();
    callMethod(o.get(), k.stop, {});
    callMethod(o.get(), k.stop, {});
    EXPECT_EQ(rec.names(), k.stopped);
    rec.clear();
    callMethod(o.get(), k.start, {});
    EXPECT_EQ(rec.names(), k.started) << "a control starts again after a stop";
    callMethod(o.get(), k.stop, {});
  }
}

// The zero-delay timer fires while the start pumps window messages and calls the start again. The
// sink counts the events whose identifier is 2, and exactly one must arrive.
TEST_F(Behaviour, AStartFromInsideItsOwnStartIsIgnored) {
  auto o = create("ctrlIdentificar");
  auto *i = widgetOf<CtrlIdentificar>(o.get());
  int started = 0;
  // A timer that fires while the start pumps window messages and starts again.
  QTimer::singleShot(0, i, [&] { i->InicializarBiometrica(); });
  struct Count : component::EventSink {
    int *n;
    void onEvent(int32_t id, oa_variant *, uint32_t) override { *n += id == 2; }
  } sink;
  sink.n = &started;
  uint32_t cookie = 0;
  o->advise(&sink, &cookie);
  i->InicializarBiometrica();
  // Pending events run here before the count, so a second start queued by the timer would still be
  // counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(started, 1);
  o->unadvise(cookie);
  i->EncerrarBiometrica();
}

// The flag asked makes the stop run once, even when the hook sees the start event again or the
// timer and the hook both fire. In every case the control ends stopped, shows "Biometrica
// encerrada!", raises the start event and then the stop event, and leaves the fake engine's start
// count where it was.
TEST_F(Behaviour, AStopAskedForDuringTheStartRunsAfterIt) {
  // The host stops the control while its start is still running: from a
  // timer that fires while the start pumps, or from the handler of
  // BiometricaInicializada. The stop is not lost and the control ends
  // stopped, saying so.
  struct Case {
    const char *cls;
    int32_t start, stop;
    bool fromTimer;
  };
  const Case cases[] = {
      {"ctrlIdentificar", 0x60030022, 0x60030023, true},
      {"ctrlIdentificar", 0x60030022, 0x60030023, false},
      {"ctrlCadastrar", 0x60030015, 0x60030014, true},
      {"ctrlCadastrar", 0x60030015, 0x60030014, false},
  };
  ASSERT_TRUE(papilo().initialize());  // the fake is loaded, so that its count can be read
  papilo().finalize();
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.cls) + (k.fromTimer ? ", timer" : ", handler"));
    auto o = create(k.cls);
    auto *w = static_cast<VisualControl *>(widgetOf<QWidget>(o.get()));
    Recorder rec(o.get());
    // The count is read before the start, so an engine started for the control and never given
    // back would raise it.
    const int engineStarts = fakeEngineStarts();
    bool asked = false;
    auto stop = [&] {
      if (asked) return;
      asked = true;
      callMethod(o.get(), k.stop, {});
    };
    // The timer case stops from within the start's pump. The handler case stops from within the
    // handler of the start event, after the start has announced itself.
    if (k.fromTimer) QTimer::singleShot(0, w, stop);
    else rec.hook = [&](const Raised &e) {
      if (e.name == "BiometricaInicializada") stop();
    };
    ASSERT_EQ(callMethod(o.get(), k.start, {}), component::kOk);
    // The hook is dropped before the checks so that it cannot call the stop again from events
    // raised later.
    rec.hook = nullptr;
    ASSERT_TRUE(asked);
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"BiometricaInicializada", "BiometricaEncerrada"}));
    EXPECT_EQ(w->mensagem(), "Biometrica encerrada!");
    const bool started = std::string(k.cls) == "ctrlIdentificar" ? static_cast<CtrlIdentificar *>(w)->iniciado()
                                                                  : static_cast<CtrlCadastrar *>(w)->iniciado();
    EXPECT_FALSE(started);
    EXPECT_EQ(fakeEngineStarts(), engineStarts) << "the engine started for the control was not given back";
  }
}

// The start talks to the engine in a fixed order: VBPPInitialize, parameter 1000 as I2 100, the
// threshold parameter as I4, then parameter 220 as I2 256. Every call uses the context the sensor
// put in slot 0. Strictness 1 becomes 60 for identification and 3 becomes 84 for enrolment.
TEST_F(Behaviour, EngineParametersAtStartInOrder) {
  auto sensor = create("ctrlSensor");
  callMethod(sensor.get(), 0x60030003, {});
  const int32_t ctx = estado().contextosSensor[0];
  ASSERT_NE(ctx, 0);
  const std::string c = " ctx " + std::to_string(ctx) + "\n";

  auto ident = create("ctrlIdentificar");
  putProperty(ident.get(), kRigidezIdentificacao, Value::integer(1));
  clearEngineCalls();
  callMethod(ident.get(), 0x60030022, {});
  EXPECT_EQ(engineCalls(), "VBPPInitialize\nVBPPSetParameter 1000 I2 100" + c + "VBPPSetParameter 200 I4 60" + c +
                               "VBPPSetParameter 220 I2 256" + c);
  clearEngineCalls();
  callMethod(ident.get(), 0x60030023, {});
  // A visual control's stop only finalizes the engine. Freeing the context belongs to the sensor,
  // whose stop frees it and then finalizes.
  EXPECT_EQ(engineCalls(), "VBPPFinalize\n");

  auto cad = create("ctrlCadastrar");
  putProperty(cad.get(), kRigidezCadastro, Value::integer(3));
  clearEngineCalls();
  callMethod(cad.get(), 0x60030015, {});
  EXPECT_EQ(engineCalls(), "VBPPInitialize\nVBPPSetParameter 1000 I2 100" + c + "VBPPSetParameter 300 I4 84" + c +
                               "VBPPSetParameter 220 I2 256" + c);
  callMethod(cad.get(), 0x60030014, {});

  clearEngineCalls();
  callMethod(sensor.get(), 0x60030002, {});
  EXPECT_EQ(engineCalls(), "VBPPFreeContext " + std::to_string(ctx) + "\nVBPPFinalize\n");
  estado().contextosSensor[0] = 0;
}

// The sensor and then the store create contexts, and the store's context replaces the sensor's in
// slot 0. Stopping the store and then the sensor frees each context once, the store's first,
// followed by a single VBPPFinalize. Slot 0 ends at 0.
TEST_F(Behaviour, EachEngineContextIsFreedOnceByItsOwner) {
  auto sensor = create("ctrlSensor");
  auto fpdb = create("ctrlFPdb");
  callMethod(sensor.get(), 0x60030003, {});
  const int32_t doSensor = estado().contextosSensor[0];
  callMethod(fpdb.get(), 0x60030007, {});
  const int32_t doBanco = estado().contextosSensor[0];
  ASSERT_NE(doSensor, 0);
  ASSERT_NE(doBanco, 0);
  ASSERT_NE(doSensor, doBanco) << "the store puts its own context in slot 0";
  clearEngineCalls();
  callMethod(fpdb.get(), 0x60030008, {});
  callMethod(sensor.get(), 0x60030002, {});
  EXPECT_EQ(engineCalls(), "VBPPFreeContext " + std::to_string(doBanco) + "\nVBPPFreeContext " +
                               std::to_string(doSensor) + "\nVBPPFinalize\n");
  EXPECT_EQ(estado().contextosSensor[0], 0) << "no slot keeps a freed context";
}

// With every SetParameter answering -5, the start reports the first refused parameter (1000) as
// ErroMsg and stays stopped. A refused strictness is still stored and reported with its own
// parameter number. With no context in slot 0 the refusal goes unreported. With result 0 the start
// succeeds.
TEST_F(Behaviour, SettingsTheEngineRefusesAreReportedNotTakenAsSet) {
  useEngine("libfake_ppvbp42.so");
  estado().contextosSensor[0] = 4242;
  for (const char *cls : {"ctrlIdentificar", "ctrlCadastrar"}) {
    SCOPED_TRACE(cls);
    const bool ident = std::string(cls) == "ctrlIdentificar";
    auto o = create(cls);
    Recorder rec(o.get());
    // Refused at the start (a context the engine does not know, a value out
    // of its range): the control stays stopped instead of announcing a start.
    fakeParameterResult(-5);
    ASSERT_EQ(callMethod(o.get(), ident ? 0x60030022 : 0x60030015, {}), component::kOk);
    ASSERT_EQ(rec.names(), std::vector<std::string>{"ErroMsg"});
    EXPECT_EQ(rec.events[0].args.at(0), "S:Motor biométrico recusou o parâmetro 1000 (erro -5).");
    EXPECT_FALSE(ident ? widgetOf<CtrlIdentificar>(o.get())->iniciado() : widgetOf<CtrlCadastrar>(o.get())->iniciado());
    rec.clear();
    // A strictness the engine refuses is reported too; it is still stored.
    const int32_t rig = ident ? kRigidezIdentificacao : kRigidezCadastro;
    ASSERT_EQ(putProperty(o.get(), rig, Value::integer(3)), component::kOk);
    ASSERT_EQ(rec.names(), std::vector<std::string>{"ErroMsg"});
    EXPECT_EQ(rec.events[0].args.at(0),
              std::string("S:Motor biométrico recusou o parâmetro ") + (ident ? "200" : "300") + " (erro -5).");
    EXPECT_EQ(readInteger(o.get(), rig), 3);
    rec.clear();
    // Before any context exists (properties set at creation) a refusal is
    // expected and not reported: the start passes the value again.
    estado().contextosSensor[0] = 0;
    ASSERT_EQ(putProperty(o.get(), rig, Value::integer(3)), component::kOk);
    EXPECT_EQ(rec.count("ErroMsg"), 0);
    estado().contextosSensor[0] = 4242;
    // Taken: the start goes through.
    fakeParameterResult(0);
    ASSERT_EQ(callMethod(o.get(), ident ? 0x60030022 : 0x60030015, {}), component::kOk);
    EXPECT_EQ(rec.count("ErroMsg"), 0);
    EXPECT_EQ(rec.count("BiometricaInicializada"), 1);
    ASSERT_EQ(callMethod(o.get(), ident ? 0x60030023 : 0x60030014, {}), component::kOk);
  }
  estado().contextosSensor[0] = 0;
}

// Settings can fail after VBPPInitialize in two ways: the fake refuses them (-5), or the partial
// library lacks VBPPSetParameter. In both cases iniciarMotor calls finalize, so the start count
// per library is unchanged, one ErroMsg is raised and no start event follows.
TEST_F(Behaviour, AStartThatFailsGivesTheEngineBack) {
  // VBPPInitialize went through, then the settings could not be set: the
  // control stays stopped and must not keep the engine started.
  struct Case {
    const char *engine;
    int parameterResult;
  };
  estado().contextosSensor[0] = 4242;
  for (const Case &c : {Case{"libfake_ppvbp42.so", -5}, Case{"libfake_ppvbp42_partial.so", 0}}) {
    for (const char *cls : {"ctrlIdentificar", "ctrlCadastrar"}) {
      SCOPED_TRACE(std::string(c.engine) + " " + cls);
      const bool ident = std::string(cls) == "ctrlIdentificar";
      useEngine(c.engine);
      fakeParameterResult(c.parameterResult);
      auto o = create(cls);
      Recorder rec(o.get());
      // Initialize and finalize load the library first, so that its start counter exists and reads
      // as a number of at least 0.
      ASSERT_TRUE(papilo().initialize());  // the library loaded, to count on
      ASSERT_TRUE(papilo().finalize());
      const int before = fakeEngineStarts(c.engine);
      ASSERT_GE(before, 0);
      ASSERT_EQ(callMethod(o.get(), ident ? 0x60030022 : 0x60030015, {}), component::kOk);
      EXPECT_EQ(rec.count("ErroMsg"), 1);
      EXPECT_EQ(rec.count("BiometricaInicializada"), 0);
      EXPECT_EQ(fakeEngineStarts(c.engine), before);
    }
  }
  fakeParameterResult(0);
  estado().contextosSensor[0] = 0;
}

// With no engine library, the error text names libPPVBP42.so. With the partial one, it names
// VBPPSetParameter. In both cases a strictness put is still stored and raises ErroMsg. The sensor
// then fails its start and its later stop raises nothing. The store still starts, with an ErroMsg
// between its two start events.
TEST_F(Behaviour, MissingEngineGivesErroMsgNotACrash) {
  struct Case {
    const char *engine;
    const char *textPart;
  };
  for (const Case &k : {Case{"", "libPPVBP42.so"}, Case{"libfake_ppvbp42_partial.so", "VBPPSetParameter"}}) {
    SCOPED_TRACE(k.engine);
    useEngine(k.engine);
    for (const char *cls : {"ctrlIdentificar", "ctrlCadastrar"}) {
      auto o = create(cls);
      Recorder rec(o.get());
      const int32_t start = std::string(cls) == "ctrlIdentificar" ? 0x60030022 : 0x60030015;
      ASSERT_EQ(callMethod(o.get(), start, {}), component::kOk);
      ASSERT_EQ(rec.names(), std::vector<std::string>{"ErroMsg"}) << cls;
      EXPECT_NE(rec.events[0].args.at(0).find(k.textPart), std::string::npos) << rec.events[0].args[0];
      rec.clear();
      // Strictness is still stored when the engine cannot take it.
      const int32_t rig = std::string(cls) == "ctrlIdentificar" ? kRigidezIdentificacao : kRigidezCadastro;
      ASSERT_EQ(putProperty(o.get(), rig, Value::integer(3)), component::kOk);
      EXPECT_EQ(readInteger(o.get(), rig), 3);
      EXPECT_EQ(rec.names(), std::vector<std::string>{"ErroMsg"});
    }
  }
  useEngine("");
  auto sensor = create("ctrlSensor");
  Recorder rec(sensor.get());
  callMethod(sensor.get(), 0x60030003, {});
  ASSERT_EQ(rec.names(), (std::vector<std::string>{"InicializandoSensor", "ErroMsg"}));
  // rfind with position 0 matches only at the start, so this checks that the text begins with the
  // sensor's prefix.
  EXPECT_EQ(rec.events[1].args.at(0).rfind("S:Erro ao inicializar o sensor: ", 0), 0u) << rec.events[1].args[0];
  EXPECT_FALSE(widgetOf<CtrlSensor>(sensor.get())->iniciado());
  rec.clear();
  callMethod(sensor.get(), 0x60030002, {});
  EXPECT_TRUE(rec.events.empty());

  // The template store still starts without the engine, and says why.
  auto fpdb = create("ctrlFPdb");
  Recorder recDb(fpdb.get());
  callMethod(fpdb.get(), 0x60030007, {});
  EXPECT_EQ(recDb.names(), (std::vector<std::string>{"InicializandoFPdb", "ErroMsg", "FPdbInicializado"}));
  callMethod(fpdb.get(), 0x60030008, {});
}

// A result below 0 from VBPPCreateContext is the engine's failure code: no
// slot may hold it as a context, and no stop frees it later.
TEST_F(Behaviour, AContextTheEngineCannotMakeIsNoContext) {
  estado().contextosSensor[0] = 0;
  fakeContextResult(-7);
  auto sensor = create("ctrlSensor");
  Recorder rec(sensor.get());
  callMethod(sensor.get(), 0x60030003, {});
  ASSERT_EQ(rec.names(), (std::vector<std::string>{"InicializandoSensor", "ErroMsg"}));
  EXPECT_EQ(rec.events[1].args.at(0), "S:Erro ao inicializar o sensor: -7 Motor biométrico não criou um contexto.");
  EXPECT_FALSE(widgetOf<CtrlSensor>(sensor.get())->iniciado());
  EXPECT_EQ(estado().contextosSensor[0], 0);

  // The template store starts without one, and says why.
  auto fpdb = create("ctrlFPdb");
  Recorder recDb(fpdb.get());
  callMethod(fpdb.get(), 0x60030007, {});
  ASSERT_EQ(recDb.names(), (std::vector<std::string>{"InicializandoFPdb", "ErroMsg", "FPdbInicializado"}));
  EXPECT_EQ(recDb.events[1].args.at(0), "S:-7 Motor biométrico não criou um contexto.");
  EXPECT_EQ(estado().contextosSensor[0], 0);
  clearEngineCalls();
  callMethod(fpdb.get(), 0x60030008, {});
  callMethod(sensor.get(), 0x60030002, {});
  EXPECT_EQ(engineCalls().find("VBPPFreeContext"), std::string::npos) << engineCalls();
  // Both fakes are reset, so later tests get real contexts again and slot 0 starts empty.
  fakeContextResult(0);
  estado().contextosSensor[0] = 0;
}

// Each control has its own method and event identifiers. Group 7 holds user 0042 under fingers 1
// and 6 and user 0043 under finger 2. With no store opened only memory is searched, and a single
// call removes both rows of 0042.
TEST_F(Behaviour, ExcluirUsuarioOnBothVisualControls) {
  for (const char *cls : {"ctrlIdentificar", "ctrlCadastrar"}) {
    SCOPED_TRACE(cls);
    const bool ident = std::string(cls) == "ctrlIdentificar";
    const int32_t method = ident ? 0x60030024 : 0x60030017;
    const int32_t event = ident ? 9 : 10;
    auto o = create(cls);
    auto *w = static_cast<VisualControl *>(static_cast<QWidget *>(o->view()));
    Recorder rec(o.get());
    estado().gruposDigitais[7] = std::vector<FingerprintRecord>{{"0042", 1, "x"}, {"0043", 2, "y"}, {"0042", 6, "z"}};

    auto call = [&](const char *code) {
      Value arg = Value::utf8(code), result;
      EXPECT_EQ(callMethod(o.get(), method, {arg.get()}, &result), component::kOk);
      return result.get()->v.i4;
    };
    // Found: the result is -1, the event carries the code, and 0043 stays. Calling again with the
    // same code finds nothing: the result is 0 and the event carries "0". A blank code returns 0
    // before any search and raises no event.
    EXPECT_EQ(call("0042"), -1);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].dispid, event);
    EXPECT_EQ(rec.events[0].args, std::vector<std::string>{"S:0042"});
    EXPECT_EQ(w->mensagem(), "Usuário excluído!");
    ASSERT_EQ(estado().gruposDigitais[7]->size(), 1u);
    EXPECT_EQ(estado().gruposDigitais[7]->front().codUsuario, "0043");

    rec.clear();
    EXPECT_EQ(call("0042"), 0);
    EXPECT_EQ(rec.events.at(0).args, std::vector<std::string>{"S:0"});
    EXPECT_EQ(w->mensagem(), "Usuário não localizado!");

    rec.clear();
    EXPECT_EQ(call("   "), 0);
    EXPECT_TRUE(rec.events.empty());
    // Group 7 is reset because the groups are shared state that later tests read.
    estado().gruposDigitais[7].reset();
  }
}

// Intervals of 30 let the green and red signals return to yellow quickly. The return shows the
// yellow text put here and paints the frames back to grey and silver, so frame 1 reads kPrata.
// SinalVerde and SinalVermelho take their argument by reference. A Long is shown as its digits, so
// 17 reads "17".
TEST_F(Behaviour, SignalsAndTheirReturnToWaiting) {
  auto o = create("ctrlIdentificar");
  auto *i = widgetOf<CtrlIdentificar>(o.get());
  putProperty(o.get(), 0x68030007, Value::byte(1));  // ColorirMoldura
  putProperty(o.get(), kIntervaloSinalVerde, Value::long32(30));
  putProperty(o.get(), kIntervaloSinalVermelho, Value::long32(30));
  putProperty(o.get(), kMsgAmarelo, Value::utf8("Próximo ..."));

  Value text = Value::utf8("Bem-vindo");
  Value ref = Value::refTo(text.get());
  ASSERT_EQ(callMethod(o.get(), 0x60030019, {ref.get()}), component::kOk);  // SinalVerde
  EXPECT_EQ(i->mensagem(), "Bem-vindo");
  EXPECT_EQ(i->corMoldura(0), kVerde);
  EXPECT_EQ(i->glifos(), QStringLiteral("\U0001F44D\U0001F44D"));
  EXPECT_TRUE(i->sinalVerdeAndando());
  waitUntil([&] { return i->mensagem() == "Próximo ..."; });
  EXPECT_EQ(i->mensagem(), "Próximo ...") << "green did not return to yellow";
  EXPECT_EQ(i->corMoldura(1), kPrata);
  EXPECT_FALSE(i->sinalVerdeAndando());

  Value red = Value::long32(17);  // not a text: shown as one
  Value refRed = Value::refTo(red.get());
  callMethod(o.get(), 0x6003001A, {refRed.get()});
  EXPECT_EQ(i->mensagem(), "17");
  EXPECT_EQ(i->corMoldura(2), kVermelho);
  waitUntil([&] { return !i->sinalVermelhoAndando(); });
  EXPECT_EQ(i->mensagem(), "Próximo ...");
}

// Each control must draw a picture. Its corners keep the background colour, and more than a third
// of its pixels must differ from that colour. The sensor control is 67 by 74 pixels and the store
// control 65 by 75.
TEST_F(Behaviour, PicturesOfSensorAndStore) {
  struct Case {
    const char *cls;
    QSize size;
  };
  for (const Case &k : {Case{"ctrlSensor", {67, 74}}, Case{"ctrlFPdb", {65, 75}}}) {
    SCOPED_TRACE(k.cls);
    auto o = create(k.cls);
    auto *w = static_cast<QWidget *>(o->view());
    EXPECT_EQ(w->size(), k.size);
    const QImage img = w->grab().toImage();
    const QColor bg = w->palette().color(QPalette::Window);
    EXPECT_EQ(img.pixelColor(0, 0), bg);
    EXPECT_EQ(img.pixelColor(img.width() - 1, img.height() - 1), bg);
    int drawn = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) drawn += img.pixelColor(x, y) != bg;
    EXPECT_GT(drawn, img.width() * img.height() / 3) << "no picture";
  }
}

// The sensor at index 3 puts its images into slot 3. A second image replaces the first before any
// poll, so the slot holds 12 elements and only one ImagemDigitalCapturada is raised, with slot 3.
// With index 9, no slot is marked new.
TEST_F(Behaviour, ImagesReachTheSlotsAndThePollTakesEach) {
  auto sensor = create("ctrlSensor");
  auto *s = widgetOf<CtrlSensor>(sensor.get());
  putProperty(sensor.get(), 0x68030000, Value::byte(3));
  auto ident = create("ctrlIdentificar");
  Recorder rec(ident.get());
  callMethod(ident.get(), 0x60030022, {});
  rec.clear();

  Value first = Value::array(oa_array_create(OA_UI1, 0, 6));
  Value second = Value::array(oa_array_create(OA_UI1, 0, 12));
  s->receberImagem(2, 3, first.get());
  s->receberImagem(3, 4, second.get());
  FingerPrintImage *slot = estado().imagem(3);
  EXPECT_TRUE(slot->fpiNew);
  EXPECT_EQ(slot->fpiWidth, 3);
  EXPECT_EQ(slot->fpiImage.get()->v.array->count, 12u) << "the slot keeps only the latest image";
  waitUntil([&] { return !rec.events.empty(); });
  QCoreApplication::processEvents();
  // Processing the touch raises more events after it; only one image was taken.
  ASSERT_EQ(rec.count("ImagemDigitalCapturada"), 1) << "two images before a poll are taken once";
  EXPECT_EQ(rec.events[0].name, "ImagemDigitalCapturada");
  EXPECT_EQ(rec.events[0].args, std::vector<std::string>{"B:3"}) << "slot index 0 watches every slot";
  EXPECT_FALSE(slot->fpiNew);
  callMethod(ident.get(), 0x60030023, {});
  // An index outside 0 to 4 addresses no slot.
  putProperty(sensor.get(), 0x68030000, Value::byte(9));
  s->receberImagem(3, 4, second.get());
  for (int k = 0; k < kSlots; ++k) EXPECT_FALSE(estado().imagem(k)->fpiNew) << k;
}

// A control at index 0 takes an image from whichever slot the sensor filled, for each of the
// kSlots slots in turn. The waits allow up to 20000 milliseconds per image because each touch is
// processed on the poll's tick.
TEST_F(Behaviour, AControlAtIndex0TakesImagesFromEverySlotAnyOtherOnlyFromItsOwn) {
  auto sensor = create("ctrlSensor");
  auto *s = widgetOf<CtrlSensor>(sensor.get());
  auto ident = create("ctrlIdentificar");
  Recorder rec(ident.get());
  callMethod(ident.get(), 0x60030022, {});
  Value image = Value::array(oa_array_create(OA_UI1, 0, 6));
  for (int k = 0; k < kSlots; ++k) {
    SCOPED_TRACE(k);
    rec.clear();
    putProperty(sensor.get(), 0x68030000, Value::byte(uint8_t(k)));
    s->receberImagem(2, 3, image.get());
    waitUntil([&] { return rec.count("ImagemDigitalCapturada") > 0; }, 20000);
    EXPECT_EQ(rec.only({"ImagemDigitalCapturada"}), std::vector<std::string>{"ImagemDigitalCapturada B:" + std::to_string(k)});
    EXPECT_FALSE(estado().imagem(k)->fpiNew);
  }
  callMethod(ident.get(), 0x60030023, {});

  // At index 2 the control takes slot 2 and leaves the others to their own controls.
  putProperty(ident.get(), 0x68030011, Value::byte(2));
  callMethod(ident.get(), 0x60030022, {});
  rec.clear();
  for (uint8_t k : {4, 1, 2}) {
    putProperty(sensor.get(), 0x68030000, Value::byte(k));
    s->receberImagem(2, 3, image.get());
  }
  waitUntil([&] { return rec.count("ImagemDigitalCapturada") > 0; }, 20000);
  QCoreApplication::processEvents();
  EXPECT_EQ(rec.only({"ImagemDigitalCapturada"}), std::vector<std::string>{"ImagemDigitalCapturada B:2"});
  for (int k : {4, 1}) {
    EXPECT_TRUE(estado().imagem(k)->fpiNew) << "the image of slot " << k << " was taken";
    estado().imagem(k)->fpiNew = false;
  }
  callMethod(ident.get(), 0x60030023, {});
}

// GravarImagem returns 0 while no grey picture is held. A blank path returns 0 before the message
// label changes. A valid path stores the full-size grey picture, 30 by 40 rather than the 15 by 20
// display copy, as a BMP starting with "BM". A missing folder fails at open and returns 0.
TEST_F(Behaviour, GravarImagemWritesTheGreyPicture) {
  auto o = create("ctrlIdentificar");
  auto *i = widgetOf<CtrlIdentificar>(o.get());
  QTemporaryDir dir;
  const QString path = dir.filePath("digital.bmp");
  auto gravar = [&](const QString &p) {
    Value arg = component::fromQString(p), result;
    EXPECT_EQ(callMethod(o.get(), 0x6003002C, {arg.get()}, &result), component::kOk);
    return result.get()->v.i4;
  };
  EXPECT_EQ(gravar(path), 0) << "nothing to save yet";
  QImage grey(30, 40, QImage::Format_Grayscale8);
  grey.fill(90);
  i->mostrarImagem(grey.scaled(15, 20), grey);
  const QString before = i->mensagem();
  EXPECT_EQ(gravar("  "), 0);
  EXPECT_EQ(i->mensagem(), before) << "a blank path must not touch the message label";
  EXPECT_EQ(gravar(path), 1);
  EXPECT_EQ(i->mensagem(), "Imagem gravada!");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.read(2), "BM");
  EXPECT_EQ(QImage(path).size(), QSize(30, 40));
  EXPECT_EQ(gravar(dir.filePath("no/such/folder/x.bmp")), 0);
}

TEST_F(Behaviour, GravarImagemThatCannotBeWrittenWhollyFailsAndKeepsTheOldFile) {
  // A file-size limit makes the disk refuse bytes past it, as a full disk
  // would: once only when the file is closed (a small picture stays in the
  // write buffer until then), once in the middle of the picture.
  struct Case {
    const char *name;
    QSize tamanho;
    rlim_t limite;
  };
  const Case cases[] = {
      {"refused at close", QSize(10, 10), 1100},  // 1198 bytes
      {"refused midway", QSize(300, 400), 50000},
  };
  auto o = create("ctrlIdentificar");
  auto *i = widgetOf<CtrlIdentificar>(o.get());
  QTemporaryDir dir;
  const QString path = dir.filePath("digital.bmp");
  // A 900-byte file of 'x' stands at the target before each case. If it survives byte for byte,
  // the failed save neither replaced nor truncated it.
  const QByteArray antigo(900, 'x');
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_EQ(f.write(antigo), antigo.size());
    }
    QImage grey(c.tamanho, QImage::Format_Grayscale8);
    grey.fill(90);
    i->mostrarImagem(grey.scaled(c.tamanho / 2), grey);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored, so a write past the size limit fails with an error instead of ending the
    // process. The earlier limit and handler are restored before any ASSERT, so a failing case
    // cannot leave the whole run limited.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = c.limite;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Value arg = component::fromQString(path), result;
    const int32_t rc = callMethod(o.get(), 0x6003002C, {arg.get()}, &result);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(rc, component::kOk);
    EXPECT_EQ(result.get()->v.i4, 0) << "a picture not wholly written is not saved";
    EXPECT_NE(i->mensagem(), "Imagem gravada!");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), antigo) << "the earlier picture is left as it was";
    // QSaveFile writes to a temporary file beside the target, and that file must be gone after the
    // failed commit: only digital.bmp may remain in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"digital.bmp"}) << "no leftovers";
  }
}

// Arguments convert as in a dispatch call. For the Byte property, a Long 12 and the text "15" are
// taken, 300 and -1 overflow, and "dois" is a type mismatch. Calls of the wrong shape are refused:
// a put with no value, a put by reference to a plain property, a get of a method, and too many or
// too few method arguments.
TEST_F(Behaviour, ArgumentsAreConvertedOrRefusedLikeADispatchCall) {
  auto ident = create("ctrlIdentificar");
  auto *i = widgetOf<CtrlIdentificar>(ident.get());
  component::Object *o = ident.get();
  constexpr int32_t kIndiceSensor = 0x68030011, kNumeroMinimoPontos = 0x6803000D;
  // A Long or a numeric text that fits is taken; what does not fit a Byte is refused.
  EXPECT_EQ(putProperty(o, kNumeroMinimoPontos, Value::long32(12)), component::kOk);
  EXPECT_EQ(i->numeroMinimoPontos(), 12);
  EXPECT_EQ(putProperty(o, kNumeroMinimoPontos, Value::utf8("15")), component::kOk);
  EXPECT_EQ(i->numeroMinimoPontos(), 15);
  EXPECT_EQ(putProperty(o, kNumeroMinimoPontos, Value::integer(300)), component::kOverflow);
  EXPECT_EQ(putProperty(o, kNumeroMinimoPontos, Value::integer(-1)), component::kOverflow);
  EXPECT_EQ(putProperty(o, kIndiceSensor, Value::utf8("dois")), component::kTypeMismatch);
  // A value that was refused leaves the last accepted one, 15.
  EXPECT_EQ(i->numeroMinimoPontos(), 15) << "a refused value changed the property";
  // Wrong shapes of call.
  Value v;
  EXPECT_EQ(o->invoke(kIndiceSensor, component::kPut, nullptr, 0, nullptr, nullptr), component::kBadArgCount);
  EXPECT_EQ(o->invoke(kIndiceSensor, component::kPutRef, v.get(), 1, nullptr, nullptr), component::kBadInvokeKind);
  EXPECT_EQ(o->invoke(0x60030022, component::kGet, nullptr, 0, v.get(), nullptr), component::kBadInvokeKind);
  Value code = Value::utf8("1"), extra = Value::utf8("2");
  EXPECT_EQ(callMethod(o, 0x60030024, {code.get(), extra.get()}), component::kBadArgCount);
  EXPECT_EQ(callMethod(o, 0x60030024, {}), component::kBadArgCount);
}

// The slot's fpiImage field (0x40030002) accepts an array passed by reference and keeps its own
// copy, so changing the caller's array afterwards leaves 200 in the slot. The other field refuses
// a put by reference. The slot's image is reset at the end because slots are shared state.
TEST_F(Behaviour, ImageFieldTakesAnArrayByReference) {
  component::Ref<component::Object> slot(imageSlotObject(2));
  oa_array *a = oa_array_create(OA_UI1, 0, 3);
  static_cast<uint8_t *>(a->data)[1] = 200;
  Value arr = Value::array(a);
  Value ref = Value::refTo(arr.get());
  ASSERT_EQ(slot->invoke(0x40030002, component::kPutRef, ref.get(), 1, nullptr, nullptr), component::kOk);
  Value back;
  ASSERT_EQ(getProperty(slot.get(), 0x40030002, &back), component::kOk);
  ASSERT_EQ(back.kind(), OA_ARRAY | OA_UI1);
  EXPECT_EQ(static_cast<uint8_t *>(back.get()->v.array->data)[1], 200);
  // The slot keeps its own copy.
  static_cast<uint8_t *>(a->data)[1] = 7;
  ASSERT_EQ(getProperty(slot.get(), 0x40030002, &back), component::kOk);
  EXPECT_EQ(static_cast<uint8_t *>(back.get()->v.array->data)[1], 200);
  // Only fpiImage takes a reference.
  EXPECT_EQ(slot->invoke(0x40030000, component::kPutRef, ref.get(), 1, nullptr, nullptr), component::kBadInvokeKind);
  estado().imagem(2)->fpiImage = Value();
}

// VerificarUsuario collects the user's templates from every group: code 42 has one in group 3 and
// one in group 200, so the count is 2. The control moves to stage 2 and shows the yellow text. A
// code with no templates leaves a count of 0.
TEST_F(Behaviour, VerificarUsuarioCollectsTheUsersTemplatesFromEveryGroup) {
  auto o = create("ctrlIdentificar");
  auto *i = widgetOf<CtrlIdentificar>(o.get());
  estado().gruposDigitais[3] = std::vector<FingerprintRecord>{{"42", 1, "a"}, {"7", 2, "b"}};
  estado().gruposDigitais[200] = std::vector<FingerprintRecord>{{"42", 6, "c"}};
  Value code = Value::utf8("42");
  ASSERT_EQ(callMethod(o.get(), 0x60030025, {code.get()}), component::kOk);
  EXPECT_EQ(i->etapa(), 2);
  EXPECT_EQ(i->quantidadeVerificacao(), 2);
  EXPECT_EQ(i->mensagem(), "Toque o sensor ...");
  Value none = Value::utf8("999");
  callMethod(o.get(), 0x60030025, {none.get()});
  EXPECT_EQ(i->quantidadeVerificacao(), 0) << "a code without templates leaves an empty set";
  estado().gruposDigitais[3].reset();
  estado().gruposDigitais[200].reset();
}

// CadastrarDigital names the finger from its index: 0 to 4 are the right hand and 5 to 9 the left.
// Index 10 has no name, so the message begins with " - ". The armed finger is the given index in
// each case, and the shared operation state ends at 2.
TEST_F(Behaviour, CadastrarDigitalNamesTheFinger) {
  auto o = create("ctrlCadastrar");
  auto *c = widgetOf<CtrlCadastrar>(o.get());
  const std::pair<uint8_t, const char *> cases[] = {
      {0, "Polegar Direito - Toque o sensor!"}, {4, "Mínimo Direito - Toque o sensor!"},
      {5, "Polegar Esquerdo - Toque o sensor!"}, {9, "Mínimo Esquerdo - Toque o sensor!"},
      {10, " - Toque o sensor!"}};
  for (const auto &[finger, text] : cases) {
    Value f = Value::byte(finger), code = Value::utf8("0042");
    ASSERT_EQ(callMethod(o.get(), 0x60030016, {f.get(), code.get()}), component::kOk);
    EXPECT_EQ(c->mensagem(), QString::fromUtf8(text));
    EXPECT_EQ(c->dedoArmado(), finger);
  }
  EXPECT_EQ(estado().estadoOperacao, 2);
}

// The label is set to plain text, so each signal shows its tags as characters. The label's size
// hint must be at least as wide as the whole text including its tags, which rich text would have
// hidden.
TEST_F(Behaviour, SignalTextsAreShownAsTheyAreNeverAsMarkup) {
  auto o = create("ctrlIdentificar");
  auto *i = widgetOf<CtrlIdentificar>(o.get());
  auto *label = i->findChild<QLabel *>(QStringLiteral("mensagem"));
  ASSERT_NE(label, nullptr);
  struct Case {
    const char *name;
    int32_t method;
    const char *text;
  };
  const Case cases[] = {
      {"SinalVerde", 0x60030019, "<b>Bem-vindo</b>"},
      {"SinalVermelho", 0x6003001A, "<font color=red>Negado</font>"},
      {"SinalAmarelo", 0x60030018, "<i>Toque o sensor</i> <img src=x>"},
  };
  for (const Case &c : cases) {
    const QString text = QString::fromUtf8(c.text);
    Value arg = Value::utf8(c.text);
    Value ref = Value::refTo(arg.get());
    ASSERT_EQ(callMethod(o.get(), c.method, {ref.get()}), component::kOk) << c.name;
    EXPECT_EQ(i->mensagem(), text) << c.name;
    // Read as markup, the tags would vanish and the label would need only
    // the width of the words between them.
    EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(text)) << c.name;
  }
}
