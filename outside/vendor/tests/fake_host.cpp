// A scripted stand-in for dpfp-host: speaks the wire protocol on descriptor 3
// so the library's side can be driven through replugs that libfprint cannot
// stage on demand. FAKE_HOST_MODE chooses the script:
//   failreopen  the reader is unplugged and comes back, and opening it again fails
//   stall       after FAKE_HOST_CONTEXTS opens the reader is unplugged and comes
//               back, then the helper stops reading for a while, so the
//               library's reopen requests fill the socket and block
#include "wire.h"

#include "dpfpfns/dpfpfns.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

const int kFd = 3;

void sendAdded(uint64_t handle) {
  wire::Device rec{};
  rec.handle = handle;
  std::snprintf(rec.guid, sizeof rec.guid, "%s", "{0F0F0F0F-1111-5222-8333-444444444444}");
  std::snprintf(rec.driver, sizeof rec.driver, "%s", "fake");
  std::snprintf(rec.name, sizeof rec.name, "%s", "Fake reader");
  wire::send(kFd, wire::kAdded, &rec, sizeof rec);
}

void sendCode(uint32_t type, uint64_t handle, int32_t code) {
  uint8_t buf[12];
  std::memcpy(buf, &handle, 8);
  std::memcpy(buf + 8, &code, 4);
  wire::send(kFd, type, buf, sizeof buf);
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

int main() {
  const char *m = std::getenv("FAKE_HOST_MODE");
  std::string mode = m ? m : "";
  long contexts = std::getenv("FAKE_HOST_CONTEXTS") ? std::atol(std::getenv("FAKE_HOST_CONTEXTS")) : 0;
  sendAdded(1);
  wire::send(kFd, wire::kReady, nullptr, 0);
  long opens = 0;
  uint32_t type;
  std::vector<uint8_t> p;
  while (wire::receive(kFd, type, p)) {
    if (type != wire::kOpen || p.size() < 8) continue;
    uint64_t handle;
    std::memcpy(&handle, p.data(), 8);
    if (mode == "failreopen") {
      if (handle == 1) {
        sendCode(wire::kOpened, 1, 0);
        pause(100);
        wire::send(kFd, wire::kRemoved, &handle, 8);
        pause(100);
        sendAdded(2);
      } else {
        sendCode(wire::kOpened, handle, FT_ERR_IO);
      }
    } else if (mode == "stall") {
      if (handle != 1) continue; // reopens stay unanswered: replies would fill the other way
      sendCode(wire::kOpened, handle, 0);
      if (++opens == contexts) {
        wire::send(kFd, wire::kRemoved, &handle, 8);
        pause(100);
        sendAdded(2);
        pause(1500);
      }
    } else {
      sendCode(wire::kOpened, handle, 0);
    }
  }
  return 0;
}
