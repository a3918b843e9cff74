// The tool's image reader against files written by ImageMagick, and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "imagefile.h"

namespace fs = std::filesystem;

namespace {

class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    dir = fs::temp_directory_path() / ("fpimage_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // An uneven size and every grey level somewhere.
    w = 61, h = 47;
    pixels.resize(size_t(w) * h);
    std::mt19937 rng(1);
    for (int i = 0; i < w * h; ++i) pixels[size_t(i)] = uint8_t((i * 7 + rng() % 5) & 255);
    std::ofstream f(dir / "src.pgm", std::ios::binary);
    f << "P5\n" << w << " " << h << "\n255\n";
    f.write(reinterpret_cast<const char *>(pixels.data()), std::streamsize(pixels.size()));
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  fs::path make(const std::string &args, const std::string &name) {
    std::string cmd = "convert '" + (dir / "src.pgm").string() + "' " + args + " '" + (dir / name).string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return dir / name;
  }
  static std::vector<uint8_t> bytes(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  fs::path dir;
  int w = 0, h = 0;
  std::vector<uint8_t> pixels;
};

TEST_F(ImageFiles, ReadsWhatImageMagickWrites) {
  struct Case {
    const char *args, *name;
  } cases[] = {
      {"-compress none", "grey.tif"},
      {"-compress LZW", "lzw.tif"},
      {"-compress LZW -define tiff:predictor=2", "predictor.tif"},
      {"-type Palette -compress LZW", "palette_lzw.tif"},
      {"-compress RLE", "packbits.tif"},
      {"-negate -define tiff:photometric=min-is-white -compress none", "miniswhite.tif"},
      {"-endian MSB -compress LZW", "bigendian.tif"},
      {"-type Palette -compress none BMP3:", "palette.bmp"},
      {"-type Palette BMP3:", "palette_rle.bmp"},
      {"-type TrueColor BMP3:", "rgb.bmp"},
  };
  for (const Case &c : cases) {
    std::string args = c.args, prefix;
    if (args.size() > 5 && args.substr(args.size() - 5) == "BMP3:") prefix = "BMP3:", args.resize(args.size() - 5);
    fs::path p = make(args, c.name);
    if (!prefix.empty()) {
      // The BMP3: prefix goes in front of the output name.
      std::string cmd = "convert '" + (dir / "src.pgm").string() + "' " + args + " 'BMP3:" + p.string() + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    fptool::GreyImage img;
    std::string err;
    ASSERT_TRUE(fptool::load_image(p.string(), img, err)) << c.name << ": " << err;
    EXPECT_EQ(img.width, w) << c.name;
    EXPECT_EQ(img.height, h) << c.name;
    // ImageMagick's own reading of the file is the oracle (palettes may
    // have been reduced on writing).
    fs::path raw = dir / (std::string(c.name) + ".raw");
    std::string back = "convert '" + p.string() + "' -depth 8 'gray:" + raw.string() + "'";
    ASSERT_EQ(std::system(back.c_str()), 0);
    EXPECT_EQ(img.pixels, bytes(raw)) << c.name;
  }
}

TEST_F(ImageFiles, HostileFilesGiveAnErrorNeverACrash) {
  std::vector<std::vector<uint8_t>> seeds = {bytes(make("-type Palette -compress LZW", "a.tif")),
                                             bytes(make("-compress RLE", "b.tif")), bytes(make("-compress none", "c.tif"))};
  std::string cmd = "convert '" + (dir / "src.pgm").string() + "' -type Palette 'BMP3:" + (dir / "d.bmp").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  seeds.push_back(bytes(dir / "d.bmp"));
  std::mt19937 rng(11);
  for (const auto &seed : seeds) {
    // Every truncation of the header and a few of the body.
    for (size_t cut = 0; cut < seed.size(); cut += cut < 300 ? 1 : 97) {
      fptool::GreyImage img;
      std::string err;
      fptool::decode_image(seed.data(), cut, img, err);
    }
    for (int i = 0; i < 1500; ++i) {
      std::vector<uint8_t> m = seed;
      int flips = 1 + int(rng() % 6);
      for (int k = 0; k < flips; ++k) m[rng() % std::min<size_t>(m.size(), rng() % 2 ? 400 : m.size())] = uint8_t(rng());
      fptool::GreyImage img;
      std::string err;
      if (fptool::decode_image(m.data(), m.size(), img, err)) {
        EXPECT_EQ(img.pixels.size(), size_t(img.width) * size_t(img.height));
      } else {
        EXPECT_FALSE(err.empty());
      }
    }
  }
  fptool::GreyImage img;
  std::string err;
  EXPECT_FALSE(fptool::decode_image(nullptr, 0, img, err));
  EXPECT_FALSE(fptool::load_image((dir / "missing.tif").string(), img, err));
  const char text[] = "just some text, not an image";
  EXPECT_FALSE(fptool::decode_image(reinterpret_cast<const uint8_t *>(text), sizeof text, img, err));
}

// An RLE8 bitmap whose runs and moves push the column far past the row: the
// column must not wrap round to a negative index and write before the pixels.
TEST(BitmapRle, MovesPastTheRowAreDroppedNotWrapped) {
  std::vector<uint8_t> f(54 + 1024, 0);
  auto put16 = [&](size_t at, uint32_t v) { f[at] = uint8_t(v), f[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  f[0] = 'B', f[1] = 'M';
  put32(10, 54 + 1024);  // pixels after the palette
  put32(14, 40);
  put32(18, 4);  // 4 x 2
  put32(22, 2);
  put16(26, 1);
  put16(28, 8);
  put32(30, 1);  // RLE8
  for (int i = 0; i < 256; ++i) f[54 + 4 * size_t(i)] = f[55 + 4 * size_t(i)] = f[56 + 4 * size_t(i)] = uint8_t(i);  // grey palette
  // 8.5 million moves of 255 columns each: past 2^31 in all.
  const size_t moves = (size_t(1) << 31) / 255 + 2;
  for (size_t i = 0; i < moves; ++i) f.insert(f.end(), {0, 2, 255, 0});
  f.insert(f.end(), {3, 9, 0, 0, 2, 7, 0, 1});  // a run, a new row, a run, the end
  fptool::GreyImage img;
  std::string err;
  ASSERT_TRUE(fptool::decode_image(f.data(), f.size(), img, err)) << err;
  ASSERT_EQ(img.width, 4);
  ASSERT_EQ(img.height, 2);
  // The first run fell past the row; the second starts the top row (bottom-up file).
  EXPECT_EQ(img.pixels, (std::vector<uint8_t>{7, 7, 0, 0, 0, 0, 0, 0}));
}

// A few header bytes can claim any size: what the engine cannot take (over
// 2048 pixels a side) is refused before pixels are allocated, so a tiny file
// cannot make the tool take a gigabyte.
std::vector<uint8_t> tiny_tiff(uint32_t w, uint32_t h, uint16_t spp) {
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](uint32_t v) { f.push_back(uint8_t(v)), f.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const uint16_t entries = 8;
  const uint32_t strip = 8 + 2 + 12u * entries + 4;
  auto tag = [&](uint16_t id, uint16_t type, uint32_t value) {
    put16(id), put16(type), put32(1);
    if (type == 3) put16(value), put16(0);
    else put32(value);
  };
  put16(entries);
  tag(256, 4, w);
  tag(257, 4, h);
  tag(259, 3, 1);  // uncompressed: the one strip byte is padded out to the whole image
  tag(262, 3, spp == 3 ? 2 : 1);
  tag(273, 4, strip);
  tag(277, 3, spp);
  tag(278, 4, h);
  tag(279, 4, 1);
  put32(0);
  f.push_back(0x80);
  return f;
}

std::vector<uint8_t> tiny_rle_bitmap(int32_t w, int32_t h) {
  std::vector<uint8_t> f(54 + 1024, 0);
  auto put16 = [&](size_t at, uint32_t v) { f[at] = uint8_t(v), f[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  f[0] = 'B', f[1] = 'M';
  put32(10, 54 + 1024);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  put16(26, 1);
  put16(28, 8);
  put32(30, 1);  // RLE8
  f.insert(f.end(), {0, 1});  // the end at once
  return f;
}

TEST(ImageSize, WhatTheEngineCannotTakeIsRefusedBeforeReading) {
  struct Case {
    const char *what;
    std::vector<uint8_t> file;
    bool accepted;
  } cases[] = {
      {"RGB TIFF 16384 x 16384", tiny_tiff(16384, 16384, 3), false},
      {"grey TIFF 2049 x 32", tiny_tiff(2049, 32, 1), false},
      {"grey TIFF 32 x 2049", tiny_tiff(32, 2049, 1), false},
      {"grey TIFF 2048 x 2048", tiny_tiff(2048, 2048, 1), true},
      {"RGB TIFF 2048 x 40", tiny_tiff(2048, 40, 3), true},
      {"RLE bitmap 16384 x 16384", tiny_rle_bitmap(16384, 16384), false},
      {"RLE bitmap 2049 x 2", tiny_rle_bitmap(2049, 2), false},
      {"RLE bitmap 2048 x 2048, top down", tiny_rle_bitmap(2048, -2048), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_LT(c.file.size(), 1200u);
    fptool::GreyImage img;
    std::string err;
    const bool ok = fptool::decode_image(c.file.data(), c.file.size(), img, err);
    ASSERT_EQ(ok, c.accepted) << err;
    if (ok) {
      EXPECT_LE(std::max(img.width, img.height), 2048);
      EXPECT_EQ(img.pixels.size(), size_t(img.width) * size_t(img.height));
    } else {
      EXPECT_NE(err.find("2048"), std::string::npos) << err;
      EXPECT_TRUE(img.pixels.empty());
    }
  }
}

}  // namespace
