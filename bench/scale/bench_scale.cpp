// bench_scale: the station of a company of EMPLOYEES (3,000) employees, with
// the real screens on a real SQLite table (or the PostgreSQL server that
// TALVENOX_TEST_PG names, scripts/with-postgres.sh):
//  1. a 5,000-line import file through the registry screen's "Importar
//     Dados" (employees, codes already registered, bad dates, short lines),
//     counting the messages against the lines refused;
//  2. a photo for every employee, then the registry screen: opening it, a
//     click on a row in the middle, an edit confirmed, a delete;
//  3. the keyboard punch on the main screen with export and monthly files
//     grown to years of lines (MB, default 300), against a punch with empty
//     files; memory and descriptors before and after PUNCHES (500) punches.
// Waits and message boxes are recorded, not shown, so the times are the
// station's own work.
//
//   bench_scale [EMPLOYEES [MB [PUNCHES]]]
#include "punch/Station.h"
#include "punch/Tfrm_principal.h"
#include "controls/hosted_control.h"
#include "registry/BiometriaAvulsa.h"
#include "registry/EmployeeTable.h"
#include "registry/Tfrm_cadBio.h"
#include "settings/SettingsStore.h"
#include "testsupport/FakeServices.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QBuffer>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Returns the number after key in /proc/self/status, for example 123456 from "VmRSS:   123456 kB";
// -1 when the file cannot be opened or no line starts with key.
long statusKb(const char *key) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLong();
  return -1;
}

// Entries of /proc/self/fd, compared before and after a run to show descriptors left open.
int descriptors() { return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::System).size()); }

// Six zero-padded digits: code(42) is "000042".
QString code(int i) { return QStringLiteral("%1").arg(i, 6, 10, QChar('0')); }

// 5,000 lines: EMPLOYEES new employees, then codes already registered, bad
// dates and lines without their eight fields, interleaved.
QByteArray importFile(int employees, int total, int &refusedExpected) {
  QByteArray out;
  refusedExpected = 0;
  int next = 1;
  for (int i = 0; i < total; ++i) {
    const int kind = next <= employees && (i % 5 != 4 || total - i <= employees - next + 1) ? 0 : 1 + i % 3;
    QString line;
    switch (kind) {
    case 0:
      line = QStringLiteral("0001;%1;RG%2;Funcion\u00e1rio %3 da Concei\u00e7\u00e3o;%4/%5/19%6;%7;%8;observa\u00e7\u00e3o %9")
                 .arg(code(next)).arg(next).arg(next)
                 .arg(1 + next % 28, 2, 10, QChar('0')).arg(1 + next % 12, 2, 10, QChar('0')).arg(50 + next % 50)
                 .arg(next % 10 == 0 ? "S" : "N").arg(next % 10 == 0 ? "motivo" : "").arg(next);
      ++next;
      break;
    // The repeated code is one of the codes already written, 1 to next - 1.
    case 1: line = QStringLiteral("0001;%1;RG;Repetido;;N;;").arg(code(1 + i % std::max(1, next - 1))); ++refusedExpected; break;
    case 2: line = QStringLiteral("0001;%1;RG;Data Errada;31/02/1980;N;;").arg(900000 + i); ++refusedExpected; break;
    case 3: line = QStringLiteral("0001;%1;RG sem campos").arg(800000 + i); ++refusedExpected; break;
    }
    // The accented letters all exist in Latin-1, so each becomes one byte; lines end in CRLF.
    out += line.toLatin1() + "\r\n";
  }
  return out;
}

// A single-colour image saved as BMP, which keeps pixels uncompressed, so the byte count grows
// with width times height.
QByteArray photoBytes(int width = 320, int height = 240, QColor colour = QColor(90, 120, 150)) {
  QImage img(width, height, QImage::Format_RGB888);
  img.fill(colour);
  QByteArray bytes;
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "BMP");
  return bytes;
}

// Opening with WriteOnly replaces what the file held; the block is built until it reaches 1 MiB,
// so with these 37-byte lines it is 28,340 lines of 1,048,580 bytes and the file gets mb of those
// blocks. False if the open or any write falls short.
bool growFile(const QString &path, qint64 mb) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QByteArray line = "0001;000123;05/03/2019;08:05;0001;1\r\n";
  QByteArray block;
  while (block.size() < 1 << 20) block += line;
  for (qint64 i = 0; i < mb; ++i)
    if (f.write(block) != block.size()) return false;
  return true;
}

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char **argv) {
  // A platform already chosen in the environment is kept; only an empty one becomes offscreen.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const int employees = argc > 1 ? std::atoi(argv[1]) : 3000;
  const qint64 mb = argc > 2 ? std::atoll(argv[2]) : 300;
  const int punches = argc > 3 ? std::atoi(argv[3]) : 500;
  // When this names a server, it takes the place of both the data folder and the table file below.
  const QString server = qEnvironmentVariable("TALVENOX_TEST_PG");

  QTemporaryDir home;
  testsupport::FakeServices fakes;
  // The monthly file grown in step 3 is named for the month this fixed clock gives.
  fakes.clock.current = QDateTime(QDate(2024, 3, 5), QTime(10, 30, 0));
  settings::RegistroPrincipal reg;
  settings::defaultColours(reg);
  settings::configuracaopadrao(reg, settings::kNenhum);
  reg.PastaDados = server.isEmpty() ? home.path() + "/" : server;
  reg.pastabio = home.path() + "/";
  reg.PastaExp = home.path() + "/export/";
  QDir().mkpath(reg.PastaExp);
  const QString tablePath = server.isEmpty() ? home.filePath("zeltron.db") : server;
  std::printf("bench_scale: %d employees, files of %lld MB, %d punches, table %s\n", employees, mb, punches,
              server.isEmpty() ? "SQLite" : "PostgreSQL");

  // 1. The import through the registry screen.
  {
    int refusedExpected = 0;
    const QString file = home.filePath("funcionarios.txt");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(importFile(employees, 5000, refusedExpected)) < 0) return 1;
    // Closed before the screen reads the file.
    f.close();
    registry::EmployeeTable table;
    if (!table.open(tablePath)) {
      std::fprintf(stderr, "%s\n", qPrintable(table.errorString()));
      return 1;
    }
    registry::Tfrm_cadBio screen({table, reg, paths::StationPaths(home.path()), fakes.services()});
    screen.show();
    screen.findChild<QLineEdit *>("t_importacao")->setText(file);
    QElapsedTimer t;
    t.start();
    // No event pass follows the click here, so the time is the work the click does before
    // returning.
    screen.findChild<QToolButton *>("SpeedButton3")->click();
    const double importMs = ms(t);
    const QStringList &shown = fakes.messages.shown;
    // Lines that start with these words count as messages for single lines, to compare with the
    // number of bad lines written.
    const auto lineMessages = std::count_if(shown.begin(), shown.end(), [](const QString &m) {
      return m.startsWith("ERRO!") || m.startsWith("Codigo Biometrico ");
    });
    std::printf("import of 5000 lines: %.0f ms; %lld line messages for %d lines refused; last: %s\n", importMs,
                qlonglong(lineMessages), refusedExpected, qPrintable(shown.value(shown.size() - 1)));
    std::printf("  rows in the table: %d\n", table.recordCount().value_or(-1));
    // Cleared so each step reports only its own messages.
    fakes.messages.shown.clear();
  }

  // 2. Photos, then the registry screen.
  {
    registry::EmployeeTable table;
    if (!table.open(tablePath)) return 1;
    QStringList codes;
    if (!table.allCodes(codes)) return 1;
    const QByteArray photo = photoBytes();
    QElapsedTimer t;
    t.start();
    table.beginBatch();
    for (const QString &c : codes) {
      // Each code is looked up, edited, given the photo and posted; any failure ends the run with
      // exit code 1.
      if (table.findKey(c) != registry::Lookup::Found || !table.edit() || !table.setValue("foto", photo) || !table.post()) {
        std::fprintf(stderr, "photo of %s: %s\n", qPrintable(c), qPrintable(table.errorString()));
        return 1;
      }
    }
    table.endBatch();
    std::printf("photos of %lld bytes for %lld employees: %.0f ms\n", qlonglong(photo.size()), qlonglong(codes.size()), ms(t));

    // Taken before the screen is made and compared after it is destroyed, to show memory the
    // screen leaves behind.
    const long rssBefore = statusKb("VmRSS:");
    t.restart();
    // Held in a unique_ptr so it can be destroyed before the last RSS reading.
    auto screen = std::make_unique<registry::Tfrm_cadBio>(
        registry::RegistryContext{table, reg, paths::StationPaths(home.path()), fakes.services()});
    screen->show();
    QCoreApplication::processEvents();
    std::printf("registry screen opened and drawn: %.1f ms\n", ms(t));
    auto *grid = screen->findChild<QTableView *>("DBGrid1");
    const int middle = grid->model()->rowCount() / 2;
    t.restart();
    // The row is brought into view first, since visualRect gives a rectangle inside the viewport
    // only for a visible row.
    grid->scrollTo(grid->model()->index(middle, 0));
    QCoreApplication::processEvents();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(middle, 0)).center());
    QCoreApplication::processEvents();
    if (const QString shots = qEnvironmentVariable("SCALE_SHOTS"); !shots.isEmpty())
      screen->grab().save(shots + "/registry.png");
    // The table's current Codigo shows which employee the click made current.
    std::printf("scroll to row %d and click it: %.1f ms (current code %s)\n", middle, ms(t), qPrintable(table.text("Codigo")));
    t.restart();
    for (int k = 0; k < 200; ++k) QTest::keyClick(grid, Qt::Key_Down);
    QCoreApplication::processEvents();
    std::printf("200 rows down by keyboard: %.1f ms\n", ms(t));
    t.restart();
    // Every imported name begins with these letters, so the keyboard search has a match to go to.
    QTest::keyClicks(grid, "Funcion");
    QCoreApplication::processEvents();
    std::printf("keyboard search in the list: %.1f ms\n", ms(t));
    auto *nome = screen->findChild<QLineEdit *>("DBEdit5");
    t.restart();
    // Selecting all first makes the typed name replace the old one.
    nome->selectAll();
    QTest::keyClicks(nome, "Nome Novo");
    screen->findChild<QPushButton *>("bt_confirma")->click();
    QCoreApplication::processEvents();
    std::printf("edit and confirm: %.1f ms (%s)\n", ms(t), qPrintable(fakes.messages.shown.join(" | ")));
    fakes.messages.shown.clear();
    t.restart();
    screen->findChild<QToolButton *>("SpeedButton2")->click();
    QCoreApplication::processEvents();
    std::printf("delete: %.1f ms (%s); rows now %d\n", ms(t), qPrintable(fakes.messages.shown.join(" | ")),
                table.recordCount().value_or(-1));
    fakes.messages.shown.clear();
    screen.reset();
    std::printf("registry screen: RSS %ld -> %ld kB\n", rssBefore, statusKb("VmRSS:"));
  }

  // 2b. In fingerprint mode, with the templates SCALE_TEMPLATES names (a
  // biometrica.mdb that scale_fill made): deletions one after another, each
  // removing the employee's templates through an enrollment control.
  if (const QString templates = qEnvironmentVariable("SCALE_TEMPLATES"); !templates.isEmpty()) {
    // Both variables are set before the controls are registered and the store started below.
    qputenv("TALVENOX_COMPONENTS", home.filePath("components.ini").toUtf8());
    qputenv("DACTILOX_NO_DIALOGS", "1");
    const paths::StationPaths paths(home.path());
    QString notRegistered;
    controls::registrarDactilox(paths.home(), paths.libraryFolder("libdactilox.so"), paths.libraryFolder("libqdxcom.so"),
                                &notRegistered);
    // QFile::copy does not overwrite an existing file, so any old copy is removed first.
    QFile::remove(home.filePath("biometrica.mdb"));
    if (!QFile::copy(templates, home.filePath("biometrica.mdb"))) return 1;
    // A copy of the settings in fingerprint mode; reg itself stays as it was for step 3.
    settings::RegistroPrincipal bio = reg;
    bio.rb_biometria = settings::kDigitalPersona;
    registry::EmployeeTable table;
    if (!table.open(tablePath)) return 1;
    registry::BiometriaAvulsa biometria(bio, paths, *fakes.services().messages);
    QElapsedTimer t;
    t.start();
    if (!biometria.iniciar()) return 1;
    std::printf("fingerprint mode: store started and loaded in %.0f ms\n", ms(t));
    auto screen = std::make_unique<registry::Tfrm_cadBio>(registry::RegistryContext{table, bio, paths, fakes.services()});
    screen->show();
    QCoreApplication::processEvents();
    auto *grid = screen->findChild<QTableView *>("DBGrid1");
    auto *apaga = screen->findChild<QToolButton *>("SpeedButton2");
    std::vector<double> times;
    const long rss0 = statusKb("VmRSS:");
    const int fds0 = descriptors();
    // 100 deletions unless SCALE_DELETIONS gives another count.
    const int deletions = qEnvironmentVariableIsSet("SCALE_DELETIONS") ? qEnvironmentVariableIntValue("SCALE_DELETIONS") : 100;
    long rssHalf = 0;
    for (int k = 0; k < deletions; ++k) {
      if (k == deletions / 2) rssHalf = statusKb("VmRSS:");
      // Rows 10, 13, 16 and so on of the model as it is after the earlier deletions, each of which
      // moves the later rows up by one; 100 deletions reach row 307.
      const QModelIndex index = grid->model()->index(10 + k * 3, 0);
      grid->scrollTo(index);
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
      // Only the delete click and the events after it are timed, not the scroll and the click that
      // chose the row.
      QElapsedTimer d;
      d.start();
      apaga->click();
      QCoreApplication::processEvents();
      times.push_back(ms(d));
    }
    // Sorted so that the median is the middle element and the maximum the last.
    std::sort(times.begin(), times.end());
    std::printf("%d deletions with templates: median %.1f ms, max %.1f ms; RSS %ld -> %ld (half way) -> %ld kB, "
                "descriptors %d -> %d; rows %d; messages: %s\n",
                deletions, times[times.size() / 2], times.back(), rss0, rssHalf, statusKb("VmRSS:"), fds0, descriptors(),
                table.recordCount().value_or(-1), qPrintable(fakes.messages.shown.mid(0, 3).join(" | ")));
    fakes.messages.shown.clear();
    screen.reset();
  }

  // 3. Keyboard punches on the main screen, empty files and then grown ones.
  {
    // The settings are saved to zeltron.sys in the station's folder before the station is built
    // over it.
    if (!settings::gravaconfiguracao(home.filePath("zeltron.sys"), reg)) return 1;
    punch::Station station(paths::StationPaths(home.path()), fakes.services());
    punch::Tfrm_principal frm(station);
    frm.show();
    frm.iniciar();
    QCoreApplication::processEvents();
    if (!fakes.messages.shown.isEmpty()) std::printf("start-up said: %s\n", qPrintable(fakes.messages.shown.join(" | ")));
    auto *input = frm.findChild<QLineEdit *>("t_manual");
    std::vector<double> times;
    int n = 0;
    auto punchOnce = [&] {
      // Stepping by 7919 visits every code once before repeating, whenever the employee count is
      // not a multiple of 7919: with 3,000 employees n = 0, 1, 2 give codes 1, 1920 and 839.
      const QString c = code(1 + (n++ * 7919) % employees);
      QElapsedTimer t;
      t.start();
      QTest::keyClicks(input, c);
      QTest::keyClick(input, Qt::Key_Return);
      QCoreApplication::processEvents();
      times.push_back(ms(t));
    };
    // Works on a sorted copy, then clears times so each report covers only its own batch of
    // punches.
    auto report = [&](const char *what) {
      std::vector<double> v = times;
      std::sort(v.begin(), v.end());
      std::printf("%s: %zu punches, median %.2f ms, max %.2f ms; RSS %ld kB, descriptors %d\n", what, v.size(),
                  v[v.size() / 2], v.back(), statusKb("VmRSS:"), descriptors());
      times.clear();
    };
    for (int i = 0; i < 50; ++i) punchOnce();
    report("punches, new files");
    // A photo from a phone camera (4000 x 3000, the largest side taken), stored as its bitmap.
    {
      // The station's own table, so the large photo is in the table the punch screen reads.
      registry::EmployeeTable &t = station.tb_biometria;
      const QByteArray bytes = photoBytes(4000, 3000, QColor(120, 90, 60));
      if (t.findKey(code(2)) != registry::Lookup::Found || !t.edit() || !t.setValue("foto", bytes) || !t.post()) return 1;
      // These five punches are printed one by one and are not added to times.
      for (int i = 0; i < 5; ++i) {
        QElapsedTimer p;
        p.start();
        QTest::keyClicks(input, code(2));
        QTest::keyClick(input, Qt::Key_Return);
        QCoreApplication::processEvents();
        std::printf("punch of an employee with a %lld-byte photo: %.1f ms\n", qlonglong(bytes.size()), ms(p));
      }
    }
    // The first file in the export folder, which the earlier punches must have written; an empty
    // path stops the run below.
    const QString exportFile = QDir(reg.PastaExp).entryInfoList(QDir::Files).value(0).absoluteFilePath();
    const QString monthly = home.filePath("zeltron_202403.txt");
    if (exportFile.isEmpty() || !growFile(exportFile, mb) || !growFile(monthly, mb)) {
      std::fprintf(stderr, "cannot grow the export files (%s)\n", qPrintable(exportFile));
      return 1;
    }
    // A second batch of the same size follows, to compare the first punches on the grown files
    // with the ones after them.
    for (int i = 0; i < punches; ++i) punchOnce();
    report("punches, files of years");
    for (int i = 0; i < punches; ++i) punchOnce();
    report("again");
    std::printf("messages: %lld; export file %lld bytes\n", qlonglong(fakes.messages.shown.size()), QFile(exportFile).size());
  }
  return 0;
}
