// The sanitizer build's leak check at exit, with many threads alive that each
// hold a thread-local block of a library loaded at run time (as the SQL
// drivers' libraries do): with the options every test runs under (see
// TALVENOX_LSAN_OPTIONS) the process survives it. Passes trivially without
// sanitizers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(LeakCheck, ThreadsHoldingLoadedLibrariesThreadLocalsAreAliveAtExit) {
  void *library = dlopen(TLS_MODULE_PATH, RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  auto touch = reinterpret_cast<char *(*)()>(dlsym(library, "touch_area"));
  ASSERT_NE(touch, nullptr);

  // They sleep for the rest of the process: the check must run while they
  // live. Nothing they use is destroyed at exit.
  static std::atomic<int> started{0};
  constexpr int kThreads = 300;
  for (int i = 0; i < kThreads; ++i) {
    std::thread([touch] {
      touch();
      ++started;
      for (;;) pause();
    }).detach();
  }
  while (started.load() < kThreads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace
