// The eight exports of the driver and its string table.
#include "lumadrv/lumadrv.h"
#include "manager.h"
#include "scanner.h"

#include <cstring>
#include <new>
#include <vector>

namespace lumadrv {
namespace {

// One entry of the string table: the number a caller asks for and the static text it yields. The
// texts are literals, so a returned pointer stays valid and is never freed.
struct Text {
  int32_t number;
  const char *text;
};

// Vendor error texts at 3840 + code, parameter texts at 4096 + id.
constexpr Text kStrings[] = {
    {3841, "UareU scanner error 'Fp software not initialized'"},
    {3842, "UareU scanner error 'Wrong parameter in the function call'"},
    {3843, "UareU scanner error 'Function not implemented'"},
    {3844, "UareU scanner error 'Generic i/o file error'"},
    {3845, "UareU scanner error 'Write error'"},
    {3846, "UareU scanner error 'Read error'"},
    {3847, "UareU scanner error 'Not enough memory'"},
    {3848, "UareU scanner error 'Internal error'"},
    {3849, "UareU scanner error 'Installation settings corrupted'"},
    {3850, "UareU scanner error 'Device is not known'"},
    {3851, "UareU scanner error 'The buffer is invalid'"},
    {3852, "UareU scanner error 'Image cannot be pre-processed - PLEASE NOTIFY DIGITAL PERSONA'"},
    {3853, "UareU scanner error 'The image preprocessing module has already been installed'"},
    {3854, "UareU scanner error 'Version mismatch'"},
    {3855, "UareU scanner error 'The device is being monitored already'"},
    {3856, "UareU scanner error 'Given length is too small for given buffer'"},
    {3857, "UareU scanner error 'The given context is invalid'"},
    {3858, "UareU scanner error 'Device already connected'"},
    {3859, "UareU scanner error 'No device connected'"},
    {3860, "UareU scanner error 'UI link not initialized'"},
    {3861, "UareU scanner error 'The given collection is invalid'"},
    {3862, "UareU scanner error 'Access to collection/context is denied'"},
    {3863, "UareU scanner error 'Invalid handle'"},
    {3864, "UareU scanner error 'ID already used in the collection'"},
    {3865, "UareU scanner error 'Invalid features' id'"},
    {3866, "UareU scanner error 'Timeout has occured'"},
    {3867, "UareU scanner error 'Registry error'"},
    {3868, "UareU scanner error 'No more entries available'"},
    {3869, "UareU scanner error 'Invalid features' type'"},
    {3870, "UareU scanner error 'Could not find registry key'"},
    {3871, "UareU scanner error 'invalid device'"},
    {3969, "UareU scanner warning 'Software not initialized'"},
    {3970, "UareU scanner warning 'No device connected'"},
    {3971, "UareU scanner warning 'Fp wasn't added to reg collectionbecause it didn't match any previous fp'"},
    {3972, "UareU scanner warning 'DoLearning == TRUE, but learningDataFollows == FALSE'"},
    {3974, "UareU scanner warning 'Not enough info to complete operation 100%'"},
    {3976, "UareU scanner warning 'Internal'"},
    {3977, "UareU scanner warning 'could not find registry key'"},
    {3978, "UareU scanner warning 'No more entries available'"},
    {3979, "UareU scanner warning 'device is not known'"},
    {4098, "Version high"},
    {4099, "Version low"},
    {4197, "Parameter count"},
    {4198, "Scanner resolution"},
};

// Scans the table in order for an exact number and returns the first match. An absent number gives
// nullptr, which _GetErrDescr turns into a result of zero.
const char *loadString(int32_t number) {
  for (const Text &t : kStrings)
    if (t.number == number) return t.text;
  return nullptr;
}

// No exception may leave an export: the scanner layer calls them as C
// functions, and one would end its process. Deliberately, such a failure is
// E_OUTOFMEMORY or E_UNEXPECTED even where those are not listed results.
template <typename F>
int32_t guarded(int32_t outOfMemory, F &&f) {
  // A std::bad_alloc becomes the outOfMemory code the caller chose, and any other exception
  // becomes kUnexpected. Otherwise f's own result passes through unchanged.
  try {
    return f();
  } catch (const std::bad_alloc &) {
    return outOfMemory;
  } catch (...) {
    return kUnexpected;
  }
}

} // namespace
} // namespace lumadrv

using namespace lumadrv;

// C linkage keeps the export names unmangled, and default visibility keeps them exported even when
// the rest of the library hides its symbols.
#define LUMA_EXPORT extern "C" __attribute__((visibility("default")))

LUMA_EXPORT int32_t _Init() {
  // The status window is cleared before starting, so notices go to no window until
  // _SetDeviceStatusHWnd names one. start returns kOk without work when the manager is already
  // running.
  setStatusWindowHandle(0);
  return guarded(kOutOfMemory, [] { return DeviceManager::instance().start(); });
}

LUMA_EXPORT int32_t _Terminate() {
  return guarded(kOutOfMemory, [] { return DeviceManager::instance().terminate(); });
}

LUMA_EXPORT int32_t _CheckID(const char16_t *id) {
  if (!id) return kFail;
  // Read no further than one unit past the 42 of a valid id: no copy of a long text is made.
  size_t n = 0;
  while (n <= 42 && id[n]) ++n;
  // After the scan n is at most 43, and only exactly 42 passes, so id[5] lies inside the counted
  // units. For example, "UareU\" followed by 36 units gives n = 42.
  if (n != 42 || id[5] != u'\\') return kFail;
  const char16_t *prefix = u"uareu";
  for (int i = 0; i < 5; ++i) {
    char16_t c = id[i];
    // Only ASCII capitals are folded ('A' + 32 is 'a'), so "UAREU", "uareu" and "UaReU" all match
    // the prefix.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != prefix[i]) return kFail;
  }
  return kOk;
}

LUMA_EXPORT int32_t _GetDeviceCount(int32_t *count) {
  if (!count) return kInvalidArg;
  *count = DeviceManager::instance().count();
  return kOk;
}

LUMA_EXPORT int32_t _EnumDeviceIDs(int32_t capacity, oa_str **slots, int32_t *count) {
  if (!slots || !count) return kInvalidArg;
  return guarded(kOutOfMemory, [&] {
    std::vector<std::u16string> ids = DeviceManager::instance().ids();
    // A capacity below the list size fails without writing any slot or the count. For example,
    // capacity 2 with 3 readers gives kInvalidArg.
    if (capacity < static_cast<int32_t>(ids.size())) return kInvalidArg;
    // Every id or none: an id that cannot be made fails the call, and the
    // strings made before it are given back.
    std::vector<oa_str *> made(ids.size(), nullptr);
    for (size_t k = 0; k < ids.size(); ++k) {
      made[k] = oa_str_alloc(ids[k].data(), static_cast<uint32_t>(ids[k].size()));
      if (!made[k]) {
        for (size_t j = 0; j < k; ++j) oa_str_free(made[j]);
        return kOutOfMemory;
      }
    }
    // Slots are written only after every string was made, so the caller never sees a partial set.
    // With no readers no slot is touched and *count becomes 0.
    for (size_t k = 0; k < made.size(); ++k) slots[k] = made[k];
    *count = static_cast<int32_t>(ids.size());
    return kOk;
  });
}

LUMA_EXPORT int32_t _CreateScannerImpl(ScannerImpl **scanner) {
  if (!scanner) return kInvalidArg;
  *scanner = nullptr;
  // Whatever keeps the object from being made, the layer gets no object and E_OUTOFMEMORY.
  return guarded(kOutOfMemory, [&] {
    *scanner = new (std::nothrow) UareUScanner;
    // The constructor may still throw. guarded catches that before the assignment, so *scanner
    // stays null, and the outer comparison reports kUnexpected as kOutOfMemory as well.
    return *scanner ? kOk : kOutOfMemory;
  }) == kOk ? kOk : kOutOfMemory;
}

LUMA_EXPORT int32_t _SetDeviceStatusHWnd(intptr_t window) {
  // Because the window is stored before start, the notice thread of a manager started here reports
  // to it. When the manager is already running, start returns kOk and only the window changes.
  setStatusWindowHandle(window);
  return guarded(kOutOfMemory, [] { return DeviceManager::instance().start(); });
}

LUMA_EXPORT int32_t _GetErrDescr(int32_t code, char *buffer, int32_t size) {
  // For example, 0x80042F05 lies in the range and maps to 3840 + 5 = 3845, "Write error". The
  // accepted range reaches numbers 3840 through 4095.
  uint32_t u = static_cast<uint32_t>(code);
  if (u < 0x80042F00u || u > 0x80042FFFu || !buffer || size <= 0) return 0;
  const char *text = loadString(static_cast<int32_t>(3840 + (u - 0x80042F00u)));
  if (!text) return 0;
  // The copy is cut to size - 1 characters and always ends with a zero. With size 1 the buffer
  // gets only the terminator and the result is 0, the same as for an unknown code.
  size_t n = std::min(std::strlen(text), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
  // Returns the number of characters copied, not counting the terminator.
  return static_cast<int32_t>(n);
}
