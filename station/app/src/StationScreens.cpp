/*
 * Fills the station's two openers with lambdas that each build a screen from the station's own
 * members and run it modally until it closes.
 */
#include "app/StationScreens.h"

#include "punch/Station.h"
#include "registry/Tfrm_cadBio.h"
#include "settings/Tfrm_cores.h"

namespace stationapp {

void ligaTelas(punch::Station &station) {
  // The station is captured by reference, so it must outlive every call of these openers.
  station.abridores.cadastro = [&station](QWidget *parent) {
    registry::Tfrm_cadBio frm({station.tb_biometria, station.registro, station.paths, station.services}, parent);
    frm.exec();
  };
  station.abridores.cores = [&station](QWidget *parent) {
    settings::Tfrm_cores frm(station.registro, *station.services.messages, parent);
    frm.exec();
  };
}

} // namespace stationapp
