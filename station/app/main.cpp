// The station program: one main screen for the whole run.
#include "app/StationScreens.h"
#include "paths/StationPaths.h"
#include "punch/Tfrm_principal.h"
#include "services/TerminationSignals.h"

#include <QApplication>
#include <QScreen>

#include <csignal>
#include <cstdio>

namespace {
const char *const kUsage =
    "usage: talvenox [--home DIR]\n"
    "  --home DIR  the station's home folder: settings, monthly and online files\n"
    "              (default: $TALVENOX_HOME, else $XDG_DATA_HOME/talvenox,\n"
    "              else ~/.local/share/talvenox)\n";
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
  // A mistyped option would run the station on the default home, not the one meant.
  if (const std::optional<QString> wrong = paths::StationPaths::wrongArgument(app.arguments())) {
    std::fprintf(stderr, "talvenox: wrong argument %s\n%s", qPrintable(*wrong), kUsage);
    return 2;
  }

  punch::Station station(paths::StationPaths(paths::StationPaths::resolveHome(app.arguments())),
                         services::realServices());
  // The screens the toolbar and the settings screen open, each modal for its run.
  stationapp::ligaTelas(station);
  punch::Tfrm_principal frm_principal(station);
  services::TerminationSignals stop([&] { frm_principal.pedeencerramento(); });
  if (QScreen *screen = QGuiApplication::primaryScreen())
    frm_principal.move(screen->availableGeometry().center() - frm_principal.rect().center());
  frm_principal.show();
  return app.exec();
}
