// Lumadrv against the recording fake vendor library: the real driver library,
// loaded as the scanner layer loads it.
#include "lumadrv/lumadrv.h"
#include "winsys/winsys.h"
#include "testsupport/FailingAllocations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <mutex>
#include <new>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lumadrv;

using testsupport::FailingAllocations;  // to see how the exports meet out-of-memory

namespace {

// Loaded into the global scope before the driver is: its oa_str_alloc then
// stands in for the driver's own (failing_strings.cpp).
void *const g_failingStrings = dlopen(LUMADRV_FAILING_STRINGS, RTLD_NOW | RTLD_GLOBAL);

// While alive, the driver's string allocations after the first `allowed` fail.
struct FailingStrings {
  explicit FailingStrings(long allowed) { arm(allowed); }
  ~FailingStrings() { arm(-1); }
  static void arm(long allowed) {
    auto f = reinterpret_cast<void (*)(long)>(dlsym(g_failingStrings, "failing_strings_arm"));
    ASSERT_NE(f, nullptr) << "the string allocation stand-in is not loaded";
    f(allowed);
  }
};

struct Driver {
  void *lib = dlopen(LUMADRV_PATH, RTLD_NOW);
  void *fake = std::getenv("LUMADRV_VENDOR_LIBRARY") ? dlopen(std::getenv("LUMADRV_VENDOR_LIBRARY"), RTLD_NOW) : nullptr;
  template <typename F>
  F fn(const char *name, void *from = nullptr) {
    return reinterpret_cast<F>(dlsym(from ? from : lib, name));
  }
  LumaInitFn init = fn<LumaInitFn>("_Init");
  LumaCheckIdFn checkId = fn<LumaCheckIdFn>("_CheckID");
  LumaGetDeviceCountFn count = fn<LumaGetDeviceCountFn>("_GetDeviceCount");
  LumaEnumDeviceIdsFn enumIds = fn<LumaEnumDeviceIdsFn>("_EnumDeviceIDs");
  LumaCreateScannerFn create = fn<LumaCreateScannerFn>("_CreateScannerImpl");
  LumaSetStatusWindowFn setWindow = fn<LumaSetStatusWindowFn>("_SetDeviceStatusHWnd");
  LumaGetErrDescrFn errText = fn<LumaGetErrDescrFn>("_GetErrDescr");
  // fake steering (null when the fake is not loaded)
  void (*reset)() = fake ? fn<void (*)()>("fake_reset", fake) : nullptr;
  void (*addDevice)(uint64_t, const char *) = fake ? fn<void (*)(uint64_t, const char *)>("fake_add_device", fake) : nullptr;
  void (*removeDevice)(uint64_t) = fake ? fn<void (*)(uint64_t)>("fake_remove_device", fake) : nullptr;
  void (*clearDevices)() = fake ? fn<void (*)()>("fake_clear_devices", fake) : nullptr;
  void (*fail)(const char *, int32_t) = fake ? fn<void (*)(const char *, int32_t)>("fake_fail", fake) : nullptr;
  void (*frame)(int32_t, int32_t, int32_t, int32_t) =
      fake ? fn<void (*)(int32_t, int32_t, int32_t, int32_t)>("fake_frame", fake) : nullptr;
  void (*touch)(const uint8_t *, size_t) = fake ? fn<void (*)(const uint8_t *, size_t)>("fake_touch", fake) : nullptr;
  void (*notice)(int32_t) = fake ? fn<void (*)(int32_t)>("fake_notice", fake) : nullptr;
  void (*pnp)(int32_t, uint64_t) = fake ? fn<void (*)(int32_t, uint64_t)>("fake_pnp", fake) : nullptr;
  int (*calls)(const char *) = fake ? fn<int (*)(const char *)>("fake_count", fake) : nullptr;
  int32_t (*lastAcquireSize)() = fake ? fn<int32_t (*)()>("fake_last_acquire_size", fake) : nullptr;
  void (*vanishOnList)(uint64_t) = fake ? fn<void (*)(uint64_t)>("fake_vanish_on_list", fake) : nullptr;
  void (*numDevices)(int32_t) = fake ? fn<void (*)(int32_t)>("fake_num_devices", fake) : nullptr;
  void (*failAfterAnnounce)(int32_t) = fake ? fn<void (*)(int32_t)>("fake_fail_after_announce", fake) : nullptr;
  bool (*lastLink)(int32_t *) = fake ? fn<bool (*)(int32_t *)>("fake_last_link", fake) : nullptr;
};

Driver &driver() {
  static Driver d;
  return d;
}

// A reader's GUID names events seen by every process (its device lock, its
// suspend event): the readers of each test process end in digits of its own,
// so that test runs side by side never share a reader. The helper process of
// OneReaderOneHolder takes its parent's.
std::string ownDigits() {
  const char *tag = std::getenv("LUMADRV_HOLD_TAG");
  unsigned long n = tag ? std::strtoul(tag, nullptr, 10) : static_cast<unsigned long>(getpid());
  char digits[16];
  std::snprintf(digits, sizeof digits, "%012lX", n & 0xFFFFFFFFFFFFul);
  return digits;
}
std::u16string widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }
const std::string kGuidA = "11111111-2222-3333-4444-" + ownDigits();
const std::string kGuidB = "{AAAAAAAA-BBBB-CCCC-DDDD-" + ownDigits() + "}";
const std::u16string kIdA = u"UareU\\" + widen(kGuidA);
const std::u16string kIdB = u"UareU\\" + widen(kGuidB.substr(1, 36));

std::u16string text(const oa_str *s) { return std::u16string(s ? s : u"", oa_str_len(s)); }

std::vector<uint8_t> gradient(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x * 7 + y * 3) % 251);
  return px;
}

// Sinks record into one place; the key tells which.
struct Seen {
  std::mutex m;
  std::vector<uint32_t> imageKeys;
  std::vector<int32_t> statuses;
  std::vector<uint8_t> last;
  int w = 0, h = 0;
  std::thread::id thread;
};
Seen g_seen;
void onImage(uint32_t key, int32_t w, int32_t h, const uint8_t *px) {
  std::lock_guard<std::mutex> l(g_seen.m);
  g_seen.imageKeys.push_back(key);
  g_seen.last.assign(px, px + static_cast<size_t>(w) * h);
  g_seen.w = w, g_seen.h = h;
  g_seen.thread = std::this_thread::get_id();
}
void onStatus(uint32_t, int32_t s) {
  std::lock_guard<std::mutex> l(g_seen.m);
  g_seen.statuses.push_back(s);
}
size_t imagesSeen() {
  std::lock_guard<std::mutex> l(g_seen.m);
  return g_seen.imageKeys.size();
}

template <typename Pred>
bool waitFor(Pred p, int ms, bool pump = false) {
  for (int i = 0; i < ms / 5; ++i) {
    if (pump) winsys::pumpMessages();
    if (p()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return p();
}

class DriverTest : public ::testing::Test {
protected:
  void SetUp() override {
    Driver &d = driver();
    ASSERT_NE(d.lib, nullptr) << dlerror();
    ASSERT_NE(d.fake, nullptr) << "LUMADRV_VENDOR_LIBRARY must name the fake vendor library";
    d.reset();
    d.clearDevices();
    d.addDevice(101, kGuidA.c_str());
    d.addDevice(202, kGuidB.c_str());
    ASSERT_EQ(d.init(), 0);
    d.pnp(0, 101); // refresh the list the driver holds
    waitFor([&] { int32_t n = 0; d.count(&n); return n == 2; }, 10000);
    std::lock_guard<std::mutex> l(g_seen.m);
    g_seen.imageKeys.clear();
    g_seen.statuses.clear();
  }
  ScannerImpl *make(const std::u16string &id = kIdA) {
    ScannerImpl *s = nullptr;
    EXPECT_EQ(driver().create(&s), 0);
    if (s && !id.empty()) {
      EXPECT_EQ(s->SetId(id.c_str()), 0);
    }
    return s;
  }
};

} // namespace

TEST_F(DriverTest, CheckIdAcceptsOnlyTheDriversForm) {
  struct Case {
    const char16_t *id;
    int32_t result;
  } cases[] = {
      {u"UAREU\\11111111-2222-3333-4444-555555555555", 0},
      {u"uareu\\ffffffff-2222-3333-4444-555555555555", 0},
      {u"UareU\\{11111111-2222-3333-4444-555555555555}", kFail}, // braces: 44 characters
      {u"UareU/11111111-2222-3333-4444-555555555555", kFail},
      {u"UareU\\11111111-2222-3333-4444-55555555555", kFail},
      {u"Other\\11111111-2222-3333-4444-555555555555", kFail},
      {u"UareX\\11111111-2222-3333-4444-555555555555", kFail}, // all five of the prefix count
      {u"", kFail},
      {nullptr, kFail},
  };
  for (const Case &c : cases) EXPECT_EQ(driver().checkId(c.id), c.result) << (c.id ? "id" : "null");
}

TEST_F(DriverTest, EnumerationHonoursCapacityAndStripsBraces) {
  Driver &d = driver();
  int32_t n = -1;
  EXPECT_EQ(d.count(&n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(d.count(nullptr), kInvalidArg);
  oa_str *slots[2] = {nullptr, nullptr};
  int32_t got = -1;
  EXPECT_EQ(d.enumIds(1, slots, &got), kInvalidArg);
  EXPECT_EQ(slots[0], nullptr);
  EXPECT_EQ(got, -1);
  EXPECT_EQ(d.enumIds(2, nullptr, &got), kInvalidArg);
  EXPECT_EQ(d.enumIds(2, slots, nullptr), kInvalidArg);
  ASSERT_EQ(d.enumIds(2, slots, &got), 0);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(text(slots[0]), kIdA);
  EXPECT_EQ(text(slots[1]), kIdB); // the vendor's braces are gone
  EXPECT_EQ(oa_str_len(slots[1]), 42u);
  oa_str_free(slots[0]);
  oa_str_free(slots[1]);
}

// Runs change once the driver's earlier notices are handled, then has a
// reader arrive, which refills the device list; true once the arrival was
// delivered.
namespace {
bool refillsTheListAfter(const std::function<void()> &change) {
  Driver &d = driver();
  std::atomic<bool> drained{false}, arrived{false};
  winsys::WindowHandle window = winsys::createWindow([&](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
    if (msg != kMsgDevice) return 0;
    oa_str_free(reinterpret_cast<oa_str *>(l));
    if (w == 6) drained = true;
    if (w == 1 && drained) arrived = true;
    return 0;
  });
  d.setWindow(window);
  d.pnp(5, 999); // notices are handled in order: once this one is, none is left before it
  bool ok = waitFor([&] { return drained.load(); }, 10000);
  if (ok) {
    change();
    d.pnp(0, 101);
    ok = waitFor([&] { return arrived.load(); }, 10000);
  }
  d.setWindow(0);
  winsys::destroyWindow(window);
  return ok;
}
} // namespace

// A reader pulled out between the vendor's count and its list leaves an
// empty entry: it is no reader, so it is neither counted nor listed.
TEST_F(DriverTest, AReaderGoneBetweenCountAndListIsNotListed) {
  Driver &d = driver();
  ASSERT_TRUE(refillsTheListAfter([&] { d.vanishOnList(202); }));
  int32_t n = -1;
  EXPECT_EQ(d.count(&n), 0);
  EXPECT_EQ(n, 1);
  oa_str *slots[2] = {nullptr, nullptr};
  int32_t got = -1;
  ASSERT_EQ(d.enumIds(2, slots, &got), 0);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(text(slots[0]), kIdA);
  EXPECT_EQ(slots[1], nullptr);
  oa_str_free(slots[0]);
  oa_str_free(slots[1]);
}

// A refill whose vendor calls fail: a reader without information is still
// listed, with an empty GUID; a list that cannot be had leaves no reader
// behind, not the readers of the list before.
TEST_F(DriverTest, ARefillThatFailsListsWhatTheVendorGave) {
  Driver &d = driver();
  struct Case {
    const char *function;
    std::vector<std::u16string> ids;
  } cases[] = {
      {"FT_getDeviceInfo", {u"UareU\\", u"UareU\\"}},
      {"FT_getDeviceList", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.function);
    ASSERT_TRUE(refillsTheListAfter([&] { d.fail(c.function, 10); }));
    d.fail(c.function, 0);
    int32_t n = -1;
    EXPECT_EQ(d.count(&n), 0);
    EXPECT_EQ(n, static_cast<int32_t>(c.ids.size()));
    oa_str *slots[2] = {nullptr, nullptr};
    int32_t got = -1;
    ASSERT_EQ(d.enumIds(2, slots, &got), 0);
    ASSERT_EQ(got, static_cast<int32_t>(c.ids.size()));
    for (int32_t k = 0; k < got; ++k) {
      EXPECT_EQ(text(slots[k]), c.ids[static_cast<size_t>(k)]);
      oa_str_free(slots[k]);
    }
    ASSERT_TRUE(refillsTheListAfter([] {})); // both readers again
  }
}

// A vendor count far beyond any machine's readers asked for a list of that
// many entries: 2^31 of them could not be had (the readers there went
// unlisted; under ASan the process ended), fewer took gigabytes on every
// refill. The list is asked for as many entries as readers can be attached.
TEST_F(DriverTest, ACountNoMachineCanHaveStillListsTheReaders) {
  Driver &d = driver();
  ASSERT_TRUE(refillsTheListAfter([&] { d.numDevices(INT32_MAX); }));
  d.numDevices(-1);
  int32_t n = -1;
  EXPECT_EQ(d.count(&n), 0);
  EXPECT_EQ(n, 2);
  oa_str *slots[2] = {nullptr, nullptr};
  int32_t got = -1;
  ASSERT_EQ(d.enumIds(2, slots, &got), 0);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(text(slots[0]), kIdA);
  EXPECT_EQ(text(slots[1]), kIdB);
  oa_str_free(slots[0]);
  oa_str_free(slots[1]);
}

TEST_F(DriverTest, ErrorTexts) {
  struct Case {
    uint32_t code;
    const char *text;
  } cases[] = {
      {0x80042F00u + 19, "UareU scanner error 'No device connected'"},
      {0x80042F00u + 1, "UareU scanner error 'Fp software not initialized'"},
      {0x80042F00u + 139, "UareU scanner warning 'device is not known'"},
      {0x80042F00u + 133, ""},
      {0x80042F00u + 31, "UareU scanner error 'invalid device'"},
      // Beyond 0x80042FFF the string numbers reach the parameter texts (4098 "Version high"): no error text.
      {0x80043002u, ""},
      {0x8004100Au, ""},
      {0u, ""},
  };
  for (const Case &c : cases) {
    char buf[128] = "unchanged";
    int32_t n = driver().errText(static_cast<int32_t>(c.code), buf, sizeof buf);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.text))) << std::hex << c.code;
    if (n) {
      EXPECT_STREQ(buf, c.text);
    }
  }
  char small[10];
  EXPECT_EQ(driver().errText(static_cast<int32_t>(0x80042F13u), small, sizeof small), 9);
  EXPECT_STREQ(small, "UareU sca");
}

TEST_F(DriverTest, PlugAndPlayNoticesReachTheStatusWindow) {
  Driver &d = driver();
  struct Got {
    uintptr_t w;
    std::u16string id;
    int32_t countThen;
  };
  std::mutex m;
  std::vector<Got> got;
  winsys::WindowHandle window = winsys::createWindow([&](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
    if (msg != kMsgDevice) return 0;
    auto *s = reinterpret_cast<oa_str *>(l);
    if (text(s) == kIdA) { // a late notice of the fixture's own refresh
      oa_str_free(s);
      return 0;
    }
    int32_t n = 0;
    driver().count(&n);
    std::lock_guard<std::mutex> lock(m);
    got.push_back({w, text(s), n});
    oa_str_free(s);
    return 0;
  });
  EXPECT_EQ(d.setWindow(window), 0);
  d.addDevice(303, "33333333-2222-3333-4444-555555555555");
  d.pnp(0, 303);
  ASSERT_TRUE(waitFor([&] { std::lock_guard<std::mutex> l(m); return got.size() == 1; }, 10000));
  d.removeDevice(303);
  d.pnp(1, 303);
  d.pnp(1, 999); // no longer known
  d.pnp(INT32_MAX, 999); // an event type of the vendor's own: + 1 in 32 bits, no overflow
  ASSERT_TRUE(waitFor([&] { std::lock_guard<std::mutex> l(m); return got.size() == 4; }, 10000));
  d.setWindow(0);
  winsys::destroyWindow(window);
  EXPECT_EQ(got[0].w, 1u);
  EXPECT_EQ(got[0].id, u"UareU\\33333333-2222-3333-4444-555555555555");
  EXPECT_EQ(got[0].countThen, 3); // the list was refilled first
  EXPECT_EQ(got[1].w, 2u);
  EXPECT_EQ(got[1].id, u"UareU\\33333333-2222-3333-4444-555555555555"); // the id the reader had
  EXPECT_EQ(got[2].id, u"UareU\\");
  EXPECT_EQ(got[3].w, 0x80000000u);
}

// _Init and _Terminate forget the status window: a host that starts the
// driver again names its window again, and no notice reaches the old one.
TEST_F(DriverTest, InitAndTerminateForgetTheStatusWindow) {
  Driver &d = driver();
  auto terminate = d.fn<LumaTerminateFn>("_Terminate");
  struct Case {
    const char *what;
    std::function<void()> restart;
  } cases[] = {
      {"_Init", [&] { ASSERT_EQ(d.init(), 0); }},
      {"_Terminate, _Init", [&] {
         ASSERT_EQ(terminate(), 0);
         ASSERT_EQ(d.init(), 0);
       }},
      // A scanner object starts the driver again without _Init.
      {"_Terminate, _CreateScannerImpl", [&] {
         ASSERT_EQ(terminate(), 0);
         ScannerImpl *s = nullptr;
         ASSERT_EQ(d.create(&s), 0);
         delete s;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> oldGot{0};
    std::atomic<bool> newGot{false};
    auto window = [](std::function<void()> seen) {
      return winsys::createWindow([seen](uint32_t msg, uintptr_t, intptr_t l) -> intptr_t {
        if (msg != kMsgDevice) return 0;
        oa_str_free(reinterpret_cast<oa_str *>(l));
        seen();
        return 0;
      });
    };
    winsys::WindowHandle old = window([&] { ++oldGot; });
    winsys::WindowHandle next = window([&] { newGot = true; });
    d.setWindow(old);
    c.restart();
    // Notices are handled one after the other: once the second has refilled
    // the list, the first has been delivered wherever it was going.
    const int refills = d.calls("FT_getNumDevices");
    d.pnp(0, 101);
    d.pnp(0, 101);
    ASSERT_TRUE(waitFor([&] { return d.calls("FT_getNumDevices") >= refills + 2; }, 10000));
    d.setWindow(next); // and once this one has a notice, every earlier one is done
    d.pnp(5, 999);
    EXPECT_TRUE(waitFor([&] { return newGot.load(); }, 10000));
    d.setWindow(0);
    winsys::destroyWindow(old);
    winsys::destroyWindow(next);
    EXPECT_EQ(oldGot.load(), 0);
  }
}

TEST_F(DriverTest, TerminateReportsTheVendorsCode) {
  Driver &d = driver();
  auto terminate = d.fn<LumaTerminateFn>("_Terminate");
  d.fail("FT_terminate", 4);
  EXPECT_EQ(static_cast<uint32_t>(terminate()), 0x80042F04u);
  d.fail("FT_terminate", 0);
  EXPECT_EQ(terminate(), 0) << "nothing left to terminate";
  ASSERT_EQ(d.init(), 0);
}

TEST_F(DriverTest, Parameters) {
  ScannerImpl *s = make();
  struct Case {
    int32_t id;
    int32_t result;
    uint16_t kind;
    int32_t number;
    const char *text;
  } cases[] = {
      {-102, 0, OA_STR, 0, "Scanner resolution"}, {102, 0, OA_I4, 500, nullptr},
      {101, 0, OA_I4, 2, nullptr},                {-101, 0, OA_STR, 0, "Parameter count"},
      {2, 0, OA_I4, 1, nullptr},                  {-3, 0, OA_STR, 0, "Version low"},
      {3, 0, OA_I4, 0, nullptr},                  {-2, 0, OA_STR, 0, "Version high"},
      {1, 0, OA_STR, 0, "U.areU."},               {-1, kInvalidArg, OA_EMPTY, 0, nullptr},
      {4, kNotImpl, OA_EMPTY, 0, nullptr},        {-4, kNotImpl, OA_EMPTY, 0, nullptr},
      {INT32_MIN, kNotImpl, OA_EMPTY, 0, nullptr}, // no magnitude in 32 bits
  };
  for (const Case &c : cases) {
    oa_variant v;
    oa_variant_init(&v);
    EXPECT_EQ(s->GetParameter(c.id, &v), c.result) << c.id;
    EXPECT_EQ(v.kind, c.kind) << c.id;
    if (c.kind == OA_I4) {
      EXPECT_EQ(v.v.i4, c.number);
    }
    if (c.kind == OA_STR) {
      char buf[64];
      oa_str_to_utf8(v.v.str, buf, sizeof buf);
      EXPECT_STREQ(buf, c.text);
    }
    oa_variant_clear(&v);
  }
  EXPECT_EQ(s->GetParameter(102, nullptr), kInvalidArg);
  struct SetCase {
    int32_t id, result;
  } sets[] = {{4, kNotImpl}, {102, kFail}, {1, kFail}, {2, kFail}, {3, kFail}, {101, kFail}, {-3, kFail}, {103, kNotImpl}};
  for (auto c : sets) EXPECT_EQ(s->SetParameter(c.id, 0), c.result) << c.id;
  int32_t option = 0;
  EXPECT_EQ(s->GetOption(&option), 0);
  EXPECT_EQ(option, 1);
  EXPECT_EQ(s->GetOption(nullptr), kInvalidArg);
  delete s;
}

TEST_F(DriverTest, StartNeedsAKnownReader) {
  ScannerImpl *s = make(u"");
  EXPECT_EQ(s->Start(), kFail); // no SetId yet
  EXPECT_EQ(s->SetId(u"UareU\\99999999-2222-3333-4444-555555555555"), kUnknownDevice);
  EXPECT_EQ(s->SetId(nullptr), kInvalidArg);
  EXPECT_EQ(s->SetId(widen(kGuidA).c_str()), 0); // without the prefix
  oa_str *id = nullptr;
  EXPECT_EQ(s->GetId(nullptr), kInvalidArg);
  EXPECT_EQ(s->GetId(&id), 0);
  EXPECT_EQ(text(id), widen(kGuidA));
  oa_str_free(id);
  EXPECT_EQ(s->Advise(7, nullptr, nullptr, nullptr), 0); // nothing to remove
  delete s;
}

// The id names the reader whatever the case of its prefix and GUID, and the
// reader reports its GUID without the vendor's braces.
TEST_F(DriverTest, AnIdInAnyCaseChoosesItsReader) {
  std::u16string lowerB = kIdB;
  for (char16_t &c : lowerB)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  ASSERT_NE(lowerB, kIdB);
  ScannerImpl *s = make(lowerB);
  oa_str *id = nullptr;
  ASSERT_EQ(s->GetId(&id), 0);
  EXPECT_EQ(text(id), widen(kGuidB.substr(1, 36)));
  oa_str_free(id);
  ASSERT_EQ(s->Start(), 0);
  ScannerImpl *onB = make(kIdB), *onA = make(kIdA);
  EXPECT_EQ(onB->Start(), kReaderInUse) << "the lower-case id opened reader B";
  EXPECT_EQ(onA->Start(), 0);
  delete onA;
  delete onB;
  delete s;
}

TEST_F(DriverTest, VendorFailuresAreMappedAndLeaveNothingOpen) {
  struct Case {
    const char *function;
    int32_t code;
    uint32_t result;
    int disconnects; // a connection made before the failure is undone
  } cases[] = {
      {"FT_connectDevice", 19, 0x80042F13u, 0},
      {"FT_createContext", -1001, 0x80041009u, 0},
      {"FT_setupUIlink", 20, 0x80042F14u, 1},
      {"FT_getConnectedDeviceInfo", 7, 0x80042F07u, 1},
      {"FT_connectDevice", -1, 0x80042EFFu, 0},
      // Codes whose sum with 0x80042F00 wraps past 32 bits would read as
      // success (0x7FFBD100 as plain 0): a failure stays a failure.
      {"FT_connectDevice", 0x7FFBD100, 0x80004005u, 0},
      {"FT_createContext", INT32_MAX, 0x80004005u, 0},
      {"FT_setupUIlink", INT32_MIN, 0x80004005u, 1},
  };
  for (const Case &c : cases) {
    driver().reset();
    driver().fail(c.function, c.code);
    ScannerImpl *s = make();
    EXPECT_EQ(static_cast<uint32_t>(s->Start()), c.result) << c.function;
    if (std::string(c.function) != "FT_createContext") {
      EXPECT_EQ(driver().calls("FT_closeContext"), 1) << c.function; // no context left behind
    }
    EXPECT_EQ(driver().calls("FT_disconnectDevice"), c.disconnects) << c.function;
    delete s;
  }
  // A stop undoes a start that went through: one connection, one context.
  driver().reset();
  ScannerImpl *s = make();
  ASSERT_EQ(s->Start(), 0);
  EXPECT_EQ(s->Stop(), 0);
  EXPECT_EQ(driver().calls("FT_connectDevice"), 1);
  EXPECT_EQ(driver().calls("FT_disconnectDevice"), 1);
  EXPECT_EQ(driver().calls("FT_closeContext"), 1);
  delete s;
}

// An object whose open failed holds no reader: it must not keep the reader's
// mark, or no other object or process could open the reader while it lives.
TEST_F(DriverTest, AFailedOpenLeavesTheReaderFreeForOthers) {
  for (const char *function : {"FT_connectDevice", "FT_createContext", "FT_setupUIlink", "FT_getConnectedDeviceInfo"}) {
    SCOPED_TRACE(function);
    driver().reset();
    driver().fail(function, 19);
    ScannerImpl *failed = make();
    EXPECT_NE(failed->Start(), 0);
    driver().fail(function, 0);
    ScannerImpl *other = make();
    EXPECT_EQ(other->Start(), 0) << "the reader is not held by the object that failed";
    EXPECT_EQ(failed->Start(), kReaderInUse);
    delete other;
    EXPECT_EQ(failed->Start(), 0) << "and it can open the reader once it is free";
    delete failed;
  }
}

// The link record handed to the vendor: the device size (a turned reader's
// swapped back), 0, the resolution word of the connected-device record, 200, 0.
TEST_F(DriverTest, TheLinkRecordCarriesTheDeviceSize) {
  struct Case {
    int32_t width, height, dpi, turned;
    std::vector<int32_t> words;
  } cases[] = {
      {326, 357, 500, 0, {326, 357, 0, 500, 200, 0}},
      {200, 100, 500, 1, {200, 100, 0, 500, 200, 0}},
      {700, 600, 700, 0, {700, 600, 0, 700, 200, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    driver().frame(c.width, c.height, c.dpi, c.turned);
    ScannerImpl *s = make();
    ASSERT_EQ(s->Start(), 0);
    std::vector<int32_t> words(6, -1);
    EXPECT_TRUE(driver().lastLink(words.data())) << "the notice, lock and unlock functions are given";
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(s->Stop(), 0);
    delete s;
  }
}

TEST_F(DriverTest, SinksRunInKeyOrderOnTheAdvisingThread) {
  ScannerImpl *s = make();
  for (uint32_t key : {0xFFFFFFFFu, 2u, 5u}) EXPECT_EQ(s->Advise(key, onImage, onStatus, nullptr), 0);
  ASSERT_EQ(s->Start(), 0);
  EXPECT_EQ(s->Start(), kAlreadyRunning);
  auto px = gradient(326, 357);
  driver().touch(px.data(), px.size());
  ASSERT_TRUE(waitFor([] { return imagesSeen() == 3; }, 10000, true));
  {
    std::lock_guard<std::mutex> l(g_seen.m);
    EXPECT_EQ(g_seen.imageKeys, (std::vector<uint32_t>{2, 5, 0xFFFFFFFF}));
    EXPECT_EQ(g_seen.thread, std::this_thread::get_id());
    EXPECT_EQ(g_seen.last, px);
    EXPECT_EQ(g_seen.w, 326);
  }
  driver().notice(2); // finger on
  driver().notice(8); // touch to repeat
  ASSERT_TRUE(waitFor([] { std::lock_guard<std::mutex> l(g_seen.m); return g_seen.statuses.size() == 6; }, 10000, true));
  EXPECT_EQ(s->Stop(), 0);
  EXPECT_EQ(driver().lastAcquireSize(), 360000);
  delete s;
}

// Advise adds, replaces and removes a sink by its key; a sink without an
// image callback is passed over for images, one without a status callback
// for status codes.
TEST_F(DriverTest, SinksAreReplacedAndRemovedByTheirKey) {
  ScannerImpl *s = make();
  s->SetDirectNotify(1);
  ASSERT_EQ(s->Advise(1, nullptr, onStatus, nullptr), 0);
  ASSERT_EQ(s->Advise(1, onImage, nullptr, nullptr), 0); // replaces: images only
  ASSERT_EQ(s->Advise(2, onImage, onStatus, nullptr), 0);
  ASSERT_EQ(s->Advise(2, nullptr, nullptr, nullptr), 0); // removed
  ASSERT_EQ(s->Advise(3, nullptr, onStatus, nullptr), 0); // status codes only
  ASSERT_EQ(s->Start(), 0);
  driver().notice(2); // finger on
  auto px = gradient(326, 357);
  driver().touch(px.data(), px.size());
  ASSERT_TRUE(waitFor([] { return imagesSeen() == 1; }, 10000));
  driver().notice(3); // finger off, after the image
  ASSERT_TRUE(waitFor([] { std::lock_guard<std::mutex> l(g_seen.m); return g_seen.statuses.size() >= 2; }, 10000));
  EXPECT_EQ(s->Stop(), 0);
  std::lock_guard<std::mutex> l(g_seen.m);
  EXPECT_EQ(g_seen.imageKeys, std::vector<uint32_t>{1});
  EXPECT_EQ(g_seen.statuses, (std::vector<int32_t>{3, 4})) << "from sink 3 alone";
  delete s;
}

// Status codes noticed while a Grab waits reach no sink, as its image does not.
TEST_F(DriverTest, AGrabsNoticesReachNoSink) {
  ScannerImpl *s = make();
  s->SetDirectNotify(1);
  s->Advise(1, onImage, onStatus, nullptr);
  driver().notice(2); // finger on, handed over in the grab's first acquisition
  auto px = gradient(326, 357);
  driver().touch(px.data(), px.size());
  int32_t w = 0, h = 0;
  std::vector<uint8_t> buf(px.size());
  ASSERT_EQ(s->Grab(10000, &w, &h, buf.data(), static_cast<int32_t>(buf.size())), 0);
  EXPECT_EQ(buf, px);
  std::lock_guard<std::mutex> l(g_seen.m);
  EXPECT_TRUE(g_seen.statuses.empty());
  EXPECT_TRUE(g_seen.imageKeys.empty());
  delete s;
}

// A timed run of 0 ms has no time limit: it waits for its one image.
TEST_F(DriverTest, ATimedRunWithoutTimeoutWaitsForItsImage) {
  ScannerImpl *s = make();
  s->SetDirectNotify(1);
  s->Advise(1, onImage, nullptr, nullptr);
  ASSERT_EQ(s->StartTimed(0), 0);
  ASSERT_TRUE(waitFor([] { return driver().calls("FT_acquireImage") > 1; }, 5000));
  auto px = gradient(326, 357);
  driver().touch(px.data(), px.size());
  ASSERT_TRUE(waitFor([] { return imagesSeen() == 1; }, 10000));
  int32_t rc;
  ASSERT_TRUE(waitFor([&] { return (rc = s->Start()) != kAlreadyRunning; }, 10000)) << "one image ends the run";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(s->Stop(), 0);
  delete s;
}

// From within a sink that the window serves, Start and Grab are refused as
// called from a notification; Stop does not wait for the worker, which is
// waiting for this very delivery.
namespace {
ScannerImpl *g_reentered = nullptr;
std::vector<int32_t> g_reentryResults;
void reenterFromSink(uint32_t, int32_t, int32_t, const uint8_t *) {
  if (!g_reentryResults.empty()) return;
  int32_t w = 0, h = 0;
  uint8_t byte = 0;
  g_reentryResults = {g_reentered->Start(), g_reentered->StartTimed(1000),
                      g_reentered->Grab(1000, &w, &h, &byte, 1), g_reentered->Stop()};
}
} // namespace

TEST_F(DriverTest, StartAndGrabFromWithinANotificationAreRefused) {
  ScannerImpl *s = make();
  g_reentered = s;
  g_reentryResults.clear();
  s->Advise(1, reenterFromSink, nullptr, nullptr);
  ASSERT_EQ(s->Start(), 0);
  auto px = gradient(326, 357);
  driver().touch(px.data(), px.size());
  ASSERT_TRUE(waitFor([] { return !g_reentryResults.empty(); }, 10000, true));
  EXPECT_EQ(g_reentryResults, (std::vector<int32_t>{kInNotification, kInNotification, kInNotification, 0}));
  // Stopped from there: the worker ends by itself, and the object starts again.
  int32_t rc;
  ASSERT_TRUE(waitFor([&] { return (rc = s->Start()) != kAlreadyRunning; }, 10000, true));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(s->Stop(), 0);
  delete s;
}

TEST_F(DriverTest, TimedRunYieldsOneImageThenEnds) {
  ScannerImpl *s = make();
  s->SetDirectNotify(1);
  s->Advise(1, onImage, nullptr, nullptr);
  auto px = gradient(300, 300);
  driver().frame(300, 300, 500, 0);
  ASSERT_EQ(s->StartTimed(2000), 0);
  driver().touch(px.data(), px.size());
  ASSERT_TRUE(waitFor([] { return imagesSeen() == 1; }, 10000));
  driver().touch(px.data(), px.size());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(imagesSeen(), 1u);
  driver().reset(); // drop the touch nobody took
  // The worker ends by itself once its image is out: a new run may then start.
  int32_t restarted;
  ASSERT_TRUE(waitFor([&] { return (restarted = s->Start()) != kAlreadyRunning; }, 10000));
  EXPECT_EQ(restarted, 0);
  s->Stop();
  // Without a finger the run ends at its timeout.
  uint32_t t0 = winsys::tickCount();
  ASSERT_EQ(s->StartTimed(300), 0);
  EXPECT_EQ(s->Grab(0, nullptr, nullptr, nullptr, 0), kInvalidArg);
  while (winsys::tickCount() - t0 < 2000 && s->Start() == kAlreadyRunning)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LT(winsys::tickCount() - t0, 1500u);
  EXPECT_EQ(imagesSeen(), 1u);
  delete s;
}

// Only a run that starts is timed: a refused StartTimed leaves the running
// acquisition as it was, and a timed run that ran out of time does not end
// the untimed run started after it.
TEST_F(DriverTest, ATimedStartTimesOnlyTheRunItStarts) {
  driver().frame(300, 300, 500, 0);
  auto px = gradient(300, 300);
  auto touchAndSee = [&](size_t seen) {
    driver().touch(px.data(), px.size());
    return waitFor([&] { return imagesSeen() == seen; }, 10000);
  };
  {
    SCOPED_TRACE("refused while running");
    ScannerImpl *s = make();
    s->SetDirectNotify(1);
    s->Advise(1, onImage, nullptr, nullptr);
    ASSERT_EQ(s->Start(), 0);
    EXPECT_EQ(s->StartTimed(2000), kAlreadyRunning);
    EXPECT_TRUE(touchAndSee(1));
    EXPECT_TRUE(touchAndSee(2)) << "the untimed run went on after the refusal";
    delete s;
  }
  {
    SCOPED_TRACE("started after a timed run ran out");
    {
      std::lock_guard<std::mutex> l(g_seen.m);
      g_seen.imageKeys.clear();
    }
    driver().reset(); // drop a touch nobody took
    driver().frame(300, 300, 500, 0);
    ScannerImpl *s = make();
    s->SetDirectNotify(1);
    s->Advise(1, onImage, nullptr, nullptr);
    ASSERT_EQ(s->StartTimed(50), 0); // no finger: it runs out
    int32_t rc;
    while ((rc = s->Start()) == kAlreadyRunning) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(touchAndSee(1)) << "the untimed run takes images";
    EXPECT_TRUE(touchAndSee(2));
    delete s;
  }
}

TEST_F(DriverTest, Grab) {
  ScannerImpl *s = make();
  s->Advise(1, onImage, nullptr, nullptr);
  int32_t w = 0, h = 0;
  std::vector<uint8_t> buf(326 * 357);
  EXPECT_EQ(s->Grab(100, nullptr, &h, buf.data(), 10), kInvalidArg);
  EXPECT_EQ(s->Grab(0, &w, &h, buf.data(), static_cast<int32_t>(buf.size())), kGrabTimedOut);
  auto px = gradient(326, 357);
  std::thread toucher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    driver().touch(px.data(), px.size());
  });
  int32_t rc;
  // The timed-out grab did not wait for its worker, which may still be ending.
  while ((rc = s->Grab(10000, &w, &h, buf.data(), static_cast<int32_t>(buf.size()))) == kAlreadyRunning)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(rc, 0);
  toucher.join();
  EXPECT_EQ(w, 326);
  EXPECT_EQ(h, 357);
  EXPECT_EQ(buf, px);
  EXPECT_EQ(imagesSeen(), 0u); // a grab's image reaches no sink
  driver().touch(px.data(), px.size());
  EXPECT_EQ(s->Grab(10000, &w, &h, buf.data(), 1000), kInvalidArg); // too small
  delete s;

  // A reader mounted turned reports its size swapped (word 168).
  driver().frame(200, 100, 500, 1);
  auto turned = gradient(200, 100);
  driver().touch(turned.data(), turned.size());
  s = make();
  ASSERT_EQ(s->Grab(10000, &w, &h, buf.data(), static_cast<int32_t>(buf.size())), 0);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  delete s;
}

TEST_F(DriverTest, ATouchWaitingAsTheRunStartsIsTaken) {
  // The run's worker may take the waiting image before the start returns; the
  // start must not then mark that image as one already delivered. The window
  // is narrow: many rounds catch it on a loaded machine, not on every run.
  ScannerImpl *s = make();
  auto px = gradient(326, 357);
  std::vector<uint8_t> buf(px.size());
  int32_t w = 0, h = 0, failures = 0;
  for (int i = 0; i < 300; ++i) {
    driver().touch(px.data(), px.size());
    int32_t rc;
    while ((rc = s->Grab(10000, &w, &h, buf.data(), static_cast<int32_t>(buf.size()))) == kAlreadyRunning)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (rc != 0) ++failures;
  }
  EXPECT_EQ(failures, 0);
  delete s;
}

TEST_F(DriverTest, AFrameSizeTheImageBufferCannotHoldIsDropped) {
  // The reader reports the size of each frame after the buffer was sized at
  // open: a size beyond that buffer (500 dpi) or beyond memory (wide raw) must
  // drop the frame, not read past the buffer or end the process.
  struct Case {
    int32_t w, h, dpi;
  } cases[] = {{600, 700, 500}, {0x7FFFFFFF, 0x7FFFFFFF, 700}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.w);
    driver().reset();
    ScannerImpl *s = make();
    auto px = gradient(326, 357);
    std::thread reader([&] {
      // Opened at 326 x 357 once the worker acquires.
      waitFor([] { return driver().calls("FT_acquireImage") > 0; }, 5000);
      driver().frame(c.w, c.h, c.dpi, 0);
      driver().touch(px.data(), px.size());
    });
    int32_t w = 0, h = 0;
    std::vector<uint8_t> buf(800 * 800);
    EXPECT_EQ(s->Grab(600, &w, &h, buf.data(), static_cast<int32_t>(buf.size())), kGrabTimedOut);
    reader.join();
    // The next frame of a sane size still arrives.
    driver().frame(326, 357, 500, 0);
    driver().touch(px.data(), px.size());
    int32_t rc;
    while ((rc = s->Grab(10000, &w, &h, buf.data(), static_cast<int32_t>(buf.size()))) == kAlreadyRunning)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(w, 326);
    delete s;
  }
}

// The size the reader announces at open sizes the image buffer; a size no
// frame can have (every such frame is dropped) must not be allocated for: it
// failed the open for want of memory, and one of a few gigabytes was had and
// zeroed on every open.
TEST_F(DriverTest, ASizeNoFrameCanHaveAtOpenIsNotAllocated) {
  ScannerImpl *s = make();
  s->SetDirectNotify(1);
  s->Advise(1, onImage, nullptr, nullptr);
  driver().frame(0x7FFFFFFF, 0x7FFFFFFF, 500, 0);
  ASSERT_EQ(s->Start(), 0);
  ASSERT_TRUE(waitFor([] { return driver().calls("FT_acquireImage") > 0; }, 5000));
  // Frames of a sane size arrive as ever.
  driver().frame(326, 357, 500, 0);
  auto px = gradient(326, 357);
  driver().touch(px.data(), px.size());
  ASSERT_TRUE(waitFor([] { return imagesSeen() == 1; }, 10000));
  {
    std::lock_guard<std::mutex> l(g_seen.m);
    EXPECT_EQ(g_seen.w, 326);
    EXPECT_EQ(g_seen.last, px);
  }
  EXPECT_EQ(s->Stop(), 0);
  delete s;
}

// A sink that lets go of its scanner object: the layer closes the capture
// (and so deletes the object) when its caller stops from within an image.
std::atomic<ScannerImpl *> g_doomed{nullptr};
std::atomic<int> g_deletedInSink{0};
void deleteInSink(uint32_t, int32_t, int32_t, const uint8_t *) {
  if (ScannerImpl *s = g_doomed.exchange(nullptr)) {
    delete s;
    ++g_deletedInSink;
  }
}

TEST_F(DriverTest, ASinkMayDeleteItsScanner) {
  // Directly on the worker, and through the window on this thread while the
  // worker waits for the delivery: neither may wait for itself, and nothing
  // may touch the object once it is gone.
  for (int direct : {1, 0}) {
    SCOPED_TRACE(direct);
    g_deletedInSink = 0;
    ScannerImpl *s = make();
    s->SetDirectNotify(direct);
    s->Advise(1, deleteInSink, onStatus, nullptr);
    s->Advise(2, onImage, nullptr, nullptr); // after the deleting one: must not be called on a dead object
    driver().frame(200, 200, 500, 0);
    auto px = gradient(200, 200);
    g_doomed = s;
    ASSERT_EQ(s->Start(), 0);
    driver().touch(px.data(), px.size());
    EXPECT_TRUE(waitFor([] { return g_deletedInSink.load() == 1; }, 10000, direct == 0));
    // The reader is free again for a new object.
    ScannerImpl *next = make();
    int32_t w = 0, h = 0;
    std::vector<uint8_t> buf(200 * 200);
    driver().touch(px.data(), px.size());
    EXPECT_EQ(next->Grab(10000, &w, &h, buf.data(), static_cast<int32_t>(buf.size())), 0);
    delete next;
  }
  EXPECT_EQ(imagesSeen(), 0u);
}

TEST_F(DriverTest, WideRawFramesAreNormalised) {
  struct Case {
    int whiteRows, whiteCols, wantW, wantH;
  } cases[] = {{0, 0, 500, 500}, {10, 20, 485, 492}};
  for (const Case &c : cases) {
    driver().frame(700, 700, 700, 0);
    std::vector<uint8_t> raw(700 * 700);
    for (int y = 0; y < 700; ++y)
      for (int x = 0; x < 700; ++x)
        raw[static_cast<size_t>(y) * 700 + x] =
            (y >= 700 - c.whiteRows || x >= 700 - c.whiteCols) ? 255 : static_cast<uint8_t>(x < 350 ? 10 : 200);
    driver().touch(raw.data(), raw.size());
    ScannerImpl *s = make();
    int32_t w = 0, h = 0;
    std::vector<uint8_t> buf(700 * 700);
    ASSERT_EQ(s->Grab(10000, &w, &h, buf.data(), static_cast<int32_t>(buf.size())), 0);
    EXPECT_EQ(w, c.wantW);
    EXPECT_EQ(h, c.wantH);
    // Turned by 180 degrees: the dark left half is now on the right.
    EXPECT_EQ(buf[static_cast<size_t>(h / 2) * w + 5], 200);
    EXPECT_EQ(buf[static_cast<size_t>(h / 2) * w + w - 5], 10);
    delete s;
  }
  // The resampling rule, at a few pixels worked out by hand: the turned
  // picture's top left corner holds P(c, r) = 40c + 7r, sampled 1.4 pixels
  // apart with fractions in hundredths (0 counts as 50) and rounded.
  {
    driver().frame(700, 700, 700, 0);
    std::vector<uint8_t> raw(700 * 700);
    for (int y = 0; y < 700; ++y)
      for (int x = 0; x < 700; ++x) {
        const int c = 699 - x, r = 699 - y; // turned by 180 degrees
        raw[static_cast<size_t>(y) * 700 + x] = static_cast<uint8_t>(c <= 5 && r <= 5 ? 40 * c + 7 * r : 100);
      }
    driver().touch(raw.data(), raw.size());
    ScannerImpl *s = make();
    int32_t w = 0, h = 0;
    std::vector<uint8_t> buf(700 * 700);
    ASSERT_EQ(s->Grab(10000, &w, &h, buf.data(), static_cast<int32_t>(buf.size())), 0);
    ASSERT_EQ(w, 500);
    ASSERT_EQ(h, 500);
    struct Probe {
      int row, col, value;
    } probes[] = {{0, 0, 24}, {0, 1, 60}, {1, 0, 30}, {2, 3, 188}, {3, 2, 141}};
    for (const Probe &p : probes)
      EXPECT_EQ(buf[static_cast<size_t>(p.row) * 500 + p.col], p.value) << p.row << "," << p.col;
    delete s;
  }
  // A raw frame just 500 wide is normalised too.
  {
    driver().frame(500, 500, 700, 0);
    std::vector<uint8_t> raw(500 * 500, 80);
    driver().touch(raw.data(), raw.size());
    ScannerImpl *s = make();
    int32_t w = 0, h = 0;
    std::vector<uint8_t> buf(500 * 500);
    ASSERT_EQ(s->Grab(10000, &w, &h, buf.data(), static_cast<int32_t>(buf.size())), 0);
    EXPECT_EQ(w, 357);
    EXPECT_EQ(h, 357);
    EXPECT_EQ(buf[0], 80);
    delete s;
  }
  // A wide frame that the reader reports at 500 dpi stays as it is.
  driver().frame(640, 480, 500, 0);
  auto px = gradient(640, 480);
  driver().touch(px.data(), px.size());
  ScannerImpl *s = make();
  int32_t w = 0, h = 0;
  std::vector<uint8_t> buf(640 * 480);
  ASSERT_EQ(s->Grab(10000, &w, &h, buf.data(), static_cast<int32_t>(buf.size())), 0);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(buf, px);
  delete s;
}

// A frame that is dropped after it reached the image buffer (the vendor
// writes each frame there; a wide raw frame's buffer is cleared for its
// pixels) leaves no image: SaveImage wrote what was left under the last
// image's size, black for a raw frame whose pixels could not be had, and
// answered 0.
TEST_F(DriverTest, AFrameDroppedInTheImageBufferLeavesNoImageToSave) {
  std::string path = "/tmp/lumadrv-raw-" + std::to_string(getpid()) + ".bmp";
  std::u16string wide(path.begin(), path.end());
  driver().frame(700, 700, 700, 0);
  std::vector<uint8_t> raw(700 * 700);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i % 700 < 350 ? 10 : 200);
  driver().touch(raw.data(), raw.size());
  ScannerImpl *s = make();
  int32_t w = 0, h = 0;
  std::vector<uint8_t> buf(700 * 700);
  ASSERT_EQ(s->Grab(10000, &w, &h, buf.data(), static_cast<int32_t>(buf.size())), 0);
  ASSERT_EQ(s->SaveImage(wide.c_str()), 0);
  std::vector<uint8_t> before;
  {
    std::ifstream f(path, std::ios::binary);
    before.assign(std::istreambuf_iterator<char>(f), {});
  }
  ASSERT_EQ(before.size(), 1078u + 500u * 500u);

  driver().fail("FT_getImagePixels", 11);
  std::vector<uint8_t> next(700 * 700, 90);
  int fetches = driver().calls("FT_getImagePixels");
  driver().touch(next.data(), next.size());
  ASSERT_EQ(s->Start(), 0);
  ASSERT_TRUE(waitFor([&] { return driver().calls("FT_getImagePixels") > fetches; }, 10000));
  EXPECT_EQ(s->Stop(), 0); // the worker has dealt with the frame once it is joined
  EXPECT_EQ(s->SaveImage(wide.c_str()), 1);
  std::vector<uint8_t> after;
  {
    std::ifstream f(path, std::ios::binary);
    after.assign(std::istreambuf_iterator<char>(f), {});
  }
  EXPECT_TRUE(after == before) << "the file saved before is left alone";
  unlink(path.c_str());
  delete s;
}

TEST_F(DriverTest, SaveImageWritesAPaddedBitmap) {
  ScannerImpl *s = make();
  std::string path = "/tmp/lumadrv-save-" + std::to_string(getpid()) + ".bmp";
  std::u16string wide(path.begin(), path.end());
  EXPECT_EQ(s->SaveImage(wide.c_str()), 1); // no image buffer yet
  auto px = gradient(326, 357);
  driver().touch(px.data(), px.size());
  int32_t w, h;
  std::vector<uint8_t> buf(326 * 357);
  ASSERT_EQ(s->Grab(10000, &w, &h, buf.data(), static_cast<int32_t>(buf.size())), 0);
  ASSERT_EQ(s->SaveImage(wide.c_str()), 0);
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(file.size(), 1078u + 328u * 357u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  auto word = [&](size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= uint32_t(file[at + i]) << (8 * i);
    return v;
  };
  struct Field {
    const char *what;
    size_t at, bytes;
    uint32_t value;
  } fields[] = {
      {"file size", 2, 4, 1078 + 328 * 357}, {"reserved", 6, 4, 0},    {"pixel offset", 10, 4, 1078},
      {"header size", 14, 4, 40},            {"width", 18, 4, 326},    {"height, positive", 22, 4, 357},
      {"planes", 26, 2, 1},                  {"bits", 28, 2, 8},       {"compression", 30, 4, 0},
      {"image size", 34, 4, 0},              {"x resolution", 38, 4, 0}, {"y resolution", 42, 4, 0},
      {"colours used", 46, 4, 256},          {"important", 50, 4, 0},
  };
  for (const Field &f : fields) EXPECT_EQ(word(f.at, f.bytes), f.value) << f.what;
  for (uint32_t k = 0; k < 256; ++k) EXPECT_EQ(word(54 + 4 * k, 4), k | k << 8 | k << 16) << "palette " << k;
  // The first buffer row first, each padded by two zero bytes.
  for (size_t y = 0; y < 357; ++y) {
    const uint8_t *row = &file[1078 + y * 328];
    ASSERT_TRUE(std::equal(row, row + 326, px.begin() + static_cast<ptrdiff_t>(y * 326))) << "row " << y;
    ASSERT_EQ(row[326], 0);
    ASSERT_EQ(row[327], 0);
  }
  unlink(path.c_str());
  std::u16string tooLong(300, u'a');
  EXPECT_EQ(s->SaveImage(tooLong.c_str()), kInvalidArg);
  // At most 260 bytes with the terminating zero: 259 are a path (to a folder that is not there), 260 are not.
  std::u16string longest = u"/nonexistent-folder/" + std::u16string(239, u'a');
  ASSERT_EQ(longest.size(), 259u);
  EXPECT_EQ(s->SaveImage(longest.c_str()), -1);
  EXPECT_EQ(s->SaveImage((longest + u"a").c_str()), kInvalidArg);
  EXPECT_EQ(s->SaveImage(u"/nonexistent-folder/x.bmp"), -1);
  EXPECT_EQ(s->SaveImage(nullptr), kInvalidArg);
  delete s;
}

// Opened and stopped before any finger: there is no picture to save, and the
// file already there must not be replaced by an empty one.
TEST_F(DriverTest, SaveImageBeforeAnyImageSavesNothing) {
  std::string path = "/tmp/lumadrv-none-" + std::to_string(getpid()) + ".bmp";
  std::u16string wide(path.begin(), path.end());
  {
    std::ofstream earlier(path, std::ios::binary);
    earlier << "earlier picture";
  }
  ScannerImpl *s = make();
  ASSERT_EQ(s->Start(), 0);
  EXPECT_EQ(s->Stop(), 0);
  EXPECT_EQ(s->SaveImage(wide.c_str()), 1);
  std::ifstream f(path, std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(kept, "earlier picture");
  unlink(path.c_str());
  delete s;
}

TEST_F(DriverTest, SaveImageThatFailsPartWayKeepsTheFileThatWasThere) {
  ScannerImpl *s = make();
  std::string path = "/tmp/lumadrv-keep-" + std::to_string(getpid()) + ".bmp";
  std::u16string wide(path.begin(), path.end());
  auto px = gradient(326, 357);
  driver().frame(326, 357, 500, 0);
  driver().touch(px.data(), px.size());
  int32_t w, h;
  std::vector<uint8_t> buf(326 * 357);
  ASSERT_EQ(s->Grab(10000, &w, &h, buf.data(), static_cast<int32_t>(buf.size())), 0);
  ASSERT_EQ(s->SaveImage(wide.c_str()), 0);
  std::ifstream before(path, std::ios::binary);
  std::vector<uint8_t> good((std::istreambuf_iterator<char>(before)), {});
  before.close();
  ASSERT_EQ(good.size(), 1078u + 328u * 357u);
  // A disk that fills up during the next save: writes beyond 20 kB fail.
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit small{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &small);
    _exit(s->SaveImage(wide.c_str()) == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed save reports -1";
  std::ifstream after(path, std::ios::binary);
  std::vector<uint8_t> kept((std::istreambuf_iterator<char>(after)), {});
  EXPECT_EQ(kept, good) << "the earlier file is still whole";
  unlink(path.c_str());
  delete s;
}

// The suspend event the plug-and-play thread clears for the reader with this id.
std::unique_ptr<winsys::Event> suspendEventOf(const std::u16string &id) {
  std::string name = "Suspend_";
  for (char16_t c : id) name += static_cast<char>(c);
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = ' ';
  return winsys::Event::openNamed(name);
}

// The suspend event that the plug-and-play thread sets and clears is named
// "Suspend_" and the id as the caller gave it, every character but ASCII
// letters and digits made blank.
TEST_F(DriverTest, TheSuspendEventIsNamedAfterTheIdAsGiven) {
  Driver &d = driver();
  const std::string guid = "01234567-89AB-CDEF-abcd-" + ownDigits();
  d.addDevice(303, guid.c_str());
  ASSERT_TRUE(refillsTheListAfter([] {}));
  for (const std::u16string &id : {u"UareU\\" + widen(guid), widen(guid)}) {
    ScannerImpl *s = make(id);
    EXPECT_TRUE(suspendEventOf(id)) << "no event under the name of " << std::string(id.begin(), id.end());
    delete s;
  }
  d.removeDevice(303);
}

TEST_F(DriverTest, ARemovedReaderSuspendsTheWorkerUntilItReturns) {
  ScannerImpl *s = make();
  s->SetDirectNotify(1);
  s->Advise(1, onImage, nullptr, nullptr);
  ASSERT_EQ(s->Start(), 0);
  driver().fail("FT_acquireImage", 19); // the reader has gone
  // The plug-and-play thread clears the reader's suspend event, named after its id.
  auto suspend = suspendEventOf(kIdA);
  ASSERT_TRUE(suspend);
  ASSERT_TRUE(suspend->isSet());
  driver().pnp(1, 101);
  ASSERT_TRUE(waitFor([&] { return !suspend->isSet(); }, 10000));
  int before = driver().calls("FT_acquireImage");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(driver().calls("FT_acquireImage") - before, 1); // waiting, not spinning
  driver().fail("FT_acquireImage", 0);
  auto px = gradient(326, 357);
  driver().touch(px.data(), px.size());
  driver().pnp(0, 101);
  EXPECT_TRUE(waitFor([] { return imagesSeen() == 1; }, 10000));
  delete s;
}

TEST_F(DriverTest, OneReaderOneHolder) {
  ScannerImpl *a = make(), *b = make();
  ASSERT_EQ(a->Start(), 0);
  EXPECT_EQ(b->Start(), kReaderInUse);
  EXPECT_EQ(a->Stop(), 0);
  EXPECT_EQ(b->Start(), 0);
  int32_t w, h;
  uint8_t byte;
  EXPECT_EQ(a->Grab(100, &w, &h, &byte, 1), kReaderInUse); // reported, not passed off as a time-out
  delete b;

  // Across processes: a child holds the reader, this process is refused.
  std::string tag = std::to_string(getpid());
  auto held = winsys::Event::createNamed("lumadrv test held " + tag, true, false);
  auto release = winsys::Event::createNamed("lumadrv test release " + tag, true, false);
  pid_t child = fork();
  if (child == 0) {
    setenv("LUMADRV_HOLD_TAG", tag.c_str(), 1);
    execl("/proc/self/exe", "driver_test", "--gtest_filter=Helper.HoldReader", static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(held->wait(10000));
  EXPECT_EQ(a->Start(), kReaderInUse);
  release->set();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(a->Start(), 0);
  delete a;
}

// After an open that failed, choosing another reader must leave the first
// reader free and take the new reader's mark, or the first reader stays
// refused to everyone and the second can be opened twice.
TEST_F(DriverTest, ChoosingAnotherReaderAfterAFailedOpenMovesTheMark) {
  driver().fail("FT_connectDevice", 19);
  ScannerImpl *s = make(kIdA);
  EXPECT_EQ(static_cast<uint32_t>(s->Start()), 0x80042F13u);
  driver().fail("FT_connectDevice", 0);
  ASSERT_EQ(s->SetId(kIdB.c_str()), 0);
  ASSERT_EQ(s->Start(), 0);
  ScannerImpl *onB = make(kIdB), *onA = make(kIdA);
  EXPECT_EQ(onB->Start(), kReaderInUse) << "reader B is held by the first object";
  EXPECT_EQ(onA->Start(), 0) << "reader A is free again";
  delete onA;
  delete onB;
  delete s;
}

// Choosing another reader while acquiring stops the acquisition on the first:
// the first reader is free, and the object starts on the second.
TEST_F(DriverTest, ChoosingAnotherReaderWhileAcquiringStopsTheFirst) {
  ScannerImpl *s = make(kIdA);
  ASSERT_EQ(s->Start(), 0);
  ASSERT_EQ(s->SetId(kIdB.c_str()), 0);
  EXPECT_EQ(driver().calls("FT_disconnectDevice"), 1) << "reader A was closed";
  ScannerImpl *onA = make(kIdA);
  EXPECT_EQ(onA->Start(), 0) << "reader A is free";
  EXPECT_EQ(s->Start(), 0) << "the run on A has ended; B opens";
  ScannerImpl *onB = make(kIdB);
  EXPECT_EQ(onB->Start(), kReaderInUse);
  delete onB;
  delete onA;
  delete s;
}

TEST_F(DriverTest, ManyOpeningOneReaderAtOnceOneWins) {
  // Checking the reader's mark and setting it must be one step: otherwise two
  // racing objects both find it clear and both take the reader.
  constexpr int kRacers = 8;
  for (int round = 0; round < 20; ++round) {
    std::vector<ScannerImpl *> scanners;
    for (int i = 0; i < kRacers; ++i) scanners.push_back(make());
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<int32_t> results(kRacers, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRacers; ++i)
      threads.emplace_back([&, i] {
        ++ready;
        while (!go) std::this_thread::yield();
        results[size_t(i)] = scanners[size_t(i)]->Start();
      });
    while (ready < kRacers) std::this_thread::yield();
    go = true;
    for (auto &t : threads) t.join();
    int won = 0;
    for (int32_t r : results) {
      if (r == 0) ++won;
      else EXPECT_EQ(r, kReaderInUse) << "round " << round;
    }
    EXPECT_EQ(won, 1) << "round " << round;
    for (ScannerImpl *s : scanners) delete s;
    if (won != 1) break;
  }
}

TEST(Helper, HoldReader) {
  const char *tag = std::getenv("LUMADRV_HOLD_TAG");
  if (!tag) GTEST_SKIP() << "run by OneReaderOneHolder";
  Driver &d = driver();
  d.clearDevices();
  d.addDevice(101, kGuidA.c_str());
  ASSERT_EQ(d.init(), 0);
  ScannerImpl *s = nullptr;
  ASSERT_EQ(d.create(&s), 0);
  ASSERT_EQ(s->SetId(kIdA.c_str()), 0);
  ASSERT_EQ(s->Start(), 0);
  winsys::Event::openNamed(std::string("lumadrv test held ") + tag)->set();
  auto release = winsys::Event::openNamed(std::string("lumadrv test release ") + tag);
  ASSERT_TRUE(release && release->wait(10000));
  delete s;
}

TEST_F(DriverTest, StartStopGrabUnplugLoops) {
  // Mostly for ThreadSanitizer: the worker, the window and the plug-and-play
  // thread racing against the caller.
  ScannerImpl *s = make();
  s->Advise(3, onImage, onStatus, nullptr);
  auto px = gradient(200, 200);
  driver().frame(200, 200, 500, 0);
  std::vector<uint8_t> buf(200 * 200);
  for (int i = 0; i < 15; ++i) {
    int32_t started;
    // A timed-out grab does not wait for its worker: it may still be ending.
    while ((started = s->Start()) == kAlreadyRunning) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(started, 0);
    driver().touch(px.data(), px.size());
    driver().notice(2);
    waitFor([&] { return imagesSeen() > static_cast<size_t>(i); }, 500, true);
    if (i % 3 == 0) driver().pnp(1, 101), driver().pnp(0, 101);
    EXPECT_EQ(s->Stop(), 0);
    int32_t w, h;
    driver().touch(px.data(), px.size());
    int32_t rc = s->Grab(i % 2 ? 500 : 0, &w, &h, buf.data(), static_cast<int32_t>(buf.size()));
    EXPECT_TRUE(rc == 0 || rc == kGrabTimedOut) << rc;
    winsys::pumpMessages();
  }
  delete s;
}

// A host that destroys its status window without telling the driver: the id
// string of every later device notice was left behind, never freed.
TEST_F(DriverTest, NoticesToAStatusWindowThatIsGoneLeakNothing) {
  Driver &d = driver();
  const int kNotices = 2000;
  auto burst = [&] {
    d.reset();
    for (int i = 0; i < kNotices; ++i) d.pnp((i + 1) % 2, 101); // ends on an arrival
    return waitFor([&] { return d.calls("FT_getNumDevices") >= kNotices; }, 20000);
  };
  winsys::WindowHandle live = winsys::createWindow([](uint32_t msg, uintptr_t, intptr_t l) -> intptr_t {
    if (msg == kMsgDevice) oa_str_free(reinterpret_cast<oa_str *>(l));
    return 0;
  });
  d.setWindow(live);
  ASSERT_TRUE(burst()); // the same allocations as below, with a window that frees the ids
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  d.reset();
  size_t before = mallinfo2().uordblks;
  winsys::destroyWindow(live);
  ASSERT_TRUE(burst());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  d.reset();
  size_t after = mallinfo2().uordblks;
  d.setWindow(0);
  // Each lost id is about a hundred bytes; a little noise is allowed.
  EXPECT_LT(after, before + kNotices * 32) << "grew by " << (after - before) << " bytes";
}

// The scanner layer calls the exports as C functions: an exception leaving
// one would end its process. Memory that cannot be had is a result.
TEST_F(DriverTest, OutOfMemoryIsAResultNotAnException) {
  Driver &d = driver();
  struct Case {
    const char *what;
    long allowed; // allocations that succeed first
    std::function<int32_t()> call;
    int32_t result;
  };
  ScannerImpl *scanner = nullptr;
  oa_str *slots[2] = {nullptr, nullptr};
  int32_t got = -1;
  const Case cases[] = {
      // The object itself is had; its parts are not.
      {"_CreateScannerImpl", 1, [&] { return d.create(&scanner); }, kOutOfMemory},
      {"_EnumDeviceIDs", 0, [&] { return d.enumIds(2, slots, &got); }, kOutOfMemory},
      // Checking an id needs no memory at all.
      {"_CheckID", 0, [&] { return d.checkId(kIdA.c_str()); }, kOk},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t rc = 0;
    bool thrown = false;
    try {
      FailingAllocations failing(c.allowed);
      rc = c.call();
    } catch (...) {
      thrown = true;
    }
    EXPECT_FALSE(thrown);
    EXPECT_EQ(rc, c.result);
  }
  EXPECT_EQ(scanner, nullptr);
  EXPECT_EQ(slots[0], nullptr);
  EXPECT_EQ(got, -1) << "nothing is written on failure";
  // With memory again both work.
  ASSERT_EQ(d.create(&scanner), 0);
  delete scanner;
  ASSERT_EQ(d.enumIds(2, slots, &got), 0);
  EXPECT_EQ(got, 2);
  oa_str_free(slots[0]);
  oa_str_free(slots[1]);
}

// A start that runs out of memory part-way (the device list, the
// plug-and-play thread) is reported and undone: the next start begins again
// and its plug-and-play thread follows the readers. A manager left marked
// started without its thread would never see a reader come or go.
TEST_F(DriverTest, AStartThatRunsOutOfMemoryIsUndone) {
  Driver &d = driver();
  auto terminate = d.fn<LumaTerminateFn>("_Terminate");
  int failures = 0;
  for (long allowed = 0; allowed < 400; ++allowed) {
    SCOPED_TRACE(allowed);
    ASSERT_EQ(terminate(), 0);
    d.clearDevices();
    d.addDevice(101, kGuidA.c_str());
    int32_t rc = 0;
    {
      FailingAllocations failing(allowed);
      rc = d.init();
    }
    if (rc == 0) break; // the whole start had its memory
    ++failures;
    EXPECT_EQ(rc, kOutOfMemory);
    ASSERT_EQ(d.init(), 0);
    d.addDevice(303, "33333333-2222-3333-4444-555555555555");
    d.pnp(0, 303);
    ASSERT_TRUE(waitFor([&] { int32_t n = 0; d.count(&n); return n == 2; }, 10000))
        << "the plug-and-play thread runs after a start that failed";
  }
  EXPECT_GT(failures, 0);
  // Leave the fixture's two readers for the tests that follow.
  ASSERT_EQ(terminate(), 0);
  d.clearDevices();
  d.addDevice(101, kGuidA.c_str());
  d.addDevice(202, kGuidB.c_str());
  ASSERT_EQ(d.init(), 0);
}

// Each id is a string of its own: when one cannot be made, the call fails
// with E_OUTOFMEMORY and writes nothing (the strings made before it are given
// back), rather than answering 0 with a null id in the list.
TEST_F(DriverTest, AnIdStringThatCannotBeMadeFailsTheEnumeration) {
  Driver &d = driver();
  for (long allowed : {0L, 1L}) {
    SCOPED_TRACE(allowed);
    oa_str *slots[2] = {nullptr, nullptr};
    int32_t got = -1;
    int32_t rc;
    {
      FailingStrings failing(allowed);
      rc = d.enumIds(2, slots, &got);
    }
    EXPECT_EQ(rc, kOutOfMemory);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(slots[1], nullptr);
    EXPECT_EQ(got, -1);
    oa_str_free(slots[0]);
    oa_str_free(slots[1]);
  }
  oa_str *slots[2] = {nullptr, nullptr};
  int32_t got = -1;
  ASSERT_EQ(d.enumIds(2, slots, &got), 0);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(text(slots[0]), kIdA);
  oa_str_free(slots[0]);
  oa_str_free(slots[1]);
}

// A text the object hands out (a parameter's text, the reader's GUID) that
// cannot be made is a failure: it was answered 0 with an empty text, as if
// the parameter had none or the reader no GUID.
TEST_F(DriverTest, ATextThatCannotBeMadeIsAFailureNotAnEmptyText) {
  ScannerImpl *s = make();
  for (int32_t id : {-102, -2, 1}) {
    SCOPED_TRACE(id);
    oa_variant v;
    oa_variant_init(&v);
    int32_t rc;
    {
      FailingStrings failing(0);
      rc = s->GetParameter(id, &v);
    }
    EXPECT_EQ(rc, kOutOfMemory);
    EXPECT_EQ(v.kind, OA_EMPTY);
    oa_variant_clear(&v);
  }
  oa_str *guid = nullptr;
  int32_t rc;
  {
    FailingStrings failing(0);
    rc = s->GetId(&guid);
  }
  EXPECT_EQ(rc, kOutOfMemory);
  EXPECT_EQ(guid, nullptr);
  // With memory again both answer.
  ASSERT_EQ(s->GetId(&guid), 0);
  EXPECT_EQ(text(guid), widen(kGuidA));
  oa_str_free(guid);
  delete s;
}

// An announced image that reaches no sink (no window yet, or a frame the
// buffer cannot hold) is still dealt with: the notices after it must not wait
// for its delivery, time out and be lost.
TEST_F(DriverTest, AnImageThatReachesNoSinkDoesNotHoldUpLaterNotices) {
  // A wide raw frame that is white but for its top row, or white throughout,
  // has no print left once its white border is cut: it is taken, yet has
  // nothing to deliver.
  std::vector<uint8_t> white(700 * 700, 255), topRow = white;
  std::fill(topRow.begin(), topRow.begin() + 700, 30);
  const std::vector<uint8_t> px = gradient(326, 357);
  struct Case {
    const char *what;
    bool direct;
    int32_t frameW, frameH, dpi; // what the reader reports once acquiring
    const std::vector<uint8_t> &pixels;
    int32_t failAfterAnnounce = 0; // the acquisition that announced the image fails with this
  } cases[] = {
      {"no window yet", false, 326, 357, 500, px},
      {"frame dropped", true, 600, 700, 500, px},
      {"raw frame all white", true, 700, 700, 700, white},
      {"raw frame white below its top row", true, 700, 700, 700, topRow},
      {"announced, then the acquisition fails", true, 326, 357, 500, px, -5},
      {"announced, then the acquisition fails, through the window", false, 326, 357, 500, px, 19},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    driver().reset();
    {
      std::lock_guard<std::mutex> l(g_seen.m);
      g_seen.statuses.clear();
    }
    ScannerImpl *s = make();
    s->SetDirectNotify(c.direct);
    if (c.direct) s->Advise(1, onImage, onStatus, nullptr);
    ASSERT_EQ(s->Start(), 0);
    ASSERT_TRUE(waitFor([] { return driver().calls("FT_acquireImage") > 0; }, 5000));
    driver().frame(c.frameW, c.frameH, c.dpi, 0);
    driver().failAfterAnnounce(c.failAfterAnnounce);
    driver().touch(c.pixels.data(), c.pixels.size());
    // Two acquisitions begun after the touch: the one that took it has been
    // dealt with by then.
    int before = driver().calls("FT_acquireImage");
    ASSERT_TRUE(waitFor([&] { return driver().calls("FT_acquireImage") >= before + 2; }, 5000));
    if (!c.direct) s->Advise(1, onImage, onStatus, nullptr);
    driver().notice(2); // finger on
    EXPECT_TRUE(waitFor([] { std::lock_guard<std::mutex> l(g_seen.m); return !g_seen.statuses.empty(); }, 5000, true));
    EXPECT_EQ(s->Stop(), 0);
    winsys::pumpMessages();
    delete s;
  }
  EXPECT_EQ(imagesSeen(), 0u);
}

// A timed run ends at its timeout even while its reader is away: its worker
// must not wait for the reader's return, or the object stays busy for good.
TEST_F(DriverTest, ATimedRunEndsAtItsTimeoutWhileTheReaderIsAway) {
  ScannerImpl *s = make();
  auto suspend = suspendEventOf(kIdA);
  ASSERT_TRUE(suspend);
  // Notices are handled in order: once this removal is, the fixture's arrival
  // can no longer set the event behind the test's back.
  driver().pnp(1, 101);
  ASSERT_TRUE(waitFor([&] { return !suspend->isSet(); }, 10000));
  ASSERT_EQ(s->StartTimed(1500), 0);
  driver().fail("FT_acquireImage", 19); // the reader has gone
  suspend->reset();                     // as the plug-and-play thread does
  int32_t rc;
  EXPECT_TRUE(waitFor([&] { return (rc = s->Start()) != kAlreadyRunning; }, 15000)) << "the worker still waits";
  EXPECT_EQ(rc, 0);
  suspend->set();
  driver().fail("FT_acquireImage", 0);
  EXPECT_EQ(s->Stop(), 0);
  delete s;
}
