// What a time-clock owner sees: enroll impressions 1-3 of every finger of the
// collections given through ctrlCadastrar's own three-touch path (its image
// poll, the minutiae minimum, the duplicate check answered yes, the engine's
// combination, a real SQLite store), then identify impressions 4-8 of every
// finger one-to-many in full mode at strictness 72 against every enrolled
// finger, as the station's identification does.
//
//   bench_enroll [--rigidez-cadastro N] FOLDER...
//
// --rigidez-cadastro sets RigidezCadastro (0 to 3, or a threshold; the
// station leaves it at 72), which the engine uses as the least score between
// the three touches it combines.
//
// A folder holds NAME_n.tif files (n the impression); the finger is the name
// without its last "_n". Names of the form PERSON_FINGER (uareu-a: 012_3)
// enroll finger FINGER - 1 of employee PERSON, so that another finger of the
// same person counts as the right person; other names are one employee each.
// Prints, per folder and overall: fingers refused at enrollment (and why),
// shares of touches identified as the right person, as another person, and
// not identified; touches with several candidates; time per step.
#include "ctrl_cadastrar.h"
#include "papilo.h"
#include "shared_state.h"
#include "template_search.h"
#include "template_store.h"
#include "vistrel_binding.h"

#include "sqlconnect/SqlConnect.h"
#include "sqlconnect/TemplateSchema.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <vector>

using namespace dactilox;
using component::Value;

namespace {

// Fingers are keyed by their name without the impression number, so `impressions` maps each
// impression number to its file, and `enrolled` records whether ctrlCadastrar finished the three
// touches with success, which lets the identification counts be split by enrolled fingers.
struct Finger {
  QString employee;  // CodUsuario
  uint8_t index = 0; // IndiceDedo
  std::map<int, QString> impressions;
  bool enrolled = false;
};

// Counts for one folder; `add` sums them into the "all" line. Each loaded probe touch lands in
// exactly one of right, wrong, none or failed, and each refused finger in exactly one of
// fewMinutiae, notCombined or otherRefusal. rightOtherFinger is a part of right, and rightEnrolled
// and noneEnrolled are the parts of right and none that belong to enrolled fingers.
struct Tally {
  int fingers = 0, refused = 0, fewMinutiae = 0, notCombined = 0, otherRefusal = 0, duplicateWarnings = 0;
  int touches = 0, right = 0, rightOtherFinger = 0, wrong = 0, none = 0, failed = 0, several = 0;
  int touchesEnrolled = 0, rightEnrolled = 0, noneEnrolled = 0;  // touches of fingers that were enrolled
  double enrollMs = 0, identifyMs = 0;
  void add(const Tally &t) {
    fingers += t.fingers; refused += t.refused; fewMinutiae += t.fewMinutiae; notCombined += t.notCombined;
    otherRefusal += t.otherRefusal; duplicateWarnings += t.duplicateWarnings; touches += t.touches; right += t.right;
    rightOtherFinger += t.rightOtherFinger; wrong += t.wrong; none += t.none; failed += t.failed;
    several += t.several; touchesEnrolled += t.touchesEnrolled; rightEnrolled += t.rightEnrolled;
    noneEnrolled += t.noneEnrolled; enrollMs += t.enrollMs; identifyMs += t.identifyMs;
  }
};

// Gives 0 when `of` is zero, so a folder with no touches prints 0 instead of dividing by zero;
// pct(3, 40) gives 7.5.
double pct(int n, int of) { return of ? 100.0 * n / of : 0; }

// Prints a block of lines per tally. Only the first line carries the name; the later ones pad an
// empty name to the same 16 columns.
void print(const char *name, const Tally &t) {
  std::printf("%-16s fingers %3d  refused at enrollment %2d (%.1f %%: %d too few minutiae, %d not combined, %d other)"
              "  duplicate warnings %d\n",
              name, t.fingers, t.refused, pct(t.refused, t.fingers), t.fewMinutiae, t.notCombined, t.otherRefusal,
              t.duplicateWarnings);
  std::printf("%-16s touches %3d  right person %.1f %% (other finger of the person %d)  wrong person %.1f %%  "
              "not identified %.1f %%  engine failures %d  several candidates %d\n",
              "", t.touches, pct(t.right, t.touches), t.rightOtherFinger, pct(t.wrong, t.touches),
              pct(t.none, t.touches), t.failed, t.several);
  std::printf("%-16s of the %d touches of enrolled fingers: right person %.1f %%, not identified %.1f %%\n", "",
              t.touchesEnrolled, pct(t.rightEnrolled, t.touchesEnrolled), pct(t.noneEnrolled, t.touchesEnrolled));
  std::printf("%-16s %.0f ms per enrolled finger (3 touches, 500 ms poll included), %.1f ms per identification\n", "",
              t.fingers ? t.enrollMs / t.fingers : 0, t.touches ? t.identifyMs / t.touches : 0);
}

// Names must end in "_n.tif", whatever its case. For "012_3_5.tif" the greedy first group takes
// "012_3" as the finger and 5 as the impression. The person pattern then splits "012_3" into
// employee "FOLDER:012", finger index 2. For "101_4.tif" the finger is "101", and since "101" has
// no "_k" it becomes employee "FOLDER:101" with index 0. A finger number outside 1-10, such as
// "x_11", also falls back to the whole name with index 0.
std::map<QString, Finger> readFolder(const QString &folder) {
  std::map<QString, Finger> out;
  static const QRegularExpression name(QStringLiteral("^(.+)_(\\d+)\\.tif$"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression person(QStringLiteral("^(.+)_(\\d+)$"));
  const QDir dir(folder);
  for (const QString &f : dir.entryList({QStringLiteral("*.tif"), QStringLiteral("*.TIF")}, QDir::Files, QDir::Name)) {
    const QRegularExpressionMatch m = name.match(f);
    if (!m.hasMatch()) continue;
    // Every impression of a finger gives the same name, so the employee and index set below are
    // overwritten with equal values.
    Finger &finger = out[m.captured(1)];
    finger.impressions[m.captured(2).toInt()] = dir.filePath(f);
    const QRegularExpressionMatch p = person.match(m.captured(1));
    const int idx = p.hasMatch() ? p.captured(2).toInt() - 1 : -1;
    if (idx >= 0 && idx <= 9) {
      finger.employee = QDir(folder).dirName() + ":" + p.captured(1);
      finger.index = uint8_t(idx);
    } else {
      finger.employee = QDir(folder).dirName() + ":" + m.captured(1);
      finger.index = 0;
    }
  }
  return out;
}

// True only when the binding returned a value and that value is 0; w, h and image are filled by
// the call.
bool load(const QString &path, int32_t &w, int32_t &h, Value &image) {
  const QByteArray n = QFile::encodeName(path);
  const std::optional<int32_t> r = vistrel().loadImageFromFile(n.constData(), &w, &h, image.get());
  return r && *r == 0;
}

} // namespace

int main(int argc, char **argv) {
  // Lets QApplication start without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QStringList folders = app.arguments().mid(1);
  int rigidez = 2;
  // The option is read only when it comes first; anywhere else it is taken as a folder name.
  if (folders.size() >= 2 && folders.at(0) == QLatin1String("--rigidez-cadastro")) {
    rigidez = folders.at(1).toInt();
    folders = folders.mid(2);
  }
  if (folders.isEmpty()) {
    std::fprintf(stderr, "usage: bench_enroll [--rigidez-cadastro N] FOLDER...\n");
    return 2;
  }
  // The empty file is created first, and its tables are made through a connection of their own.
  // The block ends the QSqlDatabase handle before that connection is closed by name.
  QTemporaryDir tmp;
  const QString mdb = tmp.filePath("biometrica.mdb");
  QFile(mdb).open(QIODevice::WriteOnly);
  {
    sqlconnect::Target t;
    t.kind = sqlconnect::Kind::SQLite;
    t.file = mdb;
    QString error;
    QSqlDatabase db = sqlconnect::open(t, "bench_admin", &error);
    if (!db.isOpen() || !sqlconnect::createTemplateTables(db, &error)) {
      std::fprintf(stderr, "bench_enroll: %s\n", qPrintable(error));
      return 1;
    }
  }
  sqlconnect::close("bench_admin");
  // The station's connection string is pointed at the file just given its tables, before the store
  // opens its connection.
  estado().banco.conexaoSQL = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + mdb + ";Persist Security Info = False";
  if (!store::OpenConnection()) return 1;
  if (!papilo().initialize()) {
    std::fprintf(stderr, "bench_enroll: %s\n", qPrintable(papilo().lastError()));
    return 1;
  }
  // A context of 0 is used if none is created. Storing it in sensor slot 0 shares it with the
  // control, and the same context is passed to extract and Identify below.
  const int32_t ctx = papilo().createContext().value_or(0);
  estado().contextosSensor[0] = ctx;
  int warnings = 0;
  // Questions, which here are the duplicate-finger warnings, are counted and answered Yes so that
  // enrollment goes on. Any other box is printed and answered Desistir when it may repeat, Ok
  // otherwise.
  store::definirCaixaMensagem([&](store::Icone icone, const QString &texto, bool podeRepetir) {
    if (icone == store::Icone::Pergunta) {
      ++warnings;
      return store::Resposta::Sim;
    }
    std::fprintf(stderr, "bench_enroll: box: %s\n", qPrintable(texto));
    return podeRepetir ? store::Resposta::Desistir : store::Resposta::Ok;
  });

  CtrlCadastrar control;
  int concluido = -1;
  bool fewMinutiae = false, erroMsg = false;
  // concluido holds the first argument of the completion event: 1 is success, and 0 with no error
  // message is counted as touches not combined.
  control.setRaiser([&](int32_t dispid, oa_variant *args, uint32_t) {
    if (dispid == CtrlCadastrar::evCadastroConcluido) concluido = args[0].v.u1;
    if (dispid == CtrlCadastrar::evBaixoNumeroPontos) fewMinutiae = true;
    if (dispid == CtrlCadastrar::evErroMsg) erroMsg = true;
  });
  control.setVerificarDigitaisDuplicadas(1);
  control.setRigidezCadastro(int16_t(rigidez));
  control.InicializarBiometrica();
  if (!control.iniciado()) {
    std::fprintf(stderr, "bench_enroll: %s\n", qPrintable(control.mensagem()));
    return 1;
  }

  std::vector<std::pair<QString, std::map<QString, Finger>>> sets;
  std::map<QString, Tally> tallies;
  for (const QString &folder : folders) sets.emplace_back(folder, readFolder(folder));

  // Enrollment of every finger of every folder first: identification runs
  // against all of them.
  std::printf("enrolling impressions 1-3 of each finger through ctrlCadastrar (three touches, duplicate check on)\n");
  std::fflush(stdout);
  for (auto &[folder, fingers] : sets) {
    Tally &t = tallies[folder];
    for (auto &[name, f] : fingers) {
      // A finger missing any of impressions 1-3 is skipped and not counted.
      if (!f.impressions.count(1) || !f.impressions.count(2) || !f.impressions.count(3)) continue;
      ++t.fingers;
      QElapsedTimer timer;
      timer.start();
      const int warningsBefore = warnings;
      control.CadastrarDigital(f.index, f.employee);
      // The flags are cleared after CadastrarDigital starts, so only events raised by the touches
      // below are counted.
      concluido = -1;
      fewMinutiae = erroMsg = false;
      // Stops feeding touches once the control has reported completion, for example a refusal at
      // the second touch.
      for (int n = 1; n <= 3 && concluido < 0; ++n) {
        // The image is put into sensor slot 0 as the reader would put it, with fpiNew set. Events
        // are then processed in 5 ms steps until the control's poll has taken the image and
        // finished processing.
        FingerPrintImage *img = estado().imagem(0);
        int32_t w = 0, h = 0;
        Value image;
        // An unreadable enrollment image ends the whole run, while an unreadable probe below is
        // only skipped.
        if (!load(f.impressions[n], w, h, image)) {
          std::fprintf(stderr, "bench_enroll: cannot read %s\n", qPrintable(f.impressions[n]));
          return 1;
        }
        img->fpiWidth = w;
        img->fpiHeight = h;
        img->fpiImage = std::move(image);
        img->fpiNew = true;
        while (img->fpiNew || control.processando()) app.processEvents(QEventLoop::AllEvents, 5);
      }
      t.enrollMs += double(timer.elapsed());
      // Duplicate questions asked while this finger was enrolled.
      t.duplicateWarnings += warnings - warningsBefore;
      f.enrolled = concluido == 1;
      // fewMinutiae takes precedence. Otherwise a 0 without an error message means not combined,
      // and anything else counts as other, including no completion at all after three touches.
      if (concluido != 1) {
        ++t.refused;
        if (fewMinutiae) ++t.fewMinutiae;
        else if (concluido == 0 && !erroMsg) ++t.notCombined;
        else ++t.otherRefusal;
        std::printf("  refused: %s (%s)\n", qPrintable(name),
                    fewMinutiae ? "too few minutiae"
                    : concluido == 0 && !erroMsg ? "touches not combined"
                                                 : "the engine refused a touch");
      }
    }
  }
  // Counts the templates held in every non-null finger group, which need not equal the number of
  // enrolled fingers.
  std::printf("enrolled %d templates\n", [] {
    int n = 0;
    for (const auto &g : estado().gruposDigitais)
      if (g) n += int(g->size());
    return n;
  }());

  for (auto &[folder, fingers] : sets) {
    Tally &t = tallies[folder];
    for (auto &[name, f] : fingers) {
      // Every finger is probed, enrolled or not. A touch of an unenrolled finger can still find
      // its person through another enrolled finger.
      for (int n = 4; n <= 8; ++n) {
        if (!f.impressions.count(n)) continue;
        int32_t w = 0, h = 0;
        Value image, features;
        // An unreadable touch is not counted at all.
        if (!load(f.impressions[n], w, h, image)) continue;
        ++t.touches;
        t.touchesEnrolled += f.enrolled;
        QElapsedTimer timer;
        timer.start();
        int32_t size = 0;
        const std::optional<int32_t> r = papilo().extract(w, h, image.get(), features.get(), &size, ctx);
        if (!r || *r < 0) {
          ++t.failed;
          continue;
        }
        // The probe bytes are copied out of the feature variant's array, with `size` as their
        // length.
        const QByteArray probe(static_cast<const char *>(features.get()->v.array->data), size);
        *estado().resultado(0) = ResultadoSensorSlot{};
        esvaziarCandidatos();
        estado().tempoEsgotado = false;
        const Busca b = Identify(probe, 0, ctx, 0);
        // The time includes extraction and search, but not image loading.
        t.identifyMs += double(timer.elapsed());
        if (b == Busca::Falhou) {
          ++t.failed;
          continue;
        }
        if (!estado().resultado(0)->identificado) {
          ++t.none;
          t.noneEnrolled += f.enrolled;
          continue;
        }
        if (estado().quantidadeCandidatos > 1) ++t.several;
        // With several candidates the best score answers (the tie-break's fallback).
        OrdenarCandidatos();
        // The answer is judged by employee code, so a different finger of the same person still
        // counts as right.
        const Candidato best = estado().listaCandidatos[0];
        if (best.codUsuario == f.employee) {
          ++t.right;
          t.rightEnrolled += f.enrolled;
          if (best.indiceDedo != f.index) ++t.rightOtherFinger;
        } else {
          ++t.wrong;
          std::printf("  wrong person: %s_%d -> %s finger %d (score %d)\n", qPrintable(name), n,
                      qPrintable(best.codUsuario), best.indiceDedo, best.pontuacao);
        }
      }
    }
  }

  // Prints the thresholds the station state holds after the run.
  std::printf("\nenrollment threshold %d; identification strictness 72 (threshold %d), full search against all "
              "enrolled fingers\n",
              estado().limiarCadastro, estado().limiarIdentificacao);
  Tally all;
  for (const auto &[folder, fingers] : sets) {
    print(qPrintable(QDir(folder).dirName()), tallies[folder]);
    all.add(tallies[folder]);
  }
  // The summed "all" block is printed only when more than one folder was given.
  if (sets.size() > 1) print("all", all);
  // The control is closed first, then the store connection, then the engine context and the
  // engine.
  control.EncerrarBiometrica();
  store::CloseConnection();
  papilo().freeContext(ctx);
  papilo().finalize();
  return 0;
}
