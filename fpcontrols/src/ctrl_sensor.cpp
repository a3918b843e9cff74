#include "ctrl_sensor.h"

#include "papilo.h"
#include "shared_state.h"
#include "trace_log.h"

#include "qdx/qdxcom.h"

#include <QPointer>
#include <QSocketNotifier>

namespace dactilox {

namespace {
// The scanner layer's own code for "no device connected": an empty
// enumeration is a start failure with the text the component gives it.
constexpr int32_t kNenhumLeitor = static_cast<int32_t>(0x80042F13u);
} // namespace

// Receives the scanner's Image events (on the GUI thread, from PumpMessages).
class CtrlSensor::Receptor : public component::EventSink {
public:
  explicit Receptor(CtrlSensor *dono) : m_dono(dono) {}
  void onEvent(int32_t dispid, oa_variant *args, uint32_t argc) override {
    if (dispid != qdxcom::kImage || argc != 3 || !m_dono) return;
    const oa_variant *w = oa_variant_deref(&args[0]);
    const oa_variant *h = oa_variant_deref(&args[1]);
    if (!w || !h || w->kind != OA_I4 || h->kind != OA_I4) return;
    m_dono->receberImagem(w->v.i4, h->v.i4, &args[2]);
  }

private:
  QPointer<CtrlSensor> m_dono;
};

CtrlSensor::CtrlSensor(QWidget *parent) : PictureControl(Picture::Reader, 1005, 1110, parent) {
  setObjectName(QStringLiteral("ctrlSensor"));
  m_indiceSensor = 0;
  FingerPrintImage *slot0 = estado().imagem(0);
  slot0->fpiNew = false;
  slot0->fpiRunning = false;
}

CtrlSensor::~CtrlSensor() { liberarLeitor(); }

void CtrlSensor::falha(const QString &detalhe) {
  disparar(evErroMsg, QStringLiteral("Erro ao inicializar o sensor: ") + detalhe);
  pump();
}

bool CtrlSensor::abrirLeitor(int32_t *numero, QString *descricao) {
  using namespace component;
  std::string erro;
  int32_t rc = createInstance(qdxcom::kClsidManager, &m_gerenciador, &erro);
  if (rc < 0 || !m_gerenciador) {
    // No manager, so nobody to ask for a description: the component layer's own.
    *numero = rc < 0 ? rc : kClassNotRegistered;
    *descricao = QString::fromStdString(erro.empty() ? std::string(resultText(*numero)) : erro);
    m_gerenciador.reset();
    return false;
  }
  ErrorInfo e;
  // A failed call: its number and the text the component gave with it.
  auto falhou = [&](int32_t codigo) {
    *numero = codigo;
    *descricao = QString::fromStdString(e.text);
    return false;
  };
  if ((rc = callMethod(m_gerenciador.get(), qdxcom::kInitialize, {}, nullptr, &e)) < 0) return falhou(rc);

  // The component's notices are delivered on this (the GUI) thread.
  Value fd;
  if ((rc = getProperty(m_gerenciador.get(), qdxcom::kNotifyHandle, &fd, &e)) < 0) return falhou(rc);
  m_avisos = std::make_unique<QSocketNotifier>(fd.get()->v.i4, QSocketNotifier::Read);
  QObject::connect(m_avisos.get(), &QSocketNotifier::activated, this, [this] {
    if (m_gerenciador) callMethod(m_gerenciador.get(), qdxcom::kPumpMessages, {});
  });

  oa_variant ids;
  oa_variant_init(&ids);
  Value ref = Value::refTo(&ids);
  if ((rc = callMethod(m_gerenciador.get(), qdxcom::kEnumDeviceIds, {ref.get()}, nullptr, &e)) < 0) {
    oa_variant_clear(&ids);
    return falhou(rc);
  }
  std::u16string primeiro;
  if (oa_array *lista = oa_variant_array(&ids, OA_VARIANT); lista && lista->count > 0) {
    const auto *v = static_cast<const oa_variant *>(oa_array_element(lista, lista->lower));
    if (v && v->kind == OA_STR && v->v.str) primeiro.assign(v->v.str, oa_str_len(v->v.str));
  }
  oa_variant_clear(&ids);
  // No reader at all is a failure even with a serial set: nothing can be opened.
  if (primeiro.empty()) {
    *numero = kNenhumLeitor;
    return false;
  }

  const std::u16string id = m_serial.isEmpty() ? primeiro : m_serial.toStdU16String();
  oa_variant saida;
  oa_variant_init(&saida);
  Value idValue = Value::string(id), saidaRef = Value::refTo(&saida);
  rc = callMethod(m_gerenciador.get(), qdxcom::kCreateScanner, {idValue.get(), saidaRef.get()}, nullptr, &e);
  Ref<Object> scanner(qdxcom::takeObject(&saida));
  oa_variant_clear(&saida);
  if (rc < 0 || !scanner) return falhou(rc < 0 ? rc : kNenhumLeitor);
  m_receptor = std::make_unique<Receptor>(this);
  if ((rc = scanner->advise(m_receptor.get(), &m_cookie)) < 0) return falhou(rc);
  m_scanner = scanner;
  if ((rc = callMethod(m_scanner.get(), qdxcom::kStartCapturing, {}, nullptr, &e)) < 0) return falhou(rc);
  return true;
}

void CtrlSensor::liberarLeitor() {
  using namespace component;
  // Every failure here is ignored: a stop always completes.
  if (m_scanner) {
    callMethod(m_scanner.get(), qdxcom::kStopCapturing, {});
    if (m_cookie) m_scanner->unadvise(m_cookie);
    m_cookie = 0;
    m_scanner.reset();
  }
  m_receptor.reset();
  m_avisos.reset();
  if (m_gerenciador) {
    callMethod(m_gerenciador.get(), qdxcom::kFinalize, {});
    m_gerenciador.reset();
  }
}

// Both pump and raise their events before the started flag changes, so a
// start or stop asked for meanwhile waits and then runs (rather than being
// ignored, or opening the reader twice, or raising SensorEncerrado twice).
void CtrlSensor::InicializarSensor() { emOrdem([this] { inicializar(); }); }

void CtrlSensor::EncerrarSensor() { emOrdem([this] { encerrar(); }); }

void CtrlSensor::inicializar() {
  if (m_ativo) return;
  disparar(evInicializandoSensor);
  pump();
  const std::optional<int32_t> ctx = papilo().createContext();
  if (!ctx) {
    falha(papilo().lastError());
    return;
  }
  // Below 0 is the engine's failure code, not a context: no slot may hold it.
  if (*ctx < 0) {
    falha(Papilo::textoSemContexto(*ctx));
    return;
  }
  m_contexto = *ctx;
  m_slotContexto = m_indiceSensor;
  int32_t *slot = estado().contexto(m_indiceSensor);
  const int32_t anterior = slot ? *slot : 0;
  if (slot) *slot = *ctx;

  int32_t numero = 0;
  QString descricao;
  if (!abrirLeitor(&numero, &descricao)) {
    // The manager describes the number; the call's own text only when it cannot.
    if (m_gerenciador) {
      oa_str *texto = nullptr;
      component::Value n = component::Value::long32(numero), out = component::Value::ref(OA_STR, &texto);
      if (component::callMethod(m_gerenciador.get(), qdxcom::kGetErrorDescription, {n.get(), out.get()}) >= 0 && texto &&
          oa_str_len(texto) > 0)
        descricao = QString::fromStdU16String(std::u16string(texto, oa_str_len(texto)));
      oa_str_free(texto);
    }
    liberarLeitor();
    // The context made for this start goes with it: the control stays stopped.
    liberarContexto(m_contexto, m_slotContexto);
    // The slot gets back the live context it held (the store's, say), not 0:
    // the visual controls of the slot would be left with no context at all.
    if (slot && *slot == 0) *slot = anterior;
    falha(QString::number(numero) + QLatin1Char(' ') + descricao);
    return;
  }
  disparar(evSensorInicializado);
  m_ativo = true;
  m_motorIniciado = bool(papilo().initialize());
  if (!m_motorIniciado) falha(papilo().lastError());
}

void CtrlSensor::encerrar() {
  if (!m_ativo) return;
  liberarLeitor();
  pump();
  liberarContexto(m_contexto, m_slotContexto);
  pump();
  // A finalize without its initialize would give back another control's start.
  if (m_motorIniciado) papilo().finalize();
  m_motorIniciado = false;
  pump();
  disparar(evSensorEncerrado);
  m_ativo = false;
}

void CtrlSensor::receberImagem(int32_t width, int32_t height, const oa_variant *image) {
  FingerPrintImage *slot = estado().imagem(m_indiceSensor);
  if (!slot) return;
  slot->setImage(image);
  gravarTrace(QStringLiteral("!!! Capturou imagem no Sensor Indice: ") + QString::number(m_indiceSensor));
  slot->fpiNew = true;
  slot->fpiRunning = true;
  slot->fpiWidth = width;
  slot->fpiHeight = height;
}

} // namespace dactilox
