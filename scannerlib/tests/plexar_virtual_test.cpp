// Plexar end to end: libfprint's virtual reader -> vendor library -> Lumadrv
// -> scanner layer -> Plexar, byte for byte; unplugging and plugging back in.
#include "plexar/plexar.h"
#include "touch_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct Seen {
  std::mutex m;
  std::vector<std::vector<uint8_t>> images;
  std::vector<int32_t> sizes;
  std::vector<int32_t> monitor;
  std::vector<std::string> monitorIds;
} g_seen;

void onImage(const char *, intptr_t a, intptr_t b, intptr_t c, int32_t res, int32_t user) {
  std::lock_guard<std::mutex> l(g_seen.m);
  const auto *px = reinterpret_cast<const uint8_t *>(c);
  g_seen.images.emplace_back(px, px + a * b);
  g_seen.sizes.insert(g_seen.sizes.end(), {static_cast<int32_t>(a), static_cast<int32_t>(b), res, user});
}
void onMonitor(const char *id, int32_t event, int32_t) {
  std::lock_guard<std::mutex> l(g_seen.m);
  g_seen.monitor.push_back(event);
  g_seen.monitorIds.push_back(id);
}
// Which file a socket path names: a new listener makes a new file.
struct FileStamp {
  bool exists = false;
  ino_t inode = 0;
  long sec = 0, nsec = 0;
  bool operator==(const FileStamp &) const = default;
};
FileStamp stampOf(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_ino, long(st.st_ctim.tv_sec), long(st.st_ctim.tv_nsec)};
}
template <typename P>
bool waitFor(P p, int ms) {
  for (int i = 0; i < ms / 10 && !p(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return p();
}
size_t images() {
  std::lock_guard<std::mutex> l(g_seen.m);
  return g_seen.images.size();
}
size_t notices() {
  std::lock_guard<std::mutex> l(g_seen.m);
  return g_seen.monitor.size();
}
// The reader helper: the one process this test starts (through FT_init).
std::string helperPid() {
  DIR *tasks = opendir("/proc/self/task");
  if (!tasks) return {};
  std::string pid;
  while (dirent *e = readdir(tasks)) {
    std::ifstream children(std::string("/proc/self/task/") + e->d_name + "/children");
    if (children >> pid) break;
  }
  closedir(tasks);
  return pid;
}
// Open descriptors and threads of a process, -1 when it cannot be read.
int descriptorsOf(const std::string &pid) {
  DIR *d = opendir(("/proc/" + pid + "/fd").c_str());
  if (!d) return -1;
  int n = 0;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}
int threadsOf(const std::string &pid) {
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}
} // namespace

TEST(PlexarVirtualReader, ImagesArriveByteForByteAcrossUnplugAndReplug) {
  const std::string sock = touch::socketPath("plexar");
  setenv("FP_VIRTUAL_IMAGE", sock.c_str(), 1);
  ASSERT_EQ(PXInitialize(), 0);
  ASSERT_EQ(PXGetScannerCount(), 1);
  char id[64] = "";
  ASSERT_EQ(PXGetScannerId(0, id, sizeof id), 42);
  ASSERT_EQ(PXSetMonitor(onMonitor, 0), 0);
  ASSERT_EQ(PXStartCapturing(id, onImage, nullptr, 9), 0);

  touch::Print first = touch::print(11);
  ASSERT_TRUE(touch::put(sock, first));
  ASSERT_TRUE(waitFor([] { return images() == 1; }, 10000));

  const FileStamp reader = stampOf(sock);
  ASSERT_TRUE(touch::command(sock, -5)); // unplug
  ASSERT_TRUE(waitFor([] { return notices() == 1; }, 10000));
  // Plug back in. Our helper listens on the reader's socket meanwhile, but only
  // once the departed reader has closed, which can come after the notice; a
  // command sent before would reach the departing reader and be lost.
  ASSERT_TRUE(waitFor([&] {
    const FileStamp now = stampOf(sock);
    return now.exists && !(now == reader);
  }, 10000));
  ASSERT_TRUE(touch::command(sock, -6));
  ASSERT_TRUE(waitFor([] { return notices() == 2; }, 10000));

  touch::Print second = touch::print(12, 300, 400);
  ASSERT_TRUE(touch::put(sock, second)); // the capture resumed on its own
  ASSERT_TRUE(waitFor([] { return images() == 2; }, 10000));
  EXPECT_EQ(PXStopCapturing(id), 0);
  EXPECT_EQ(PXFinalize(), 0);

  std::lock_guard<std::mutex> l(g_seen.m);
  EXPECT_EQ(g_seen.images[0], first.pixels);
  EXPECT_EQ(g_seen.images[1], second.pixels);
  EXPECT_EQ(g_seen.sizes, (std::vector<int32_t>{320, 360, 500, 9, 300, 400, 500, 9}));
  EXPECT_EQ(g_seen.monitor, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(g_seen.monitorIds[0], id);
  EXPECT_EQ(g_seen.monitorIds[1], id); // the same reader, the same id
}

TEST(PlexarVirtualReader, ReplugsLeaveNothingBehindInTheReaderHelper) {
  // Each time the virtual reader was plugged back in, the helper made a new
  // libfprint context for it and kept the old one: two descriptors and a
  // thread more per replug, for as long as the station ran.
  const std::string sock = touch::socketPath("plexarreplugs");
  setenv("FP_VIRTUAL_IMAGE", sock.c_str(), 1);
  {
    std::lock_guard<std::mutex> l(g_seen.m);
    g_seen.images.clear();
    g_seen.sizes.clear();
    g_seen.monitor.clear();
    g_seen.monitorIds.clear();
  }
  ASSERT_EQ(PXInitialize(), 0);
  char id[64] = "";
  ASSERT_EQ(PXGetScannerId(0, id, sizeof id), 42);
  ASSERT_EQ(PXSetMonitor(onMonitor, 0), 0);
  ASSERT_EQ(PXStartCapturing(id, onImage, nullptr, 9), 0);
  const std::string helper = helperPid();
  if (helper.empty() || descriptorsOf(helper) < 0 || threadsOf(helper) < 0) {
    PXFinalize();
    GTEST_SKIP() << "SKIPPED: the reader helper's descriptors and threads cannot be read from /proc";
  }
  int rounds = 0;
  auto replug = [&] {
    const FileStamp reader = stampOf(sock);
    ASSERT_TRUE(touch::command(sock, -5));
    ASSERT_TRUE(waitFor([&] { return notices() == size_t(2 * rounds + 1); }, 10000));
    ASSERT_TRUE(waitFor([&] {
      const FileStamp now = stampOf(sock);
      return now.exists && !(now == reader);
    }, 10000));
    ASSERT_TRUE(touch::command(sock, -6));
    ASSERT_TRUE(waitFor([&] { return notices() == size_t(2 * rounds + 2); }, 10000));
    // The reader works after each replug.
    ASSERT_TRUE(touch::put(sock, touch::print(13)));
    ASSERT_TRUE(waitFor([&] { return images() == size_t(rounds + 1); }, 10000));
    ++rounds;
  };
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(replug());
  const int descriptors = descriptorsOf(helper), threads = threadsOf(helper);
  constexpr int kReplugs = 30;
  for (int i = 0; i < kReplugs; ++i) ASSERT_NO_FATAL_FAILURE(replug());
  EXPECT_LE(descriptorsOf(helper), descriptors + 4) << "after " << kReplugs << " replugs";
  EXPECT_LE(threadsOf(helper), threads + 3) << "after " << kReplugs << " replugs";
  EXPECT_EQ(PXStopCapturing(id), 0);
  EXPECT_EQ(PXFinalize(), 0);
}
