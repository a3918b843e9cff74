/*
 * Tests the settings record that the station keeps in one fixed-size file. encode stores each
 * field as a length byte followed by its full width, which makes the record 2668 bytes.
 * gravaconfiguracao writes that file, leconfiguracao and carregaconfiguracao read it, and decode
 * reads a raw image. filledRecord gives every field a distinct full-width value so that an offset
 * or order slip shows, and fieldAt pulls one length-prefixed field back out of an image. The read
 * tests keep three outcomes apart: a missing file, a file that is there but cannot be read or
 * reached (reported, nothing copied), and a whole file (copied, then given fallbacks for empty
 * folders, file name and colours). Several tests fork a child that switches to user 65534 when run
 * as root.
 */
#include "settings/SettingsStore.h"
#include "settings/StationSettings.h"
#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace settings;

namespace {

// A record in which every field holds a distinct value of its full width.
RegistroPrincipal filledRecord() {
  RegistroPrincipal r;
  int n = 0;
  auto fill = [&n](QString &s, int width) {
    // Writes the running counter n in base 36, left-padded with 'x' to the width, and keeps the
    // last width characters. For example, n=0 at width 10 gives "xxxxxxxxx0", and n=71 ("1z") at
    // width 1 keeps "z".
    s = QString("%1").arg(n++, width, 36, QChar('x')).right(width);
  };
  fill(r.cb_data, 10);
  fill(r.cb_Codemp, 20);
  fill(r.w_codemp, 20);
  fill(r.w_pontocoleta, 20);
  fill(r.PastaDados, 100);
  fill(r.pastabio, 100);
  fill(r.PastaExp, 100);
  fill(r.rb_biometria, 30);
  fill(r.arquivo, 30);
  fill(r.wsenhacontrole, 20);
  // Widths of the thirteen reserved fields in file order; they must agree with the reserved
  // offsets checked in FieldsSitAtTheirOffsets.
  const int reservedWidths[13] = {20, 1, 20, 3, 4, 3, 10, 10, 20, 50, 10, 5, 5};
  for (int i = 0; i < 13; ++i) fill(r.reservado[i], reservedWidths[i]);
  for (int k = 0; k < 12; ++k) {
    fill(r.cod[k], 10);
    fill(r.desc[k], 50);
    fill(r.campo[k], 30);
    fill(r.campop[k], 30);
  }
  // The eight one-character flags take consecutive counter values, so their single last digits
  // still differ.
  for (QString *d : {&r.wseg, &r.wter, &r.wqua, &r.wqui, &r.wsex, &r.wsab, &r.wdom, &r.wbloq}) fill(*d, 1);
  for (int k = 0; k < 20; ++k) {
    fill(r.wi[k], 5);
    fill(r.wf[k], 5);
  }
  fill(r.divisor, 10);
  for (auto &c : r.cores) fill(c, 30);
  return r;
}

// Reads a field as stored: one length byte, then that many bytes as Latin-1. The length is taken
// as stored, not cut to the field width.
QString fieldAt(const QByteArray &image, int offset) {
  const int len = static_cast<unsigned char>(image[offset]);
  return QString::fromLatin1(image.mid(offset + 1, len));
}

// A failed open records a fatal failure and returns without writing; otherwise the file holds
// exactly these bytes.
void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

} // namespace

TEST(SettingsRecord, FieldsSitAtTheirOffsets) {
  const RegistroPrincipal r = filledRecord();
  const QByteArray image = encode(r);
  // Each field takes its width plus one length byte: cb_data at 0 with width 10 ends at 11, where
  // cb_Codemp starts, and all widths summed give 2668.
  ASSERT_EQ(image.size(), 2668);
  struct Row {
    int offset;
    std::function<QString(const RegistroPrincipal &)> field;
  } rows[] = {
      {0, [](auto &x) { return x.cb_data; }},        {11, [](auto &x) { return x.cb_Codemp; }},
      {32, [](auto &x) { return x.w_codemp; }},      {53, [](auto &x) { return x.w_pontocoleta; }},
      {74, [](auto &x) { return x.PastaDados; }},    {175, [](auto &x) { return x.pastabio; }},
      {276, [](auto &x) { return x.PastaExp; }},     {377, [](auto &x) { return x.rb_biometria; }},
      {408, [](auto &x) { return x.arquivo; }},      {439, [](auto &x) { return x.wsenhacontrole; }},
      {460, [](auto &x) { return x.reservado[0]; }}, {481, [](auto &x) { return x.reservado[1]; }},
      {628, [](auto &x) { return x.reservado[12]; }}, {634, [](auto &x) { return x.cod[0]; }},
      {645, [](auto &x) { return x.desc[0]; }},      {634 + 62 * 11, [](auto &x) { return x.cod[11]; }},
      {645 + 62 * 11, [](auto &x) { return x.desc[11]; }}, {1378, [](auto &x) { return x.wseg; }},
      {1390, [](auto &x) { return x.wdom; }},        {1392, [](auto &x) { return x.wbloq; }},
      {1394, [](auto &x) { return x.wi[0]; }},       {1400, [](auto &x) { return x.wf[0]; }},
      {1394 + 12 * 19, [](auto &x) { return x.wi[19]; }}, {1400 + 12 * 19, [](auto &x) { return x.wf[19]; }},
      {1634, [](auto &x) { return x.campo[0]; }},    {1665, [](auto &x) { return x.campop[0]; }},
      {1634 + 62 * 11, [](auto &x) { return x.campo[11]; }}, {1665 + 62 * 11, [](auto &x) { return x.campop[11]; }},
      {2378, [](auto &x) { return x.divisor; }},     {2389, [](auto &x) { return x.cores[corprincipal]; }},
      {2389 + 31 * 8, [](auto &x) { return x.cores[corpadrao]; }},
  };
  // Samples the first and last member of each group; the loops below then check every member.
  for (const Row &row : rows) EXPECT_EQ(fieldAt(image, row.offset), row.field(r)) << "offset " << row.offset;
  // Every field of the repeated groups, so that two fields swapped in the
  // table (Tuesday for Wednesday, one reserved field for the next) show.
  const int reserved[13] = {460, 481, 483, 504, 508, 513, 517, 528, 539, 560, 611, 622, 628};
  // Offsets step by each reserved width plus one: 460+21=481, 481+2=483, and so on up to
  // 628+6=634, where cod[0] begins.
  for (int i = 0; i < 13; ++i) EXPECT_EQ(fieldAt(image, reserved[i]), r.reservado[i]) << "reserved " << i;
  // cod and desc alternate in 62-byte pairs (11+51) from 634 to 1378; campo and campop pair the
  // same way from 1634 to 2378.
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(fieldAt(image, 634 + 62 * k), r.cod[k]) << "cod" << k + 1;
    EXPECT_EQ(fieldAt(image, 645 + 62 * k), r.desc[k]) << "desc" << k + 1;
    EXPECT_EQ(fieldAt(image, 1634 + 62 * k), r.campo[k]) << "campo" << k + 1;
    EXPECT_EQ(fieldAt(image, 1665 + 62 * k), r.campop[k]) << "campo" << k + 1 << "p";
  }
  const QString days[] = {r.wseg, r.wter, r.wqua, r.wqui, r.wsex, r.wsab, r.wdom, r.wbloq};
  // Each day flag takes two bytes, the length and one character, so the eight flags fill 1378 to
  // 1394.
  for (int d = 0; d < 8; ++d) EXPECT_EQ(fieldAt(image, 1378 + 2 * d), days[d]) << "day flag " << d;
  for (int k = 0; k < 20; ++k) {
    // Each window is a 6-byte start plus a 6-byte end; twenty of them fill 1394 to 1634.
    EXPECT_EQ(fieldAt(image, 1394 + 12 * k), r.wi[k]) << "w" << k + 1 << "i";
    EXPECT_EQ(fieldAt(image, 1400 + 12 * k), r.wf[k]) << "w" << k + 1 << "f";
  }
  // Colours take 31 bytes each from 2389; the corpadrao row above places it in the ninth and last
  // slot.
  for (int j = 0; j < kCorSlots; ++j) EXPECT_EQ(fieldAt(image, 2389 + 31 * j), r.cores[j]) << "colour " << j;
  // The last colour ends the record exactly.
  EXPECT_EQ(2389 + 31 * 8 + 31, 2668);
}

TEST(SettingsRecord, RoundTripKeepsEveryFieldReservedOnesIncluded) {
  QTemporaryDir dir;
  const QString path = dir.filePath("zeltron.sys");
  RegistroPrincipal r = filledRecord();
  // Non-ASCII text that Latin-1 can hold, within its width of 50; "ÀÉ" fits reservado[5], whose
  // width is 3.
  r.desc[0] = QStringLiteral("Marcação de Ponto");
  r.reservado[5] = QStringLiteral("ÀÉ");
  ASSERT_TRUE(gravaconfiguracao(path, r));
  EXPECT_EQ(QFileInfo(path).size(), 2668);
  RegistroPrincipal back;
  leconfiguracao(path, back);
  // No field is empty, so the read-time fallbacks have nothing to replace and the record must come
  // back equal.
  EXPECT_EQ(back, r);
}

TEST(SettingsRecord, LongValuesAreCutAndTheRestZeroFilled) {
  RegistroPrincipal r;
  // 25 characters into a width of 20: the last five are dropped.
  r.w_codemp = QString(25, 'C');
  r.desc[0] = QString(60, QChar(0xE7)); // ç
  r.divisor = ";";
  const QByteArray image = encode(r);
  EXPECT_EQ(fieldAt(image, 32), QString(20, 'C'));
  // Sixty 0xE7 characters become a length byte of 50 followed by single Latin-1 bytes.
  EXPECT_EQ(static_cast<unsigned char>(image[645]), 50);
  EXPECT_EQ(static_cast<unsigned char>(image[646]), 0xE7);
  EXPECT_EQ(image[2378], 1);
  EXPECT_EQ(image[2379], ';');
  // The unused part of the divisor's width, the nine bytes up to the first colour, is zero.
  for (int i = 2380; i < 2389; ++i) EXPECT_EQ(image[i], 0) << i;
  RegistroPrincipal back;
  ASSERT_TRUE(decode(image, back));
  EXPECT_EQ(back.w_codemp.size(), 20);
  EXPECT_EQ(back.desc[0], QString(50, QChar(0xE7)));
}

TEST(SettingsRecord, FallbacksAfterReading) {
  struct Case {
    const char *name;
    QString pastabio, pastaExp, arquivo, corprincipal, corbotao;
    QString wantBio, wantExp, wantArquivo, wantCorbotao;
  } cases[] = {
      {"both folders empty", "", "", "a.txt", "$000001", "x", kDefaultFolder, kDefaultFolder, "a.txt", "x"},
      {"only export empty", "/bio/", "", "a.txt", "$000001", "x", "/bio/", "/bio/", "a.txt", "x"},
      {"file name empty", "/bio/", "/exp/", "", "$000001", "x", "/bio/", "/exp/", "zeltron.TXT", "x"},
      {"first colour empty", "/bio/", "/exp/", "a", "", "x", "/bio/", "/exp/", "a", "$FFDDAA"},
  };
  // Each case saves and reads back a record with only these fields set. Empty pastabio and
  // PastaExp both become kDefaultFolder, an empty PastaExp alone takes pastabio, an empty arquivo
  // becomes zeltron.TXT, and an empty first colour resets corbotao as well.
  for (const Case &c : cases) {
    RegistroPrincipal r;
    r.pastabio = c.pastabio;
    r.PastaExp = c.pastaExp;
    r.arquivo = c.arquivo;
    r.cores[corprincipal] = c.corprincipal;
    r.cores[corbotao] = c.corbotao;
    QTemporaryDir dir;
    const QString path = dir.filePath("zeltron.sys");
    ASSERT_TRUE(gravaconfiguracao(path, r));
    RegistroPrincipal back;
    leconfiguracao(path, back);
    EXPECT_EQ(back.pastabio, c.wantBio) << c.name;
    EXPECT_EQ(back.PastaExp, c.wantExp) << c.name;
    EXPECT_EQ(back.arquivo, c.wantArquivo) << c.name;
    EXPECT_EQ(back.cores[corbotao], c.wantCorbotao) << c.name;
    // The reader gives PastaDados no fallback, although configuracaopadrao does set it.
    EXPECT_TRUE(back.PastaDados.isEmpty()) << "no fallback for the data folder";
  }
  // An empty first colour brings all nine slots back to the first scheme.
  RegistroPrincipal r;
  r.cores = {"", "a", "b", "c", "d", "e", "f", "g", "h"};
  // Slots that hold values ("a" to "h") are replaced too: the scheme applies as a whole once the
  // first slot is empty.
  applyFallbacks(r);
  const std::array<QString, kCorSlots> scheme = {"$EEFFF8", "$FFCC00", "$FFDDAA", "clblue", "clblack",
                                                 "cllime", "$FFDDAA", "$EEFFF8", "clWindowText"};
  EXPECT_EQ(r.cores, scheme);
}

TEST(SettingsRecord, BadFilesNeverLoseTheRecordInMemory) {
  QTemporaryDir dir;
  const QString path = dir.filePath("zeltron.sys");
  RegistroPrincipal start = filledRecord();
  start.pastabio = "/bio/";
  start.cores[corprincipal] = "clred";

  struct Case {
    const char *name;
    QByteArray content;
  } cases[] = {{"empty", {}}, {"2000 bytes", QByteArray(2000, 'x')}, {"one byte short", QByteArray(2667, '\x05')}};
  // Files shorter than the record, down to empty, copy nothing, so a start record with every field
  // set compares equal afterwards.
  for (const Case &c : cases) {
    writeFile(path, c.content);
    RegistroPrincipal r = start;
    leconfiguracao(path, r);
    EXPECT_EQ(r, start) << c.name;
    // Nothing is copied, but the fallbacks still apply.
    RegistroPrincipal blank;
    // A blank record shows both effects at once: w_codemp keeps its value, while the empty
    // folders, file name and colours still get their fallbacks.
    blank.w_codemp = "0042";
    leconfiguracao(path, blank);
    EXPECT_EQ(blank.w_codemp, "0042") << c.name;
    EXPECT_EQ(blank.pastabio, kDefaultFolder) << c.name;
    EXPECT_EQ(blank.PastaExp, kDefaultFolder) << c.name;
    EXPECT_EQ(blank.arquivo, "zeltron.TXT") << c.name;
    EXPECT_EQ(blank.cores[corpadrao], "clWindowText") << c.name;
  }

  // Random bytes of the right size are read, lengths clamped to the field widths.
  QByteArray noise(3000, '\0');
  for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
  // Every third byte of the record is forced to 0xFF. cb_data's length byte at 0 and corpadrao's
  // at 2637 therefore claim 255 and must be cut to 10 and 30.
  for (int i = 0; i < 2668; i += 3) noise[i] = char(0xFF);
  writeFile(path, noise);
  RegistroPrincipal r = start;
  leconfiguracao(path, r);
  EXPECT_LE(r.cb_data.size(), 10);
  EXPECT_LE(r.PastaDados.size(), 100);
  EXPECT_LE(r.cores[corpadrao].size(), 30);

  // A 3000-byte file is read from its first 2668 bytes.
  QByteArray longer = encode(start) + QByteArray(332, 'z');
  // encode(start) plus 332 bytes makes 3000; everything after byte 2668 is ignored.
  writeFile(path, longer);
  RegistroPrincipal fromLong;
  leconfiguracao(path, fromLong);
  EXPECT_EQ(fromLong, start);

  // A folder where the file should be cannot be read: nothing copied.
  const QString asDir = dir.filePath("dir.sys");
  // A directory at the file's path cannot be read as a record, so the record stays as it was.
  QDir().mkpath(asDir);
  RegistroPrincipal kept = start;
  leconfiguracao(asDir, kept);
  EXPECT_EQ(kept, start);
}

TEST(SettingsRecord, AFileThatIsThereButNotReadIsToldApartFromAMissingOne) {
  QTemporaryDir dir;
  const QString good = dir.filePath("good.sys"), cut = dir.filePath("cut.sys"), asDir = dir.filePath("dir.sys");
  writeFile(good, encode(filledRecord()));
  writeFile(cut, encode(filledRecord()).left(2000));
  QDir().mkpath(asDir);
  struct Case {
    const char *name;
    QString path;
    bool read;
  } cases[] = {{"missing", dir.filePath("none.sys"), true}, {"whole", good, true}, {"cut short", cut, false},
               {"a folder", asDir, false}};
  // A missing file counts as read with no error, like a whole one; a cut file or a folder returns
  // false with an error naming the path.
  for (const Case &c : cases) {
    RegistroPrincipal r;
    QString error;
    EXPECT_EQ(leconfiguracao(c.path, r, &error), c.read) << c.name;
    if (c.read) EXPECT_TRUE(error.isEmpty()) << c.name;
    else EXPECT_TRUE(error.contains(c.path)) << c.name << ": " << error.toStdString();
  }
}

namespace {

// carregaconfiguracao for the home folder `home`, run by a user who may not
// search that folder: a child process that drops root (as root) or a folder
// without permissions (as another user).
int readAsOutsider(const QString &home) {
  // As root, the child switches to user 65534. Otherwise the folder's mode is set to 0, which also
  // stops a non-root owner from searching it.
  const bool root = ::geteuid() == 0;
  if (!root) ::chmod(QFile::encodeName(home).constData(), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Exit 100 marks a failed switch of user, distinct from any read result.
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
    RegistroPrincipal r;
    QString error;
    // The exit code carries the result: 10 plus the enum value for a Failed read that came with a
    // message, the bare value otherwise. _exit keeps the forked copy from running the parent's
    // exit handlers.
    const SettingsRead read = carregaconfiguracao(paths::StationPaths(home), r, &error);
    ::_exit(read == SettingsRead::Failed && !error.isEmpty() ? 10 + int(read) : int(read));
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  // Search permission comes back so that the caller can reread the file and the temporary folder
  // can be removed.
  if (!root) ::chmod(QFile::encodeName(home).constData(), 0700);
  // Returns -1 when the child ended without a normal exit, for example by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Only a file that is not there starts on the defaults: a settings file the
// station cannot reach (a folder it may not search, a link that leads
// nowhere) is a failure, or closing would write the defaults over it.
TEST(SettingsRecord, AFileThatCannotBeReachedIsNotAMissingOne) {
  QTemporaryDir dir;
  const QByteArray stored = encode(filledRecord());
  const QString missing = dir.filePath("missing"), loop = dir.filePath("loop"), closed = dir.filePath("closed");
  for (const QString &home : {missing, loop, closed}) QDir().mkpath(home);
  // A relative link named zeltron.sys that points at itself, so opening it meets a link loop
  // rather than a missing file.
  ASSERT_EQ(::symlink("zeltron.sys", QFile::encodeName(loop + "/zeltron.sys").constData()), 0);
  writeFile(closed + "/zeltron.sys", stored);

  RegistroPrincipal r;
  QString error;
  EXPECT_EQ(carregaconfiguracao(paths::StationPaths(missing), r, &error), SettingsRead::Missing);
  // Only the Missing result fills the defaults, cod[0] among them.
  EXPECT_EQ(r.cod[0], "0001") << "the defaults";
  RegistroPrincipal untouched;
  // An unreachable file gives Failed and leaves this record blank.
  EXPECT_EQ(carregaconfiguracao(paths::StationPaths(loop), untouched, &error), SettingsRead::Failed);
  EXPECT_TRUE(error.contains(loop)) << error.toStdString();
  EXPECT_TRUE(untouched.cod[0].isEmpty() && untouched.campo[0].isEmpty()) << "no defaults to be written over the file";

  EXPECT_EQ(readAsOutsider(closed), 10 + int(SettingsRead::Failed)) << "an unsearchable home folder";
  QFile f(closed + "/zeltron.sys");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The failed read left the stored bytes as they were.
  EXPECT_EQ(f.readAll(), stored);
}

TEST(SettingsRecord, MissingFileChangesNothingAndWriteFailuresAreReported) {
  QTemporaryDir dir;
  RegistroPrincipal r;
  leconfiguracao(dir.filePath("none.sys"), r);
  // Without a file, leconfiguracao applies neither defaults nor fallbacks.
  EXPECT_EQ(r, RegistroPrincipal{}) << "no fallbacks without a file";

  QString error;
  // Saving into a folder that does not exist fails with a message.
  EXPECT_FALSE(gravaconfiguracao(dir.filePath("no/such/folder/zeltron.sys"), r, &error));
  EXPECT_FALSE(error.isEmpty());
}

// A save that meets a full disk (here a file size limit, which cuts the write
// short the same way) fails and leaves the stored record as it was: never a
// cut one that the next start could not read.
TEST(SettingsRecord, ASaveCutShortByAFullDiskKeepsTheStoredRecord) {
  QTemporaryDir dir;
  const QString path = dir.filePath("zeltron.sys");
  RegistroPrincipal r;
  defaultColours(r);
  // Both calls are needed for a full record, since configuracaopadrao leaves the colours alone.
  configuracaopadrao(r, kNenhum);
  ASSERT_TRUE(gravaconfiguracao(path, r));
  const QByteArray stored = testsupport::readFile(path);
  ASSERT_EQ(stored.size(), kRecordSize);
  r.w_codemp = "0099";
  // Every limit is below the record size, from no byte written at all (0) to all but the last byte
  // (kRecordSize - 1).
  for (const rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(1024), rlim_t(kRecordSize - 1)}) {
    SCOPED_TRACE(limit);
    QString error;
    bool saved = true;
    {
      // The limit ends with the inner block, before the checks, so readFile and the test's own
      // output are not cut. FileSizeLimit ignores SIGXFSZ, so a cut write fails instead of ending
      // the process.
      testsupport::FileSizeLimit full(limit);
      ASSERT_TRUE(full.ok);
      saved = gravaconfiguracao(path, r, &error);
    }
    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.isEmpty());
    // The earlier save is still whole after each failed one.
    EXPECT_EQ(testsupport::readFile(path), stored);
  }
  // Counting hidden files too, nothing is left beside zeltron.sys by the failed saves.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"zeltron.sys"});
}

// The record holds the supervisor password: another local user may not read
// it, whether the file is new or an older one was left open to all.
TEST(SettingsRecord, TheFileIsTheOwnersAlone) {
  QTemporaryDir dir;
  ::chmod(QFile::encodeName(dir.path()).constData(), 0755); // a home folder others may search
  const QString fresh = dir.filePath("fresh.sys"), older = dir.filePath("zeltron.sys");
  // An existing file left readable by all (0644) must be narrowed as well.
  writeFile(older, QByteArray(kRecordSize, '\0'));
  ::chmod(QFile::encodeName(older).constData(), 0644);
  RegistroPrincipal r = filledRecord();
  r.wsenhacontrole = "segredo";
  // Under umask 022 a new file would come out 0644, so 0600 on both shows that the save sets the
  // mode itself.
  const mode_t was = ::umask(022);
  for (const QString &path : {fresh, older}) {
    ASSERT_TRUE(gravaconfiguracao(path, r));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path.toStdString();
  }
  ::umask(was);
  // Only root can switch to another user for the real open attempt.
  if (::geteuid() != 0) return;
  // And for real: another user cannot open it.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    QFile f(older);
    ::_exit(f.open(QIODevice::ReadOnly) ? 1 : 0);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "1: another user read it, 3: no user 65534";
}

TEST(SettingsRecord, DefaultsTouchExactlyTheirFields) {
  RegistroPrincipal r = filledRecord();
  const RegistroPrincipal before = r;
  // With kNenhum, rb_biometria becomes "NENHUM"; arquivo becomes "TX.TXT", not the read fallback
  // zeltron.TXT.
  configuracaopadrao(r, kNenhum);

  EXPECT_EQ(r.cb_data, "S");
  EXPECT_EQ(r.cb_Codemp, "S");
  EXPECT_EQ(r.w_codemp, "0001");
  EXPECT_EQ(r.w_pontocoleta, "1");
  EXPECT_EQ(r.PastaDados, kDefaultFolder);
  EXPECT_EQ(r.pastabio, kDefaultFolder);
  EXPECT_EQ(r.PastaExp, kDefaultFolder);
  EXPECT_EQ(r.rb_biometria, "NENHUM");
  EXPECT_EQ(r.arquivo, "TX.TXT");
  EXPECT_TRUE(r.wsenhacontrole.isEmpty());
  EXPECT_EQ(r.reservado[1], "S");
  EXPECT_EQ(r.cod[0], "0001");
  EXPECT_EQ(r.desc[0], QStringLiteral("Marcação de Ponto"));
  for (const QString &d : {r.wseg, r.wter, r.wqua, r.wqui, r.wsex, r.wsab, r.wdom}) EXPECT_EQ(d, "S");
  EXPECT_EQ(r.wbloq, "N");
  EXPECT_EQ(r.wi[0], "00:00");
  EXPECT_EQ(r.wf[0], "23:59");
  // The first six campo fields get this layout; fields 7 to 12 keep what they had.
  const char *layout[] = {"Empresa", "CodigoBio", "DataComBarras", "HoraSemSegComPontos", "Função", "PontoColeta"};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(r.campo[k], QString::fromUtf8(layout[k]));
  EXPECT_EQ(r.divisor, ";");

  // Everything else is as it was.
  for (int k = 1; k < 12; ++k) {
    EXPECT_EQ(r.cod[k], before.cod[k]);
    EXPECT_EQ(r.desc[k], before.desc[k]);
  }
  for (int k = 1; k < 20; ++k) {
    EXPECT_EQ(r.wi[k], before.wi[k]);
    EXPECT_EQ(r.wf[k], before.wf[k]);
  }
  for (int k = 6; k < 12; ++k) EXPECT_EQ(r.campo[k], before.campo[k]);
  // configuracaopadrao leaves campop and every colour untouched.
  EXPECT_EQ(r.campop, before.campop);
  EXPECT_EQ(r.cores, before.cores);
  // Of the reserved fields, only the second (width 1) is set, to "S".
  for (int i = 0; i < 13; ++i)
    if (i != 1) {
      EXPECT_EQ(r.reservado[i], before.reservado[i]) << i;
    }
}

TEST(SettingsRecord, InstalledControlLibraryMeansFingerprintMode) {
  QTemporaryDir a, b;
  // With no listed folder holding the library, the kind is NENHUM.
  EXPECT_EQ(detectIdentificationKind({a.path(), b.path()}), "NENHUM");
  // An empty file of that name in the second listed folder is enough to change the kind.
  QFile lib(b.filePath("libdactilox.so"));
  ASSERT_TRUE(lib.open(QIODevice::WriteOnly));
  lib.close();
  EXPECT_EQ(detectIdentificationKind({a.path(), b.path()}), "DIGITALPERSONA");
}
