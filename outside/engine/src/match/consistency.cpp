// Global consistency: align the candidate on a root pair and pair every
// minutia that lands near a probe minutia of similar direction. The distance
// tolerance grows away from the root, where skin distortion adds up.
#include <algorithm>
#include <cmath>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "../params.h"
#include "matcher.h"

namespace ppvbp {

namespace {
// Unsigned difference of two angles, 0..pi, for differences below two turns:
// the steps of angle_gap without its loop.
inline float gap_within_two_turns(float a, float b) {
  float d = a - b;
  d = d < 0 ? -d : d;
  d = d > kTwoPi ? d - kTwoPi : d;
  // Above half a turn, the other way round is the shorter (min: no branch).
  return std::min(d, kTwoPi - d);
}

// Every (probe point, candidate minutia) the grid lists offer, in order, as
// point << 8 | minutia: whole blocks of eight are copied (the lists are
// padded), only the real ones are counted. Gives the count.
// (Always inline: the AVX2 build of pair_under would otherwise call the plain one.)
template <class Start>
[[gnu::always_inline]] inline size_t gather(const Start *start, const uint8_t *items, size_t most, const int *cells,
                                            const int *inside, int m, uint16_t *flat) {
  size_t nf = 0;
  // Lists of up to 8 or 16 entries: one or two blocks a minutia whatever the
  // list holds, without a branch.
  auto blocks = [&](auto count) {
    for (int j = 0; j < m; ++j) {
      const uint32_t k0 = start[cells[j]], len = (start[cells[j] + 1] - k0) & uint32_t(-inside[j]);
      for (int b = 0; b < decltype(count)::value; ++b) {
#ifdef __SSE2__
        // Eight list entries side by side with the minutia's index in one step.
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(items + k0 + 8 * b));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(flat + nf + 8 * b), _mm_unpacklo_epi8(_mm_set1_epi8(char(j)), eight));
#else
        for (uint32_t u = 0; u < 8; ++u) flat[nf + 8 * b + u] = uint16_t(items[k0 + 8 * b + u] << 8 | j);
#endif
      }
      nf += len;
    }
  };
  if (most <= 8) {
    blocks(std::integral_constant<int, 1>{});
  } else if (most <= 16) {
    blocks(std::integral_constant<int, 2>{});
  } else {
    for (int j = 0; j < m; ++j) {
      const uint32_t k0 = start[cells[j]], len = inside[j] ? start[cells[j] + 1] - k0 : 0;
      for (uint32_t t = 0; t < len; t += 8)
        for (uint32_t u = 0; u < 8; ++u) flat[nf + t + u] = uint16_t(items[k0 + t + u] << 8 | j);
      nf += len;
    }
  }
  return nf;
}

// Pairs every candidate minutia under the transform in `out` (cs, sn: its
// rotation's cosine and sine); the distance tolerance grows with the distance
// from (cx, cy) in the candidate frame.
// Built for AVX2 as well (PPVBP_AVX2_CLONE): the transform eight lanes wide.
PPVBP_AVX2_CLONE void pair_under(const Probe &probe, const MPoint *cand, int m, float cs, float sn, float cx, float cy,
                                 Alignment &out, PairRoom &room) {
  static_assert(prm::kGridCell >= prm::kPairDistTolMax, "one cell around must cover the tolerance");
  const int cols = probe.near_cols, rows = probe.near_rows;
  const uint8_t *items = probe.near_items.data();
  const MPoint *pts = probe.pts.data();
  // First every candidate minutia carried into the probe frame, with its cell
  // of the finer grid, its direction there and its distance tolerance (a loop
  // the compiler runs several lanes wide).
  alignas(16) float xs[256], ys[256], as[256], tols[256];
  alignas(16) int cells[256], inside[256];
  const float rot = out.rot, ox = out.tx, oy = out.ty;
  const float *cxs = room.xs.data(), *cys = room.ys.data(), *cas = room.as.data();
  for (int j = 0; j < m; ++j) {
    const float x = cs * cxs[j] - sn * cys[j] + ox, y = sn * cxs[j] + cs * cys[j] + oy;
    xs[j] = x, ys[j] = y;
    // The finer grid lists, in the coarse grid's order, every probe point the
    // coarse 3 x 3 neighbourhood would offer within the widest tolerance.
    // (A power of two: the product is the exact quotient; truncation is the
    // floor for the non-negative values that remain.)
    const float fx = (x + kNearMargin) * (1.f / kNearCell), fy = (y + kNearMargin) * (1.f / kNearCell);
    const bool in = fx >= 0.f && fy >= 0.f && fx < float(cols) && fy < float(rows);
    const float a = cas[j] + rot;  // within a turn of 0..2pi
    const int sector = int(a * (kNearSectors / kTwoPi) + float(2 * kNearSectors)) & (kNearSectors - 1);
    cells[j] = in ? (int(fy) * cols + int(fx)) * kNearSectors + sector : 0;
    inside[j] = in;
    as[j] = a;
    const float dx = cxs[j] - cx, dy = cys[j] - cy;
    tols[j] = std::min(prm::kPairDistTolMax, prm::kPairDistTol + prm::kPairDistTolPerPixel * std::sqrt(dx * dx + dy * dy));
  }
  // Then every (probe point, candidate minutia) the grid offers.
  const size_t most = probe.near_most;
  if (room.flat.size() < size_t(m) * (most + 8)) room.flat.resize(size_t(m) * (most + 8));
  uint16_t *flat = room.flat.data();
  const size_t nf = probe.near_start16.empty()
                        ? gather(probe.near_start.data(), items, most, cells, inside, m, flat)
                        : gather(probe.near_start16.data(), items, most, cells, inside, m, flat);
  // Each is checked without branches; those within both tolerances are options
  // (holding the squared distance and the angle gap until they are weighed below).
  if (room.options.size() < nf) room.options.resize(nf);
  PairOption *opts = room.options.data();
  size_t count = 0;
  for (size_t t = 0; t < nf; ++t) {
    const int i = flat[t] >> 8, j = flat[t] & 255;
    const MPoint &p = pts[i];
    const float tol = tols[j];
    const float dx = p.x - xs[j], dy = p.y - ys[j], d2 = dx * dx + dy * dy;
    const float da = gap_within_two_turns(p.a, as[j]);  // both directions lie within a turn of 0..2pi
    const bool ok = (d2 <= tol * tol) & (da <= prm::kPairAngleTol);
    opts[count] = {d2, uint8_t(i), uint8_t(j), da};
    count += ok;
  }
  for (size_t t = 0; t < count; ++t) {
    PairOption &o = opts[t];
    const float tol = tols[o.c], d = std::sqrt(o.cost) / tol, e = o.w / prm::kPairAngleTol;
    // Endings and bifurcations swap under pressure, so a mismatch only costs a little.
    o.w = (1 - 0.5f * d) * (1 - 0.5f * e) * (pts[o.p].kind == cand[o.c].kind ? 1.f : prm::kKindMismatchWeight);
    o.cost = d + e;
  }
  // Cheapest first; few options, so an insertion sort (equal costs keep their order).
  for (size_t t = 1; t < count; ++t) {
    const PairOption v = opts[t];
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
    const PairOption &o = opts[t];
    if ((used_p[o.p >> 6] >> (o.p & 63)) & 1 || (used_c[o.c >> 6] >> (o.c & 63)) & 1) continue;
    used_p[o.p >> 6] |= uint64_t(1) << (o.p & 63);
    used_c[o.c >> 6] |= uint64_t(1) << (o.c & 63);
    out.pairs.push_back({o.p, o.c});
    ++out.matched;
    out.weight += o.w;
  }
}

// Least-squares rigid transform of the current pairs; false when too few.
bool fit(const Probe &probe, const MPoint *cand, Alignment &al, float &cx, float &cy, float &cs, float &sn) {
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
  cs = std::cos(rot), sn = std::sin(rot);
  al.tx = px - (cs * qx - sn * qy);
  al.ty = py - (sn * qx + cs * qy);
  cx = qx, cy = qy;
  return true;
}

}  // namespace

void PairRoom::load(const MPoint *cand, int m) {
  xs.resize(size_t(m)), ys.resize(size_t(m)), as.resize(size_t(m));
  for (int j = 0; j < m; ++j) xs[size_t(j)] = cand[j].x, ys[size_t(j)] = cand[j].y, as[size_t(j)] = cand[j].a;
}

void align_from_root(const Probe &probe, const MPoint *cand, int m, const RootPair &root, Alignment &out,
                     PairRoom &room) {
  const MPoint &pr = probe.pts[root.p], &cr = cand[root.c];
  const float rot = pr.a - cr.a, cs = std::cos(rot), sn = std::sin(rot);
  out.rot = rot;
  out.tx = pr.x - (cs * cr.x - sn * cr.y);
  out.ty = pr.y - (sn * cr.x + cs * cr.y);
  pair_under(probe, cand, m, cs, sn, cr.x, cr.y, out, room);
}

void refine_alignment(const Probe &probe, const MPoint *cand, int m, Alignment &out, PairRoom &room) {
  // A rotation read from one minutia's direction is rough: refit on the pairs.
  Alignment &next = room.trial;
  for (int it = 0; it < prm::kRefineRounds; ++it) {
    next = out;
    float cx, cy, cs, sn;
    if (!fit(probe, cand, next, cx, cy, cs, sn)) break;
    pair_under(probe, cand, m, cs, sn, cx, cy, next, room);
    if (next.weight <= out.weight) break;
    std::swap(out, next);
  }
}

}  // namespace ppvbp
