// Enrollment through ctrlCadastrar on the real engine (libPPVBP42) and
// Vistrel, with prints drawn by fpsynth: three touches of one finger are
// combined and stored, and a later touch of that finger is found by the
// search; a second person enrolling that finger is warned; touches of
// different fingers do not combine; an image with no print is refused.
#include "ctrl_cadastrar.h"
#include "papilo.h"
#include "shared_state.h"
#include "template_search.h"
#include "template_store.h"
#include "test_support.h"

#include "fpsynth/fpsynth.h"
#include "sqlconnect/SqlConnect.h"
#include "sqlconnect/TemplateSchema.h"
#include "template_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <map>

using namespace dactilox;
using namespace dactilox::test;
using component::Value;

namespace {

// Runs ctrlCadastrar on the real engine against a temporary SQLite template store, feeding it
// fpsynth prints through sensor slot 0 as a reader would. The engine is opened once per suite.
// Each test empties the in-memory template groups, creates the store file and connection, and
// creates the control with a message box that counts questions and answers them No. It then starts
// biometrics with the duplicate check on. tocar delivers one image and reads the control's answer
// from recorded events, identificar runs a separate extraction and search, and linhas counts
// stored rows.
const char *const kAdmin = "enroll_engine_admin";

// Finger ids whose first touches the engine combines at the default strictness.
constexpr uint32_t kDedo = 3, kOutroDedo = 5, kTerceiroDedo = 8;

// Copies the pixels into a new byte array held by a Value, the form both the slot's image and
// papilo().extract take here.
Value imagem(const std::vector<uint8_t> &px) {
  oa_array *a = oa_array_create(OA_UI1, 0, uint32_t(px.size()));
  std::copy(px.begin(), px.end(), static_cast<uint8_t *>(a->data));
  return Value::array(a);
}

fpsynth::Image toque(uint32_t finger, uint32_t n) {
  // One master per finger is kept across calls and tests, so touches 1 to 5 of finger 3 are all
  // impressions of the same master.
  static std::map<uint32_t, fpsynth::Master> masters;
  auto it = masters.find(finger);
  if (it == masters.end()) it = masters.emplace(finger, fpsynth::make_master(finger)).first;
  return fpsynth::impress(it->second, n).image;
}

class RealEnrollment : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(openRealEngine());
  }
  static void TearDownTestSuite() {
    closeRealEngine();
  }
  void SetUp() override {
    // Emptying the groups first keeps templates from an earlier test out of the duplicate check
    // and the search.
    for (auto &g : estado().gruposDigitais) g.reset();
    ASSERT_TRUE(m_dir.isValid());
    estado().banco = ConfiguracaoBanco{};
    QString error;
    m_admin = arquivoDeModelos(m_dir.filePath("biometrica.mdb"), kAdmin, &error);
    ASSERT_TRUE(m_admin.isOpen()) << error.toStdString();
    ASSERT_TRUE(store::OpenConnection());
    o = create("ctrlCadastrar");
    c = widgetOf<CtrlCadastrar>(o.get());
    rec = std::make_unique<Recorder>(o.get());
    // Question boxes are counted and answered No, other boxes get Ok, so no box waits for a
    // person.
    store::definirCaixaMensagem([this](store::Icone icone, const QString &, bool) {
      perguntas += icone == store::Icone::Pergunta;
      return icone == store::Icone::Pergunta ? store::Resposta::Nao : store::Resposta::Ok;
    });
    // With the check on, enrolling a finger that is already stored searches the stored templates
    // and raises the question.
    c->setVerificarDigitaisDuplicadas(1);
    c->InicializarBiometrica();
    ASSERT_TRUE(c->iniciado()) << c->mensagem().toStdString();
  }
  void TearDown() override {
    c->EncerrarBiometrica();
    rec.reset();
    store::CloseConnection();
    for (auto &g : estado().gruposDigitais) g.reset();
    estado().banco = ConfiguracaoBanco{};
    m_admin = QSqlDatabase();
    sqlconnect::close(kAdmin);
    ensureApp();
  }
  // The answer to one touch: "" while touches are collected, else the
  // CadastroConcluido arguments.
  std::string tocar(const fpsynth::Image &im) {
    rec->clear();
    FingerPrintImage *img = estado().imagem(0);
    img->fpiWidth = im.width;
    img->fpiHeight = im.height;
    img->fpiImage = imagem(im.pixels);
    // Setting fpiNew last publishes the image; the control clears it when it takes the image, and
    // the wait also covers the processing that follows, for up to 20 s.
    img->fpiNew = true;
    waitUntil([&] { return !img->fpiNew && !c->processando(); }, 20000);
    for (const Raised &e : rec->events)
      if (e.name == "CadastroConcluido") return e.args[0] + " " + e.args[1];
    return "";
  }
  std::string erro() const {
    for (const Raised &e : rec->events)
      if (e.name == "ErroMsg") return e.args[0];
    return "";
  }
  // Who the full search names for a touch, "" for nobody.
  static QString identificar(const fpsynth::Image &im) {
    Value px = imagem(im.pixels), features;
    int32_t size = 0;
    // Slot 0's sensor context, the same one the control's extraction uses.
    const int32_t ctx = estado().contextosSensor[0];
    if (papilo().extract(im.width, im.height, px.get(), features.get(), &size, ctx) != 0) return "extract failed";
    const QByteArray probe(static_cast<const char *>(features.get()->v.array->data), size);
    *estado().resultado(0) = ResultadoSensorSlot{};
    esvaziarCandidatos();
    estado().tempoEsgotado = false;
    if (Identify(probe, 0, ctx, 0) != Busca::Concluida) return "search failed";
    // An empty QString means nobody matched, unlike the failure strings above.
    return estado().resultado(0)->identificado ? estado().resultado(0)->codUsuario : QString();
  }
  int linhas() {
    QSqlQuery q(m_admin);
    q.exec("SELECT COUNT(*) FROM tblBiometrica");
    // Returns -1 when the count query returns no row.
    return q.next() ? q.value(0).toInt() : -1;
  }

  QTemporaryDir m_dir;
  QSqlDatabase m_admin;
  component::Ref<component::Object> o;
  CtrlCadastrar *c = nullptr;
  std::unique_ptr<Recorder> rec;
  int perguntas = 0;
};

} // namespace

TEST_F(RealEnrollment, ThreeTouchesEnrollAFingerThatALaterTouchFinds) {
  c->CadastrarDigital(1, "E3");
  EXPECT_EQ(tocar(toque(kDedo, 1)), "");
  EXPECT_EQ(tocar(toque(kDedo, 2)), "");
  // The third touch combines and stores; the second argument is the armed finger, 1, as B:6 later
  // is finger 6.
  EXPECT_EQ(tocar(toque(kDedo, 3)), "B:1 B:1") << erro();
  EXPECT_EQ(linhas(), 1);
  EXPECT_EQ(c->figuraMinuciasExibida().size(), QSize(326, 357));
  EXPECT_EQ(identificar(toque(kDedo, 4)), "E3@@");
  EXPECT_EQ(identificar(toque(kOutroDedo, 1)), "");

  // Another person touching that finger: the warning, answered No.
  c->setModoCadastro(2);
  c->CadastrarDigital(6, "OUTRO");
  // The No answer fails the enrollment for finger 6 and leaves the row count at 1.
  EXPECT_EQ(tocar(toque(kDedo, 5)), "B:0 B:6");
  EXPECT_EQ(rec->count("DigitaisDuplicadas"), 1);
  EXPECT_EQ(perguntas, 1);
  EXPECT_EQ(linhas(), 1);
}

TEST_F(RealEnrollment, TouchesOfDifferentFingersAndBlankImagesAreRefused) {
  c->CadastrarDigital(2, "M");
  EXPECT_EQ(tocar(toque(kDedo, 1)), "");
  EXPECT_EQ(tocar(toque(kOutroDedo, 1)), "");
  // The third touch, of yet another finger, ends the enrollment as a failure and empties the kept
  // count.
  EXPECT_EQ(tocar(toque(kTerceiroDedo, 1)), "B:0 B:2");
  EXPECT_EQ(c->contagemToques(), 0);
  EXPECT_EQ(linhas(), 0);

  c->CadastrarDigital(2, "M");
  fpsynth::Image branca;
  branca.width = 326;
  branca.height = 357;
  // An all-white image of the size fpsynth draws, 326 x 357, as checked in the first test.
  branca.pixels.assign(326 * 357, 255);
  EXPECT_EQ(tocar(branca), "B:0 B:2");
  // rfind at position 0 checks only the prefix, since the engine's error number follows it.
  EXPECT_EQ(erro().rfind("S:Não foi possível ler a digital (erro ", 0), 0u) << erro();
  EXPECT_EQ(c->contagemToques(), 0);
}
