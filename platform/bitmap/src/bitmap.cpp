/*
 * Keeps device-independent bitmaps in a process-wide table of slots and hands out 32-bit handles
 * that pair a slot index with a generation count, so every public call first resolves its handle
 * under the table lock and gets a Bitmap or a refusal. make_bitmap checks a header and allocates
 * zeroed pixels and a palette; bm_create and bm_load_memory both build through it, then register
 * the result with table_add and delete it if no slot can be had. Pixel reads go through row_to_24,
 * which turns any stored depth into blue-green-red, and bm_convert is built on bm_get_lines24.
 * Loading parses a .bmp held in memory, decoding run-length data into BM_RGB; saving writes a
 * temporary file and renames it over the target.
 */
#include "bitmap/bitmap.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <new>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns its pixels: bits comes from calloc in make_bitmap and is released with free by the
// destructor, so a Bitmap is destroyed with delete and must not be copied. palette stays empty for
// depths above 8.
struct Bitmap {
  bm_header header{};
  uint32_t stride = 0;
  uint32_t masks[3] = {0, 0, 0};
  std::vector<bm_rgbquad> palette;
  unsigned char *bits = nullptr;
  ~Bitmap() { std::free(bits); }
};

// Handle = generation (high 12 bits) | slot index + 1 (low 20 bits), so a handle
// kept after its bitmap was deleted no longer matches the slot.
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
// Capping the table here keeps index + 1 inside the low 20 bits and never 0: the largest index
// handed out is 0xFFFFD, giving a low part of 0xFFFFE.
constexpr uint32_t kMaxSlots = kIndexMask - 1;

// generation starts at 1 and cycles through 1 to 4095, skipping 0, each time the slot's bitmap is
// removed; bitmap is null while the slot is free.
struct Slot {
  Bitmap *bitmap = nullptr;
  uint32_t generation = 1;
};

// free_slots lists emptied slot indices for reuse, newest last; slots itself only ever grows.
struct Table {
  std::mutex lock;
  std::vector<Slot> slots;
  std::vector<uint32_t> free_slots;
};

// A function-local static, so the table is built on first use and the language makes that first
// construction thread-safe.
Table &table() {
  static Table t;
  return t;
}

// Returns 0 when the table is full or memory runs out, which callers turn into BM_E_NOMEM; a real
// handle is never 0 since its low part is index + 1. Example: index 4 with generation 1 gives (1
// << 20) | 5 = 0x100005. Freed slots are reused before the vector grows.
bm_handle table_add(Bitmap *b) {
  Table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  uint32_t index;
  try {
    if (!t.free_slots.empty()) {
      index = t.free_slots.back();
      t.free_slots.pop_back();
    } else {
      if (t.slots.size() >= kMaxSlots) return 0;
      t.slots.emplace_back();
      index = uint32_t(t.slots.size() - 1);
    }
  } catch (const std::bad_alloc &) {
    return 0;
  }
  // The slot reference is taken only after any emplace_back, since growing the vector can move the
  // slots.
  Slot &s = t.slots[index];
  s.bitmap = b;
  return ((s.generation & 0xFFF) << kIndexBits) | (index + 1);
}

// The live slot a handle names, or null; called with the table locked.
Slot *slot_of(Table &t, bm_handle h) {
  // Unsigned arithmetic: a low part of 0 wraps the index to 0xFFFFFFFF, and the next test refuses
  // it either way.
  const uint32_t index = (h & kIndexMask) - 1;
  if ((h & kIndexMask) == 0 || index >= t.slots.size()) return nullptr;
  Slot &s = t.slots[index];
  // Compares the handle's top 12 bits with the slot's current generation; once handle 0x100005 is
  // deleted its slot holds generation 2, so the kept handle no longer matches.
  if (!s.bitmap || (s.generation & 0xFFF) != (h >> kIndexBits)) return nullptr;
  return &s;
}

// The lock covers only the lookup; the returned Bitmap is used afterwards without it.
Bitmap *table_find(bm_handle h) {
  Table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot *s = slot_of(t, h);
  return s ? s->bitmap : nullptr;
}

// Empties the slot and advances its generation before the index goes back on the free list; the
// caller receives the Bitmap and must delete it.
Bitmap *table_remove(bm_handle h) {
  Table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot *found = slot_of(t, h);
  if (!found) return nullptr;
  Slot &s = *found;
  const uint32_t index = uint32_t(found - t.slots.data());
  Bitmap *b = s.bitmap;
  s.bitmap = nullptr;
  s.generation = (s.generation + 1) & 0xFFF;
  if (s.generation == 0) s.generation = 1;
  try {
    t.free_slots.push_back(index);
  } catch (const std::bad_alloc &) {
    // The slot is lost, the bitmap is not.
  }
  return b;
}

bool valid_depth(uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The masks a 16-bit (5-5-5) or 32-bit (8-8-8) pixel implies without BM_BITFIELDS; other depths
// have none.
void default_masks(uint16_t bits, uint32_t m[3]) {
  if (bits == 16) {
    m[0] = 0x7C00; m[1] = 0x03E0; m[2] = 0x001F;
  } else if (bits == 32) {
    m[0] = 0xFF0000; m[1] = 0x00FF00; m[2] = 0x0000FF;
  } else {
    m[0] = m[1] = m[2] = 0;
  }
}

// Negates in unsigned arithmetic, so INT32_MIN gives 2^31 without signed overflow.
uint32_t abs_height(int32_t h) { return h < 0 ? uint32_t(0) - uint32_t(h) : uint32_t(h); }

// A masked channel scaled to 0..255.
struct Channel {
  uint32_t mask = 0, shift = 0, bits = 0;
  // shift becomes the position of the mask's lowest set bit and bits the number of set bits; the
  // loop ends because m is nonzero, and a zero mask leaves bits 0 so the channel reads as 0.
  explicit Channel(uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    for (uint32_t v = m >> shift; v; v >>= 1) bits += v & 1;
  }
  // Channels of 8 bits or more keep their top 8 bits; narrower ones are scaled with rounding.
  // Example: mask 0x7C00 has shift 10 and 5 bits, so a value of 16 gives (16 * 255 + 15) / 31 =
  // 132 and 31 gives 255.
  uint8_t operator()(uint32_t pixel) const {
    if (!bits) return 0;
    const uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return uint8_t(v >> (bits - 8));
    const uint32_t max = (1u << bits) - 1;
    return uint8_t((v * 255 + max / 2) / max);
  }
};

// One stored row as blue-green-red.
void row_to_24(const Bitmap &b, const unsigned char *src, unsigned char *dst) {
  const int32_t w = b.header.width;
  // Palette lookup; an index past the palette's end is drawn black instead of being read out of
  // range.
  auto colour = [&](uint32_t index, unsigned char *out) {
    if (index < b.palette.size()) {
      out[0] = b.palette[index].blue;
      out[1] = b.palette[index].green;
      out[2] = b.palette[index].red;
    } else {
      out[0] = out[1] = out[2] = 0;
    }
  };
  switch (b.header.bit_count) {
  case 1:
    // 1-bit pixels are packed most significant bit first: pixel 0 is bit 7 of byte 0.
    for (int32_t x = 0; x < w; ++x) colour((src[x >> 3] >> (7 - (x & 7))) & 1, dst + 3 * x);
    break;
  case 4:
    // 4-bit pixels: even x is the high nibble, odd x the low one.
    for (int32_t x = 0; x < w; ++x) colour((x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4), dst + 3 * x);
    break;
  case 8:
    for (int32_t x = 0; x < w; ++x) colour(src[x], dst + 3 * x);
    break;
  case 24:
    // 24-bit rows are already blue-green-red and are copied as they are; padding bytes are not
    // written here.
    std::memcpy(dst, src, size_t(w) * 3);
    break;
  case 16:
  case 32: {
    const Channel r(b.masks[0]), g(b.masks[1]), bl(b.masks[2]);
    for (int32_t x = 0; x < w; ++x) {
      uint32_t p;
      if (b.header.bit_count == 16) {
        // Pixels are assembled little-endian byte by byte, so neither row alignment nor host byte
        // order matters.
        p = uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8;
      } else {
        p = uint32_t(src[4 * x]) | uint32_t(src[4 * x + 1]) << 8 | uint32_t(src[4 * x + 2]) << 16 |
            uint32_t(src[4 * x + 3]) << 24;
      }
      dst[3 * x] = bl(p);
      dst[3 * x + 1] = g(p);
      dst[3 * x + 2] = r(p);
    }
    break;
  }
  }
}

// Checks the header and builds a Bitmap not yet in the table; on failure returns null with *rc
// BM_E_INVALIDARG for a bad argument, or BM_E_NOMEM for a size beyond BM_MAX_PIXELS or a failed
// allocation. The header is copied whole, then size, planes, size_image and clr_used are
// overwritten.
Bitmap *make_bitmap(const bm_header *header, const bm_rgbquad *palette, uint32_t palette_count,
                    const uint32_t *masks, int *rc) {
  *rc = BM_E_INVALIDARG;
  if (!header || !valid_depth(header->bit_count)) return nullptr;
  if (header->width <= 0 || header->height == 0 || header->height == INT32_MIN) return nullptr;
  const uint16_t bits = header->bit_count;
  if (header->compression == BM_BITFIELDS) {
    if ((bits != 16 && bits != 32) || !masks) return nullptr;
  } else if (header->compression != BM_RGB) {
    return nullptr;
  }
  if (palette_count > 256) return nullptr;
  const uint32_t h = abs_height(header->height);
  // Multiplied in 64 bits, so a huge width times height cannot wrap before the comparison.
  if (uint64_t(uint32_t(header->width)) * h > BM_MAX_PIXELS) {
    *rc = BM_E_NOMEM;
    return nullptr;
  }
  *rc = BM_E_NOMEM;
  auto *b = new (std::nothrow) Bitmap;
  if (!b) return nullptr;
  b->stride = bm_stride(header->width, bits);
  b->header = *header;
  b->header.size = 40;
  b->header.planes = 1;
  // stride * h stays below 2^32: at most 2^28 pixels of 32 bits is 2^30 bytes, plus row padding.
  b->header.size_image = b->stride * h;
  if (header->compression == BM_BITFIELDS) std::memcpy(b->masks, masks, sizeof b->masks);
  else default_masks(bits, b->masks);
  try {
    if (bits <= 8) {
      // Depths up to 8 always get a palette of palette_count entries, or 2^bits when it is 0, with
      // entries not supplied left black: 4 bits with palette_count 0 gives 16 black entries.
      // Deeper bitmaps ignore palette and palette_count.
      const uint32_t n = palette_count ? palette_count : 1u << bits;
      b->palette.assign(n, bm_rgbquad{0, 0, 0, 0});
      if (palette) std::memcpy(b->palette.data(), palette, (palette_count < n ? palette_count : n) * sizeof(bm_rgbquad));
      b->header.clr_used = n;
    } else {
      b->header.clr_used = 0;
    }
  } catch (const std::bad_alloc &) {
    delete b;
    return nullptr;
  }
  // calloc takes rows and stride separately, so it checks their product itself and the pixels
  // start zeroed.
  b->bits = static_cast<unsigned char *>(std::calloc(h, b->stride));
  if (!b->bits) {
    delete b;
    return nullptr;
  }
  *rc = BM_OK;
  return b;
}

// Run-length pixels (8 bits: runs of one index; 4 bits: runs of two
// alternating indices) into a zeroed bottom-up bitmap. Runs and deltas that
// leave the bitmap are clipped; data that ends early leaves index 0.
void decode_rle(const unsigned char *p, size_t size, Bitmap &b) {
  // Relies on a positive height as bm_load_memory gives it: y counts stored rows from 0, so the
  // first run fills the bottom row.
  const bool four = b.header.bit_count == 4;
  const int32_t w = b.header.width, h = b.header.height;
  int32_t x = 0, y = 0;
  // Writes one index at the current column and row when both are inside the bitmap; in a 4-bit row
  // the even column is the high nibble, matching row_to_24.
  auto put = [&](uint32_t index) {
    if (x < w && y < h) {
      unsigned char *row = b.bits + size_t(y) * b.stride;
      if (!four) row[x] = uint8_t(index);
      else if (x & 1) row[x >> 1] = uint8_t((row[x >> 1] & 0xF0) | (index & 0x0F));
      else row[x >> 1] = uint8_t((row[x >> 1] & 0x0F) | (index << 4));
    }
    // Held at the row end: past it every pixel is clipped anyway, and a column
    // counted on through millions of runs would wrap round to a negative one.
    if (x < w) ++x;
  };
  size_t i = 0;
  // Codes are read in byte pairs; a lone trailing byte is ignored, and decoding also stops once y
  // passes the last row.
  while (i + 1 < size && y < h) {
    const unsigned count = p[i], value = p[i + 1];
    i += 2;
    if (count > 0) {
      // An encoded run repeats value count times; at 4 bits it alternates value's high and low
      // nibbles, so count 3 with 0x12 writes 1, 2, 1.
      for (unsigned k = 0; k < count && x < w; ++k) put(four ? ((k & 1) ? value & 0x0F : value >> 4) : value);
    } else if (value == 0) { // end of line
      x = 0;
      ++y;
    } else if (value == 1) { // end of bitmap
      break;
    } else if (value == 2) { // delta
      if (i + 1 >= size) break;
      // The column is clipped to w but the row is not: a delta past the top leaves y >= h and ends
      // decoding.
      x = std::min<int64_t>(int64_t(x) + p[i], w);
      y += p[i + 1];
      i += 2;
    } else { // absolute run of `value` pixels, padded to 16 bits
      // Absolute data is padded to an even length: 5 pixels at 4 bits take 3 bytes and advance i
      // by 4. An absolute run whose bytes are not all present ends decoding.
      const size_t bytes = four ? (value + 1) / 2 : value;
      if (bytes > size - i) break;
      for (unsigned k = 0; k < value; ++k) put(four ? ((k & 1) ? p[i + k / 2] & 0x0F : p[i + k / 2] >> 4) : p[i + k]);
      i += (bytes + 1) & ~size_t(1);
    }
  }
}

// Little-endian readers and writers for the file format, independent of host byte order.
uint16_t le16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put16(unsigned char *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(unsigned char *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

} // namespace

extern "C" {

// Rows are padded to whole 32-bit words, computed in 64 bits. Example: 10 pixels of 4 bits are 40
// bits, rounded up to 64, so 8 bytes; 3 pixels of 24 bits take 12.
uint32_t bm_stride(int32_t width, uint16_t bit_count) {
  if (width <= 0) return 0;
  return uint32_t(((uint64_t(uint32_t(width)) * bit_count + 31) / 32) * 4);
}

// The Bitmap is registered only once fully built, and deleted again if the table has no slot for
// it.
int bm_create(const bm_header *header, const bm_rgbquad *palette, uint32_t palette_count,
              const uint32_t *masks, bm_handle *out) {
  if (!out) return BM_E_INVALIDARG;
  int rc;
  Bitmap *b = make_bitmap(header, palette, palette_count, masks, &rc);
  if (!b) return rc;
  const bm_handle h = table_add(b);
  if (!h) {
    delete b;
    return BM_E_NOMEM;
  }
  *out = h;
  return BM_OK;
}

int bm_delete(bm_handle h) {
  Bitmap *b = table_remove(h);
  if (!b) return BM_E_INVALIDARG;
  delete b;
  return BM_OK;
}

// bits points into the bitmap's own storage rather than at a copy.
int bm_describe(bm_handle h, bm_section *out) {
  const Bitmap *b = table_find(h);
  if (!b || !out) return BM_E_INVALIDARG;
  out->header = b->header;
  out->stride = b->stride;
  std::memcpy(out->masks, b->masks, sizeof out->masks);
  out->palette_count = uint32_t(b->palette.size());
  out->bits = b->bits;
  return BM_OK;
}

// With max 0, out may be null and the call only reports the size; count may be null too.
int bm_palette(bm_handle h, bm_rgbquad *out, uint32_t max, uint32_t *count) {
  const Bitmap *b = table_find(h);
  if (!b || (max && !out)) return BM_E_INVALIDARG;
  const uint32_t n = uint32_t(b->palette.size());
  if (max) std::memcpy(out, b->palette.data(), (n < max ? n : max) * sizeof(bm_rgbquad));
  if (count) *count = n;
  return BM_OK;
}

int bm_get_lines24(bm_handle h, uint32_t first, uint32_t count, void *dst) {
  const Bitmap *b = table_find(h);
  if (!b || (count && !dst)) return BM_E_INVALIDARG;
  const uint32_t height = abs_height(b->header.height);
  // Written as count > height - first so first + count cannot overflow; first equal to height with
  // count 0 is accepted.
  if (first > height || count > height - first) return BM_E_INVALIDARG;
  const uint32_t out_stride = bm_stride(b->header.width, 24);
  auto *out = static_cast<unsigned char *>(dst);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t scan = first + i;
    const uint32_t stored = b->header.height > 0 ? scan : height - 1 - scan;
    unsigned char *line = out + size_t(i) * out_stride;
    row_to_24(*b, b->bits + size_t(stored) * b->stride, line);
    // Each output row's padding is zeroed, e.g. 1 byte for a 5-pixel row whose stride is 16.
    std::memset(line + size_t(b->header.width) * 3, 0, out_stride - size_t(b->header.width) * 3);
  }
  return BM_OK;
}

// The source is read only through bm_describe and bm_get_lines24, so any depth and row order
// works; the new bitmap is bottom-up, so scan line y lands in stored row y.
int bm_convert(bm_handle h, uint16_t bit_count, bm_handle *out) {
  bm_section s;
  if (!out || (bit_count != 24 && bit_count != 32) || bm_describe(h, &s) != BM_OK) return BM_E_INVALIDARG;
  bm_header hdr{};
  hdr.width = s.header.width;
  hdr.height = int32_t(abs_height(s.header.height));
  hdr.bit_count = bit_count;
  hdr.compression = BM_RGB;
  bm_handle made;
  int rc = bm_create(&hdr, nullptr, 0, nullptr, &made);
  if (rc != BM_OK) return rc;
  bm_section d;
  bm_describe(made, &d);
  auto *bits = static_cast<unsigned char *>(d.bits);
  if (bit_count == 24) {
    rc = bm_get_lines24(h, 0, uint32_t(hdr.height), bits);
  } else {
    std::vector<unsigned char> line;
    try {
      line.resize(bm_stride(hdr.width, 24));
    } catch (const std::bad_alloc &) {
      rc = BM_E_NOMEM;
    }
    for (int32_t y = 0; rc == BM_OK && y < hdr.height; ++y) {
      rc = bm_get_lines24(h, uint32_t(y), 1, line.data());
      unsigned char *row = bits + size_t(y) * d.stride;
      for (int32_t x = 0; x < hdr.width; ++x) {
        std::memcpy(row + 4 * x, line.data() + 3 * x, 3);
        row[4 * x + 3] = 0;
      }
    }
  }
  // On any failure the half-filled bitmap is deleted and *out is left untouched.
  if (rc != BM_OK) {
    bm_delete(made);
    return rc;
  }
  *out = made;
  return BM_OK;
}

// data is only read, and its pixels are copied into a new Bitmap, so the caller may free it after
// the call.
int bm_load_memory(const void *data, size_t size, bm_handle *out) {
  if (!out || (size && !data)) return BM_E_INVALIDARG;
  const auto *p = static_cast<const unsigned char *>(data);
  // 26 bytes cover the file header and the core header's fields read below.
  if (size < 26 || p[0] != 'B' || p[1] != 'M') return BM_E_FORMAT;
  const uint32_t off_bits = le32(p + 10);
  const uint32_t hsize = le32(p + 14);
  bm_header hdr{};
  uint32_t masks[3];
  size_t palette_at;
  uint32_t entry_size = 4;
  bool top_down = false;
  // Core header: 16-bit width and height (always bottom-up), no compression, and 3-byte palette
  // entries.
  if (hsize == 12) {
    hdr.width = le16(p + 18);
    hdr.height = le16(p + 20);
    hdr.bit_count = le16(p + 24);
    hdr.compression = BM_RGB;
    palette_at = 26;
    entry_size = 3;
  } else {
    // hsize must fit in the data after the 14-byte file header; with hsize at least 40 this also
    // keeps the reads up to offset 54 in range.
    if (hsize < 40 || hsize > size - 14) return BM_E_FORMAT;
    hdr.width = int32_t(le32(p + 18));
    int32_t height = int32_t(le32(p + 22));
    hdr.bit_count = le16(p + 28);
    hdr.compression = le32(p + 30);
    hdr.x_pels_per_meter = int32_t(le32(p + 38));
    hdr.y_pels_per_meter = int32_t(le32(p + 42));
    hdr.clr_used = le32(p + 46);
    hdr.clr_important = le32(p + 50);
    if (height == INT32_MIN) return BM_E_FORMAT;
    top_down = height < 0;
    // Top-down is recorded and the height kept positive; rows are reversed when copied below, so
    // the bitmap is always stored bottom-up.
    hdr.height = top_down ? -height : height;
    palette_at = 14 + size_t(hsize);
    if (hdr.compression == BM_BITFIELDS) {
      // The masks follow a 40-byte header; later headers hold them inside.
      if (size < 66) return BM_E_FORMAT;
      if (hsize == 40) palette_at += 12;
      masks[0] = le32(p + 54);
      masks[1] = le32(p + 58);
      masks[2] = le32(p + 62);
    } else if (hdr.compression != BM_RGB && !(hdr.compression == 1 && hdr.bit_count == 8) &&
               !(hdr.compression == 2 && hdr.bit_count == 4)) {
      return BM_E_FORMAT;
    }
  }
  // Compression 1 is 8-bit and 2 is 4-bit run-length, the only pairings admitted above.
  const bool rle = hdr.compression == 1 || hdr.compression == 2;
  if (rle && top_down) return BM_E_FORMAT; // run-length files are bottom-up only
  if (!valid_depth(hdr.bit_count) || hdr.width <= 0 || hdr.height <= 0) return BM_E_FORMAT;
  if (hdr.compression == BM_BITFIELDS && hdr.bit_count != 16 && hdr.bit_count != 32) return BM_E_FORMAT;
  if (uint64_t(hdr.width) * uint64_t(hdr.height) > BM_MAX_PIXELS) return BM_E_FORMAT;

  // A palette is read for 8 bits or less: 2^bits entries, fewer when clr_used says so; a clr_used
  // above 2^bits is ignored, which keeps colours within the 256-entry array.
  uint32_t colours = 0;
  if (hdr.bit_count <= 8) {
    colours = 1u << hdr.bit_count;
    if (hdr.clr_used && hdr.clr_used < colours) colours = hdr.clr_used;
  }
  // The subtraction is made only once palette_at <= size is known, so it cannot wrap.
  if (palette_at > size || uint64_t(colours) * entry_size > size - palette_at) return BM_E_FORMAT;
  bm_rgbquad palette[256];
  for (uint32_t i = 0; i < colours; ++i) {
    const unsigned char *e = p + palette_at + size_t(i) * entry_size;
    palette[i] = bm_rgbquad{e[0], e[1], e[2], 0};
  }
  // An off_bits of 0 is taken to mean the pixels follow the palette directly.
  const uint64_t bits_at = off_bits ? off_bits : palette_at + uint64_t(colours) * entry_size;
  const uint32_t stride = bm_stride(hdr.width, hdr.bit_count);
  const uint64_t need = uint64_t(stride) * uint32_t(hdr.height);
  // Uncompressed files must hold every stored row; run-length data is bounded by the check below
  // instead, e.g. 100 bytes of runs allow at most 12800 + 1048576 pixels.
  if (bits_at > size || (!rle && need > size - bits_at)) return BM_E_FORMAT;
  // Runs cover at most 255 pixels per 2 bytes; a run-length file claiming far
  // more pixels than its data could describe is refused rather than allocated
  // (blank runs by end-of-line and delta codes are allowed up to 2^20 pixels).
  if (rle && uint64_t(hdr.width) * uint32_t(hdr.height) > 128 * uint64_t(size - bits_at) + (1u << 20))
    return BM_E_FORMAT;

  int rc;
  // The original compression is kept so masks, unset otherwise, are passed only for BM_BITFIELDS,
  // while the stored header records decoded run-length data as BM_RGB.
  const uint32_t compression = hdr.compression;
  if (rle) hdr.compression = BM_RGB; // kept decoded
  Bitmap *b = make_bitmap(&hdr, palette, colours, compression == BM_BITFIELDS ? masks : nullptr, &rc);
  if (!b) return rc;
  const unsigned char *src = p + bits_at;
  // make_bitmap zeroed the pixels, so pixels a run-length stream never reaches stay index 0.
  if (rle) {
    decode_rle(src, size - bits_at, *b);
  } else if (!top_down) {
    std::memcpy(b->bits, src, need);
  } else {
    // Top-down file rows are written in reverse: file row 0, the top, becomes stored row height -
    // 1.
    for (int32_t y = 0; y < hdr.height; ++y)
      std::memcpy(b->bits + size_t(hdr.height - 1 - y) * stride, src + size_t(y) * stride, stride);
  }
  const bm_handle h = table_add(b);
  if (!h) {
    delete b;
    return BM_E_NOMEM;
  }
  *out = h;
  return BM_OK;
}

int bm_load_file(const char *path, bm_handle *out) {
  if (!path || !out) return BM_E_INVALIDARG;
  // Opened without blocking and checked as opened: a FIFO or device would
  // otherwise hang the caller, or be read without end.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return BM_E_IO;
  struct stat st;
  // Once the descriptor is known to be a regular file, blocking mode is restored for the reads.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return BM_E_IO;
  }
  FILE *f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return BM_E_IO;
  }
  int rc = BM_E_IO;
  unsigned char *data = nullptr;
  long size = -1;
  // The size comes from seeking to the end; a failed seek or ftell leaves size at -1 and the
  // result BM_E_IO.
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  // A bitmap of BM_MAX_PIXELS at 32 bits plus its headers is the most we read.
  if (size >= 0 && uint64_t(size) > uint64_t(BM_MAX_PIXELS) * 4 + 4096) {
    rc = BM_E_FORMAT;
  } else if (size >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
    // One extra byte keeps the allocation nonzero for an empty file, which then fails in
    // bm_load_memory with BM_E_FORMAT.
    data = static_cast<unsigned char *>(std::malloc(size_t(size) + 1));
    if (!data) rc = BM_E_NOMEM;
    else if (std::fread(data, 1, size_t(size), f) == size_t(size)) rc = bm_load_memory(data, size_t(size), out);
  }
  // A short read leaves rc at BM_E_IO.
  std::free(data);
  std::fclose(f);
  return rc;
}

// The header is built from the stored fields: height keeps its sign, so a top-down bitmap is saved
// top-down, and clr_used is the palette's real size. head is the pixel offset: 54 bytes, 12 more
// for masks, then 4 per palette entry, so an 8-bit bitmap with 256 entries starts its pixels at
// 1078.
int bm_save_file(bm_handle h, const char *path) {
  const Bitmap *b = table_find(h);
  if (!b || !path) return BM_E_INVALIDARG;
  const bool fields = b->header.compression == BM_BITFIELDS;
  const uint32_t head = 14 + 40 + (fields ? 12 : 0) + uint32_t(b->palette.size()) * 4;
  unsigned char top[14 + 40 + 12] = {};
  top[0] = 'B';
  top[1] = 'M';
  put32(top + 2, head + b->header.size_image);
  put32(top + 10, head);
  put32(top + 14, 40);
  put32(top + 18, uint32_t(b->header.width));
  put32(top + 22, uint32_t(b->header.height));
  put16(top + 26, 1);
  put16(top + 28, b->header.bit_count);
  put32(top + 30, b->header.compression);
  put32(top + 34, b->header.size_image);
  put32(top + 38, uint32_t(b->header.x_pels_per_meter));
  put32(top + 42, uint32_t(b->header.y_pels_per_meter));
  put32(top + 46, uint32_t(b->palette.size()));
  put32(top + 50, b->header.clr_important);
  // The masks always go into the buffer but are written only with BM_BITFIELDS, as 66 bytes
  // instead of 54.
  for (int i = 0; i < 3; ++i) put32(top + 54 + 4 * i, b->masks[i]);
  // Written beside the file and renamed over it once complete, so a save that
  // fails part-way (a full disk) leaves the earlier file whole.
  static std::atomic<unsigned> serial{0};
  // The process id and a per-process counter keep concurrent saves to one path from sharing a
  // temporary name; O_EXCL refuses a name that already exists.
  const std::string part =
      std::string(path) + ".part-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return BM_E_IO;
  struct stat old;
  // A regular file being replaced lends its permission bits to the new one; otherwise 0666 less
  // the umask applies.
  if (::stat(path, &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
  FILE *f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(part.c_str());
    return BM_E_IO;
  }
  bool ok = std::fwrite(top, 1, fields ? 66 : 54, f) == (fields ? 66u : 54u);
  if (ok && !b->palette.empty())
    ok = std::fwrite(b->palette.data(), sizeof(bm_rgbquad), b->palette.size(), f) == b->palette.size();
  if (ok) ok = std::fwrite(b->bits, 1, b->header.size_image, f) == b->header.size_image;
  // Data is flushed and synced before the rename, so path names a complete file once the rename
  // succeeds.
  if (ok && (std::fflush(f) != 0 || ::fsync(fd) != 0)) ok = false;
  if (std::fclose(f) != 0) ok = false;
  if (ok && ::rename(part.c_str(), path) != 0) ok = false;
  // Any failure removes the temporary file and leaves path as it was.
  if (!ok) ::unlink(part.c_str());
  return ok ? BM_OK : BM_E_IO;
}

} // extern "C"
