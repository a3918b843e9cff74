// Template packing and the feature record.
#include "template.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "params.h"

namespace ppvbp {

namespace {

// Writes x as two little-endian bytes at offset `at`; the vector must already hold `at + 2` bytes.
void put16(std::vector<uint8_t> &v, size_t at, unsigned x) {
  v[at] = uint8_t(x & 255);
  v[at + 1] = uint8_t(x >> 8);
}
void put32(uint8_t *p, uint32_t x) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(x >> (8 * i));
}
// The cast on the top byte keeps the shift by 24 in unsigned arithmetic, so a byte of 128 or more
// cannot reach an int's sign bit.
uint32_t get32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// A running hash from 0x5A, times 31 plus each byte, mod 256. Byte 5 is skipped because it holds
// the result, so the value is the same before and after it is stored.
uint8_t checksum(const uint8_t *d, size_t len) {
  unsigned s = 0x5A;
  for (size_t i = 0; i < len; ++i)
    if (i != 5) s = (s * 31 + d[i]) & 255;
  return uint8_t(s);
}

// Header, four bytes per minutia and per singular point, then the flow cells two to a byte,
// rounded up: n=30, m=2, 25 cells give 14+120+8+13 = 155.
size_t encoded_length(size_t n, size_t m, size_t flow) { return kHeaderBytes + 4 * n + 4 * m + (flow + 1) / 2; }

// The frame of an image the engine takes: a probe's search grids are as large
// as it, so a damaged width or height (up to 65,535) would cost seconds and
// gigabytes.
bool frame_fits(int width, int height) {
  return width >= 1 && height >= 1 && width <= prm::kMaxImageSide && height <= prm::kMaxImageSide;
}

// Checks the header against the bytes at hand; gives the length or 0.
size_t check_header(const uint8_t *d, size_t size) {
  // Only `len` bytes belong to the template, so `size` may be larger; bytes past `len` are neither
  // read nor checksummed.
  if (!d || size < size_t(kHeaderBytes) || d[0] != kMagic || d[4] != kVersion) return 0;
  size_t len = d[2] | (d[3] << 8);
  if (len > size || len < size_t(kHeaderBytes)) return 0;
  // The stated length must match exactly what the counts and flow size in the header imply, so a
  // truncated or padded body is rejected.
  if (len != encoded_length(d[6], d[7], size_t(d[12]) * d[13])) return 0;
  if (!frame_fits(d[8] | (d[9] << 8), d[10] | (d[11] << 8))) return 0;
  if (checksum(d, len) != d[5]) return 0;
  return len;
}

}  // namespace

// A version 1 template passes through after only the magic and an 8-byte minimum check; its
// callers run check_header on it themselves.
int template_views(const uint8_t *d, size_t size, View *views, int capacity) {
  if (!d || size < size_t(kViewsHeaderBytes) || d[0] != kMagic || capacity < 1) return 0;
  if (d[4] == kVersion) {
    views[0] = {d, size};
    return 1;
  }
  if (d[4] != kVersionViews) return 0;
  const size_t len = d[2] | (d[3] << 8);
  const int n = d[6];
  // Byte 7 must be zero, as encode_views leaves it, and the view count must fit the caller's
  // array.
  if (len > size || len < size_t(kViewsHeaderBytes) || n < 1 || n > capacity || d[7] != 0) return 0;
  if (checksum(d, len) != d[5]) return 0;
  size_t at = size_t(kViewsHeaderBytes);
  for (int i = 0; i < n; ++i) {
    // Views lie back to back. Each is checked against the bytes left before `len`, so `at` never
    // passes `len`.
    const size_t vl = check_header(d + at, len - at);
    if (!vl) return 0;
    views[i] = {d + at, vl};
    at += vl;
  }
  // The views must fill the stated length exactly; any leftover bytes reject the whole template.
  return at == len ? n : 0;
}

bool encode_views(const std::vector<std::vector<uint8_t>> &views, std::vector<uint8_t> &out, size_t capacity) {
  if (views.empty() || views.size() > size_t(kMaxViews)) return false;
  // A single view is emitted as the plain version 1 template, with no views header.
  if (views.size() == 1) {
    if (views[0].size() > capacity) return false;
    out = views[0];
    return true;
  }
  size_t len = size_t(kViewsHeaderBytes);
  for (const auto &v : views) {
    // Each view must be one complete, valid version 1 template whose length equals its vector's
    // size.
    if (check_header(v.data(), v.size()) != v.size()) return false;
    len += v.size();
  }
  // The total has to fit the 16-bit length field as well as the caller's room.
  if (len > capacity || len > 65535) return false;
  out.assign(size_t(kViewsHeaderBytes), 0);
  out[0] = kMagic;
  out[1] = views[0][1];  // the main view's group key
  put16(out, 2, unsigned(len));
  out[4] = kVersionViews;
  out[6] = uint8_t(views.size());
  for (const auto &v : views) out.insert(out.end(), v.begin(), v.end());
  // The checksum is computed last, over the header and every appended view.
  out[5] = checksum(out.data(), len);
  return true;
}

bool encode_template(const Features &f, std::vector<uint8_t> &out, size_t capacity) {
  // Each count has one byte in the header, so entries past 255 are dropped rather than rejected.
  const size_t n = std::min<size_t>(f.minutiae.size(), 255), m = std::min<size_t>(f.singular.size(), 255);
  const size_t len = encoded_length(n, m, f.flow.size());
  if (len > capacity || len > 65535 || f.flow_cols > 255 || f.flow_rows > 255 || !frame_fits(f.width, f.height))
    return false;
  // Zero-filled because the flow map below is OR-ed in nibble by nibble.
  out.assign(len, 0);
  out[0] = kMagic;
  out[1] = f.key;
  put16(out, 2, unsigned(len));
  out[4] = kVersion;
  out[6] = uint8_t(n);
  out[7] = uint8_t(m);
  put16(out, 8, unsigned(f.width));
  put16(out, 10, unsigned(f.height));
  out[12] = uint8_t(f.flow_cols);
  out[13] = uint8_t(f.flow_rows);
  uint8_t *p = out.data() + kHeaderBytes;
  for (size_t i = 0; i < n; ++i, p += 4) {
    const Minutia &q = f.minutiae[i];
    // Coordinates keep their low 11 bits (0..2047), kind and quality one bit each, and the
    // direction the top byte.
    put32(p, (uint32_t(q.x) & 2047) | ((uint32_t(q.y) & 2047) << 11) | (uint32_t(q.kind & 1) << 22) |
                 (uint32_t(q.quality ? 1 : 0) << 23) | (uint32_t(q.dir) << 24));
  }
  for (size_t i = 0; i < m; ++i, p += 4) {
    const SingularPoint &s = f.singular[i];
    put32(p, (uint32_t(s.x) & 2047) | ((uint32_t(s.y) & 2047) << 11) | (uint32_t(s.kind & 3) << 22) |
                 (uint32_t(s.dir) << 24));
  }
  // Cell i goes into byte i/2, the low nibble for even i and the high one for odd: cell 3 lands in
  // the high half of byte 1.
  for (size_t i = 0; i < f.flow.size(); ++i) p[i / 2] |= uint8_t((f.flow[i] & 15) << ((i & 1) * 4));
  out[5] = checksum(out.data(), len);
  return true;
}

bool decode_template(const uint8_t *d, size_t size, Features &f) {
  View views[kMaxViews];
  // Going through template_views makes a version 2 template yield its main view; check_header then
  // covers the version 1 case that template_views passes unchecked.
  if (template_views(d, size, views, kMaxViews) < 1) return false;
  d = views[0].data;
  size = views[0].size;
  if (!check_header(d, size)) return false;
  f = Features{};
  f.key = d[1];
  f.width = d[8] | (d[9] << 8);
  f.height = d[10] | (d[11] << 8);
  f.flow_cols = d[12];
  f.flow_rows = d[13];
  const uint8_t *p = d + kHeaderBytes;
  for (int i = 0; i < d[6]; ++i, p += 4) {
    uint32_t v = get32(p);
    f.minutiae.push_back({int16_t(v & 2047), int16_t((v >> 11) & 2047), uint8_t(v >> 24), uint8_t((v >> 22) & 1),
                          uint8_t((v >> 23) & 1)});
  }
  for (int i = 0; i < d[7]; ++i, p += 4) {
    uint32_t v = get32(p);
    f.singular.push_back({int16_t(v & 2047), int16_t((v >> 11) & 2047), uint8_t((v >> 22) & 3), uint8_t(v >> 24)});
  }
  // cols × rows is the cell count that check_header already tied to the stored length.
  f.flow.resize(size_t(f.flow_cols) * f.flow_rows);
  for (size_t i = 0; i < f.flow.size(); ++i) f.flow[i] = (p[i / 2] >> ((i & 1) * 4)) & 15;
  return true;
}

// Accepts version 1 bytes only. Output is cut at `capacity`, but the flow view still skips every
// stored minutia and singular point.
int decode_minutiae(const uint8_t *d, size_t size, Minutia *out, int capacity, FlowView *flow) {
  if (!check_header(d, size)) return -1;
  int n = std::min<int>(d[6], capacity);
  const uint8_t *p = d + kHeaderBytes;
  for (int i = 0; i < n; ++i, p += 4) {
    uint32_t v = get32(p);
    out[i] = {int16_t(v & 2047), int16_t((v >> 11) & 2047), uint8_t(v >> 24), uint8_t((v >> 22) & 1),
              uint8_t((v >> 23) & 1)};
  }
  if (flow) *flow = {d + kHeaderBytes + 4 * (d[6] + d[7]), d[12], d[13]};
  return n;
}

void fill_record(const Features &f, uint8_t *r) {
  std::memset(r, 0, kRecordBytes);
  put32(r, uint32_t(kRecordBytes));
  // A full turn is 256 template units and 240 record units.
  auto turn240 = [](uint8_t d) { return uint8_t((int(d) * 240 + 128) / 256 % 240); };
  const int n = std::min<int>(int(f.minutiae.size()), rec::kMaxMinutiae);
  put32(r + rec::kCount, uint32_t(n));
  for (int i = 0; i < n; ++i) {
    const Minutia &q = f.minutiae[size_t(i)];
    put32(r + rec::kX + 4 * i, uint32_t(q.x));
    put32(r + rec::kY + 4 * i, uint32_t(q.y));
    r[rec::kDir + i] = turn240(q.dir);
    r[rec::kKind + i] = q.kind;
  }
  const int m = std::min<int>(int(f.singular.size()), rec::kMaxSingular);
  put32(r + rec::kSingCount, uint32_t(m));
  for (int i = 0; i < m; ++i) {
    const SingularPoint &s = f.singular[size_t(i)];
    put32(r + rec::kSingX + 4 * i, uint32_t(s.x));
    put32(r + rec::kSingY + 4 * i, uint32_t(s.y));
    r[rec::kSingKind + i] = s.kind;
    r[rec::kSingDir + i] = turn240(s.dir);
  }
  // Blocks needed to cover the image, capped at the 128-wide grid: a width of 500 gives 32.
  const int across = std::min(rec::kBlockGrid, (f.width + rec::kBlockSide - 1) / rec::kBlockSide);
  const int down = std::min(rec::kBlockGrid, (f.height + rec::kBlockSide - 1) / rec::kBlockSide);
  put32(r + rec::kBlocksAcross, uint32_t(across));
  put32(r + rec::kBlocksDown, uint32_t(down));
  // Every block starts as background, so blocks on background flow cells or beyond the image keep
  // 255.
  std::memset(r + rec::kBlocks, rec::kBackground, size_t(rec::kBlockGrid) * rec::kBlockGrid);
  // Each 16-pixel block takes its flow cell's angle, blended with the
  // neighbouring cells so the drawn field turns smoothly.
  const int per = kFlowCell / rec::kBlockSide;
  auto flow = [&](int c, int rr) -> int {
    if (c < 0 || rr < 0 || c >= f.flow_cols || rr >= f.flow_rows) return kFlowBackground;
    return f.flow[size_t(rr) * f.flow_cols + c];
  };
  const float step = 3.14159265f / kFlowLevels;
  for (int br = 0; br < down; ++br)
    for (int bc = 0; bc < across; ++bc) {
      int fc = bc / per, fr = br / per;
      if (flow(fc, fr) == kFlowBackground) continue;
      // The block centre in flow-cell units, shifted half a cell so that cells c0 and c0+1 (and
      // rows r0, r0+1) are the nearest cell centres, weighted bilinearly by ax and ay.
      float fx = (bc + 0.5f) / per - 0.5f, fy = (br + 0.5f) / per - 0.5f;
      int c0 = int(std::floor(fx)), r0 = int(std::floor(fy));
      float ax = fx - c0, ay = fy - r0, vc = 0, vs = 0;
      for (int k = 0; k < 4; ++k) {
        int c = c0 + (k & 1), rr = r0 + (k >> 1);
        int v = flow(c, rr);
        if (v == kFlowBackground) continue;
        float wgt = ((k & 1) ? ax : 1 - ax) * ((k >> 1) ? ay : 1 - ay);
        // Angles are doubled so orientations half a turn apart reinforce instead of cancelling.
        // Background neighbours add nothing, and only the ratio of the sums matters to atan2.
        vc += wgt * std::cos(2 * v * step);
        vs += wgt * std::sin(2 * v * step);
      }
      // Halving the doubled angle gives -pi/2..pi/2; adding pi to negatives brings it to 0..pi.
      float a = 0.5f * std::atan2(vs, vc);
      if (a < 0) a += 3.14159265f;
      // 120 record units are half a turn.
      r[rec::kBlocks + size_t(br) * rec::kBlockGrid + bc] = uint8_t(int(std::lround(a / 3.14159265f * 120)) % 120);
    }
}

}  // namespace ppvbp
