// The geometry of edges from their ends, several edges at a time: written
// once over the vector width, built four wide for any x86-64 (local.cpp) and
// eight wide for AVX2 (pairing_avx2.cpp). The lanes do the very operations
// of fast_atan2, the wrap into 0..2pi and edge_cell, in the same order (no
// multiply-add is fused: -mavx2 alone enables none), so the values are the
// same whatever the width.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../params.h"
#include "matcher.h"

namespace ppvbp {
namespace {  // each width in the file that builds it

template <int W>
struct Lanes {
  typedef float F __attribute__((vector_size(4 * W)));
  typedef int32_t I __attribute__((vector_size(4 * W)));
};

// Fills out[0 .. count rounded down to W); gives how many it did.
template <int W>
[[gnu::always_inline]] inline size_t edges_in_lanes(const MPoint *pts, const uint16_t *ends, size_t count, Edge *out) {
  using F = typename Lanes<W>::F;
  using I = typename Lanes<W>::I;
  constexpr int L = kEdgeLengthBins, A = prm::kEdgeAngleBins;
  static_assert((A & (A - 1)) == 0, "an angle bin is picked with a mask");
  constexpr int shift = __builtin_ctz(unsigned(A));
  const F zero = {}, turn = zero + kTwoPi;
  size_t t = 0;
  for (; t + W <= count; t += W) {
    F dx, dy, aa, ba;
    for (int u = 0; u < W; ++u) {
      const MPoint &a = pts[ends[t + u] & 255], &b = pts[ends[t + u] >> 8];
      dx[u] = b.x - a.x, dy[u] = b.y - a.y, aa[u] = a.a, ba[u] = b.a;
    }
    // fast_atan2 on every lane (an edge is never shorter than kEdgeMinLength,
    // so its zero case does not arise); the comparisons pick as min and max do.
    const F ax = (F)((I)dx & 0x7fffffff), ay = (F)((I)dy & 0x7fffffff);
    const F q = (ax < ay ? ax : ay) / (ax > ay ? ax : ay), s = q * q;
    F r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * q + q;
    r = ay > ax ? 1.57079637f - r : r;
    r = dx < zero ? 3.14159274f - r : r;
    const F e = dy < zero ? -r : r;
    F sq = dx * dx + dy * dy, len;
    for (int u = 0; u < W; ++u) len[u] = __builtin_sqrtf(sq[u]);  // one vector square root
    auto wrap = [&](F v) {
      v = v < zero ? v + turn : v;
      return v >= turn ? v - turn : v;
    };
    const F b1 = wrap(aa - e), b2 = wrap(ba - e);
    // edge_cell: (l * A + a1) * A + a2, -1 past the longest length bin
    const I l = __builtin_convertvector(len / prm::kEdgeLengthBin, I);
    const I a1 = __builtin_convertvector(b1 / turn * float(A), I) & (A - 1);
    const I a2 = __builtin_convertvector(b2 / turn * float(A), I) & (A - 1);
    const I cell = l < L ? (((l << shift) | a1) << shift) | a2 : I{} - 1;
    for (int u = 0; u < W; ++u)
      out[t + u] = {uint8_t(ends[t + u] & 255), uint8_t(ends[t + u] >> 8), int16_t(cell[u]), len[u], b1[u], b2[u]};
  }
  return t;
}

}  // namespace
}  // namespace ppvbp
