// Local structures: each minutia with its nearest neighbours as edges whose
// length and two relative directions do not change with rotation or shift.
#include <algorithm>
#include <cmath>
#include <limits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "../params.h"
#include "matcher.h"

namespace ppvbp {

namespace {
inline float wrap(float a) {
  while (a < 0) a += kTwoPi;
  while (a >= kTwoPi) a -= kTwoPi;
  return a;
}
}  // namespace

void to_points(const Minutia *in, int n, MPoint *out) {
  for (int i = 0; i < n; ++i) out[i] = {float(in[i].x), float(in[i].y), dir_to_rad(in[i].dir), in[i].kind};
}

void build_edges(const MPoint *pts, int n, std::vector<Edge> &edges) {
  const float lo2 = prm::kEdgeMinLength * prm::kEdgeMinLength, hi2 = prm::kEdgeMaxLength * prm::kEdgeMaxLength;
  constexpr int K = prm::kNeighbours;
  constexpr float kFar = std::numeric_limits<float>::infinity();
  // For each minutia the squared distances to all others, those out of range
  // as infinity (a whole number of four-wide steps); then its K nearest are
  // picked one by one: the nearest first and, of equal distances, the lower
  // index, as an insertion in distance order keeps them.
  const size_t padded = (size_t(n) + 3) & ~size_t(3);
  std::vector<float> d(padded, kFar);
  std::vector<uint16_t> ends;
  ends.reserve(size_t(n) * K);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) {
      const float dx = pts[k].x - pts[i].x, dy = pts[k].y - pts[i].y, d2 = dx * dx + dy * dy;
      d[size_t(k)] = (k == i) | (d2 < lo2) | (d2 > hi2) ? kFar : d2;
    }
    for (int j = 0; j < K; ++j) {
      float near = kFar;
      size_t at = 0;
#ifdef __SSE2__
      __m128 low = _mm_set1_ps(kFar);
      for (size_t k = 0; k < padded; k += 4) low = _mm_min_ps(low, _mm_loadu_ps(&d[k]));
      low = _mm_min_ps(low, _mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 0, 3, 2)));
      low = _mm_min_ps(low, _mm_shuffle_ps(low, low, _MM_SHUFFLE(2, 3, 0, 1)));
      near = _mm_cvtss_f32(low);
      if (near == kFar) break;  // fewer than K in range
      for (;; at += 4)
        if (const int hit = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(&d[at]), low))) {
          at += size_t(__builtin_ctz(unsigned(hit)));
          break;
        }
#else
      for (size_t k = 0; k < padded; ++k)
        if (d[k] < near) near = d[k], at = k;
      if (near == kFar) break;
#endif
      d[at] = kFar;
      ends.push_back(uint16_t(i | at << 8));
    }
  }
  // Then the lengths, directions and cells, four edges at a time.
  edges_from_ends(pts, ends.data(), ends.size(), edges);
}

void edges_from_ends(const MPoint *pts, const uint16_t *ends, size_t count, std::vector<Edge> &edges) {
  edges.resize(count);
  Edge *out = edges.data();
  size_t t = 0;
#ifdef __SSE2__
  // Four edges at a time, with the operations of fast_atan2 and wrap done on
  // all lanes and the right ones kept (an edge is never shorter than
  // kEdgeMinLength, so the zero case of fast_atan2 does not arise).
  const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u))), zero = _mm_setzero_ps();
  const __m128 c1 = _mm_set1_ps(-0.0464964749f), c2 = _mm_set1_ps(0.15931422f), c3 = _mm_set1_ps(0.327622764f);
  const __m128 half_pi = _mm_set1_ps(1.57079637f), pi = _mm_set1_ps(3.14159274f), turn = _mm_set1_ps(kTwoPi);
  auto pick = [](__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); };
  auto wrap4 = [&](__m128 v) {
    v = pick(_mm_cmplt_ps(v, zero), _mm_add_ps(v, turn), v);
    return pick(_mm_cmpge_ps(v, turn), _mm_sub_ps(v, turn), v);
  };
  // edge_cell's steps on all lanes: the same operations, so the same cells.
  constexpr int L = kEdgeLengthBins, A = prm::kEdgeAngleBins;
  static_assert((A & (A - 1)) == 0, "an angle bin is picked with a mask");
  const __m128 bin = _mm_set1_ps(prm::kEdgeLengthBin), bins = _mm_set1_ps(float(A));
  const __m128i lengths = _mm_set1_epi32(L), last_bin = _mm_set1_epi32(A - 1), none = _mm_set1_epi32(-1);
  alignas(16) float len[4], b1[4], b2[4];
  alignas(16) int32_t cell[4];
  for (; t + 4 <= count; t += 4) {
    alignas(16) float dx[4], dy[4], aa[4], ba[4];
    for (int u = 0; u < 4; ++u) {
      const MPoint &a = pts[ends[t + u] & 255], &b = pts[ends[t + u] >> 8];
      dx[u] = b.x - a.x, dy[u] = b.y - a.y, aa[u] = a.a, ba[u] = b.a;
    }
    const __m128 x = _mm_load_ps(dx), y = _mm_load_ps(dy);
    const __m128 ax = _mm_andnot_ps(sign, x), ay = _mm_andnot_ps(sign, y);
    const __m128 q = _mm_div_ps(_mm_min_ps(ax, ay), _mm_max_ps(ax, ay)), s = _mm_mul_ps(q, q);
    __m128 r = _mm_add_ps(
        _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c1, s), c2), s), c3), s), q), q);
    r = pick(_mm_cmpgt_ps(ay, ax), _mm_sub_ps(half_pi, r), r);
    r = pick(_mm_cmplt_ps(x, zero), _mm_sub_ps(pi, r), r);
    const __m128 e = pick(_mm_cmplt_ps(y, zero), _mm_xor_ps(r, sign), r);
    const __m128 l4 = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)));
    const __m128 u1 = wrap4(_mm_sub_ps(_mm_load_ps(aa), e)), u2 = wrap4(_mm_sub_ps(_mm_load_ps(ba), e));
    _mm_store_ps(len, l4);
    _mm_store_ps(b1, u1);
    _mm_store_ps(b2, u2);
    const __m128i l = _mm_cvttps_epi32(_mm_div_ps(l4, bin));
    const __m128i a1 = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(_mm_div_ps(u1, turn), bins)), last_bin);
    const __m128i a2 = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(_mm_div_ps(u2, turn), bins)), last_bin);
    // (l * A + a1) * A + a2 with A a power of two; -1 past the longest bin
    constexpr int shift = __builtin_ctz(unsigned(A));
    const __m128i c = _mm_or_si128(_mm_slli_epi32(_mm_or_si128(_mm_slli_epi32(l, shift), a1), shift), a2);
    const __m128i in_range = _mm_cmplt_epi32(l, lengths);
    _mm_store_si128(reinterpret_cast<__m128i *>(cell),
                    _mm_or_si128(_mm_and_si128(in_range, c), _mm_andnot_si128(in_range, none)));
    for (int u = 0; u < 4; ++u)
      out[t + u] = {uint8_t(ends[t + u] & 255), uint8_t(ends[t + u] >> 8), int16_t(cell[u]), len[u], b1[u], b2[u]};
  }
#endif
  for (; t < count; ++t) {
    const MPoint &a = pts[ends[t] & 255], &b = pts[ends[t] >> 8];
    // The very operations of build_edges, so every value is the same.
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float e = fast_atan2(dy, dx);
    const float len = std::sqrt(dx * dx + dy * dy), b1 = wrap(a.a - e), b2 = wrap(b.a - e);
    out[t] = {uint8_t(ends[t] & 255), uint8_t(ends[t] >> 8), int16_t(edge_cell(len, b1, b2)), len, b1, b2};
  }
}

int edge_cell(float len, float b1, float b2) {
  constexpr int L = kEdgeLengthBins, A = prm::kEdgeAngleBins;
  int l = int(len / prm::kEdgeLengthBin);
  if (l < 0 || l >= L) return -1;
  int a1 = int(b1 / kTwoPi * A) % A, a2 = int(b2 / kTwoPi * A) % A;
  return (l * A + a1) * A + a2;
}

void prepare_probe(const Features &f, Probe &p) {
  p = Probe{};
  p.pts.resize(f.minutiae.size());
  to_points(f.minutiae.data(), int(f.minutiae.size()), p.pts.data());
  build_edges(p.pts.data(), int(p.pts.size()), p.edges);
  // Each edge is filed under its own cell and the neighbouring ones, so a
  // candidate edge needs a single look-up.
  constexpr int L = kEdgeLengthBins, A = prm::kEdgeAngleBins;
  const size_t cells = kEdgeCells;
  std::vector<std::vector<uint16_t>> bins(cells);
  for (size_t e = 0; e < p.edges.size(); ++e) {
    const Edge &ed = p.edges[e];
    int l = int(ed.len / prm::kEdgeLengthBin);
    int a1 = int(ed.b1 / kTwoPi * A) % A, a2 = int(ed.b2 / kTwoPi * A) % A;
    for (int dl = -1; dl <= 1; ++dl) {
      int ll = l + dl;
      if (ll < 0 || ll >= L) continue;
      for (int d1 = -1; d1 <= 1; ++d1)
        for (int d2 = -1; d2 <= 1; ++d2)
          bins[(size_t(ll) * A + (a1 + d1 + A) % A) * A + (a2 + d2 + A) % A].push_back(uint16_t(e));
    }
  }
  p.cell_start.assign(cells + 1, 0);
  for (size_t c = 0; c < cells; ++c) p.cell_start[c + 1] = p.cell_start[c] + uint32_t(bins[c].size());
  const size_t total = p.cell_start[cells];
  p.cell_len.reserve(total), p.cell_b1.reserve(total), p.cell_b2.reserve(total);
  p.cell_from.reserve(total), p.cell_to.reserve(total);
  for (auto &b : bins)
    for (uint16_t e : b) {
      const Edge &ed = p.edges[e];
      p.cell_len.push_back(ed.len), p.cell_b1.push_back(ed.b1), p.cell_b2.push_back(ed.b2);
      p.cell_from.push_back(ed.from), p.cell_to.push_back(ed.to);
    }
  // Room for an eight-wide read past the last cell.
  for (int pad = 0; pad < 8; ++pad) {
    p.cell_len.push_back(0), p.cell_b1.push_back(0), p.cell_b2.push_back(0);
    p.cell_from.push_back(0), p.cell_to.push_back(0);
  }
  // Spatial grid of the points.
  p.width = f.width;
  p.height = f.height;
  p.grid_cols = f.width / prm::kGridCell + 1;
  p.grid_rows = f.height / prm::kGridCell + 1;
  std::vector<std::vector<uint16_t>> g(size_t(p.grid_cols) * p.grid_rows);
  for (size_t i = 0; i < p.pts.size(); ++i) {
    int c = std::clamp(int(p.pts[i].x) / prm::kGridCell, 0, p.grid_cols - 1);
    int r = std::clamp(int(p.pts[i].y) / prm::kGridCell, 0, p.grid_rows - 1);
    g[size_t(r) * p.grid_cols + c].push_back(uint16_t(i));
  }
  p.grid_start.assign(g.size() + 1, 0);
  for (size_t c = 0; c < g.size(); ++c) p.grid_start[c + 1] = uint16_t(p.grid_start[c] + g[c].size());
  for (auto &b : g) p.grid_items.insert(p.grid_items.end(), b.begin(), b.end());
  // The finer grid covers the image and a margin of the widest tolerance; its
  // cells nest in the coarse ones, so listing the coarse neighbourhood's points
  // in the coarse visiting order keeps the pairing's order of options.
  constexpr int F = kNearCell, M = kNearMargin;
  static_assert(prm::kGridCell % kNearCell == 0 && M % prm::kGridCell == 0, "fine cells nest in coarse ones");
  p.near_cols = (p.grid_cols * prm::kGridCell + 2 * M) / F;
  p.near_rows = (p.grid_rows * prm::kGridCell + 2 * M) / F;
  p.near_start.assign(size_t(p.near_cols) * p.near_rows * kNearSectors + 1, 0);
  p.near_items.clear();
  p.near_most = 0;
  const float reach = prm::kPairDistTolMax + 0.5f;  // a little more, against rounding
  // A sector holds the points within the angle tolerance of any direction in
  // it, and a little more against rounding at its edges.
  constexpr float sector = kTwoPi / kNearSectors, half = sector / 2;
  const float turn_reach = half + prm::kPairAngleTol + 0.02f;
  std::vector<uint8_t> lists[kNearSectors];
  for (int fr = 0; fr < p.near_rows; ++fr)
    for (int fc = 0; fc < p.near_cols; ++fc) {
      const float x0 = float(fc * F - M), y0 = float(fr * F - M);
      const int gc = int(std::floor(x0 / prm::kGridCell)), gr = int(std::floor(y0 / prm::kGridCell));
      for (auto &l : lists) l.clear();
      for (int rr = std::max(0, gr - 1); rr <= std::min(p.grid_rows - 1, gr + 1); ++rr)
        for (int cc = std::max(0, gc - 1); cc <= std::min(p.grid_cols - 1, gc + 1); ++cc) {
          const size_t cell = size_t(rr) * p.grid_cols + cc;
          for (uint16_t k = p.grid_start[cell]; k < p.grid_start[cell + 1]; ++k) {
            const MPoint &q = p.pts[p.grid_items[k]];
            // Distance from the point to the fine cell's square.
            const float dx = std::max({x0 - q.x, 0.f, q.x - (x0 + F)}), dy = std::max({y0 - q.y, 0.f, q.y - (y0 + F)});
            if (dx * dx + dy * dy > reach * reach) continue;
            for (int sc = 0; sc < kNearSectors; ++sc)
              if (angle_gap(q.a, (float(sc) + 0.5f) * sector) <= turn_reach) lists[sc].push_back(uint8_t(p.grid_items[k]));
          }
        }
      for (int sc = 0; sc < kNearSectors; ++sc) {
        const size_t at = (size_t(fr) * p.near_cols + fc) * kNearSectors + size_t(sc);
        p.near_items.insert(p.near_items.end(), lists[sc].begin(), lists[sc].end());
        p.near_start[at + 1] = uint32_t(p.near_items.size());
        p.near_most = std::max(p.near_most, lists[sc].size());
      }
    }
  // The pairing copies the lists in whole blocks of eight, two for lists up to 16.
  p.near_items.resize(p.near_items.size() + 16, 0);
  if (p.near_items.size() <= 65535) {
    p.near_start16.assign(p.near_start.begin(), p.near_start.end());
    p.near_start = {};
  }
  p.flow_cols = f.flow_cols;
  p.flow_rows = f.flow_rows;
  p.flow = f.flow;
  p.flow_print.clear();
  for (int r = 0; r < p.flow_rows; ++r)
    for (int c = 0; c < p.flow_cols; ++c)
      if (const int v = p.flow[size_t(r) * p.flow_cols + c]; v != kFlowBackground)
        p.flow_print.push_back({(c + 0.5f) * kFlowCell, (r + 0.5f) * kFlowCell, v});
}

}  // namespace ppvbp
