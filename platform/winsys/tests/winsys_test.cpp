#include "winsys/winsys.h"
#include "testsupport/FailingAllocations.h"

#include <gtest/gtest.h>

#include <new>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace winsys;

namespace {
std::string uniqueName(const char *what) { return std::string("winsys test ") + what + " " + std::to_string(getpid()); }

// How many shared-memory files of this user hold the named event (its name
// cleaned as the layer cleans it, before the hash that ends the file name).
int filesOf(const std::string &name) {
  std::string clean;
  for (unsigned char c : name) clean += std::isalnum(c) ? static_cast<char>(c) : '_';
  const std::string prefix = "talvenox-" + std::to_string(geteuid()) + "-ev-" + clean + "-";
  int n = 0;
  if (DIR *d = opendir("/dev/shm")) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) ++n;
    closedir(d);
  }
  return n;
}

// Runs body in a child process; its exit status.
template <class F> int inChild(F body) {
  pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(Events, ManualAndAutoReset) {
  struct Case {
    bool manual;
    bool stillSetAfterWait;
  } cases[] = {{true, true}, {false, false}};
  for (auto c : cases) {
    auto e = Event::create(c.manual, false);
    EXPECT_FALSE(e->wait(0));
    uint32_t t0 = tickCount();
    EXPECT_FALSE(e->wait(30));
    EXPECT_GE(tickCount() - t0, 25u);
    e->set();
    EXPECT_TRUE(e->wait(0));
    EXPECT_EQ(e->isSet(), c.stillSetAfterWait);
    e->reset();
    EXPECT_FALSE(e->isSet());
  }
}

// Each allocation of a making can fail: the error reaches the caller, and
// what was made before it goes without a crash.
TEST(Events, MakingOneWithoutMemoryThrowsAndLeavesNothing) {
  for (long allowed = 0; allowed < 4; ++allowed) {
    SCOPED_TRACE(allowed);
    bool threw = false;
    try {
      testsupport::FailingAllocations failing(allowed);
      auto e = Event::create(true, false);
    } catch (const std::bad_alloc &) {
      threw = true;
    }
    if (!threw) break;  // enough memory from here on
  }
  auto e = Event::create(true, true);
  EXPECT_TRUE(e->isSet());
}

TEST(Events, WaitWakesFromAnotherThreadAndWaitAny) {
  auto a = Event::create(true, false), b = Event::create(false, false);
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    b->set();
  });
  Event *both[] = {a.get(), b.get()};
  EXPECT_EQ(waitAny(both, 2, 2000), 1);
  t.join();
  EXPECT_FALSE(b->isSet()); // auto reset taken by the wait
  EXPECT_EQ(waitAny(both, 2, 20), -1);
  a->set();
  EXPECT_EQ(waitAny(both, 2, 20), 0);
}

TEST(NamedEvents, SharedWithinAndAcrossProcesses) {
  std::string name = uniqueName("shared");
  EXPECT_EQ(Event::openNamed(name), nullptr);
  bool existed = true;
  auto mine = Event::createNamed(name, true, false, &existed);
  ASSERT_NE(mine, nullptr);
  EXPECT_FALSE(existed);
  auto again = Event::createNamed(name, true, true, &existed);
  EXPECT_TRUE(existed);
  EXPECT_FALSE(again->isSet()); // an existing event keeps its state

  pid_t child = fork();
  if (child == 0) {
    auto e = Event::openNamed(name);
    if (!e) _exit(2);
    e->set();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(mine->wait(1000));
  mine.reset();
  again.reset();
  EXPECT_EQ(Event::openNamed(name), nullptr); // gone with its last handle
}

TEST(NamedEvents, HandlesOfADeadProcessNoLongerCount) {
  std::string name = uniqueName("orphan");
  pid_t child = fork();
  if (child == 0) {
    auto e = Event::createNamed(name, true, false);
    e->set();
    _exit(0); // dies holding the event set, without closing it
  }
  int status = 0;
  waitpid(child, &status, 0);
  bool existed = true;
  auto e = Event::createNamed(name, true, false, &existed);
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_FALSE(e->isSet());
}

// A process killed while it held named events (each reader's mark and
// suspend event) leaves their files; with readers named per socket nobody
// opens those names again. The next process that makes a named event sweeps
// away every one that no live process holds, and nothing else.
TEST(NamedEvents, ThoseLeftByDeadProcessesGoAtTheNextStart) {
  const std::string dead = uniqueName("left by the dead");
  const std::string held = uniqueName("held by the living");
  const std::string mine = uniqueName("held by this test");
  auto own = Event::createNamed(mine, true, true);
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(inChild([&] { return Event::createNamed(dead, true, true).release() ? 0 : 1; }), 0); // dies holding it
  ASSERT_EQ(filesOf(dead), 1);

  auto ready = Event::createNamed(held + " ready", true, false);
  auto done = Event::createNamed(held + " done", true, false);
  pid_t holder = fork();
  if (holder == 0) {
    auto e = Event::createNamed(held, true, false);
    auto r = Event::openNamed(held + " ready");
    auto d = Event::openNamed(held + " done");
    if (!e || !r || !d) _exit(2);
    r->set();
    _exit(d->wait(60000) ? 0 : 3);
  }
  ASSERT_TRUE(ready->wait(60000));

  // A fresh process (a tool, the station) starts and makes one of its own.
  EXPECT_EQ(inChild([&] { return Event::createNamed(uniqueName("next start"), true, false) ? 0 : 1; }), 0);
  EXPECT_EQ(filesOf(dead), 0);
  EXPECT_EQ(filesOf(held), 1);
  EXPECT_EQ(filesOf(mine), 1);
  EXPECT_TRUE(own->isSet());
  EXPECT_EQ(filesOf(uniqueName("next start")), 0); // closed by its maker

  done->set();
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The holder left without closing: made again, the event starts afresh.
  bool existed = true;
  auto again = Event::createNamed(held, true, false, &existed);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(existed);
}

// A reader's "in use" mark: of threads and processes marking it at once,
// exactly one may win.
TEST(NamedEvents, OfManyRacingToSetOneWins) {
  for (int round = 0; round < 10; ++round) {
    std::string name = uniqueName(("race " + std::to_string(round)).c_str());
    auto mine = Event::createNamed(name, true, false);
    auto go = Event::createNamed(name + " go", true, false);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(go, nullptr);
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
      pid_t child = fork();
      if (child == 0) {
        auto e = Event::createNamed(name, true, false);
        auto start = Event::openNamed(name + " go");
        if (!e || !start || !start->wait(10000)) _exit(2);
        _exit(e->trySet() ? 0 : 1);
      }
      children.push_back(child);
    }
    std::atomic<int> threadWins{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&] {
        auto e = Event::createNamed(name, true, false);
        if (e && go->wait(10000) && e->trySet()) ++threadWins;
      });
    go->set();
    for (auto &t : threads) t.join();
    int wins = threadWins;
    for (pid_t c : children) {
      int status = 0;
      waitpid(c, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_NE(WEXITSTATUS(status), 2);
      wins += WEXITSTATUS(status) == 0;
    }
    EXPECT_EQ(wins, 1) << "round " << round;
    EXPECT_TRUE(mine->isSet());
    EXPECT_FALSE(mine->trySet());
    mine->reset();
    EXPECT_TRUE(mine->trySet());
  }
}

TEST(NamedEvents, AnotherUserCanStillMakeAndOpenHisOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  std::string name = uniqueName("two users");
  // Root's objects (and its lock) exist first, made with a umask that keeps
  // them from other users.
  const mode_t old = umask(022);
  auto mine = Event::createNamed(name, true, false);
  umask(old);
  ASSERT_NE(mine, nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    bool existed = true;
    auto e = Event::createNamed(name, true, false, &existed);
    const int rc = e ? (existed ? 2 : 0) : 1;
    e.reset(); // closed, so that its file goes with it
    _exit(rc);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: could not make it, 2: took root's, 3: no user 65534";
}

// The shared-memory file that holds a named event of user uid, named as the
// layer names it.
std::string shmFileOf(const std::string &name, uid_t uid) {
  uint64_t h = 1469598103934665603ull;
  std::string clean;
  for (unsigned char c : name) {
    h = (h ^ c) * 1099511628211ull;
    clean += std::isalnum(c) ? static_cast<char>(c) : '_';
  }
  char hash[32];
  std::snprintf(hash, sizeof hash, "-%016llx", static_cast<unsigned long long>(h));
  return "/dev/shm/talvenox-" + std::to_string(uid) + "-ev-" + clean + hash;
}

// A station user and another local user, by number: neither needs an account.
constexpr uid_t kStationUid = 65531, kOtherUid = 65534;

// Runs body in a child as the station user; its exit status, or -1 when it
// hung and the alarm killed it.
template <class F> int asStationUser(F body) {
  pid_t child = fork();
  if (child == 0) {
    if (setgid(kStationUid) != 0 || setuid(kStationUid) != 0) _exit(3);
    alarm(120); // only against a hang; a sound run takes milliseconds
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NamedEvents, OneAnotherUserPlantedAtOurNameIsNeverUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const std::string name = uniqueName("planted");
  const std::string path = shmFileOf(name, kStationUid);
  ::unlink(path.c_str());
  // The other user makes the object first, open to all, with a state of his choosing.
  const std::string planted(4096, '\x5a');
  ASSERT_EQ(inChild([&] {
              if (setgid(kOtherUid) != 0 || setuid(kOtherUid) != 0) return 3;
              umask(0);
              const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
              const bool ok = fd >= 0 && ::write(fd, planted.data(), planted.size()) == ssize_t(planted.size());
              if (fd >= 0) ::close(fd);
              return ok ? 0 : 1;
            }),
            0);
  EXPECT_EQ(asStationUser([&] {
              if (Event::openNamed(name)) return 1;
              if (Event::createNamed(name, true, false)) return 2;
              // Its other events still work.
              return Event::createNamed(name + " own", true, false) ? 0 : 4;
            }),
            0)
      << "1: opened the planted one, 2: made it its own, 3: no such user, 4: could not make its own";
  // Neither written to nor removed.
  std::string now(planted.size(), '\0');
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::read(fd, now.data(), now.size()), ssize_t(now.size()));
  ::close(fd);
  EXPECT_TRUE(now == planted) << "the planted object was written to";
  ::unlink(path.c_str());
  ::unlink(("/dev/shm/talvenox-" + std::to_string(kStationUid) + "-events.lock").c_str());
}

TEST(NamedEvents, ALockFileAnotherUserPlantedAndHoldsStopsNobody) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const std::string lock = "/dev/shm/talvenox-" + std::to_string(kStationUid) + "-events.lock";
  ::unlink(lock.c_str());
  // The other user makes the station user's lock file first, open to all, and holds it.
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fchown(fd, kOtherUid, kOtherUid), 0);
  ASSERT_EQ(::fchmod(fd, 0666), 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const std::string name = uniqueName("held lock");
  EXPECT_EQ(asStationUser([&] {
              auto e = Event::createNamed(name, true, false);
              if (!e) return 1;
              e->set();
              auto again = Event::openNamed(name);
              return again && again->isSet() ? 0 : 2;
            }),
            0)
      << "-1: hung on the other user's lock";
  ::close(fd);
  ::unlink(lock.c_str());
  ::unlink(shmFileOf(name, kStationUid).c_str());
}

TEST(Windows, SendWaitsForTheOwnerPostDoesNot) {
  std::atomic<int> seen{0};
  std::thread::id ranOn;
  WindowHandle w = createWindow([&](uint32_t msg, uintptr_t wp, intptr_t) -> intptr_t {
    ranOn = std::this_thread::get_id();
    seen += static_cast<int>(wp);
    return msg + 1;
  });
  ASSERT_TRUE(isWindow(w));
  EXPECT_TRUE(postMessage(w, 10, 1, 0));
  intptr_t result = 0;
  std::atomic<bool> sent{false};
  std::thread sender([&] { sent = sendMessage(w, 20, 10, 0, &result); });
  while (seen < 11) {
    pumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sender.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(result, 21);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  destroyWindow(w);
  EXPECT_FALSE(postMessage(w, 1, 0, 0));
  EXPECT_FALSE(sendMessage(w, 1, 0, 0));
}

TEST(Windows, AbandonedAndDestroyedSendsRelease) {
  WindowHandle w = createWindow([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 1; });
  auto stop = Event::create(true, false);
  std::atomic<int> outcome{-1};
  std::thread sender([&] { outcome = sendMessage(w, 1, 0, 0, nullptr, stop.get()) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  stop->set(); // the owner never pumps: the send gives up
  sender.join();
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(pumpMessages(), 0);

  std::thread sender2([&] { outcome = sendMessage(w, 1, 0, 0) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  destroyWindow(w);
  sender2.join();
  EXPECT_EQ(outcome, 1);
}

TEST(Threads, JoinWithTimeout) {
  auto go = Event::create(true, false);
  Thread t;
  ASSERT_TRUE(t.start([&] { go->wait(kInfinite); }, 1024000));
  EXPECT_FALSE(t.join(20));
  EXPECT_FALSE(t.finished());
  go->set();
  EXPECT_TRUE(t.join(2000));
  EXPECT_TRUE(t.finished());
}
