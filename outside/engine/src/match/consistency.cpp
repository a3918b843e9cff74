// Global consistency: align the candidate on a root pair and pair every
// minutia that lands near a probe minutia of similar direction. The distance
// tolerance grows away from the root, where skin distortion adds up.
#include <algorithm>
#include <cmath>

#include "../params.h"
#include "matcher.h"

namespace ppvbp {

namespace {
struct Option {
  float cost;
  uint8_t p, c;
  float w;
};

// Pairs every candidate minutia under the transform in `out`; the distance
// tolerance grows with the distance from (cx, cy) in the candidate frame.
void pair_under(const Probe &probe, const MPoint *cand, int m, float cx, float cy, Alignment &out) {
  const float rot = out.rot, cs = std::cos(rot), sn = std::sin(rot);
  static_assert(prm::kGridCell >= prm::kPairDistTolMax, "one cell around must cover the tolerance");
  // Room for every option at once: no growth checks in the loop.
  thread_local std::vector<Option> room;
  const size_t need = size_t(m) * probe.near_most;
  if (room.size() < need) room.resize(need);
  Option *opts = room.data();
  size_t count = 0;
  const int cols = probe.near_cols, rows = probe.near_rows;
  const uint32_t *start = probe.near_start.data();
  const uint8_t *items = probe.near_items.data();
  const MPoint *pts = probe.pts.data();
  // First every candidate minutia carried into the probe frame and its cell
  // of the finer grid (a loop the compiler runs several lanes wide), then the
  // look-ups for those that land near probe points.
  thread_local std::vector<float> tx, ty;
  thread_local std::vector<int> tcell;
  if (tx.size() < size_t(m)) tx.resize(size_t(m)), ty.resize(size_t(m)), tcell.resize(size_t(m));
  float *xs = tx.data(), *ys = ty.data();
  int *cells = tcell.data();
  const float ox = out.tx, oy = out.ty;
  for (int j = 0; j < m; ++j) {
    const float x = cs * cand[j].x - sn * cand[j].y + ox, y = sn * cand[j].x + cs * cand[j].y + oy;
    xs[j] = x, ys[j] = y;
    // The finer grid lists, in the coarse grid's order, every probe point the
    // coarse 3 x 3 neighbourhood would offer within the widest tolerance.
    // (A power of two: the product is the exact quotient; truncation is the
    // floor for the non-negative values that remain.)
    const float fx = (x + kNearMargin) * (1.f / kNearCell), fy = (y + kNearMargin) * (1.f / kNearCell);
    const bool inside = fx >= 0.f && fy >= 0.f && fx < float(cols) && fy < float(rows);
    cells[j] = inside ? int(fy) * cols + int(fx) : -1;
  }
  for (int j = 0; j < m; ++j) {
    if (cells[j] < 0) continue;
    const size_t cell = size_t(cells[j]);
    const uint32_t k0 = start[cell], k1 = start[cell + 1];
    if (k0 == k1) continue;
    const MPoint &q = cand[j];
    const float x = xs[j], y = ys[j], a = q.a + rot;
    float r = std::sqrt((q.x - cx) * (q.x - cx) + (q.y - cy) * (q.y - cy));
    float tol = std::min(prm::kPairDistTolMax, prm::kPairDistTol + prm::kPairDistTolPerPixel * r);
    for (uint32_t k = k0; k < k1; ++k) {
      const int i = items[k];
      const MPoint &p = pts[i];
      float dx = p.x - x, dy = p.y - y, d2 = dx * dx + dy * dy;
      if (d2 > tol * tol) continue;
      float da = angle_gap(p.a, a);
      if (da > prm::kPairAngleTol) continue;
      float d = std::sqrt(d2) / tol, e = da / prm::kPairAngleTol;
      // Endings and bifurcations swap under pressure, so a mismatch only costs a little.
      float w = (1 - 0.5f * d) * (1 - 0.5f * e) * (p.kind == q.kind ? 1.f : prm::kKindMismatchWeight);
      opts[count++] = {d + e, uint8_t(i), uint8_t(j), w};
    }
  }
  // Cheapest first; few options, so an insertion sort (equal costs keep their order).
  for (size_t t = 1; t < count; ++t) {
    const Option v = opts[t];
    size_t u = t;
    while (u > 0 && v.cost < opts[u - 1].cost) {
      opts[u] = opts[u - 1];
      --u;
    }
    opts[u] = v;
  }
  uint64_t used_p[4] = {0, 0, 0, 0}, used_c[4] = {0, 0, 0, 0};
  out.pairs.clear();
  out.matched = 0;
  out.weight = 0;
  for (size_t t = 0; t < count; ++t) {
    const Option &o = opts[t];
    if ((used_p[o.p >> 6] >> (o.p & 63)) & 1 || (used_c[o.c >> 6] >> (o.c & 63)) & 1) continue;
    used_p[o.p >> 6] |= uint64_t(1) << (o.p & 63);
    used_c[o.c >> 6] |= uint64_t(1) << (o.c & 63);
    out.pairs.push_back({o.p, o.c});
    ++out.matched;
    out.weight += o.w;
  }
}

// Least-squares rigid transform of the current pairs; false when too few.
bool fit(const Probe &probe, const MPoint *cand, Alignment &al, float &cx, float &cy) {
  if (al.pairs.size() < 3) return false;
  float px = 0, py = 0, qx = 0, qy = 0;
  for (auto [i, j] : al.pairs) px += probe.pts[i].x, py += probe.pts[i].y, qx += cand[j].x, qy += cand[j].y;
  const float k = 1.f / float(al.pairs.size());
  px *= k, py *= k, qx *= k, qy *= k;
  float sxx = 0, sxy = 0;
  for (auto [i, j] : al.pairs) {
    float ax = cand[j].x - qx, ay = cand[j].y - qy, bx = probe.pts[i].x - px, by = probe.pts[i].y - py;
    sxx += ax * bx + ay * by;
    sxy += ax * by - ay * bx;
  }
  float rot = std::atan2(sxy, sxx);
  // Keep the minutia directions in the picture: a fit that turns far from
  // the root's own rotation is not trusted.
  if (angle_gap(rot, al.rot) > prm::kPairAngleTol) return false;
  al.rot = rot;
  float cs = std::cos(rot), sn = std::sin(rot);
  al.tx = px - (cs * qx - sn * qy);
  al.ty = py - (sn * qx + cs * qy);
  cx = qx, cy = qy;
  return true;
}

}  // namespace

void align_from_root(const Probe &probe, const MPoint *cand, int m, const RootPair &root, Alignment &out) {
  const MPoint &pr = probe.pts[root.p], &cr = cand[root.c];
  const float rot = pr.a - cr.a, cs = std::cos(rot), sn = std::sin(rot);
  out.rot = rot;
  out.tx = pr.x - (cs * cr.x - sn * cr.y);
  out.ty = pr.y - (sn * cr.x + cs * cr.y);
  pair_under(probe, cand, m, cr.x, cr.y, out);
}

void refine_alignment(const Probe &probe, const MPoint *cand, int m, Alignment &out) {
  // A rotation read from one minutia's direction is rough: refit on the pairs.
  for (int it = 0; it < prm::kRefineRounds; ++it) {
    Alignment next = out;
    float cx, cy;
    if (!fit(probe, cand, next, cx, cy)) break;
    pair_under(probe, cand, m, cx, cy, next);
    if (next.weight <= out.weight) break;
    out = std::move(next);
  }
}

}  // namespace ppvbp
