// Touch processing of ctrlIdentificar with the fake engine, whose scores are
// fixed by the templates: the result step, full and fast search, tie-break,
// verification, too few minutiae, failures, and a touch arriving while a host
// handler pumps messages.
#include "ctrl_identificar.h"
#include "papilo.h"
#include "shared_state.h"
#include "template_store.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QImage>
#include <QThread>
#include <QTemporaryDir>

#include <functional>

using namespace dactilox;
using namespace dactilox::test;
using component::Value;

namespace {

constexpr int32_t kInicializar = 0x60030022, kEncerrar = 0x60030023, kVerificarUsuario = 0x60030025;
constexpr int32_t kModoPesquisa = 0x68030012, kIntervaloTimeOut = 0x6803000F, kNumeroMinimoPontos = 0x6803000D;
constexpr int32_t kIntervaloDesempate = 0x6803000C, kSemafaroAutomatico = 0x68030002,
                  kAtivarDesempate = 0x68030001, kRetornarLista = 0x68030000, kGravarImagem = 0x6003002C;

using Host = Recorder;

using Lines = std::vector<std::string>;

class Identification : public ::testing::Test {
protected:
  void SetUp() override {
    ensureApp();
    useEngine("libfake_ppvbp42.so");
    clearEngineCalls();
    limpar();
    estado().contextosSensor = {11, 12, 13, 14, 15};
    o = create("ctrlIdentificar");
    i = widgetOf<CtrlIdentificar>(o.get());
    host = std::make_unique<Host>(o.get());
  }
  void TearDown() override {
    host.reset();
    callMethod(o.get(), kEncerrar, {});
    limpar();
    estado().contextosSensor = {};
  }
  static void limpar() {
    for (auto &g : estado().gruposDigitais) g.reset();
    for (int s = 0; s < kSlots; ++s) {
      estado().imagem(s)->fpiNew = false;
      *estado().resultado(s) = ResultadoSensorSlot{};
    }
  }
  static void adicionar(const QString &code, uint8_t finger, uint8_t key, uint8_t score, uint8_t verify = 0) {
    auto &g = estado().gruposDigitais[key];
    if (!g) g.emplace();
    g->push_back({code, finger, fakeTemplate(key, score, verify)});
  }
  void put(int32_t id, Value v) { ASSERT_EQ(putProperty(o.get(), id, v), component::kOk); }
  void iniciar() {
    ASSERT_EQ(callMethod(o.get(), kInicializar, {}), component::kOk);
    ASSERT_TRUE(i->iniciado());
    host->clear();
  }
  // Puts a 20 x 30 image into the slot, as the sensor does, and waits until
  // the touch has an answer.
  void tocar(int slot, int key, int minutiae, int extractResult = 0) {
    fakeProbe(key, minutiae, extractResult);
    FingerPrintImage *img = estado().imagem(slot);
    oa_array *a = oa_array_create(OA_UI1, 0, 600);
    for (uint32_t k = 0; k < 600; ++k) static_cast<uint8_t *>(a->data)[k] = uint8_t(k % 200);
    img->fpiWidth = 20;
    img->fpiHeight = 30;
    img->fpiImage = Value::array(a);
    img->fpiRunning = true;
    img->fpiNew = true;
    const size_t before = respostas();
    waitUntil([&] { return respostas() > before; });
  }
  size_t respostas() const {
    return host->only({"UsuarioIdentificado", "ErroMsg", "ProcessandoDesempate"}).size();
  }

  component::Ref<component::Object> o;
  CtrlIdentificar *i = nullptr;
  std::unique_ptr<Host> host;
};

} // namespace

TEST_F(Identification, FullModeAnswersTheFirstCodeWithTheLastFinger) {
  struct Case {
    uint8_t lista;
    const char *answer;
    uint8_t modo = 0;  // any value but 1 is the full search
  };
  // A matches with 80, then B with 90; the image arrives in slot 3 while the control watches all.
  for (const Case &c : {Case{0, "UsuarioIdentificado B:3 S:A B:3"}, Case{1, "UsuarioIdentificado B:3 S:A@@B B:3"},
                        Case{0, "UsuarioIdentificado B:3 S:A B:3", 2}, Case{1, "UsuarioIdentificado B:3 S:A@@B B:3", 255}}) {
    SCOPED_TRACE(int(c.lista));
    SCOPED_TRACE(int(c.modo));
    limpar();
    adicionar("A", 1, 10, 80);
    adicionar("B", 3, 20, 90);
    put(kModoPesquisa, Value::byte(c.modo));
    put(kAtivarDesempate, Value::byte(0));
    put(kRetornarLista, Value::byte(c.lista));
    iniciar();
    tocar(3, 10, 20);
    EXPECT_EQ(host->only({"ImagemDigitalCapturada", "MinuciasEncontradas", "UsuarioIdentificado"}),
              (Lines{"ImagemDigitalCapturada B:3", "MinuciasEncontradas L:20", c.answer}));
    EXPECT_EQ(i->mensagem(), "Usuário identificado!");
    EXPECT_EQ(i->glifos(), QStringLiteral("\U0001F44D\U0001F44D"));
    EXPECT_EQ(estado().quantidadeCandidatos, 2);
    EXPECT_FALSE(estado().imagem(0)->fpiRunning) << "slot IndiceSensor is cleared at the end of a touch";
    callMethod(o.get(), kEncerrar, {});
  }
}

TEST_F(Identification, EachTouchOfASlotAnswersForItselfAlone) {
  // The users in memory change between touches (enrollments, deletions):
  // nothing of the earlier touch's result may reach the next one.
  struct Case {
    uint8_t lista;
    std::vector<const char *> answers;  // touch 1 with A in memory, touch 2 with B, touch 3 with nobody
  };
  const Case cases[] = {
      {0, {"UsuarioIdentificado B:1 S:A B:0", "UsuarioIdentificado B:3 S:B B:0", "UsuarioIdentificado B:0 S:0 B:0"}},
      {1, {"UsuarioIdentificado B:1 S:A B:0", "UsuarioIdentificado B:3 S:B B:0", "UsuarioIdentificado B:0 S:0 B:0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.lista));
    put(kRetornarLista, Value::byte(c.lista));
    iniciar();
    for (size_t t = 0; t < c.answers.size(); ++t) {
      SCOPED_TRACE(t);
      for (auto &g : estado().gruposDigitais) g.reset();  // memory only: the slot's result stays as the touch left it
      if (t == 0) adicionar("A", 1, 10, 80);
      if (t == 1) adicionar("B", 3, 20, 90);
      host->clear();
      tocar(0, 10, 20);
      EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{c.answers[t]});
    }
    callMethod(o.get(), kEncerrar, {});
  }
}

TEST_F(Identification, FastModeAndNotIdentified) {
  adicionar("A", 1, 10, 80);
  adicionar("B", 4, 12, 50);
  adicionar("C", 5, 9, 99);
  put(kModoPesquisa, Value::byte(1));
  iniciar();
  tocar(0, 11, 20);
  EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{"UsuarioIdentificado B:1 S:A B:0"})
      << "fast mode: the first match of the nearest groups, 11 then 12 then 10";
  host->clear();
  estado().gruposDigitais[10].reset();
  estado().gruposDigitais[9].reset();
  tocar(0, 11, 20);
  EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{"UsuarioIdentificado B:0 S:0 B:0"});
  EXPECT_EQ(i->mensagem(), "Usuário não identificado!");
  EXPECT_EQ(i->glifos(), QStringLiteral("\U0001F44E\U0001F44E"));
}

TEST_F(Identification, TieBreakWithASecondTouch) {
  struct Case {
    const char *name;
    uint8_t otherFingerOfA;  // verify score of A's other finger; 0: A has none
    const char *answer;
    uint8_t otherFingerOfB = 0;  // the same for B
  };
  const Case cases[] = {
      {"another finger of A confirms", 90, "UsuarioIdentificado B:2 S:A B:0"},
      {"nothing confirms: the best first score", 0, "UsuarioIdentificado B:3 S:B B:0"},
      {"the threshold itself confirms", 72, "UsuarioIdentificado B:2 S:A B:0"},
      {"just below the threshold does not", 71, "UsuarioIdentificado B:3 S:B B:0"},
      // Both confirm: the candidates are tried best first score first.
      {"both confirm: B had the better first touch", 90, "UsuarioIdentificado B:4 S:B B:0", 90},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    limpar();
    adicionar("A", 1, 10, 80, 99);  // the same finger again does not confirm
    adicionar("B", 3, 20, 90, 0);
    if (c.otherFingerOfA) adicionar("A", 2, 30, 0, c.otherFingerOfA);
    if (c.otherFingerOfB) adicionar("B", 4, 5, 0, c.otherFingerOfB);
    iniciar();
    tocar(0, 10, 20);
    EXPECT_EQ(host->only({"ProcessandoDesempate", "UsuarioIdentificado"}), Lines{"ProcessandoDesempate L:2"});
    EXPECT_EQ(i->mensagem(), "Confirmação! Toque novamente o scanner ...");
    EXPECT_EQ(i->etapa(), 3);
    host->clear();
    clearEngineCalls();
    tocar(0, 10, 20);
    EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{c.answer});
    EXPECT_EQ(engineCalls().find("VBPPIdentifyStart"), std::string::npos) << "the second touch is no search";
    EXPECT_EQ(i->etapa(), 1);
    EXPECT_EQ(i->mensagem(), "Usuário identificado!");
    callMethod(o.get(), kEncerrar, {});
  }
}

TEST_F(Identification, TieBreakDoesNotAnswerAUserDeletedSinceTheFirstTouch) {
  struct Case {
    std::vector<const char *> deleted;  // by the host between the two touches
    const char *answer;
  };
  const Case cases[] = {
      {{"B"}, "UsuarioIdentificado B:1 S:A B:0"},  // the best remaining first score
      {{"A"}, "UsuarioIdentificado B:3 S:B B:0"},
      {{"A", "B"}, "UsuarioIdentificado B:0 S:0 B:0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    limpar();
    adicionar("A", 1, 10, 80);
    adicionar("B", 3, 20, 90);
    iniciar();
    tocar(0, 10, 20);
    ASSERT_EQ(host->only({"ProcessandoDesempate", "UsuarioIdentificado"}), Lines{"ProcessandoDesempate L:2"});
    for (const char *code : c.deleted) store::DeleteRecord(QString::fromLatin1(code));
    host->clear();
    tocar(0, 10, 20);
    EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{c.answer});
    EXPECT_EQ(i->etapa(), 1);
    callMethod(o.get(), kEncerrar, {});
  }
}

TEST_F(Identification, TieBreakTimerGivesNotIdentifiedAndZeroWaits) {
  adicionar("A", 1, 10, 80);
  adicionar("B", 3, 20, 90);
  iniciar();
  tocar(0, 10, 20);
  ASSERT_EQ(i->etapa(), 3);
  waitUntil([] { return false; }, 150);
  EXPECT_EQ(i->etapa(), 3) << "interval 0 waits for the second touch without limit";
  tocar(0, 10, 20);  // the confirming touch ends the tie-break
  ASSERT_EQ(i->etapa(), 1);
  put(kIntervaloDesempate, Value::long32(20));
  host->clear();
  tocar(0, 10, 20);
  waitUntil([&] { return i->etapa() == 1; });
  EXPECT_EQ(host->only({"ProcessandoDesempate", "UsuarioIdentificado"}),
            (Lines{"ProcessandoDesempate L:2", "UsuarioIdentificado B:0 S:0 B:0"}));
  EXPECT_EQ(i->mensagem(), "Usuário não identificado!");
}

TEST_F(Identification, AStopEndsAWaitingTieBreak) {
  // The host stops the control (to open its registry) while a tie-break waits
  // for the confirming touch: its timer must not answer "0" afterwards, after
  // BiometricaEncerrada or into the next start.
  adicionar("A", 1, 10, 80);
  adicionar("B", 3, 20, 90);
  put(kIntervaloDesempate, Value::long32(600000));
  for (bool reiniciar : {false, true}) {
    SCOPED_TRACE(reiniciar ? "stop and start" : "stop");
    iniciar();
    tocar(0, 10, 20);
    ASSERT_EQ(i->etapa(), 3);
    ASSERT_TRUE(i->desempateAndando());
    callMethod(o.get(), kEncerrar, {});
    if (reiniciar) iniciar();
    EXPECT_FALSE(i->desempateAndando()) << "the tie-break's timer outlived the stop";
    EXPECT_EQ(i->etapa(), 1);
    callMethod(o.get(), kEncerrar, {});
  }
}

TEST_F(Identification, TooFewMinutiae) {
  adicionar("A", 1, 10, 80);
  put(kNumeroMinimoPontos, Value::byte(10));
  iniciar();
  tocar(2, 10, 7);
  EXPECT_EQ(host->only({"MinuciasEncontradas", "BaixoNumeroPontos", "ErroMsg", "UsuarioIdentificado"}),
            (Lines{"MinuciasEncontradas L:7", "BaixoNumeroPontos L:7",
                   "ErroMsg S:O número de pontos encontrados é inferior ao mínimo exigido! Pontos encontrados: 7 / "
                   "Pontos exigidos: 10",
                   "UsuarioIdentificado B:0 S:0 B:2"}));
  EXPECT_EQ(engineCalls().find("VBPPIdentifyStart"), std::string::npos) << "no search for a refused touch";
  host->clear();
  tocar(2, 10, 10);
  EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{"UsuarioIdentificado B:1 S:A B:2"}) << "10 is enough";
}

TEST_F(Identification, VerificationAgainstOneUser) {
  struct Case {
    const char *code;
    const char *answer;
  };
  adicionar("A", 1, 10, 0, 50);
  adicionar("A", 6, 200, 0, 90);
  adicionar("B", 2, 10, 99, 99);
  for (const Case &c : {Case{"A", "UsuarioIdentificado B:6 S:A B:0"}, Case{"B", "UsuarioIdentificado B:2 S:B B:0"},
                        Case{"Z", "UsuarioIdentificado B:0 S:0 B:0"}}) {
    SCOPED_TRACE(c.code);
    iniciar();
    Value code = Value::utf8(c.code);
    ASSERT_EQ(callMethod(o.get(), kVerificarUsuario, {code.get()}), component::kOk);
    clearEngineCalls();
    tocar(0, 10, 20);
    EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{c.answer});
    EXPECT_EQ(engineCalls().find("VBPPIdentifyStart"), std::string::npos);
    EXPECT_EQ(i->etapa(), 1);
    EXPECT_EQ(i->quantidadeVerificacao(), 0) << "the set is used up by the touch";
    callMethod(o.get(), kEncerrar, {});
  }
}

TEST_F(Identification, VerificationMatchesAtTheThresholdAndTriesTheLastTemplateFirst) {
  struct Case {
    const char *name;
    uint8_t first, second;  // verify scores of A's fingers 1 (group 10) and 6 (group 200)
    const char *answer;
  };
  const Case cases[] = {
      {"the threshold itself matches", 72, 10, "UsuarioIdentificado B:1 S:A B:0"},
      {"just below does not", 71, 10, "UsuarioIdentificado B:0 S:0 B:0"},
      {"both match: the last one collected answers", 90, 80, "UsuarioIdentificado B:6 S:A B:0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    limpar();
    adicionar("A", 1, 10, 0, c.first);
    adicionar("A", 6, 200, 0, c.second);
    adicionar("a", 3, 100, 0, 99);  // another user: codes differ by case
    iniciar();
    Value code = Value::utf8("A");
    ASSERT_EQ(callMethod(o.get(), kVerificarUsuario, {code.get()}), component::kOk);
    tocar(0, 10, 20);
    EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{c.answer});
    callMethod(o.get(), kEncerrar, {});
  }
}

// A comparison the engine reports as failed is skipped, whatever score it
// left behind: in a verification and in the tie-break's confirmation alike.
TEST_F(Identification, AComparisonTheEngineFailsMatchesNobody) {
  struct Case {
    const char *name;
    bool tieBreak;
    int verifyResult;
    const char *answer;
  };
  const Case cases[] = {
      {"verification", false, 0, "UsuarioIdentificado B:1 S:A B:0"},
      {"verification, the engine fails", false, -2, "UsuarioIdentificado B:0 S:0 B:0"},
      {"tie-break", true, 0, "UsuarioIdentificado B:2 S:A B:0"},
      {"tie-break, the engine fails: the best first score", true, -2, "UsuarioIdentificado B:3 S:B B:0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    limpar();
    if (c.tieBreak) {
      adicionar("A", 1, 10, 80, 99);
      adicionar("B", 3, 20, 90, 0);
      adicionar("A", 2, 30, 0, 90);  // A's other finger confirms, when the engine can tell
    } else {
      adicionar("A", 1, 10, 0, 90);
    }
    iniciar();
    if (c.tieBreak) {
      tocar(0, 10, 20);
      ASSERT_EQ(host->only({"ProcessandoDesempate"}), Lines{"ProcessandoDesempate L:2"});
    } else {
      Value code = Value::utf8("A");
      ASSERT_EQ(callMethod(o.get(), kVerificarUsuario, {code.get()}), component::kOk);
    }
    host->clear();
    fakeVerifyResult(c.verifyResult);
    tocar(0, 10, 20);
    fakeVerifyResult(0);
    EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{c.answer});
    callMethod(o.get(), kEncerrar, {});
  }
}

TEST_F(Identification, VerificationUsesEveryTemplateOfTheUser) {
  // Fingers above 9 are stored like any other: a user may have more than ten
  // templates, and the one that matches may be any of them.
  struct Case {
    const char *name;
    int templates;
    int matching;  // the finger whose template the touch matches
  };
  for (const Case &c : {Case{"ten, the last", 10, 9}, Case{"twelve, the last", 12, 11},
                        Case{"twelve, the eleventh", 12, 10}, Case{"twelve, the first", 12, 0}}) {
    SCOPED_TRACE(c.name);
    limpar();
    for (int f = 0; f < c.templates; ++f) adicionar("A", uint8_t(f), uint8_t(10 + f), 0, f == c.matching ? 90 : 10);
    iniciar();
    Value code = Value::utf8("A");
    ASSERT_EQ(callMethod(o.get(), kVerificarUsuario, {code.get()}), component::kOk);
    EXPECT_EQ(i->quantidadeVerificacao(), c.templates);
    tocar(0, 10, 20);
    EXPECT_EQ(host->only({"UsuarioIdentificado"}),
              Lines{"UsuarioIdentificado B:" + std::to_string(c.matching) + " S:A B:0"});
    callMethod(o.get(), kEncerrar, {});
  }
}

TEST_F(Identification, ASearchFailureCarriesNoOldEngineError) {
  // The engine could not be loaded once; it was found at the next call.
  const std::string fake = papilo().candidatePaths().at(0);
  useEngine("");
  ASSERT_FALSE(papilo().initialize());
  setenv("DACTILOX_ENGINE", fake.c_str(), 1);
  adicionar("A", 1, 10, 80);
  iniciar();
  fakeStartResult(-3);
  tocar(0, 10, 20);
  EXPECT_EQ(host->only({"ErroMsg", "UsuarioIdentificado"}), Lines{"ErroMsg S:Erro ao identificar digital!"});
}

TEST_F(Identification, AutomaticSignalOffLeavesTheSignalToTheHost) {
  adicionar("A", 1, 10, 80);
  put(kSemafaroAutomatico, Value::byte(0));
  iniciar();
  tocar(0, 10, 20);
  EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{"UsuarioIdentificado B:1 S:A B:0"});
  EXPECT_EQ(i->mensagem(), "Toque o sensor ...");
  EXPECT_EQ(i->glifos(), QStringLiteral("\u261D\u261D"));
}

TEST_F(Identification, EngineFailuresAreReportedNotTakenForNobody) {
  struct Case {
    const char *name;
    int extractResult, startResult;
    const char *message;
    int decompressResult;
  };
  const Case cases[] = {
      {"image refused", -4, 0,
       "ErroMsg S:Não foi possível ler a digital (erro -4 do motor biométrico). Toque o sensor novamente.", 0},
      {"search refused", 0, -3, "ErroMsg S:Erro ao identificar digital!", 0},
      // Its minutiae are unknown: neither zero of them nor a search.
      {"features refused", 0, 0,
       "ErroMsg S:Não foi possível ler a digital (erro -6 do motor biométrico). Toque o sensor novamente.", -6},
  };
  adicionar("A", 1, 10, 80);
  iniciar();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    host->clear();
    fakeStartResult(c.startResult);
    fakeDecompressResult(c.decompressResult);
    tocar(0, 10, 20, c.extractResult);
    EXPECT_EQ(host->only({"ErroMsg", "UsuarioIdentificado"}), Lines{c.message});
    EXPECT_EQ(i->etapa(), 1);
  }
  fakeStartResult(0);
  fakeDecompressResult(0);
  host->clear();
  tocar(0, 10, 20);
  EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{"UsuarioIdentificado B:1 S:A B:0"}) << "the next touch works";
}

TEST_F(Identification, TimeOutBetweenGroupsGivesNotIdentified) {
  for (int g = 0; g < 6; ++g) adicionar(QString::number(g), 1, uint8_t(g), g == 5 ? 90 : 10);
  put(kIntervaloTimeOut, Value::integer(1));
  iniciar();
  fakeDelay(5);
  tocar(0, 0, 20);
  EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{"UsuarioIdentificado B:0 S:0 B:0"});
  EXPECT_LT(engineVisits().size(), std::string("0,1,2,3,4,5").size()) << "the search went on after the time-out";
}

TEST_F(Identification, TheTimeOutDoesNotRunOnIntoTheResultsHandlers) {
  // The search is over when its result is raised: a host handler that runs
  // longer than the time-out (a confirmation shown for seconds) must not
  // leave TempoEsgotado set, which would skip the next duplicate check of an
  // enrollment.
  adicionar("A", 1, 10, 80);
  adicionar("B", 3, 20, 90);
  put(kIntervaloTimeOut, Value::integer(30000));
  struct Case {
    const char *name;
    uint8_t modo;
    const char *evento;
  };
  for (const Case &k : {Case{"fast", 1, "UsuarioIdentificado"}, Case{"full, tie-break", 0, "ProcessandoDesempate"}}) {
    SCOPED_TRACE(k.name);
    put(kModoPesquisa, Value::byte(k.modo));
    iniciar();
    int andando = -1;
    host->hook = [&](const Raised &e) {
      if (e.name == k.evento) andando = i->tempoLimiteAndando() ? 1 : 0;
    };
    tocar(0, 10, 20);
    host->hook = nullptr;
    EXPECT_EQ(andando, 0) << "the time-out timer still ran while the host handled the result";
    EXPECT_FALSE(i->tempoLimiteAndando());
    callMethod(o.get(), kEncerrar, {});
  }
}

TEST_F(Identification, ATouchArrivingDuringAHandlerWaitsForTheFirst) {
  adicionar("A", 1, 10, 80);
  adicionar("B", 2, 20, 80);
  put(kModoPesquisa, Value::byte(1));
  iniciar();
  bool once = false;
  // The host shows a message box for the first answer: a second image comes
  // in and the event loop runs while the box is open.
  host->hook = [&](const Raised &e) {
    if (e.name != "UsuarioIdentificado" || once) return;
    once = true;
    fakeProbe(20, 20, 0);
    estado().imagem(0)->fpiNew = true;
    waitUntil([] { return false; }, 200);
  };
  fakeProbe(10, 20, 0);
  estado().imagem(0)->fpiWidth = 20;
  estado().imagem(0)->fpiHeight = 30;
  estado().imagem(0)->fpiImage = Value::array(oa_array_create(OA_UI1, 0, 600));
  estado().imagem(0)->fpiNew = true;
  waitUntil([&] { return host->only({"UsuarioIdentificado"}).size() == 2; });
  EXPECT_EQ(host->only({"ImagemDigitalCapturada", "UsuarioIdentificado"}),
            (Lines{"ImagemDigitalCapturada B:0", "UsuarioIdentificado B:1 S:A B:0", "ImagemDigitalCapturada B:0",
                   "UsuarioIdentificado B:2 S:B B:0"}));
}

TEST_F(Identification, PicturesOfATouchAndGravarImagem) {
  put(0x68030013, Value::byte(1));  // MostrarMinucias
  put(kSemafaroAutomatico, Value::byte(0));  // keep the pictures: the yellow signal clears them
  iniciar();
  tocar(0, 10, 20);
  EXPECT_EQ(i->imagemExibida().size(), QSize(10, 15));
  EXPECT_EQ(i->figuraMinuciasExibida().size(), QSize(20, 30));
  // Pixel 515 of the image is 115: dark, so green; the fake's minutiae all lie at (0, 0), in red.
  EXPECT_EQ(i->figuraMinuciasExibida().pixel(15, 25), qRgb(0, 235, 0)) << "binarised, green palette";
  EXPECT_EQ(i->figuraMinuciasExibida().pixel(4, 0), qRgb(255, 0, 0));
  QTemporaryDir dir;
  Value path = component::fromQString(dir.filePath("toque.bmp")), result;
  ASSERT_EQ(callMethod(o.get(), kGravarImagem, {path.get()}, &result), component::kOk);
  EXPECT_EQ(result.get()->v.i4, 1);
  const QImage saved(dir.filePath("toque.bmp"));
  ASSERT_EQ(saved.size(), QSize(20, 30));
  for (int k : {0, 57, 599}) EXPECT_EQ(qGray(saved.pixel(k % 20, k / 20)), k % 200) << "the full-size grey image";
}

TEST_F(Identification, GravarImagemSavesThePictureItWasCalledFor) {
  // The next person touches as the host saves the last picture: the poll is
  // due when GravarImagem pumps its message and processes that touch there.
  // The file holds the picture there was when the host asked.
  adicionar("A", 1, 10, 80);
  put(kModoPesquisa, Value::byte(1));
  iniciar();
  tocar(0, 10, 20);
  ASSERT_EQ(host->count("UsuarioIdentificado"), 1);
  FingerPrintImage *img = entregarImagem(0, 40, 50);
  QThread::msleep(80);  // the 50 ms poll is overdue
  QTemporaryDir dir;
  Value path = component::fromQString(dir.filePath("toque.bmp")), result;
  ASSERT_EQ(callMethod(o.get(), kGravarImagem, {path.get()}, &result), component::kOk);
  ASSERT_FALSE(img->fpiNew) << "the next touch was not taken while GravarImagem pumped";
  EXPECT_EQ(result.get()->v.i4, 1);
  EXPECT_EQ(QImage(dir.filePath("toque.bmp")).size(), QSize(20, 30)) << "the picture of another touch was saved";
}

TEST_F(Identification, AVerificationAskedForInAHandlerIsNotUndoneByTheTouch) {
  // The host asks for a verification of B from a handler of the event that
  // ends a touch; the next touch must be verified against B, not searched.
  struct Case {
    const char *name;
    const char *evento;  // the handler that calls VerificarUsuario
    std::function<void()> toque;
  };
  const Case cases[] = {
      {"after a verification", "UsuarioIdentificado",
       [this] {
         Value a = Value::utf8("A");
         ASSERT_EQ(callMethod(o.get(), kVerificarUsuario, {a.get()}), component::kOk);
         tocar(0, 10, 20);
       }},
      {"after too few minutiae", "UsuarioIdentificado", [this] { tocar(0, 10, 7); }},
      {"after an image the engine refused", "ErroMsg", [this] { tocar(0, 10, 20, -4); }},
      {"after the confirming touch of a tie-break", "UsuarioIdentificado",
       [this] {
         put(kModoPesquisa, Value::byte(0));
         tocar(0, 10, 20);
         ASSERT_EQ(i->etapa(), 3);
         tocar(0, 10, 20);
       }},
      {"after the tie-break timer", "UsuarioIdentificado",
       [this] {
         put(kModoPesquisa, Value::byte(0));
         put(kIntervaloDesempate, Value::long32(20));
         tocar(0, 10, 20);
         waitUntil([this] { return i->etapa() != 3; });
         put(kIntervaloDesempate, Value::long32(0));
       }},
  };
  adicionar("A", 1, 10, 80, 90);
  adicionar("C", 3, 20, 90, 0);
  adicionar("B", 2, 30, 0, 95);
  put(kNumeroMinimoPontos, Value::byte(10));
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    put(kModoPesquisa, Value::byte(1));
    iniciar();
    bool pediu = false;
    host->hook = [&](const Raised &e) {
      if (pediu || e.name != k.evento) return;
      pediu = true;
      Value b = Value::utf8("B");
      callMethod(o.get(), kVerificarUsuario, {b.get()});
    };
    ASSERT_NO_FATAL_FAILURE(k.toque());
    host->hook = nullptr;
    ASSERT_TRUE(pediu);
    host->clear();
    clearEngineCalls();
    tocar(0, 10, 20);
    EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{"UsuarioIdentificado B:2 S:B B:0"});
    EXPECT_EQ(engineCalls().find("VBPPIdentifyStart"), std::string::npos) << "the touch was searched, not verified";
    EXPECT_EQ(i->etapa(), 1);
    callMethod(o.get(), kEncerrar, {});
  }
}

TEST_F(Identification, AVerificationAskedForDuringAVerifiedTouchIsForTheNextTouch) {
  // The touch is verified against A; a handler of one of its events already
  // asks for B. This touch keeps A's set, and the next one gets B's.
  adicionar("A", 1, 10, 0, 90);
  adicionar("B", 2, 10, 0, 95);
  for (const char *evento : {"MinuciasEncontradas", "UsuarioIdentificado"}) {
    SCOPED_TRACE(evento);
    iniciar();
    Value a = Value::utf8("A");
    ASSERT_EQ(callMethod(o.get(), kVerificarUsuario, {a.get()}), component::kOk);
    bool pediu = false;
    host->hook = [&](const Raised &e) {
      if (pediu || e.name != evento) return;
      pediu = true;
      Value b = Value::utf8("B");
      callMethod(o.get(), kVerificarUsuario, {b.get()});
    };
    tocar(0, 10, 20);
    host->hook = nullptr;
    ASSERT_TRUE(pediu);
    EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{"UsuarioIdentificado B:1 S:A B:0"});
    EXPECT_EQ(i->etapa(), 2);
    EXPECT_EQ(i->quantidadeVerificacao(), 1) << "B's set was used up by the touch it was not meant for";
    host->clear();
    tocar(0, 10, 20);
    EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{"UsuarioIdentificado B:2 S:B B:0"});
    EXPECT_EQ(i->etapa(), 1);
    callMethod(o.get(), kEncerrar, {});
  }
}

TEST_F(Identification, ATouchTakenWhileVerificarUsuarioPumpsIsVerifiedAgainstThatUser) {
  // The person touches as the host asks for the verification: the poll is due
  // when VerificarUsuario pumps its message, and takes the touch there.
  adicionar("A", 1, 10, 0, 95);
  adicionar("B", 2, 10, 0, 95);
  iniciar();
  struct Case {
    const char *name;
    const char *antes;  // a verification asked for earlier and never used ("": none)
  };
  for (const Case &k : {Case{"no set before", ""}, Case{"A's set left from before", "A"}}) {
    SCOPED_TRACE(k.name);
    host->clear();
    if (*k.antes) {
      Value antes = Value::utf8(k.antes);
      ASSERT_EQ(callMethod(o.get(), kVerificarUsuario, {antes.get()}), component::kOk);
    }
    fakeProbe(10, 20, 0);
    FingerPrintImage *img = entregarImagem(0, 20, 30);
    QThread::msleep(80);  // the 50 ms poll is overdue
    Value b = Value::utf8("B");
    ASSERT_EQ(callMethod(o.get(), kVerificarUsuario, {b.get()}), component::kOk);
    ASSERT_FALSE(img->fpiNew) << "the touch was not taken while VerificarUsuario pumped";
    EXPECT_EQ(host->only({"UsuarioIdentificado"}), Lines{"UsuarioIdentificado B:2 S:B B:0"});
    EXPECT_EQ(i->etapa(), 1) << "the verification was used by that touch";
  }
}

TEST_F(Identification, AnImageArrivingDuringImagemDigitalCapturadaWaitsItsTurn) {
  // The host's handler of the capture event shows a box; meanwhile the reader
  // delivers the next image. The first touch must be processed, not the
  // second one twice.
  adicionar("A", 1, 10, 80);
  put(kModoPesquisa, Value::byte(1));
  iniciar();
  std::vector<QSize> processadas;  // the picture each answer was given for
  bool once = false;
  host->hook = [&](const Raised &e) {
    if (e.name == "UsuarioIdentificado") processadas.push_back(i->imagemExibida().size());
    if (e.name != "ImagemDigitalCapturada" || once) return;
    once = true;
    entregarImagem(0, 40, 50);
    waitUntil([] { return false; }, 150);
  };
  fakeProbe(10, 20, 0);
  entregarImagem(0, 20, 30);
  waitUntil([&] { return processadas.size() == 2; });
  EXPECT_EQ(processadas, (std::vector<QSize>{QSize(10, 15), QSize(20, 25)}));
  host->hook = nullptr;
}

TEST_F(Identification, AStopOrRestartDuringATouchWaitsForIt) {
  // The host stops (and starts again) from a handler in the middle of a
  // touch: the touch must not go on calling a finalized engine and answer
  // after the stop; the calls run once it is over, in order.
  struct Case {
    const char *name;
    bool reiniciar;
    Lines events;
    bool iniciado;
  };
  const Case cases[] = {
      {"stop", false, {"UsuarioIdentificado B:1 S:A B:0", "BiometricaEncerrada"}, false},
      {"stop and start",
       true,
       {"UsuarioIdentificado B:1 S:A B:0", "BiometricaEncerrada", "BiometricaInicializada"},
       true},
  };
  adicionar("A", 1, 10, 80);
  put(kModoPesquisa, Value::byte(1));
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    iniciar();
    clearEngineCalls();
    bool once = false;
    host->hook = [&](const Raised &e) {
      if (e.name != "MinuciasEncontradas" || once) return;
      once = true;
      callMethod(o.get(), kEncerrar, {});
      if (k.reiniciar) callMethod(o.get(), kInicializar, {});
    };
    tocar(0, 10, 20);
    waitUntil([&] { return host->count("BiometricaEncerrada") > 0 && (!k.reiniciar || i->iniciado()); });
    host->hook = nullptr;
    EXPECT_EQ(host->only({"UsuarioIdentificado", "BiometricaEncerrada", "BiometricaInicializada"}), k.events);
    EXPECT_EQ(i->iniciado(), k.iniciado);
    const std::string calls = engineCalls();
    EXPECT_LT(calls.find("VBPPIdentifyEnd"), calls.find("VBPPFinalize")) << calls;
    callMethod(o.get(), kEncerrar, {});
  }
}

TEST_F(Identification, TheSignalOfTheLastResultReturningToYellowKeepsTheCurrentTouchsPictures) {
  // The next person touches while the green signal of the last result still
  // runs; it returns to yellow in the middle of this touch's search.
  for (int g = 0; g < 6; ++g) adicionar(QString::number(g), 1, uint8_t(g), g == 5 ? 90 : 10);
  put(0x6803000B /* IntervaloSinalVerde */, Value::long32(150));
  iniciar();
  tocar(0, 5, 20);
  ASSERT_TRUE(i->sinalVerdeAndando());
  QTemporaryDir dir;
  int32_t gravou = -1;
  bool comImagem = false;
  host->hook = [&](const Raised &e) {
    if (e.name != "UsuarioIdentificado") return;
    comImagem = !i->imagemExibida().isNull();
    Value path = Value::utf8(dir.filePath("toque.bmp").toStdString().c_str()), r;
    callMethod(o.get(), kGravarImagem, {path.get()}, &r);
    gravou = r.get()->v.i4;
  };
  fakeDelay(60);  // six groups: the search outlasts the green signal
  tocar(0, 0, 20);
  host->hook = nullptr;
  fakeDelay(0);
  EXPECT_TRUE(comImagem) << "the touch's picture was cleared under it";
  EXPECT_EQ(gravou, 1) << "GravarImagem had no picture of the touch to write";
}

TEST_F(Identification, AHostLettingGoOfTheControlInAHandlerDoesNotPullItFromUnderTheTouch) {
  // The host drops its last reference to the control from the handler of
  // MinuciasEncontradas; the touch still pumps and searches afterwards and
  // must finish before the control goes.
  struct Sink : component::EventSink {
    component::Ref<component::Object> ref;
    std::vector<int32_t> ids;
    void onEvent(int32_t id, oa_variant *, uint32_t) override {
      ids.push_back(id);
      if (id == CtrlIdentificar::evMinuciasEncontradas) ref = {};
    }
  } sink;
  adicionar("A", 1, 10, 80);
  sink.ref = create("ctrlIdentificar");
  auto *outra = widgetOf<CtrlIdentificar>(sink.ref.get());
  uint32_t cookie = 0;
  ASSERT_EQ(sink.ref->advise(&sink, &cookie), component::kOk);
  bool respondeu = false;  // UsuarioIdentificado was raised before the control went
  QObject::connect(outra, &QObject::destroyed, [&] {
    respondeu = !sink.ids.empty() && sink.ids.back() == CtrlIdentificar::evUsuarioIdentificado;
  });
  QPointer<QObject> viva(outra);
  outra->InicializarBiometrica();
  fakeProbe(10, 20, 0);
  entregarImagem(0, 20, 30);
  waitUntil([&] { return viva.isNull(); });
  EXPECT_TRUE(viva.isNull()) << "the control was never released";
  EXPECT_TRUE(respondeu) << "the control was destroyed in the middle of its touch";
  papilo().finalize();  // the host never stopped it
}

// The host stops the control while its registry or settings screen is open;
// the sensor goes on storing what the reader gives. That old touch is not
// reported at the restart, minutes late as if made then: the first touch
// after the restart is the only answer.
TEST_F(Identification, ATouchStoredWhileStoppedIsNotTakenAtTheRestart) {
  adicionar("A", 1, 10, 80);
  put(kAtivarDesempate, Value::byte(0));
  iniciar();
  callMethod(o.get(), kEncerrar, {});
  ASSERT_FALSE(i->iniciado());
  entregarImagem(3, 20, 30);

  iniciar();
  // Both slots wait for the first poll, which examines slots 0 to 4 in one tick.
  tocar(1, 10, 20);
  waitUntil([&] { return !estado().imagem(1)->fpiNew && !estado().imagem(3)->fpiNew; });
  EXPECT_EQ(host->only({"ImagemDigitalCapturada", "UsuarioIdentificado"}),
            (Lines{"ImagemDigitalCapturada B:1", "UsuarioIdentificado B:1 S:A B:1"}));

  // A control that never stopped keeps the touch that came before its start.
  host.reset();
  callMethod(o.get(), kEncerrar, {});
  o.reset();
  o = create("ctrlIdentificar");
  i = widgetOf<CtrlIdentificar>(o.get());
  host = std::make_unique<Host>(o.get());
  entregarImagem(2, 20, 30);
  iniciar();
  waitUntil([&] { return respostas() > 0; });
  EXPECT_EQ(host->only({"ImagemDigitalCapturada", "UsuarioIdentificado"}),
            (Lines{"ImagemDigitalCapturada B:2", "UsuarioIdentificado B:1 S:A B:2"}));
}
