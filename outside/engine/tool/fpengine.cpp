// fpengine: extract one template, or score every pair of images in a folder
// the way FVC evaluations do.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../src/engine.h"
#include "imagefile.h"

namespace fs = std::filesystem;

namespace {

// Asked for with --help: on standard output, exit 0; otherwise a wrong command.
int usage(FILE *out = stderr) {
  std::fprintf(out,
               "usage: fpengine extract IMAGE TEMPLATE\n"
               "       fpengine score FOLDER   (CSV on standard output)\n"
               "       fpengine show IMAGE PGM (the binarised image, minutiae as boxes: black ending, grey bifurcation)\n");
  // Only --help returns 0, and it prints to standard output; every misuse prints to standard error
  // and returns 2, which keeps it apart from the 1 that the file and extraction errors return.
  return out == stdout ? 0 : 2;
}

// Decodes the file and extracts with default settings and no binarised buffer. On failure err
// always holds a reason: the loader's own reason, or a fixed message when the extractor refuses.
bool template_of(const std::string &path, std::vector<uint8_t> &tpl, std::string &err) {
  fptool::GreyImage img;
  if (!fptool::load_image(path, img, err)) return false;
  if (!ppvbp::extract_template(img.pixels.data(), img.width, img.height, ppvbp::Settings{}, tpl, nullptr)) {
    err = "no fingerprint found (or the image is outside 32..2048 pixels a side)";
    return false;
  }
  return true;
}

int extract(const std::string &image, const std::string &out) {
  std::vector<uint8_t> tpl;
  std::string err;
  if (!template_of(image, tpl, err)) {
    std::fprintf(stderr, "fpengine: %s: %s\n", image.c_str(), err.c_str());
    return 1;
  }
  // A failed open is not checked here: writing to a failed stream does nothing and leaves it
  // failed, so the single test after close reports both a failed open and a failed write.
  std::ofstream f(out, std::ios::binary);
  f.write(reinterpret_cast<const char *>(tpl.data()), std::streamsize(tpl.size()));
  f.close();  // the bytes are still buffered until here: a full disk shows only now
  if (!f) {
    std::fprintf(stderr, "fpengine: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

// What the extractor saw: ridges grey 200 on white, each minutia a 5 x 5 box
// with a tail along its direction.
int show(const std::string &image, const std::string &out) {
  fptool::GreyImage img;
  std::string err;
  if (!fptool::load_image(image, img, err)) {
    std::fprintf(stderr, "fpengine: %s: %s\n", image.c_str(), err.c_str());
    return 1;
  }
  const int w = img.width, h = img.height;
  // bin starts white and the extractor fills it with ridges at 0. Those ridges are then turned
  // grey 200, so the black and grey 90 marks stand out over them.
  std::vector<uint8_t> bin(size_t(w) * size_t(h), 255), tpl;
  ppvbp::Features f;
  if (!ppvbp::extract_template(img.pixels.data(), w, h, ppvbp::Settings{}, tpl, bin.data(), &f)) {
    std::fprintf(stderr, "fpengine: %s: no fingerprint found\n", image.c_str());
    return 1;
  }
  for (uint8_t &v : bin) v = v == 0 ? 200 : 255;
  // Clips every mark to the frame, so boxes and tails of minutiae near an edge are partly drawn
  // rather than written outside bin.
  auto put = [&](int x, int y, uint8_t v) {
    if (x >= 0 && y >= 0 && x < w && y < h) bin[size_t(y) * size_t(w) + size_t(x)] = v;
  };
  for (const ppvbp::Minutia &m : f.minutiae) {
    // A non-zero kind draws grey 90 and kind zero draws black, as the usage text's legend gives
    // for bifurcations and endings.
    const uint8_t v = m.kind ? 90 : 0;
    // Only the ring where dx or dy is ±2 is drawn, a hollow box that leaves the ridge pixel under
    // the minutia visible.
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (std::abs(dx) == 2 || std::abs(dy) == 2) put(m.x + dx, m.y + dy, v);
    const float a = ppvbp::dir_to_rad(m.dir);
    // The tail covers radii 3 to 8, starting just outside the box edge at 2, along the angle that
    // dir_to_rad gives for the stored direction.
    for (int k = 3; k < 9; ++k) put(m.x + int(std::lround(k * std::cos(a))), m.y + int(std::lround(k * std::sin(a))), v);
  }
  std::ofstream o(out, std::ios::binary);
  // Binary PGM header: magic P5, then width, height and the maximum grey 255, followed by the raw
  // rows.
  o << "P5\n" << w << ' ' << h << "\n255\n";
  o.write(reinterpret_cast<const char *>(bin.data()), std::streamsize(bin.size()));
  o.close();
  if (!o) {
    std::fprintf(stderr, "fpengine: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("%zu minutiae, %zu singular points, %zu template bytes\n", f.minutiae.size(), f.singular.size(), tpl.size());
  return 0;
}

// The finger is the name without its last "_n".
std::string finger_of(const std::string &name) {
  // "101_3" gives "101" and "a_b_2" gives "a_b"; a name with no underscore is its own finger.
  size_t p = name.rfind('_');
  return p == std::string::npos ? name : name.substr(0, p);
}

int score(const std::string &folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error_code overload, a missing or unreadable folder sets ec instead of throwing. The
  // loop then simply sees no entries.
  for (const auto &e : fs::directory_iterator(folder, ec)) {
    std::string ext = e.path().extension().string();
    // The extension is lower-cased so that ".TIF" or ".Bmp" also match.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (e.is_regular_file() && (ext == ".tif" || ext == ".tiff" || ext == ".bmp")) files.push_back(e.path());
  }
  if (ec) {
    std::fprintf(stderr, "fpengine: cannot read folder %s\n", folder.c_str());
    return 1;
  }
  // Sorting fixes the row order, so the CSV is the same from run to run whatever order the
  // directory listing returns.
  std::sort(files.begin(), files.end());
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> tpls;
  for (const fs::path &p : files) {
    std::vector<uint8_t> tpl;
    std::string err;
    if (!template_of(p.string(), tpl, err)) {
      // A failed extraction still takes part, with an empty template that scores 0.
      std::fprintf(stderr, "fpengine: %s: %s\n", p.string().c_str(), err.c_str());
      tpl.clear();
    }
    names.push_back(p.stem().string());
    tpls.push_back(std::move(tpl));
  }
  std::printf("probe,candidate,same_finger,score\n");
  ppvbp::Comparator cmp;
  // Each probe i is prepared once and compared only with the later files, so each unordered pair
  // appears once: 4 files give 6 rows.
  for (size_t i = 0; i < tpls.size(); ++i) {
    bool ok = cmp.prepare(tpls[i].data(), tpls[i].size());
    for (size_t j = i + 1; j < tpls.size(); ++j) {
      // A probe that cannot be prepared, such as an empty template, scores 0 against every file.
      // Negative results from score are floored to 0.
      int s = ok ? std::max(0, cmp.score(tpls[j].data(), tpls[j].size())) : 0;
      std::printf("%s,%s,%d,%d\n", names[i].c_str(), names[j].c_str(), finger_of(names[i]) == finger_of(names[j]) ? 1 : 0, s);
    }
  }
  // Testing after the final flush catches a write failure on standard output, such as a full disk,
  // that the earlier printf calls would not report.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "fpengine: cannot write the scores\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // A command is recognised only with its exact argument count. Anything else, including a known
  // command with a missing argument, gets the usage text on standard error and exit status 2.
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) return usage(stdout);
  if (argc == 4 && std::string(argv[1]) == "extract") return extract(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "score") return score(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "show") return show(argv[2], argv[3]);
  return usage();
}
