/*
 * The enrollment control builds a label, a read-only user box, three hand glyphs and a 500 ms
 * polling timer, then waits for the host. Every host call (start, stop, arm for a finger, enroll
 * from a file) and every poll is run through emOrdem, so they happen one at a time, in order. An
 * image is shown, but enrolled only while estado().estadoOperacao is 2, which armar sets. It is
 * handed to m_cadastro, which calls back extraido, confirmarDuplicidade, progresso, combinado and
 * finally fim. fim either lights the next glyph or ends the enrollment through concluir, which
 * resets the state to 0 and raises evCadastroConcluido.
 */
#include "ctrl_cadastrar.h"

#include "hand_glyph.h"
#include "papilo.h"
#include "template_store.h"
#include "vistrel_binding.h"

#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace dactilox {

// Maps finger indices 0 to 9, right hand first, thumb to little finger; for example 5 gives
// "Polegar Esquerdo". Any other index gives an empty string, so the prompt in armar then starts
// with " - Toque o sensor!".
QString nomeDedo(int indice) {
  static const char *const kNomes[] = {"Polegar Direito", "Indicador Direito", "Médio Direito",
                                       "Anelar Direito",  "Mínimo Direito",    "Polegar Esquerdo",
                                       "Indicador Esquerdo", "Médio Esquerdo", "Anelar Esquerdo",
                                       "Mínimo Esquerdo"};
  return indice >= 0 && indice < 10 ? QString::fromUtf8(kNomes[indice]) : QString();
}

namespace {

const QString kTextoNaoArmado = QStringLiteral("Inicie o processo de cadastro através do método CadastrarDigital!");
// The starting colors of glyphs 1, 2 and 3, in that order; reset() puts them back.
const QColor kCoresGlifos[3] = {kAmarelo, kVerde, kVermelho};

// WindowText is the palette role a QLabel draws its text with.
void colorir(QWidget *w, const QColor &c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  w->setPalette(p);
}

} // namespace

// Positions are in twips and rounded to pixels by px; for example 4800 twips gives (4800 + 7) / 15
// = 320 px.
CtrlCadastrar::CtrlCadastrar(QWidget *parent)
    : VisualControl({7290, 3720, 4740, 4560, evUsuarioExcluido, evImagemDigitalCapturada}, parent) {
  ampulheta();
  setObjectName(QStringLiteral("ctrlCadastrar"));
  m_legendaUsuario = new QLabel(QStringLiteral("Usuário ..."), this);
  m_legendaUsuario->move(px(4800), px(105));
  QFont legenda(QStringLiteral("Verdana"));
  legenda.setPointSizeF(14.25);
  m_legendaUsuario->setFont(legenda);
  m_legendaUsuario->adjustSize();
  colorir(m_legendaUsuario, Qt::white);
  m_caixaUsuario = new QLineEdit(this);
  m_caixaUsuario->setObjectName(QStringLiteral("usuario"));
  m_caixaUsuario->setReadOnly(true);
  m_caixaUsuario->setAlignment(Qt::AlignCenter);
  m_caixaUsuario->setGeometry(px(4800), px(540), px(2895), px(405));
  m_caixaUsuario->setStyleSheet(QStringLiteral("background: rgb(128,128,128); color: white;"));
  QFont caixa(QStringLiteral("Times New Roman"));
  caixa.setPointSize(12);
  m_caixaUsuario->setFont(caixa);
  // Top-left corners of the three glyphs in twips; each glyph is 1185 by 2295 twips, that is 79 by
  // 153 px.
  const int lugares[3][2] = {{6285, 795}, {5640, 2400}, {4785, 1395}};
  for (int i = 0; i < 3; ++i) {
    m_glifo[i] = new MaoGlifo(kMaoAcima, this);
    m_glifo[i]->setObjectName(QStringLiteral("glifo%1").arg(i + 1));
    m_glifo[i]->setGeometry(px(lugares[i][0]), px(lugares[i][1]), px(1185), px(2295));
    m_glifo[i]->setAttribute(Qt::WA_TranslucentBackground);
    m_glifo[i]->setCor(kCoresGlifos[i]);
  }
  // The bottom band and its label stay above the glyphs.
  band()->raise();
  findChild<QLabel *>(QStringLiteral("mensagem"))->raise();
  // Enabled from the start, but pollImagens returns at once until a start has succeeded and set
  // m_ativa.
  m_tmrNewImage = std::make_unique<IntervalTimer>(this, 500, true, [this] { pollImagens(); });

  // Mode 1 asks for three touches per finger (see processarImagem); the threshold is kept both
  // here and in the shared state that the start passes to the engine.
  estado().estadoOperacao = 0;
  m_modoCadastro = 1;
  setColorirMoldura(0);
  m_limiar = 72;
  estado().limiarCadastro = 72;
  m_numeroMinimoPontos = 10;
  m_indiceSensor = 0;
  estado().imagem(0)->fpiNew = false;
  seta();
}

CtrlCadastrar::~CtrlCadastrar() = default;

QString CtrlCadastrar::caixaUsuario() const { return m_caixaUsuario->text(); }

CtrlCadastrar::EstadoGlifo CtrlCadastrar::glifo(int i) const {
  // Out-of-range indices are clamped rather than refused: 0 reads glyph 1, and 7 reads glyph 3.
  const MaoGlifo *g = m_glifo[std::clamp(i, 1, 3) - 1];
  return {g->isEnabled(), g->cor()};
}

// Turns the frame gray even when colorirMoldura() is off, unlike limparParaNovoDedo and concluir.
void CtrlCadastrar::reset() {
  for (int i = 0; i < 3; ++i) {
    m_glifo[i]->setCor(kCoresGlifos[i]);
    m_glifo[i]->setEnabled(true);
  }
  MolduraCinza();
}

// Glyphs go disabled and white; fim(Guardado) enables them one at a time as touches are stored.
void CtrlCadastrar::limparParaNovoDedo() {
  limparImagens();
  for (MaoGlifo *g : m_glifo) {
    g->setEnabled(false);
    g->setCor(Qt::white);
  }
  if (colorirMoldura()) MolduraCinza();
}

// Pumps so that the colors and the message are painted before the state returns to idle and the
// host hears the result (1 or 0, and the finger).
void CtrlCadastrar::concluir(bool guardado) {
  for (MaoGlifo *g : m_glifo) {
    g->setEnabled(true);
    g->setCor(guardado ? kVerde : kVermelho);
  }
  if (colorirMoldura()) guardado ? MolduraVerde() : MolduraVermelha();
  setMensagem(guardado ? QStringLiteral("Cadastro concluído com sucesso!") : QStringLiteral("Falha no cadastro!"));
  pump();
  estado().estadoOperacao = 0;
  disparar(evCadastroConcluido, uint8_t(guardado ? 1 : 0), m_dedo);
}

void CtrlCadastrar::InicializarBiometrica() {
  emOrdem([this] { inicializar(); });
}

void CtrlCadastrar::inicializar() {
  // A second start while one is running or already done is ignored.
  if (m_ativa || m_iniciando) return;
  m_iniciando = true;
  // Deliberate: a touch the sensor stored while this control was stopped (a
  // kept screen between two employees) is not the next enrollment's first.
  if (m_parada) esquecerImagens(m_indiceSensor);
  ampulheta();
  setMensagem(QStringLiteral("Inicializando ... "));
  pump();
  m_cadastro.zerar();
  // On failure the control stays inactive and the timer's polls keep returning early.
  if (!iniciarMotor(m_indiceSensor, PAPILO_PARAM_ENROLL_THRESHOLD, estado().limiarCadastro, evErroMsg)) {
    m_iniciando = false;
    m_parada = true;  // still stopped: what arrives until a start succeeds is old then
    return;
  }
  setMensagem(QStringLiteral("Inicializando ... "));
  pump();
  estado().estadoOperacao = 0;
  seta();
  m_iniciando = false;
  m_ativa = true;
  m_parada = false;
  disparar(evBiometricaInicializada);
  setMensagem(QStringLiteral("Cadastro de Digitais"));
  m_tmrNewImage->start();
  reset();
  pump();
}

void CtrlCadastrar::EncerrarBiometrica() {
  emOrdem([this] { encerrar(); });
}

void CtrlCadastrar::encerrar() {
  if (!m_ativa) return;
  // Stopped before finalize, so no poll can reach the engine after it is finalized.
  m_tmrNewImage->stop();
  papilo().finalize();
  m_ativa = false;
  m_parada = true;
  disparar(evBiometricaEncerrada);
  setMensagem(QStringLiteral("Biometrica encerrada!"));
  reset();
}

// State 2 is the only state in which processarImagem passes a touch on to m_cadastro.
void CtrlCadastrar::armar(uint8_t indiceDedo, const QString &codUsuario, bool comMensagem) {
  m_usuario = codUsuario;
  m_caixaUsuario->setText(codUsuario);
  estado().estadoOperacao = 2;
  m_dedo = indiceDedo;
  if (comMensagem) setMensagem(nomeDedo(indiceDedo) + QStringLiteral(" - Toque o sensor!"));
  limparParaNovoDedo();
}

void CtrlCadastrar::CadastrarDigital(uint8_t indiceDedo, QString codUsuario) {
  emOrdem([this, indiceDedo, codUsuario] { armar(indiceDedo, codUsuario, true); });
}

void CtrlCadastrar::CadastrarImagemArquivo(uint8_t indiceDedo, QString codUsuario, QString pathArquivo) {
  emOrdem([this, indiceDedo, codUsuario, pathArquivo] { cadastrarArquivo(indiceDedo, codUsuario, pathArquivo); });
}

void CtrlCadastrar::cadastrarArquivo(uint8_t indiceDedo, const QString &codUsuario, const QString &path) {
  // Mode 2 makes the request single-touch for this file only; the previous mode is restored at the
  // end. A blank path leaves the control armed, waiting for the sensor.
  const uint8_t modo = m_modoCadastro;
  m_modoCadastro = 2;
  armar(indiceDedo, codUsuario, false);
  if (!path.trimmed().isEmpty()) {
    setMensagem(QStringLiteral("Cadastrando imagem do arquivo ..."));
    pump();
    int32_t largura = 0, altura = 0;
    component::Value imagem;
    const QByteArray nome = path.toLocal8Bit();
    const std::optional<int32_t> r = vistrel().loadImageFromFile(nome.constData(), &largura, &altura, imagem.get());
    // An empty optional means the call itself failed, so the binding's own error is reported; a
    // nonzero result means the file could not be read.
    if (r && *r == 0) {
      processarImagem(largura, altura, imagem.get(), 0);
    } else {
      // Nothing was read: a failure, never a touch of an empty image.
      disparar(evErroMsg, r ? QStringLiteral("Não foi possível ler a imagem do arquivo: ") + path : vistrel().lastError());
      concluir(false);
    }
  }
  m_modoCadastro = modo;
}

void CtrlCadastrar::setRigidezCadastro(int16_t v) {
  m_limiar = limiarDeRigidez(v);
  estado().limiarCadastro = m_limiar;
  enviarLimiar(m_indiceSensor, PAPILO_PARAM_ENROLL_THRESHOLD, m_limiar, evErroMsg);
}

void CtrlCadastrar::pollImagens() {
  // While a touch is processed, or a store operation pumps (the duplicate
  // check would search a half-loaded memory), the next image waits in its slot.
  if (!m_ativa || processando() || store::emOperacao()) return;
  emOrdem([this] {
    tomarImagens(m_indiceSensor, [this](int slot, const FingerPrintImage &tomada) {
      processarImagem(tomada.fpiWidth, tomada.fpiHeight, tomada.fpiImage.get(), slot);
    });
  });
}

void CtrlCadastrar::processarImagem(int32_t largura, int32_t altura, const oa_variant *imagem, int slot) {
  // The image is shown before the armed check, so a touch made while not armed still appears,
  // along with a notice.
  if (m_stopProcess) return;
  mostrarImagem(imagemMetade(largura, altura, imagem), imagemCinza(largura, altura, imagem));
  // Only an armed enrollment takes a touch (the identification control's
  // state 1 is not one).
  if (estado().estadoOperacao != 2) {
    store::informar(kTextoNaoArmado);
    return;
  }
  PedidoCadastro pedido;
  pedido.usuario = m_usuario;
  pedido.dedo = m_dedo;
  pedido.tresToques = m_modoCadastro == 1;
  pedido.minimoPontos = m_numeroMinimoPontos;
  pedido.verificarDuplicadas = m_verificarDuplicadas;
  m_cadastro.processar(largura, altura, imagem, slot, pedido, *this);
}

void CtrlCadastrar::extraido(const ToqueExtraido &toque) {
  // Kept so fim can report the count with evBaixoNumeroPontos.
  m_ultimasMinucias = toque.minucias();
  const QImage binarizada = imagemBinarizada(toque.largura, toque.altura, toque.imagem.get());
  mostrarFiguraMinucias(figuraMinucias(binarizada, toque.registro));
  disparar(evMinuciasEncontradas, m_ultimasMinucias);
  pump();
}

bool CtrlCadastrar::confirmarDuplicidade(const QString &, uint8_t) {
  disparar(evDigitaisDuplicadas);
  // The answer goes back to m_cadastro, which decides whether to go on enrolling the duplicate.
  return store::perguntar(kTextoDuplicidadeTitulo, kTextoDuplicidade);
}

void CtrlCadastrar::progresso(const QString &texto) {
  setMensagem(texto);
  pump();
}

void CtrlCadastrar::combinado(const ToqueExtraido &base, const RegistroMinucias &combinado) {
  // The base touch's picture at its own size (the touches may differ in size).
  const QImage binarizada = imagemBinarizada(base.largura, base.altura, base.imagem.get());
  mostrarFiguraMinucias(figuraMinucias(binarizada, combinado));
}

void CtrlCadastrar::fim(Fim fim, int guardados, const QString &erroMsg, const QString &) {
  switch (fim) {
  case Fim::Guardado:
    // guardados is the number of touches stored so far; for example 2 enables glyph 2, and the
    // enrollment stays armed for the next touch.
    m_glifo[std::clamp(guardados, 1, 3) - 1]->setEnabled(true);
    setMensagem(textoProximoToque(guardados));
    return;
  case Fim::Gravado:
    concluir(true);
    return;
  // Falls through to the failure path after reporting the minutiae of the last touch.
  case Fim::PoucosPontos:
    disparar(evBaixoNumeroPontos, m_ultimasMinucias);
    break;
  default:
    break;
  }
  if (!erroMsg.isEmpty()) disparar(evErroMsg, erroMsg);
  concluir(false);
}

} // namespace dactilox
