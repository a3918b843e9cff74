// A confirmed punch survives the death of the station right after it.
#include "punch/PunchExport.h"
#include "registry/EmployeeTable.h"
#include "settings/SettingsStore.h"

#include "testsupport/FakeServices.h"
#include "testsupport/Files.h"
#include "testsupport/Processes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

TEST(PunchKill, LinesAndOnlineFileAreWholeAfterSigkill) {
  QTemporaryDir home;
  settings::RegistroPrincipal r;
  settings::defaultColours(r);
  settings::configuracaopadrao(r, "NENHUM");
  r.PastaDados = r.pastabio = home.path() + "/";
  r.PastaExp = home.path() + "/export/";
  QDir().mkpath(r.PastaExp);
  ASSERT_TRUE(settings::gravaconfiguracao(home.filePath("zeltron.sys"), r));
  {
    registry::EmployeeTable t;
    ASSERT_TRUE(t.open(home.filePath("zeltron.db")));
    ASSERT_TRUE(t.insert() && t.setValue("codigo", "77") && t.setValue("empresa", "0005") && t.post());
  }
  const QString online = home.filePath("zeltron_OnLine.txt");
  // An online file from an earlier punch is replaced, never left missing.
  {
    QFile old(online);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("1;0001\r\n");
  }

  QProcess p;
  testsupport::startOffscreen(p, PUNCH_DRIVER, {"--home", home.path(), "77"}, home.path());
  ASSERT_TRUE(p.waitForStarted());
  QElapsedTimer t;
  t.start();
  // Kill the moment the new online line is there.
  while (testsupport::readFile(online) != QByteArray("77;0001\r\n")) {
    ASSERT_LT(t.elapsed(), 30000) << p.readAllStandardError().toStdString();
    ASSERT_EQ(testsupport::readFile(online).size() == 0 || testsupport::readFile(online).endsWith("\r\n"), true) << "the online file is whole";
    QThread::usleep(200);
  }
  ::kill(pid_t(p.processId()), SIGKILL);
  ASSERT_TRUE(p.waitForFinished(10000));

  const QDate today = QDate::currentDate();
  const QString exportName = QStringLiteral("TX0005%1%2.TXT").arg(today.toString("yyyyMMdd"), "1");
  const QByteArray exported = testsupport::readFile(r.PastaExp + exportName);
  EXPECT_TRUE(exported.startsWith("0005;77;")) << exported.toStdString();
  EXPECT_TRUE(exported.endsWith(";0001;1\r\n"));
  EXPECT_EQ(testsupport::readFile(home.filePath(QStringLiteral("zeltron_%1.txt").arg(today.toString("yyyyMM")))), exported);
  EXPECT_EQ(testsupport::readFile(online), QByteArray("77;0001\r\n"));
  // No temporary file of the online file is left behind in the home folder.
  for (const QString &name : QDir(home.path()).entryList(QDir::Files))
    EXPECT_FALSE(name.startsWith("zeltron_OnLine.txt.")) << name.toStdString();
}

namespace {

// Every file of the folder whose name matches, in name order, run together.
QByteArray allOf(const QString &folder, const QString &pattern) {
  QByteArray out;
  for (const QString &name : QDir(folder).entryList({pattern}, QDir::Files, QDir::Name))
    out += testsupport::readFile(QDir(folder).filePath(name));
  return out;
}

// Runs the punch driver on home for code; returns once its output holds one
// of the marks, then kills it. Empty when it ended or took too long.
QByteArray punchAndKill(const QString &home, const QString &code, const QStringList &extra) {
  QProcess p;
  testsupport::startOffscreen(p, PUNCH_DRIVER, QStringList{"--home", home, code} + extra, home);
  if (!p.waitForStarted()) return {};
  QByteArray out;
  QElapsedTimer t;
  t.start();
  while (!out.contains("stopped") && !out.contains("punched") && p.state() == QProcess::Running &&
         t.elapsed() < 60000) {
    p.waitForReadyRead(200);
    out += p.readAllStandardOutput();
  }
  if (p.state() != QProcess::Running) return {};
  ::kill(pid_t(p.processId()), SIGKILL);
  p.waitForFinished(10000);
  return out;
}

// A station home whose settings export to home/export/ and whose employee
// table holds 77 and 78 of company 0005.
void stationWithEmployees(const QString &home, settings::RegistroPrincipal &r) {
  settings::defaultColours(r);
  settings::configuracaopadrao(r, "NENHUM");
  r.PastaDados = r.pastabio = home + "/";
  r.PastaExp = home + "/export/";
  QDir().mkpath(r.PastaExp);
  ASSERT_TRUE(settings::gravaconfiguracao(home + "/zeltron.sys", r));
  registry::EmployeeTable t;
  ASSERT_TRUE(t.open(home + "/zeltron.db"));
  for (const char *code : {"77", "78"})
    ASSERT_TRUE(t.insert() && t.setValue("codigo", code) && t.setValue("empresa", "0005") && t.post());
}

} // namespace

// A station killed at any point of a punch (after the record of the punch
// under way, after the export line, after the monthly line, after the online
// file) leaves files that its next punch completes: in the end each line
// stands whole and once in the export file and the monthly file, in order.
TEST(PunchKill, APunchCutShortByADeathIsFinishedByTheNextStartWithoutDoubles) {
  for (int stopAt = 1; stopAt <= 4; ++stopAt) {
    SCOPED_TRACE(stopAt);
    QTemporaryDir home;
    settings::RegistroPrincipal r;
    ASSERT_NO_FATAL_FAILURE(stationWithEmployees(home.path(), r));
    const QByteArray first = punchAndKill(home.path(), "77", {"--stop-at-sync", QString::number(stopAt)});
    ASSERT_FALSE(first.isEmpty()) << "the driver stopped on its own";
    ASSERT_FALSE(punchAndKill(home.path(), "78", {}).isEmpty());

    const QRegularExpression wholeLine("^0005;(77|78);\\d\\d/\\d\\d/\\d{4};\\d\\d:\\d\\d;0001;1$");
    const QByteArray exported = allOf(r.PastaExp, "TX0005*1.TXT");
    QStringList codes;
    for (const QByteArray &line : exported.split('\n')) {
      if (line.isEmpty()) continue;
      ASSERT_TRUE(line.endsWith('\r')) << line.toStdString();
      const QRegularExpressionMatch m = wholeLine.match(QString::fromLatin1(line.chopped(1)));
      ASSERT_TRUE(m.hasMatch()) << line.toStdString();
      codes << m.captured(1);
    }
    EXPECT_EQ(codes, (QStringList{"77", "78"})) << exported.toStdString();
    EXPECT_TRUE(exported.endsWith("\r\n"));
    EXPECT_EQ(allOf(home.path(), "zeltron_2*.txt").toStdString(), exported.toStdString());
    EXPECT_EQ(testsupport::readFile(home.filePath("zeltron_OnLine.txt")), QByteArray("78;0001\r\n"));
    EXPECT_FALSE(QFileInfo::exists(home.filePath("zeltron_pendente.dat")));
  }
}

// The station started again after a death between the export line and the
// monthly line finishes that punch at start, before any new punch.
TEST(PunchKill, TheStationFinishesAPunchCutShortWhenItStartsAgain) {
  QTemporaryDir home;
  settings::RegistroPrincipal r;
  ASSERT_NO_FATAL_FAILURE(stationWithEmployees(home.path(), r));
  // The second folder sync of a punch: its export line is on the disk.
  ASSERT_FALSE(punchAndKill(home.path(), "77", {"--stop-at-sync", "2"}).isEmpty());
  const QByteArray exported = allOf(r.PastaExp, "TX0005*1.TXT");
  ASSERT_TRUE(exported.startsWith("0005;77;")) << exported.toStdString();

  QProcess p;
  testsupport::startOffscreen(p, TALVENOX_EXE, {"--home", home.path()}, home.path());
  ASSERT_TRUE(p.waitForStarted());
  QElapsedTimer t;
  t.start();
  // The employee table is opened after the pending punch was seen to.
  while (!testsupport::holdsOpen(p.processId(), "zeltron.db") && p.state() == QProcess::Running && t.elapsed() < 30000)
    QThread::msleep(20);
  const bool started = p.state() == QProcess::Running && testsupport::holdsOpen(p.processId(), "zeltron.db");
  ::kill(pid_t(p.processId()), SIGKILL);
  p.waitForFinished(10000);
  ASSERT_TRUE(started) << p.readAllStandardError().toStdString();

  EXPECT_EQ(allOf(r.PastaExp, "TX0005*1.TXT").toStdString(), exported.toStdString());
  EXPECT_EQ(allOf(home.path(), "zeltron_2*.txt").toStdString(), exported.toStdString());
  EXPECT_EQ(testsupport::readFile(home.filePath("zeltron_OnLine.txt")), QByteArray("77;0001\r\n"));
  EXPECT_FALSE(QFileInfo::exists(home.filePath("zeltron_pendente.dat")));
}

// A half-written punch that cannot be finished (its export folder is gone)
// is not passed over: the next punch is refused with the reason, nothing of
// it is written, and once the folder is back both go in, in their order.
TEST(PunchKill, APendingPunchThatCannotBeFinishedHoldsTheNextOneBack) {
  QTemporaryDir home;
  settings::RegistroPrincipal r;
  ASSERT_NO_FATAL_FAILURE(stationWithEmployees(home.path(), r));
  // The first folder sync of a punch: the record of what it owes is on the disk.
  ASSERT_FALSE(punchAndKill(home.path(), "77", {"--stop-at-sync", "1"}).isEmpty());
  ASSERT_TRUE(QFileInfo::exists(home.filePath("zeltron_pendente.dat")));
  const QString away = home.filePath("away");
  ASSERT_TRUE(QDir().rename(r.PastaExp, away));

  const paths::StationPaths paths(home.path());
  testsupport::FakeClock clock;
  clock.current = QDateTime::currentDateTime();
  const punch::ExportResult refused = punch::gravaascii(r, {"0005", "78", "0001"}, paths, clock);
  EXPECT_EQ(refused.kind, punch::ExportResult::IoError);
  EXPECT_TRUE(refused.message.startsWith(QString::fromUtf8("Marcação anterior não concluída: "))) << refused.message.toStdString();
  EXPECT_TRUE(allOf(home.path(), "zeltron_2*.txt").isEmpty()) << "neither punch is in the monthly file";
  EXPECT_TRUE(QFileInfo::exists(home.filePath("zeltron_pendente.dat")));

  ASSERT_TRUE(QDir().rename(away, r.PastaExp));
  ASSERT_EQ(punch::gravaascii(r, {"0005", "78", "0001"}, paths, clock).kind, punch::ExportResult::Written);
  const QByteArray exported = allOf(r.PastaExp, "TX0005*1.TXT");
  QStringList codes;
  for (const QByteArray &line : exported.split('\n'))
    if (!line.isEmpty()) codes << QString::fromLatin1(line.split(';').value(1));
  EXPECT_EQ(codes, (QStringList{"77", "78"})) << exported.toStdString();
  EXPECT_EQ(allOf(home.path(), "zeltron_2*.txt").toStdString(), exported.toStdString());
  EXPECT_EQ(testsupport::readFile(home.filePath("zeltron_OnLine.txt")), QByteArray("78;0001\r\n"));
  EXPECT_FALSE(QFileInfo::exists(home.filePath("zeltron_pendente.dat")));
}
