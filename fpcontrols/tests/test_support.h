#ifndef DACTILOX_TEST_SUPPORT_H
#define DACTILOX_TEST_SUPPORT_H

#include "component/component.h"
#include "component/host.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace dactilox {
struct FingerPrintImage;
}

namespace dactilox::test {

// The Qt application every widget test needs (offscreen). Store message
// boxes are recorded in caixasMostradas() and answered at once (AddRecordDB:
// give up).
void ensureApp();
std::vector<QString> &caixasMostradas();

// One raised event, its arguments as text ("B:3", "S:0", "L:7").
struct Raised {
  int32_t dispid;
  std::string name;
  std::vector<std::string> args;
};

class Recorder : public component::EventSink {
public:
  explicit Recorder(component::Object *o);
  ~Recorder();
  void onEvent(int32_t dispid, oa_variant *args, uint32_t argc) override;
  std::vector<Raised> events;
  // Runs inside the event, as a host's handler does.
  std::function<void(const Raised &)> hook;
  int count(const std::string &name) const;
  // "Name arg arg" for the events named, in order.
  std::vector<std::string> only(std::initializer_list<const char *> names) const;
  std::vector<std::string> names() const;
  void clear() { events.clear(); }

private:
  component::Object *m_o;
  uint32_t m_cookie = 0;
};

// Creates a control through the server's own class table (no registry).
component::Ref<component::Object> create(const char *className);

// Points the engine binding at a fake engine library in the build folder
// ("libfake_ppvbp42.so"), or at a file that does not exist ("").
void useEngine(const std::string &libraryFile);
// The calls recorded by a fake of the build folder, one a line.
std::string engineCalls(const std::string &libraryFile = "libfake_ppvbp42.so");
// Also sets the fake's probe and results back to their defaults.
void clearEngineCalls();
// The fake engine's knobs (fake_engine.cpp).
std::string engineVisits();
void fakeProbe(int key, int minutiae, int extractResult = 0);
void fakeStartResult(int result);
void fakeVerifyResult(int result);
// What VBPPSetParameter answers from now on (below 0: refused).
void fakeParameterResult(int result);
// What VBPPDecompressFeatures answers from now on (below 0: refused).
void fakeDecompressResult(int result);
// What VBPPCreateContext answers from now on (below 0: no context made; 0: contexts again).
void fakeContextResult(int result);
void fakeDelay(int ms);
// The template size VBPPExtract and VBPPGeneralize give from now on (4 by default).
void fakeFeaturesSize(int size);
// The next VBPPGeneralize results (0 to 2: the touch whose picture goes with it).
void fakeGeneralize(int result);
// How many VBPPInitialize calls of the fake (a file of the build folder)
// no VBPPFinalize has given back; -1 when that file is not loaded.
int fakeEngineStarts(const std::string &libraryFile = "libfake_ppvbp42.so");
// A template the fake scores: group key, IdentifyNext score, Verify score.
QByteArray fakeTemplate(uint8_t key, uint8_t score, uint8_t verifyScore = 0);

// The real engine (libPPVBP42.so) initialised, with a context of its own in
// sensor slot 0, for suites that run it; closeRealEngine gives both back.
// (Call under ASSERT_NO_FATAL_FAILURE: a failure stops the caller too.)
void openRealEngine();
void closeRealEngine();

// Gives this process a reader: the scanner component registered in a
// registry file of the test's own and libfprint's virtual reader on a socket
// of its own (returned). Call before the first sensor start.
std::string useVirtualReader();

// Puts a new w x h image (all zero) into a slot, as the sensor does.
FingerPrintImage *entregarImagem(int slot, int w, int h);

// Runs the event loop until done() or ms have passed.
void waitUntil(const std::function<bool()> &done, int ms = 3000);

template <class T> T *widgetOf(component::Object *o) { return static_cast<T *>(static_cast<QWidget *>(o->view())); }

} // namespace dactilox::test

#endif
