/*
 * Binds each engine call to the shared library on demand: every wrapper asks m_lib for its named
 * function, passing its own slot in m_fn, and returns std::nullopt when the library or function is
 * absent, otherwise the engine's raw int32 result. Papilo is a single instance, reached through
 * instance(). setParameters and definirParametro turn those results into true or false plus a
 * reason text, and reset() empties the slots so the next call looks each function up again.
 */
#include "papilo.h"

#include "component/values.h"

namespace dactilox {

Papilo &Papilo::instance() {
  // A function-local static, built on the first call; C++ makes that construction happen once even
  // with concurrent callers.
  static Papilo p;
  return p;
}

// The two message texts carry %1/%2 placeholders for BoundLibrary to fill.
Papilo::Papilo()
    : m_lib(PAPILO_LIBRARY, "DACTILOX_ENGINE", QStringLiteral("Motor biométrico indisponível: não foi possível carregar %1%2"),
            QStringLiteral("Motor biométrico incompleto: a função %1 não existe em %2")) {}

std::vector<std::string> Papilo::candidatePaths() const { return m_lib.candidatePaths(); }

void Papilo::reset() {
  m_lib.reset();
  m_fn.fill(nullptr);
}

// Expands to a whole function body, so it must be the only statement; fn##_fn is the pointer type
// named by the engine header.
#define PAPILO_CALL(fn, idx, ...)                                   \
  auto f = reinterpret_cast<fn##_fn>(m_lib.symbol(#fn, &m_fn[idx])); \
  if (!f) return std::nullopt;                                      \
  return f(__VA_ARGS__)

std::optional<int32_t> Papilo::initialize() { PAPILO_CALL(VBPPInitialize, kInitialize); }
std::optional<int32_t> Papilo::finalize() { PAPILO_CALL(VBPPFinalize, kFinalize); }
std::optional<int32_t> Papilo::createContext() { PAPILO_CALL(VBPPCreateContext, kCreateContext); }
std::optional<int32_t> Papilo::freeContext(int32_t context) { PAPILO_CALL(VBPPFreeContext, kFreeContext, context); }
std::optional<int32_t> Papilo::setParameter(int32_t id, const oa_variant *value, int32_t context) {
  PAPILO_CALL(VBPPSetParameter, kSetParameter, id, value, context);
}
std::optional<int32_t> Papilo::extract(int32_t width, int32_t height, oa_variant *image, oa_variant *features,
                                       int32_t *size, int32_t context) {
  PAPILO_CALL(VBPPExtract, kExtract, width, height, image, PAPILO_EXTRACT_500, features, size, context);
}
std::optional<int32_t> Papilo::decompressFeatures(oa_variant *features, void *record) {
  PAPILO_CALL(VBPPDecompressFeatures, kDecompress, features, record);
}
std::optional<int32_t> Papilo::identifyStart(oa_variant *probe, int32_t context) {
  PAPILO_CALL(VBPPIdentifyStart, kIdentifyStart, probe, context);
}
std::optional<int32_t> Papilo::identifyNext(oa_variant *templ, DetalheComparacao *detail, int32_t context) {
  // detail must not be null: it is written before the engine is even looked up.
  detail->campos[0] = 20;
  PAPILO_CALL(VBPPIdentifyNext, kIdentifyNext, templ, detail->campos.data(), context);
}
std::optional<int32_t> Papilo::identifyEnd(int32_t context) { PAPILO_CALL(VBPPIdentifyEnd, kIdentifyEnd, context); }
std::optional<int32_t> Papilo::verify(oa_variant *templ, oa_variant *probe, DetalheComparacao *detail,
                                      int32_t context) {
  detail->campos[0] = 20;
  PAPILO_CALL(VBPPVerify, kVerify, templ, probe, detail->campos.data(), context);
}
std::optional<int32_t> Papilo::generalize(int32_t count, oa_variant *touches, oa_variant *features, int32_t *size,
                                          int32_t context) {
  PAPILO_CALL(VBPPGeneralize, kGeneralize, count, touches, features, size, context);
}

#undef PAPILO_CALL

bool Papilo::definirParametro(int32_t id, const oa_variant *value, int32_t context, QString *erro) {
  const std::optional<int32_t> r = setParameter(id, value, context);
  // Zero counts as accepted; only negatives are refusals. With r = -3 the reason is
  // textoRecusado(id, -3); with nullopt it is lastError().
  if (r && *r >= 0) return true;
  // A refusal is not a missing function: lastError() does not tell it.
  if (erro)
    *erro = r ? textoRecusado(id, *r) : lastError();
  return false;
}

QString Papilo::textoRecusado(int32_t id, int32_t code) {
  return QStringLiteral("Motor biométrico recusou o parâmetro %1 (erro %2).").arg(id).arg(code);
}

QString Papilo::textoSemContexto(int32_t code) {
  return QString::number(code) + QStringLiteral(" Motor biométrico não criou um contexto.");
}

bool Papilo::setParameters(int32_t context, int32_t thresholdId, int32_t threshold, QString *erro) {
  // The Values live until return, so the pointers from get() stay valid through each call; &&
  // stops at the first false, leaving later parameters unset.
  component::Value p1000 = component::Value::integer(100);
  component::Value limiar = component::Value::long32(threshold);
  component::Value p220 = component::Value::integer(256);
  return definirParametro(PAPILO_PARAM_1000, p1000.get(), context, erro) &&
         definirParametro(thresholdId, limiar.get(), context, erro) &&
         definirParametro(PAPILO_PARAM_220, p220.get(), context, erro);
}

} // namespace dactilox
