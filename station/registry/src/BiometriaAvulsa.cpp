#include "registry/BiometriaAvulsa.h"

#include "biodb/BaseBiometrica.h"
#include "controls/ctrl_fpdb.h"
#include "controls/ctrl_sensor.h"
#include "settings/SettingsStore.h"

#include <QFileInfo>

#include <optional>

namespace registry {

BiometriaAvulsa::BiometriaAvulsa(const settings::RegistroPrincipal &registro, const paths::StationPaths &paths,
                                 services::Messages &messages)
    : m_registro(registro), m_paths(paths), m_messages(messages) {}

BiometriaAvulsa::~BiometriaAvulsa() {
  if (!m_iniciado) return;
  m_fpdb->EncerrarFPdb();
  if (m_sensor->ok()) m_sensor->EncerrarSensor();
}

bool BiometriaAvulsa::iniciar() {
  if (m_iniciado || m_registro.rb_biometria != QLatin1String(settings::kDigitalPersona)) return true;
  m_sensor = std::make_unique<controls::CtrlSensor>(QStringLiteral("ctrlSensor1"));
  m_fpdb = std::make_unique<controls::CtrlFPdb>(QStringLiteral("ctrlFPdb1"));
  // Without the control library the screen itself refuses enrollments and
  // deletions, saying why; editing employees still works.
  if (!m_fpdb->ok()) return true;
  const QString &pastabio = m_registro.pastabio;
  int pontos = 0;
  if (biodb::noServidor(pastabio)) {
    QString error;
    // Point 0: the registry is no collection point and registers none.
    const std::optional<int> n = biodb::prepararServidor(pastabio, 0, &error);
    if (!n) {
      m_messages.show(nullptr, QString::fromUtf8("Erro ao conectar com a base de dados biométrica:") + "\r" + error);
      return false;
    }
    pontos = qBound(0, *n, 255);
  } else {
    const QString file = biodb::arquivo(pastabio, m_paths);
    // Made as the station's first start in fingerprint mode makes it (an
    // empty file is a first start cut short).
    QString error;
    if (biodb::aCriar(file) && !biodb::criarArquivo(file, &error)) qWarning("biometrica.mdb: %s", qPrintable(error));
    if (!QFileInfo::exists(file)) {
      m_messages.show(nullptr, QString::fromUtf8("Arquivo de Dados Biometricos Não Localizados em:") + "\r" + pastabio);
      return false;
    }
  }
  auto erro = [this](const QString &texto) { m_messages.show(nullptr, texto); };
  QObject::connect(m_sensor.get(), &controls::CtrlSensor::ErroMsg, m_sensor.get(), erro);
  QObject::connect(m_fpdb.get(), &controls::CtrlFPdb::ErroMsg, m_fpdb.get(), erro);
  // The reader is needed by enrollments only: without it deletions still work.
  if (m_sensor->ok()) m_sensor->InicializarSensor();
  m_fpdb->setConexaoSQL(biodb::conexao(pastabio, m_paths));
  m_fpdb->setSQLDelimitadorString(1);
  // Point 0: starting clears the pending rows of no station.
  m_fpdb->setNumeroPontoIdentificador(0);
  m_fpdb->setQuantidadePontosIdentificadores(quint8(pontos));
  m_fpdb->InicializarFPdb();
  m_iniciado = true;
  return true;
}

} // namespace registry
