// talvenox-registry as a command: arguments it does not understand stop it
// before it opens, or creates, any station's data.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "testsupport/Processes.h"

TEST(RegistryCommand, WrongArgumentsOpenNothing) {
  const struct {
    const char *name;
    QStringList args;
  } cases[] = {
      {"--home without a folder", {"--home"}},
      {"--home= without a folder", {"--home="}},
      {"a misspelt option", {"--hmoe", "x"}},
      {"a word of no option", {"cores"}},
  };
  for (const auto &c : cases) {
    QTemporaryDir user;
    QProcess p;
    testsupport::startAsUserOf(p, user.path(), TALVENOX_REGISTRY_EXE, c.args);
    ASSERT_TRUE(p.waitForStarted()) << c.name;
    if (!p.waitForFinished(15000)) {
      p.kill();
      p.waitForFinished();
      ADD_FAILURE() << c.name << ": the registry opened";
      continue;
    }
    EXPECT_EQ(p.exitCode(), 2) << c.name;
    EXPECT_TRUE(p.readAllStandardError().contains("usage: talvenox-registry")) << c.name;
    EXPECT_EQ(QDir(user.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList()) << c.name;
  }
}

TEST(RegistryCommand, RightArgumentsOpenTheScreen) {
  for (const QStringList &args : {QStringList{"--home", "H", "--cores"}, QStringList{"--cores", "--home=H"}}) {
    QTemporaryDir user;
    QStringList withHome = args;
    withHome.replaceInStrings("H", user.filePath("station"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(TALVENOX_REGISTRY_EXE, withHome);
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_FALSE(p.waitForFinished(3000)) << withHome.join(' ').toStdString() << ": "
                                          << p.readAllStandardError().toStdString();
    p.kill();
    p.waitForFinished();
    EXPECT_TRUE(QDir(user.filePath("station")).exists()) << "the home named";
  }
}
