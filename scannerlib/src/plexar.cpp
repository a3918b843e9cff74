#include "plexar/plexar.h"

#include "oleauto/oleauto.h"
#include "qdx/qdx.h"

#include <atomic>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Monitor {
  PXMonitorCallback callback = nullptr;
  int32_t user = 0;
};

struct Capture {
  std::string id;
  int32_t handle = 0;
  PXImageCallback image = nullptr;
  PXStatusCallback status = nullptr;
  int32_t user = 0;
};

std::atomic<int32_t> g_count{0}; // atomic: a callback may make the last PXFinalize on the layer's thread
Monitor g_monitor;
std::atomic<bool> g_monitorFlag{true}; // the layer may hold our monitor notice (read on its threads)
// The list and its lock are never destroyed: a program that leaves without
// PXFinalize still gets notices on the layer's threads while exit runs.
std::vector<Capture *> &g_captures = *new std::vector<Capture *>;
// Callbacks may stop and restart their own captures on the layer's threads
// while the program calls in on its own: the list is locked, unlike the rest.
// Never held over a layer call, since stopping waits for notices under way.
std::mutex &g_capturesMutex = *new std::mutex;
std::vector<std::string> &g_starting = *new std::vector<std::string>; // ids between the check and the list (under g_capturesMutex)

template <typename F>
F layer(uint32_t ordinal) {
  return reinterpret_cast<F>(QdxOrdinal(ordinal));
}

std::string narrow(const oa_str *s) {
  std::string out(oa_str_to_utf8(s, nullptr, 0), '\0');
  oa_str_to_utf8(s, out.data(), out.size() + 1);
  return out;
}

void onMonitor(void *context, int32_t event, const oa_str *id) {
  auto *m = static_cast<Monitor *>(context);
  if (!g_monitorFlag || event < 1 || event > 4 || !m->callback) return;
  std::string text = narrow(id);
  m->callback(text.c_str(), event <= 2 ? event : 3, m->user);
}

// The callbacks get a copy of the id: one that stops its own capture frees
// the record, and may still use the id (to start again) before it returns.
void onImage(void *context, intptr_t a, intptr_t b, intptr_t c) {
  auto *cap = static_cast<Capture *>(context);
  if (!cap->image) return;
  const std::string id = cap->id;
  cap->image(id.c_str(), a, b, c, 500, cap->user);
}

void onStatus(void *context, int32_t code) {
  auto *cap = static_cast<Capture *>(context);
  if (!cap->status || (code != 3 && code != 4)) return;
  const std::string id = cap->id;
  cap->status(id.c_str(), code == 3 ? 1 : 2, cap->user);
}

void stopCapture(Capture *c) {
  layer<int32_t (*)(int32_t)>(QDX_STOP)(c->handle);
  layer<int32_t (*)(int32_t)>(QDX_CLOSE)(c->handle);
  delete c;
}

void stopAll() {
  std::vector<Capture *> all;
  {
    std::lock_guard<std::mutex> lock(g_capturesMutex);
    all.swap(g_captures);
  }
  for (Capture *c : all) stopCapture(c);
}

// The layer's ids without "File"; false when the layer fails. n: the layer's count.
bool scanners(std::vector<std::string> &out, int32_t &n) {
  n = 0;
  if (layer<int32_t (*)(int32_t *)>(QDX_COUNT)(&n) < 0) return false;
  if (n < 0) n = 0;
  std::vector<oa_str *> slots(static_cast<size_t>(n), nullptr);
  int32_t filled = 0;
  if (layer<int32_t (*)(int32_t, oa_str **, int32_t *)>(QDX_LIST_IDS)(n, slots.data(), &filled) < 0) return false;
  if (filled > n) filled = n;
  for (int32_t i = 0; i < filled; ++i) {
    oa_str *s = slots[static_cast<size_t>(i)];
    if (!(oa_str_len(s) == 4 && std::memcmp(s, u"File", 8) == 0)) out.push_back(narrow(s));
    oa_str_free(s);
  }
  return true;
}

int32_t textParameter(const char *text, void *value) {
  int32_t len = static_cast<int32_t>(std::strlen(text));
  if (!value) return len;
  std::memcpy(value, text, static_cast<size_t>(len) + 1);
  return 0;
}

// Opens, configures and starts the scanner of id: the running capture, or
// nullptr when the layer refused a step.
Capture *openCapture(const std::string &id, PXImageCallback image, PXStatusCallback status, int32_t user) {
  auto *c = new Capture;
  oa_str *wide = oa_str_from_utf8(id.c_str());
  int32_t rc = layer<int32_t (*)(const oa_str *, int32_t *)>(QDX_OPEN)(wide, &c->handle);
  oa_str_free(wide);
  if (rc < 0) {
    delete c;
    return nullptr;
  }
  c->id = id;
  c->image = image;
  c->status = status;
  c->user = user;
  bool ok = layer<int32_t (*)(int32_t, int32_t)>(QDX_CONFIGURE)(c->handle, 1) >= 0 &&
            layer<int32_t (*)(int32_t, void *, QdxImageNotice, QdxStatusNotice, int32_t)>(QDX_SET_NOTICES)(
                c->handle, c, &onImage, &onStatus, 0) >= 0 &&
            layer<int32_t (*)(int32_t)>(QDX_START)(c->handle) >= 0;
  if (!ok) {
    layer<int32_t (*)(int32_t)>(QDX_CLOSE)(c->handle);
    delete c;
    return nullptr;
  }
  return c;
}

// The capture of id, once running, joins the list in the same step that ends
// its start (its first notices may already restart it on another thread).
int32_t startCapture(const std::string &id, PXImageCallback image, PXStatusCallback status, int32_t user) {
  Capture *c = openCapture(id, image, status, user);
  std::lock_guard<std::mutex> lock(g_capturesMutex);
  if (c) g_captures.push_back(c);
  g_starting.erase(std::find(g_starting.begin(), g_starting.end(), id));
  return c ? 0 : PX_LAYER_FAILED;
}

} // namespace

extern "C" {

int32_t PXInitialize(void) {
  if (g_count == 0 && layer<int32_t (*)()>(QDX_INITIALIZE)() < 0) return PX_LAYER_FAILED;
  return g_count++;
}

int32_t PXFinalize(void) {
  if (g_count == 0) return PX_NOT_INITIALIZED;
  if (--g_count == 0) {
    // Not PXStopCapturing: with the count at 0 it would refuse and leave the captures behind.
    stopAll();
    layer<int32_t (*)(void *, QdxMonitorNotice)>(QDX_MONITOR)(nullptr, nullptr);
    g_monitorFlag = false;
    layer<int32_t (*)()>(QDX_FINALIZE)();
  }
  return g_count;
}

int32_t PXGetParameter(void *target, int32_t id, void *value) {
  if (g_count == 0) return PX_NOT_INITIALIZED;
  if (target) return PX_OUT_OF_RANGE;
  switch (id) {
  case 0: {
    int32_t asked = static_cast<int32_t>(reinterpret_cast<intptr_t>(value));
    if (asked == 0) return 0;
    if (asked == 10 || asked == 13) return 100;
    if (asked == 11 || asked == 12) return 5;
    return PX_OUT_OF_RANGE;
  }
  case 10: return textParameter("Plexar", value);
  case 13: return textParameter("Plexar scanner manager over the qdx scanner layer", value);
  case 11:
  case 12:
    if (!value) return PX_NULL_POINTER;
    *static_cast<int32_t *>(value) = id == 11 ? 0x00000009 : 0x00040000;
    return 0;
  default:
    return PX_UNKNOWN_PARAMETER;
  }
}

int32_t PXSetParameter(void *target, int32_t id, intptr_t) {
  if (g_count == 0) return PX_NOT_INITIALIZED;
  if (target) return PX_OUT_OF_RANGE;
  return (id == 0 || (id >= 10 && id <= 13)) ? PX_READ_ONLY : PX_UNKNOWN_PARAMETER;
}

int32_t PXGetScannerCount(void) {
  if (g_count == 0) return PX_NOT_INITIALIZED;
  std::vector<std::string> ids;
  int32_t n;
  if (!scanners(ids, n)) return PX_LAYER_FAILED;
  return static_cast<int32_t>(ids.size());
}

int32_t PXGetScannerId(int32_t index, char *buffer, int32_t size) {
  if (g_count == 0) return PX_NOT_INITIALIZED;
  int32_t n = 0;
  if (layer<int32_t (*)(int32_t *)>(QDX_COUNT)(&n) < 0) return PX_LAYER_FAILED;
  if (index < 0 || index >= n) return PX_OUT_OF_RANGE;
  std::vector<std::string> ids;
  std::vector<oa_str *> slots(static_cast<size_t>(n), nullptr);
  int32_t filled = 0;
  if (layer<int32_t (*)(int32_t, oa_str **, int32_t *)>(QDX_LIST_IDS)(n, slots.data(), &filled) < 0)
    return PX_LAYER_FAILED;
  if (filled > n) filled = n;
  std::u16string found;
  bool have = false;
  int32_t k = 0;
  for (int32_t i = 0; i < filled; ++i) {
    oa_str *s = slots[static_cast<size_t>(i)];
    bool file = oa_str_len(s) == 4 && std::memcmp(s, u"File", 8) == 0;
    if (!file && k++ == index) {
      found.assign(s, oa_str_len(s));
      have = true;
    }
    oa_str_free(s);
  }
  if (index >= filled) return PX_LAYER_FAILED;
  if (!have) return PX_OUT_OF_RANGE;
  oa_str *tmp = oa_str_alloc(found.data(), static_cast<uint32_t>(found.size()));
  std::string text = narrow(tmp);
  oa_str_free(tmp);
  // Bytes of the narrow text rather than characters: in UTF-8 one character
  // may take several, and the size asked for must hold the text and its zero.
  if (!buffer) return static_cast<int32_t>(text.size()) + 1;
  if (size < 0 || text.size() > static_cast<size_t>(size)) return 0;
  std::memcpy(buffer, text.data(), text.size());
  if (text.size() < static_cast<size_t>(size)) buffer[text.size()] = 0;
  return static_cast<int32_t>(text.size());
}

int32_t PXSetMonitor(PXMonitorCallback callback, int32_t user) {
  if (g_count == 0) return PX_NOT_INITIALIZED;
  if (!callback) return PX_NULL_POINTER;
  auto monitor = layer<int32_t (*)(void *, QdxMonitorNotice)>(QDX_MONITOR);
  if (g_monitorFlag) {
    monitor(nullptr, nullptr);
    g_monitorFlag = false;
  }
  g_monitor.callback = callback;
  g_monitor.user = user;
  if (monitor(&g_monitor, &onMonitor) < 0) return PX_LAYER_FAILED;
  g_monitorFlag = true;
  return 0;
}

int32_t PXRemoveMonitor(void) {
  if (g_count == 0) return PX_NOT_INITIALIZED;
  if (g_monitorFlag) {
    layer<int32_t (*)(void *, QdxMonitorNotice)>(QDX_MONITOR)(nullptr, nullptr);
    g_monitorFlag = false;
  }
  return 0;
}

int32_t PXStartCapturing(const char *id, PXImageCallback image, PXStatusCallback status, int32_t user) {
  if (g_count == 0) return PX_NOT_INITIALIZED;
  if (!id) return PX_NULL_POINTER;
  const std::string name = id;
  {
    std::lock_guard<std::mutex> lock(g_capturesMutex);
    for (Capture *c : g_captures)
      if (c->id == name) return PX_ALREADY_CAPTURING;
    if (std::find(g_starting.begin(), g_starting.end(), name) != g_starting.end()) return PX_ALREADY_CAPTURING;
    g_starting.push_back(name);
  }
  return startCapture(name, image, status, user);
}

int32_t PXStopCapturing(const char *id) {
  if (g_count == 0) return PX_NOT_INITIALIZED;
  if (!id) {
    stopAll();
    return 0;
  }
  Capture *found = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_capturesMutex);
    for (auto it = g_captures.begin(); it != g_captures.end(); ++it) {
      if ((*it)->id == id) {
        found = *it;
        g_captures.erase(it);
        break;
      }
    }
  }
  if (!found) return PX_NOT_CAPTURING;
  stopCapture(found);
  return 0;
}

} // extern "C"
