#include "testsupport/FailingAllocations.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long t_allocationsLeft = -1;  // -1: none fails

void *allocate(std::size_t n) noexcept {
  if (t_allocationsLeft == 0) return nullptr;
  if (t_allocationsLeft > 0) --t_allocationsLeft;
  return std::malloc(n ? n : 1);
}
} // namespace

namespace testsupport {
FailingAllocations::FailingAllocations(long allowed) { t_allocationsLeft = allowed; }
FailingAllocations::~FailingAllocations() { t_allocationsLeft = -1; }
} // namespace testsupport

// Every form is replaced, so that each allocation is paired with its own release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t n) {
  if (void *p = allocate(n)) return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t n) {
  if (void *p = allocate(n)) return p;
  throw std::bad_alloc();
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return allocate(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return allocate(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
#pragma GCC diagnostic pop
