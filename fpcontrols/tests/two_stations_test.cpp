// Two stations, each a process of its own with its controls, on one
// PostgreSQL database (TALVENOX_TEST_PG, started by scripts/with-postgres.sh),
// with the real engine (DACTILOX_ENGINE).
#include "sqlconnect/SqlConnect.h"
#include "sqlconnect/TemplateSchema.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>

#include <iostream>

#include <functional>
#include <memory>

namespace {

class Peer {
public:
  explicit Peer(const QString &name) : m_name(name) {
    m_p.setProgram(QStringLiteral(STORE_PEER));
    m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_p.start();
  }
  ~Peer() {
    if (m_p.state() == QProcess::NotRunning) return;
    m_p.write("quit\n");
    if (!m_p.waitForFinished(10000)) m_p.kill();
  }
  // Sends one command; the answer line, skipping message boxes (kept).
  QString ask(const QString &command) {
    send(command);
    return answer();
  }
  // A command whose answer is read later (the peer may be waiting on a lock).
  void send(const QString &command) {
    m_p.write((command + '\n').toUtf8());
    m_p.waitForBytesWritten(30000);
  }
  // The next answer line, skipping message boxes (kept).
  QString answer(int waitMs = 30000) {
    for (;;) {
      while (!m_p.canReadLine())
        if (!m_p.waitForReadyRead(waitMs)) return "(" + m_name + " gave no answer)";
      const QString line = QString::fromUtf8(m_p.readLine()).trimmed();
      if (line.startsWith("box ")) boxes << line.mid(4);
      else return line;
    }
  }
  QStringList boxes;

private:
  QString m_name;
  QProcess m_p;
};

// Backends of this database waiting for a row lock.
int lockWaiters(QSqlDatabase &db) {
  QSqlQuery q(db);
  if (!q.exec("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = current_database()") ||
      !q.next())
    return -1;
  return q.value(0).toInt();
}

bool waitFor(const std::function<bool()> &condition, int ms = 60000) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > ms) return false;
    QThread::msleep(20);
  }
  return true;
}

QString hex(char key, char fill) {
  QByteArray b(48, fill);
  b[0] = 0x11;
  b[1] = key;
  return QString::fromLatin1(b.toHex());
}

TEST(TwoStations, AnEnrollmentAtOneReachesTheOtherOnItsUpdateTick) {
  const QString uri = qEnvironmentVariable("TALVENOX_TEST_PG");
  if (uri.isEmpty()) GTEST_SKIP() << "needs the PostgreSQL run (TALVENOX_TEST_PG)";
  QString error;
  {
    QSqlDatabase db = sqlconnect::open(sqlconnect::parse(uri), "setup", &error);
    ASSERT_TRUE(db.isOpen()) << error.toStdString();
    for (const char *t : {"tblBiometrica", "tblBiometricaUpdate", "tblPontos"})
      QSqlQuery(db).exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(t));
    ASSERT_TRUE(sqlconnect::createTemplateTables(db, &error)) << error.toStdString();
    for (int p : {1, 2}) ASSERT_TRUE(sqlconnect::registerPoint(db, p, &error));
  }
  sqlconnect::close("setup");

  Peer one("station 1"), two("station 2");
  // Station 1 ticks by hand only; station 2's timer runs every 300 ms.
  ASSERT_EQ(one.ask("start " + uri + " 1 2 0"), "started");
  ASSERT_EQ(two.ask("start " + uri + " 2 2 0"), "started");

  // One pass of AtualizarDigitais brings an enrollment over.
  ASSERT_EQ(one.ask("enroll 0042 3 " + hex(9, 'a')), "ok");
  EXPECT_EQ(two.ask("has 0042 3"), "no");
  EXPECT_EQ(two.ask("tick"), "ticked");
  EXPECT_EQ(two.ask("has 0042 3"), "yes " + hex(9, 'a'));

  // A real template (the engine's, of touch 1 of a synthetic finger) enrolled
  // at station 1 is found at station 2 by a search with touch 2 of the same
  // finger, once station 2's tick has run; another finger finds nobody.
  const QString enrolled = one.ask("template 7 1"), second = two.ask("template 7 2"),
                stranger = two.ask("template 8 1");
  for (const QString &t : {enrolled, second, stranger})
    ASSERT_TRUE(!t.isEmpty() && !t.contains(' ') && !t.startsWith('?')) << t.toStdString();
  ASSERT_EQ(one.ask("enroll 0077 2 " + enrolled), "ok");
  EXPECT_EQ(two.ask("search 1 " + second), "nobody") << "not before station 2's tick";
  EXPECT_EQ(two.ask("tick"), "ticked");
  EXPECT_EQ(two.ask("search 1 " + second), "found 0077 2") << "fast search";
  EXPECT_EQ(two.ask("search 0 " + second), "found 0077@@ 2") << "full search";
  EXPECT_EQ(two.ask("search 1 " + stranger), "nobody");
  EXPECT_EQ(two.ask("search 0 " + stranger), "nobody");

  // A replacement travels the same way; station 1's own pending row too.
  ASSERT_EQ(one.ask("enroll 0042 3 " + hex(10, 'b')), "ok");
  EXPECT_EQ(two.ask("tick"), "ticked");
  EXPECT_EQ(two.ask("has 0042 3"), "yes " + hex(10, 'b'));
  EXPECT_EQ(one.ask("tick"), "ticked");
  EXPECT_EQ(one.ask("has 0042 3"), "yes " + hex(10, 'b'));

  // On the real timer.
  Peer three("station 2 on its timer");
  ASSERT_EQ(three.ask("start " + uri + " 2 2 300"), "started");
  EXPECT_EQ(three.ask("has 0042 3"), "yes " + hex(10, 'b')) << "loaded at start";
  ASSERT_EQ(one.ask("enroll O'Neil 1 " + hex(77, 'c')), "ok");
  QElapsedTimer t;
  t.start();
  QString got;
  while ((got = three.ask("has O'Neil 1")) == "no" && t.elapsed() < 20000) QThread::msleep(50);
  EXPECT_EQ(got, "yes " + hex(77, 'c'));
  std::cout << "[ timing ] template reached the other station " << t.elapsed() << " ms after enrollment (timer 300 ms)\n";

  // A deleted user goes from station 1 and the table; the others keep it in
  // memory until they load again.
  EXPECT_EQ(one.ask("delete 0042"), "-1");
  EXPECT_EQ(one.ask("has 0042 3"), "no");
  EXPECT_EQ(two.ask("tick"), "ticked");
  EXPECT_EQ(two.ask("has 0042 3"), "yes " + hex(10, 'b'));
  EXPECT_EQ(two.ask("restart"), "restarted");
  EXPECT_EQ(two.ask("has 0042 3"), "no");
  EXPECT_EQ(two.ask("has O'Neil 1"), "yes " + hex(77, 'c'));

  EXPECT_TRUE(one.boxes.isEmpty()) << one.boxes.join('\n').toStdString();
  EXPECT_TRUE(two.boxes.isEmpty()) << two.boxes.join('\n').toStdString();
  EXPECT_TRUE(three.boxes.isEmpty()) << three.boxes.join('\n').toStdString();
}

// Station 2 takes its pending row while station 1 enrolls the same finger
// again: whichever comes first, station 2 ends with the newer template.
TEST(TwoStations, AReplacementEnrolledWhileTheOtherTakesItsPendingRowIsNotLost) {
  const QString uri = qEnvironmentVariable("TALVENOX_TEST_PG");
  if (uri.isEmpty()) GTEST_SKIP() << "needs the PostgreSQL run (TALVENOX_TEST_PG)";
  QString error;
  QSqlDatabase db = sqlconnect::open(sqlconnect::parse(uri), "holder", &error);
  ASSERT_TRUE(db.isOpen()) << error.toStdString();
  for (const char *t : {"tblBiometrica", "tblBiometricaUpdate", "tblPontos"})
    QSqlQuery(db).exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(t));
  ASSERT_TRUE(sqlconnect::createTemplateTables(db, &error)) << error.toStdString();

  {
    Peer one("station 1"), two("station 2");
    ASSERT_EQ(one.ask("start " + uri + " 1 2 0"), "started");
    ASSERT_EQ(two.ask("start " + uri + " 2 2 0"), "started");
    ASSERT_EQ(one.ask("enroll 0042 3 " + hex(9, 'a')), "ok");

    // Station 2's pending row is held, so that its pass stops at the row
    // while station 1 stores the replacement.
    ASSERT_TRUE(db.transaction());
    QSqlQuery hold(db);
    ASSERT_TRUE(hold.exec("SELECT * FROM tblBiometricaUpdate WHERE Ponto = 2 FOR UPDATE") && hold.next());
    two.send("tick");
    ASSERT_TRUE(waitFor([&] { return lockWaiters(db) >= 1; })) << "station 2's pass reaches the row";
    one.send("enroll 0042 3 " + hex(10, 'b'));
    // Station 1 either stores at once or waits for the row as well.
    QString enrolled;
    ASSERT_TRUE(waitFor([&] {
      if (lockWaiters(db) >= 2) return true;
      enrolled = one.answer(50);
      return !enrolled.startsWith('(');
    })) << "station 1's enrollment neither ended nor waited";
    ASSERT_TRUE(db.commit());
    if (enrolled.startsWith('(') || enrolled.isEmpty()) enrolled = one.answer();
    EXPECT_EQ(enrolled, "ok");
    EXPECT_EQ(two.answer(), "ticked");

    EXPECT_EQ(two.ask("tick"), "ticked");
    EXPECT_EQ(two.ask("has 0042 3").toStdString(), ("yes " + hex(10, 'b')).toStdString()) << "the replacement reaches station 2";
    EXPECT_TRUE(one.boxes.isEmpty()) << one.boxes.join('\n').toStdString();
    EXPECT_TRUE(two.boxes.isEmpty()) << two.boxes.join('\n').toStdString();
  }
  db = QSqlDatabase();
  sqlconnect::close("holder");
}

} // namespace
