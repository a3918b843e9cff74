// The edge scan of the pairing eight probe copies at a time, and the edge
// geometry eight edges at a time, for processors with AVX2 (this file alone
// is built for them; the callers pick it at run time). The scan lists exactly
// what scan_edges lists, in the same order: the comparisons are the same,
// only wider.
#include <immintrin.h>

#include <algorithm>

#include "../params.h"
#include "edge_lanes.h"
#include "matcher.h"

namespace ppvbp {

namespace {
// For each set of lanes, the indices of the set ones first, a byte each.
struct PackTable {
  uint64_t lanes[256];
  constexpr PackTable() : lanes() {
    for (int h = 0; h < 256; ++h) {
      int o = 0;
      for (int t = 0; t < 8; ++t)
        if ((h >> t) & 1) lanes[h] |= uint64_t(t) << (8 * o++);
    }
  }
};
constexpr PackTable kPack;
}  // namespace

size_t scan_edges_avx2(const Probe &probe, const std::vector<Edge> &cedges, std::vector<uint32_t> &agree) {
  const float *plen = probe.cell_len.data(), *pb1 = probe.cell_b1.data(), *pb2 = probe.cell_b2.data();
  const __m256 at = _mm256_set1_ps(prm::kEdgeAngleTol), turn = _mm256_set1_ps(kTwoPi),
               magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)),
               at_close = _mm256_set1_ps(prm::kEdgeAngleTol * prm::kEdgeCloseShare);
  const __m256i lane_copy = _mm256_setr_epi32(0, 1 << 13, 2 << 13, 3 << 13, 4 << 13, 5 << 13, 6 << 13, 7 << 13);
  const __m256i close_bit = _mm256_set1_epi32(1 << 12);
  const Edge *edges = cedges.data();
  const size_t count = cedges.size();
  uint32_t *out = scan_room(probe, count, 8, agree);
  size_t found = 0;
  for (size_t ei = 0; ei < count; ++ei) {
    const Edge &ce = edges[ei];
    const int cell = ce.cell;
    if (cell < 0) continue;
    const float tol = std::max(prm::kEdgeLengthTolRel * ce.len, prm::kEdgeLengthTol);
    uint32_t k = probe.cell_start[size_t(cell)];
    const uint32_t end = probe.cell_start[size_t(cell) + 1];
    const __m256 len = _mm256_set1_ps(ce.len), b1 = _mm256_set1_ps(ce.b1), b2 = _mm256_set1_ps(ce.b2),
                 lt = _mm256_set1_ps(tol), lt_close = _mm256_set1_ps(tol * prm::kEdgeCloseShare);
    // One step even in an empty cell (its lanes all masked off), as in scan_edges.
    do {
      const uint32_t left = end - k, lanes = left < 8 ? (1u << left) - 1 : 255u;
      const __m256 dl = _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(plen + k), len), magnitude);
      const __m256 d1 = _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(pb1 + k), b1), magnitude);
      const __m256 d2 = _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(pb2 + k), b2), magnitude);
      const __m256 g1 = _mm256_min_ps(d1, _mm256_sub_ps(turn, d1)), g2 = _mm256_min_ps(d2, _mm256_sub_ps(turn, d2));
      const __m256 ok = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(dl, lt, _CMP_LE_OQ), _mm256_cmp_ps(g1, at, _CMP_LE_OQ)),
                                      _mm256_cmp_ps(g2, at, _CMP_LE_OQ));
      const __m256 close =
          _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(dl, lt_close, _CMP_LE_OQ), _mm256_cmp_ps(g1, at_close, _CMP_LE_OQ)),
                        _mm256_cmp_ps(g2, at_close, _CMP_LE_OQ));
      const uint32_t hits = uint32_t(_mm256_movemask_ps(ok)) & lanes;
      // All eight entries, the agreeing ones moved to the front and written at once.
      const __m256i entry = _mm256_or_si256(_mm256_add_epi32(_mm256_set1_epi32(int(k << 13 | uint32_t(ei))), lane_copy),
                                            _mm256_and_si256(_mm256_castps_si256(close), close_bit));
      const __m256i order = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(kPack.lanes[hits])));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + found), _mm256_permutevar8x32_epi32(entry, order));
      found += unsigned(__builtin_popcount(hits));
      k += 8;
    } while (k < end);
  }
  return found;
}

size_t edges_in_lanes_avx2(const MPoint *pts, const uint16_t *ends, size_t count, Edge *out) {
  return edges_in_lanes<8>(pts, ends, count, out);
}

}  // namespace ppvbp
