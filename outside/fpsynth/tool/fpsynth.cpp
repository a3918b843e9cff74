// fpsynth: writes a collection of synthetic prints, FINGER_n.EXT, fingers
// FIRST.. and impressions 1..M, in the naming the engine's tool scores.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fpsynth/fpsynth.h"

namespace {

// Asked for with --help: on standard output, exit 0; otherwise a wrong command.
int usage(FILE *out = stderr) {
  std::fprintf(out,
               "usage: fpsynth [options] FOLDER\n"
               "  --fingers N       fingers to draw (10)\n"
               "  --first F         id of the first finger (1)\n"
               "  --impressions M   touches per finger, numbered 1..M (8)\n"
               "  --size WxH        image size in pixels at 500 dpi (326x357)\n"
               "  --format EXT      tif, bmp or raw (tif)\n"
               "  --still           centred touches without distortion or partial contact\n"
               "  --clean           no sensor noise, dust or background texture\n");
  // Exit status 0 when the help text was asked for on standard output, 2 for any command that was
  // not understood.
  return out == stdout ? 0 : 2;
}

// Accepts only a whole base-10 number within lo..hi, and leaves out unchanged on failure. An empty
// string, a trailing character (for example "12x", where end stops at 'x') or a value out of range
// all give false.
bool number(const char *s, long lo, long hi, long &out) {
  char *end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  long fingers = 10, first = 1, impressions = 8, width = 326, height = 357;
  std::string format = "tif", folder;
  fpsynth::ImpressionOptions io;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Options that take a value need one more argument. When "--fingers" comes last, it falls
    // through to the final else and prints the usage text.
    bool has = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      return usage(stdout);
    } else if (a == "--fingers" && has) {
      if (!number(argv[++i], 1, 10000000, fingers)) return usage();
    } else if (a == "--first" && has) {
      if (!number(argv[++i], 0, 4000000000L, first)) return usage();
    } else if (a == "--impressions" && has) {
      if (!number(argv[++i], 1, 1000, impressions)) return usage();
    } else if (a == "--size" && has) {
      std::string s = argv[++i];
      size_t x = s.find('x');
      if (x == std::string::npos || !number(s.substr(0, x).c_str(), 32, 2048, width) ||
          !number(s.substr(x + 1).c_str(), 32, 2048, height))
        return usage();
    } else if (a == "--format" && has) {
      format = argv[++i];
      if (format != "tif" && format != "bmp" && format != "raw") return usage();
    } else if (a == "--still") {
      io.variation = 0;
      io.partial_contact = false;
    } else if (a == "--clean") {
      io.noise = false;
    } else if (!a.empty() && a[0] != '-' && folder.empty()) {
      folder = a;
    } else {
      return usage();
    }
  }
  if (folder.empty()) return usage();
  // Finger ids are passed on as uint32_t, so the last id must fit in one. For example, first
  // 4000000000 with 300000000 fingers would end at 4299999999, so the command is refused.
  if (first + fingers - 1 > 4294967295L) return usage();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "fpsynth: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  io.width = int(width);
  io.height = int(height);
  auto start = std::chrono::steady_clock::now();
  // Each finger's master is made once and then impressed 1..impressions times.
  for (long f = first; f < first + fingers; ++f) {
    fpsynth::Master m = fpsynth::make_master(uint32_t(f));
    for (long n = 1; n <= impressions; ++n) {
      char name[64];
      // The finger id is zero-padded to five digits. Finger 7, impression 3, tif gives
      // "00007_3.tif". Ids from 100000 on simply widen the name.
      std::snprintf(name, sizeof name, "%05ld_%ld.%s", f, n, format.c_str());
      std::string path = (std::filesystem::path(folder) / name).string(), err;
      // The first failed write ends the run with status 1. Prints already written are left in the
      // folder.
      if (!fpsynth::write_image(path, fpsynth::impress(m, uint32_t(n), io).image, err)) {
        std::fprintf(stderr, "fpsynth: %s\n", err.c_str());
        return 1;
      }
    }
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "fpsynth: %ld prints in %.2f s\n", fingers * impressions, s);
  return 0;
}
