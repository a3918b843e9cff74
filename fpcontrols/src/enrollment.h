// The enrollment of one finger, without a screen: extraction of a touch, the
// minutiae minimum, the duplicate check through the fast search, the three
// touches combined by the engine, the template stored. ctrlCadastrar runs it
// for every touch and shows what it reports; talvenox-enroll runs it on image
// files and prints it.
#ifndef DACTILOX_ENROLLMENT_H
#define DACTILOX_ENROLLMENT_H

#include "pictures.h"

#include "component/values.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace dactilox {

// One touch after extraction.
struct ToqueExtraido {
  int32_t largura = 0, altura = 0;
  component::Value imagem;     // the image array as extraction left it: binarised
  QByteArray modelo;           // the compressed template, its own length
  RegistroMinucias registro;   // its features
  int32_t minucias() const { return registro.quantidadeMinucias(); }
};

// How one touch is to be enrolled.
struct PedidoCadastro {
  QString usuario;          // the armed user
  uint8_t dedo = 0;         // the armed finger
  bool tresToques = true;   // ModoCadastro = 1
  int minimoPontos = 10;    // NumeroMinimoPontos
  bool verificarDuplicadas = false;
};

// How a touch's processing ended.
enum class Fim {
  Guardado,         // touch 1 or 2 of three kept; the next touch is awaited
  Gravado,          // the template was stored
  PoucosPontos,     // fewer minutiae than the minimum
  Duplicada,        // matches another user's template and the person said no
  NaoCombinou,      // the engine could not combine the three touches
  FalhaMotor,       // the engine could not be called or refused the touch
  FalhaDuplicidade, // the duplicate check could not run
  NaoGravado,       // the store could not write it and the person gave up
  Excluido,         // the user was deleted while the touch was processed
};

// What the enrollment tells its host, in the order it happens.
class OuvinteCadastro {
public:
  virtual ~OuvinteCadastro() = default;
  // The touch's features are known (its count, the binarised image).
  virtual void extraido(const ToqueExtraido &toque) = 0;
  // The touch matches a template of another user: true goes on.
  virtual bool confirmarDuplicidade(const QString &outroUsuario, uint8_t outroDedo) = 0;
  // A progress text ("Processando cadastramento ...").
  virtual void progresso(const QString &texto) = 0;
  // The three touches were combined; base is the touch whose picture goes
  // with the combined features.
  virtual void combinado(const ToqueExtraido &base, const RegistroMinucias &combinado) = 0;
  // The end of the touch. erroMsg: the text the control raises as ErroMsg
  // (empty: none); motivo: a plain account for logs.
  virtual void fim(Fim fim, int guardados, const QString &erroMsg, const QString &motivo) = 0;
};

// The texts of the enrollment, shared by the control and the command.
QString textoPoucosPontos(int32_t encontrados, int exigidos);
extern const QString kTextoProcessando;       // "Processando cadastramento ..."
extern const QString kTextoDuplicidadeTitulo; // "Duplicidade no Cadastro"
extern const QString kTextoDuplicidade;       // the question, lines joined by carriage returns
extern const QString kTextoDuplicidadeCancelada;
extern const QString kTextoUsuarioExcluido;    // the user was deleted during the touch
// "Toque o sensor mais 2 vezes!" after touch 1, "Toque o sensor mais 1 vez" after touch 2.
QString textoProximoToque(int guardados);

class Cadastro {
public:
  // Touches kept of the current three-touch enrollment, 0 to 2 between touches.
  int contagemToques() const { return m_contagem; }
  // InicializarBiometrica: the count starts again.
  void zerar() { m_contagem = 0; }

  // Processes one image (width x height grey bytes) taken from the slot: the
  // engine context is the slot's. The image variant is not changed.
  void processar(int32_t largura, int32_t altura, const oa_variant *imagem, int slot, const PedidoCadastro &pedido,
                 OuvinteCadastro &ouvinte);

private:
  bool gravar(const PedidoCadastro &pedido, const QByteArray &modelo);

  int m_contagem = 0;
  std::array<std::unique_ptr<ToqueExtraido>, 3> m_toques;
  // Whose touches are kept: a touch of another user or finger starts over.
  QString m_usuarioDosToques;
  uint8_t m_dedoDosToques = 0;
};

// Extracts the touch: VBPPExtract, then VBPPDecompressFeatures. Empty, with
// the reason in *erro, when the engine cannot be called or refuses the image.
std::unique_ptr<ToqueExtraido> extrairToque(int32_t largura, int32_t altura, const oa_variant *imagem,
                                            int32_t contexto, QString *erro);

} // namespace dactilox

#endif
