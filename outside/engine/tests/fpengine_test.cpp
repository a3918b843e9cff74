// The fpengine command: its output and its exit codes, run as a program.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "synthetic.h"

namespace fs = std::filesystem;

namespace {

// An 8-bit grey bitmap, bottom row first.
void write_bmp(const fs::path &path, const std::vector<uint8_t> &pixels, int w, int h) {
  // Rows are padded to a multiple of 4 bytes, and pixels start after 14 + 40 header bytes and a
  // palette of 256 four-byte entries; for w = 301 the stride is 304 and off is 1078.
  const uint32_t stride = uint32_t(w + 3) / 4 * 4, off = 54 + 1024, size = off + stride * uint32_t(h);
  std::vector<uint8_t> f(size, 0);
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  // File size at 2, pixel offset at 10, info header size 40 at 14, then width and height; a
  // positive height means the rows are stored bottom row first.
  put(2, size, 4), put(10, off, 4), put(14, 40, 4), put(18, uint32_t(w), 4), put(22, uint32_t(h), 4);
  put(26, 1, 2), put(28, 8, 2);
  // Palette entry i is grey: i in each of blue, green and red.
  for (uint32_t i = 0; i < 256; ++i) put(54 + 4 * i, i | i << 8 | i << 16, 4);
  for (int y = 0; y < h; ++y)
    std::copy_n(pixels.begin() + std::ptrdiff_t(y) * w, w, f.begin() + off + std::ptrdiff_t(h - 1 - y) * stride);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(f.data()), std::streamsize(f.size()));
}

class Fpengine : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *bin = std::getenv("FPENGINE");
    ASSERT_NE(bin, nullptr) << "FPENGINE must name the fpengine binary";
    tool = bin;
    // A directory per process id, so runs at the same time don't share files.
    dir = fs::temp_directory_path() / ("fpengine_" + std::to_string(::getpid()));
    fs::create_directories(dir / "prints");
    // Two renders of one pattern at different rotations and shifts, which the score command should
    // report as the same finger.
    for (int i = 1; i <= 2; ++i) {
      synth::Pattern p = synth::make_pattern(5);
      write_bmp(dir / "prints" / ("f5_" + std::to_string(i) + ".bmp"), synth::render(p, 0.1 * i, 4 * i, 0), p.width,
                p.height);
    }
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  // The exit code of `fpengine ARGS`.
  int run(const std::string &args) {
    // The binary's path is quoted for the shell and its error output is dropped; a run ended by a
    // signal gives -1.
    const int status = std::system(("'" + tool + "' " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string tool;
  fs::path dir;
};

TEST_F(Fpengine, WritesAndReportsFailuresToWrite) {
  const std::string print = "'" + (dir / "prints" / "f5_1.bmp").string() + "'";
  const fs::path out = dir / "f5_1.tpl";
  EXPECT_EQ(run("extract " + print + " '" + out.string() + "'"), 0);
  EXPECT_GT(fs::file_size(out), 14u);
  EXPECT_EQ(run("score '" + (dir / "prints").string() + "' > '" + (dir / "scores.csv").string() + "'"), 0);
  std::ifstream csv(dir / "scores.csv");
  std::string header, row;
  std::getline(csv, header);
  std::getline(csv, row);
  EXPECT_EQ(header, "probe,candidate,same_finger,score");
  EXPECT_EQ(row.rfind("f5_1,f5_2,1,", 0), 0u) << row;
  // The extractor's view: a whole grey image of the print's size.
  const fs::path pgm = dir / "f5_1.pgm";
  EXPECT_EQ(run("show " + print + " '" + pgm.string() + "' > /dev/null"), 0);
  std::ifstream shown(pgm, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, most = 0;
  shown >> magic >> w >> h >> most;
  const synth::Pattern p = synth::make_pattern(5);
  EXPECT_EQ(magic, "P5");
  EXPECT_EQ(w, p.width);
  EXPECT_EQ(h, p.height);
  EXPECT_EQ(most, 255);
  // The file is the header, then one whitespace byte, then width times height pixel bytes.
  EXPECT_EQ(fs::file_size(pgm), size_t(shown.tellg()) + 1 + size_t(w) * size_t(h));
  // A full disk: the writes are buffered, so only the flush at the end fails.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  EXPECT_EQ(run("extract " + print + " /dev/full"), 1);
  EXPECT_EQ(run("show " + print + " /dev/full > /dev/null"), 1);
  EXPECT_EQ(run("score '" + (dir / "prints").string() + "' > /dev/full"), 1);
}

TEST_F(Fpengine, TheUsageAskedForIsAnAnswerAndAWrongCommandIsNot) {
  const std::string out = (dir / "usage.txt").string();
  EXPECT_EQ(run("--help > '" + out + "'"), 0);
  std::ifstream usage(out);
  std::string first;
  std::getline(usage, first);
  EXPECT_EQ(first.rfind("usage: fpengine", 0), 0u) << first;
  // A command with its arguments missing exits 2, as an unknown option does.
  EXPECT_EQ(run("extract"), 2);
  EXPECT_EQ(run("--bogus"), 2);
}

}  // namespace
