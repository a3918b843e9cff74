// A scripted reader driver plug-in for the layer's own tests: ids of any
// length, a count that fails, device notices on demand.
#include "lumadrv/lumadrv.h"
#include "winsys/winsys.h"

#include <atomic>
#include <cstdlib>
#include <string>

#define DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::atomic<intptr_t> g_window{0};
std::atomic<int> g_countFails{0};
std::atomic<int> g_idLength{8};

std::u16string theId() {
  std::u16string id = u"Test\\";
  while (id.size() < static_cast<size_t>(g_idLength.load())) id += u'x';
  return id;
}
} // namespace

DRIVER_EXPORT int32_t _Init() { return 0; }
DRIVER_EXPORT int32_t _Terminate() { return 0; }
DRIVER_EXPORT int32_t _CheckID(const char16_t *id) { return id && std::u16string(id) == theId() ? 0 : -1; }
DRIVER_EXPORT int32_t _GetDeviceCount(int32_t *count) {
  if (!count) return lumadrv::kInvalidArg;
  if (g_countFails) return lumadrv::kFail;
  *count = 1;
  return 0;
}
DRIVER_EXPORT int32_t _EnumDeviceIDs(int32_t capacity, oa_str **slots, int32_t *count) {
  if (!slots || !count || capacity < 1) return lumadrv::kInvalidArg;
  std::u16string id = theId();
  slots[0] = oa_str_alloc(id.data(), static_cast<uint32_t>(id.size()));
  *count = 1;
  return 0;
}
DRIVER_EXPORT int32_t _CreateScannerImpl(lumadrv::ScannerImpl **) { return lumadrv::kFail; }
DRIVER_EXPORT int32_t _SetDeviceStatusHWnd(intptr_t window) {
  g_window = window;
  return 0;
}
DRIVER_EXPORT int32_t _GetErrDescr(int32_t, char *, int32_t) { return 0; }

// Steering, also through TEST_DRIVER_ID_LENGTH and TEST_DRIVER_COUNT_FAILS for
// commands that load the plug-in in a process of their own.
DRIVER_EXPORT void test_driver_set(int countFails, int idLength) {
  g_countFails = countFails;
  g_idLength = idLength;
}
// A device notice (1 arrived, 2 removed) on the calling thread, as a driver's
// plug-and-play thread sends it.
DRIVER_EXPORT void test_driver_notice(int type) {
  std::u16string id = theId();
  winsys::callWindowProc(g_window, lumadrv::kMsgDevice, static_cast<uintptr_t>(type),
                         reinterpret_cast<intptr_t>(oa_str_alloc(id.data(), static_cast<uint32_t>(id.size()))));
}

namespace {
struct FromEnvironment {
  FromEnvironment() {
    if (const char *n = std::getenv("TEST_DRIVER_ID_LENGTH")) g_idLength = std::atoi(n);
    if (std::getenv("TEST_DRIVER_COUNT_FAILS")) g_countFails = 1;
  }
} g_fromEnvironment;
} // namespace
