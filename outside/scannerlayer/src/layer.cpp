// The scanner layer: driver plug-ins, the pseudo scanner "File", captures.
#include "qdx/qdx.h"

#include "lumadrv/lumadrv.h"
#include "winsys/winsys.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The layer's own failure codes. Codes returned by a driver are passed back to the caller
// unchanged.
constexpr int32_t kFailed = -1;
constexpr int32_t kBadArgument = -2;
constexpr int32_t kUnknownHandle = -3;
// The pseudo scanner has no driver behind it. It gets a capture without a scanner, and only
// qdxFeedFile gives such captures images.
const std::u16string kFileId = u"File";

// Entry points bound from one driver library. A library is kept only if all eight resolve and its
// init succeeds.
struct Plugin {
  void *module = nullptr;
  LumaInitFn init;
  LumaTerminateFn terminate;
  LumaCheckIdFn checkId;
  LumaGetDeviceCountFn count;
  LumaEnumDeviceIdsFn enumIds;
  LumaCreateScannerFn create;
  LumaSetStatusWindowFn setStatusWindow;
  LumaGetErrDescrFn errorText;
};

// State behind one handle. It is held by shared_ptr, so a notice in progress, or a call that found
// the capture, keeps it alive after qdxClose has removed it from g_captures.
struct Capture {
  std::u16string id;
  Plugin *plugin = nullptr;
  lumadrv::ScannerImpl *scanner = nullptr; // null for "File"
  void *context = nullptr;
  QdxImageNotice image = nullptr;
  QdxStatusNotice status = nullptr;
  // Set by qdxStart and cleared by qdxStop. Only qdxFeedFile reads it, to choose which File
  // captures get an image.
  std::atomic<bool> running{false};
  // A list rather than a set: nested deliveries on one thread each push one entry and endDelivery
  // removes one.
  std::vector<std::thread::id> delivering; // notices under way, by thread (under g_mutex)
  // Closed from within one of its own notices: the scanner is deleted once
  // that notice returns, as the pixels it hands over belong to the scanner.
  bool closedInDelivery = false; // under g_mutex
};

// The shared state is never destroyed: a program that leaves without
// finalizing still gets notices on the readers' threads while exit runs.
std::recursive_mutex &g_mutex = *new std::recursive_mutex;
// Nesting count. Only the first qdxInitialize sets up and only the last qdxFinalize tears down.
int g_initCount = 0;
std::vector<Plugin> &g_plugins = *new std::vector<Plugin>;
winsys::WindowHandle g_statusWindow = 0;
void *g_monitorContext = nullptr;
QdxMonitorNotice g_monitor = nullptr;
std::map<int32_t, std::shared_ptr<Capture>> &g_captures = *new std::map<int32_t, std::shared_ptr<Capture>>;
// Handles start at 1 and grow without reuse, so a closed handle stays unknown.
int32_t g_nextHandle = 1;
std::vector<std::thread::id> &g_monitorDelivering = *new std::vector<std::thread::id>; // monitor notices under way, by thread (under g_mutex)
// A condition_variable_any because it waits on the recursive mutex. It is signalled whenever any
// delivery ends.
std::condition_variable_any &g_delivered = *new std::condition_variable_any;

// Under g_mutex: a delivery has ended.
void endDelivery(std::vector<std::thread::id> &delivering) {
  // Removes only one entry for this thread, matching the single push made when the delivery began.
  auto it = std::find(delivering.begin(), delivering.end(), std::this_thread::get_id());
  if (it != delivering.end()) delivering.erase(it);
  g_delivered.notify_all();
}

// Waits until no other thread is inside a delivery of the list. One on this
// thread is the caller itself stopping from within its notice: it must not wait.
void awaitDeliveries(std::unique_lock<std::recursive_mutex> &lock, const std::vector<std::thread::id> &delivering) {
  // Satisfied when the list is empty or holds only this thread's own deliveries.
  g_delivered.wait(lock, [&] {
    return std::all_of(delivering.begin(), delivering.end(),
                       [](std::thread::id t) { return t == std::this_thread::get_id(); });
  });
}

std::string pluginFolder() {
  // A non-empty QDX_PLUGIN_DIR overrides the folder. An empty value is ignored.
  if (const char *dir = std::getenv("QDX_PLUGIN_DIR"); dir && *dir) return dir;
  Dl_info info{};
  // dladdr on QdxOrdinal gives the path of the library containing the layer. For
  // "/opt/lib/libqdx.so" this returns "/opt/lib/scanners". A path without '/' makes rfind+1 zero,
  // which yields the relative "scanners".
  if (!dladdr(reinterpret_cast<void *>(&QdxOrdinal), &info) || !info.dli_fname) return "scanners";
  std::string self(info.dli_fname);
  return self.substr(0, self.rfind('/') + 1) + "scanners";
}

template <typename T>
bool bindFn(void *module, T &slot, const char *name) {
  // The slot becomes null when the symbol is missing, so the result reports whether it was found.
  slot = reinterpret_cast<T>(dlsym(module, name));
  return slot != nullptr;
}

void loadPlugins() {
  std::string dir = pluginFolder();
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    // Only names ending in ".so" with at least one character before it are tried.
    if (n.size() > 3 && n.compare(n.size() - 3, 3, ".so") == 0) names.push_back(n);
  }
  closedir(d);
  // Sorting fixes the order in which drivers are asked. That order decides which driver claims an
  // id in qdxOpen and the order of ids in qdxListIds.
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) {
    // Never unmapped: a caller that finalises from within a notice is still
    // running on the driver's thread, which returns through the driver.
    void *m = dlopen((dir + "/" + n).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m) continue; // junk in the folder
    Plugin p;
    p.module = m;
    // A bitwise & rather than && makes every lookup run, and the result is false if any one
    // failed.
    bool ok = bindFn(m, p.init, "_Init") & bindFn(m, p.terminate, "_Terminate") & bindFn(m, p.checkId, "_CheckID") &
              bindFn(m, p.count, "_GetDeviceCount") & bindFn(m, p.enumIds, "_EnumDeviceIDs") &
              bindFn(m, p.create, "_CreateScannerImpl") & bindFn(m, p.setStatusWindow, "_SetDeviceStatusHWnd") &
              bindFn(m, p.errorText, "_GetErrDescr");
    // init is called only on a complete table. A negative init drops the library like a missing
    // symbol does.
    if (!ok || p.init() < 0) {
      dlclose(m);
      continue;
    }
    g_plugins.push_back(p);
  }
}

// Device notices of the drivers, on their plug-and-play threads.
intptr_t statusWindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  // Only device notices are handled; any other message is answered with 0.
  if (msg != lumadrv::kMsgDevice) return 0;
  auto *id = reinterpret_cast<oa_str *>(lParam);
  QdxMonitorNotice fn;
  void *ctx;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    fn = g_monitor;
    ctx = g_monitorContext;
    // The notice is copied and this thread registered under the lock, then called without it, so
    // qdxMonitor can see the delivery and wait for it.
    if (fn) g_monitorDelivering.push_back(std::this_thread::get_id());
  }
  if (fn) {
    fn(ctx, static_cast<int32_t>(wParam), id);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    endDelivery(g_monitorDelivering);
  }
  // The id is freed once the notice returns, so the notice may not keep the pointer.
  oa_str_free(id);
  return 0;
}

std::shared_ptr<Capture> captureOf(int32_t handle) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto it = g_captures.find(handle);
  // Returns a shared_ptr copy, so the caller keeps using the capture even if qdxClose erases it
  // meanwhile.
  return it == g_captures.end() ? nullptr : it->second;
}

// Under g_mutex: true while this thread delivers a notice of the capture.
bool deliveringHere(const Capture &c) {
  return std::find(c.delivering.begin(), c.delivering.end(), std::this_thread::get_id()) != c.delivering.end();
}

// Runs one notice of a driver capture. A capture closed from within it keeps
// its scanner, and so the pixels under the notice, until the notice returns.
template <typename Fn, typename... Args>
void deliverDriverNotice(uint32_t key, Fn Capture::*which, Args... args) {
  std::shared_ptr<Capture> c;
  Fn fn = nullptr;
  void *ctx = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_captures.find(static_cast<int32_t>(key));
    // Dropped when the handle is closed or the chosen notice is null, for example after qdxStop
    // cleared it.
    if (it == g_captures.end() || !(it->second.get()->*which)) return;
    c = it->second;
    fn = c.get()->*which, ctx = c->context;
    c->delivering.push_back(std::this_thread::get_id());
  }
  // Called without g_mutex, so qdxStop and qdxClose on other threads are not blocked while the
  // caller's code runs.
  fn(ctx, args...);
  lumadrv::ScannerImpl *closed = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    endDelivery(c->delivering);
    // Only the outermost delivery on this thread takes the deferred scanner. Swapping it out of
    // the capture makes it deleted exactly once.
    if (c->closedInDelivery && !deliveringHere(*c)) std::swap(closed, c->scanner);
  }
  // Deleted after the lock is released. When nothing was deferred, closed is null and the delete
  // does nothing.
  delete closed; // from within its own sink, which the driver allows
}

// Driver sinks: the key is the layer's handle.
void onDriverImage(uint32_t key, int32_t w, int32_t h, const uint8_t *pixels) {
  // The image arguments are widened to intptr_t, the same form qdxFeedFile passes to image
  // notices.
  deliverDriverNotice(key, &Capture::image, intptr_t(w), intptr_t(h), reinterpret_cast<intptr_t>(pixels));
}

void onDriverStatus(uint32_t key, int32_t status) { deliverDriverNotice(key, &Capture::status, status); }

int32_t qdxInitialize() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  // A nested initialize only counts and returns 0.
  if (g_initCount++ > 0) return 0;
  g_statusWindow = winsys::createWindow(statusWindowProc);
  loadPlugins();
  // Each driver is given the status window, so its device notices reach statusWindowProc.
  for (Plugin &p : g_plugins) p.setStatusWindow(g_statusWindow);
  return 0;
}

int32_t qdxFinalize() {
  std::vector<std::shared_ptr<Capture>> captures;
  std::vector<Plugin> plugins;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Finalizing more often than initializing gives kFailed. Only the last matching call goes on
    // to tear down.
    if (g_initCount == 0) return kFailed;
    if (--g_initCount > 0) return 0;
    // Captures and drivers are moved out under the lock, then torn down after it is released.
    for (auto &[h, c] : g_captures) captures.push_back(c);
    g_captures.clear();
    plugins.swap(g_plugins);
    // The monitor is cleared without waiting, unlike qdxMonitor.
    g_monitor = nullptr;
  }
  for (auto &c : captures) delete c->scanner; // stops and closes
  for (Plugin &p : plugins) {
    p.terminate();
    dlclose(p.module);
  }
  winsys::destroyWindow(g_statusWindow);
  g_statusWindow = 0;
  return 0;
}

int32_t qdxCount(int32_t *count) {
  if (!count) return kBadArgument;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (g_initCount == 0) return kFailed;
  // Starts at 1 for "File", so the result is at least 1 even with no drivers. One driver reporting
  // one reader gives 2.
  int32_t total = 1; // "File"
  for (Plugin &p : g_plugins) {
    int32_t n = 0;
    // A driver that cannot count is a failure, not a driver without readers.
    if (int32_t rc = p.count(&n); rc < 0) return rc;
    // A non-negative result with a count of zero or less adds nothing.
    if (n > 0) total += n;
  }
  *count = total;
  return 0;
}

int32_t qdxListIds(int32_t capacity, oa_str **slots, int32_t *filled) {
  if (!slots || !filled || capacity < 0) return kBadArgument;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (g_initCount == 0) return kFailed;
  int32_t k = 0;
  // "File" always comes first when there is room for at least one id.
  if (k < capacity) slots[k++] = oa_str_alloc(kFileId.data(), static_cast<uint32_t>(kFileId.size()));
  // A driver that fails to count or list is a failure, not a driver without readers.
  auto fail = [&](int32_t rc) {
    // On failure, every string stored so far (the "File" id and earlier drivers' ids) is freed and
    // its slot nulled, and filled is 0, so the caller owns nothing.
    for (int32_t i = 0; i < k; ++i) {
      oa_str_free(slots[i]);
      slots[i] = nullptr;
    }
    *filled = 0;
    return rc;
  };
  for (Plugin &p : g_plugins) {
    int32_t n = 0;
    if (int32_t rc = p.count(&n); rc < 0) return fail(rc);
    if (n <= 0) continue;
    // Four extra slots leave room if the driver reports more ids at enumeration than it counted a
    // moment before.
    std::vector<oa_str *> ids(static_cast<size_t>(n) + 4, nullptr);
    int32_t got = 0;
    if (int32_t rc = p.enumIds(static_cast<int32_t>(ids.size()), ids.data(), &got); rc < 0) return fail(rc);
    for (int32_t i = 0; i < got; ++i) {
      // Ids beyond capacity are freed, and filled counts only stored ids. Capacity 2 with "File"
      // and three driver ids stores "File" and the first id, and frees the other two.
      if (k < capacity) slots[k++] = ids[static_cast<size_t>(i)];
      else oa_str_free(ids[static_cast<size_t>(i)]);
    }
  }
  *filled = k;
  return 0;
}

int32_t qdxMonitor(void *context, QdxMonitorNotice notice) {
  std::unique_lock<std::recursive_mutex> lock(g_mutex);
  if (g_initCount == 0) return kFailed;
  g_monitor = notice;
  // A null notice also clears the context, so no stale context survives.
  g_monitorContext = notice ? context : nullptr;
  // The caller may free the old context once this returns.
  awaitDeliveries(lock, g_monitorDelivering);
  return 0;
}

int32_t qdxOpen(const oa_str *id, int32_t *handle) {
  if (!id || !handle) return kBadArgument;
  // The id is copied before the lock is taken; only the copy is used afterwards.
  std::u16string text(id, oa_str_len(id));
  auto c = std::make_shared<Capture>();
  c->id = text;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (g_initCount == 0) return kFailed;
  // "File" skips the drivers and gets a capture with no scanner.
  if (text != kFileId) {
    for (Plugin &p : g_plugins) {
      // The first driver, in sorted name order, whose check returns 0 claims the id.
      if (p.checkId(text.c_str()) != 0) continue;
      lumadrv::ScannerImpl *s = nullptr;
      // A driver that reports success but gives no scanner counts as kFailed.
      if (int32_t rc = p.create(&s); rc < 0 || !s) return rc < 0 ? rc : kFailed;
      // If the scanner refuses the id, it is deleted and the driver's code returned.
      if (int32_t rc = s->SetId(text.c_str()); rc < 0) {
        delete s;
        return rc;
      }
      c->plugin = &p;
      c->scanner = s;
      break;
    }
    // An id that no driver claims gives kFailed, and no handle is issued.
    if (!c->scanner) return kFailed;
  }
  *handle = g_nextHandle++;
  g_captures[*handle] = c;
  return 0;
}

int32_t qdxConfigure(int32_t handle, int32_t direct) {
  auto c = captureOf(handle);
  if (!c) return kUnknownHandle;
  // Any value other than 1 is passed as 0. For "File" the setting is accepted and ignored.
  if (c->scanner) return c->scanner->SetDirectNotify(direct == 1 ? 1 : 0);
  return 0;
}

int32_t qdxSetNotices(int32_t handle, void *context, QdxImageNotice image, QdxStatusNotice status, int32_t) {
  auto c = captureOf(handle);
  if (!c) return kUnknownHandle;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // The three are set together under the lock, so a delivery never pairs one capture's context
    // with another's notice.
    c->context = context;
    c->image = image;
    c->status = status;
  }
  if (c->scanner) {
    uint32_t key = static_cast<uint32_t>(handle);
    // The driver gets both sinks whenever either notice is set. deliverDriverNotice then drops the
    // one left null. The key is the handle, which is how the sinks find the capture.
    if (image || status) return c->scanner->Advise(key, &onDriverImage, &onDriverStatus, nullptr);
    return c->scanner->Advise(key, nullptr, nullptr, nullptr);
  }
  return 0;
}

int32_t qdxStart(int32_t handle) {
  auto c = captureOf(handle);
  if (!c) return kUnknownHandle;
  if (c->scanner) {
    if (int32_t rc = c->scanner->Start(); rc < 0) return rc;
  }
  // Marked running only after the driver started, so a failed start leaves a File-style feed
  // skipping nothing extra.
  c->running = true;
  return 0;
}

int32_t qdxStop(int32_t handle) {
  auto c = captureOf(handle);
  if (!c) return kUnknownHandle;
  // Cleared first, so qdxFeedFile hands no new image to this capture.
  c->running = false;
  int32_t rc = c->scanner ? c->scanner->Stop() : 0;
  std::unique_lock<std::recursive_mutex> lock(g_mutex);
  // With the notices cleared, later driver notices for this handle are dropped in
  // deliverDriverNotice.
  c->image = nullptr;
  c->status = nullptr;
  awaitDeliveries(lock, c->delivering); // a notice under way on another thread
  // The driver's stop failure is reported only after the wait.
  return rc < 0 ? rc : 0;
}

int32_t qdxClose(int32_t handle) {
  std::shared_ptr<Capture> c;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_captures.find(handle);
    if (it == g_captures.end()) return kUnknownHandle;
    c = it->second;
    // Erased first, so no new notice can find the capture.
    g_captures.erase(it);
    // Deleting the scanner now would free the pixels of the notice this thread is inside.
    // deliverDriverNotice deletes it when that notice returns.
    if (deliveringHere(*c)) {
      c->closedInDelivery = true; // the scanner goes when that notice returns
      return 0;
    }
  }
  // Deleted outside the lock. For "File" the scanner is null.
  delete c->scanner;
  return 0;
}

using LoadImageFn = int32_t (*)(const char *, int32_t *, int32_t *, oa_variant *);

LoadImageFn vistrelLoader() {
  // Resolved once, on first use. A failed lookup is cached as null too, so it is not retried.
  static LoadImageFn fn = [] {
    Dl_info info{};
    void *h = nullptr;
    if (dladdr(reinterpret_cast<void *>(&QdxOrdinal), &info) && info.dli_fname) {
      std::string self(info.dli_fname);
      // The library is looked for beside the layer first, then through the default search path.
      h = dlopen((self.substr(0, self.rfind('/') + 1) + "libvistrel.so").c_str(), RTLD_NOW);
    }
    if (!h) h = dlopen("libvistrel.so", RTLD_NOW);
    return h ? reinterpret_cast<LoadImageFn>(dlsym(h, "VBLoadImageFromFile")) : nullptr;
  }();
  return fn;
}

int32_t qdxFeedFile(const char *path) {
  if (!path) return kBadArgument;
  std::vector<std::shared_ptr<Capture>> files;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto &[h, c] : g_captures)
      if (!c->scanner && c->running) files.push_back(c);
  }
  // Returns -2 before loading anything when no "File" capture is running. The component test
  // checks that value.
  if (files.empty()) return -2;
  LoadImageFn load = vistrelLoader();
  if (!load) return kFailed;
  int32_t w = 0, h = 0;
  oa_variant image;
  oa_variant_init(&image);
  // A load error or an image with no width or height fails, and the variant is still cleared.
  if (load(path, &w, &h, &image) != 0 || w <= 0 || h <= 0) {
    oa_variant_clear(&image);
    return kFailed;
  }
  oa_array *a = oa_variant_array(&image, OA_UI1);
  void *data = nullptr;
  // The image must hold at least w*h bytes, one per pixel.
  if (!a || a->count < static_cast<uint32_t>(w) * static_cast<uint32_t>(h) || oa_array_access(a, &data) != 0) {
    oa_variant_clear(&image);
    return kFailed;
  }
  for (auto &c : files) {
    QdxImageNotice fn;
    void *ctx;
    {
      std::lock_guard<std::recursive_mutex> lock(g_mutex);
      // Re-checked under the lock, since a stop may have come after the list was taken. Every
      // capture is handed the same pixel buffer in turn.
      fn = c->running ? c->image : nullptr;
      ctx = c->context;
      // Registering the delivery lets qdxStop on another thread wait for this notice.
      if (fn) c->delivering.push_back(std::this_thread::get_id());
    }
    if (fn) {
      fn(ctx, w, h, reinterpret_cast<intptr_t>(data));
      std::lock_guard<std::recursive_mutex> lock(g_mutex);
      endDelivery(c->delivering);
    }
  }
  // The pixels are released only after every notice has returned, so a notice must copy what it
  // keeps.
  oa_array_unaccess(a);
  oa_variant_clear(&image);
  return 0;
}

int32_t qdxErrorText(int32_t code, char *buffer, int32_t size) {
  // A missing buffer or a non-positive size gives 0 without touching the buffer.
  if (!buffer || size <= 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  for (Plugin &p : g_plugins)
    if (int32_t n = p.errorText(code, buffer, size); n > 0) return n;
  // An empty string when no driver knows the code.
  buffer[0] = 0;
  return 0;
}

} // namespace

// The layer's only exported entry. Each operation is found by ordinal, and an unknown ordinal
// gives null.
extern "C" void *QdxOrdinal(uint32_t ordinal) {
  switch (ordinal) {
  case QDX_OPEN: return reinterpret_cast<void *>(&qdxOpen);
  case QDX_LIST_IDS: return reinterpret_cast<void *>(&qdxListIds);
  case QDX_COUNT: return reinterpret_cast<void *>(&qdxCount);
  case QDX_INITIALIZE: return reinterpret_cast<void *>(&qdxInitialize);
  case QDX_CLOSE: return reinterpret_cast<void *>(&qdxClose);
  case QDX_SET_NOTICES: return reinterpret_cast<void *>(&qdxSetNotices);
  case QDX_MONITOR: return reinterpret_cast<void *>(&qdxMonitor);
  case QDX_CONFIGURE: return reinterpret_cast<void *>(&qdxConfigure);
  case QDX_START: return reinterpret_cast<void *>(&qdxStart);
  case QDX_STOP: return reinterpret_cast<void *>(&qdxStop);
  case QDX_FINALIZE: return reinterpret_cast<void *>(&qdxFinalize);
  case QDX_FEED_FILE: return reinterpret_cast<void *>(&qdxFeedFile);
  case QDX_ERROR_TEXT: return reinterpret_cast<void *>(&qdxErrorText);
  default: return nullptr;
  }
}
