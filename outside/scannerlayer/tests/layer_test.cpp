// The scanner layer over a scripted driver plug-in (tests/test_driver.cpp):
// failures of a driver, and notices that are still being delivered when the
// caller stops them.
#include "qdx/qdx.h"
#include "touch_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

template <typename F>
F op(uint32_t ordinal) {
  // Every operation is reached through QdxOrdinal and cast to the signature the test calls it
  // with.
  return reinterpret_cast<F>(QdxOrdinal(ordinal));
}

void *testDriver() {
  // Opening the same path as the layer yields the library already loaded, so test_driver_set
  // steers the very driver the layer uses. The handle is looked up once.
  static void *d = dlopen(TEST_DRIVER_PATH, RTLD_NOW); // the very copy the layer loads
  return d;
}

void setDriver(int countFails, int idLength) {
  reinterpret_cast<void (*)(int, int)>(dlsym(testDriver(), "test_driver_set"))(countFails, idLength);
}

class LayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("QDX_PLUGIN_DIR", TEST_DRIVER_DIR, 1);
    ASSERT_NE(testDriver(), nullptr) << dlerror();
    // Each test starts from a count that works and eight-character ids, set before the layer loads
    // the driver.
    setDriver(0, 8);
    ASSERT_EQ(op<int32_t (*)()>(QDX_INITIALIZE)(), 0);
  }
  void TearDown() override {
    setDriver(0, 8);
    // The result of finalizing is not checked.
    op<int32_t (*)()>(QDX_FINALIZE)();
  }
};

// A callback that is slow to finish: the caller's stop must wait for it.
struct Slow {
  std::atomic<bool> entered{false}, finished{false};
  void run() {
    entered = true;
    // Holds the notice open for 300 ms, long enough for the other thread to try stopping during
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    finished = true;
  }
};

bool waitFor(const std::atomic<bool> &flag, int ms) {
  // Polls every 5 ms, up to ms/5 times; 5000 gives 1000 polls.
  for (int i = 0; i < ms / 5 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return flag;
}

} // namespace

TEST_F(LayerTest, ADriverWhoseCountFailsIsAFailureNotAnAbsence) {
  int32_t n = 0;
  ASSERT_EQ(op<int32_t (*)(int32_t *)>(QDX_COUNT)(&n), 0);
  EXPECT_EQ(n, 2); // "File" and the driver's reader
  setDriver(1, 8);
  // With the count failing, counting is negative rather than "File" alone.
  EXPECT_LT(op<int32_t (*)(int32_t *)>(QDX_COUNT)(&n), 0);
  oa_str *slots[4] = {};
  int32_t filled = 0;
  EXPECT_LT(op<int32_t (*)(int32_t, oa_str **, int32_t *)>(QDX_LIST_IDS)(4, slots, &filled), 0);
  // After the failure the layer has nulled every slot it filled.
  for (oa_str *s : slots) oa_str_free(s);
}

TEST_F(LayerTest, StoppingAFileCaptureWaitsForAnImageUnderWay) {
  std::string path = "/tmp/qdx-layer-" + std::to_string(getpid()) + ".bmp";
  touch::writeBmp(path, touch::print(5, 200, 220));
  oa_str *file = oa_str_from_utf8("File");
  int32_t handle = 0;
  ASSERT_EQ(op<int32_t (*)(const oa_str *, int32_t *)>(QDX_OPEN)(file, &handle), 0);
  oa_str_free(file);
  Slow slow;
  auto image = [](void *ctx, intptr_t, intptr_t, intptr_t) { static_cast<Slow *>(ctx)->run(); };
  ASSERT_EQ(op<int32_t (*)(int32_t, void *, QdxImageNotice, QdxStatusNotice, int32_t)>(QDX_SET_NOTICES)(
                handle, &slow, image, nullptr, 0),
            0);
  ASSERT_EQ(op<int32_t (*)(int32_t)>(QDX_START)(handle), 0);
  // Fed on another thread, so the main thread can stop the capture while the image notice is
  // running.
  std::thread feeder([&] { EXPECT_EQ(op<int32_t (*)(const char *)>(QDX_FEED_FILE)(path.c_str()), 0); });
  ASSERT_TRUE(waitFor(slow.entered, 5000));
  // The stop must block until the 300 ms notice has finished.
  EXPECT_EQ(op<int32_t (*)(int32_t)>(QDX_STOP)(handle), 0);
  EXPECT_TRUE(slow.finished) << "the stop returned while the image was still being delivered";
  feeder.join();
  EXPECT_EQ(op<int32_t (*)(int32_t)>(QDX_CLOSE)(handle), 0);
  unlink(path.c_str());
}

TEST_F(LayerTest, AFileCaptureMayBeStoppedFromItsOwnImage) {
  std::string path = "/tmp/qdx-layer-self-" + std::to_string(getpid()) + ".bmp";
  touch::writeBmp(path, touch::print(6, 200, 220));
  oa_str *file = oa_str_from_utf8("File");
  // Static, so the lambda can use it without a capture and still convert to a notice function
  // pointer.
  static int32_t handle = 0;
  ASSERT_EQ(op<int32_t (*)(const oa_str *, int32_t *)>(QDX_OPEN)(file, &handle), 0);
  oa_str_free(file);
  static std::atomic<int> images{0};
  auto image = [](void *, intptr_t, intptr_t, intptr_t) {
    ++images;
    // The stop from within the notice must not wait for that notice, or the feed would never
    // return.
    op<int32_t (*)(int32_t)>(QDX_STOP)(handle);
  };
  ASSERT_EQ(op<int32_t (*)(int32_t, void *, QdxImageNotice, QdxStatusNotice, int32_t)>(QDX_SET_NOTICES)(
                handle, nullptr, image, nullptr, 0),
            0);
  ASSERT_EQ(op<int32_t (*)(int32_t)>(QDX_START)(handle), 0);
  EXPECT_EQ(op<int32_t (*)(const char *)>(QDX_FEED_FILE)(path.c_str()), 0);
  // Exactly one image, after which the feed returns normally.
  EXPECT_EQ(images, 1);
  EXPECT_EQ(op<int32_t (*)(int32_t)>(QDX_CLOSE)(handle), 0);
  unlink(path.c_str());
}

TEST_F(LayerTest, RemovingTheMonitorWaitsForANoticeUnderWay) {
  Slow slow;
  auto monitor = [](void *ctx, int32_t, const oa_str *) { static_cast<Slow *>(ctx)->run(); };
  ASSERT_EQ(op<int32_t (*)(void *, QdxMonitorNotice)>(QDX_MONITOR)(&slow, monitor), 0);
  auto notice = reinterpret_cast<void (*)(int)>(dlsym(testDriver(), "test_driver_notice"));
  // Sent on a thread of its own, as a driver's plug-and-play thread would send it.
  std::thread pnp([&] { notice(1); });
  ASSERT_TRUE(waitFor(slow.entered, 5000));
  // Removing the monitor must wait for the notice still running.
  EXPECT_EQ(op<int32_t (*)(void *, QdxMonitorNotice)>(QDX_MONITOR)(nullptr, nullptr), 0);
  EXPECT_TRUE(slow.finished) << "the monitor was removed while a notice was still being delivered";
  pnp.join();
}
