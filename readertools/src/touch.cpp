// talvenox-touch: puts a grey image on libfprint's virtual reader, or unplugs
// and plugs it back in.
#include "arguments.h"
#include "dpfpfns/dpfpfns.h"
#include "vistrel/vistrel.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Asked for with --help: on standard output, exit 0; otherwise a wrong command.
int usage(FILE *out = stderr) {
  std::fprintf(out,
               "usage: talvenox-touch [--socket PATH] [--wait SECONDS] IMAGE\n"
               "       talvenox-touch [--socket PATH] [--wait SECONDS] --unplug | --replug | --retry\n"
               "IMAGE is a raw grey .dat, a .bmp or a .tif file. PATH defaults to $FP_VIRTUAL_IMAGE,\n"
               "the socket of the virtual reader; it appears once a program opens the reader,\n"
               "and SECONDS (20) is how long to wait for it.\n");
  // Only the --help call passes stdout and gets 0; every other call prints to stderr and gets 2,
  // the exit code for a wrong command.
  return out == stdout ? 0 : 2;
}

// Makes a fresh socket and retries every 100 ms until connect succeeds or waitSeconds have passed;
// with 0 it makes exactly one attempt. Returns the connected descriptor, or -1.
int connectTo(const std::string &path, int waitSeconds) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating zero, so a path of exactly sizeof sun_path bytes is
  // refused too.
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG; // or the error printed would be a stale one, often "Success"
    return -1;
  }
  std::strcpy(addr.sun_path, path.c_str());
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A failed socket() and a failed connect() both fall through to the retry; only a connected
    // descriptor is returned.
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) close(fd);
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Loops because send may take fewer bytes than asked. MSG_NOSIGNAL makes a peer that closed give
// false instead of a SIGPIPE. A result of 0 also fails, so the loop cannot spin.
bool sendAll(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Lets the reader read everything before the connection goes.
void finish(int fd) {
  // Half-closes so the reader sees end of input after the last byte. Then it discards what the
  // reader sends until the reader closes, an error occurs, or one recv waits 2 seconds.
  shutdown(fd, SHUT_WR);
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[64];
  while (recv(fd, buf, sizeof buf, 0) > 0) {}
  close(fd);
}

} // namespace

int main(int argc, char **argv) {
  // --socket overrides this default. If it stays empty, the check after the loop prints usage.
  std::string socketPath = std::getenv("FP_VIRTUAL_IMAGE") ? std::getenv("FP_VIRTUAL_IMAGE") : "";
  std::string image;
  int waitSeconds = 20;
  // If several of --unplug, --replug and --retry are given, the last one wins.
  int32_t command = 0; // 0: an image
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") return usage(stdout);
    else if (a == "--socket" && i + 1 < argc) socketPath = argv[++i];
    else if (a == "--wait" && i + 1 < argc) {
      if (!readertools::parseSeconds(argv[++i], &waitSeconds)) {
        std::fprintf(stderr, "talvenox-touch: --wait takes whole seconds from 0 to 86400, not \"%s\"\n", argv[i]);
        return 2;
      }
    }
    else if (a == "--unplug") command = -5;
    else if (a == "--replug") command = -6;
    else if (a == "--retry") command = -1;
    else if (!a.empty() && a[0] == '-') return usage();
    else if (!image.empty()) return usage(); // a second image would be dropped without a word
    else image = a;
  }
  // An image is required only when no command flag was given.
  if (socketPath.empty() || (command == 0 && image.empty())) return usage();

  std::vector<uint8_t> message;
  // Every message starts with two host-order 32-bit integers. A command sends its code and 0. An
  // image sends width and height, then width x height grey bytes; 326x357 sends 8 + 116382 bytes.
  int32_t header[2] = {command, 0};
  if (command == 0) {
    int32_t w = 0, h = 0;
    oa_variant v;
    oa_variant_init(&v);
    // A width or height of zero or less counts as an unreadable image.
    if (VBLoadImageFromFile(image.c_str(), &w, &h, &v) != 0 || w <= 0 || h <= 0) {
      std::fprintf(stderr, "talvenox-touch: cannot read %s as a grey image (.dat, .bmp, .tif)\n", image.c_str());
      return 1;
    }
    if (w > 5000 || h > 5000) {
      std::fprintf(stderr, "talvenox-touch: %s is %dx%d; the virtual reader takes at most 5000x5000\n",
                   image.c_str(), w, h);
      oa_variant_clear(&v);
      return 1;
    }
    // The reader acquires into a buffer of fixed size: a bigger frame would be
    // taken by the virtual reader and then dropped without a word.
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    // This runs after the 5000 limit, so w*h is at most 25,000,000 and the product cannot
    // overflow.
    if (pixels > FT_ACQUIRE_BUFFER_SIZE - FT_ACQUIRE_HEADER_SIZE) {
      std::fprintf(stderr, "talvenox-touch: %s is %dx%d; the reader takes at most %d pixels\n", image.c_str(), w, h,
                   FT_ACQUIRE_BUFFER_SIZE - FT_ACQUIRE_HEADER_SIZE);
      oa_variant_clear(&v);
      return 1;
    }
    // The pixels are asked for as unsigned bytes. A missing array or one shorter than w*h counts
    // as unreadable; only the first w*h bytes are sent.
    oa_array *a = oa_variant_array(&v, OA_UI1);
    if (!a || a->count < pixels) {
      std::fprintf(stderr, "talvenox-touch: cannot read %s as a grey image (.dat, .bmp, .tif)\n", image.c_str());
      oa_variant_clear(&v);
      return 1;
    }
    header[0] = w, header[1] = h;
    message.assign(reinterpret_cast<uint8_t *>(header), reinterpret_cast<uint8_t *>(header) + 8);
    message.insert(message.end(), static_cast<uint8_t *>(a->data), static_cast<uint8_t *>(a->data) + pixels);
    oa_variant_clear(&v);
  } else {
    message.assign(reinterpret_cast<uint8_t *>(header), reinterpret_cast<uint8_t *>(header) + 8);
  }
  int fd = connectTo(socketPath, waitSeconds);
  if (fd < 0) {
    std::fprintf(stderr, "talvenox-touch: no virtual reader at %s (%s)\n", socketPath.c_str(), std::strerror(errno));
    return 1;
  }
  bool ok = sendAll(fd, message.data(), message.size());
  // Runs even when sending failed, so the descriptor is always closed.
  finish(fd);
  if (!ok) {
    std::fprintf(stderr, "talvenox-touch: the virtual reader closed the connection\n");
    return 1;
  }
  // For an image only, prints the size that was sent, e.g. "326 357".
  if (command == 0) std::printf("%d %d\n", header[0], header[1]);
  return 0;
}
