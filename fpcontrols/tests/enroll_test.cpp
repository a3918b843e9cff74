// Enrollment by ctrlCadastrar with the fake engine, whose extraction,
// minutiae counts, scores and combination results the tests set, on a real
// SQLite template store: three touches, refused touches, the duplicate check
// and its answers, the combination's picture, StopProcess, the load switch,
// enrollment from a file, and calls arriving while a touch is processed.
#include "ctrl_cadastrar.h"
#include "enrollment.h"
#include "papilo.h"
#include "shared_state.h"
#include "template_store.h"
#include "test_support.h"

#include "sqlconnect/SqlConnect.h"
#include "sqlconnect/TemplateSchema.h"
#include "template_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <utility>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) {
  for (const QString &s : l) *os << '"' << s.toStdString() << "\" ";
}
QT_END_NAMESPACE

using namespace dactilox;
using namespace dactilox::test;
using component::Value;

namespace {

using Lines = std::vector<std::string>;
const char *const kAdmin = "enroll_test_admin";

using Host = Recorder;

// One box the control showed.
struct Caixa {
  store::Icone icone;
  QString texto;
};

class Enrollment : public ::testing::Test {
protected:
  void SetUp() override {
    ensureApp();
    useEngine("libfake_ppvbp42.so");
    clearEngineCalls();
    limpar();
    ASSERT_TRUE(m_dir.isValid());
    estado().banco = ConfiguracaoBanco{};
    QString error;
    m_admin = arquivoDeModelos(m_dir.filePath("biometrica.mdb"), kAdmin, &error);
    ASSERT_TRUE(m_admin.isOpen()) << error.toStdString();
    ASSERT_TRUE(store::OpenConnection());
    estado().contextosSensor = {11, 12, 13, 14, 15};
    o = create("ctrlCadastrar");
    c = widgetOf<CtrlCadastrar>(o.get());
    host = std::make_unique<Host>(o.get());
    // After create(), which puts the recording box of every test back.
    instalarCaixa();
  }
  void instalarCaixa() {
    store::definirCaixaMensagem([this](store::Icone icone, const QString &texto, bool podeRepetir) {
      caixas.push_back({icone, texto});
      if (icone == store::Icone::Pergunta) {
        // Runs once: the hook is taken out before it runs.
        const std::function<void()> f = std::exchange(naPergunta, nullptr);
        if (f) f();
        return resposta;
      }
      return podeRepetir ? store::Resposta::Desistir : store::Resposta::Ok;
    });
  }
  void TearDown() override {
    host.reset();
    c->EncerrarBiometrica();
    store::CloseConnection();
    limpar();
    estado().banco = ConfiguracaoBanco{};
    estado().contextosSensor = {};
    estado().tempoEsgotado = false;
    m_admin = QSqlDatabase();
    sqlconnect::close(kAdmin);
    ensureApp();  // the recording box of every test again
  }
  static void limpar() {
    for (auto &g : estado().gruposDigitais) g.reset();
    for (int s = 0; s < kSlots; ++s) {
      estado().imagem(s)->fpiNew = false;
      *estado().resultado(s) = ResultadoSensorSlot{};
    }
  }
  static void adicionar(const QString &code, uint8_t finger, uint8_t key, uint8_t score) {
    auto &g = estado().gruposDigitais[key];
    if (!g) g.emplace();
    g->push_back({code, finger, fakeTemplate(key, score)});
  }
  void iniciar() {
    c->InicializarBiometrica();
    ASSERT_TRUE(c->iniciado());
    host->clear();
  }
  // A 20 x 30 image of one grey level in the slot, as the sensor puts it
  // there; waits until the control has taken and processed it.
  void tocar(int key, int minutiae, uint8_t fill = 90, int slot = 0, int extractResult = 0) {
    fakeProbe(key, minutiae, extractResult);
    FingerPrintImage *img = estado().imagem(slot);
    oa_array *a = oa_array_create(OA_UI1, 0, 600);
    std::fill_n(static_cast<uint8_t *>(a->data), 600, fill);
    img->fpiWidth = 20;
    img->fpiHeight = 30;
    img->fpiImage = Value::array(a);
    img->fpiNew = true;
    waitUntil([&] { return !img->fpiNew && !c->processando(); });
    ASSERT_FALSE(img->fpiNew) << "the touch was not taken";
  }
  // The messages shown since the mark.
  QStringList mensagensDesde(qsizetype marca) const { return c->mensagensMostradas().mid(marca); }
  qsizetype marca() const { return c->mensagensMostradas().size(); }
  // Rows of the template table: "code/finger".
  QStringList linhas() {
    QSqlQuery q(m_admin);
    EXPECT_TRUE(q.exec("SELECT CodUsuario, IndiceDedo FROM tblBiometrica ORDER BY CodUsuario, IndiceDedo"));
    QStringList out;
    while (q.next()) out << q.value(0).toString() + "/" + q.value(1).toString();
    return out;
  }
  static bool naMemoria(const QString &code, uint8_t finger) {
    for (const auto &g : estado().gruposDigitais)
      if (g)
        for (const FingerprintRecord &r : *g)
          if (r.codUsuario == code && r.indiceDedo == finger) return true;
    return false;
  }
  std::string glifos() const {
    std::string out;
    for (int i = 1; i <= 3; ++i) {
      const CtrlCadastrar::EstadoGlifo g = c->glifo(i);
      out += g.habilitado ? "on " : "off ";
      out += g.cor.name().toStdString() + (i < 3 ? " " : "");
    }
    return out;
  }
  // A raw grey file (.dat) that Vistrel reads: 20-byte header, rows top first.
  QString arquivoDat(const QString &name, int w, int h, uint8_t fill) {
    QByteArray b(20, '\0');
    auto put = [&](int at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
    put(12, h);
    put(16, w);
    b.append(QByteArray(w * h, char(fill)));
    const QString path = m_dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
    return path;
  }

  QTemporaryDir m_dir;
  QSqlDatabase m_admin;
  component::Ref<component::Object> o;
  CtrlCadastrar *c = nullptr;
  std::unique_ptr<Host> host;
  std::vector<Caixa> caixas;
  store::Resposta resposta = store::Resposta::Nao;
  std::function<void()> naPergunta;
};

} // namespace

TEST_F(Enrollment, ThreeGoodTouchesAreCombinedAndStored) {
  iniciar();
  c->CadastrarDigital(1, "123");
  EXPECT_EQ(c->caixaUsuario(), "123");
  EXPECT_EQ(c->mensagem(), "Indicador Direito - Toque o sensor!");
  EXPECT_EQ(estado().estadoOperacao, 2);
  EXPECT_EQ(glifos(), "off #ffffff off #ffffff off #ffffff");

  struct Passo {
    QStringList mensagens;
    int contagem;
    const char *glifos;
  };
  const Passo passos[] = {
      {{"Processando cadastramento ...", "Toque o sensor mais 2 vezes!"}, 1, "on #ffffff off #ffffff off #ffffff"},
      {{"Processando cadastramento ...", "Toque o sensor mais 1 vez"}, 2, "on #ffffff on #ffffff off #ffffff"},
      {{"Processando cadastramento ...", "Processando cadastramento ...", "Cadastro concluído com sucesso!"}, 0,
       "on #00ff00 on #00ff00 on #00ff00"},
  };
  for (const Passo &p : passos) {
    SCOPED_TRACE(p.contagem);
    const qsizetype m = marca();
    tocar(7, 20);
    EXPECT_EQ(mensagensDesde(m), p.mensagens);
    EXPECT_EQ(c->contagemToques(), p.contagem);
    EXPECT_EQ(glifos(), p.glifos);
  }
  EXPECT_EQ(host->only({"ImagemDigitalCapturada", "MinuciasEncontradas", "CadastroConcluido", "ErroMsg"}),
            (Lines{"ImagemDigitalCapturada B:0", "MinuciasEncontradas L:20", "ImagemDigitalCapturada B:0",
                   "MinuciasEncontradas L:20", "ImagemDigitalCapturada B:0", "MinuciasEncontradas L:20",
                   "CadastroConcluido B:1 B:1"}));
  EXPECT_NE(engineCalls().find("VBPPGeneralize 3 keys 7,7,7 ctx 11"), std::string::npos) << engineCalls();
  EXPECT_EQ(linhas(), QStringList{"123/1"});
  EXPECT_TRUE(naMemoria("123", 1));
  EXPECT_EQ(estado().estadoOperacao, 0);
  EXPECT_TRUE(c->imagemExibida().size() == QSize(10, 15)) << "the half-size picture of the last touch";
}

TEST_F(Enrollment, TooFewMinutiaeFailsAndKeepsTheCount) {
  iniciar();
  c->CadastrarDigital(4, "55");
  tocar(7, 20);
  ASSERT_EQ(c->contagemToques(), 1);
  host->clear();
  tocar(7, 9);
  EXPECT_EQ(host->only({"BaixoNumeroPontos", "ErroMsg", "CadastroConcluido"}),
            (Lines{"BaixoNumeroPontos L:9",
                   "ErroMsg S:O número de pontos encontrados é inferior ao mínimo exigido! Pontos encontrados: 9 / "
                   "Pontos exigidos: 10",
                   "CadastroConcluido B:0 B:4"}));
  EXPECT_EQ(c->mensagem(), "Falha no cadastro!");
  EXPECT_EQ(glifos(), "on #ff0000 on #ff0000 on #ff0000");
  EXPECT_EQ(c->contagemToques(), 1) << "a refused touch leaves the count";
  EXPECT_EQ(estado().estadoOperacao, 0);
  EXPECT_TRUE(linhas().isEmpty());

  // The same finger again goes on from the kept touch; another finger starts over.
  c->CadastrarDigital(4, "55");
  tocar(7, 20);
  EXPECT_EQ(c->contagemToques(), 2);
  EXPECT_EQ(c->mensagem(), "Toque o sensor mais 1 vez");
  c->CadastrarDigital(5, "55");
  tocar(7, 20);
  EXPECT_EQ(c->contagemToques(), 1) << "touches of another finger are not combined with this one's";

  // A restart empties the count.
  c->EncerrarBiometrica();
  c->InicializarBiometrica();
  EXPECT_EQ(c->contagemToques(), 0);
}

TEST_F(Enrollment, ATouchTheEngineCannotReadFailsWithItsReasonAndKeepsTheCount) {
  struct Case {
    const char *name;
    int extractResult, decompressResult;
    const char *erro;
  };
  const Case cases[] = {
      {"image refused", -4, 0, "ErroMsg S:Não foi possível ler a digital (erro -4 do motor biométrico)."},
      // Not "too few minutiae": how many there are is unknown.
      {"features refused", 0, -6, "ErroMsg S:Não foi possível ler a digital (erro -6 do motor biométrico)."},
  };
  iniciar();
  c->CadastrarDigital(4, "55");
  tocar(7, 20);
  ASSERT_EQ(c->contagemToques(), 1);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    host->clear();
    c->CadastrarDigital(4, "55");
    fakeDecompressResult(k.decompressResult);
    tocar(7, 20, 90, 0, k.extractResult);
    fakeDecompressResult(0);
    EXPECT_EQ(host->only({"BaixoNumeroPontos", "ErroMsg", "CadastroConcluido"}),
              (Lines{k.erro, "CadastroConcluido B:0 B:4"}));
    EXPECT_EQ(c->contagemToques(), 1) << "the kept touch stays";
    EXPECT_TRUE(linhas().isEmpty());
  }
}

TEST_F(Enrollment, ATemplateTooShortToStoreFailsTheEnrollment) {
  // The engine hands back a template with no group key: storing it would
  // report an enrolled finger that can never be found.
  struct Case {
    uint8_t modo;  // ModoCadastro
    int touches;
  };
  iniciar();
  for (const Case &k : {Case{2, 1}, Case{1, 3}}) {
    SCOPED_TRACE(int(k.modo));
    c->setModoCadastro(k.modo);
    c->CadastrarDigital(4, "55");
    host->clear();
    fakeFeaturesSize(1);
    for (int t = 0; t < k.touches; ++t) tocar(7, 20);
    fakeFeaturesSize(4);
    EXPECT_EQ(host->only({"CadastroConcluido"}), Lines{"CadastroConcluido B:0 B:4"});
    EXPECT_EQ(c->mensagem().toStdString(), "Falha no cadastro!");
    EXPECT_TRUE(linhas().isEmpty());
  }
}

TEST_F(Enrollment, DuplicateCheck) {
  struct Case {
    const char *name;
    const char *outro;      // whose template matches (score 90) in memory
    uint8_t outroDedo;
    bool tempoEsgotado;
    store::Resposta resposta;
    Lines events;
    bool asked, stored;
  };
  const Case cases[] = {
      {"another user, Yes", "OUTRO", 3, false, store::Resposta::Sim,
       {"DigitaisDuplicadas", "CadastroConcluido B:1 B:2"}, true, true},
      {"another user, No", "OUTRO", 3, false, store::Resposta::Nao,
       {"DigitaisDuplicadas",
        "ErroMsg S:Cadastramento cancelado pelo usuário em função a duplicidade de digitais na base!",
        "CadastroConcluido B:0 B:2"},
       true, false},
      {"another finger of the same user", "77", 6, false, store::Resposta::Nao, {"CadastroConcluido B:1 B:2"}, false,
       true},
      {"time-out flag left set: no search", "OUTRO", 3, true, store::Resposta::Nao, {"CadastroConcluido B:1 B:2"},
       false, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    limpar();
    QSqlQuery(m_admin).exec("DELETE FROM tblBiometrica");
    adicionar(k.outro, k.outroDedo, 7, 90);
    estado().tempoEsgotado = k.tempoEsgotado;
    resposta = k.resposta;
    caixas.clear();
    clearEngineCalls();
    c->setModoCadastro(2);
    c->setVerificarDigitaisDuplicadas(1);
    iniciar();
    c->CadastrarDigital(2, "77");
    tocar(7, 20);
    EXPECT_EQ(host->only({"DigitaisDuplicadas", "ErroMsg", "CadastroConcluido"}), k.events);
    ASSERT_EQ(caixas.size(), k.asked ? 1u : 0u);
    if (k.asked) {
      EXPECT_EQ(caixas[0].icone, store::Icone::Pergunta);
      EXPECT_EQ(caixas[0].texto, kTextoDuplicidade);
    }
    EXPECT_EQ(linhas(), k.stored ? QStringList{"77/2"} : QStringList{});
    if (k.tempoEsgotado) {
      EXPECT_EQ(engineVisits(), "") << "no group is searched";
      EXPECT_TRUE(estado().tempoEsgotado) << "the flag is the identification's to clear";
    } else {
      EXPECT_EQ(engineVisits(), "7");
    }
    c->EncerrarBiometrica();
  }

  // Switched off: no search at all.
  limpar();
  adicionar("OUTRO", 3, 7, 90);
  clearEngineCalls();
  c->setVerificarDigitaisDuplicadas(0);
  iniciar();
  c->CadastrarDigital(2, "88");
  tocar(7, 20);
  EXPECT_EQ(host->only({"DigitaisDuplicadas", "CadastroConcluido"}), Lines{"CadastroConcluido B:1 B:2"});
  EXPECT_EQ(engineCalls().find("VBPPIdentifyStart"), std::string::npos);
}

TEST_F(Enrollment, DuplicateCheckLooksPastTheArmedUsersOwnTemplates) {
  // Re-enrolling a finger: the user's own old template is met first, in the
  // probe's own group; another user's matching template lies one group on.
  struct Case {
    const char *name;
    uint8_t proprioDedo;  // the armed user's template in group 7 (score 90)
    Lines events;
  };
  const Case cases[] = {
      {"the same finger enrolled before", 2,
       {"DigitaisDuplicadas",
        "ErroMsg S:Cadastramento cancelado pelo usuário em função a duplicidade de digitais na base!",
        "CadastroConcluido B:0 B:2"}},
      {"another finger of the same user", 6,
       {"DigitaisDuplicadas",
        "ErroMsg S:Cadastramento cancelado pelo usuário em função a duplicidade de digitais na base!",
        "CadastroConcluido B:0 B:2"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    limpar();
    QSqlQuery(m_admin).exec("DELETE FROM tblBiometrica");
    adicionar("77", k.proprioDedo, 7, 90);
    adicionar("OUTRO", 3, 8, 90);
    resposta = store::Resposta::Nao;
    caixas.clear();
    clearEngineCalls();
    c->setModoCadastro(2);
    c->setVerificarDigitaisDuplicadas(1);
    iniciar();
    c->CadastrarDigital(2, "77");
    tocar(7, 20);
    EXPECT_EQ(host->only({"DigitaisDuplicadas", "ErroMsg", "CadastroConcluido"}), k.events);
    EXPECT_EQ(caixas.size(), 1u) << "the question about OUTRO's template";
    EXPECT_TRUE(linhas().isEmpty());
    EXPECT_EQ(engineVisits(), "7,8");
    c->EncerrarBiometrica();
  }

  // Only the user's own template matches: no question, the finger is stored.
  limpar();
  QSqlQuery(m_admin).exec("DELETE FROM tblBiometrica");
  adicionar("77", 2, 7, 90);
  caixas.clear();
  clearEngineCalls();
  iniciar();
  c->CadastrarDigital(2, "77");
  tocar(7, 20);
  EXPECT_EQ(host->only({"DigitaisDuplicadas", "CadastroConcluido"}), Lines{"CadastroConcluido B:1 B:2"});
  EXPECT_TRUE(caixas.empty());
  EXPECT_EQ(linhas(), QStringList{"77/2"});
}

TEST_F(Enrollment, TheCombinationShowsTheTouchItNames) {
  // Touch 1 and 3 are dark, touch 2 light: the picture tells which was used.
  struct Case {
    int result;
    const char *shade;  // of the minutiae picture away from the drawn features
    const char *concluido;
  };
  const Case cases[] = {{0, "dark", "CadastroConcluido B:1 B:0"},
                        {1, "light", "CadastroConcluido B:1 B:0"},
                        {2, "dark", "CadastroConcluido B:1 B:0"},
                        {-7, "none", "CadastroConcluido B:0 B:0"},
                        // Past the three touches: names none of them.
                        {3, "none", "CadastroConcluido B:0 B:0"}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.result);
    limpar();
    QSqlQuery(m_admin).exec("DELETE FROM tblBiometrica");
    iniciar();
    c->CadastrarDigital(0, "9");
    tocar(7, 20, 0);
    tocar(7, 20, 250);
    fakeGeneralize(k.result);
    c->mostrarFiguraMinucias(QImage());
    tocar(7, 20, 0);
    EXPECT_EQ(host->only({"CadastroConcluido"}), Lines{k.concluido});
    EXPECT_EQ(c->contagemToques(), 0);
    const QImage figura = c->figuraMinuciasExibida();
    if (k.result < 0 || k.result > 2) {
      EXPECT_TRUE(linhas().isEmpty());
      EXPECT_EQ(c->mensagem(), "Falha no cadastro!");
    } else {
      ASSERT_EQ(figura.size(), QSize(20, 30));
      // The green palette keeps green high; red follows the grey level.
      const int nivel = qRed(figura.pixel(12, 25));
      EXPECT_EQ(nivel > 128 ? "light" : "dark", std::string(k.shade));
      EXPECT_EQ(linhas(), QStringList{"9/0"});
    }
    c->EncerrarBiometrica();
  }
}

TEST_F(Enrollment, StopProcessTouchBeforeArmingAndTheLoadSwitch) {
  iniciar();
  // A touch before CadastrarDigital: the information box, nothing else.
  estado().estadoOperacao = 1;  // the identification control's state is no armed enrollment
  tocar(7, 20);
  ASSERT_EQ(caixas.size(), 1u);
  EXPECT_EQ(caixas[0].icone, store::Icone::Informacao);
  EXPECT_EQ(caixas[0].texto, "Inicie o processo de cadastro através do método CadastrarDigital!");
  EXPECT_EQ(host->names(), (std::vector<std::string>{"ImagemDigitalCapturada"}));
  EXPECT_EQ(engineCalls().find("VBPPExtract"), std::string::npos);

  // StopProcess: the image is taken and announced, nothing else happens.
  c->CadastrarDigital(1, "5");
  c->setStopProcess(true);
  host->clear();
  clearEngineCalls();
  const qsizetype m = marca();
  tocar(7, 20);
  EXPECT_EQ(host->names(), (std::vector<std::string>{"ImagemDigitalCapturada"}));
  EXPECT_TRUE(mensagensDesde(m).isEmpty());
  EXPECT_TRUE(c->imagemExibida().isNull());
  EXPECT_EQ(engineCalls(), "");
  c->setStopProcess(false);

  // Load switch 0: the table only, until the next full load.
  estado().banco.carregarDigitais = 0;
  c->setModoCadastro(2);
  tocar(7, 20);
  EXPECT_EQ(host->only({"CadastroConcluido"}), Lines{"CadastroConcluido B:1 B:1"});
  EXPECT_EQ(linhas(), QStringList{"5/1"});
  EXPECT_FALSE(naMemoria("5", 1));
  ASSERT_TRUE(store::LoadData());
  EXPECT_TRUE(naMemoria("5", 1));
}

TEST_F(Enrollment, FromAFile) {
  const QString fifo = m_dir.filePath("pipe.dat");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString bom = arquivoDat("bom.dat", 40, 50, 100);
  struct Case {
    const char *name;
    QString path;
    Lines events;
    int estadoDepois;
    QStringList rows;
  };
  const QString faltando = m_dir.filePath("nada.tif");
  const Case cases[] = {
      {"blank path: armed, nothing else", "   ", {}, 2, {}},
      {"missing file", faltando,
       {"ErroMsg S:Não foi possível ler a imagem do arquivo: " + faltando.toStdString(), "CadastroConcluido B:0 B:3"},
       0, {}},
      {"a FIFO", fifo,
       {"ErroMsg S:Não foi possível ler a imagem do arquivo: " + fifo.toStdString(), "CadastroConcluido B:0 B:3"}, 0,
       {}},
      {"a good file, one touch", bom, {"MinuciasEncontradas L:20", "CadastroConcluido B:1 B:3"}, 0, {"F1/3"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    iniciar();
    clearEngineCalls();
    c->setModoCadastro(1);
    c->CadastrarImagemArquivo(3, "F1", k.path);
    EXPECT_EQ(host->only({"ErroMsg", "MinuciasEncontradas", "CadastroConcluido"}), k.events);
    EXPECT_EQ(c->modoCadastro(), 1) << "ModoCadastro is restored";
    EXPECT_EQ(c->caixaUsuario(), "F1");
    EXPECT_EQ(estado().estadoOperacao, k.estadoDepois);
    EXPECT_EQ(linhas(), k.rows);
    EXPECT_EQ(engineCalls().find("VBPPGeneralize"), std::string::npos);
    if (!k.rows.isEmpty()) {
      EXPECT_NE(engineCalls().find("VBPPExtract 40x50 500 ctx 11"), std::string::npos) << "slot 0's context";
    }
    if (k.path.trimmed().isEmpty()) {
      EXPECT_EQ(c->mensagem(), "Cadastro de Digitais") << "no finger message";
    }
    c->EncerrarBiometrica();
  }
}

TEST_F(Enrollment, CallsDuringATouchWaitForIt) {
  const QString bom = arquivoDat("bom.dat", 40, 50, 100);
  adicionar("OUTRO", 3, 7, 90);
  c->setModoCadastro(2);
  c->setVerificarDigitaisDuplicadas(1);
  iniciar();
  c->CadastrarDigital(1, "A");
  resposta = store::Resposta::Sim;
  bool esperou = false;
  // While the duplicate question is up the host calls in and a new image arrives.
  naPergunta = [&] {
    c->CadastrarImagemArquivo(2, "B", bom);
    c->CadastrarDigital(4, "C");
    FingerPrintImage *img = estado().imagem(0);
    oa_array *a = oa_array_create(OA_UI1, 0, 600);
    img->fpiWidth = 20;
    img->fpiHeight = 30;
    img->fpiImage = Value::array(a);
    img->fpiNew = true;
    waitUntil([] { return false; }, 700);
    esperou = img->fpiNew && host->count("CadastroConcluido") == 0 && c->usuarioArmado() == "A";
  };
  fakeProbe(7, 20);
  entregarImagem(0, 20, 30);
  waitUntil([&] { return host->count("CadastroConcluido") >= 2 && !c->processando(); });
  EXPECT_TRUE(esperou) << "nothing ran and no image was taken while the touch was processed";
  EXPECT_EQ(host->only({"CadastroConcluido"}), (Lines{"CadastroConcluido B:1 B:1", "CadastroConcluido B:1 B:2"}));
  EXPECT_EQ(c->usuarioArmado(), "C") << "the queued calls ran in order";
  EXPECT_EQ(c->caixaUsuario(), "C");
  // The image that waited is taken at the next poll, for the armed finger of C.
  waitUntil([&] { return host->count("CadastroConcluido") >= 3; });
  EXPECT_EQ(host->only({"CadastroConcluido"}).back(), "CadastroConcluido B:1 B:4");
  EXPECT_EQ(linhas(), (QStringList{"A/1", "B/2", "C/4"}));
}

TEST_F(Enrollment, AUserDeletedDuringATouchIsNotStoredAgainByIt) {
  // The host deletes a user from a handler while a touch of an enrollment is
  // processed: the touch must not store that user again afterwards.
  enum class Quando { Minucias, Pergunta, CaixaDeErro };
  struct Case {
    const char *name;
    uint8_t modo;       // ModoCadastro
    int toquesAntes;    // three-touch mode: touches kept before the one that sees the deletion
    Quando quando;
    const char *excluido;
    QStringList linhas;  // rows of tblBiometrica afterwards
    bool naMemoria;      // A/1 in memory afterwards
    const char *concluido;
  };
  const Case cases[] = {
      {"one touch, from MinuciasEncontradas", 2, 0, Quando::Minucias, "A", {"X/0"}, false, "CadastroConcluido B:0 B:1"},
      {"one touch, at the duplicate question", 2, 0, Quando::Pergunta, "A", {"X/0"}, false,
       "CadastroConcluido B:0 B:1"},
      {"one touch, at the error box of the write", 2, 0, Quando::CaixaDeErro, "A", {"X/0"}, false,
       "CadastroConcluido B:0 B:1"},
      {"third touch, from MinuciasEncontradas", 1, 2, Quando::Minucias, "A", {"X/0"}, false,
       "CadastroConcluido B:0 B:1"},
      {"second touch, from MinuciasEncontradas", 1, 1, Quando::Minucias, "A", {"X/0"}, false,
       "CadastroConcluido B:0 B:1"},
      {"another user deleted", 2, 0, Quando::Minucias, "X", {"A/1", "A/5"}, true, "CadastroConcluido B:1 B:1"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    limpar();
    QSqlQuery(m_admin).exec("DELETE FROM tblBiometrica");
    ASSERT_TRUE(store::AddRecordDB("A", fakeTemplate(9, 0), 40, 5));
    ASSERT_TRUE(store::AddRecordDB("X", fakeTemplate(9, 0), 40, 0));
    ASSERT_TRUE(store::LoadData());
    adicionar("OUTRO", 3, 7, 90);
    resposta = store::Resposta::Sim;
    c->setModoCadastro(k.modo);
    c->setVerificarDigitaisDuplicadas(k.quando == Quando::Pergunta ? 1 : 0);
    iniciar();
    c->CadastrarDigital(1, "A");
    for (int i = 0; i < k.toquesAntes; ++i) tocar(8, 20);
    ASSERT_EQ(c->contagemToques(), k.toquesAntes);
    int32_t excluiu = 1;
    const QString excluido = k.excluido;
    auto excluir = [&] { excluiu = c->ExcluirUsuario(excluido); };
    host->hook = [&](const Raised &e) {
      if (k.quando == Quando::Minucias && e.name == "MinuciasEncontradas") excluir();
    };
    if (k.quando == Quando::Pergunta) naPergunta = excluir;
    if (k.quando == Quando::CaixaDeErro) {
      // The first write fails; while its box is up the user is deleted and
      // the person tries again.
      ASSERT_TRUE(QSqlQuery(m_admin).exec("CREATE TRIGGER falha BEFORE INSERT ON tblBiometrica "
                                          "BEGIN SELECT RAISE(ABORT, 'disco cheio'); END"));
      store::definirCaixaMensagem([&](store::Icone, const QString &, bool podeRepetir) {
        if (!podeRepetir) return store::Resposta::Ok;
        QSqlQuery(m_admin).exec("DROP TRIGGER falha");
        excluir();
        return store::Resposta::Repetir;
      });
    }
    host->clear();
    tocar(8, 20);
    host->hook = nullptr;
    EXPECT_EQ(excluiu, -1) << "the deletion ran at once and found the user";
    EXPECT_EQ(host->only({"CadastroConcluido"}), Lines{k.concluido});
    EXPECT_EQ(linhas(), k.linhas);
    EXPECT_EQ(naMemoria("A", 1), k.naMemoria);
    EXPECT_FALSE(naMemoria(excluido, excluido == QStringLiteral("A") ? 5 : 0));
    EXPECT_EQ(c->contagemToques(), 0) << "no touch of the deleted user is kept";
    c->EncerrarBiometrica();
    QSqlQuery(m_admin).exec("DROP TRIGGER IF EXISTS falha");
    naPergunta = nullptr;
    instalarCaixa();
  }
}

TEST_F(Enrollment, AnImageArrivingDuringImagemDigitalCapturadaWaitsItsTurn) {
  // The next image comes in while the host's handler of the capture event
  // runs a box: each image is one touch, none is kept twice.
  iniciar();
  c->CadastrarDigital(1, "A");
  std::vector<QSize> processadas;
  bool once = false;
  host->hook = [&](const Raised &e) {
    if (e.name == "MinuciasEncontradas") processadas.push_back(c->imagemExibida().size());
    if (e.name != "ImagemDigitalCapturada" || once) return;
    once = true;
    entregarImagem(0, 40, 50);
    waitUntil([] { return false; }, 600);
  };
  tocar(7, 20);
  waitUntil([&] { return processadas.size() == 2 && !c->processando(); });
  host->hook = nullptr;
  EXPECT_EQ(processadas, (std::vector<QSize>{QSize(10, 15), QSize(20, 25)}));
  EXPECT_EQ(c->contagemToques(), 2);
}

TEST_F(Enrollment, AHostLettingGoOfTheControlInAHandlerDoesNotPullItFromUnderTheTouch) {
  // The host closes its enrollment window from a handler of a touch's event
  // (here ErroMsg, before the failure is shown and CadastroConcluido raised),
  // dropping its last reference to the control. The control must outlive the
  // rest of the touch, which still pumps and raises CadastroConcluido.
  struct Sink : component::EventSink {
    component::Ref<component::Object> ref;
    const char *soltarEm = "";
    std::vector<std::string> nomes;
    void onEvent(int32_t id, oa_variant *, uint32_t) override {
      static const char *const kNomes[] = {"", "CadastroConcluido", "BiometricaInicializada", "BiometricaEncerrada",
                                           "ImagemDigitalCapturada", "MinuciasEncontradas", "Msg", "ErroMsg",
                                           "BaixoNumeroPontos", "DigitaisDuplicadas", "UsuarioExcluido"};
      nomes.push_back(id >= 1 && id <= 10 ? kNomes[id] : "?");
      if (nomes.back() == soltarEm) ref = {};
    }
  };
  for (const char *soltarEm : {"ErroMsg", "MinuciasEncontradas"}) {
    SCOPED_TRACE(soltarEm);
    Sink sink;
    sink.ref = create("ctrlCadastrar");
    sink.soltarEm = soltarEm;
    auto *outro = widgetOf<CtrlCadastrar>(sink.ref.get());
    uint32_t cookie = 0;
    ASSERT_EQ(sink.ref->advise(&sink, &cookie), component::kOk);
    bool fimDoToque = false;  // CadastroConcluido was raised before the control went
    QObject::connect(outro, &QObject::destroyed, [&] {
      fimDoToque = !sink.nomes.empty() && sink.nomes.back() == "CadastroConcluido";
    });
    QPointer<QObject> vivo(outro);
    outro->InicializarBiometrica();
    outro->CadastrarDigital(1, "123");
    fakeProbe(7, 5);  // too few minutiae: ErroMsg, then the failure
    entregarImagem(0, 20, 30);
    waitUntil([&] { return vivo.isNull(); });
    EXPECT_TRUE(vivo.isNull()) << "the control was never released";
    EXPECT_TRUE(fimDoToque) << "the control was destroyed in the middle of its touch";
    papilo().finalize();  // the host never stopped it
  }
}

// A kept enrollment screen stops the control between two employees; a touch
// the sensor stored meanwhile (the last employee touching again) is not the
// next employee's first touch.
TEST_F(Enrollment, ATouchStoredWhileStoppedIsNotTakenAtTheRestart) {
  iniciar();
  c->EncerrarBiometrica();
  ASSERT_FALSE(c->iniciado());
  FingerPrintImage *img = estado().imagem(0);
  oa_array *a = oa_array_create(OA_UI1, 0, 600);
  std::fill_n(static_cast<uint8_t *>(a->data), 600, uint8_t(90));
  img->fpiWidth = 20;
  img->fpiHeight = 30;
  img->fpiImage = Value::array(a);
  img->fpiNew = true;

  iniciar();
  c->CadastrarDigital(1, "123");
  // Left in its slot, the old image would be taken by the first poll.
  waitUntil([&] { return !img->fpiNew && !c->processando(); });
  tocar(7, 20);
  EXPECT_EQ(c->contagemToques(), 1);
  EXPECT_EQ(host->only({"ImagemDigitalCapturada"}), (Lines{"ImagemDigitalCapturada B:0"}));
}

TEST_F(Enrollment, TheMinimumOfMinutiaeIsTheHostsAndATouchReachingItIsKept) {
  // NumeroMinimoPontos is the fewest minutiae a touch may have.
  struct Case {
    uint8_t minimo;  // NumeroMinimoPontos
    int pontos;      // the touch's minutiae
    bool kept;
  };
  const Case cases[] = {{10, 10, true}, {10, 9, false}, {12, 11, false}, {12, 12, true}, {4, 5, true}};
  c->setModoCadastro(2);
  iniciar();
  for (const Case &k : cases) {
    SCOPED_TRACE(::testing::Message() << int(k.minimo) << " required, " << k.pontos << " found");
    QSqlQuery(m_admin).exec("DELETE FROM tblBiometrica");
    c->setNumeroMinimoPontos(k.minimo);
    c->CadastrarDigital(2, "M");
    host->clear();
    tocar(7, k.pontos);
    const Lines refused{"BaixoNumeroPontos L:" + std::to_string(k.pontos),
                        "ErroMsg S:" + textoPoucosPontos(k.pontos, k.minimo).toStdString(), "CadastroConcluido B:0 B:2"};
    EXPECT_EQ(host->only({"BaixoNumeroPontos", "ErroMsg", "CadastroConcluido"}),
              k.kept ? Lines{"CadastroConcluido B:1 B:2"} : refused);
    EXPECT_EQ(linhas(), k.kept ? QStringList{"M/2"} : QStringList{});
  }
}

TEST_F(Enrollment, KeptTouchesAreCombinedOnlyForTheSameUserAndFinger) {
  // Two touches kept, then the control is armed again: touches of another
  // person would end up in that person's template.
  struct Case {
    const char *name;
    const char *usuario;
    uint8_t dedo;
    int contagem;  // touches kept after the next touch
  };
  const Case cases[] = {{"the same user and finger go on", "55", 4, 0},
                        {"another finger starts over", "55", 5, 1},
                        {"another user starts over", "56", 4, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    QSqlQuery(m_admin).exec("DELETE FROM tblBiometrica");
    c->EncerrarBiometrica();
    iniciar();
    c->CadastrarDigital(4, "55");
    tocar(7, 20);
    tocar(7, 20);
    ASSERT_EQ(c->contagemToques(), 2);
    c->CadastrarDigital(k.dedo, k.usuario);
    tocar(8, 20);
    EXPECT_EQ(c->contagemToques(), k.contagem);
    EXPECT_EQ(linhas(), k.contagem == 0 ? QStringList{"55/4"} : QStringList{});
  }
}

TEST_F(Enrollment, TheCombinedTemplateIsStoredFromTheTouchesInTheirOrder) {
  iniciar();
  c->CadastrarDigital(3, "K");
  tocar(7, 20);
  tocar(8, 20);
  // The combination gets a group key of its own, none of the touches'.
  host->hook = [](const Raised &e) {
    if (e.name == "MinuciasEncontradas") fakeProbe(42, 20);
  };
  tocar(9, 20);
  host->hook = nullptr;
  EXPECT_NE(engineCalls().find("VBPPGeneralize 3 keys 7,8,9 ctx"), std::string::npos) << engineCalls();
  EXPECT_EQ(host->only({"CadastroConcluido"}), Lines{"CadastroConcluido B:1 B:3"});
  QSqlQuery q(m_admin);
  ASSERT_TRUE(q.exec("SELECT CodUsuario, IndiceDedo, BioFeatures, BioSize FROM tblBiometrica"));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toString() + "/" + q.value(1).toString(), "K/3");
  EXPECT_EQ(q.value(2).toByteArray(), fakeTemplate(42, 0));
  EXPECT_EQ(q.value(3).toInt(), 4);
  EXPECT_FALSE(q.next());
  ASSERT_TRUE(estado().gruposDigitais[42].has_value());
  ASSERT_EQ(estado().gruposDigitais[42]->size(), 1u);
  EXPECT_EQ(estado().gruposDigitais[42]->front().codUsuario, "K");
  EXPECT_EQ(estado().gruposDigitais[42]->front().bioFeatures, fakeTemplate(42, 0));
  for (int key : {7, 8, 9}) EXPECT_FALSE(estado().gruposDigitais[size_t(key)].has_value()) << key;
}

TEST_F(Enrollment, TheDuplicateCheckAnswersFromItsOwnSearchOnly) {
  const std::string cancelado =
      "ErroMsg S:Cadastramento cancelado pelo usuário em função a duplicidade de digitais na base!";
  struct Case {
    const char *name;
    bool deixado;                 // the identification left a match of OUTRO in the slot
    int32_t limiarIdentificacao;  // 0: none set yet
    uint8_t score;                // of OUTRO's template in the probe's group
    int startResult;              // VBPPIdentifyStart
    Lines events;
    QStringList rows;
  };
  const Case cases[] = {
      {"a match the identification left, none now", true, 72, 50, 0, {"CadastroConcluido B:1 B:2"}, {"77/2"}},
      {"no identification threshold: the enrollment's, not below", false, 0, 50, 0, {"CadastroConcluido B:1 B:2"},
       {"77/2"}},
      {"no identification threshold: the enrollment's, above", false, 0, 90, 0,
       {"DigitaisDuplicadas", cancelado, "CadastroConcluido B:0 B:2"}, {}},
      {"the search cannot run", false, 72, 90, -3,
       {"ErroMsg S:Não foi possível verificar digitais duplicadas!", "CadastroConcluido B:0 B:2"}, {}},
  };
  const int32_t limiarAntes = estado().limiarIdentificacao;
  c->setModoCadastro(2);
  c->setVerificarDigitaisDuplicadas(1);
  iniciar();
  resposta = store::Resposta::Nao;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    limpar();
    QSqlQuery(m_admin).exec("DELETE FROM tblBiometrica");
    adicionar("OUTRO", 3, 7, k.score);
    if (k.deixado) *estado().resultado(0) = ResultadoSensorSlot{true, false, "OUTRO", 3};
    estado().limiarIdentificacao = k.limiarIdentificacao;
    fakeStartResult(k.startResult);
    c->CadastrarDigital(2, "77");
    host->clear();
    tocar(7, 20);
    fakeStartResult(0);
    Lines events = host->only({"DigitaisDuplicadas", "ErroMsg", "CadastroConcluido"});
    // The failed search's text may go on with the engine's reason.
    for (std::string &e : events)
      if (e.rfind("ErroMsg S:Não foi possível verificar", 0) == 0) e = e.substr(0, e.find('!') + 1);
    EXPECT_EQ(events, k.events);
    EXPECT_EQ(linhas(), k.rows);
    if (k.limiarIdentificacao == 0) {
      EXPECT_EQ(estado().limiarIdentificacao, 72) << "the enrollment's threshold";
    }
  }
  estado().limiarIdentificacao = limiarAntes;
}
