#pragma once
// Running the station's programs as child processes in tests.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

// Starts program offscreen as a user whose home (and working folder) is home,
// with no station home set, so anything it creates lands there.
inline void startAsUserOf(QProcess &p, const QString &home, const QString &program, const QStringList &args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.remove("TALVENOX_HOME");
  env.insert("HOME", home);
  env.insert("XDG_DATA_HOME", home + "/data");
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(home);
  p.start(program, args);
}

// As startAsUserOf, with no display of any kind: a command that needs none
// (its usage, say) must work over a plain terminal.
inline void startWithoutDisplay(QProcess &p, const QString &home, const QString &program, const QStringList &args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "TALVENOX_HOME"}) env.remove(name);
  env.insert("HOME", home);
  env.insert("XDG_DATA_HOME", home + "/data");
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(home);
  p.start(program, args);
}

// Starts program offscreen with the station's system folder (sounds, help)
// at systemDir; the rest of the environment as this process has it.
inline void startOffscreen(QProcess &p, const QString &program, const QStringList &args, const QString &systemDir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TALVENOX_SYSTEM_DIR", systemDir);
  p.setProcessEnvironment(env);
  p.start(program, args);
}

// Whether the process holds a file of that name open (the station keeps its
// employee table open from the end of its start-up on).
inline bool holdsOpen(qint64 pid, const QString &name) {
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
  for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
    if (QFileInfo(fd.symLinkTarget()).fileName() == name) return true;
  return false;
}

// True when the program ended within `ms`; otherwise it is killed (and
// waited for) and false tells the caller it kept running.
inline bool endsWithin(QProcess &p, int ms) {
  if (p.waitForFinished(ms)) return true;
  p.kill();
  p.waitForFinished();
  return false;
}

} // namespace testsupport
