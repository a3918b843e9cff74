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
  return reinterpret_cast<F>(QdxOrdinal(ordinal));
}

void *testDriver() {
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
    setDriver(0, 8);
    ASSERT_EQ(op<int32_t (*)()>(QDX_INITIALIZE)(), 0);
  }
  void TearDown() override {
    setDriver(0, 8);
    op<int32_t (*)()>(QDX_FINALIZE)();
  }
};

} // namespace

TEST_F(LayerTest, ADriverWhoseCountFailsIsAFailureNotAnAbsence) {
  int32_t n = 0;
  ASSERT_EQ(op<int32_t (*)(int32_t *)>(QDX_COUNT)(&n), 0);
  EXPECT_EQ(n, 2); // "File" and the driver's reader
  setDriver(1, 8);
  EXPECT_LT(op<int32_t (*)(int32_t *)>(QDX_COUNT)(&n), 0);
  oa_str *slots[4] = {};
  int32_t filled = 0;
  EXPECT_LT(op<int32_t (*)(int32_t, oa_str **, int32_t *)>(QDX_LIST_IDS)(4, slots, &filled), 0);
  for (oa_str *s : slots) oa_str_free(s);
}
