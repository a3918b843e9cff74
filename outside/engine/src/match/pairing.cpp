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

namespace {
// The pairs with at least `level` votes.
int count_at_least(const uint8_t *votes, size_t total, int level) {
  int count = 0;
  size_t at = 0;
#ifdef __SSE2__
  const __m128i floor16 = _mm_set1_epi8(char(uint8_t(level))), zero = _mm_setzero_si128();
  while (at + 16 <= total) {
    // Byte lanes count up to 255 before they are summed.
    __m128i acc = zero;
    for (int run = 0; run < 255 && at + 16 <= total; ++run, at += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(votes + at));
      acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_max_epu8(v, floor16), v));
    }
    const __m128i sums = _mm_sad_epu8(acc, zero);
    count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
  }
#endif
  for (; at < total; ++at) count += votes[at] >= level;
  return count;
}
}  // namespace

uint32_t *scan_room(const Probe &probe, size_t edges, size_t width, std::vector<uint32_t> &agree) {
  // Sized once per candidate (a cell holds a probe edge once: at most
  // 2550 x 2550 entries in all), not checked edge by edge.
  const size_t room = edges * probe.cell_most + width;
  if (agree.size() < room) agree.resize(room);
  return agree.data();
}

size_t scan_edges(const Probe &probe, const std::vector<Edge> &cedges, std::vector<uint32_t> &agree) {
  const float *plen = probe.cell_len.data(), *pb1 = probe.cell_b1.data(), *pb2 = probe.cell_b2.data();
  // Four copies of a cell are checked at a time and written without
  // branches, only the agreeing ones counted.
  const Edge *edges = cedges.data();
  const size_t count = cedges.size();
  uint32_t *out = scan_room(probe, count, 4, agree);
  size_t found = 0;
  for (size_t ei = 0; ei < count; ++ei) {
    const Edge &ce = edges[ei];
    const int cell = ce.cell;
    if (cell < 0) continue;
#ifdef __SSE2__
    // (max without a branch: short and long edges come in no order)
    const float tol =
        _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(prm::kEdgeLengthTolRel * ce.len), _mm_set_ss(prm::kEdgeLengthTol)));
#else
    const float tol = std::max(prm::kEdgeLengthTol, prm::kEdgeLengthTolRel * ce.len);
#endif
    const float clen = ce.len, cb1 = ce.b1, cb2 = ce.b2;
    uint32_t k = probe.cell_start[size_t(cell)];
    const uint32_t end = probe.cell_start[size_t(cell) + 1];
#ifdef __SSE2__
    const __m128 vlen = _mm_set1_ps(clen), vb1 = _mm_set1_ps(cb1), vb2 = _mm_set1_ps(cb2), vtol = _mm_set1_ps(tol),
                 vat = _mm_set1_ps(prm::kEdgeAngleTol), turn = _mm_set1_ps(kTwoPi),
                 sign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)), vtol_close = _mm_set1_ps(tol * prm::kEdgeCloseShare),
                 vat_close = _mm_set1_ps(prm::kEdgeAngleTol * prm::kEdgeCloseShare);
#endif
    // Both directions of every edge lie in 0..2pi; the columns are padded,
    // and lanes past the cell are masked off (all four in an empty cell: one
    // step whatever the cell holds keeps the branches predictable).
    static constexpr uint8_t kLanes[5] = {0, 1, 3, 7, 15};
    do {
      const uint32_t left = end - k, lanes = kLanes[left < 4 ? left : 4];
      uint32_t hits, strong;
#ifdef __SSE2__
      const __m128 dl = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(plen + k), vlen), sign);
      const __m128 d1 = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(pb1 + k), vb1), sign);
      const __m128 d2 = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(pb2 + k), vb2), sign);
      const __m128 g1 = _mm_min_ps(d1, _mm_sub_ps(turn, d1)), g2 = _mm_min_ps(d2, _mm_sub_ps(turn, d2));
      const __m128 ok = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(dl, vtol), _mm_cmple_ps(g1, vat)), _mm_cmple_ps(g2, vat));
      hits = uint32_t(_mm_movemask_ps(ok)) & lanes;
      const __m128 close = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(dl, vtol_close), _mm_cmple_ps(g1, vat_close)),
                                      _mm_cmple_ps(g2, vat_close));
      strong = uint32_t(_mm_movemask_ps(close));
#else
      hits = 0, strong = 0;
      for (uint32_t t = 0; t < 4; ++t) {
        const float dl = plen[k + t] - clen, close = prm::kEdgeCloseShare;
        const float g1 = angle_gap_wrapped(pb1[k + t], cb1), g2 = angle_gap_wrapped(pb2[k + t], cb2);
        hits |= uint32_t((dl <= tol) & (-dl <= tol) & (g1 <= prm::kEdgeAngleTol) & (g2 <= prm::kEdgeAngleTol)) << t;
        strong |= uint32_t((dl <= tol * close) & (-dl <= tol * close) & (g1 <= prm::kEdgeAngleTol * close) &
                           (g2 <= prm::kEdgeAngleTol * close))
                  << t;
      }
      hits &= lanes;
#endif
      for (uint32_t t = 0; t < 4; ++t) {
        out[found] = (k + t) << 13 | ((strong >> t) & 1) << 12 | uint32_t(ei);
        found += (hits >> t) & 1;
      }
      k += 4;
    } while (k < end);
  }
  return found;
}

#ifdef PPVBP_AVX2_FORMS
bool avx2_forms() {
  __builtin_cpu_init();  // (this runs among the library's static initialisers)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}
#endif

namespace {
// The AVX2 scan where the processor has it (the same list, eight copies a step).
using ScanFn = size_t (*)(const Probe &, const std::vector<Edge> &, std::vector<uint32_t> &);
#ifdef PPVBP_AVX2_FORMS
const ScanFn scan = avx2_forms() ? scan_edges_avx2 : scan_edges;
#else
const ScanFn scan = scan_edges;
#endif
}  // namespace

void find_roots(const Probe &probe, int m, const std::vector<Edge> &cedges,
                std::vector<uint8_t> &votes, std::vector<RootPair> &roots, std::vector<uint32_t> &agree) {
  const int n = int(probe.pts.size());
  const size_t total = size_t(n) * m;
  votes.assign(total, 0);
  roots.clear();
  uint8_t *vote = votes.data();
  const uint8_t *pfrom = probe.cell_from.data(), *pto = probe.cell_to.data();
  // The agreeing (probe copy, candidate edge) pairs vote for the minutia
  // pairs at their ends. A byte holds the count (see kVotePerEdge); it stops
  // at 255, far above any root's need.
  // (through local pointers: a byte store may alias anything in memory, so
  // the vectors' own pointers would be read again after every vote)
  const size_t found = scan(probe, cedges, agree);
  const uint32_t *listed = agree.data();
  const Edge *edges = cedges.data();
  for (size_t h = 0; h < found; ++h) {
    const uint32_t v = listed[h], copy = v >> 13;
    const Edge &ce = edges[v & 4095];
    const unsigned w = prm::kVotePerEdge + ((v >> 12) & 1);
    uint8_t &a = vote[size_t(pfrom[copy]) * unsigned(m) + ce.from];
    a = uint8_t(std::min(255u, a + w));
    uint8_t &b = vote[size_t(pto[copy]) * unsigned(m) + ce.to];
    b = uint8_t(std::min(255u, b + w));
  }
  // The roots: the best-supported pairs, most votes first, ties in the order
  // of the probe's and then the candidate's minutiae. The least count among
  // the best kRoots pairs, and room for that many of the pairs with exactly
  // that count.
  int top = 0;
  size_t at = 0;
#ifdef __SSE2__
  __m128i most = _mm_setzero_si128();
  for (; at + 16 <= total; at += 16) most = _mm_max_epu8(most, _mm_loadu_si128(reinterpret_cast<const __m128i *>(vote + at)));
  alignas(16) uint8_t lanes[16];
  _mm_store_si128(reinterpret_cast<__m128i *>(lanes), most);
  for (uint8_t l : lanes) top = std::max<int>(top, l);
#endif
  for (; at < total; ++at) top = std::max<int>(top, vote[at]);
  // (the counts only fall as the level rises: a binary search for the
  // highest level still reached by kRoots pairs, kMinRootVotes if none is)
  int least = prm::kMinRootVotes, high = std::max(top, prm::kMinRootVotes);
  while (least < high) {
    const int mid = (least + high + 1) / 2;
    if (count_at_least(vote, total, mid) >= prm::kRoots)
      least = mid;
    else
      high = mid - 1;
  }
  const int above = least < top ? count_at_least(vote, total, least + 1) : 0;
  int room_at_least = prm::kRoots - above;
  auto take = [&](size_t t) {
    const int v = vote[t];
    if (v < least) return;
    if (v == least) {
      if (room_at_least <= 0) return;
      --room_at_least;
    }
    const uint32_t at = uint32_t(t), row = at / uint32_t(m);  // below 255 x 255: a 32-bit division
    roots.push_back({uint8_t(row), uint8_t(at - row * uint32_t(m)), uint16_t(v)});
  };
  at = 0;
#ifdef __SSE2__
  // Sixteen counts at a time: only those at or above the least count are looked at.
  const __m128i floor16 = _mm_set1_epi8(char(uint8_t(least)));
  for (; at + 16 <= total; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(vote + at));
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
