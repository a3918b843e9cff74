// Plexar over the real scanner layer and Lumadrv, with the recording fake
// vendor library (two readers): result codes, "File" hidden, parameters,
// captures, notices.
#include "plexar/plexar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void *fake() {
  static void *f = dlopen(std::getenv("LUMADRV_VENDOR_LIBRARY"), RTLD_NOW);
  return f;
}
template <typename F>
F fakeFn(const char *name) {
  return reinterpret_cast<F>(dlsym(fake(), name));
}

struct Calls {
  std::mutex m;
  std::vector<std::string> ids;
  std::vector<int32_t> monitor, status;
  int images = 0;
  int32_t res = 0, user = 0, monitorUser = 0, statusUser = 0;
} g_calls;

void onMonitor(const char *id, int32_t event, int32_t user) {
  std::lock_guard<std::mutex> l(g_calls.m);
  g_calls.monitor.push_back(event);
  g_calls.ids.push_back(id);
  g_calls.monitorUser = user;
}
void onImage(const char *id, intptr_t, intptr_t, intptr_t, int32_t res, int32_t user) {
  std::lock_guard<std::mutex> l(g_calls.m);
  ++g_calls.images;
  g_calls.res = res, g_calls.user = user;
  g_calls.ids.push_back(id);
}
void onStatus(const char *, int32_t status, int32_t user) {
  std::lock_guard<std::mutex> l(g_calls.m);
  g_calls.status.push_back(status);
  g_calls.statusUser = user;
}

template <typename P>
bool waitFor(P p, int ms) {
  for (int i = 0; i < ms / 10 && !p(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return p();
}

// Readers of their own: a reader's lock is seen by every process, and the
// driver's tests may run at the same time.
const char *kIdA = "UareU\\51515151-2222-3333-4444-555555555555";
const char *kIdB = "UareU\\52525252-2222-3333-4444-555555555555";

class PlexarTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_NE(fake(), nullptr) << "LUMADRV_VENDOR_LIBRARY must name the fake vendor library";
    fakeFn<void (*)()>("fake_clear_devices")();
    fakeFn<void (*)(uint64_t, const char *)>("fake_add_device")(1, kIdA + 6);
    fakeFn<void (*)(uint64_t, const char *)>("fake_add_device")(2, kIdB + 6);
  }
  void SetUp() override {
    ASSERT_EQ(PXInitialize(), 0);
    std::lock_guard<std::mutex> l(g_calls.m);
    g_calls.ids.clear(), g_calls.monitor.clear(), g_calls.status.clear();
    g_calls.images = 0;
  }
  void TearDown() override { EXPECT_EQ(PXFinalize(), 0); }
};

} // namespace

TEST(PlexarBare, EverythingButInitializeWantsInitialization) {
  char buf[8];
  int32_t v;
  EXPECT_EQ(PXFinalize(), PX_NOT_INITIALIZED);
  EXPECT_EQ(PXGetParameter(nullptr, 11, &v), PX_NOT_INITIALIZED);
  EXPECT_EQ(PXSetParameter(nullptr, 11, 0), PX_NOT_INITIALIZED);
  EXPECT_EQ(PXGetScannerCount(), PX_NOT_INITIALIZED);
  EXPECT_EQ(PXGetScannerId(0, buf, 8), PX_NOT_INITIALIZED);
  EXPECT_EQ(PXSetMonitor(onMonitor, 0), PX_NOT_INITIALIZED);
  EXPECT_EQ(PXRemoveMonitor(), PX_NOT_INITIALIZED);
  EXPECT_EQ(PXStartCapturing("x", nullptr, nullptr, 0), PX_NOT_INITIALIZED);
  EXPECT_EQ(PXStopCapturing(nullptr), PX_NOT_INITIALIZED);
}

TEST(PlexarBare, CountedInitialization) {
  EXPECT_EQ(PXInitialize(), 0);
  EXPECT_EQ(PXInitialize(), 1);
  EXPECT_EQ(PXFinalize(), 1);
  EXPECT_GE(PXGetScannerCount(), 0); // the layer is still up
  EXPECT_EQ(PXFinalize(), 0);
  EXPECT_EQ(PXGetScannerCount(), PX_NOT_INITIALIZED);
}

TEST(PlexarBare, APluginFolderOfJunkGivesNoScanners) {
  std::string dir = "/tmp/plexar-junk-" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  for (const char *name : {"/libjunk.so", "/notes.txt", "/liblumadrv.so"}) {
    FILE *f = std::fopen((dir + name).c_str(), "w");
    std::fputs("not a library\n", f);
    std::fclose(f);
  }
  setenv("QDX_PLUGIN_DIR", dir.c_str(), 1);
  ASSERT_EQ(PXInitialize(), 0);
  EXPECT_EQ(PXGetScannerCount(), 0);
  EXPECT_EQ(PXGetScannerId(0, nullptr, 0), PX_OUT_OF_RANGE); // only "File" is there, and it is hidden
  EXPECT_EQ(PXFinalize(), 0);
  unsetenv("QDX_PLUGIN_DIR");
  for (const char *name : {"/libjunk.so", "/notes.txt", "/liblumadrv.so"}) unlink((dir + name).c_str());
  rmdir(dir.c_str());
}

TEST_F(PlexarTest, ScannersWithoutFile) {
  EXPECT_EQ(PXGetScannerCount(), 2);
  char buf[64];
  struct Case {
    int32_t index;
    char *buffer;
    int32_t size;
    int32_t result;
    const char *text;
  } cases[] = {
      {0, buf, 64, 42, kIdA}, {1, buf, 64, 42, kIdB},       {2, buf, 64, PX_OUT_OF_RANGE, nullptr},
      {-1, buf, 64, PX_OUT_OF_RANGE, nullptr},                {0, nullptr, 0, 43, nullptr},
      {0, buf, 10, 0, nullptr},                               {7, buf, 64, PX_OUT_OF_RANGE, nullptr},
      {3, buf, 64, PX_OUT_OF_RANGE, nullptr}, // the layer's count, "File" included
  };
  for (const Case &c : cases) {
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(PXGetScannerId(c.index, c.buffer, c.size), c.result) << c.index << " " << c.size;
    if (c.text) {
      EXPECT_STREQ(buf, c.text);
    }
  }
  // A buffer of exactly the id's length takes the id without its zero.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(PXGetScannerId(1, buf, 42), 42);
  EXPECT_EQ(std::string(buf, 42), kIdB);
  EXPECT_EQ(buf[42], 'x');
}

TEST_F(PlexarTest, Parameters) {
  char text[7];
  std::memset(text, 'x', sizeof text); // "Plexar" and its zero fill it exactly
  int32_t number = 0;
  struct Case {
    void *target;
    int32_t id;
    void *value;
    int32_t result;
  } cases[] = {
      {nullptr, 10, nullptr, 6},
      {nullptr, 10, text, 0},
      {nullptr, 0, reinterpret_cast<void *>(12), 5},
      {nullptr, 0, reinterpret_cast<void *>(10), 100},
      {nullptr, 0, reinterpret_cast<void *>(13), 100},
      {nullptr, 0, reinterpret_cast<void *>(11), 5},
      {nullptr, 0, reinterpret_cast<void *>(14), PX_OUT_OF_RANGE},
      {nullptr, 0, reinterpret_cast<void *>(0), 0},
      {nullptr, 0, reinterpret_cast<void *>(7), PX_OUT_OF_RANGE},
      {nullptr, 7, nullptr, PX_UNKNOWN_PARAMETER},
      {nullptr, 11, nullptr, PX_NULL_POINTER},
      {nullptr, 11, &number, 0},
      {&number, 10, nullptr, PX_OUT_OF_RANGE},
  };
  for (const Case &c : cases) EXPECT_EQ(PXGetParameter(c.target, c.id, c.value), c.result) << c.id;
  EXPECT_EQ(std::string(text, sizeof text), std::string("Plexar", 7));
  EXPECT_EQ(number, 9);
  EXPECT_EQ(PXGetParameter(nullptr, 12, &number), 0);
  EXPECT_EQ(number, 0x00040000);
  int32_t len = PXGetParameter(nullptr, 13, nullptr);
  ASSERT_GT(len, 0);
  std::vector<char> notice(static_cast<size_t>(len) + 1);
  EXPECT_EQ(PXGetParameter(nullptr, 13, notice.data()), 0);
  EXPECT_EQ(std::strlen(notice.data()), static_cast<size_t>(len));
  struct SetCase {
    void *target;
    int32_t id, result;
  } sets[] = {{nullptr, 11, PX_READ_ONLY}, {nullptr, 0, PX_READ_ONLY},        {nullptr, 13, PX_READ_ONLY},
              {nullptr, 10, PX_READ_ONLY}, {nullptr, 12, PX_READ_ONLY},       {nullptr, 9, PX_UNKNOWN_PARAMETER},
              {nullptr, 14, PX_UNKNOWN_PARAMETER}, {&number, 11, PX_OUT_OF_RANGE}, {&number, 14, PX_OUT_OF_RANGE}};
  for (const SetCase &c : sets) EXPECT_EQ(PXSetParameter(c.target, c.id, 0), c.result) << c.id;
}

TEST_F(PlexarTest, CapturesImagesAndFingerStatus) {
  EXPECT_EQ(PXStartCapturing(nullptr, onImage, onStatus, 7), PX_NULL_POINTER);
  EXPECT_EQ(PXStartCapturing("UareU\\99999999-2222-3333-4444-555555555555", onImage, onStatus, 7), PX_LAYER_FAILED);
  ASSERT_EQ(PXStartCapturing(kIdA, onImage, onStatus, 7), 0);
  EXPECT_EQ(PXStartCapturing(kIdA, onImage, onStatus, 7), PX_ALREADY_CAPTURING);
  std::vector<uint8_t> px(326 * 357, 90);
  fakeFn<void (*)(int32_t, int32_t, int32_t, int32_t)>("fake_frame")(326, 357, 500, 0);
  fakeFn<void (*)(int32_t)>("fake_notice")(8); // a touch to repeat: status 5, no callback
  fakeFn<void (*)(int32_t)>("fake_notice")(2); // finger on
  fakeFn<void (*)(const uint8_t *, size_t)>("fake_touch")(px.data(), px.size());
  ASSERT_TRUE(waitFor([] { std::lock_guard<std::mutex> l(g_calls.m); return g_calls.images == 1; }, 3000));
  fakeFn<void (*)(int32_t)>("fake_notice")(3); // finger off
  ASSERT_TRUE(waitFor([] { std::lock_guard<std::mutex> l(g_calls.m); return g_calls.status.size() == 2; }, 3000));
  {
    std::lock_guard<std::mutex> l(g_calls.m);
    EXPECT_EQ(g_calls.status, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(g_calls.res, 500);
    EXPECT_EQ(g_calls.user, 7);
    EXPECT_EQ(g_calls.statusUser, 7);
  }
  EXPECT_EQ(PXStopCapturing("UareU\\nothing"), PX_NOT_CAPTURING);
  EXPECT_EQ(PXStopCapturing(kIdA), 0);
  EXPECT_EQ(PXStopCapturing(kIdA), PX_NOT_CAPTURING);
}

TEST_F(PlexarTest, MonitorCodes) {
  EXPECT_EQ(PXSetMonitor(nullptr, 0), PX_NULL_POINTER);
  ASSERT_EQ(PXSetMonitor(onMonitor, 3), 0);
  fakeFn<void (*)(uint64_t, const char *)>("fake_add_device")(3, "53535353-2222-3333-4444-555555555555");
  fakeFn<void (*)(int32_t, uint64_t)>("fake_pnp")(0, 3);
  ASSERT_TRUE(waitFor([] { std::lock_guard<std::mutex> l(g_calls.m); return g_calls.monitor.size() == 1; }, 3000));
  fakeFn<void (*)(uint64_t)>("fake_remove_device")(3);
  fakeFn<void (*)(int32_t, uint64_t)>("fake_pnp")(1, 3);
  // Other vendor events reach the layer as codes 7, 3, 0, 5 and 4: 3 and 4 pass as 3, the rest are dropped.
  for (int32_t type : {6, 2, -1, 4, 3}) fakeFn<void (*)(int32_t, uint64_t)>("fake_pnp")(type, 3);
  fakeFn<void (*)(int32_t, uint64_t)>("fake_pnp")(0, 3); // notices come in order: once this one is in, all are
  ASSERT_TRUE(waitFor([] { std::lock_guard<std::mutex> l(g_calls.m); return g_calls.monitor.size() >= 5; }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard<std::mutex> l(g_calls.m);
    EXPECT_EQ(g_calls.monitor, (std::vector<int32_t>{1, 2, 3, 3, 1}));
    EXPECT_EQ(g_calls.monitorUser, 3);
    EXPECT_EQ(g_calls.ids[0], "UareU\\53535353-2222-3333-4444-555555555555");
  }
  EXPECT_EQ(PXRemoveMonitor(), 0);
  fakeFn<void (*)(int32_t, uint64_t)>("fake_pnp")(1, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard<std::mutex> l(g_calls.m);
  EXPECT_EQ(g_calls.monitor.size(), 5u);
}

TEST_F(PlexarTest, StoppingWithoutAnIdEndsEveryCapture) {
  ASSERT_EQ(PXStartCapturing(kIdA, onImage, nullptr, 0), 0);
  ASSERT_EQ(PXStartCapturing(kIdB, onImage, nullptr, 0), 0);
  EXPECT_EQ(PXStopCapturing(nullptr), 0);
  EXPECT_EQ(PXStopCapturing(kIdA), PX_NOT_CAPTURING);
  EXPECT_EQ(PXStopCapturing(kIdB), PX_NOT_CAPTURING);
  // Both readers were let go: they start again.
  EXPECT_EQ(PXStartCapturing(kIdA, onImage, nullptr, 0), 0);
  EXPECT_EQ(PXStartCapturing(kIdB, onImage, nullptr, 0), 0);
  EXPECT_EQ(PXStopCapturing(nullptr), 0);
}

namespace {
std::atomic<int> g_stoppedInCallback{0};
void stopFromImage(const char *id, intptr_t, intptr_t, intptr_t, int32_t, int32_t) {
  g_stoppedInCallback = PXStopCapturing(id) == 0 ? 1 : -1;
}
} // namespace

TEST_F(PlexarTest, ACaptureMayBeStoppedFromItsOwnImageCallback) {
  // Taking one image and stopping is the plainest use; the stop closes the
  // scanner under the callback that is still running.
  g_stoppedInCallback = 0;
  ASSERT_EQ(PXStartCapturing(kIdB, stopFromImage, nullptr, 0), 0);
  std::vector<uint8_t> px(326 * 357, 90);
  fakeFn<void (*)(int32_t, int32_t, int32_t, int32_t)>("fake_frame")(326, 357, 500, 0);
  fakeFn<void (*)(const uint8_t *, size_t)>("fake_touch")(px.data(), px.size());
  ASSERT_TRUE(waitFor([] { return g_stoppedInCallback.load() != 0; }, 3000));
  EXPECT_EQ(g_stoppedInCallback.load(), 1);
  EXPECT_EQ(PXStopCapturing(kIdB), PX_NOT_CAPTURING);
  // The reader is free for the next capture.
  ASSERT_EQ(PXStartCapturing(kIdB, onImage, nullptr, 0), 0);
  fakeFn<void (*)(const uint8_t *, size_t)>("fake_touch")(px.data(), px.size());
  EXPECT_TRUE(waitFor([] { std::lock_guard<std::mutex> l(g_calls.m); return g_calls.images == 1; }, 3000));
  EXPECT_EQ(PXStopCapturing(kIdB), 0);
}

namespace {
std::atomic<int> g_stoppedInStatus{0};
void stopFromStatus(const char *id, int32_t, int32_t) {
  if (g_stoppedInStatus.load() == 0) g_stoppedInStatus = PXStopCapturing(id) == 0 ? 1 : -1;
}
} // namespace

TEST_F(PlexarTest, ACaptureMayBeStoppedFromItsOwnStatusCallback) {
  // "Finger off: done". The reader's notices come from within its acquisition
  // call, so the stop runs inside that call.
  g_stoppedInStatus = 0;
  ASSERT_EQ(PXStartCapturing(kIdB, nullptr, stopFromStatus, 0), 0);
  fakeFn<void (*)(int32_t)>("fake_notice")(2); // finger on
  ASSERT_TRUE(waitFor([] { return g_stoppedInStatus.load() != 0; }, 3000));
  EXPECT_EQ(g_stoppedInStatus.load(), 1);
  EXPECT_EQ(PXStopCapturing(kIdB), PX_NOT_CAPTURING);
  // The reader was let go: the next capture opens it and gets its image.
  ASSERT_EQ(PXStartCapturing(kIdB, onImage, nullptr, 0), 0);
  std::vector<uint8_t> px(326 * 357, 90);
  fakeFn<void (*)(int32_t, int32_t, int32_t, int32_t)>("fake_frame")(326, 357, 500, 0);
  fakeFn<void (*)(const uint8_t *, size_t)>("fake_touch")(px.data(), px.size());
  EXPECT_TRUE(waitFor([] { std::lock_guard<std::mutex> l(g_calls.m); return g_calls.images == 1; }, 3000));
  EXPECT_EQ(PXStopCapturing(kIdB), 0);
}

TEST_F(PlexarTest, TheLastFinalizeEndsEveryCapture) {
  // A program that finalises and initialises again (a reconnect) must find its
  // readers free, and the records of the old captures gone.
  ASSERT_EQ(PXStartCapturing(kIdA, onImage, nullptr, 0), 0);
  ASSERT_EQ(PXStartCapturing(kIdB, onImage, nullptr, 0), 0);
  EXPECT_EQ(PXFinalize(), 0);
  ASSERT_EQ(PXInitialize(), 0);
  EXPECT_EQ(PXStopCapturing(kIdB), PX_NOT_CAPTURING);
  ASSERT_EQ(PXStartCapturing(kIdA, onImage, nullptr, 0), 0);
  std::vector<uint8_t> px(326 * 357, 90);
  fakeFn<void (*)(int32_t, int32_t, int32_t, int32_t)>("fake_frame")(326, 357, 500, 0);
  fakeFn<void (*)(const uint8_t *, size_t)>("fake_touch")(px.data(), px.size());
  EXPECT_TRUE(waitFor([] { std::lock_guard<std::mutex> l(g_calls.m); return g_calls.images == 1; }, 3000));
  EXPECT_EQ(PXStopCapturing(kIdA), 0);
}

namespace {
std::atomic<int> g_restartedInCallback{0};
// Stops the capture whose callback is running and starts it again with the
// id that callback was given, which must still be the caller's to use.
void restart(const char *id) {
  if (g_restartedInCallback.load() != 0) return;
  const int32_t stopped = PXStopCapturing(id);
  const int32_t started = PXStartCapturing(id, onImage, nullptr, 0);
  g_restartedInCallback = stopped == 0 && started == 0 ? 1 : -1;
}
void restartFromImage(const char *id, intptr_t, intptr_t, intptr_t, int32_t, int32_t) { restart(id); }
void restartFromStatus(const char *id, int32_t, int32_t) { restart(id); }
} // namespace

TEST_F(PlexarTest, ACaptureMayBeRestartedFromItsOwnCallbacks) {
  std::vector<uint8_t> px(326 * 357, 90);
  auto touch = [&] { fakeFn<void (*)(const uint8_t *, size_t)>("fake_touch")(px.data(), px.size()); };
  auto fingerOn = [] { fakeFn<void (*)(int32_t)>("fake_notice")(2); };
  struct Case {
    const char *name;
    PXImageCallback image;
    PXStatusCallback status;
    std::function<void()> trigger;
  } cases[] = {
      {"image", restartFromImage, nullptr, touch},
      {"status", nullptr, restartFromStatus, fingerOn},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_restartedInCallback = 0;
    {
      std::lock_guard<std::mutex> l(g_calls.m);
      g_calls.images = 0;
      g_calls.ids.clear();
    }
    ASSERT_EQ(PXStartCapturing(kIdB, c.image, c.status, 0), 0);
    fakeFn<void (*)(int32_t, int32_t, int32_t, int32_t)>("fake_frame")(326, 357, 500, 0);
    c.trigger();
    ASSERT_TRUE(waitFor([] { return g_restartedInCallback.load() != 0; }, 3000));
    EXPECT_EQ(g_restartedInCallback.load(), 1);
    // The new capture is the one running now, under the same id.
    EXPECT_EQ(PXStartCapturing(kIdB, onImage, nullptr, 0), PX_ALREADY_CAPTURING);
    touch();
    EXPECT_TRUE(waitFor([] { std::lock_guard<std::mutex> l(g_calls.m); return g_calls.images >= 1; }, 3000));
    {
      std::lock_guard<std::mutex> l(g_calls.m);
      ASSERT_FALSE(g_calls.ids.empty());
      EXPECT_EQ(g_calls.ids.back(), kIdB);
    }
    EXPECT_EQ(PXStopCapturing(kIdB), 0);
  }
}

TEST(PlexarBare, TheSizeAskedForAnIdHoldsItsNarrowTextAndZero) {
  // A reader id beyond ASCII takes more bytes than characters in the narrow
  // (UTF-8) text: the size given for a null buffer must be enough for both
  // the text and its terminating zero.
  ASSERT_NE(fake(), nullptr);
  fakeFn<void (*)()>("fake_clear_devices")();
  fakeFn<void (*)(uint64_t, const char *)>("fake_add_device")(4, "\xE9" "4545454-2222-3333-4444-555555555555");
  ASSERT_EQ(PXInitialize(), 0);
  ASSERT_EQ(PXGetScannerCount(), 1);
  const int32_t size = PXGetScannerId(0, nullptr, 0);
  const std::string expected = "UareU\\\xEF\xBF\xA9" "4545454-2222-3333-4444-555555555555"; // U+FFE9
  EXPECT_EQ(size, int32_t(expected.size()) + 1);
  std::vector<char> buffer(size_t(std::max(size, 1)) + 8, 'x');
  const int32_t written = PXGetScannerId(0, buffer.data(), size);
  EXPECT_EQ(written, int32_t(expected.size()));
  EXPECT_EQ(std::string(buffer.data(), buffer.data() + expected.size()), expected);
  EXPECT_EQ(buffer[expected.size()], '\0') << "the text must be terminated within the size asked for";
  EXPECT_EQ(PXFinalize(), 0);
  fakeFn<void (*)()>("fake_clear_devices")();
  fakeFn<void (*)(uint64_t, const char *)>("fake_add_device")(1, kIdA + 6);
  fakeFn<void (*)(uint64_t, const char *)>("fake_add_device")(2, kIdB + 6);
}

namespace {
std::atomic<int> g_pixelsAfterStop{-1}; // pixels still holding the touch's value once the stop returned
void stopThenRead(const char *id, intptr_t width, intptr_t height, intptr_t pixels, int32_t, int32_t) {
  if (g_pixelsAfterStop.load() != -1) return;
  if (PXStopCapturing(id) != 0) {
    g_pixelsAfterStop = -2;
    return;
  }
  const auto *p = reinterpret_cast<const uint8_t *>(pixels);
  int same = 0;
  for (intptr_t i = 0; i < width * height; ++i) same += p[i] == 90;
  g_pixelsAfterStop = same;
}
} // namespace

TEST_F(PlexarTest, AnImageStaysReadableWhenItsCaptureIsStoppedInItsCallback) {
  // Stop first, then work on the image: the pixels are the callback's until it
  // returns, even though the stop let go of the reader under it.
  g_pixelsAfterStop = -1;
  ASSERT_EQ(PXStartCapturing(kIdB, stopThenRead, nullptr, 0), 0);
  std::vector<uint8_t> px(326 * 357, 90);
  fakeFn<void (*)(int32_t, int32_t, int32_t, int32_t)>("fake_frame")(326, 357, 500, 0);
  fakeFn<void (*)(const uint8_t *, size_t)>("fake_touch")(px.data(), px.size());
  ASSERT_TRUE(waitFor([] { return g_pixelsAfterStop.load() != -1; }, 3000));
  EXPECT_EQ(g_pixelsAfterStop.load(), 326 * 357);
  EXPECT_EQ(PXStopCapturing(kIdB), PX_NOT_CAPTURING);
}

namespace {
std::atomic<int> g_finalizedInCallback{-1};
void finalizeOnce() {
  if (g_finalizedInCallback.load() == -1) g_finalizedInCallback = PXFinalize();
}
void finalizeFromImage(const char *, intptr_t, intptr_t, intptr_t, int32_t, int32_t) { finalizeOnce(); }
void finalizeFromStatus(const char *, int32_t, int32_t) { finalizeOnce(); }
void finalizeFromMonitor(const char *, int32_t, int32_t) { finalizeOnce(); }
} // namespace

TEST(PlexarBare, TheLastFinalizeMayComeFromACallback) {
  // "One image, then done" (or "the reader came, start over"): the last
  // release from within a notice ends the capture and the layer under that
  // very notice, which must still return.
  ASSERT_NE(fake(), nullptr);
  fakeFn<void (*)()>("fake_clear_devices")();
  fakeFn<void (*)(uint64_t, const char *)>("fake_add_device")(1, kIdA + 6);
  fakeFn<void (*)(uint64_t, const char *)>("fake_add_device")(2, kIdB + 6);
  std::vector<uint8_t> px(326 * 357, 90);
  auto touch = [&] { fakeFn<void (*)(const uint8_t *, size_t)>("fake_touch")(px.data(), px.size()); };
  auto fingerOn = [] { fakeFn<void (*)(int32_t)>("fake_notice")(2); };
  auto arrival = [] { fakeFn<void (*)(int32_t, uint64_t)>("fake_pnp")(0, 2); };
  struct Case {
    const char *name;
    PXImageCallback image;
    PXStatusCallback status;
    PXMonitorCallback monitor;
    std::function<void()> trigger;
  } cases[] = {
      {"image", finalizeFromImage, nullptr, nullptr, touch},
      {"status", nullptr, finalizeFromStatus, nullptr, fingerOn},
      {"monitor", nullptr, nullptr, finalizeFromMonitor, arrival},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_finalizedInCallback = -1;
    ASSERT_EQ(PXInitialize(), 0);
    ASSERT_EQ(PXStartCapturing(kIdA, c.image, c.status, 0), 0);
    if (c.monitor) {
      ASSERT_EQ(PXSetMonitor(c.monitor, 0), 0);
    }
    fakeFn<void (*)(int32_t, int32_t, int32_t, int32_t)>("fake_frame")(326, 357, 500, 0);
    c.trigger();
    ASSERT_TRUE(waitFor([] { return g_finalizedInCallback.load() != -1; }, 5000));
    EXPECT_EQ(g_finalizedInCallback.load(), 0);
    // The process lives on, and a new start finds the reader free.
    ASSERT_EQ(PXInitialize(), 0);
    EXPECT_EQ(PXGetScannerCount(), 2);
    ASSERT_EQ(PXStartCapturing(kIdA, nullptr, nullptr, 0), 0);
    EXPECT_EQ(PXFinalize(), 0);
  }
}

namespace {
std::atomic<int> g_startedOnArrival{0}, g_stoppedOnRemoval{0};
void followReaders(const char *id, int32_t event, int32_t) {
  if (event == 1) g_startedOnArrival = PXStartCapturing(id, onImage, nullptr, 0) == 0 ? 1 : -1;
  if (event == 2) g_stoppedOnRemoval = PXStopCapturing(id) == 0 ? 1 : -1;
}
} // namespace

TEST_F(PlexarTest, TheMonitorCallbackMayStartAndStopCaptures) {
  // Following the readers: a capture started for a reader as it arrives and
  // stopped as it leaves, both on the driver's plug-and-play thread.
  g_startedOnArrival = 0, g_stoppedOnRemoval = 0;
  ASSERT_EQ(PXSetMonitor(followReaders, 0), 0);
  fakeFn<void (*)(uint64_t, const char *)>("fake_add_device")(3, "53535353-2222-3333-4444-555555555555");
  fakeFn<void (*)(int32_t, uint64_t)>("fake_pnp")(0, 3);
  ASSERT_TRUE(waitFor([] { return g_startedOnArrival.load() != 0; }, 3000));
  EXPECT_EQ(g_startedOnArrival.load(), 1);
  std::vector<uint8_t> px(326 * 357, 90);
  fakeFn<void (*)(int32_t, int32_t, int32_t, int32_t)>("fake_frame")(326, 357, 500, 0);
  fakeFn<void (*)(const uint8_t *, size_t)>("fake_touch")(px.data(), px.size());
  EXPECT_TRUE(waitFor([] { std::lock_guard<std::mutex> l(g_calls.m); return g_calls.images == 1; }, 3000));
  fakeFn<void (*)(uint64_t)>("fake_remove_device")(3);
  fakeFn<void (*)(int32_t, uint64_t)>("fake_pnp")(1, 3);
  ASSERT_TRUE(waitFor([] { return g_stoppedOnRemoval.load() != 0; }, 3000));
  EXPECT_EQ(g_stoppedOnRemoval.load(), 1);
  EXPECT_EQ(PXStopCapturing("UareU\\53535353-2222-3333-4444-555555555555"), PX_NOT_CAPTURING);
}

TEST_F(PlexarTest, AReaderInUseFailsToStartAndLeavesNothingBehind) {
  // The driver's ids ignore case, ours do not: a second spelling of a running
  // reader's id is another capture of the same reader, which is in use.
  ASSERT_EQ(PXStartCapturing(kIdA, onImage, nullptr, 0), 0);
  std::string other = kIdA;
  other[0] = 'u';
  EXPECT_EQ(PXStartCapturing(other.c_str(), onImage, nullptr, 0), PX_LAYER_FAILED);
  EXPECT_EQ(PXStopCapturing(other.c_str()), PX_NOT_CAPTURING);
  std::vector<uint8_t> px(326 * 357, 90);
  fakeFn<void (*)(int32_t, int32_t, int32_t, int32_t)>("fake_frame")(326, 357, 500, 0);
  fakeFn<void (*)(const uint8_t *, size_t)>("fake_touch")(px.data(), px.size());
  EXPECT_TRUE(waitFor([] { std::lock_guard<std::mutex> l(g_calls.m); return g_calls.images == 1; }, 3000));
  EXPECT_EQ(PXStopCapturing(kIdA), 0);
  EXPECT_EQ(PXStartCapturing(other.c_str(), onImage, nullptr, 0), 0);
  EXPECT_EQ(PXStopCapturing(other.c_str()), 0);
}

TEST_F(PlexarTest, AFailedStartLeavesNothingBehind) {
  // The reader refuses at each step of its start: no capture is listed, and
  // the reader is free for the next start.
  for (const char *fn : {"FT_createContext", "FT_connectDevice", "FT_setupUIlink", "FT_getConnectedDeviceInfo"}) {
    SCOPED_TRACE(fn);
    fakeFn<void (*)(const char *, int32_t)>("fake_fail")(fn, 5);
    EXPECT_EQ(PXStartCapturing(kIdA, onImage, nullptr, 0), PX_LAYER_FAILED);
    EXPECT_EQ(PXStopCapturing(kIdA), PX_NOT_CAPTURING);
    fakeFn<void (*)(const char *, int32_t)>("fake_fail")(fn, 0);
    EXPECT_EQ(PXStartCapturing(kIdA, onImage, nullptr, 0), 0);
    EXPECT_EQ(PXStopCapturing(kIdA), 0);
  }
}

namespace {
std::atomic<int> g_ownRestarts{0}, g_ownRestartFailures{0};
// A notice of the new capture may come before its start has returned on the
// thread that restarted it: that capture is not listed yet (-100) and its id
// is taken (-101). Anything else is a failure.
void restartOwnCapture(const char *id, int32_t, int32_t) {
  const int32_t stopped = PXStopCapturing(id);
  if (stopped != 0 && stopped != PX_NOT_CAPTURING) ++g_ownRestartFailures;
  const int32_t started = PXStartCapturing(id, nullptr, restartOwnCapture, 0);
  if (started != 0 && !(stopped == PX_NOT_CAPTURING && started == PX_ALREADY_CAPTURING)) ++g_ownRestartFailures;
  ++g_ownRestarts;
}
} // namespace

TEST_F(PlexarTest, CallbacksRestartingTheirCaptureWhileTheProgramStartsAndStopsAnother) {
  // A capture that restarts itself at each finger on, on the reader's thread,
  // while the program's own thread starts and stops a second reader: neither
  // may lose the other's capture from the list (a lost capture runs on with
  // nothing able to stop it, and its reader stays taken).
  g_ownRestarts = 0, g_ownRestartFailures = 0;
  ASSERT_EQ(PXStartCapturing(kIdA, nullptr, restartOwnCapture, 0), 0);
  std::atomic<bool> done{false};
  std::thread fingers([&] {
    while (!done) {
      fakeFn<void (*)(int32_t)>("fake_notice")(2);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  int programFailures = 0;
  for (int i = 0; i < 40000 && (i < 8000 || g_ownRestarts.load() < 3000) && g_ownRestartFailures.load() == 0; ++i) {
    if (PXStartCapturing(kIdB, onImage, nullptr, 0) != 0) ++programFailures;
    if (PXStopCapturing(kIdB) != 0) ++programFailures;
  }
  done = true;
  fingers.join();
  EXPECT_GT(g_ownRestarts.load(), 0);
  EXPECT_EQ(g_ownRestartFailures.load(), 0);
  EXPECT_EQ(programFailures, 0);
  // The running capture of A is the listed one: stopping it frees the reader.
  bool stopped = false; // a notice still under way may be between its stop and its start
  ASSERT_TRUE(waitFor([&] { return stopped || (stopped = PXStopCapturing(kIdA) == 0); }, 3000));
  EXPECT_EQ(PXStopCapturing(kIdA), PX_NOT_CAPTURING);
  EXPECT_EQ(PXStartCapturing(kIdA, onImage, nullptr, 0), 0);
  EXPECT_EQ(PXStopCapturing(kIdA), 0);
}
