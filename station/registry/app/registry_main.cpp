// The registry screen on its own, on the station's home folder, settings and
// employee table, until the main screen's toolbar opens it:
//   talvenox-registry [--home DIR] [--cores]
// --cores opens the colour screen instead and stores the slots on leaving.
#include "biodb/BaseBiometrica.h"
#include "controls/hosted_control.h"
#include "paths/StationPaths.h"
#include "registry/BiometriaAvulsa.h"
#include "registry/Tfrm_cadBio.h"
#include "settings/SettingsStore.h"
#include "settings/StationSettings.h"
#include "settings/Tfrm_cores.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

namespace {
const char *const kUsage = "usage: talvenox-registry [--home DIR] [--cores]\n"
                           "  --home DIR  the station's home folder (default: as the station's)\n"
                           "  --cores     the colour screen instead of the registry\n";
}

int main(int argc, char **argv) {
  // A write past a file size limit (ulimit -f, LimitFSIZE) must fail with
  // EFBIG and be reported like a full disk; SIGXFSZ's default would kill us
  // mid-write, with half a line or record left on disk.
  std::signal(SIGXFSZ, SIG_IGN);
  if (paths::StationPaths::asksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8("Zeltron - Gerador de Marcações"));
  QApplication::setStyle("Fusion");
  // A mistyped option or a --home without its folder would open, and create,
  // the default station's data instead of the one meant.
  if (const std::optional<QString> wrong = paths::StationPaths::wrongArgument(app.arguments(), {"--cores"})) {
    std::fprintf(stderr, "talvenox-registry: wrong argument %s\n%s", qPrintable(*wrong), kUsage);
    return 2;
  }
  const paths::StationPaths paths(paths::StationPaths::resolveHome(app.arguments()));
  services::Services services = services::realServices();
  if (!paths.ensureHome()) {
    services.messages->show(nullptr, "Não foi possível criar a pasta " + paths.home());
    return 1;
  }
  settings::RegistroPrincipal registro;
  const QString settingsPath = settings::arquivoconfiguracao(paths);
  QString leitura;
  // Unread settings would name no data folder and be written over the file.
  if (settings::carregaconfiguracao(paths, registro, &leitura) == settings::SettingsRead::Failed) {
    services.messages->show(nullptr, leitura);
    return 1;
  }
  // As the main screen does at start-up: no colours yet means the first scheme.
  if (registro.cores[settings::corprincipal].isEmpty()) settings::defaultColours(registro);

  if (app.arguments().contains("--cores")) {
    settings::Tfrm_cores cores(registro, *services.messages);
    cores.exec();
    QString error;
    if (!settings::gravaconfiguracao(settingsPath, registro, &error)) {
      services.messages->show(nullptr, error);
      return 1;
    }
    return 0;
  }

  settings::criapastaspadrao(paths, registro);
  registry::EmployeeTable table;
  // A server URI in PastaDados names the shared table, as at the station.
  if (!table.open(biodb::noServidor(registro.PastaDados) ? registro.PastaDados
                                                         : paths.native(registro.PastaDados + "zeltron.db"))) {
    services.messages->show(nullptr, table.errorString());
    return 1;
  }
  QString notRegistered;
  controls::registrarDactilox(paths.home(), paths.libraryFolder("libdactilox.so"), paths.libraryFolder("libqdxcom.so"),
                              &notRegistered);
  // The templates of the employees it deletes and enrolls live in the template
  // store: without it a deletion would leave them behind, so it does not run.
  registry::BiometriaAvulsa biometria(registro, paths, *services.messages);
  if (!biometria.iniciar()) return 1;
  registry::Tfrm_cadBio frm_cadBio({table, registro, paths, services});
  frm_cadBio.exec();
  return 0;
}
