// Stands in for the driver's oa_str_alloc: the driver test loads it into the
// global scope before the driver, so the driver's calls come here. Once
// armed, the calls after the first `allowed` answer null, as when memory
// cannot be had; all others go to the caller's own oa_str_alloc.
#include "oleauto/oleauto.h"

#include <atomic>
#include <dlfcn.h>

namespace {
std::atomic<long> g_allowed{-1}; // -1: none fails
} // namespace

extern "C" __attribute__((visibility("default"))) void failing_strings_arm(long allowed) { g_allowed = allowed; }

extern "C" __attribute__((visibility("default"), noinline)) oa_str *oa_str_alloc(const char16_t *units,
                                                                                   uint32_t count) {
  for (long left = g_allowed.load(); left >= 0; left = g_allowed.load()) {
    if (left == 0) return nullptr;
    if (g_allowed.compare_exchange_weak(left, left - 1)) break;
  }
  // The calling library's own definition: a handle's lookup starts with the
  // library itself.
  Dl_info info{};
  if (!dladdr(__builtin_return_address(0), &info) || !info.dli_fname) return nullptr;
  void *caller = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (!caller) return nullptr;
  auto real = reinterpret_cast<oa_str *(*)(const char16_t *, uint32_t)>(dlsym(caller, "oa_str_alloc"));
  dlclose(caller);
  return real && real != &oa_str_alloc ? real(units, count) : nullptr;
}
