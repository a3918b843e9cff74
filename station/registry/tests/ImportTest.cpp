// The import file: splitting lines and fields, and the import pass on a real
// SQLite employee table.
#include "registry/EmployeeImport.h"
#include "registry/ImportFile.h"
#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>

#include <sys/resource.h>

using namespace registry;

namespace {

// One table row: a label shown in the failure trace, the raw line, and the ImportLine that
// splitImportLine must return for it, compared field by field below.
struct SplitCase {
  const char *name;
  QString line;
  ImportLine want;
};

} // namespace

// In these cases every kept field stays as written, spaces included, while the sixth field maps
// "Sim" and "Nao" to S and N. The first three fields are cut to 20 characters and the name, block
// reason and eighth field to 100. Everything after the seventh separator, semicolons included,
// forms the eighth field.
TEST(ImportFile, SplitsEightFieldsTakenAsTheyStand) {
  // 150 characters, so the 100-character cut falls before the trailing ";x" ever reaches the kept
  // text.
  const QString obs150 = QString(150, 'o');
  const QString code25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  // In the "fewer than seven separators" case the line is incomplete: only the first three fields
  // are filled, the name stays empty, and the whole raw line goes into the eighth field. An empty
  // line is incomplete with every field empty.
  const SplitCase cases[] = {
      {"plain", "0001;123;RG9;Ana Lima;17/05/1990;N;;turno A",
       {true, "0001", "123", "RG9", "Ana Lima", "17/05/1990", "N", "", "turno A"}},
      {"blanks kept", " 1 ; 2 ;;;;;;", {true, " 1 ", " 2 ", "", "", "", "", "", ""}},
      {"Sim is S", "1;2;;;;Sim;atrasos;", {true, "1", "2", "", "", "", "S", "atrasos", ""}},
      {"Nao is N", "1;2;;;;Nao;;", {true, "1", "2", "", "", "", "N", "", ""}},
      {"25-character code cut to 20", "1;" + code25 + ";;;;;;", {true, "1", code25.left(20), "", "", "", "", "", ""}},
      {"eighth field keeps semicolons, cut to 100", "1;2;;;;;;" + obs150 + ";x",
       {true, "1", "2", "", "", "", "", "", obs150.left(100)}},
      {"long fields cut to their widths",
       QString(25, 'C') + ";2;" + QString(25, 'R') + ";" + QString(150, 'N') + ";;S;" + QString(150, 'M') + ";o",
       {true, QString(20, 'C'), "2", QString(20, 'R'), QString(100, 'N'), "", "S", QString(100, 'M'), "o"}},
      {"fewer than seven separators", "1;2;3;Ana", {false, "1", "2", "3", "", "", "", "", "1;2;3;Ana"}},
      {"empty line", "", {false, "", "", "", "", "", "", "", ""}},
  };
  for (const SplitCase &c : cases) {
    // Each field is checked on its own so a failure names both the case and the field that
    // differs.
    SCOPED_TRACE(c.name);
    const ImportLine got = splitImportLine(c.line);
    EXPECT_EQ(got.complete, c.want.complete);
    EXPECT_EQ(got.empresa, c.want.empresa);
    EXPECT_EQ(got.codigo, c.want.codigo);
    EXPECT_EQ(got.rg, c.want.rg);
    EXPECT_EQ(got.nome, c.want.nome);
    EXPECT_EQ(got.nascimento, c.want.nascimento);
    EXPECT_EQ(got.bloqueado, c.want.bloqueado);
    EXPECT_EQ(got.motivobloq, c.want.motivobloq);
    EXPECT_EQ(got.obs, c.want.obs);
  }
}

// A line ends at CR LF or a lone LF, while a lone CR stays inside the line. A last line without an
// end still counts. An empty file gives no lines, but an empty line between two others is kept.
TEST(ImportFile, LinesEndAtCrLfOrLoneLfAndAreWindows1252) {
  const struct {
    const char *name;
    QByteArray bytes;
    QStringList want;
  } cases[] = {
      {"empty file", "", {}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"lone LF", "a\nb\n", {"a", "b"}},
      {"last line without an end", "a\r\nb", {"a", "b"}},
      {"empty line between", "a\r\n\r\nb", {"a", "", "b"}},
      {"lone CR stays inside", "a\rb\n", {"a\rb"}},
      {"accents", "Jos\xe9;Concei\xe7\xe3o\r\n", {QString::fromUtf8("José;Conceição")}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splitImportLines(c.bytes), c.want);
  }
}

// Files saved as UTF-8 by today's editors and spreadsheets keep their
// accents; an 8-bit file is never valid UTF-8 once it has an accent.
TEST(ImportFile, Utf8FilesKeepTheirAccents) {
  // Valid UTF-8 is decoded as UTF-8 and a leading byte-order mark is dropped. Any byte run that
  // fails UTF-8 validation, like the lone 0xC3 before CR, makes the whole file decode as 8-bit, so
  // that byte becomes a single accented letter.
  const struct {
    const char *name;
    QByteArray bytes;
    QStringList want;
  } cases[] = {
      {"UTF-8", "0001;1;;Jo\xc3\xa3o Concei\xc3\xa7\xc3\xa3o;;;;\r\n", {QString::fromUtf8("0001;1;;João Conceição;;;;")}},
      {"UTF-8 with its mark", "\xef\xbb\xbf" "0001;1;;Jos\xc3\xa9;;;;\r\n2;3;;Ana;;;;", {QString::fromUtf8("0001;1;;José;;;;"), "2;3;;Ana;;;;"}},
      {"mark alone on plain text", "\xef\xbb\xbf" "0001;1;;Ana;;;;", {"0001;1;;Ana;;;;"}},
      {"8-bit stays 8-bit", "Jo\xe3o;\xc3\r\n", {QString::fromUtf8("João;Ã")}},
      // The mark is no part of the first company code, whatever follows it.
      {"mark on 8-bit text", "\xef\xbb\xbf" "0001;1;;Jo\xe3o;;;;\r\n", {QString::fromUtf8("0001;1;;João;;;;")}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splitImportLines(c.bytes), c.want);
  }
}

TEST(ImportFile, UnreadableBinaryAndMissingFilesAreRefusedWithAMessage) {
  QTemporaryDir dir;
  const QString binary = dir.filePath("photo.bin");
  // The length is passed explicitly because the text holds a NUL byte, and building the array from
  // the bare literal would stop there.
  ASSERT_TRUE(testsupport::writeFile(binary, QByteArray("1;2;;;;;;\r\n\0\x01\x02", 14)));
  // The list starts non-empty so the test shows a refused read clears it rather than leaving old
  // lines behind.
  QStringList lines{"stale"};
  QString error;
  EXPECT_FALSE(readImportFile(binary, lines, error));
  EXPECT_TRUE(lines.isEmpty());
  EXPECT_NE(error.indexOf("texto"), -1) << error.toStdString();
  error.clear();
  EXPECT_FALSE(readImportFile(dir.filePath("missing.txt"), lines, error));
  EXPECT_NE(error.indexOf("missing.txt"), -1);
  // A directory path is refused too, not only a missing path.
  EXPECT_FALSE(readImportFile(dir.path(), lines, error)) << "a folder";
}

// A file of nothing but line ends takes tens of bytes of memory per line once
// split: past the limit it is refused before, and a file at it still reads.
TEST(ImportFile, MoreLinesThanTheLimitAreRefusedBeforeSplitting) {
  QTemporaryDir dir;
  const QString path = dir.filePath("grande.txt");
  QStringList lines;
  QString error;
  // Each LF ends one empty line, so this file holds exactly kMaxImportLines lines, the most that
  // is accepted.
  ASSERT_TRUE(testsupport::writeFile(path, QByteArray(kMaxImportLines, '\n')));
  EXPECT_TRUE(readImportFile(path, lines, error)) << error.toStdString();
  EXPECT_EQ(lines.size(), kMaxImportLines);
  // Appending a line with no end adds one more, making kMaxImportLines + 1, which must be refused.
  ASSERT_TRUE(testsupport::writeFile(path, QByteArray(kMaxImportLines, '\n') + "1;2;;;;;;"));
  EXPECT_FALSE(readImportFile(path, lines, error));
  // The lines from the previous successful read must be gone after the refusal.
  EXPECT_TRUE(lines.isEmpty());
  EXPECT_NE(error.indexOf("linhas"), -1) << error.toStdString();
}

TEST(ImportFile, DatesAreDayMonthYear) {
  const struct {
    QString text;
    bool ok;
    QDate date;
  } cases[] = {{"", true, {}}, {"17/05/1990", true, {1990, 5, 17}}, {"7/5/1990", true, {1990, 5, 7}},
               {"31/02/2000", false, {}}, {"1990-05-17", false, {}}, {"ontem", false, {}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    QDate d;
    EXPECT_EQ(importDate(c.text, d), c.ok);
    // The output date is checked only when parsing succeeded.
    if (c.ok) {
      EXPECT_EQ(d, c.date);
    }
  }
}

// Each test gets a fresh table in its own temporary directory. Each call to run builds a new
// importer that records messages and "i/n" progress into the fixture.
class ImportRun : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(table.open(dir.filePath("zeltron.db"))) << table.errorString().toStdString(); }
  ImportCounts run(const QStringList &lines) {
    EmployeeImport importer(table);
    importer.message = [this](const QString &t) { messages << t; };
    importer.progress = [this](int i, int n) { progress << QString("%1/%2").arg(i).arg(n); };
    return importer.run(lines);
  }
  // The tests read fields right after a found lookup, so they rely on findKey leaving the table on
  // that row.
  bool has(const QString &code) { return table.findKey(code) == registry::Lookup::Found; }
  // Declared before table, so the directory is built first and destroyed after the table closes
  // its file.
  QTemporaryDir dir;
  EmployeeTable table;
  QStringList messages;
  QStringList progress;
};

TEST_F(ImportRun, StoresEachLineAndReportsDuplicatesAndErrors) {
  const QString code25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  const QStringList lines = {
      "0001;100;RG1;Ana;17/05/1990;Sim;atrasos;" + QString(130, 'x'),
      "0001;100;RG2;Outra Ana;;N;;",          // same code as line 1
      "0002;" + code25 + ";;Bruno;;Nao;;",    // cut to 20
      "0002;" + code25.left(20) + "ZZ;;Caio;;;;", // same first 20
      "",                                      // empty line
      "0003;200;;Dora;31/02/2000;N;;",         // no such date
      "0003;300;;Edu;01/01/2001;N;;obs;com;ponto",
      "0003;400;Fabi",                         // fields missing
  };
  const ImportCounts c = run(lines);
  EXPECT_EQ(c.stored, 3);
  EXPECT_EQ(c.duplicates, 2);
  EXPECT_EQ(c.refused, 3);
  EXPECT_EQ(table.recordCount(), 3);
  // Progress is reported once for every line, the empty one included.
  ASSERT_EQ(progress.size(), lines.size());
  EXPECT_EQ(progress.first(), "1/8");
  EXPECT_EQ(progress.last(), "8/8");

  ASSERT_TRUE(has("100"));
  EXPECT_EQ(table.text("Empresa"), "0001");
  EXPECT_EQ(table.text("nome"), "Ana");
  EXPECT_EQ(table.text("rg"), "RG1");
  EXPECT_EQ(table.text("bloqueado"), "S");
  EXPECT_EQ(table.text("motivobloq"), "atrasos");
  // The 130 characters of the eighth field are cut to 100.
  EXPECT_EQ(table.text("obs"), QString(100, 'x'));
  // Biometria is set to "N" on every imported row.
  EXPECT_EQ(table.text("Biometria"), "N");
  EXPECT_EQ(table.date("nascimento"), QDate(1990, 5, 17));
  // Imported employees get no individual control.
  for (const char *f : {"seg", "dom", "bloqdia", "e1", "s12"}) EXPECT_EQ(table.text(f), "") << f;
  EXPECT_TRUE(table.value("foto").toByteArray().isEmpty());

  // The first of the two lines sharing this cut code wins, so the name is Bruno, not Caio.
  ASSERT_TRUE(has(code25.left(20)));
  EXPECT_EQ(table.text("nome"), "Bruno");
  EXPECT_EQ(table.text("bloqueado"), "N");
  ASSERT_TRUE(has("300"));
  EXPECT_EQ(table.text("obs"), "obs;com;ponto");
  EXPECT_FALSE(has("200"));
  EXPECT_FALSE(has("400"));

  // Two duplicate notices come first, then three errors in line order: the empty line, the bad
  // date, and the short line. Each error ends with the raw line.
  ASSERT_EQ(messages.size(), 5);
  EXPECT_EQ(messages[0], QString::fromUtf8("Codigo Biometrico 100 Já Está Registrado!"));
  EXPECT_EQ(messages[1], QString::fromUtf8("Codigo Biometrico ") + code25.left(20) + QString::fromUtf8(" Já Está Registrado!"));
  EXPECT_TRUE(messages[2].startsWith("ERRO!\r\n")) << messages[2].toStdString();
  EXPECT_TRUE(messages[3].startsWith("ERRO!\r\n"));
  EXPECT_TRUE(messages[3].endsWith("\r\n0003;200;;Dora;31/02/2000;N;;"));
  EXPECT_NE(messages[3].indexOf("31/02/2000"), -1);
  EXPECT_TRUE(messages[4].endsWith("\r\n0003;400;Fabi"));
  EXPECT_EQ(EmployeeImport::summaryText(c),
            QString::fromUtf8("Importação concluída: 3 registrado(s), 2 já registrado(s), 3 recusado(s)."));
  // The table ends on its first row, browsing.
  table.first();
  EXPECT_EQ(table.state(), EmployeeTable::State::Browse);
}

TEST_F(ImportRun, ASingleLineImportsOneEmployeeAndExistingRowsStayUnchanged) {
  // A row already posted with Biometria "S" shows that a duplicate import leaves the existing
  // row's values untouched.
  ASSERT_TRUE(table.insert() && table.setValue("Codigo", "7") && table.setValue("nome", "Velho") &&
              table.setValue("Biometria", "S") && table.post());
  EXPECT_EQ(run({"1;7;;Novo;;;;"}).duplicates, 1);
  ASSERT_TRUE(has("7"));
  EXPECT_EQ(table.text("nome"), "Velho");
  EXPECT_EQ(table.text("Biometria"), "S");
  const ImportCounts c = run({"1;8;;Oito;;;;"});
  EXPECT_EQ(c.stored, 1);
  EXPECT_EQ(table.recordCount(), 2);
}

using testsupport::FileSizeLimit;

// A disk that fills up during an import: what the summary counts as stored
// is in the table, the rest is refused with a message, and once there is
// room again the same table imports the rest.
TEST_F(ImportRun, ADiskThatFillsUpLosesNoRowCountedAsStored) {
  QStringList lines;
  // 400 rows of about 200 characters each add far more than the 16 KiB of growth allowed below.
  for (int i = 0; i < 400; ++i) lines << QString("0001;%1;RG;%2;;N;;%3").arg(1000 + i).arg(QString(90, 'n')).arg(QString(90, 'o'));
  const qint64 size = QFileInfo(dir.filePath("zeltron.db")).size();
  ImportCounts c;
  {
    // The limit lives only in this block, so the second run below has room again. It allows the
    // database file to grow 16 KiB past its size after opening.
    FileSizeLimit full(rlim_t(size + 16 * 1024));
    ASSERT_TRUE(full.ok);
    c = run(lines);
  }
  // Without at least one refusal the test would prove nothing about a full disk.
  EXPECT_GT(c.refused, 0) << "the disk never filled";
  EXPECT_EQ(c.stored + c.refused, 400);
  EXPECT_FALSE(messages.isEmpty());
  EXPECT_EQ(table.recordCount(), c.stored) << "stored rows counted as refused or refused ones stored";
  QStringList codes;
  // The table must still be readable after the failed writes.
  ASSERT_TRUE(table.allCodes(codes)) << table.errorString().toStdString();

  messages.clear();
  const ImportCounts again = run(lines);
  // On the second run every row stored earlier is a duplicate and each remaining line is stored,
  // bringing the table to 400 rows.
  EXPECT_EQ(again.stored, 400 - c.stored) << messages.join(" | ").toStdString();
  EXPECT_EQ(again.duplicates, c.stored);
  EXPECT_EQ(table.recordCount(), 400);
}
