// talvenox-enroll as a real process, without a screen or a reader: three
// prints drawn by fpsynth enroll a finger into the SQLite template store the
// station's settings name, and a fourth print of that finger is then found by
// the one-to-many search; duplicates, defaults, bad files and usage errors.
#include "papilo.h"
#include "shared_state.h"
#include "template_search.h"
#include "template_store.h"

#include "fpsynth/fpsynth.h"
#include "settings/SettingsStore.h"
#include "sqlconnect/SqlConnect.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace dactilox;
using component::Value;

namespace {

// code stays -1 when no result was filled in; -2 marks a process that did not exit normally.
struct Result {
  int code = -1;
  QString out, err;
};

// Runs the command with no display and no platform plugin chosen.
Result enroll(const QStringList &args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The child must not inherit a display, a platform plugin, a home or engine and image library
  // paths from the developer's environment; without these variables only the arguments choose the
  // home.
  for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TALVENOX_HOME", "TALVENOX_DRIVE_C",
                        "DACTILOX_ENGINE", "DACTILOX_VISTREL"})
    env.remove(v);
  p.setProcessEnvironment(env);
  p.start(TALVENOX_ENROLL, args);
  // The timeout is 120000 ms, that is two minutes, for each run.
  EXPECT_TRUE(p.waitForFinished(120000)) << "talvenox-enroll did not finish";
  Result r;
  // A crash gives -2, which no exit status of the command uses.
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// Touch n of finger f as a TIFF file in dir.
QString print(const QDir &dir, uint32_t f, uint32_t n) {
  // Masters are cached per finger, so touches 1 to 3 of one finger come from the same master and
  // differ only by n.
  static std::map<uint32_t, fpsynth::Master> masters;
  auto it = masters.find(f);
  if (it == masters.end()) it = masters.emplace(f, fpsynth::make_master(f)).first;
  // For example finger 3, touch 1 is written as "3_1.tif" in dir.
  const QString path = dir.filePath(QStringLiteral("%1_%2.tif").arg(f).arg(n));
  std::string error;
  EXPECT_TRUE(fpsynth::write_image(path.toStdString(), fpsynth::impress(it->second, n).image, error)) << error;
  return path;
}

// The same impression as print gives, kept in memory without writing a file.
fpsynth::Image image(uint32_t f, uint32_t n) { return fpsynth::impress(fpsynth::make_master(f), n).image; }

QString jet(const QString &file) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";Persist Security Info = False";
}

// The rows of a template file: "code/finger/size".
QStringList rows(const QString &file) {
  QStringList out;
  {
    sqlconnect::Target t;
    t.kind = sqlconnect::Kind::SQLite;
    t.file = file;
    QString error;
    QSqlDatabase db = sqlconnect::open(t, "enroll_rows", &error);
    EXPECT_TRUE(db.isOpen()) << error.toStdString();
    QSqlQuery q(db);
    q.exec("SELECT CodUsuario, IndiceDedo, BioSize, length(BioFeatures) FROM tblBiometrica ORDER BY CodUsuario");
    while (q.next()) {
      // Each row's BioSize has to equal the actual length of its BioFeatures.
      EXPECT_EQ(q.value(2).toInt(), q.value(3).toInt()) << "BioSize is the stored length";
      // Rows read as code/finger/ok when more than 20 bytes are stored, else /short; for example
      // "17/1/ok".
      out << q.value(0).toString() + "/" + q.value(1).toString() + (q.value(2).toInt() > 20 ? "/ok" : "/short");
    }
  }
  sqlconnect::close("enroll_rows");
  return out;
}

// Who the station's full search names for a touch, loading the file as
// ctrlFPdb1 does; "" for nobody.
QString identify(const QString &file, const fpsynth::Image &im) {
  // The shared connection settings are reset, so values left by earlier calls, such as the
  // collection point fields, do not reach this load.
  estado().banco = ConfiguracaoBanco{};
  estado().banco.conexaoSQL = jet(file);
  EXPECT_TRUE(store::OpenConnection());
  EXPECT_TRUE(store::LoadData());
  papilo().initialize();
  const int32_t ctx = papilo().createContext().value_or(0);
  Value px, features;
  // The pixels are copied into a byte array of OA_UI1 with one element per pixel, in the form
  // extract takes.
  oa_array *a = oa_array_create(OA_UI1, 0, uint32_t(im.pixels.size()));
  std::copy(im.pixels.begin(), im.pixels.end(), static_cast<uint8_t *>(a->data));
  px = Value::array(a);
  int32_t size = 0;
  QString who = QStringLiteral("extraction failed");
  if (papilo().extract(im.width, im.height, px.get(), features.get(), &size, ctx) == 0) {
    const QByteArray probe(static_cast<const char *>(features.get()->v.array->data), size);
    *estado().resultado(0) = ResultadoSensorSlot{};
    esvaziarCandidatos();
    estado().tempoEsgotado = false;
    estado().limiarIdentificacao = 72;
    // Three outcomes: a search that does not complete, a found employee's code, or an empty string
    // when nobody matches.
    who = Identify(probe, 0, ctx, 0) != Busca::Concluida ? QStringLiteral("search failed")
          : estado().resultado(0)->identificado           ? estado().resultado(0)->codUsuario
                                                          : QString();
  }
  // Everything opened for the search is closed and the loaded data cleared, so the next call loads
  // the file again.
  papilo().freeContext(ctx);
  papilo().finalize();
  store::CloseConnection();
  store::ClearData();
  return who;
}

// Master numbers of two synthetic fingers; kFinger is enrolled first, and kOther is never enrolled
// in that test, so it must not be found.
constexpr uint32_t kFinger = 3, kOther = 5;

} // namespace

TEST(EnrollCommand, ThreePrintsEnrollAFingerThatAFourthFinds) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir dir(home.path());
  ASSERT_TRUE(dir.mkpath("bio"));
  // The station's own settings name the template folder.
  settings::RegistroPrincipal reg;
  settings::configuracaopadrao(reg, settings::kDigitalPersona);
  reg.pastabio = dir.filePath("bio") + "/";
  ASSERT_TRUE(settings::gravaconfiguracao(dir.filePath("zeltron.sys"), reg));
  const QString mdb = dir.filePath("bio/biometrica.mdb");
  const QStringList prints{print(dir, kFinger, 1), print(dir, kFinger, 2), print(dir, kFinger, 3)};

  // Employee 17, finger 1, from the three touches; the store path comes only from the settings
  // written above.
  const Result r = enroll(QStringList({"--home", home.path(), "17", "1"}) << prints);
  ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("template store: " + QDir::cleanPath(mdb))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("stored: finger 1 of employee 17")) << r.out.toStdString();
  EXPECT_EQ(rows(mdb), QStringList{"17/1/ok"});
  // A fourth touch of the same master, not used at enrollment, has to be found as 17 in the form
  // the search reports.
  EXPECT_EQ(identify(mdb, image(kFinger, 4)), "17@@");
  EXPECT_EQ(identify(mdb, image(kOther, 1)), "");

  // The same finger for another employee: refused unless allowed.
  const Result dup = enroll(QStringList({"--home", home.path(), "18", "2"}) << prints);
  EXPECT_EQ(dup.code, 1) << dup.out.toStdString() << dup.err.toStdString();
  EXPECT_TRUE(dup.out.contains("matches finger 1 of employee 17")) << dup.out.toStdString();
  EXPECT_TRUE(dup.err.contains("nothing stored")) << dup.err.toStdString();
  EXPECT_EQ(rows(mdb), QStringList{"17/1/ok"});
  // The "--home=" form is checked here, and with --allow-duplicate a second row is stored.
  const Result allowed = enroll(QStringList({"--allow-duplicate", "--home=" + home.path(), "18", "2"}) << prints);
  EXPECT_EQ(allowed.code, 0) << allowed.out.toStdString() << allowed.err.toStdString();
  EXPECT_EQ(rows(mdb), (QStringList{"17/1/ok", "18/2/ok"}));
}

TEST(EnrollCommand, SettingsThatCannotBeReadEnrollNothing) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir dir(home.path());
  settings::RegistroPrincipal reg;
  settings::configuracaopadrao(reg, settings::kDigitalPersona);
  reg.pastabio = home.path() + "/bio/";
  QFile cut(dir.filePath("zeltron.sys"));
  ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
  // Only the first 2000 bytes of the encoded settings are written, leaving a settings file that
  // cannot be read.
  cut.write(settings::encode(reg).left(2000));
  cut.close();
  const Result r = enroll({"--home", home.path(), "42", "0", print(dir, kOther, 2)});
  EXPECT_EQ(r.code, 1) << r.out.toStdString();
  EXPECT_TRUE(r.err.contains("zeltron.sys")) << r.err.toStdString();
  // Not a template file of its own at the default folder in place of the station's.
  EXPECT_FALSE(QFile::exists(dir.filePath("drive_c/halvorsten/zeltron/biometrica.mdb")));
}

TEST(EnrollCommand, DefaultsBadFilesAndUsage) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir dir(home.path());
  const QString one = print(dir, kOther, 2);

  // No settings yet: the station's defaults, its template file made as its first start makes it.
  const Result r = enroll({"--home", home.path(), "42", "0", one});
  ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_EQ(rows(dir.filePath("drive_c/halvorsten/zeltron/biometrica.mdb")), QStringList{"42/0/ok"});

  QFile text(dir.filePath("text.tif"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not an image");
  text.close();
  // A missing file and a text file named .tif both exit 1 with their path in the error, and the
  // store keeps its one row.
  for (const QString &bad : {dir.filePath("missing.tif"), text.fileName()}) {
    const Result b = enroll({"--home", home.path(), "43", "0", bad});
    EXPECT_EQ(b.code, 1) << bad.toStdString();
    EXPECT_TRUE(b.err.contains(bad)) << b.err.toStdString();
  }
  EXPECT_EQ(rows(dir.filePath("drive_c/halvorsten/zeltron/biometrica.mdb")), QStringList{"42/0/ok"});

  // Every case exits 2: no arguments, too few, a finger of 10, -1 or x, two or four images, an
  // unknown option, an empty code, a 21-character code, and --home without a folder, with an empty
  // one or as "--home=".
  const std::vector<QStringList> usage = {
      {}, {"17"}, {"17", "1"}, {"17", "10", one}, {"17", "-1", one}, {"17", "x", one}, {"17", "1", one, one},
      {"17", "1", one, one, one, one}, {"--bogus", "17", "1", one}, {"", "1", one},
      {"123456789012345678901", "1", one}, {"--home"}, {"--home", "", "17", "1", one}, {"--home=", "17", "1", one}};
  for (const QStringList &args : usage) {
    const Result u = enroll(args);
    EXPECT_EQ(u.code, 2) << args.join(' ').toStdString() << u.err.toStdString();
    EXPECT_TRUE(u.err.contains("usage: talvenox-enroll")) << args.join(' ').toStdString();
  }
  // Help exits 0 and prints the usage text followed by kHelp.
  const Result help = enroll({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.contains("Exit status: 0 stored, 1 not stored")) << help.out.toStdString();
}
