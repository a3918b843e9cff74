// registry_bench: (1) importing 100,000 lines through the station's import
// pass beside a plain SQLite import of the same rows (one prepared INSERT in
// one transaction, the same table); (2) the registry list with 100,000
// employees: opening, scrolling and selecting a row, beside the same with
// 1,000 employees. Goals: import under 10 s; scroll and select under 50 ms.
// The import is timed twice: the import pass alone, and through the registry
// screen's "Importar Dados" (gauge and list reload included).
// registry_bench [lines] imports that many lines instead of 100,000 (for
// profiling a shorter run).
#include "registry/EmployeeImport.h"
#include "registry/ImportFile.h"
#include "registry/Tfrm_cadBio.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Builds n import lines of eight ';' fields ending in CRLF: company, the code as eight zero-padded
// digits, RG plus the number, a name, a dd/mm/19yy date, the blocked flag, its reason and a
// remark. For i = 13 the date is 14/02/1963 (day 1 + 13 % 28, month 1 + 13 % 12, year 50 + 13 %
// 50) and the flag N with an empty reason; every tenth line, i = 0 first, is S with "motivo".
QByteArray importFile(int n) {
  QByteArray out;
  // About 80 bytes a line is only a guess to spare reallocations; longer lines still fit because
  // the array grows.
  out.reserve(qsizetype(n) * 80);
  for (int i = 0; i < n; ++i) {
    // Each QString::arg fills the lowest-numbered placeholder left, so the nine calls below fill
    // %1 to %9 in order; toLatin1 keeps each accented letter as a single byte.
    out += QStringLiteral("0001;%1;RG%2;Funcion\xe1rio %3 da Concei\xe7\xe3o;%4/%5/19%6;%7;%8;observa\xe7\xe3o %9\r\n")
               .arg(i, 8, 10, QChar('0'))
               .arg(i)
               .arg(i)
               .arg(1 + i % 28, 2, 10, QChar('0'))
               .arg(1 + i % 12, 2, 10, QChar('0'))
               .arg(50 + i % 50)
               .arg(i % 10 == 0 ? "S" : "N")
               .arg(i % 10 == 0 ? "motivo" : "")
               .arg(i)
               .toLatin1();
  }
  return out;
}

// The timed span includes opening the table and reading the file as well as the import pass; any
// failure to open or read aborts the whole run rather than giving a time.
double stationImport(const QString &file, const QString &db, registry::ImportCounts &counts) {
  QElapsedTimer t;
  t.start();
  registry::EmployeeTable table;
  if (!table.open(db)) std::abort();
  QStringList lines;
  QString error;
  if (!registry::readImportFile(file, lines, error)) std::abort();
  registry::EmployeeImport importer(table);
  counts = importer.run(lines);
  return double(t.nsecsElapsed()) / 1e9;
}

// The same rows, the same table, by hand: one statement, one transaction.
double plainImport(const QString &file, const QString &db) {
  { registry::EmployeeTable create; if (!create.open(db)) std::abort(); }
  // The EmployeeTable opened in the scope above is closed again before the timer starts, so
  // opening it is outside the timed part.
  QElapsedTimer t;
  t.start();
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) std::abort();
  const QByteArray bytes = f.readAll();
  sqlite3 *h = nullptr;
  sqlite3_open(db.toUtf8().constData(), &h);
  // BEGIN here and COMMIT after the loop put every row in one SQLite transaction, so the rows are
  // committed once rather than once per INSERT.
  sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *st = nullptr;
  // Eight ? parameters for the eight fields of a line; Biometria is always 'N'.
  sqlite3_prepare_v2(h,
                     "INSERT INTO zeltron (Empresa, Codigo, rg, nome, nascimento, bloqueado, motivobloq, obs, Biometria) "
                     "VALUES (?,?,?,?,?,?,?,?,'N')",
                     -1, &st, nullptr);
  // Splitting on '\n' leaves a '\r' on each line, which trimmed() removes below; the empty piece
  // after the final line break is skipped.
  for (const QByteArray &line : bytes.split('\n')) {
    if (line.isEmpty()) continue;
    const QList<QByteArray> f8 = line.trimmed().split(';');
    for (int k = 0; k < 8 && k < f8.size(); ++k) {
      QByteArray v = f8[k];
      // Date example: "14/02/1963" becomes "1963-02-14"; a date without exactly three parts is
      // bound as an empty value.
      if (k == 4) { // dd/mm/yyyy -> yyyy-mm-dd, as the station stores dates
        const QList<QByteArray> d = v.split('/');
        v = d.size() == 3 ? d[2] + '-' + d[1] + '-' + d[0] : QByteArray();
      }
      // Parameters are numbered from 1, hence k + 1; SQLITE_TRANSIENT makes SQLite copy the bytes,
      // since v is destroyed at the end of each pass.
      sqlite3_bind_text(st, k + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    // Any step that does not finish with SQLITE_DONE aborts, so every line has to insert; reset
    // lets the same prepared statement take the next line.
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_reset(st);
  }
  // The statement is finalized before COMMIT and close, and the timed span runs until the handle
  // is closed.
  sqlite3_finalize(st);
  sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(h);
  return double(t.nsecsElapsed()) / 1e9;
}

// Answers Yes and keeps what the screen says, instead of modal boxes.
class QuietMessages : public services::Messages {
public:
  void show(QWidget *, const QString &text) override { shown << text; }
  bool ask(QWidget *, const QString &) override { return true; }
  // Every message in the order shown; screenImport reports only the last one.
  QStringList shown;
};

// The RegistryContext built here refers to table and registro, so both must outlive the screen
// made from it, as they do in both callers, where they are declared before the screen.
registry::RegistryContext screenContext(registry::EmployeeTable &table, settings::RegistroPrincipal &registro,
                                             const QString &home, services::Messages *messages) {
  settings::defaultColours(registro);
  settings::configuracaopadrao(registro, settings::kNenhum);
  registro.pastabio = home + "/";
  services::Services s = services::realServices();
  // listTimes passes nullptr and keeps the real messages service.
  if (messages) s.messages = messages;
  return {table, registro, paths::StationPaths(home), s};
}

// Returns seconds from the click on "Importar Dados" to the end of one pass of pending events
// after it, and puts the screen's last message into said.
double screenImport(const QString &file, const QString &db, const QString &home, QString &said) {
  registry::EmployeeTable table;
  if (!table.open(db)) std::abort();
  settings::RegistroPrincipal registro;
  QuietMessages messages;
  registry::Tfrm_cadBio screen(screenContext(table, registro, home, &messages));
  screen.show();
  // Showing and drawing the screen happen before the timer starts, so only the import and what it
  // redraws are timed.
  QCoreApplication::processEvents();
  screen.findChild<QLineEdit *>("t_importacao")->setText(file);
  QElapsedTimer t;
  t.start();
  screen.findChild<QAbstractButton *>("SpeedButton3")->click();
  QCoreApplication::processEvents();
  const double s = double(t.nsecsElapsed()) / 1e9;
  // QStringList::value returns an empty string for index -1, so said is empty when the screen
  // showed nothing.
  said = messages.shown.value(messages.shown.size() - 1);
  return s;
}

// All in milliseconds: the open time once, the others over 200 rounds each.
struct ListTimes {
  double openMs, scrollMeanMs, scrollMaxMs, selectMeanMs, selectMaxMs;
};

// Opening is show plus one pass of events; then 200 scrolls to random rows and 200 selections of
// random rows, each with an immediate repaint so the drawing falls inside its timing.
ListTimes listTimes(const QString &db, const QString &home) {
  registry::EmployeeTable table;
  if (!table.open(db)) std::abort();
  settings::RegistroPrincipal registro;
  registry::Tfrm_cadBio screen(screenContext(table, registro, home, nullptr));
  QElapsedTimer t;
  t.start();
  screen.show();
  QCoreApplication::processEvents();
  ListTimes r{};
  r.openMs = double(t.nsecsElapsed()) / 1e6;
  auto *grid = screen.findChild<QTableView *>("DBGrid1");
  const int rows = grid->model()->rowCount();
  // A fixed seed makes the rows picked the same from run to run for the same row count.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, rows - 1);
  const int rounds = 200;
  double sum = 0;
  for (int i = 0; i < rounds; ++i) {
    t.restart();
    // QScrollBar::setValue clamps to its range, so picks near the end stop at the last full page.
    grid->verticalScrollBar()->setValue(pick(rng));
    grid->viewport()->repaint();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sum += ms;
    // r{} starts both maxima at 0.
    r.scrollMaxMs = std::max(r.scrollMaxMs, ms);
  }
  r.scrollMeanMs = sum / rounds;
  sum = 0;
  for (int i = 0; i < rounds; ++i) {
    const int row = pick(rng);
    t.restart();
    grid->setCurrentIndex(grid->model()->index(row, 0));
    grid->viewport()->repaint();
    // The whole screen is repainted as well as the grid, so the rest of the screen's redraw after
    // a selection is also timed.
    screen.repaint();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sum += ms;
    r.selectMaxMs = std::max(r.selectMaxMs, ms);
  }
  r.selectMeanMs = sum / rounds;
  return r;
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  // Any argument that atoi reads as zero or less, text included, becomes 1 line.
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  const QString file = dir.filePath("import.txt");
  {
    QFile f(file);
    // The file is closed at the end of this scope, before the imports read it.
    if (!f.open(QIODevice::WriteOnly) || f.write(importFile(n)) < 0) std::abort();
  }
  registry::ImportCounts counts;
  // Each import writes to its own database file in the temporary folder, so no import finds the
  // rows of another; zeltron.db is kept for the large list below.
  const double plain = plainImport(file, dir.filePath("plain.db"));
  const double station = stationImport(file, dir.filePath("zeltron.db"), counts);
  std::printf("import of %d lines: station %.2f s (%d stored, %d duplicates, %d refused), plain SQLite %.2f s, "
              "ratio %.1f; goal under 10 s: %s\n",
              n, station, counts.stored, counts.duplicates, counts.refused, plain, station / plain,
              station < 10 ? "met" : "MISSED");
  QString said;
  // A third, fresh database, so the screen's import does not meet the rows already stored in
  // zeltron.db.
  const double onScreen = screenImport(file, dir.filePath("screen.db"), dir.path(), said);
  std::printf("import of %d lines through the registry screen (gauge, list reload): %.2f s, ratio %.1f to plain SQLite; "
              "goal under 10 s: %s; it said: %s\n",
              n, onScreen, onScreen / plain, onScreen < 10 ? "met" : "MISSED", said.toUtf8().constData());

  // A 1,000-employee table as the baseline of the list.
  const QString small = dir.filePath("small.db");
  {
    QFile f(dir.filePath("small.txt"));
    if (!f.open(QIODevice::WriteOnly) || f.write(importFile(1000)) < 0) std::abort();
  }
  registry::ImportCounts ignored;
  // The same station pass fills the 1,000-employee table; its counts are not reported.
  stationImport(dir.filePath("small.txt"), small, ignored);
  const ListTimes base = listTimes(small, dir.path());
  const ListTimes big = listTimes(dir.filePath("zeltron.db"), dir.path());
  std::printf("registry list, 1,000 vs %d employees (ms): open %.1f / %.1f; scroll mean %.2f / %.2f, max %.2f / %.2f; "
              "select mean %.2f / %.2f, max %.2f / %.2f\n",
              n, base.openMs, big.openMs, base.scrollMeanMs, big.scrollMeanMs, base.scrollMaxMs, big.scrollMaxMs,
              base.selectMeanMs, big.selectMeanMs, base.selectMaxMs, big.selectMaxMs);
  // The goal is judged on the worst scroll and select of the large table, not on the means.
  std::printf("ratio %d/1,000: scroll mean %.2f, select mean %.2f; goal under 50 ms per scroll and select: %s\n",
              n, big.scrollMeanMs / base.scrollMeanMs, big.selectMeanMs / base.selectMeanMs,
              big.scrollMaxMs < 50 && big.selectMaxMs < 50 ? "met" : "MISSED");
  return 0;
}
