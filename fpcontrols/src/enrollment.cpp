#include "enrollment.h"

#include "control_support.h"
#include "papilo.h"
#include "shared_state.h"
#include "template_search.h"
#include "template_store.h"

#include <algorithm>
#include <cstring>

namespace dactilox {

const QString kTextoProcessando = QStringLiteral("Processando cadastramento ...");
const QString kTextoDuplicidadeTitulo = QStringLiteral("Duplicidade no Cadastro");
const QString kTextoDuplicidade =
    QStringLiteral("Foi encontrada na base de dados uma digital identica ou similar a digital em processo de "
                   "cadastramento.") +
    QStringLiteral("\r") +
    QStringLiteral("O cadastramento desta digital poderá implicar em futuras falsas identificações.") +
    QStringLiteral("\r") + QStringLiteral("Prosseguir com o cadastramento?");
const QString kTextoDuplicidadeCancelada =
    QStringLiteral("Cadastramento cancelado pelo usuário em função a duplicidade de digitais na base!");

const QString kTextoUsuarioExcluido =
    QStringLiteral("Cadastramento cancelado: o usuário foi excluído durante o cadastro!");

QString textoPoucosPontos(int32_t encontrados, int exigidos) {
  return QStringLiteral("O número de pontos encontrados é inferior ao mínimo exigido! "
                        "Pontos encontrados: %1 / Pontos exigidos: %2")
      .arg(encontrados)
      .arg(exigidos);
}

QString textoProximoToque(int guardados) {
  return guardados == 1 ? QStringLiteral("Toque o sensor mais 2 vezes!") : QStringLiteral("Toque o sensor mais 1 vez");
}

namespace {

// The compressed template of a features array: its first size bytes.
QByteArray bytesDoModelo(const component::Value &features, int32_t size) {
  const oa_array *a = features.kind() == (OA_ARRAY | OA_UI1) ? features.get()->v.array : nullptr;
  if (!a || !a->data) return {};
  const int64_t n = std::clamp<int64_t>(size, 0, a->count);
  return QByteArray(static_cast<const char *>(a->data), qsizetype(n));
}

// A features array of the engine's full size holding the template, as the
// engine takes the touches to combine.
component::Value arrayDeModelo(const QByteArray &modelo) {
  oa_array *a = oa_array_create(OA_UI1, 0, PAPILO_FEATURES_SIZE);
  std::memcpy(a->data, modelo.constData(), size_t(std::min<qsizetype>(modelo.size(), PAPILO_FEATURES_SIZE)));
  return component::Value::array(a);
}

enum class Duplicidade { Nenhuma, OutroUsuario, Falhou };

// The fast search over the templates in memory. A match with the user's own
// template (another finger, or this one enrolled before) is no duplicate.
Duplicidade verificarDuplicidade(const QByteArray &sonda, const QString &usuario, int32_t contexto, int slot,
                                 ResultadoSensorSlot *achado) {
  SharedState &s = estado();
  ResultadoSensorSlot *r = s.resultado(slot);
  if (!r) return Duplicidade::Falhou;
  r->identificado = false;
  if (s.limiarIdentificacao == 0) s.limiarIdentificacao = s.limiarCadastro;
  // TempoEsgotado is left as the identification control left it: set, the
  // search visits no group and reports no duplicate.
  // Unlike a plain fast search, the user's own templates do not end it: met
  // first, they would hide another user's matching template.
  const Busca busca = Identify(sonda, 1, contexto, slot, &usuario);
  if (busca == Busca::Falhou && !r->identificado) return Duplicidade::Falhou;
  *achado = *r;
  return r->identificado && r->codUsuario != usuario ? Duplicidade::OutroUsuario : Duplicidade::Nenhuma;
}

} // namespace

std::unique_ptr<ToqueExtraido> extrairToque(int32_t largura, int32_t altura, const oa_variant *imagem,
                                            int32_t contexto, QString *erro) {
  auto t = std::make_unique<ToqueExtraido>();
  t->largura = largura;
  t->altura = altura;
  // The engine leaves the binarised image in the array it is given; the
  // caller's image stays as it was.
  if (imagem) oa_variant_copy(t->imagem.get(), imagem);
  component::Value features;
  int32_t size = 0;
  const std::optional<int32_t> r = papilo().extract(largura, altura, t->imagem.get(), features.get(), &size, contexto);
  if (!r) {
    *erro = papilo().lastError();
    return nullptr;
  }
  auto recusada = [&](int32_t codigo) {
    *erro = QStringLiteral("Não foi possível ler a digital (erro %1 do motor biométrico).").arg(codigo);
    return nullptr;
  };
  if (*r < 0) return recusada(*r);
  t->modelo = bytesDoModelo(features, size);
  t->registro.limpar();
  const std::optional<int32_t> dec = papilo().decompressFeatures(features.get(), t->registro.data());
  if (!dec) {
    *erro = papilo().lastError();
    return nullptr;
  }
  // Refused features would read as no minutiae at all: "too few" is not the reason.
  if (*dec < 0) return recusada(*dec);
  return t;
}

bool Cadastro::gravar(const PedidoCadastro &pedido, const QByteArray &modelo) {
  const int32_t size = int32_t(modelo.size());
  if (!store::AddRecordDB(pedido.usuario, modelo, size, pedido.dedo)) return false;
  if (estado().banco.carregarDigitais == 1) store::AddRecordMemory(pedido.usuario, modelo, size, pedido.dedo);
  return true;
}

void Cadastro::processar(int32_t largura, int32_t altura, const oa_variant *imagem, int slot,
                         const PedidoCadastro &pedido, OuvinteCadastro &ouvinte) {
  const int32_t *ctx = estado().contexto(slot);
  const int32_t contexto = ctx ? *ctx : 0;
  // The pumps and boxes of this touch run host code, which may delete the
  // user: the touch then neither keeps nor stores anything for that user,
  // or the deletion would be undone.
  store::ExclusoesDurante exclusoes;
  auto excluido = [&] {
    if (!exclusoes.excluido(pedido.usuario)) return false;
    m_contagem = 0;
    for (auto &t : m_toques) t.reset();
    ouvinte.fim(Fim::Excluido, 0, kTextoUsuarioExcluido, QStringLiteral("the employee was deleted meanwhile"));
    return true;
  };

  QString erro;
  std::unique_ptr<ToqueExtraido> toque = extrairToque(largura, altura, imagem, contexto, &erro);
  if (!toque) {
    ouvinte.fim(Fim::FalhaMotor, m_contagem, erro, QStringLiteral("extraction failed: ") + erro);
    return;
  }
  ouvinte.extraido(*toque);

  const int32_t pontos = toque->minucias();
  if (pontos < pedido.minimoPontos) {
    ouvinte.fim(Fim::PoucosPontos, m_contagem, textoPoucosPontos(pontos, pedido.minimoPontos),
                QStringLiteral("%1 minutiae, %2 required").arg(pontos).arg(pedido.minimoPontos));
    return;
  }

  if (pedido.verificarDuplicadas) {
    ResultadoSensorSlot achado;
    switch (verificarDuplicidade(toque->modelo, pedido.usuario, contexto, slot, &achado)) {
    case Duplicidade::Falhou: {
      // Templates left unsearched are not "no duplicate".
      const QString why = papilo().lastError();
      const QString texto = QStringLiteral("Não foi possível verificar digitais duplicadas!") +
                            (why.isEmpty() ? QString() : QStringLiteral(" ") + why);
      ouvinte.fim(Fim::FalhaDuplicidade, m_contagem, texto, QStringLiteral("duplicate search failed"));
      return;
    }
    case Duplicidade::OutroUsuario:
      if (!ouvinte.confirmarDuplicidade(achado.codUsuario, achado.indiceDedo)) {
        ouvinte.fim(Fim::Duplicada, m_contagem, kTextoDuplicidadeCancelada,
                    QStringLiteral("matches finger %1 of employee %2; not enrolled")
                        .arg(achado.indiceDedo)
                        .arg(achado.codUsuario));
        return;
      }
      break;
    case Duplicidade::Nenhuma: break;
    }
  }

  if (excluido()) return;
  if (!pedido.tresToques) {
    ouvinte.progresso(kTextoProcessando);
    if (excluido()) return;
    if (!gravar(pedido, toque->modelo)) {
      if (excluido()) return;
      ouvinte.fim(Fim::NaoGravado, 0, QString(), QStringLiteral("the template store did not take the template"));
      return;
    }
    ouvinte.fim(Fim::Gravado, 0, QString(), QStringLiteral("stored from one touch"));
    return;
  }

  // Touches of another enrollment are never combined with this one's.
  if (m_contagem > 0 && (m_usuarioDosToques != pedido.usuario || m_dedoDosToques != pedido.dedo)) m_contagem = 0;
  m_usuarioDosToques = pedido.usuario;
  m_dedoDosToques = pedido.dedo;
  const int n = ++m_contagem;
  m_toques[size_t(n - 1)] = std::move(toque);
  ouvinte.progresso(kTextoProcessando);
  if (excluido()) return;
  if (n < 3) {
    ouvinte.fim(Fim::Guardado, n, QString(), QStringLiteral("touch %1 of 3 kept").arg(n));
    return;
  }

  m_contagem = 0;
  ouvinte.progresso(kTextoProcessando);
  oa_array *lista = oa_array_create(OA_VARIANT, 0, 3);
  for (size_t k = 0; k < 3; ++k)
    arrayDeModelo(m_toques[k]->modelo).moveTo(static_cast<oa_variant *>(lista->data) + k);
  component::Value toques = component::Value::array(lista);
  component::Value combinado;
  int32_t size = 0;
  const std::optional<int32_t> r = papilo().generalize(3, toques.get(), combinado.get(), &size, contexto);
  const std::array<std::unique_ptr<ToqueExtraido>, 3> usados = std::move(m_toques);
  if (!r) {
    const QString why = papilo().lastError();
    ouvinte.fim(Fim::FalhaMotor, 0, why, QStringLiteral("combining failed: ") + why);
    return;
  }
  if (*r < 0 || *r > 2) {
    ouvinte.fim(Fim::NaoCombinou, 0, QString(),
                QStringLiteral("the engine could not combine the three touches into one finger (result %1)").arg(*r));
    return;
  }
  RegistroMinucias registro;
  papilo().decompressFeatures(combinado.get(), registro.data());
  ouvinte.combinado(*usados[size_t(*r)], registro);
  const QByteArray modelo = bytesDoModelo(combinado, size);
  if (excluido()) return;
  if (!gravar(pedido, modelo)) {
    if (excluido()) return;
    ouvinte.fim(Fim::NaoGravado, 0, QString(), QStringLiteral("the template store did not take the template"));
    return;
  }
  ouvinte.fim(Fim::Gravado, 0, QString(),
              QStringLiteral("stored from three touches (picture of touch %1, %2 minutiae)")
                  .arg(*r + 1)
                  .arg(registro.quantidadeMinucias()));
}

} // namespace dactilox
