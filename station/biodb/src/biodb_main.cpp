// talvenox-biodb: creates the tables of the fingerprint template database.
//
//   talvenox-biodb FOLDER|FILE.mdb|postgresql://... [--points N]
//
// A folder gets "biometrica.mdb" in it; an existing file or database keeps
// its tables and rows and gets only what it lacks. --points N registers the
// collection points 1 to N on a server shared by N stations.
#include "biodb/BaseBiometrica.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <csignal>

int main(int argc, char **argv) {
  // A write past a file size limit (ulimit -f, LimitFSIZE) must fail with
  // EFBIG and be reported like a full disk; SIGXFSZ's default would kill us
  // mid-write, with half a line or record left on disk.
  std::signal(SIGXFSZ, SIG_IGN);
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QTextStream err(stderr), out(stdout);
  int pontos = 0;
  const qsizetype at = args.indexOf(QStringLiteral("--points"));
  if (at >= 0) {
    bool ok = false;
    pontos = at + 1 < args.size() ? args.at(at + 1).toInt(&ok) : 0;
    if (!ok || pontos < 1 || pontos > 255) {
      err << "talvenox-biodb: --points takes a number from 1 to 255\n";
      return 2;
    }
    args.remove(at, 2);
  }
  const char *const usage = "usage: talvenox-biodb FOLDER|FILE.mdb|postgresql://... [--points N]\n";
  if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
    out << usage;
    return 0;
  }
  // An option taken for a file name would make a database called "--help" or "-p".
  for (const QString &a : args) {
    if (a.startsWith('-') && a.size() > 1) {
      err << "talvenox-biodb: unknown option " << a << '\n' << usage;
      return 2;
    }
  }
  if (args.size() != 1) {
    err << usage;
    return 2;
  }
  const QString target = args.at(0);
  QString error;
  if (biodb::noServidor(target)) {
    std::optional<int> n;
    for (int p = 1; p <= qMax(pontos, 1); ++p) {
      n = biodb::prepararServidor(target, pontos ? p : 0, &error);
      if (!n) break;
    }
    if (!n) {
      err << "talvenox-biodb: " << error << '\n';
      return 1;
    }
    out << "tables ready; collection points: " << *n << '\n';
    return 0;
  }
  if (pontos) {
    err << "talvenox-biodb: --points is for a database on a server\n";
    return 2;
  }
  // A mistyped folder would otherwise become a database file of that name.
  if (!QFileInfo::exists(target) && !target.endsWith(QStringLiteral(".mdb"), Qt::CaseInsensitive)) {
    err << "talvenox-biodb: " << target << ": no such folder (a new template file is named *.mdb)\n";
    return 1;
  }
  const QString file = QFileInfo(target).isDir() ? target + QStringLiteral("/biometrica.mdb") : target;
  if (!biodb::criarArquivo(file, &error)) {
    err << "talvenox-biodb: " << file << ": " << error << '\n';
    return 1;
  }
  out << "tables ready in " << file << '\n';
  return 0;
}
