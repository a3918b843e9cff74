#pragma once
// The fingerprint controls of the registry program when it runs on its own
// (talvenox-registry): at the station the main screen starts them. Without
// them an enrollment had no reader and no store to write to, and a deletion
// left the employee's templates in the template database, where they would
// identify whoever is given the code next.
//
// The store opens the template database the settings name (biometrica.mdb in
// pastabio, or the server) and loads it, for the enrollment's duplicate
// check. It is no collection point of its own: it clears no point's pending
// rows, and on a server an enrollment writes the pending rows of every
// registered point, as a station's does.

#include "paths/StationPaths.h"
#include "services/Services.h"
#include "settings/RegistroPrincipal.h"

#include <memory>

namespace controls {
class CtrlFPdb;
class CtrlSensor;
} // namespace controls

namespace registry {

class BiometriaAvulsa {
public:
  BiometriaAvulsa(const settings::RegistroPrincipal &registro, const paths::StationPaths &paths,
                  services::Messages &messages);
  // Stops the store and the sensor when they were started.
  ~BiometriaAvulsa();
  BiometriaAvulsa(const BiometriaAvulsa &) = delete;
  BiometriaAvulsa &operator=(const BiometriaAvulsa &) = delete;

  // With the reader setting "DIGITALPERSONA": starts the sensor and the
  // template store. False (after a message) when the template database
  // cannot be used; true, doing nothing, with any other reader setting or
  // without the control library.
  bool iniciar();

private:
  const settings::RegistroPrincipal &m_registro;
  paths::StationPaths m_paths;
  services::Messages &m_messages;
  std::unique_ptr<controls::CtrlSensor> m_sensor;
  std::unique_ptr<controls::CtrlFPdb> m_fpdb;
  bool m_iniciado = false;
};

} // namespace registry
