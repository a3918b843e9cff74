// A recording fake of the vendor library, for what libfprint cannot be made
// to do: vendor error codes, wide raw frames, GUIDs in braces, missing
// functions. Tests steer it through the fake_* functions.
#include "dpfpfns/dpfpfns.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Gives each fake function C linkage and default visibility, so the library under test resolves
// these exported names to the fake.
#define FAKE extern "C" __attribute__((visibility("default")))

namespace {
// A reader the tests attach: the list hands out its handle, and FT_getDeviceInfo writes its guid.
struct Device {
  uint64_t handle;
  std::string guid;
};
// Recursive, because functions that hold the lock (FT_closeContext, FT_getNumDevices,
// FT_setupPlugAndPlayMonitor) then call record, which locks it again.
std::recursive_mutex g_mutex;
std::vector<Device> g_devices;
// The code record returns for each function name; a name with no entry answers 0, success.
std::map<std::string, int32_t> g_codes;
// Every recorded call name in call order; fake_count counts matches here.
std::vector<std::string> g_calls;
FT_PnpNotice g_pnp = nullptr;
void *g_pnpContext = nullptr;
// Per-context state: the device connected to it, the link record from FT_setupUIlink, and the
// object handed back to that link's callbacks.
struct Ctx {
  uint64_t device = 0;
  FT_UI_LINK link{};
  void *object = nullptr;
};
// Keyed by the ids FT_createContext hands out; g_next starts at 1, so the first id is 1.
std::map<int32_t, Ctx> g_contexts;
int32_t g_next = 1;
// The frame geometry FT_getConnectedDeviceInfo reports; fake_reset restores these same values.
int32_t g_width = 326, g_height = 357, g_dpi = 500, g_turned = 0;
// g_frame outlives the touch that delivered it, since FT_getImagePixels compares the count against
// it and copies from it afterwards.
std::vector<uint8_t> g_frame;
bool g_touch = false;
std::vector<int32_t> g_notices;
int32_t g_lastAcquireSize = 0;
uint64_t g_vanishOnList = 0;
int32_t g_countOverride = -1; // the count FT_getNumDevices answers; -1: the real one
int32_t g_failAfterAnnounce = 0; // the next touch is announced, then the acquisition fails with this
FT_UI_LINK g_lastLink{}; // the last link record given to FT_setupUIlink

// Logs the call and looks up its steered return code, under the shared lock.
int32_t record(const char *name) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  // The vendor library is C: nothing is thrown out of it, not even when the
  // tests make allocations fail (the call then goes unrecorded and succeeds).
  try {
    g_calls.push_back(name);
    auto it = g_codes.find(name);
    return it == g_codes.end() ? 0 : it->second;
  } catch (...) {
    return 0;
  }
}
} // namespace

// ---- steering ----
FAKE void fake_reset() {
  // Devices, the pending frame, contexts, the plug-and-play callback, the vanish handle and the
  // last link survive a reset; only codes, calls, touch, notices, geometry and the two overrides
  // go back.
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_codes.clear();
  g_calls.clear();
  g_touch = false;
  g_notices.clear();
  g_width = 326, g_height = 357, g_dpi = 500, g_turned = 0;
  g_countOverride = -1;
  g_failAfterAnnounce = 0;
}
// The next touch is announced (notice 5), and then FT_acquireImage fails with
// this code instead of handing the image over.
FAKE void fake_fail_after_announce(int32_t code) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_failAfterAnnounce = code;
}
// FT_getNumDevices answers this count whatever is attached (-1: the real one).
FAKE void fake_num_devices(int32_t count) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_countOverride = count;
}
FAKE void fake_add_device(uint64_t handle, const char *guid) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_devices.push_back({handle, guid});
}
FAKE void fake_remove_device(uint64_t handle) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  // Removes every entry with this handle, duplicates included.
  std::erase_if(g_devices, [&](const Device &d) { return d.handle == handle; });
}
// The reader with this handle goes away between the next count and list.
FAKE void fake_vanish_on_list(uint64_t handle) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_vanishOnList = handle;
}
FAKE void fake_clear_devices() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_devices.clear();
}
FAKE void fake_fail(const char *function, int32_t code) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_codes[function] = code;
}
FAKE void fake_frame(int32_t width, int32_t height, int32_t dpi, int32_t turned) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_width = width, g_height = height, g_dpi = dpi, g_turned = turned;
}
// The next acquisition delivers these width x height pixels.
FAKE void fake_touch(const uint8_t *pixels, size_t size) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_frame.assign(pixels, pixels + size);
  g_touch = true;
}
FAKE void fake_notice(int32_t code) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_notices.push_back(code);
}
// Copies the callback and its context under the lock, then calls it after the lock is released, so
// the callee's code does not run while the fake's lock is held.
FAKE void fake_pnp(int32_t type, uint64_t handle) {
  FT_PnpNotice fn;
  void *ctx;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    fn = g_pnp;
    ctx = g_pnpContext;
  }
  // The notice record: type in bytes 0 to 3, bytes 4 to 7 zero, handle in bytes 8 to 15.
  uint8_t record16[16] = {};
  std::memcpy(record16, &type, 4);
  std::memcpy(record16 + 8, &handle, 8);
  if (fn) fn(record16, ctx);
}
FAKE int fake_count(const char *function) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  int n = 0;
  for (auto &c : g_calls) n += c == function;
  return n;
}
// Read without the lock.
FAKE int32_t fake_last_acquire_size() { return g_lastAcquireSize; }
// The six words after the three functions of the last link record; false when
// one of its functions was null.
FAKE bool fake_last_link(int32_t words[6]) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  const FT_UI_LINK &l = g_lastLink;
  // The six int fields in record order, skipping the three function pointers.
  int32_t w[6] = {l.width, l.height, l.reserved0, l.resolution, l.wait_ms, l.reserved1};
  std::memcpy(words, w, sizeof w);
  return l.notice && l.lock && l.unlock;
}

// ---- vendor functions ----
FAKE int32_t FT_getVersionInfo(int32_t record4[4]) {
  // The out record is filled before record runs, so it is filled even when a failure code is
  // steered.
  record4[0] = 1, record4[1] = 2, record4[2] = 0, record4[3] = 1;
  return record("FT_getVersionInfo");
}
FAKE int32_t FT_getVersion(int32_t w[3]) {
  w[0] = 1, w[1] = 2, w[2] = 1;
  return record("FT_getVersion");
}
FAKE int32_t FT_init(void) {
  // With FAKE_INIT_CODE set, the call goes unrecorded and fake_fail has no effect on it; a value
  // atoi cannot read gives 0.
  if (const char *c = std::getenv("FAKE_INIT_CODE")) return std::atoi(c);
  return record("FT_init");
}
FAKE int32_t FT_terminate(void) { return record("FT_terminate"); }
FAKE int32_t FT_createContext(int32_t *context) {
  // A steered failure returns before an id is taken, leaving *context untouched.
  if (int32_t rc = record("FT_createContext")) return rc;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  *context = g_next++;
  // Default-constructs the context's entry.
  g_contexts[*context];
  return 0;
}
FAKE int32_t FT_closeContext(int32_t context) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_contexts.erase(context);
  return record("FT_closeContext");
}
FAKE int32_t FT_getSettings(int32_t, void *, int32_t) { return record("FT_getSettings"); }
FAKE int32_t FT_setupPlugAndPlayMonitor(FT_PnpNotice notice, void *context) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_pnp = notice;
  g_pnpContext = context;
  return record("FT_setupPlugAndPlayMonitor");
}
FAKE int32_t FT_setupUIlink(int32_t context, const FT_UI_LINK *link, void *object) {
  if (int32_t rc = record("FT_setupUIlink")) return rc;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  // operator[] makes an entry even for an id FT_createContext never gave out.
  g_contexts[context].link = *link;
  g_lastLink = *link;
  g_contexts[context].object = object;
  return 0;
}
FAKE int32_t FT_setSecurityLevel(int32_t, int32_t) { return record("FT_setSecurityLevel"); }
FAKE int32_t FT_getSecurityLevel(int32_t, int32_t *) { return record("FT_getSecurityLevel"); }
FAKE int32_t FT_getNumDevices(int32_t *count) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  *count = g_countOverride >= 0 ? g_countOverride : static_cast<int32_t>(g_devices.size());
  return record("FT_getNumDevices");
}
// The vanishing reader is removed here, after the count, so the caller's count can exceed the
// readers left.
FAKE int32_t FT_getDeviceList(int32_t count, void *entries) {
  if (int32_t rc = record("FT_getDeviceList")) return rc;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (g_vanishOnList) {
    std::erase_if(g_devices, [](const Device &d) { return d.handle == g_vanishOnList; });
    g_vanishOnList = 0;
  }
  // As the vendor does: entries beyond the readers still there are zeroed.
  std::memset(entries, 0, static_cast<size_t>(count) * FT_DEVICE_LIST_ENTRY_SIZE);
  // Each entry is FT_DEVICE_LIST_ENTRY_SIZE bytes with the handle at offset 8; with count 2 and
  // one reader left, entry 1 stays all zero.
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(g_devices.size()); ++i)
    std::memcpy(static_cast<uint8_t *>(entries) + i * FT_DEVICE_LIST_ENTRY_SIZE + 8, &g_devices[i].handle, 8);
  return 0;
}
FAKE int32_t FT_getDeviceInfo(uint64_t device, void *rec) {
  if (int32_t rc = record("FT_getDeviceInfo")) return rc;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  for (auto &d : g_devices) {
    if (d.handle != device) continue;
    // The guid goes in as UTF-16 at byte 284, each char widened on its own, then a zero unit.
    auto *g = reinterpret_cast<char16_t *>(static_cast<uint8_t *>(rec) + 284);
    for (size_t i = 0; i < d.guid.size(); ++i) g[i] = static_cast<char16_t>(d.guid[i]);
    g[d.guid.size()] = 0;
    return 0;
  }
  return FT_ERR_UNKNOWN_DEVICE;
}
FAKE int32_t FT_getConnectedDeviceInfo(int32_t, void *rec) {
  if (int32_t rc = record("FT_getConnectedDeviceInfo")) return rc;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto *b = static_cast<uint8_t *>(rec);
  // Turned swaps the reported sides: the default 326 by 357 reads as 357 by 326.
  int32_t w = g_turned ? g_height : g_width, h = g_turned ? g_width : g_height;
  std::memcpy(b + 156, &g_dpi, 4);
  std::memcpy(b + 160, &w, 4);
  std::memcpy(b + 164, &h, 4);
  std::memcpy(b + 168, &g_turned, 4);
  return 0;
}
#ifndef FAKE_WITHOUT_CONNECT
// When FAKE_WITHOUT_CONNECT is defined this function is absent from the fake; the same holds for
// FT_getImagePixels under FAKE_WITHOUT_PIXELS.
FAKE int32_t FT_connectDevice(int32_t context, uint64_t device, int32_t mode) {
  // A mode other than 2 is refused before record, so it is neither counted nor steerable.
  if (mode != 2) return FT_ERR_BAD_PARAMETER;
  if (int32_t rc = record("FT_connectDevice")) return rc;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_contexts[context].device = device;
  return 0;
}
#endif
FAKE int32_t FT_disconnectDevice(int32_t) { return record("FT_disconnectDevice"); }
FAKE int32_t FT_startMonitoringDevice(int32_t) { return record("FT_startMonitoringDevice"); }
FAKE int32_t FT_flushFpImages(int32_t) { return record("FT_flushFpImages"); }
// *flag stays 1 on every return without an image and only becomes 0 once the frame marker is
// written; the requested size is kept before any failure check.
FAKE int32_t FT_acquireImage(int32_t context, int32_t, int32_t size, uint8_t *buffer, int32_t *word, int32_t *flag) {
  *flag = 1;
  g_lastAcquireSize = size;
  if (int32_t rc = record("FT_acquireImage")) {
    // Each return without an image waits 2 ms, which paces a caller that calls again at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return rc;
  }
  std::unique_lock<std::recursive_mutex> lock(g_mutex);
  // Takes a copy of the context, the queued notices, the touch flag and the frame under the lock,
  // then releases it before any link callback runs.
  Ctx c = g_contexts[context];
  std::vector<int32_t> notices;
  notices.swap(g_notices);
  bool touch = g_touch;
  g_touch = false;
  std::vector<uint8_t> frame = g_frame;
  // Raw frames skip the lock and unlock hand-over, leaving FT_getImagePixels as the only way to
  // the pixels; 640 wide at 1000 dpi is raw, 640 wide at 500 dpi is not.
  bool raw = g_width >= 500 && g_dpi != 500;
  lock.unlock();
  // Queued notices reach the context's link in the order they were queued, before the touch is
  // announced.
  for (int32_t code : notices) c.link.notice(&code, c.object);
  if (!touch) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
  }
  int32_t coming = 5;
  c.link.notice(&coming, c.object);
  int32_t failure = 0;
  {
    std::lock_guard<std::recursive_mutex> again(g_mutex);
    // The swap takes the one-shot failure and clears it, so only this touch fails.
    std::swap(failure, g_failAfterAnnounce);
  }
  if (failure) return failure;
  if (!raw) {
    // The frame is copied into the area the link's lock returns for index 0.
    void *target = c.link.lock(0, c.object);
    std::memcpy(target, frame.data(), frame.size());
    c.link.unlock(0, c.object);
  }
  // A 9-byte marker stands for the image; *word carries its length, and FT_getImagePixels accepts
  // only a buffer starting with it.
  std::memcpy(buffer, "FAKEFRAME", 9);
  *word = 9;
  *flag = 0;
  return 0;
}
#ifndef FAKE_WITHOUT_PIXELS
FAKE int32_t FT_getImagePixels(const uint8_t *buffer, int32_t count, uint8_t *pixels) {
  if (int32_t rc = record("FT_getImagePixels")) return rc;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  // The count must equal the stored frame's byte size exactly; 320 by 360 pixels needs 115200.
  if (std::memcmp(buffer, "FAKEFRAME", 9) != 0 || static_cast<size_t>(count) != g_frame.size())
    return FT_ERR_INVALID_BUFFER;
  std::memcpy(pixels, g_frame.data(), g_frame.size());
  return 0;
}
#endif
