// Allocations on one thread can be made to fail, from the n-th on, to see how
// code meets out-of-memory; other threads allocate as usual. Link the
// talvenox::failing_allocations object library: it replaces operator new.
#ifndef TESTSUPPORT_FAILING_ALLOCATIONS_H
#define TESTSUPPORT_FAILING_ALLOCATIONS_H

namespace testsupport {

// While alive, this thread's allocations after the first `allowed` fail.
struct FailingAllocations {
  explicit FailingAllocations(long allowed);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations &) = delete;
  FailingAllocations &operator=(const FailingAllocations &) = delete;
};

} // namespace testsupport

#endif
