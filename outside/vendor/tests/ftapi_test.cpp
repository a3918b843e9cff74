// The FT_* library against a scripted helper process (tests/fake_host.cpp):
// a copy of the library sits beside the fake helper in a folder of its own.
#include "dpfpfns/dpfpfns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Api {
  void *lib = nullptr;
  template <typename F>
  F fn(const char *name) {
    return reinterpret_cast<F>(dlsym(lib, name));
  }
  decltype(&FT_init) init = nullptr;
  decltype(&FT_terminate) terminate = nullptr;
  decltype(&FT_createContext) createContext = nullptr;
  decltype(&FT_closeContext) closeContext = nullptr;
  decltype(&FT_connectDevice) connect = nullptr;
  decltype(&FT_setupUIlink) setupUIlink = nullptr;
  decltype(&FT_acquireImage) acquire = nullptr;
};

// The library loaded from a folder where the fake helper is its dpfp-host.
class FtApiTest : public ::testing::Test {
protected:
  void load(const char *mode, long contexts = 0) {
    char tmpl[] = "/tmp/ftapi_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    fs::copy_file(DPFPFNS_PATH, dir / "libdpFpFns.so");
    fs::copy_file(FAKE_HOST_PATH, dir / "dpfp-host");
    setenv("FAKE_HOST_MODE", mode, 1);
    setenv("FAKE_HOST_CONTEXTS", std::to_string(contexts).c_str(), 1);
    api.lib = dlopen((dir / "libdpFpFns.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(api.lib, nullptr) << dlerror();
    api.init = api.fn<decltype(&FT_init)>("FT_init");
    api.terminate = api.fn<decltype(&FT_terminate)>("FT_terminate");
    api.createContext = api.fn<decltype(&FT_createContext)>("FT_createContext");
    api.closeContext = api.fn<decltype(&FT_closeContext)>("FT_closeContext");
    api.connect = api.fn<decltype(&FT_connectDevice)>("FT_connectDevice");
    api.setupUIlink = api.fn<decltype(&FT_setupUIlink)>("FT_setupUIlink");
    api.acquire = api.fn<decltype(&FT_acquireImage)>("FT_acquireImage");
    ASSERT_EQ(api.init(), FT_OK);
  }
  void TearDown() override {
    if (api.terminate) api.terminate();
    if (!dir.empty()) fs::remove_all(dir);
  }
  Api api;
  fs::path dir;
};

int32_t onNotice(int32_t *, void *) { return 0; }
std::vector<uint8_t> g_image(FT_ACQUIRE_BUFFER_SIZE);
void *onLock(int32_t, void *) { return g_image.data(); }
int32_t onUnlock(int32_t, void *) { return 0; }

} // namespace

// A reader that comes back but cannot be opened again is an error for the
// context, not "no image yet" for ever.
TEST_F(FtApiTest, AFailedReopenIsReported) {
  load("failreopen");
  int32_t ctx = 0;
  ASSERT_EQ(api.createContext(&ctx), FT_OK);
  ASSERT_EQ(api.connect(ctx, 1, 2), FT_OK);
  FT_UI_LINK link{&onNotice, &onLock, &onUnlock, 0, 0, 0, 0, 50, 0};
  ASSERT_EQ(api.setupUIlink(ctx, &link, nullptr), FT_OK);
  std::vector<uint8_t> buffer(FT_ACQUIRE_BUFFER_SIZE);
  int32_t rc = FT_OK, word = 0, flag = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    rc = api.acquire(ctx, 0, static_cast<int32_t>(buffer.size()), buffer.data(), &word, &flag);
    if (rc == FT_ERR_IO) break;
  }
  EXPECT_EQ(rc, FT_ERR_IO);
  EXPECT_EQ(api.closeContext(ctx), FT_OK);
}

// Contexts closed while the library asks the helper to reopen a returning
// reader for the others: the walk over the contexts must survive it.
TEST_F(FtApiTest, ContextsClosedDuringAReplugAreSafe) {
  const long kContexts = 3000; // enough reopen requests to fill the socket
  load("stall", kContexts);
  std::vector<int32_t> ids(static_cast<size_t>(kContexts));
  for (int32_t &id : ids) {
    ASSERT_EQ(api.createContext(&id), FT_OK);
    ASSERT_EQ(api.connect(id, 1, 2), FT_OK);
  }
  // The helper unplugs and replugs the reader, then stops reading: the
  // library's reader thread blocks half way through its reopen requests.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) EXPECT_EQ(api.closeContext(*it), FT_OK);
  // The library still answers; a reader thread lost in a freed context would
  // hold its lock for ever.
  std::atomic<bool> answered{false};
  std::thread probe([&] {
    int32_t fresh = 0;
    if (api.createContext(&fresh) == FT_OK && api.closeContext(fresh) == FT_OK) answered = true;
  });
  for (int i = 0; i < 200 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!answered) {
    std::fprintf(stderr, "the library no longer answers after a replug\n");
    std::_Exit(1);
  }
  probe.join();
}
