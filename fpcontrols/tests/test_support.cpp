/*
 * Test helpers that start one QApplication, create server classes by name, record the events a
 * component raises, and point the environment at a virtual reader or at an engine library. The
 * store's message box is replaced by a recorder, so no test waits on a dialog. The fake engine
 * library is reached through dlopen and dlsym: setters open it and keep it loaded, while readers
 * only look at an already loaded copy and return empty, -1 or nothing when it is absent.
 * openRealEngine selects and initializes the engine before creating a context, and closeRealEngine
 * undoes those steps in reverse order.
 */
#include "test_support.h"

#include "template_store.h"

#include "dispatch_table.h"
#include "papilo.h"
#include "shared_state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>
#include <gtest/gtest.h>

namespace dactilox::test {

void ensureApp() {
  // Kept static because QApplication holds on to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "dactilox_test";
  static char *argv[] = {name, nullptr};
  // Only the first call creates the application, but the message box hook is installed again on
  // every call.
  if (!QApplication::instance()) new QApplication(argc, argv);
  // A store message box would wait for a click no test gives.
  store::definirCaixaMensagem([](store::Icone, const QString &texto, bool podeRepetir) {
    caixasMostradas().push_back(texto);
    // Boxes that offer a retry are answered Desistir and all others Ok, so retry loops end after
    // one box.
    return podeRepetir ? store::Resposta::Desistir : store::Resposta::Ok;
  });
}

std::vector<QString> &caixasMostradas() {
  // A single list shared by every test and never cleared here, so a test that checks it must clear
  // it first.
  static std::vector<QString> textos;
  return textos;
}

FingerPrintImage *entregarImagem(int slot, int w, int h) {
  FingerPrintImage *img = estado().imagem(slot);
  img->fpiWidth = w;
  img->fpiHeight = h;
  // The product w * h is computed as int before the cast; a 4 by 3 image asks for 12 byte
  // elements.
  img->fpiImage = component::Value::array(oa_array_create(OA_UI1, 0, uint32_t(w * h)));
  img->fpiNew = true;
  return img;
}

void waitUntil(const std::function<bool()> &done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The cookie from advise is kept for unadvise in the destructor, so the Recorder must not outlive
// the object.
Recorder::Recorder(component::Object *o) : m_o(o) { o->advise(this, &m_cookie); }
Recorder::~Recorder() { m_o->unadvise(m_cookie); }

void Recorder::onEvent(int32_t dispid, oa_variant *args, uint32_t argc) {
  Raised r{dispid, "?", {}};
  const component::ClassInfo *info = m_o->classInfo();
  // An unknown dispid keeps the name "?"; if two events share a dispid, the last one listed wins.
  for (size_t i = 0; i < info->eventCount; ++i)
    if (info->events[i].dispid == dispid) r.name = info->events[i].name;
  for (uint32_t i = 0; i < argc; ++i) {
    // Each argument is tagged with its kind, so an I4 holding 7 becomes "L:7", and unhandled kinds
    // record only their kind number.
    switch (args[i].kind) {
    case OA_UI1: r.args.push_back("B:" + std::to_string(args[i].v.u1)); break;
    case OA_I4: r.args.push_back("L:" + std::to_string(args[i].v.i4)); break;
    case OA_STR: r.args.push_back("S:" + component::toUtf8(&args[i])); break;
    default: r.args.push_back("kind:" + std::to_string(args[i].kind)); break;
    }
  }
  events.push_back(r);
  // The hook gets the entry already stored in events.
  if (hook) hook(events.back());
}

std::vector<std::string> Recorder::only(std::initializer_list<const char *> names) const {
  std::vector<std::string> out;
  // Output follows the order of the events, so a Ready event with one byte 1 gives "Ready B:1". A
  // name given twice in names yields that event twice.
  for (const Raised &e : events)
    for (const char *n : names)
      if (e.name == n) {
        std::string line = e.name;
        for (const auto &a : e.args) line += " " + a;
        out.push_back(line);
      }
  return out;
}

int Recorder::count(const std::string &name) const {
  int n = 0;
  for (const auto &e : events) n += e.name == name;
  return n;
}

std::vector<std::string> Recorder::names() const {
  std::vector<std::string> out;
  for (const auto &e : events) out.push_back(e.name);
  return out;
}

component::Ref<component::Object> create(const char *className) {
  ensureApp();
  for (size_t i = 0; i < serverClassCount(); ++i) {
    const component::ServerClass &c = serverClasses()[i];
    // The first class with a matching name and a create function is used; classes without create
    // are skipped.
    if (std::strcmp(c.info->name, className) == 0 && c.create) return component::Ref<component::Object>(c.create());
  }
  // This failure does not stop the test, and the caller gets an empty Ref.
  ADD_FAILURE() << "no creatable class " << className;
  return {};
}

namespace {
// Reads the link /proc/self/exe, so the helper libraries are expected next to the test binary.
std::filesystem::path binDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }
void *fakeHandle(const std::string &libraryFile = "libfake_ppvbp42.so") {
  // RTLD_NOLOAD returns a handle only when the library is already loaded and never loads it.
  return dlopen((binDir() / libraryFile).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}
} // namespace

std::string useVirtualReader() {
  // The pid in the path keeps test processes that run in parallel from sharing a socket or
  // registry.
  static const std::string socket = "/tmp/dactilox-reader-" + std::to_string(getpid()) + ".sock";
  // The lambda runs once per process, so registration happens once.
  static const bool registered = [] {
    const std::string registry = "/tmp/dactilox-components-" + std::to_string(getpid()) + ".ini";
    std::atexit([] {
      const std::string registry = "/tmp/dactilox-components-" + std::to_string(getpid()) + ".ini";
      ::unlink(registry.c_str());
      ::unlink((registry + ".lock").c_str());
      ::unlink(socket.c_str());
    });
    setenv("TALVENOX_COMPONENTS", registry.c_str(), 1);
    setenv("FP_VIRTUAL_IMAGE", socket.c_str(), 1);
    void *server = dlopen((binDir() / "libqdxcom.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto reg = server ? reinterpret_cast<int32_t (*)()>(dlsym(server, "DllRegisterServer")) : nullptr;
    // A missing library or symbol counts as failure, as does a negative result from
    // DllRegisterServer.
    return reg && reg() >= 0;
  }();
  // Checked on every call, yet the socket path is returned even when registration failed.
  EXPECT_TRUE(registered) << "the scanner component could not be registered";
  return socket;
}

void useEngine(const std::string &libraryFile) {
  // An empty name gives a path under no-such-engine.
  const std::string path = libraryFile.empty() ? (binDir() / "no-such-engine" / "libPPVBP42.so").string()
                                               : (binDir() / libraryFile).string();
  setenv("DACTILOX_ENGINE", path.c_str(), 1);
  papilo().reset();
}

void openRealEngine() {
  ensureApp();
  useEngine("libPPVBP42.so");
  // A failed ASSERT returns only from this helper, so the calling test goes on unless it checks
  // HasFatalFailure.
  ASSERT_TRUE(papilo().initialize()) << papilo().lastError().toStdString();
  const std::optional<int32_t> ctx = papilo().createContext();
  ASSERT_TRUE(ctx && *ctx > 0);
  estado().contextosSensor[0] = *ctx;
}

void closeRealEngine() {
  papilo().freeContext(estado().contextosSensor[0]);
  estado().contextosSensor[0] = 0;
  papilo().finalize();
}

std::string engineCalls(const std::string &libraryFile) {
  void *h = fakeHandle(libraryFile);
  if (!h) return {};
  auto f = reinterpret_cast<const char *(*)()>(dlsym(h, "fake_calls"));
  std::string out = f ? f() : "";
  // This closes only the extra reference that NOLOAD took, so the library stays loaded.
  dlclose(h);
  return out;
}

void clearEngineCalls() {
  void *h = fakeHandle();
  if (!h) return;
  if (auto f = reinterpret_cast<void (*)()>(dlsym(h, "fake_clear"))) f();
  dlclose(h);
}

namespace {
// Opens the fake and keeps it open, so what is set stays set until the
// binding loads the same library.
template <class F, class... A> void callFake(const char *name, A... args) {
  void *h = dlopen((binDir() / "libfake_ppvbp42.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  // A failed ASSERT here ends callFake only, and the setter returns without effect.
  ASSERT_NE(h, nullptr) << dlerror();
  auto f = reinterpret_cast<F>(dlsym(h, name));
  ASSERT_NE(f, nullptr) << name;
  f(args...);
}
} // namespace

std::string engineVisits() {
  void *h = fakeHandle();
  if (!h) return {};
  auto f = reinterpret_cast<const char *(*)()>(dlsym(h, "fake_visits"));
  std::string out = f ? f() : "";
  dlclose(h);
  return out;
}

void fakeProbe(int key, int minutiae, int extractResult) {
  callFake<void (*)(int, int, int)>("fake_set_probe", key, minutiae, extractResult);
}
void fakeStartResult(int result) { callFake<void (*)(int)>("fake_set_start_result", result); }
void fakeVerifyResult(int result) { callFake<void (*)(int)>("fake_set_verify_result", result); }
void fakeDecompressResult(int result) { callFake<void (*)(int)>("fake_set_decompress_result", result); }
void fakeParameterResult(int result) { callFake<void (*)(int)>("fake_set_parameter_result", result); }
void fakeContextResult(int result) { callFake<void (*)(int)>("fake_set_context_result", result); }
void fakeDelay(int ms) { callFake<void (*)(int)>("fake_set_delay", ms); }
int fakeEngineStarts(const std::string &libraryFile) {
  void *h = dlopen((binDir() / libraryFile).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  // Returns -1 when the library is not loaded or lacks fake_starts.
  if (!h) return -1;
  auto f = reinterpret_cast<int (*)()>(dlsym(h, "fake_starts"));
  const int n = f ? f() : -1;
  dlclose(h);
  return n;
}
void fakeFeaturesSize(int size) { callFake<void (*)(int)>("fake_set_features_size", size); }
void fakeGeneralize(int result) { callFake<void (*)(int)>("fake_set_generalize", result); }

QByteArray fakeTemplate(uint8_t key, uint8_t score, uint8_t verifyScore) {
  // Four bytes, so fakeTemplate(3, 80, 90) gives 'F', 3, 80, 90.
  QByteArray t(4, '\0');
  t[0] = 'F';
  t[1] = char(key);
  t[2] = char(score);
  t[3] = char(verifyScore);
  return t;
}

} // namespace dactilox::test
