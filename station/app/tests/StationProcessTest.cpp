// The real program, started and stopped as the system does it.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <sys/resource.h>

#include "testsupport/Files.h"
#include "testsupport/Processes.h"

namespace {

bool waitFor(const QString &path, int ms) {
  QElapsedTimer t;
  t.start();
  while (!QFileInfo::exists(path)) {
    if (t.elapsed() > ms) return false;
    QThread::msleep(20);
  }
  return true;
}

// Starts the station on home, stopping it with SIGTERM once it has started;
// limit, when set, caps the size of every file it writes.
void runAndStop(QProcess &p, const QString &home, const QString &system, rlim_t limit = RLIM_INFINITY) {
  p.setChildProcessModifier([limit] {
    // The signal as a shell or a service manager leaves it, whatever this test does.
    std::signal(SIGXFSZ, SIG_DFL);
    if (limit != RLIM_INFINITY) {
      rlimit r{};
      getrlimit(RLIMIT_FSIZE, &r);
      r.rlim_cur = limit;
      setrlimit(RLIMIT_FSIZE, &r);
    }
  });
  testsupport::startOffscreen(p, TALVENOX_EXE, {"--home", home}, system);
  ASSERT_TRUE(p.waitForStarted());
  QElapsedTimer t;
  t.start();
  while (!testsupport::holdsOpen(p.processId(), "zeltron.db")) {
    ASSERT_LT(t.elapsed(), 20000) << p.readAllStandardError().toStdString();
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    QThread::msleep(20);
  }
  ::kill(pid_t(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(20000));
}

} // namespace

// A file size limit (ulimit -f, a service's LimitFSIZE) is a full disk for the
// station: the save fails with its message, the old record stays, and the
// station is not killed by SIGXFSZ.
TEST(StationProcessLimits, ASettingsSavePastTheFileSizeLimitIsReportedAndKeepsTheOldRecord) {
  QTemporaryDir home;
  QTemporaryDir system;
  {
    QProcess first;
    runAndStop(first, home.path(), system.path());
    ASSERT_EQ(first.exitStatus(), QProcess::NormalExit);
  }
  const QString sys = home.filePath("zeltron.sys");
  const QByteArray before = testsupport::readFile(sys);
  ASSERT_EQ(before.size(), 2668);
  const QStringList filesBefore = QDir(home.path()).entryList(QDir::Files | QDir::Hidden);

  QProcess p;
  runAndStop(p, home.path(), system.path(), 1024);
  const QByteArray err = p.readAllStandardError();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
  EXPECT_TRUE(err.contains("Erro no Registro Principal")) << err.toStdString();
  EXPECT_EQ(testsupport::readFile(sys), before);
  // No half-written temporary file is left beside it.
  EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);
}

class StationProcess : public ::testing::TestWithParam<int> {};

TEST_P(StationProcess, StopSignalRunsTheClosingSteps) {
  QTemporaryDir home;
  QTemporaryDir system;
  QProcess p;
  testsupport::startOffscreen(p, TALVENOX_EXE, {"--home", home.path()}, system.path());
  ASSERT_TRUE(p.waitForStarted());
  // The table appears once the start-up sequence ran.
  ASSERT_TRUE(waitFor(home.filePath("drive_c/halvorsten/zeltron/zeltron.db"), 20000)) << p.readAllStandardError().toStdString();
  EXPECT_FALSE(QFileInfo::exists(home.filePath("zeltron.sys")));
  ::kill(pid_t(p.processId()), GetParam());
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(QFileInfo(home.filePath("zeltron.sys")).size(), 2668);
}

INSTANTIATE_TEST_SUITE_P(Signals, StationProcess, ::testing::Values(SIGTERM, SIGINT));

// A mistyped option or a --home without its folder would run the station on
// the default home (made there) instead of the one meant.
TEST(StationCommand, WrongArgumentsStartNothing) {
  const QStringList cases[] = {{"--home"}, {"--home="}, {"--home", ""}, {"--hmoe", "x"}, {"x"}};
  for (const QStringList &args : cases) {
    QTemporaryDir user;
    QProcess p;
    testsupport::startAsUserOf(p, user.path(), TALVENOX_EXE, args);
    ASSERT_TRUE(p.waitForStarted());
    const std::string what = args.join(' ').toStdString();
    if (!testsupport::endsWithin(p, 10000)) {
      ADD_FAILURE() << what << ": the station started";
      continue;
    }
    EXPECT_EQ(p.exitCode(), 2) << what;
    EXPECT_TRUE(p.readAllStandardError().contains("usage: talvenox")) << what;
    EXPECT_EQ(QDir(user.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList()) << what;
  }
}

// The usage asks for no display and starts nothing; --help as the folder of
// --home is a folder, so that one is left to the station's own checks.
TEST(StationCommand, HelpPrintsTheUsageWithoutADisplay) {
  const QStringList cases[] = {{"--help"}, {"-h"}, {"--home", "x", "--help"}};
  for (const QStringList &args : cases) {
    QTemporaryDir user;
    QProcess p;
    testsupport::startWithoutDisplay(p, user.path(), TALVENOX_EXE, args);
    ASSERT_TRUE(p.waitForStarted());
    const std::string what = args.join(' ').toStdString();
    if (!testsupport::endsWithin(p, 10000)) {
      ADD_FAILURE() << what << ": the station started";
      continue;
    }
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << what;
    EXPECT_EQ(p.exitCode(), 0) << what << ": " << p.readAllStandardError().toStdString();
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_TRUE(out.startsWith("usage: talvenox [--home DIR]")) << what << ": " << out.toStdString();
    EXPECT_TRUE(out.contains("TALVENOX_HOME")) << what;
    EXPECT_EQ(QDir(user.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList()) << what;
  }
}
