/*
 * Exercises the bitmap API through its numeric handles: creating and describing images, checking
 * headers, converting every supported depth to 24-bit scan lines, saving and loading files,
 * keeping the old file when a save fails, and loading top-down, run-length and damaged files.
 * Helpers build headers and hand-made file images in memory. Each test creates handles with
 * bm_create or a loader, reads their memory through bm_describe, and releases them with bm_delete.
 * Risky runs go into a forked child, which gets a file-size limit, or onto an async task that has
 * a deadline, so the test process itself is never killed or left hanging.
 */
#include "bitmap/bitmap.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <fcntl.h>
#include <chrono>
#include <future>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sets only the four fields the API needs; size, size_image and clr_used stay zero, so later
// checks show that bm_create fills them in itself.
bm_header header(int32_t w, int32_t h, uint16_t bits, uint32_t compression = BM_RGB) {
  bm_header hdr{};
  hdr.width = w;
  hdr.height = h;
  hdr.bit_count = bits;
  hdr.compression = compression;
  return hdr;
}

// The buffer is sized with bm_stride for 24 bits, so row padding is included, and it is pre-filled
// with 0xEE so that any byte bm_get_lines24 leaves unwritten fails the comparison.
std::vector<unsigned char> lines24(bm_handle h, uint32_t first, uint32_t count) {
  bm_section s;
  EXPECT_EQ(bm_describe(h, &s), BM_OK);
  std::vector<unsigned char> out(size_t(bm_stride(s.header.width, 24)) * count, 0xEE);
  EXPECT_EQ(bm_get_lines24(h, first, count, out.data()), BM_OK);
  return out;
}

std::string temp_path(const char *name) {
  return std::string(::testing::TempDir()) + "/" + name;
}

// Width 5 at 8 bits is 5 bytes per row, rounded up to a multiple of 4, so the stride is 8 and
// size_image is 8 × 3 = 24. The quads are stored blue, green, red, reserved, so the red of {4, 5,
// 6, 0} reads back as 6.
TEST(Bitmap, CreateDescribeDeleteAndStaleHandles) {
  bm_header hdr = header(5, 3, 8);
  bm_rgbquad pal[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  bm_handle h = 0;
  ASSERT_EQ(bm_create(&hdr, pal, 2, nullptr, &h), BM_OK);
  ASSERT_NE(h, 0u);
  bm_section s;
  ASSERT_EQ(bm_describe(h, &s), BM_OK);
  EXPECT_EQ(s.stride, 8u);
  EXPECT_EQ(s.header.size, 40u);
  EXPECT_EQ(s.header.size_image, 24u);
  EXPECT_EQ(s.palette_count, 2u);
  EXPECT_EQ(s.header.clr_used, 2u);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(static_cast<unsigned char *>(s.bits)[i], 0);
  bm_rgbquad got[4];
  uint32_t n = 0;
  ASSERT_EQ(bm_palette(h, got, 4, &n), BM_OK);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(got[1].red, 6);

  ASSERT_EQ(bm_delete(h), BM_OK);
  // After a delete, both a second delete and a describe report BM_E_INVALIDARG.
  EXPECT_EQ(bm_delete(h), BM_E_INVALIDARG);
  EXPECT_EQ(bm_describe(h, &s), BM_E_INVALIDARG);
  // The slot is reused with a new generation: the old handle stays dead.
  bm_handle again = 0;
  ASSERT_EQ(bm_create(&hdr, nullptr, 0, nullptr, &again), BM_OK);
  EXPECT_NE(again, h);
  EXPECT_EQ(bm_describe(h, &s), BM_E_INVALIDARG);
  EXPECT_EQ(bm_delete(again), BM_OK);
  // 0 and all-ones are refused as handles even though no image was ever made with them.
  EXPECT_EQ(bm_delete(0), BM_E_INVALIDARG);
  EXPECT_EQ(bm_delete(0xFFFFFFFFu), BM_E_INVALIDARG);
}

TEST(Bitmap, CreateRefusesBadArguments) {
  struct Case {
    const char *name;
    bm_header hdr;
  } cases[] = {
      {"zero width", header(0, 4, 8)},
      {"zero height", header(4, 0, 8)},
      {"depth 2", header(4, 4, 2)},
      {"bit fields on 8 bits", header(4, 4, 8, BM_BITFIELDS)},
      {"run-length", header(4, 4, 8, 1)},
  };
  // On failure bm_create must leave the output handle at 0, and it is checked for every case.
  for (const Case &c : cases) {
    bm_handle h = 0;
    EXPECT_EQ(bm_create(&c.hdr, nullptr, 0, nullptr, &h), BM_E_INVALIDARG) << c.name;
    EXPECT_EQ(h, 0u) << c.name;
  }
  // 32768 × 32768 at 8 bits is a stride of 32768 and 2^30 bytes of pixels, which is reported as
  // BM_E_NOMEM rather than as a bad header.
  bm_header huge = header(1 << 15, 1 << 15, 8);
  bm_handle h = 0;
  EXPECT_EQ(bm_create(&huge, nullptr, 0, nullptr, &h), BM_E_NOMEM);
  bm_header fields = header(2, 2, 16, BM_BITFIELDS);
  // BM_BITFIELDS at 16 bits is accepted only together with a mask array, which is left null here.
  EXPECT_EQ(bm_create(&fields, nullptr, 0, nullptr, &h), BM_E_INVALIDARG) << "bit fields without masks";
}

TEST(Bitmap, Lines24ConvertEveryDepthBottomScanFirst) {
  // 8 bits with a palette, bottom-up: stored row 0 is scan line 0.
  bm_header hdr = header(3, 2, 8);
  bm_rgbquad pal[3] = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
  bm_handle h;
  ASSERT_EQ(bm_create(&hdr, pal, 3, nullptr, &h), BM_OK);
  bm_section s;
  bm_describe(h, &s);
  auto *bits = static_cast<unsigned char *>(s.bits);
  // Palette indices: 0, 1 and 2 pick the three entries, and 7 has no entry.
  bits[0] = 0; bits[1] = 1; bits[2] = 2;       // bottom row
  bits[4] = 2; bits[5] = 7; bits[6] = 1;       // top row; 7 is past the palette
  auto out = lines24(h, 0, 2);
  // Three pixels of 3 bytes are 9 bytes, padded with zeros to a stride of 12. Index 7 comes out as
  // 0, 0, 0, and the bytes follow the quad order blue, green, red.
  const unsigned char want[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0,
                                70, 80, 90, 0, 0, 0, 40, 50, 60, 0, 0, 0};
  ASSERT_EQ(out.size(), sizeof want);
  EXPECT_EQ(0, std::memcmp(out.data(), want, sizeof want));
  EXPECT_EQ(bm_get_lines24(h, 1, 2, out.data()), BM_E_INVALIDARG);
  bm_delete(h);

  // Top-down 1 bit: scan line 0 is the last stored row.
  hdr = header(9, 2, 1);
  bm_rgbquad bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  ASSERT_EQ(bm_create(&hdr, bw, 2, nullptr, &h), BM_OK);
  // A negative height marks top-down storage. The bottom-up handle made just before is deleted and
  // a top-down one replaces it.
  hdr.height = -2;
  bm_delete(h);
  ASSERT_EQ(bm_create(&hdr, bw, 2, nullptr, &h), BM_OK);
  bm_describe(h, &s);
  bits = static_cast<unsigned char *>(s.bits);
  bits[4] = 0x80; bits[5] = 0x80; // stored row 1 (bottom): pixels 0 and 8 white
  out = lines24(h, 0, 1);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[24], 255);
  bm_delete(h);

  // 16 bits, default 5-5-5 masks; 32 bits with bit fields.
  hdr = header(1, 1, 16);
  ASSERT_EQ(bm_create(&hdr, nullptr, 0, nullptr, &h), BM_OK);
  bm_describe(h, &s);
  bits = static_cast<unsigned char *>(s.bits);
  bits[0] = 0x1F; bits[1] = 0x7C; // red 31, green 0, blue 31
  out = lines24(h, 0, 1);
  // A 5-bit value of 31 widens to 255, written in blue, green, red order.
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 255);
  bm_delete(h);

  hdr = header(1, 1, 32, BM_BITFIELDS);
  const uint32_t masks[3] = {0x000000FF, 0x0000FF00, 0x00FF0000}; // red in the low byte
  ASSERT_EQ(bm_create(&hdr, nullptr, 0, masks, &h), BM_OK);
  bm_describe(h, &s);
  bits = static_cast<unsigned char *>(s.bits);
  bits[0] = 200; bits[1] = 100; bits[2] = 50;
  out = lines24(h, 0, 1);
  // With these masks byte 0 is red (200) and byte 2 is blue (50), so the 24-bit output swaps them
  // into blue, green, red order.
  EXPECT_EQ(out[0], 50);
  EXPECT_EQ(out[1], 100);
  EXPECT_EQ(out[2], 200);
  bm_handle c24, c32;
  ASSERT_EQ(bm_convert(h, 24, &c24), BM_OK);
  ASSERT_EQ(bm_convert(h, 32, &c32), BM_OK);
  // The 32-bit copy puts red at byte 2, and the 24-bit copy begins with blue (50), so both use
  // blue-first order whatever the source masks were.
  bm_describe(c32, &s);
  EXPECT_EQ(static_cast<unsigned char *>(s.bits)[2], 200);
  bm_describe(c24, &s);
  EXPECT_EQ(s.header.bit_count, 24);
  EXPECT_EQ(static_cast<unsigned char *>(s.bits)[0], 50);
  bm_delete(c24);
  bm_delete(c32);
  bm_delete(h);
}

TEST(Bitmap, SaveAndLoadKeepDepthPaletteAndMasks) {
  bm_header hdr = header(7, 3, 4);
  bm_rgbquad pal[16];
  for (int i = 0; i < 16; ++i) pal[i] = bm_rgbquad{uint8_t(i * 16), uint8_t(i), uint8_t(255 - i), 0};
  bm_handle h;
  ASSERT_EQ(bm_create(&hdr, pal, 16, nullptr, &h), BM_OK);
  bm_section s;
  bm_describe(h, &s);
  // Width 7 at 4 bits is 28 bits, so 4 bytes per row and 12 bytes in all. The pattern i × 37 also
  // fills the unused last nibble and the padding, so the byte comparison checks them too.
  for (uint32_t i = 0; i < s.header.size_image; ++i) static_cast<unsigned char *>(s.bits)[i] = uint8_t(i * 37);
  const std::string path = temp_path("bitmap_save.bmp");
  ASSERT_EQ(bm_save_file(h, path.c_str()), BM_OK);
  bm_handle back;
  ASSERT_EQ(bm_load_file(path.c_str(), &back), BM_OK);
  bm_section t;
  bm_describe(back, &t);
  EXPECT_EQ(t.header.bit_count, 4);
  EXPECT_EQ(t.header.width, 7);
  EXPECT_EQ(t.header.height, 3);
  EXPECT_EQ(t.palette_count, 16u);
  EXPECT_EQ(0, std::memcmp(s.bits, t.bits, s.header.size_image));
  // Identical 24-bit output proves that the palette itself survived the round trip, not just its
  // count.
  EXPECT_EQ(lines24(h, 0, 3), lines24(back, 0, 3));
  bm_delete(back);
  bm_delete(h);

  hdr = header(2, 2, 16, BM_BITFIELDS);
  // 5-6-5 masks are not the 16-bit default, so loading them back shows that they were written to
  // the file.
  const uint32_t m565[3] = {0xF800, 0x07E0, 0x001F};
  ASSERT_EQ(bm_create(&hdr, nullptr, 0, m565, &h), BM_OK);
  ASSERT_EQ(bm_save_file(h, path.c_str()), BM_OK);
  ASSERT_EQ(bm_load_file(path.c_str(), &back), BM_OK);
  bm_describe(back, &t);
  EXPECT_EQ(t.header.compression, uint32_t(BM_BITFIELDS));
  EXPECT_EQ(t.masks[0], 0xF800u);
  EXPECT_EQ(t.masks[1], 0x07E0u);
  bm_delete(back);
  bm_delete(h);
  std::remove(path.c_str());
}

TEST(Bitmap, SaveThatFailsPartWayKeepsTheFileThatWasThere) {
  bm_header hdr = header(300, 300, 24);
  bm_handle h;
  ASSERT_EQ(bm_create(&hdr, nullptr, 0, nullptr, &h), BM_OK);
  const std::string path = temp_path("bitmap_keep.bmp");
  ASSERT_EQ(bm_save_file(h, path.c_str()), BM_OK);
  auto read_all = [&] {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    std::vector<unsigned char> out;
    for (int c; f && (c = std::fgetc(f)) != EOF;) out.push_back(uint8_t(c));
    if (f) std::fclose(f);
    return out;
  };
  const auto good = read_all();
  // 300 × 3 = 900 bytes per row is already a multiple of 4, so the file is a 54-byte header plus
  // 900 × 300 pixel bytes.
  ASSERT_EQ(good.size(), 54u + 900u * 300u);
  // The disk fills up during the next save: writes beyond 20 kB fail.
  pid_t child = fork();
  // The child ignores SIGXFSZ so that a write past the 20000-byte limit fails with an error
  // instead of killing it. Its exit code reports whether the save returned BM_E_IO.
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit small{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &small);
    _exit(bm_save_file(h, path.c_str()) == BM_E_IO ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed save reports BM_E_IO";
  // Byte-for-byte equality with the earlier contents shows that the failed save left the existing
  // file untouched.
  EXPECT_EQ(read_all(), good) << "the earlier file is still whole";
  std::remove(path.c_str());
  bm_delete(h);
}

// A 2 × 2 24-bit file written by hand, top-down, to check the row flip.
std::vector<unsigned char> small_bmp(int32_t height) {
  // 54 bytes of headers plus two rows of 2 × 3 = 6 bytes, each padded to 8. Offsets: file size at
  // 2, pixel offset at 10, info size at 14, width at 18, height at 22, planes at 26, depth at 28;
  // compression at 30 stays 0.
  std::vector<unsigned char> f(54 + 16, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, uint32_t(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, 2);
  put32(22, uint32_t(height));
  f[26] = 1;
  f[28] = 24;
  f[54] = 11;     // first stored row, pixel 0 blue
  f[54 + 8] = 22; // second stored row, pixel 0 blue
  return f;
}

TEST(Bitmap, LoadsTopDownFilesBottomUp) {
  auto f = small_bmp(-2);
  bm_handle h;
  ASSERT_EQ(bm_load_memory(f.data(), f.size(), &h), BM_OK);
  bm_section s;
  bm_describe(h, &s);
  // The loader stores the image bottom-up, so the height reads back as +2, and the first stored
  // row of the file (blue 11) becomes row 1 at byte 8.
  EXPECT_EQ(s.header.height, 2);
  EXPECT_EQ(static_cast<unsigned char *>(s.bits)[0], 22);
  EXPECT_EQ(static_cast<unsigned char *>(s.bits)[8], 11);
  bm_delete(h);
}

// An 8 x 2 bitmap of `bits` (8 or 4) with run-length data.
std::vector<unsigned char> rle_bmp(uint16_t bits, const std::vector<unsigned char> &data) {
  // 2^bits palette entries of grey i × 10. The pixel offset is the end of the palette, the size is
  // 8 × 2, and compression is 1 for 8 bits or 2 for 4 bits.
  const uint32_t colours = 1u << bits;
  std::vector<unsigned char> f(54 + 4 * colours, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(10, uint32_t(f.size()));
  put32(14, 40);
  put32(18, 8);
  put32(22, 2);
  f[26] = 1;
  f[28] = uint8_t(bits);
  put32(30, bits == 8 ? 1 : 2);
  for (uint32_t i = 0; i < colours; ++i) f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = uint8_t(i * 10);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

TEST(Bitmap, LoadsRunLengthFiles) {
  // RLE8: bottom row 3 x 5, absolute 3 (7 8 9, padded), end of line; top row:
  // delta to x 2, run of 9 x 4 clipped at the row end, end of bitmap.
  auto f = rle_bmp(8, {3, 5, 0, 3, 7, 8, 9, 0, 0, 0, 0, 2, 2, 0, 9, 4, 0, 1});
  bm_handle h = 0;
  ASSERT_EQ(bm_load_memory(f.data(), f.size(), &h), BM_OK);
  bm_section s;
  bm_describe(h, &s);
  // Run-length data is expanded when loaded, so the image reports BM_RGB.
  EXPECT_EQ(s.header.compression, uint32_t(BM_RGB));
  const auto *b = static_cast<const unsigned char *>(s.bits);
  EXPECT_EQ(std::vector<unsigned char>(b, b + 8), (std::vector<unsigned char>{5, 5, 5, 7, 8, 9, 0, 0}));
  EXPECT_EQ(std::vector<unsigned char>(b + 8, b + 16), (std::vector<unsigned char>{0, 0, 4, 4, 4, 4, 4, 4}));
  bm_delete(h);
  // RLE4: run of 5 alternating 1, 2; absolute 3 nibbles (3 4 5, padded).
  f = rle_bmp(4, {5, 0x12, 0, 3, 0x34, 0x50, 0, 1});
  ASSERT_EQ(bm_load_memory(f.data(), f.size(), &h), BM_OK);
  bm_describe(h, &s);
  b = static_cast<const unsigned char *>(s.bits);
  // The run of 5 gives nibbles 1 2 1 2 1, and the absolute part gives 3 4 5, so the packed bytes
  // are 0x12 0x12 0x13 0x45.
  EXPECT_EQ(std::vector<unsigned char>(b, b + 4), (std::vector<unsigned char>{0x12, 0x12, 0x13, 0x45}));
  bm_delete(h);
  // A width of 4 M pixels from 8 bytes of runs is refused, not allocated.
  f = rle_bmp(8, {3, 5, 0, 1});
  // Byte 20 is the third byte of the width at offset 18, which makes the width 8 + 0x40 × 65536 =
  // 4,194,312.
  f[20] = 0x40;
  EXPECT_EQ(bm_load_memory(f.data(), f.size(), &h), BM_E_FORMAT);
  // Damaged data ends the decoding; nothing is read past the file.
  for (size_t cut = 54 + 1024; cut < f.size(); ++cut) {
    auto g = rle_bmp(8, {3, 5, 0, 9, 7, 8});
    g.resize(std::min(cut, g.size()));
    if (bm_load_memory(g.data(), g.size(), &h) == BM_OK) bm_delete(h);
  }
}

TEST(Bitmap, RunLengthDeltasNeverWrapThePosition) {
  // 8.4 M deltas of 255 columns each (34 MB) carry the column past 2^31: it
  // must stay clipped at the row end, not wrap round to a negative column that
  // a following run would write at.
  std::vector<unsigned char> data;
  // 2^31 / 255 is 8,421,504; adding 2 gives 8,421,506 deltas × 255 = 2,147,484,030 columns, just
  // past 2^31.
  const size_t deltas = (size_t(1) << 31) / 255 + 2;
  data.reserve(deltas * 4 + 6);
  for (size_t i = 0; i < deltas; ++i) data.insert(data.end(), {0, 2, 255, 0});
  data.insert(data.end(), {4, 7, 0, 0, 0, 1}); // run of 4 x 7, end of line, end of bitmap
  auto f = rle_bmp(8, data);
  bm_handle h = 0;
  ASSERT_EQ(bm_load_memory(f.data(), f.size(), &h), BM_OK);
  bm_section s;
  bm_describe(h, &s);
  const auto *b = static_cast<const unsigned char *>(s.bits);
  // The column stays clipped at the row end, so the run of 4 writes nothing and both rows remain
  // zero.
  EXPECT_EQ(std::vector<unsigned char>(b, b + 16), std::vector<unsigned char>(16, 0));
  bm_delete(h);
}

TEST(Bitmap, LoadRefusesDamagedFiles) {
  struct Case {
    const char *name;
    size_t at;
    uint32_t value;
    size_t keep; // bytes kept, 0 = all
  } cases[] = {
      {"not BM", 0, 'X', 0},
      {"truncated pixels", 0, 'B', 69},
      {"truncated header", 0, 'B', 30},
      {"header size past the end", 14, 0x7FFFFFF0u, 0},
      {"pixel offset past the end", 10, 0xFFFFFFF0u, 0},
      {"depth 7", 28, 7, 0},
      {"run-length on 24 bits", 30, 1, 0},
      {"zero width", 18, 0, 0},
      {"width x height too large", 18, 0x7FFFFFFFu, 0},
      {"most negative height", 22, 0x80000000u, 0},
  };
  for (const Case &c : cases) {
    auto f = small_bmp(2);
    // A single byte is written at offset 0 and at 28, because the depth is a 16-bit field and 4
    // bytes would also overwrite the compression at 30. Every other case writes 4 bytes
    // little-endian.
    if (c.at == 0) f[0] = uint8_t(c.value);
    else if (c.at == 28) f[28] = uint8_t(c.value);
    else
      for (int i = 0; i < 4; ++i) f[c.at + i] = uint8_t(c.value >> (8 * i));
    if (c.keep) f.resize(c.keep);
    bm_handle h = 0;
    EXPECT_NE(bm_load_memory(f.data(), f.size(), &h), BM_OK) << c.name;
    // A failed load must leave the output handle at 0.
    EXPECT_EQ(h, 0u) << c.name;
  }
  bm_handle h = 0;
  EXPECT_EQ(bm_load_file("/nonexistent/x.bmp", &h), BM_E_IO);
}

} // namespace

// Covers a fifo, which blocks its reader until a writer opens it, /dev/zero, which never ends, and
// a directory. Each load runs on its own task, and all three must give BM_E_IO.
TEST(Bitmap, LoadFileRefusesFifosAndDevicesWithoutBlocking) {
  const std::string fifo = std::string(::testing::TempDir()) + "/bitmap-pipe.bmp";
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string &p : {fifo, std::string("/dev/zero"), std::string(::testing::TempDir())}) {
    auto done = std::async(std::launch::async, [&] {
      bm_handle h = 0;
      return bm_load_file(p.c_str(), &h);
    });
    // If the load is still stuck after 10 seconds, opening the fifo for writing without blocking
    // releases a reader waiting in open, so the task can finish before the failure is recorded.
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << p << " blocked";
      done.wait();
      continue;
    }
    EXPECT_EQ(done.get(), BM_E_IO) << p;
  }
  ::unlink(fifo.c_str());
}
