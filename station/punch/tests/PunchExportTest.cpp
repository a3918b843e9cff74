#include "punch/PunchExport.h"

#include "settings/SettingsStore.h"
#include "testsupport/FakeServices.h"

#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace punch;

namespace {

// Moves on a second at each reading, so that a second reading shows.
class TickingClock final : public services::Clock {
public:
  QDateTime now() const override { return start.addSecs(reads++); }
  QDateTime start{QDate(2024, 3, 5), QTime(7, 4, 9)};
  mutable int reads = 0;
};

} // namespace

TEST(PunchExport, FileNames) {
  struct Case {
    const char *arquivo, *empresa, *cbCodemp, *cbData, *ponto, *want;
  } cases[] = {
      {"PONTO.TXT", "12", "S", "S", "3", "PONTO12202403053.TXT"},
      {"dados", "12", "N", "N", "1", "dados1"},
      {"marc.data", "", "N", "N", "1", "marc1.data"},
      {"TX.TXT", "0001", "S", "S", "1", "TX0001202403051.TXT"},
      {"a.b", "7", "S", "n", "2", "a.b72"}, // a one-letter extension is not split off
      {"x.y.zz", "", "N", "N", "", "x.y.zz"},
      {"abc", "", "N", "N", "9", "abc9"},
      // Names that are only a dot and an extension: the dot is not doubled.
      {".TXT", "0001", "S", "S", "1", "0001202403051.TXT"},
      {".TX", "", "N", "N", "1", "1.TX"},
      {".ABCD", "", "N", "N", "1", "1.ABCD"},
      {".T", "", "N", "N", "1", ".T1"},
      {".", "", "N", "N", "1", ".1"},
  };
  for (const Case &c : cases) {
    settings::RegistroPrincipal r;
    r.arquivo = c.arquivo;
    r.cb_Codemp = c.cbCodemp;
    r.cb_data = c.cbData;
    r.w_pontocoleta = c.ponto;
    EXPECT_EQ(exportFileName(r, c.empresa, QDate(2024, 3, 5)), QString::fromUtf8(c.want)) << c.arquivo;
  }
}

TEST(PunchExport, LineLayouts) {
  struct Case {
    const char *name;
    std::vector<const char *> kinds;
    const char *divider;
    const char *want;
  } cases[] = {
      {"default layout", {"Empresa", "CodigoBio", "DataComBarras", "HoraSemSegComPontos", "Função", "PontoColeta"}, ";",
       "0001;123;05/03/2024;07:04;0003;1"},
      {"every kind in other cases",
       {"empresa", "CODIGOBIO", "datasembarras", "HoraComSegComPontos", "horacomsegsempontos", "HORASEMSEGSEMPONTOS",
        "FUNÇÃO", "função", "pontocoleta", "FIXO"},
       "|", "0001|123|05032024|07:04:09|070409|0704|0003|0003|1|ABC"},
      {"empty first kind", {"", "CodigoBio"}, ";", "Configuração de Exportação Incorreta!;123"},
      {"empty middle kind leaves no slot", {"Empresa", "CodigoBio", "", "Função"}, ";", "0001;123;0003"},
      {"unknown kind keeps its divider", {"Empresa", "Nada", "Função"}, ";", "0001;;0003"},
      {"empty divider", {"Empresa", "CodigoBio"}, "", "0001123"},
      {"long divider", {"Empresa", "CodigoBio"}, " - ", "0001 - 123"},
  };
  for (const Case &c : cases) {
    settings::RegistroPrincipal r;
    r.w_pontocoleta = "1";
    r.divisor = c.divider;
    for (size_t k = 0; k < c.kinds.size(); ++k) {
      r.campo[k] = QString::fromUtf8(c.kinds[k]);
      r.campop[k] = "ABC";
    }
    const QDateTime moment(QDate(2024, 3, 5), QTime(7, 4, 9));
    EXPECT_EQ(buildLine(r, {"0001", "123", "0003"}, moment), QString::fromUtf8(c.want)) << c.name;
  }
}

// All twelve fields, each "Fixo" with a text of its own: every field is
// written, each with its own fixed text.
TEST(PunchExport, TwelveFixedFieldsEachWithItsOwnText) {
  settings::RegistroPrincipal r;
  r.divisor = ",";
  for (int k = 0; k < 12; ++k) {
    r.campo[k] = "Fixo";
    r.campop[k] = QStringLiteral("F%1").arg(k + 1);
  }
  EXPECT_EQ(buildLine(r, {"0001", "123", "0003"}, QDateTime(QDate(2024, 3, 5), QTime(7, 4, 9))),
            "F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,F11,F12");
}

class PunchFiles : public ::testing::Test {
protected:
  void SetUp() override {
    settings::configuracaopadrao(r, "NENHUM");
    r.PastaExp = home.path() + "/export/";
    QDir().mkpath(r.PastaExp);
    clock.current = QDateTime(QDate(2024, 1, 15), QTime(8, 5, 30));
  }
  QTemporaryDir home;
  paths::StationPaths paths{home.path()};
  settings::RegistroPrincipal r;
  testsupport::FakeClock clock;
};

TEST_F(PunchFiles, ThreePunchesInAMonth) {
  const Punch punches[] = {{"0001", "123", "0001"}, {"0001", "7", "0002"}, {"0002", "Zé", "0001"}};
  for (const Punch &p : punches) {
    const ExportResult res = gravaascii(r, p, paths, clock);
    ASSERT_EQ(res.kind, ExportResult::Written) << res.message.toStdString();
    clock.current = clock.current.addSecs(60);
  }
  const QByteArray want = "0001;123;15/01/2024;08:05;0001;1\r\n"
                          "0001;7;15/01/2024;08:06;0002;1\r\n";
  EXPECT_EQ(testsupport::readFile(r.PastaExp + "TX0001202401151.TXT"), want);
  EXPECT_EQ(testsupport::readFile(r.PastaExp + "TX0002202401151.TXT"), QByteArray("0002;Z\xE9;15/01/2024;08:07;0001;1\r\n"));
  EXPECT_EQ(testsupport::readFile(home.filePath("zeltron_202401.txt")), want + "0002;Z\xE9;15/01/2024;08:07;0001;1\r\n");
  EXPECT_EQ(testsupport::readFile(home.filePath("zeltron_OnLine.txt")), QByteArray("Z\xE9;0001\r\n"));
  // Nothing is left beside the online file.
  EXPECT_EQ(QDir(home.path()).entryList(QDir::Files).size(), 2);
}

// The online line parts code and function with ";" whatever the divider.
TEST_F(PunchFiles, TheOnlineLineKeepsItsSemicolon) {
  r.divisor = "|";
  ASSERT_EQ(gravaascii(r, {"0001", "123", "0002"}, paths, clock).kind, ExportResult::Written);
  EXPECT_EQ(testsupport::readFile(home.filePath("zeltron_202401.txt")), QByteArray("0001|123|15/01/2024|08:05|0002|1\r\n"));
  EXPECT_EQ(testsupport::readFile(home.filePath("zeltron_OnLine.txt")), QByteArray("123;0002\r\n"));
}

TEST_F(PunchFiles, MonthChangeStartsANewMonthlyFileAndOnlineFileComesBack) {
  ASSERT_EQ(gravaascii(r, {"0001", "1", "0001"}, paths, clock).kind, ExportResult::Written);
  QFile::remove(home.filePath("zeltron_OnLine.txt"));
  clock.current = QDateTime(QDate(2024, 2, 1), QTime(0, 0, 1));
  ASSERT_EQ(gravaascii(r, {"0001", "2", "0001"}, paths, clock).kind, ExportResult::Written);
  EXPECT_EQ(testsupport::readFile(home.filePath("zeltron_202402.txt")), QByteArray("0001;2;01/02/2024;00:00;0001;1\r\n"));
  EXPECT_EQ(testsupport::readFile(home.filePath("zeltron_OnLine.txt")), QByteArray("2;0001\r\n"));
}

// Payroll tools may leave a file without its last line end (or cut one in
// half): the next punch starts a line of its own instead of being glued on.
TEST_F(PunchFiles, AFileLeftWithoutItsLastLineEndGetsOneBeforeTheNextLine) {
  struct Case {
    const char *name;
    QByteArray before, want;
  };
  const QByteArray line = "0001;1;15/01/2024;08:05;0001;1\r\n";
  const Case cases[] = {
      {"no line end", "0001;9;14/01/2024;17:00;0002;1", "0001;9;14/01/2024;17:00;0002;1\r\n" + line},
      {"half a line end", "0001;9;14/01/2024;17:00;0002;1\r", "0001;9;14/01/2024;17:00;0002;1\r\n" + line},
      {"line feed only", "X\n", "X\n" + line},
      {"whole line", "X\r\n", "X\r\n" + line},
      {"empty file", "", line},
  };
  const QString exportFile = r.PastaExp + "TX0001202401151.TXT";
  const QString monthly = home.filePath("zeltron_202401.txt");
  for (const Case &c : cases) {
    testsupport::writeFile(exportFile, c.before);
    testsupport::writeFile(monthly, c.before);
    ASSERT_EQ(gravaascii(r, {"0001", "1", "0001"}, paths, clock).kind, ExportResult::Written) << c.name;
    EXPECT_EQ(testsupport::readFile(exportFile), c.want) << c.name;
    EXPECT_EQ(testsupport::readFile(monthly), c.want) << c.name;
  }
}

// A punch in the last second of a day (or of a month) is one moment: the
// clock moving on while the line is built must not give a line dated the next
// day in this day's files, nor a time of the next day with this day's date.
TEST_F(PunchFiles, APunchAtMidnightIsOneMomentInNamesAndFields) {
  r.campo[6] = "HoraComSegComPontos";
  r.campo[7] = "DataSemBarras";
  r.campo[8] = "HoraComSegComPontos";
  TickingClock ticking;
  ticking.start = QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59));
  ASSERT_EQ(gravaascii(r, {"0001", "7", "0001"}, paths, ticking).kind, ExportResult::Written);
  EXPECT_EQ(ticking.reads, 1) << "the clock is read once per punch";
  const QByteArray line = "0001;7;31/01/2024;23:59;0001;1;23:59:59;31012024;23:59:59\r\n";
  EXPECT_EQ(testsupport::readFile(r.PastaExp + "TX0001202401311.TXT").toStdString(), line.toStdString());
  EXPECT_EQ(testsupport::readFile(home.filePath("zeltron_202401.txt")).toStdString(), line.toStdString());
  EXPECT_FALSE(QFile::exists(home.filePath("zeltron_202402.txt")));
  EXPECT_EQ(QDir(r.PastaExp).entryList(QDir::Files), QStringList{"TX0001202401311.TXT"});
}

TEST_F(PunchFiles, ConfigurationAndFolderProblemsWriteNothingFurther) {
  settings::RegistroPrincipal noFolder = r;
  noFolder.PastaExp.clear();
  ExportResult res = gravaascii(noFolder, {"0001", "1", "0001"}, paths, clock);
  EXPECT_EQ(res.kind, ExportResult::ConfigError);
  EXPECT_EQ(res.message, QString::fromUtf8("Pasta de Exportação Não Localizada. Verifique a Configuração!"));

  settings::RegistroPrincipal noName = r;
  noName.arquivo.clear();
  res = gravaascii(noName, {"0001", "1", "0001"}, paths, clock);
  EXPECT_EQ(res.kind, ExportResult::ConfigError);
  EXPECT_EQ(res.message, QString::fromUtf8("Nome do Arquivo de Exportação Incorreto. Verifique a Configuração!"));

  settings::RegistroPrincipal missing = r;
  missing.PastaExp = home.path() + "/no/such/folder";
  res = gravaascii(missing, {"0001", "1", "0001"}, paths, clock);
  EXPECT_EQ(res.kind, ExportResult::IoError);
  EXPECT_TRUE(res.message.contains("no/such/folder")) << res.message.toStdString();
  EXPECT_TRUE(QDir(home.path()).entryList(QDir::Files).isEmpty()) << "neither monthly nor online file";
}

TEST_F(PunchFiles, ACompanyCodeNeverLeadsTheExportFileElsewhere) {
  // The company code comes from the employee table or an import file; in
  // the file name it may only name a file of the export folder.
  QDir().mkpath(r.PastaExp + "TX");
  QDir().mkpath(r.PastaExp + "TXa");
  QDir().mkpath(home.filePath("fora"));
  auto everyFile = [&] {
    QStringList out;
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(home.path()).relativeFilePath(it.next());
    out.sort();
    return out.join(' ').toStdString();
  };
  for (const char *empresa : {"/../../fora/y", "a/b", "a\\b", "\\..\\..\\fora\\y", "/"}) {
    SCOPED_TRACE(empresa);
    const ExportResult res = gravaascii(r, {QString::fromUtf8(empresa), "123", "0001"}, paths, clock);
    EXPECT_EQ(res.kind, ExportResult::IoError);
    EXPECT_TRUE(res.message.contains(QString::fromUtf8(empresa))) << res.message.toStdString();
    EXPECT_EQ(everyFile(), "") << "nothing written anywhere, the monthly and online files included";
  }
  // Not in the file name: the punch goes through with the code in its line.
  r.cb_Codemp = "N";
  ASSERT_EQ(gravaascii(r, {"a/b", "123", "0001"}, paths, clock).kind, ExportResult::Written);
  EXPECT_EQ(testsupport::readFile(r.PastaExp + "TX202401151.TXT"), QByteArray("a/b;123;15/01/2024;08:05;0001;1\r\n"));
  // Dots alone name no other folder.
  r.cb_Codemp = "S";
  ASSERT_EQ(gravaascii(r, {"..", "123", "0001"}, paths, clock).kind, ExportResult::Written);
  EXPECT_TRUE(QFile::exists(r.PastaExp + "TX..202401151.TXT"));
}

// An export folder that other users may write (a drop folder for payroll):
// a link another user put at the name of the day's export file is not
// followed, so punches never go into a file of his choice. The station
// user's own links still are.
TEST_F(PunchFiles, AnotherUsersLinkAtTheExportFileIsNotFollowed) {
  const QByteArray own = "not a punch file\n";
  const QString target = home.filePath("target.txt"), exportFile = r.PastaExp + "TX0001202401151.TXT";
  ASSERT_TRUE(testsupport::writeFile(target, own));
  ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(r.PastaExp).constData(), 01777), 0);

  // Our own link is followed.
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(exportFile).constData()), 0);
  ASSERT_EQ(gravaascii(r, {"0001", "1", "0001"}, paths, clock).kind, ExportResult::Written);
  EXPECT_EQ(testsupport::readFile(target), own + "0001;1;15/01/2024;08:05;0001;1\r\n");
  ASSERT_TRUE(QFile::remove(exportFile));

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const QByteArray before = testsupport::readFile(target);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(exportFile).constData()) == 0 ? 0 : 1);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not make his link";
  const ExportResult res = gravaascii(r, {"0001", "2", "0001"}, paths, clock);
  EXPECT_EQ(res.kind, ExportResult::IoError);
  EXPECT_TRUE(res.message.contains("TX0001202401151.TXT")) << res.message.toStdString();
  EXPECT_EQ(testsupport::readFile(target), before) << "the punch went into the other user's target";
}

TEST_F(PunchFiles, WindowsExportFolderMapsToTheDriveFolder) {
  r.PastaExp = "c:\\ponto\\";
  QDir().mkpath(home.filePath("drive_c/ponto"));
  ASSERT_EQ(gravaascii(r, {"0001", "1", "0001"}, paths, clock).kind, ExportResult::Written);
  EXPECT_TRUE(QFile::exists(home.filePath("drive_c/ponto/TX0001202401151.TXT")));
}

namespace {
QStringList g_synced;
void recordSync(const QString &folder) { g_synced << QDir(folder).canonicalPath(); }
} // namespace

// A punch that creates a file syncs the file's folder too, so a power cut
// right after the day's first punch cannot lose the new file; appends to an
// existing file need no folder sync, the replaced online file always does.
TEST_F(PunchFiles, NewFilesAndTheReplacedOnlineFileSyncTheirFolder) {
  g_synced.clear();
  setFolderSyncObserver(recordSync);
  const QString exportFolder = QDir(r.PastaExp).canonicalPath();
  const QString homeFolder = QDir(home.path()).canonicalPath();
  ASSERT_EQ(gravaascii(r, {"0001", "1", "0001"}, paths, clock).kind, ExportResult::Written);
  EXPECT_EQ(g_synced, (QStringList{homeFolder, exportFolder, homeFolder, homeFolder, homeFolder}))
      << "record of the punch under way, export file, monthly file, online file, the record's removal";
  g_synced.clear();
  ASSERT_EQ(gravaascii(r, {"0001", "2", "0001"}, paths, clock).kind, ExportResult::Written);
  EXPECT_EQ(g_synced, (QStringList{homeFolder, homeFolder, homeFolder}))
      << "only the record, the replaced online file and the record's removal";
  setFolderSyncObserver(nullptr);
}

using testsupport::FileSizeLimit;

// An append that fails half-way leaves the file as it was: no piece of the
// line stays to be glued to the next punch's line.
TEST_F(PunchFiles, AnAppendCutShortLeavesNoPieceOfTheLine) {
  const QString exportPath = r.PastaExp + "TX0001202401151.TXT";
  const QString monthlyPath = home.filePath("zeltron_202401.txt");
  // Earlier lines enough for the record of the punch under way to fit below the limit.
  const QByteArray earlier = QByteArray("0001;9;15/01/2024;08:00;0001;1\r\n").repeated(40);
  ASSERT_TRUE(testsupport::writeFile(exportPath, earlier));
  ASSERT_TRUE(testsupport::writeFile(monthlyPath, earlier));
  {
    FileSizeLimit full(rlim_t(earlier.size() + 10));
    ASSERT_TRUE(full.ok);
    const ExportResult res = gravaascii(r, {"0001", "123", "0001"}, paths, clock);
    EXPECT_EQ(res.kind, ExportResult::IoError);
    EXPECT_TRUE(res.message.contains("TX0001202401151.TXT")) << res.message.toStdString();
  }
  EXPECT_EQ(testsupport::readFile(exportPath).toStdString(), earlier.toStdString());
  EXPECT_EQ(testsupport::readFile(monthlyPath).toStdString(), earlier.toStdString())
      << "the monthly file comes after the failed one";

  // With room again the next punch's line stands whole on its own.
  ASSERT_EQ(gravaascii(r, {"0001", "7", "0001"}, paths, clock).kind, ExportResult::Written);
  EXPECT_EQ(testsupport::readFile(exportPath).toStdString(),
            (earlier + "0001;7;15/01/2024;08:05;0001;1\r\n").toStdString());
}

// A punch reported as not recorded is in no file: when a later file fails
// (the disk fills at the monthly file; the online file cannot be replaced)
// the line comes back out of the files already written, so the employee's
// punch again is not doubled there.
TEST_F(PunchFiles, AFailureAtALaterFileTakesTheLineBackOutOfTheEarlierOnes) {
  const QString exportPath = r.PastaExp + "TX0001202401151.TXT";
  const QString monthlyPath = home.filePath("zeltron_202401.txt");
  const QString online = home.filePath("zeltron_OnLine.txt");
  const QByteArray earlier = "0001;9;15/01/2024;08:00;0001;1\r\n";
  const QByteArray fullMonth = earlier.repeated(60);

  // The monthly file meets the limit; the export file and the record of the
  // punch under way are below it.
  ASSERT_TRUE(testsupport::writeFile(exportPath, earlier));
  ASSERT_TRUE(testsupport::writeFile(monthlyPath, fullMonth));
  ASSERT_TRUE(testsupport::writeFile(online, "9;0001\r\n"));
  ExportResult res;
  {
    FileSizeLimit full(rlim_t(fullMonth.size() + 10));
    ASSERT_TRUE(full.ok);
    res = gravaascii(r, {"0001", "123", "0001"}, paths, clock);
  }
  EXPECT_EQ(res.kind, ExportResult::IoError);
  EXPECT_TRUE(res.message.contains("zeltron_202401.txt")) << res.message.toStdString();
  EXPECT_EQ(testsupport::readFile(exportPath).toStdString(), earlier.toStdString());
  EXPECT_EQ(testsupport::readFile(monthlyPath).toStdString(), fullMonth.toStdString());
  EXPECT_EQ(testsupport::readFile(online), QByteArray("9;0001\r\n"));

  // The online file cannot be replaced (a folder stands at its name): both
  // appends come back out.
  ASSERT_TRUE(QFile::remove(online));
  ASSERT_TRUE(QDir().mkdir(online));
  res = gravaascii(r, {"0001", "123", "0001"}, paths, clock);
  EXPECT_EQ(res.kind, ExportResult::IoError);
  EXPECT_TRUE(res.message.contains("zeltron_OnLine.txt")) << res.message.toStdString();
  EXPECT_EQ(testsupport::readFile(exportPath).toStdString(), earlier.toStdString());
  EXPECT_EQ(testsupport::readFile(monthlyPath).toStdString(), fullMonth.toStdString());
  EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"zeltron_202401.txt"})
      << "no record of the failed punch stays to be finished later";

  // With the folder gone the next punch stands once in each file.
  ASSERT_TRUE(QDir().rmdir(online));
  ASSERT_EQ(gravaascii(r, {"0001", "124", "0001"}, paths, clock).kind, ExportResult::Written);
  const QByteArray line = "0001;124;15/01/2024;08:05;0001;1\r\n";
  EXPECT_EQ(testsupport::readFile(exportPath).toStdString(), (earlier + line).toStdString());
  EXPECT_EQ(testsupport::readFile(monthlyPath).toStdString(), (fullMonth + line).toStdString());
}

// The online file is replaced whole or not at all: when the disk fills while
// its new line is written, the failure is reported and the last punch's line stays.
TEST_F(PunchFiles, AnOnlineFileCutShortKeepsTheLastPunchsLine) {
  // A layout whose line is short, so that only the online line meets the limit.
  for (QString &k : r.campo) k.clear();
  r.campo[0] = "Fixo";
  const QString online = home.filePath("zeltron_OnLine.txt");
  ASSERT_EQ(gravaascii(r, {"0001", "5", "0001"}, paths, clock).kind, ExportResult::Written);
  ASSERT_EQ(testsupport::readFile(online), QByteArray("5;0001\r\n"));
  ExportResult res;
  {
    FileSizeLimit full(16);
    ASSERT_TRUE(full.ok);
    res = gravaascii(r, {"0001", "123456789012345678901234567890", "0001"}, paths, clock);
  }
  EXPECT_EQ(res.kind, ExportResult::IoError);
  EXPECT_FALSE(res.message.isEmpty());
  EXPECT_EQ(testsupport::readFile(online), QByteArray("5;0001\r\n"));
}

// The company and the employee code come from tables that other tools write:
// a line end, another control character or the divider in them would split
// the payroll's record or shift its fields. Such a punch is refused whole.
TEST_F(PunchFiles, ATableValueNeverSplitsOrShiftsThePunchLine) {
  auto everyFile = [&] {
    QStringList out;
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(home.path()).relativeFilePath(it.next());
    return out.join(' ').toStdString();
  };
  struct Case {
    const char *name;
    QString empresa, codigo;
  } refused[] = {
      {"line end in the code", "0001", "12\r\n34"},
      {"line feed in the code", "0001", "12\n34"},
      {"carriage return in the company", "00\r01", "1234"},
      {"NUL in the code", "0001", QString("12") + QChar(0) + "34"},
      {"tab in the company", "0001\t", "1234"},
      {"divider in the company", "00;01", "1234"},
      {"divider in the code", "0001", "12;34"},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.name);
    const ExportResult res = gravaascii(r, {c.empresa, c.codigo, "0001"}, paths, clock);
    EXPECT_EQ(res.kind, ExportResult::IoError);
    EXPECT_FALSE(res.message.isEmpty());
    for (QChar ch : res.message) EXPECT_GE(ch.unicode(), 0x20) << "the message shows no control character";
    EXPECT_EQ(everyFile(), "") << "nothing written, the monthly and online files included";
  }

  // The online line always parts code and function with ";", whatever the divider.
  r.divisor = "|";
  EXPECT_EQ(gravaascii(r, {"0001", "12;34", "0001"}, paths, clock).kind, ExportResult::IoError);
  EXPECT_EQ(everyFile(), "");
  // A divider that is not in the layout's values is no reason to refuse.
  ASSERT_EQ(gravaascii(r, {"00;01", "1234", "0001"}, paths, clock).kind, ExportResult::Written);
  EXPECT_EQ(testsupport::readFile(home.filePath("zeltron_202401.txt")),
            QByteArray("00;01|1234|15/01/2024|08:05|0001|1\r\n"));
  // Neither is a company that the layout and the file name leave out.
  for (QString &k : r.campo)
    if (k == "Empresa") k = "Fixo";
  r.cb_Codemp = "N";
  ASSERT_EQ(gravaascii(r, {"00\r\n01", "1235", "0001"}, paths, clock).kind, ExportResult::Written);
  EXPECT_TRUE(testsupport::readFile(home.filePath("zeltron_202401.txt")).endsWith("|1235|15/01/2024|08:05|0001|1\r\n"));
}
