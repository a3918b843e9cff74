// Local structures: each minutia with its nearest neighbours as edges whose
// length and two relative directions do not change with rotation or shift.
#include <algorithm>
#include <cmath>
#include <limits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "../params.h"
#include "edge_lanes.h"
#include "matcher.h"

namespace ppvbp {

size_t edges_in_lanes4(const MPoint *pts, const uint16_t *ends, size_t count, Edge *out) {
  return edges_in_lanes<4>(pts, ends, count, out);
}

namespace {
inline float wrap(float a) {
  while (a < 0) a += kTwoPi;
  while (a >= kTwoPi) a -= kTwoPi;
  return a;
}

// Edge geometry eight lanes wide where the processor has AVX2 (the same values).
using LanesFn = size_t (*)(const MPoint *, const uint16_t *, size_t, Edge *);
#ifdef PPVBP_AVX2_FORMS
const LanesFn lanes = avx2_forms() ? edges_in_lanes_avx2 : edges_in_lanes4;
#else
const LanesFn lanes = edges_in_lanes4;
#endif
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
      d[size_t(k)] = ((k == i) | (d2 < lo2) | (d2 > hi2)) ? kFar : d2;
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
  // Then the lengths, directions and cells, several edges at a time.
  edges_from_ends(pts, ends.data(), ends.size(), edges);
}

void edges_from_ends(const MPoint *pts, const uint16_t *ends, size_t count, std::vector<Edge> &edges) {
  edges.resize(count);
  Edge *out = edges.data();
  // Four or eight edges at a time, then the rest one by one.
  size_t t = lanes(pts, ends, count, out);
  for (; t < count; ++t) {
    const MPoint &a = pts[ends[t] & 255], &b = pts[ends[t] >> 8];
    // The operations of the lanes one edge at a time: the same values.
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
  for (size_t c = 0; c < cells; ++c) {
    p.cell_start[c + 1] = p.cell_start[c] + uint32_t(bins[c].size());
    p.cell_most = std::max(p.cell_most, uint32_t(bins[c].size()));
  }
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
