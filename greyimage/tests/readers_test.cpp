// The readers against files made by libtiff's tools and ImageMagick, with
// libtiff and ImageMagick decoding the same files as the oracle.
#include "readers.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vistrel_test;
using vistrel::GreyImage;

namespace {

using Bytes = std::vector<uint8_t>;
// Directory of the fixture files, taken from a build definition; every test joins a file name onto
// it with "/".
const std::string kFixtures = VISTREL_FIXTURES;

// Copies only width() bytes of each row, top row first, so the result is packed width × height
// whatever the rows hold past that. It compares directly with Expected::grey and the literal
// vectors below.
Bytes pixels_of(const GreyImage &img) {
  Bytes out;
  for (int32_t y = 0; y < img.height(); ++y) out.insert(out.end(), img.row(y), img.row(y) + img.width());
  return out;
}

// The oracle's answer: size plus packed, row-major grey bytes, filled in only when tiff_oracle
// returns true.
struct Expected {
  int32_t width = 0, height = 0;
  Bytes grey;
};

// libtiff decodes the samples (strips or tiles, any compression, fill order,
// byte order); the grey rules are applied here: 4-bit × 15, colour maps
// (r + g + b) div 768, RGB div 3, photometric 0 inverted.
bool tiff_oracle(const std::string &path, Expected &e) {
  // Passing null turns off libtiff's warning output, so odd tags in fixtures do not clutter the
  // test log; errors still reach TIFFOpen's and the read calls' results.
  TIFFSetWarningHandler(nullptr);
  TIFF *t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  uint32_t w = 0, h = 0;
  // Defaults for absent tags: one 1-bit sample per pixel. Photometric falls to 0, min-is-white,
  // when the tag is missing, which the inversion below then applies.
  uint16_t bits = 1, spp = 1, photo = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo)) photo = 0;
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  // The three 16-bit arrays belong to libtiff and stay valid only until TIFFClose at the end.
  const bool map = TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue) == 1;
  // Samples of the whole image, unit rows of w pixels.
  const size_t row_bytes = (size_t(w) * bits * spp + 7) / 8;
  // Samples of the whole image as packed scanlines of row_bytes each; for example width 5 at 4
  // bits and one sample is (20 + 7) / 8 = 3 bytes a row.
  Bytes raw(row_bytes * h);
  bool ok = true;
  // Tiles are copied bit by bit into the scanline layout so that one conversion loop serves both
  // layouts; a byte copy would not do, since 1- and 4-bit pixels at a tile edge need not start on
  // a byte.
  if (TIFFIsTiled(t)) {
    uint32_t tw = 0, tl = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
    // One decoded tile, with rows of tile_row bytes that may hold columns past the image's right
    // edge.
    Bytes tile(TIFFTileSize(t));
    const size_t tile_row = (size_t(tw) * bits * spp + 7) / 8;
    const size_t bits_per_pixel = size_t(bits) * spp;
    // Edge tiles extend past w or h; the inner loop bounds drop those rows and columns.
    for (uint32_t y0 = 0; ok && y0 < h; y0 += tl)
      for (uint32_t x0 = 0; ok && x0 < w; x0 += tw) {
        // TIFFReadTile returns -1 on failure; any failure stops every loop through ok.
        ok = TIFFReadTile(t, tile.data(), x0, y0, 0, 0) >= 0;
        for (uint32_t y = 0; ok && y < tl && y0 + y < h; ++y)
          for (uint32_t x = 0; x < tw && x0 + x < w; ++x)
            for (size_t b = 0; b < bits_per_pixel; ++b) {
              // Bit positions counted from the most significant bit; e.g. 4 bits per pixel, x = 3,
              // b = 1 gives from = 13, byte 1, shift 7 - 5 = 2.
              const size_t from = x * bits_per_pixel + b, to = (x0 + x) * bits_per_pixel + b;
              const int bit = (tile[y * tile_row + from / 8] >> (7 - from % 8)) & 1;
              uint8_t &dst = raw[(y0 + y) * row_bytes + to / 8];
              // Clears the target bit then ORs in the tile bit, so the byte ends up holding the
              // tile's bit whatever it held before.
              dst = uint8_t((dst & ~(0x80 >> (to % 8))) | (bit << (7 - to % 8)));
            }
      }
  } else {
    // Rows are read in increasing order, which libtiff's scanline interface needs for compressed
    // strips; it returns 1 on success.
    for (uint32_t y = 0; ok && y < h; ++y) ok = TIFFReadScanline(t, raw.data() + y * row_bytes, y) == 1;
  }
  if (ok) {
    e.width = int32_t(w);
    e.height = int32_t(h);
    e.grey.assign(size_t(w) * h, 0);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t *r = raw.data() + y * row_bytes;
        uint32_t v;
        // Three samples are averaged as bytes, so this branch assumes 8 bits each.
        if (spp == 3) v = (r[3 * x] + r[3 * x + 1] + r[3 * x + 2]) / 3;
        else if (bits == 1) v = ((r[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
        else {
          // Even columns take the high nibble and odd ones the low: byte 0xF0 gives 15 then 0.
          const uint32_t s = bits == 4 ? ((x & 1) ? r[x / 2] & 15 : r[x / 2] >> 4) : r[x];
          // Map entries are 16-bit, so the sum divided by 768 is the mean brought to 8 bits: three
          // entries of 65535 give 255. Without a map, 4-bit values are multiplied by 15, so 15
          // gives 225, not 255.
          v = map ? (uint32_t(red[s]) + green[s] + blue[s]) / 768 : bits == 4 ? s * 15 : s;
        }
        // Min-is-white: 225 becomes 30, and a 1-bit 1 becomes 0.
        if (photo == 0) v = 255 - v;
        e.grey[size_t(y) * w + x] = uint8_t(v);
      }
  }
  // Closing frees the colour map arrays, after their last use above.
  TIFFClose(t);
  return ok;
}

// Fixtures named "*-refused.tif" must fail and leave an empty image; every other .tif must match
// the libtiff oracle in size and in every pixel.
TEST(TiffReader, AgreesWithLibtiffOnEveryFixture) {
  const auto files = list_files(kFixtures, ".tif");
  // The floor catches a wrong or empty fixture directory, which would otherwise make the loop pass
  // vacuously.
  ASSERT_GE(files.size(), 55u) << "fixtures missing in " << kFixtures;
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    // The size check keeps compare's start position inside the string.
    if (path.size() > 12 && path.compare(path.size() - 12, 12, "-refused.tif") == 0) {
      vistrel::FileSource src(path.c_str());
      GreyImage img;
      EXPECT_FALSE(vistrel::read_tiff(src, img));
      EXPECT_TRUE(img.empty());
      continue;
    }
    Expected want;
    ASSERT_TRUE(tiff_oracle(path, want));
    vistrel::FileSource src(path.c_str());
    GreyImage img;
    ASSERT_TRUE(vistrel::read_tiff(src, img));
    EXPECT_EQ(img.width(), want.width);
    EXPECT_EQ(img.height(), want.height);
    EXPECT_EQ(pixels_of(img), want.grey);
  }
}

TEST(TiffReader, RulesOnKnownValues) {
  // 4-bit photometric 1 maps 15 to 225; photometric 0 maps it to 30.
  for (uint32_t photo : {1u, 0u}) {
    // Two rows of 2 at 4 bits: samples 15, 0 then 1, 15.
    const Bytes data{0xF0, 0x1F};
    auto f = tiff_file(true,
                       {{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 4}, {259, 3, 1, 1}, {262, 3, 1, photo},
                        {273, 4, 1, 8}, {277, 3, 1, 1}, {278, 3, 1, 2}, {279, 4, 1, 2}},
                       data);
    vistrel::MemorySource src(f.data(), f.size());
    GreyImage img;
    ASSERT_TRUE(vistrel::read_tiff(src, img));
    if (photo == 1) EXPECT_EQ(pixels_of(img), (Bytes{225, 0, 15, 225}));
    else EXPECT_EQ(pixels_of(img), (Bytes{30, 255, 240, 30}));
  }
  // Bilevel without a PhotometricInterpretation tag: bit 1 gives 0.
  auto f = tiff_file(false, {{256, 3, 1, 8}, {257, 3, 1, 1}, {273, 4, 1, 8}, {279, 4, 1, 1}}, Bytes{0xA0});
  vistrel::MemorySource src(f.data(), f.size());
  GreyImage img;
  ASSERT_TRUE(vistrel::read_tiff(src, img));
  // 0xA0 is bits 1 0 1 0 0 0 0 0; photometric defaults to 0, so set bits give 0 and clear bits
  // 255.
  EXPECT_EQ(pixels_of(img), (Bytes{0, 255, 0, 255, 255, 255, 255, 255}));
}

// Bytes and shorts of a tag's value field as the writer puts a 32-bit value.
uint32_t two_shorts(bool little, uint32_t a, uint32_t b) { return little ? a | b << 16 : a << 16 | b; }

TEST(TiffReader, EveryWayOfStoringTheTagsGivesTheSamePicture) {
  // A 4 x 4 grey picture stored as strips, with its tags in the encodings
  // other writers use: lists in the value field or at an offset, signed field
  // types, no RowsPerStrip.
  Bytes pixels(16);
  // Grey values 5, 15, ..., 155: distinct, so a misplaced row or strip shows.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(10 * i + 5);
  // Adds the tags every case shares. The 16 pixel bytes sit at offset 8, as the strip offsets
  // assume, so extra data lands at 24.
  auto grey = [&](bool little, std::vector<TiffEntry> tags, const Bytes &extra = {}) {
    std::vector<TiffEntry> e{{258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1}, {277, 3, 1, 1}};
    e.insert(e.end(), tags.begin(), tags.end());
    Bytes data = pixels;
    data.insert(data.end(), extra.begin(), extra.end()); // at offset 24
    return tiff_file(little, e, data);
  };
  // Four little-endian LONG offsets 8, 12, 16, 20: one strip per 4-byte row.
  const Bytes offsets_at_24{8, 0, 0, 0, 12, 0, 0, 0, 16, 0, 0, 0, 20, 0, 0, 0};
  struct Case {
    const char *name;
    Bytes file;
  };
  const Case cases[] = {
      {"two SHORT offsets and counts in the value field",
       grey(true, {{256, 3, 1, 4}, {257, 3, 1, 4}, {273, 3, 2, two_shorts(true, 8, 16)}, {278, 3, 1, 2},
                   {279, 3, 2, two_shorts(true, 8, 8)}})},
      {"the same big-endian",
       grey(false, {{256, 3, 1, 4}, {257, 3, 1, 4}, {273, 3, 2, two_shorts(false, 8, 16)}, {278, 3, 1, 2},
                    {279, 3, 2, two_shorts(false, 8, 8)}})},
      {"four BYTE counts in the value field, LONG offsets at an offset",
       grey(true, {{256, 3, 1, 4}, {257, 3, 1, 4}, {273, 4, 4, 24}, {278, 3, 1, 1}, {279, 1, 4, 0x04040404}},
            offsets_at_24)},
      {"no RowsPerStrip: the first byte count gives the rows of every strip",
       grey(true, {{256, 3, 1, 4}, {257, 3, 1, 4}, {273, 3, 2, two_shorts(true, 8, 16)},
                   {279, 3, 2, two_shorts(true, 8, 8)}})},
      {"SLONG width, SBYTE height, SSHORT rows per strip",
       grey(true, {{256, 9, 1, 4}, {257, 6, 1, 4}, {273, 3, 2, two_shorts(true, 8, 16)}, {278, 8, 1, 2},
                   {279, 3, 2, two_shorts(true, 12, 8)}})}, // 12: three rows were it not for the 2
  };
  // Every encoding must produce the same 4 × 4 picture.
  for (const Case &c : cases) {
    vistrel::MemorySource src(c.file.data(), c.file.size());
    GreyImage img;
    ASSERT_TRUE(vistrel::read_tiff(src, img)) << c.name;
    EXPECT_EQ(img.width(), 4) << c.name;
    EXPECT_EQ(img.height(), 4) << c.name;
    EXPECT_EQ(pixels_of(img), pixels) << c.name;
  }

  // RGB without a PlanarConfiguration tag is contiguous (the default).
  const Bytes rgb{30, 60, 90, 255, 0, 3, 8, 0, 8, 0, 8, 0}; // two pixels, then the bits list at 14
  auto f = tiff_file(true,
                     {{256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 3, 14}, {259, 3, 1, 1}, {262, 3, 1, 2},
                      {273, 4, 1, 8}, {277, 3, 1, 3}, {278, 3, 1, 1}, {279, 4, 1, 6}},
                     rgb);
  vistrel::MemorySource rgb_src(f.data(), f.size());
  GreyImage img;
  ASSERT_TRUE(vistrel::read_tiff(rgb_src, img));
  // (30 + 60 + 90) / 3 = 60 and (255 + 0 + 3) / 3 = 86; the bits list at 14 holds 8, 8, 8 as
  // little-endian shorts.
  EXPECT_EQ(pixels_of(img), (Bytes{60, 86}));

  // A colour map also applies to min-is-black grey samples.
  Bytes mapped{0x1F, 0}; // samples 1 and 15, then the map at 10
  // The map is 48 little-endian shorts at offset 10, 16 per plane, with plane p's entry v set to v
  // × 1000 × p (at most 45000, inside 16 bits). The planes of sample v sum to 6000 v: 6000 / 768 =
  // 7 and 90000 / 768 = 117.
  for (int plane = 1; plane <= 3; ++plane)
    for (uint32_t v = 0; v < 16; ++v) {
      const uint32_t c = v * 1000 * uint32_t(plane);
      mapped.push_back(uint8_t(c));
      mapped.push_back(uint8_t(c >> 8));
    }
  f = tiff_file(true,
                {{256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 1, 4}, {259, 3, 1, 1}, {262, 3, 1, 1}, {273, 4, 1, 8},
                 {277, 3, 1, 1}, {278, 3, 1, 1}, {279, 4, 1, 1}, {320, 3, 48, 10}},
                mapped);
  vistrel::MemorySource map_src(f.data(), f.size());
  ASSERT_TRUE(vistrel::read_tiff(map_src, img));
  EXPECT_EQ(pixels_of(img), (Bytes{6000 / 768, 15 * 6000 / 768})) << "(r + g + b) div 768, not v x 15";
}

TEST(TiffReader, RefusesRgbWithBitsPerSample8_8_16) {
  Bytes f = read_file(kFixtures + "/rgb.tif");
  // Offset of the 12-byte BitsPerSample entry, 0 when not found.
  const size_t e = find_tiff_entry(f, 258);
  ASSERT_NE(e, 0u);
  ASSERT_EQ(f[0], 'I') << "ImageMagick writes little-endian";
  // Bytes 8 to 11 of the entry hold the offset of the three-short list, read little-endian as the
  // assertion above requires.
  const size_t at = f[e + 8] | f[e + 9] << 8 | f[e + 10] << 16 | size_t(f[e + 11]) << 24;
  ASSERT_EQ(f[at + 4], 8);
  // The low byte of the third short, so the list reads 8, 8, 16; restoring it below shows the
  // refusal comes from that value alone.
  f[at + 4] = 16;
  vistrel::MemorySource src(f.data(), f.size());
  GreyImage img;
  EXPECT_FALSE(vistrel::read_tiff(src, img));
  EXPECT_TRUE(img.empty());
  f[at + 4] = 8;
  vistrel::MemorySource same(f.data(), f.size());
  EXPECT_TRUE(vistrel::read_tiff(same, img)) << "the unpatched file reads";
}

// ImageMagick's 8-bit RGB decoding of a bitmap, and the channel width the
// file stores, give the grey value: 8-bit channels (b + g + r) div 3; 5- and
// 6-bit channels are shifted up (31 gives 248), not scaled.
struct BmpCase {
  const char *name;
  int red_bits, green_bits, blue_bits; // 8 for everything but 16-bit files
};

TEST(BmpReader, AgreesWithImageMagickOnEveryFixture) {
  const BmpCase cases[] = {{"bmp1", 8, 8, 8},  {"bmp4", 8, 8, 8},           {"bmp8", 8, 8, 8}, {"bmp8-rle", 8, 8, 8},
                           {"bmp8-v5", 8, 8, 8}, {"bmp16-555-v5", 5, 5, 5}, {"bmp16-565-v5", 5, 6, 5},
                           {"bmp24", 8, 8, 8},  {"bmp24-v5", 8, 8, 8},       {"bmp32-fields-v5", 8, 8, 8},
                           {"bmp32", 8, 8, 8},  {"bmp4-core", 8, 8, 8},      {"bmp8-core", 8, 8, 8},
                           {"bmp24-core", 8, 8, 8}};
  for (const BmpCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = kFixtures + "/" + c.name + ".bmp";
    const Bytes rgb = read_file(kFixtures + "/" + c.name + ".rgb");
    // The .rgb file holds ImageMagick's decode: 70 × 46 pixels of red, green, blue bytes, in the
    // same top-first order as pixels_of.
    ASSERT_EQ(rgb.size(), size_t(70 * 46 * 3));
    bm_handle h = 0;
    ASSERT_EQ(bm_load_file(path.c_str(), &h), BM_OK);
    GreyImage img;
    ASSERT_TRUE(vistrel::read_bitmap_file(h, img));
    bm_delete(h);
    ASSERT_EQ(img.width(), 70);
    ASSERT_EQ(img.height(), 46);
    // Brings ImageMagick's 8-bit value back to the stored width by rounding, then shifts it up:
    // 255 at 5 bits gives (7905 + 127) / 255 = 31, and 31 << 3 = 248.
    auto channel = [](uint8_t m, int bits) {
      if (bits == 8) return uint32_t(m);
      const uint32_t max = (1u << bits) - 1;
      return ((m * max + 127) / 255) << (8 - bits);
    };
    Bytes want(70 * 46);
    for (size_t i = 0; i < want.size(); ++i)
      want[i] = uint8_t((channel(rgb[3 * i], c.red_bits) + channel(rgb[3 * i + 1], c.green_bits) +
                         channel(rgb[3 * i + 2], c.blue_bits)) / 3);
    EXPECT_EQ(pixels_of(img), want);
  }
}

TEST(BmpReader, TopDownFilesGiveThePictureOfTheirBottomUpTwin) {
  // No tool at hand writes negative heights: the fixtures' rows are put in
  // top-first order and the height negated, for every uncompressed depth.
  for (const char *name : {"bmp1", "bmp4", "bmp8", "bmp8-v5", "bmp16-565-v5", "bmp24", "bmp32", "bmp32-fields-v5"}) {
    SCOPED_TRACE(name);
    const Bytes f = read_file(kFixtures + "/" + name + ".bmp");
    ASSERT_GT(f.size(), 54u);
    // Little-endian header fields: pixel data offset at 10, width at 18, height at 22, bits per
    // pixel at 28.
    const size_t off = f[10] | f[11] << 8 | size_t(f[12]) << 16 | size_t(f[13]) << 24;
    const int32_t w = int32_t(f[18] | f[19] << 8 | f[20] << 16 | uint32_t(f[21]) << 24);
    const int32_t h = int32_t(f[22] | f[23] << 8 | f[24] << 16 | uint32_t(f[25]) << 24);
    const uint16_t bits = uint16_t(f[28] | f[29] << 8);
    ASSERT_GT(h, 0);
    // Bytes per stored row, so rows can be swapped whole, padding included.
    const size_t stride = bm_stride(w, bits);
    // Guards the row copies below against a short file.
    ASSERT_LE(off + stride * size_t(h), f.size());
    Bytes top = f;
    // Row y of the copy gets row h - 1 - y of the original, turning bottom-up storage into
    // top-first.
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(top.data() + off + size_t(y) * stride, f.data() + off + size_t(h - 1 - y) * stride, stride);
    // The negated height is written back as its 32-bit two's complement, little-endian.
    const uint32_t neg = uint32_t(-h);
    for (int i = 0; i < 4; ++i) top[22 + i] = uint8_t(neg >> (8 * i));

    GreyImage want, got;
    bm_handle a = 0, b = 0;
    ASSERT_EQ(bm_load_memory(f.data(), f.size(), &a), BM_OK);
    ASSERT_EQ(bm_load_memory(top.data(), top.size(), &b), BM_OK);
    ASSERT_TRUE(vistrel::read_bitmap_file(a, want));
    ASSERT_TRUE(vistrel::read_bitmap_file(b, got));
    bm_delete(a);
    bm_delete(b);
    // A top-down file still reports a positive height.
    EXPECT_EQ(got.height(), h);
    EXPECT_EQ(pixels_of(got), pixels_of(want));
  }
}

TEST(BmpReader, SixteenBitsWithDefaultMasks) {
  // ImageMagick's 5-5-5 information-header file with its compression set to
  // 0: the default masks give the picture of the v5 file with explicit masks.
  Bytes f = read_file(kFixtures + "/bmp16-555-nomasks.bmp");
  ASSERT_GT(f.size(), 54u);
  // Byte 30 is the compression field; 3 means explicit bit-field masks, and 0 makes the reader
  // fall back to its defaults.
  ASSERT_EQ(f[30], 3);
  f[30] = 0;
  bm_handle h = 0;
  ASSERT_EQ(bm_load_memory(f.data(), f.size(), &h), BM_OK);
  GreyImage img;
  ASSERT_TRUE(vistrel::read_bitmap_file(h, img));
  bm_delete(h);
  const std::string v5 = kFixtures + "/bmp16-555-v5.bmp";
  ASSERT_EQ(bm_load_file(v5.c_str(), &h), BM_OK);
  GreyImage fields;
  ASSERT_TRUE(vistrel::read_bitmap_file(h, fields));
  bm_delete(h);
  EXPECT_EQ(pixels_of(img), pixels_of(fields));

  // Pixel 0x7FFF: every channel 31, shifted left by 3, gives 248.
  const size_t bits = f[10] | f[11] << 8;
  // Little-endian 0x7FFF in the first stored pixel; the file is bottom-up, so that is row 45 of
  // 46, column 0.
  f[bits] = 0xFF;
  f[bits + 1] = 0x7F;
  ASSERT_EQ(bm_load_memory(f.data(), f.size(), &h), BM_OK);
  ASSERT_TRUE(vistrel::read_bitmap_file(h, img));
  bm_delete(h);
  EXPECT_EQ(img.row(45)[0], 248);
}

TEST(BmpReader, SixteenBitFieldsWiderThanEightBitsKeepTheirTopBits) {
  // Masks red 5 bits, green 10 bits, blue 1 bit. Shifting a 10-bit channel
  // left by 8 - 10 is no shift at all: its top 8 bits are kept.
  bm_header hdr{};
  hdr.width = 3;
  hdr.height = 1;
  hdr.bit_count = 16;
  hdr.compression = BM_BITFIELDS;
  const uint32_t masks[3] = {0xF800, 0x07FE, 0x0001};
  bm_handle h = 0;
  ASSERT_EQ(bm_create(&hdr, nullptr, 0, masks, &h), BM_OK);
  bm_section s;
  ASSERT_EQ(bm_describe(h, &s), BM_OK);
  // 0x0400 masked by 0x07FE and shifted is 512, whose top 8 bits are 128. 0xFFFF has red 31 (248),
  // green 1023 (255) and blue 1 (shifted left 7, 128).
  const uint16_t pixels[3] = {0x0400, 0xFFFF, 0xF801}; // green 512; all set; red 31 and blue 1
  std::memcpy(s.bits, pixels, sizeof pixels);
  GreyImage img;
  ASSERT_TRUE(vistrel::read_bitmap_file(h, img));
  bm_delete(h);
  EXPECT_EQ(pixels_of(img), (Bytes{128 / 3, (248 + 255 + 128) / 3, (248 + 128) / 3}));
}

TEST(RawReader, ReadsRowsTopFirstAndRefusesShortFiles) {
  Bytes pixels(5 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 11);
  struct Case {
    const char *name;
    Bytes file;
    bool ok;
  } cases[] = {
      {"with trailer", raw_file(5, 4, pixels, true), true},
      {"without trailer", raw_file(5, 4, pixels, false), true},
      {"one byte short", raw_file(5, 4, Bytes(pixels.begin(), pixels.end() - 1), false), false},
      {"header only", Bytes(raw_file(5, 4, {}, false)), false},
      {"short header", Bytes(10, 0), false},
      {"negative width", raw_file(-5, 4, pixels), false},
      {"huge", raw_file(0x7FFFFFFF, 0x7FFFFFFF, pixels), false},
      {"zero height", raw_file(5, 0, pixels), true},
  };
  for (Case &c : cases) {
    vistrel::MemorySource src(c.file.data(), c.file.size());
    GreyImage img;
    EXPECT_EQ(vistrel::read_raw(src, img), c.ok) << c.name;
    // Pixels are compared only when the read succeeded with a non-zero width.
    if (c.ok && img.width()) {
      EXPECT_EQ(pixels_of(img), pixels) << c.name;
    }
    if (!c.ok) {
      EXPECT_TRUE(img.empty()) << c.name;
    }
  }
}

} // namespace
