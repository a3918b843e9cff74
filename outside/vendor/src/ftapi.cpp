// The FT_* functions: a thin client of the libfprint helper process.
#include "dpfpfns/dpfpfns.h"
#include "wire.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// One reader as announced by the helper's kAdded message. handle is the helper's number for it and
// is what FT_getDeviceList hands out; guid is what lets a context find the same reader again after
// it is unplugged.
struct Device {
  uint64_t handle;
  std::string guid, driver, name;
};

// One captured image: pixels holds width x height bytes, and when is its arrival time, which
// FT_flushFpImages compares with half a second ago.
struct Touch {
  int32_t width, height, dpi;
  std::vector<uint8_t> pixels;
  Clock::time_point when;
};

// State of one FT_createContext id, used only under g_mutex. The reader thread fills touches and
// notices, and FT_acquireImage drains them.
struct Context {
  uint64_t handle = 0;     // 0: not connected
  std::string guid;        // the reader, kept across unplugging
  bool present = false;    // the reader is attached
  int openResult = -1;     // reply of the helper to kOpen, -1 while waiting
  FT_UI_LINK link{};
  void *object = nullptr;
  bool linked = false;
  std::deque<Touch> touches;
  std::deque<int32_t> notices; // UI link notice codes to deliver
  // Size and density of the last image FT_acquireImage delivered. Before any image they read 0 x 0
  // at 500 dpi.
  int32_t lastWidth = 0, lastHeight = 0, lastDpi = 500;
};

// The state the reader thread uses is never destroyed: a program may exit
// without FT_terminate, and the thread still running then must neither abort
// the exit (a joinable std::thread) nor find its lists and lock gone.
std::mutex &g_mutex = *new std::mutex;
// Signalled whenever the reader thread changes state. FT_init waits on it for kReady,
// FT_connectDevice for kOpened, and FT_acquireImage for touches and notices.
std::condition_variable &g_changed = *new std::condition_variable;
// Set by the helper's kReady and cleared when the connection ends. Functions that need the helper
// return FT_ERR_NOT_INITIALIZED while it is false.
bool g_started = false;
int g_fd = -1;
pid_t g_child = -1;
std::thread &g_reader = *new std::thread;
std::vector<Device> &g_devices = *new std::vector<Device>;
std::map<int32_t, Context> &g_contexts = *new std::map<int32_t, Context>;
// Context ids count up from 1 and are not reused within a process, so a closed id stays invalid.
int32_t g_nextContext = 1;
FT_PnpNotice g_pnp = nullptr;
void *g_pnpContext = nullptr;
// Serialises writes to the socket so messages from different threads do not interleave. Callers
// send only after releasing g_mutex.
std::mutex &g_sendMutex = *new std::mutex;

// Sends a message whose payload is only the 8-byte reader handle. It does nothing once
// FT_terminate has set g_fd to -1.
void sendToHost(uint32_t type, uint64_t handle) {
  std::lock_guard<std::mutex> lock(g_sendMutex);
  if (g_fd >= 0) wire::send(g_fd, type, &handle, 8);
}

// Copies the callback and its context under the lock and calls it without the lock, so the
// callback may call FT_* functions that take g_mutex. The record is the type at byte 0, four zero
// bytes, then the handle at byte 8.
void notifyPnp(int32_t type, uint64_t handle) {
  FT_PnpNotice fn;
  void *ctx;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    fn = g_pnp;
    ctx = g_pnpContext;
  }
  if (!fn) return;
  uint8_t record[16] = {};
  std::memcpy(record, &type, 4);
  std::memcpy(record + 8, &handle, 8);
  fn(record, ctx);
}

// Body of the library's own thread: it receives helper messages until the socket fails or
// FT_terminate shuts it down. Each payload starts with the 8-byte handle, and a 32-bit code
// follows at byte 8 where the message has one.
void readerLoop(int fd) {
  uint32_t type;
  std::vector<uint8_t> p;
  while (wire::receive(fd, type, p)) {
    uint64_t handle = 0;
    if (p.size() >= 8) std::memcpy(&handle, p.data(), 8);
    int32_t code = 0;
    if (p.size() >= 12) std::memcpy(&code, p.data() + 8, 4);
    std::unique_lock<std::mutex> lock(g_mutex);
    switch (type) {
    case wire::kReady:
      g_started = true;
      break;
    case wire::kAdded: {
      if (p.size() < sizeof(wire::Device)) break;
      wire::Device rec;
      std::memcpy(&rec, p.data(), sizeof rec);
      // Forces a terminator into each fixed-size text field, so a record without one cannot run
      // past its array.
      rec.guid[sizeof rec.guid - 1] = rec.driver[sizeof rec.driver - 1] = rec.name[sizeof rec.name - 1] = 0;
      g_devices.push_back(Device{rec.handle, rec.guid, rec.driver, rec.name});
      // A context whose reader comes back is bound to it again. The requests
      // go out after the walk: a context may be closed while we send.
      int reopen = 0;
      for (auto &[id, c] : g_contexts) {
        // Only a context that lost its reader and still remembers its guid is rebound.
        // FT_disconnectDevice clears the guid, so a disconnected context is not.
        if (!c.present && !c.guid.empty() && c.guid == rec.guid) {
          c.handle = rec.handle;
          c.present = true;
          c.openResult = -1; // the helper's answer to this reopen is recorded
          c.notices.push_back(0);
          ++reopen;
        }
      }
      g_changed.notify_all();
      lock.unlock();
      for (int i = 0; i < reopen; ++i) sendToHost(wire::kOpen, rec.handle);
      notifyPnp(0, rec.handle);
      // Skips the notify_all at the end of the loop, which already ran before the lock was
      // released.
      continue;
    }
    case wire::kRemoved:
      for (auto &[id, c] : g_contexts)
        if (c.handle == handle && c.present) {
          c.present = false;
          // The gone reader's touches are dropped. The context keeps its handle and guid, so a
          // kAdded with the same guid can bind it again.
          c.touches.clear();
          c.notices.push_back(1);
        }
      lock.unlock();
      notifyPnp(1, handle); // the list still has it, so the receiver can name it
      lock.lock();
      // Erased after the notice, with the lock taken again because the callback ran without it.
      std::erase_if(g_devices, [&](const Device &d) { return d.handle == handle; });
      break;
    case wire::kOpened:
      for (auto &[id, c] : g_contexts)
        if (c.handle == handle && c.openResult < 0) c.openResult = code;
      break;
    case wire::kImage: {
      // The payload is the handle, then width, height and dpi words at bytes 8, 12 and 16, then
      // the pixels from byte 20. A 256 x 360 image arrives as 20 + 92160 = 92180 bytes; any other
      // length is ignored.
      if (p.size() < 20) break;
      int32_t w, h, dpi;
      std::memcpy(&w, p.data() + 8, 4);
      std::memcpy(&h, p.data() + 12, 4);
      std::memcpy(&dpi, p.data() + 16, 4);
      if (w <= 0 || h <= 0 || p.size() - 20 != static_cast<size_t>(w) * static_cast<size_t>(h)) break;
      for (auto &[id, c] : g_contexts) {
        if (c.handle != handle || !c.present) continue;
        if (c.touches.size() >= 4) c.touches.pop_front(); // a reader nobody reads keeps the latest
        c.touches.push_back(Touch{w, h, dpi, std::vector<uint8_t>(p.begin() + 20, p.end()), Clock::now()});
      }
      break;
    }
    case wire::kRetry:
      for (auto &[id, c] : g_contexts)
        if (c.handle == handle) c.notices.push_back(8);
      break;
    case wire::kFinger:
      for (auto &[id, c] : g_contexts)
        if (c.handle == handle) c.notices.push_back(code ? 2 : 3);
      break;
    default:
      break;
    }
    g_changed.notify_all();
  }
  // Reached when receive fails, because the helper exited or FT_terminate shut the socket down.
  // Waiters wake and see g_started or present false.
  std::lock_guard<std::mutex> lock(g_mutex);
  g_started = false; // the helper is gone: no devices any more
  g_devices.clear();
  for (auto &[id, c] : g_contexts) c.present = false;
  g_changed.notify_all();
}

// Finds the helper next to the library that holds FT_init. dladdr gives that library's file name,
// which is returned through library. The helper is tried in the library's directory, its parent,
// and a libexec subdirectory of the parent; for /a/lib/x.so the first try is /a/lib/dpfp-host.
// Returns empty if none is executable.
std::string hostPath(std::string &library) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&FT_init), &info) || !info.dli_fname) return {};
  library = info.dli_fname;
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so dir is empty and the names are
  // tried relative to the working directory.
  std::string dir = library.substr(0, library.rfind('/') + 1);
  for (const char *rel : {"dpfp-host", "../dpfp-host", "../libexec/talvenox/dpfp-host"})
    if (access((dir + rel).c_str(), X_OK) == 0) return dir + rel;
  return {};
}

// Returns a pointer into the map that stays valid only until that entry is erased. Callers that
// drop g_mutex therefore look the context up again afterwards.
Context *contextOf(int32_t id) {
  auto it = g_contexts.find(id);
  return it == g_contexts.end() ? nullptr : &it->second;
}

} // namespace

extern "C" {

int32_t FT_getVersionInfo(int32_t record[4]) {
  if (!record) return FT_ERR_BAD_PARAMETER;
  // Word 1 is nonzero, which the header defines as interface level 2.
  record[0] = 1, record[1] = 2, record[2] = 0, record[3] = 94;
  return FT_OK;
}

int32_t FT_getVersion(int32_t words[3]) {
  if (!words) return FT_ERR_BAD_PARAMETER;
  words[0] = 1, words[1] = 2, words[2] = 94;
  return FT_OK;
}

int32_t FT_init(void) {
  std::unique_lock<std::mutex> lock(g_mutex);
  // A second call while the helper runs succeeds without starting another.
  if (g_fd >= 0) return FT_OK;
  std::string library;
  std::string host = hostPath(library);
  if (host.empty()) return FT_ERR_NOT_INITIALIZED;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return FT_ERR_IO;
  // The helper's end is the only descriptor it inherits.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets its socket as descriptor 3. The dup2 copy lacks close-on-exec while both
  // originals carry it, so fd 3 is the only end of the pair that survives exec.
  posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
  std::string fdText = "3";
  char *argv[] = {host.data(), library.data(), fdText.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its copy of the helper's end, so reads on sv[0] see end of file once the
  // helper exits.
  close(sv[1]);
  if (rc != 0) {
    close(sv[0]);
    return FT_ERR_IO;
  }
  g_fd = sv[0];
  g_child = pid;
  g_reader = std::thread(readerLoop, g_fd);
  // Waits up to 20 seconds for kReady. FT_terminate takes g_mutex itself, so the lock is released
  // first.
  if (!g_changed.wait_for(lock, std::chrono::seconds(20), [] { return g_started; })) {
    lock.unlock();
    FT_terminate();
    return FT_ERR_TIMEOUT;
  }
  return FT_OK;
}

int32_t FT_terminate(void) {
  std::thread reader;
  pid_t child;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_fd < 0) return FT_OK;
    // Shutting the socket down makes the reader thread's receive fail. The join then happens
    // without g_mutex, because readerLoop takes that lock for each message and at exit.
    shutdown(g_fd, SHUT_RDWR);
    reader = std::move(g_reader);
    child = g_child;
  }
  if (reader.joinable()) reader.join();
  std::lock_guard<std::mutex> lock(g_mutex);
  close(g_fd);
  g_fd = -1;
  if (child > 0) {
    int status;
    // Gives the helper up to 100 polls of 20 ms, two seconds in all, to exit, then kills and reaps
    // it.
    for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i) usleep(20000);
    if (waitpid(child, &status, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
  }
  g_child = -1;
  g_started = false;
  g_devices.clear();
  // Every context id becomes invalid; later calls with them give FT_ERR_INVALID_CONTEXT.
  g_contexts.clear();
  g_pnp = nullptr;
  return FT_OK;
}

int32_t FT_createContext(int32_t *context) {
  if (!context) return FT_ERR_BAD_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_started) return FT_ERR_NOT_INITIALIZED;
  int32_t id = g_nextContext++;
  g_contexts[id];
  *context = id;
  return FT_OK;
}

int32_t FT_closeContext(int32_t context) {
  uint64_t handle = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    Context *c = contextOf(context);
    if (!c) return FT_ERR_INVALID_CONTEXT;
    // The helper is told to close only a reader that is still attached; for an unplugged reader
    // nothing is sent.
    handle = c->present ? c->handle : 0;
    g_contexts.erase(context);
  }
  if (handle) sendToHost(wire::kClose, handle);
  return FT_OK;
}

int32_t FT_getSettings(int32_t, void *settings, int32_t size) {
  // No settings are kept; the caller's buffer is zero-filled.
  if (settings && size > 0) std::memset(settings, 0, static_cast<size_t>(size));
  return FT_OK;
}

int32_t FT_setupPlugAndPlayMonitor(FT_PnpNotice notice, void *context) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_pnp = notice;
  g_pnpContext = context;
  return FT_OK;
}

int32_t FT_setupUIlink(int32_t context, const FT_UI_LINK *link, void *object) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Context *c = contextOf(context);
  if (!c) return FT_ERR_INVALID_CONTEXT;
  // A null link unbinds the context's link, after which FT_acquireImage returns FT_ERR_UI_LINK.
  if (!link) {
    c->linked = false;
    return FT_OK;
  }
  if (!link->notice || !link->lock || !link->unlock) return FT_ERR_BAD_PARAMETER;
  // The link struct is copied, so the caller's struct need not outlive the call. object is passed
  // back to each callback.
  c->link = *link;
  c->object = object;
  c->linked = true;
  return FT_OK;
}

int32_t FT_setSecurityLevel(int32_t, int32_t) { return FT_OK; }
int32_t FT_getSecurityLevel(int32_t, int32_t *level) {
  if (!level) return FT_ERR_BAD_PARAMETER;
  *level = 0;
  return FT_OK;
}
int32_t FT_startMonitoringDevice(int32_t) { return FT_OK; }

int32_t FT_getNumDevices(int32_t *count) {
  if (!count) return FT_ERR_BAD_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_started) return FT_ERR_NOT_INITIALIZED;
  *count = static_cast<int32_t>(g_devices.size());
  return FT_OK;
}

int32_t FT_getDeviceList(int32_t count, void *entries) {
  if (!entries || count < 0) return FT_ERR_BAD_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_started) return FT_ERR_NOT_INITIALIZED;
  // count is the capacity in entries and must cover every device; for example, 3 readers with
  // count 2 fail. With enough room, all count entries are zeroed first.
  if (static_cast<size_t>(count) < g_devices.size()) return FT_ERR_LENGTH_TOO_SMALL;
  auto *bytes = static_cast<uint8_t *>(entries);
  std::memset(bytes, 0, static_cast<size_t>(count) * FT_DEVICE_LIST_ENTRY_SIZE);
  for (size_t i = 0; i < g_devices.size(); ++i) {
    uint8_t *e = bytes + i * FT_DEVICE_LIST_ENTRY_SIZE;
    int32_t size = FT_DEVICE_LIST_ENTRY_SIZE;
    std::memcpy(e, &size, 4);
    std::memcpy(e + 8, &g_devices[i].handle, 8);
    // Each entry has its size word at byte 0, the handle at byte 8, and up to 95 name characters
    // at byte 16.
    std::snprintf(reinterpret_cast<char *>(e + 16), 96, "%s", g_devices[i].name.c_str());
  }
  return FT_OK;
}

int32_t FT_getDeviceInfo(uint64_t device, void *record) {
  if (!record) return FT_ERR_BAD_PARAMETER;
  auto *bytes = static_cast<uint8_t *>(record);
  int32_t size;
  std::memcpy(&size, bytes, 4);
  // The caller states the record's size in its first word, which must be at least
  // FT_DEVICE_INFO_SIZE.
  if (size < FT_DEVICE_INFO_SIZE) return FT_ERR_LENGTH_TOO_SMALL;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const Device &d : g_devices) {
    if (d.handle != device) continue;
    std::memcpy(bytes + 8, &d.handle, 8);
    std::snprintf(reinterpret_cast<char *>(bytes + 16), 32, "%s", d.driver.c_str());
    std::snprintf(reinterpret_cast<char *>(bytes + 48), 96, "%s", d.name.c_str());
    char16_t *guid = reinterpret_cast<char16_t *>(bytes + 284);
    // The braced GUID text is 38 characters, widened one byte per UTF-16 unit. With the terminator
    // it ends at byte 284 + 39 x 2 = 362, inside the 440-byte record.
    size_t n = std::min<size_t>(d.guid.size(), 38);
    for (size_t i = 0; i < n; ++i) guid[i] = static_cast<char16_t>(d.guid[i]);
    guid[n] = 0;
    return FT_OK;
  }
  return FT_ERR_UNKNOWN_DEVICE;
}

int32_t FT_connectDevice(int32_t context, uint64_t device, int32_t) {
  std::unique_lock<std::mutex> lock(g_mutex);
  Context *c = contextOf(context);
  if (!c) return FT_ERR_INVALID_CONTEXT;
  if (c->handle) return FT_ERR_ALREADY_CONNECTED;
  const Device *found = nullptr;
  for (const Device &d : g_devices)
    if (d.handle == device) found = &d;
  if (!found) return FT_ERR_UNKNOWN_DEVICE;
  c->handle = device;
  c->guid = found->guid;
  // present is set before the helper answers, so a kRemoved that arrives meanwhile can clear it.
  c->present = true;
  c->openResult = -1;
  lock.unlock();
  sendToHost(wire::kOpen, device);
  lock.lock();
  // The context may have been closed while the lock was released for sending.
  c = contextOf(context);
  if (!c) return FT_ERR_INVALID_CONTEXT;
  // Waits up to 10 seconds for the helper's kOpened, and stops early if the context is closed or
  // the helper goes away. No answer becomes FT_ERR_TIMEOUT.
  g_changed.wait_for(lock, std::chrono::seconds(10), [&] {
    Context *cc = contextOf(context);
    return !cc || cc->openResult >= 0 || !g_started;
  });
  c = contextOf(context);
  if (!c) return FT_ERR_INVALID_CONTEXT;
  int rc = c->openResult < 0 ? FT_ERR_TIMEOUT : c->openResult;
  // A failed open leaves the context without a handle, so FT_connectDevice may be called on it
  // again.
  if (rc != 0) {
    c->handle = 0;
    c->present = false;
  }
  return rc;
}

int32_t FT_disconnectDevice(int32_t context) {
  uint64_t handle;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    Context *c = contextOf(context);
    if (!c) return FT_ERR_INVALID_CONTEXT;
    if (!c->handle) return FT_ERR_NO_DEVICE_CONNECTED;
    handle = c->present ? c->handle : 0;
    c->handle = 0;
    c->present = false;
    // Clearing the guid keeps kAdded from binding this context again when the reader is replugged.
    c->guid.clear();
    c->touches.clear();
  }
  if (handle) sendToHost(wire::kClose, handle);
  return FT_OK;
}

int32_t FT_getConnectedDeviceInfo(int32_t context, void *record) {
  if (!record) return FT_ERR_BAD_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mutex);
  Context *c = contextOf(context);
  if (!c) return FT_ERR_INVALID_CONTEXT;
  if (!c->handle) return FT_ERR_NO_DEVICE_CONNECTED;
  auto *bytes = static_cast<uint8_t *>(record);
  std::memset(bytes, 0, FT_CONNECTED_INFO_SIZE);
  std::memcpy(bytes + 8, &c->handle, 8);
  int32_t zero = 0;
  // These values come from the last image FT_acquireImage delivered on this context.
  std::memcpy(bytes + 156, &c->lastDpi, 4);
  std::memcpy(bytes + 160, &c->lastWidth, 4);
  std::memcpy(bytes + 164, &c->lastHeight, 4);
  std::memcpy(bytes + 168, &zero, 4);
  return FT_OK;
}

int32_t FT_flushFpImages(int32_t context) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Context *c = contextOf(context);
  if (!c) return FT_ERR_INVALID_CONTEXT;
  auto stale = Clock::now() - std::chrono::milliseconds(500);
  while (!c->touches.empty() && c->touches.front().when < stale) c->touches.pop_front();
  return FT_OK;
}

int32_t FT_acquireImage(int32_t context, int32_t, int32_t size, uint8_t *buffer, int32_t *word, int32_t *flag) {
  if (!buffer || !word || !flag || size < 16) return FT_ERR_BAD_PARAMETER;
  *flag = 1;
  *word = 0;
  std::unique_lock<std::mutex> lock(g_mutex);
  Context *c = contextOf(context);
  if (!c) return FT_ERR_INVALID_CONTEXT;
  if (!c->handle) return FT_ERR_NO_DEVICE_CONNECTED;
  if (!c->linked) return FT_ERR_UI_LINK;
  // A link without a positive wait_ms waits 200 ms.
  int32_t waitMs = c->link.wait_ms > 0 ? c->link.wait_ms : 200;
  // Wakes early on a touch, a notice, or the context being closed.
  g_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
    Context *cc = contextOf(context);
    return !cc || !cc->touches.empty() || !cc->notices.empty();
  });
  c = contextOf(context);
  if (!c) return FT_ERR_INVALID_CONTEXT;
  FT_UI_LINK link = c->link;
  void *object = c->object;
  std::deque<int32_t> notices;
  // All queued notices are taken at once and delivered below in arrival order.
  notices.swap(c->notices);
  bool present = c->present;
  int openResult = c->openResult;
  Touch touch{};
  bool have = !c->touches.empty();
  if (have) {
    touch = std::move(c->touches.front());
    c->touches.pop_front();
  }
  lock.unlock();
  // The UI link runs without our lock: its functions wait on the caller's events.
  for (int32_t code : notices) link.notice(&code, object);
  // Notices run first, so notice 1 reaches the link before the removal is returned.
  if (!present) return FT_ERR_NO_DEVICE_CONNECTED;
  if (openResult > 0) return openResult; // the reader came back but could not be opened again
  if (!have) return FT_OK;
  size_t bytes = static_cast<size_t>(touch.width) * static_cast<size_t>(touch.height);
  // A frame that fits neither the caller's size nor FT_ACQUIRE_BUFFER_SIZE is dropped with flag
  // still 1. For example, 256 x 360 needs 92176 bytes and fits.
  if (bytes + 16 > static_cast<size_t>(size) || bytes + 16 > FT_ACQUIRE_BUFFER_SIZE) return FT_OK; // too big a frame
  int32_t header[4] = {touch.width, touch.height, touch.dpi, 0};
  std::memcpy(buffer, header, 16);
  std::memcpy(buffer + 16, touch.pixels.data(), bytes);
  *word = static_cast<int32_t>(bytes + 16);
  int32_t coming = 5;
  link.notice(&coming, object);
  // The link's buffer gets only the bare pixels, without the 16-byte header that buffer carries.
  void *target = link.lock(0, object);
  if (target) std::memcpy(target, touch.pixels.data(), bytes);
  link.unlock(0, object);
  {
    std::lock_guard<std::mutex> again(g_mutex);
    // Recorded after the link has run and only if the context still exists;
    // FT_getConnectedDeviceInfo then reports this frame.
    if (Context *cc = contextOf(context)) {
      cc->lastWidth = touch.width;
      cc->lastHeight = touch.height;
      cc->lastDpi = touch.dpi;
    }
  }
  *flag = 0;
  return FT_OK;
}

int32_t FT_getImagePixels(const uint8_t *buffer, int32_t count, uint8_t *pixels) {
  if (!buffer || !pixels || count <= 0) return FT_ERR_BAD_PARAMETER;
  int32_t header[4];
  std::memcpy(header, buffer, 16);
  // The 64-bit product cannot overflow. For example, a 256 x 360 header accepts only count 92160,
  // and count + 16 must fit in FT_ACQUIRE_BUFFER_SIZE.
  if (header[0] <= 0 || header[1] <= 0 || static_cast<int64_t>(header[0]) * header[1] != count ||
      count + 16 > FT_ACQUIRE_BUFFER_SIZE)
    return FT_ERR_INVALID_BUFFER;
  std::memcpy(pixels, buffer + 16, static_cast<size_t>(count));
  return FT_OK;
}

} // extern "C"
