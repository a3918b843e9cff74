// Pairing: a probe edge and a candidate edge that agree in length and in both
// relative directions vote for the two minutia pairs at their ends.
#include <algorithm>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "../params.h"
#include "matcher.h"

namespace ppvbp {

void find_roots(const Probe &probe, const MPoint *cand, int m, const std::vector<Edge> &cedges,
                std::vector<uint8_t> &votes, std::vector<RootPair> &roots) {
  (void)cand;
  const int n = int(probe.pts.size());
  votes.assign(size_t(n) * m, 0);
  roots.clear();
  int held[256] = {};
  const float *plen = probe.cell_len.data(), *pb1 = probe.cell_b1.data(), *pb2 = probe.cell_b2.data();
  for (const Edge &ce : cedges) {
    const int cell = ce.cell;
    if (cell < 0) continue;
    const float tol = std::max(prm::kEdgeLengthTol, prm::kEdgeLengthTolRel * ce.len);
    const float clen = ce.len, cb1 = ce.b1, cb2 = ce.b2;
    // Both directions of every edge lie in 0..2pi: the checks run without
    // branches over a block of the cell, then only the agreeing ones vote.
    uint32_t k = probe.cell_start[size_t(cell)];
    const uint32_t end = probe.cell_start[size_t(cell) + 1];
    while (k < end) {
      const uint32_t block = std::min<uint32_t>(32, end - k);
      uint32_t hits = 0, strong = 0;
#ifdef __SSE2__
      // Four at a time; the columns are padded, and lanes past the cell are masked off.
      const __m128 vlen = _mm_set1_ps(clen), vb1 = _mm_set1_ps(cb1), vb2 = _mm_set1_ps(cb2), vtol = _mm_set1_ps(tol),
                   vat = _mm_set1_ps(prm::kEdgeAngleTol), turn = _mm_set1_ps(kTwoPi),
                   sign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)),
                   vtol_close = _mm_set1_ps(tol * prm::kEdgeCloseShare),
                   vat_close = _mm_set1_ps(prm::kEdgeAngleTol * prm::kEdgeCloseShare);
      for (uint32_t t = 0; t < block; t += 4) {
        const __m128 dl = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(plen + k + t), vlen), sign);
        const __m128 d1 = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(pb1 + k + t), vb1), sign);
        const __m128 d2 = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(pb2 + k + t), vb2), sign);
        const __m128 g1 = _mm_min_ps(d1, _mm_sub_ps(turn, d1)), g2 = _mm_min_ps(d2, _mm_sub_ps(turn, d2));
        const __m128 ok = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(dl, vtol), _mm_cmple_ps(g1, vat)), _mm_cmple_ps(g2, vat));
        hits |= uint32_t(_mm_movemask_ps(ok)) << t;
        const __m128 close = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(dl, vtol_close), _mm_cmple_ps(g1, vat_close)),
                                        _mm_cmple_ps(g2, vat_close));
        strong |= uint32_t(_mm_movemask_ps(close)) << t;
      }
      if (block < 32) hits &= (uint32_t(1) << block) - 1;
#else
      for (uint32_t t = 0; t < block; ++t) {
        const float dl = plen[k + t] - clen;
        const bool ok = (dl <= tol) & (-dl <= tol) & (angle_gap_wrapped(pb1[k + t], cb1) <= prm::kEdgeAngleTol) &
                        (angle_gap_wrapped(pb2[k + t], cb2) <= prm::kEdgeAngleTol);
        hits |= uint32_t(ok) << t;
        const float close = prm::kEdgeCloseShare;
        strong |= uint32_t((dl <= tol * close) & (-dl <= tol * close) &
                           (angle_gap_wrapped(pb1[k + t], cb1) <= prm::kEdgeAngleTol * close) &
                           (angle_gap_wrapped(pb2[k + t], cb2) <= prm::kEdgeAngleTol * close))
                  << t;
      }
#endif
      while (hits) {
        const uint32_t e = k + uint32_t(__builtin_ctz(hits));
        hits &= hits - 1;
        // A byte holds the count (see kVotePerEdge); it stops at 255, far
        // above any root's need. held[v] counts the pairs with exactly v.
        const unsigned w = prm::kVotePerEdge + ((strong >> (e - k)) & 1);
        uint8_t &a = votes[size_t(probe.cell_from[e]) * m + ce.from], &b = votes[size_t(probe.cell_to[e]) * m + ce.to];
        const unsigned na = std::min(255u, a + w);
        --held[a], ++held[na], a = uint8_t(na);
        const unsigned nb = std::min(255u, b + w);
        --held[b], ++held[nb], b = uint8_t(nb);
      }
      k += block;
    }
  }
  // reach[v]: the pairs that got v or more votes.
  int reach[257];
  reach[256] = 0;
  for (int v = 255; v >= 0; --v) reach[v] = reach[v + 1] + held[v];
  // The roots: the best-supported pairs, most votes first, ties in the order
  // of the probe's and then the candidate's minutiae.
  // The least count among the best kRoots pairs, and room for that many of
  // the pairs with exactly that count.
  int least = 255;
  while (least > prm::kMinRootVotes && reach[least] < prm::kRoots) --least;
  int room_at_least = prm::kRoots - (least < 255 ? reach[least + 1] : 0);
  const size_t total = size_t(n) * m;
  auto take = [&](size_t t) {
    const int v = votes[t];
    if (v < least) return;
    if (v == least) {
      if (room_at_least <= 0) return;
      --room_at_least;
    }
    roots.push_back({uint8_t(t / size_t(m)), uint8_t(t % size_t(m)), uint16_t(v)});
  };
  size_t at = 0;
#ifdef __SSE2__
  // Sixteen counts at a time: only those at or above the least count are looked at.
  const __m128i floor16 = _mm_set1_epi8(char(uint8_t(least)));
  for (; at + 16 <= total; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(votes.data() + at));
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, floor16), v)));
    while (mask) {
      take(at + unsigned(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; at < total; ++at) take(at);
  // At most kRoots: an insertion sort, equal counts keeping their order.
  for (size_t t = 1; t < roots.size(); ++t) {
    const RootPair v = roots[t];
    size_t u = t;
    for (; u > 0 && v.votes > roots[u - 1].votes; --u) roots[u] = roots[u - 1];
    roots[u] = v;
  }
}

}  // namespace ppvbp
