// scale_fill: a company's fingerprint templates, for runs at scale.
//
//   scale_fill DATABASE EMPLOYEES PROBES_FOLDER [POOL]
//
// DATABASE is a template file (biometrica.mdb, SQLite) or a postgresql:// URI;
// its tables are made when missing and emptied. Employees 1..EMPLOYEES
// (codes "000001"...) get fingers 0 and 5, each drawn from the engine's
// synthetic prints: the employees touched (below) have prints of their own,
// every other one a copy from a pool of POOL (600) other prints, since
// drawing and extracting a print takes the better part of a second on a
// loaded machine. PROBES_FOLDER gets another touch of the right thumb of
// employees 1, EMPLOYEES/2 and EMPLOYEES (mate_CODE.tif) and two fingers
// nobody enrolled (stranger_N.tif), for talvenox-touch.
#include "synthetic.h"

#include "engine.h"
#include "fpsynth/fpsynth.h"
#include "sqlconnect/SqlConnect.h"
#include "sqlconnect/TemplateSchema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <string>

namespace {

constexpr int kMinutiae = 14;
const uint8_t kFingers[] = {0, 5};

synth::Pattern patternOf(int employee, int finger) { return synth::make_pattern(unsigned(employee * 16 + finger), kMinutiae); }

bool writeTouch(const synth::Pattern &p, const std::string &path) {
  fpsynth::Image img{p.width, p.height, synth::render(p, 0.05, 4, -3)};
  std::string error;
  if (!fpsynth::write_image(path, img, error)) {
    std::fprintf(stderr, "scale_fill: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: scale_fill DATABASE EMPLOYEES PROBES_FOLDER\n");
    return 2;
  }
  const int employees = std::atoi(argv[2]);
  const std::string probes = argv[3];
  const int pool = argc > 4 ? std::atoi(argv[4]) : 600;
  auto touched = [&](int e) { return e == 1 || e == employees / 2 || e == employees; };
  std::vector<std::vector<uint8_t>> drawn(static_cast<size_t>(pool));
  QString error;
  {
    const QString target = QString::fromLocal8Bit(argv[1]);
    // SQLite makes the tables in an empty file; the connection layer wants the file there.
    if (!sqlconnect::isServerUri(target) && !QFile::exists(target)) QFile(target).open(QIODevice::WriteOnly);
    const QString conexao = sqlconnect::isServerUri(target) ? target : "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + target;
    QSqlDatabase db = sqlconnect::open(sqlconnect::parse(conexao), "fill", &error);
    if (!db.isOpen() || !sqlconnect::createTemplateTables(db, &error)) {
      std::fprintf(stderr, "scale_fill: %s\n", qPrintable(error));
      return 1;
    }
    QSqlQuery(db).exec("DELETE FROM tblBiometrica");
    QSqlQuery(db).exec("DELETE FROM tblBiometricaUpdate");
    QElapsedTimer t;
    t.start();
    db.transaction();
    QSqlQuery q(db);
    q.prepare("INSERT INTO tblBiometrica (CodUsuario, IndiceDedo, BioFeatures, BioSize) VALUES (?, ?, ?, ?)");
    int refused = 0;
    for (int e = 1; e <= employees; ++e) {
      for (uint8_t f : kFingers) {
        const int k = (2 * e + f) % pool;
        std::vector<uint8_t> own;
        std::vector<uint8_t> &tpl = touched(e) ? own : drawn[size_t(k)];
        if (tpl.empty()) {
          const synth::Pattern p = touched(e) ? patternOf(e, f) : synth::make_pattern(unsigned(5000000 + k), kMinutiae);
          const std::vector<uint8_t> img = synth::render(p);
          if (!ppvbp::extract_template(img.data(), p.width, p.height, ppvbp::Settings{}, tpl, nullptr)) {
            ++refused;
            continue;
          }
        }
        q.addBindValue(QStringLiteral("%1").arg(e, 6, 10, QChar('0')));
        q.addBindValue(int(f));
        q.addBindValue(QByteArray(reinterpret_cast<const char *>(tpl.data()), qsizetype(tpl.size())));
        q.addBindValue(int(tpl.size()));
        if (!q.exec()) {
          std::fprintf(stderr, "scale_fill: %s\n", qPrintable(q.lastError().text()));
          return 1;
        }
      }
      if (e % 500 == 0) std::fprintf(stderr, "  %d employees, %.0f s\n", e, t.elapsed() / 1000.0);
    }
    if (!db.commit()) {
      std::fprintf(stderr, "scale_fill: %s\n", qPrintable(db.lastError().text()));
      return 1;
    }
    std::printf("templates: %d employees x 2 fingers (%d prints drawn), %d refused by the extractor, %.1f s\n", employees, pool + 6, refused,
                t.elapsed() / 1000.0);
  }
  sqlconnect::close("fill");
  for (int e : {1, employees / 2, employees})
    if (!writeTouch(patternOf(e, 0), probes + "/mate_" + QStringLiteral("%1").arg(e, 6, 10, QChar('0')).toStdString() + ".tif"))
      return 1;
  for (int s = 1; s <= 2; ++s)
    if (!writeTouch(patternOf(employees + 100 + s, 0), probes + "/stranger_" + std::to_string(s) + ".tif")) return 1;
  return 0;
}
