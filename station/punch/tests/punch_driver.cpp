// A station that punches one code by keyboard as soon as it has started,
// then idles until it is killed. Used to check what a confirmed punch leaves
// on disk when the process dies right after it, or, with --stop-at-sync N,
// in the middle of it: at the N-th folder sync of the punch's files it says
// "stopped" and waits there to be killed.
#include "punch/PunchExport.h"
#include "punch/Tfrm_principal.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QThread>

#include <cstdio>

namespace {
int g_stopAt = 0;
int g_syncs = 0;

void stopAtSync(const QString &) {
  if (++g_syncs != g_stopAt) return;
  std::puts("stopped");
  std::fflush(stdout);
  for (;;) QThread::sleep(60);
}
} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments();
  if (args.size() == 6 && args[4] == "--stop-at-sync") {
    g_stopAt = args[5].toInt();
    punch::setFolderSyncObserver(stopAtSync);
    args = args.mid(0, 4);
  }
  if (args.size() != 4 || args[1] != "--home") {
    std::fprintf(stderr, "usage: punch_driver --home DIR CODE [--stop-at-sync N]\n");
    return 2;
  }
  punch::Station station(paths::StationPaths(args[2]), services::realServices());
  punch::Tfrm_principal frm(station);
  frm.show();
  frm.iniciar();
  auto *input = frm.findChild<QLineEdit *>("t_manual");
  QTest::keyClicks(input, args[3]);
  QTest::keyClick(input, Qt::Key_Return);
  std::puts("punched");
  std::fflush(stdout);
  for (;;) QThread::sleep(60);
}
