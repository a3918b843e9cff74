// Scoring: paired minutiae against the minutiae both prints could show, then
// a calibration table that turns the raw value into -12 log10(false match rate).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "../params.h"
#include "matcher.h"

namespace ppvbp {

namespace {
bool foreground(const uint8_t *nibbles, int cols, int rows, float x, float y) {
  if (x < 0 || y < 0) return false;
  int c = int(x) / kFlowCell, r = int(y) / kFlowCell;
  if (c >= cols || r >= rows) return false;
  size_t i = size_t(r) * cols + c;
  return ((nibbles[i / 2] >> ((i & 1) * 4)) & 15) != kFlowBackground;
}
// |remainder(x, pi)| for |x| below 500 turns, as the library gives it
// but without its call: the nearest multiple of pi taken off in double
// precision is exact (and the remainder itself is a float). The quotient
// only picks the multiple: a float is never within 2^-25 of a half-way point
// unless on it, where both multiples give the same magnitude.
inline float gap_mod_pi(float x) {
  const double pi = double(3.14159265f), n = double(int64_t(double(x) * (1.0 / pi) + 1024.5) - 1024);
  return std::fabs(float(double(x) - n * pi));
}
}  // namespace

float flow_agreement(const Probe &probe, const Overlap &area, const Alignment &al) {
  // Probe cell centres carried into the candidate frame.
  const float cs = std::cos(al.rot), sn = std::sin(al.rot);
  const float step = 3.14159265f / kFlowLevels;
  int both = 0;
  float agree = 0;
  if (area.cols <= 0 || area.rows <= 0) return 0.f;  // no cell to read below
  // Only the probe's cells inside its print can count, and without branches:
  // a cell outside the candidate's adds zero, which leaves the sum as it was.
  for (const Probe::FlowCell &cell : probe.flow_print) {
    const int pv = cell.level;
    const float x = cell.x - al.tx, y = cell.y - al.ty;
    const float u = cs * x + sn * y, v = -sn * x + cs * y;
    const bool ahead = (u >= 0) & (v >= 0);
    const int cc = ahead ? int(u) / kFlowCell : 0, rr = ahead ? int(v) / kFlowCell : 0;
    const bool within = ahead & (cc < area.cols) & (rr < area.rows);
    const size_t i = within ? size_t(rr) * area.cols + cc : 0;
    const int qv = (area.flow[i / 2] >> ((i & 1) * 4)) & 15;
    const bool counted = within & (qv != kFlowBackground);
    // Candidate angle turned into the probe frame, compared modulo pi.
    const float d = gap_mod_pi(pv * step - (qv * step + al.rot));
    both += counted;
    agree += counted ? std::max(0.f, 1.f - d / prm::kFlowAngleTol) : 0.f;
  }
  return both ? agree / float(both) : 0.f;
}

float raw_score(const Probe &probe, const MPoint *cand, int m, const Overlap &area, const Alignment &al,
                const uint8_t *votes, float floor) {
  if (al.matched == 0) return 0.f;
  // Pairs whose neighbourhoods agree as well count fully; lone coincidences less.
  int supported = 0;
  // (votes = kVotePerEdge per edge plus at most one per edge for close ones:
  // this many votes mean as many edges)
  for (auto [i, j] : al.pairs) supported += votes[size_t(i) * m + j] >= prm::kVotePerEdge * prm::kSupportEdges;
  const float sup = prm::kUnsupportedShare + (1 - prm::kUnsupportedShare) * float(supported) / float(al.matched);
  const float pull = sup * al.weight * al.weight;
  // Both overlap counts are at least kMinOverlapCount and the flow agreement
  // is at most 1: a value that cannot pass `floor` is not worked out.
  if (pull / float(prm::kMinOverlapCount) <= floor) return 0.f;
  const float cs = std::cos(al.rot), sn = std::sin(al.rot);
  int np = 0, nc = 0;
  for (const MPoint &p : probe.pts) {
    float dx = p.x - al.tx, dy = p.y - al.ty;
    np += foreground(area.flow, area.cols, area.rows, cs * dx + sn * dy, -sn * dx + cs * dy);
  }
  // The probe's own flow map is kept unpacked.
  for (int j = 0; j < m; ++j) {
    float x = cs * cand[j].x - sn * cand[j].y + al.tx, y = sn * cand[j].x + cs * cand[j].y + al.ty;
    int c = int(x) / kFlowCell, r = int(y) / kFlowCell;
    if (x >= 0 && y >= 0 && c < probe.flow_cols && r < probe.flow_rows &&
        probe.flow[size_t(r) * probe.flow_cols + c] != kFlowBackground)
      ++nc;
  }
  const float a = float(std::max(np, prm::kMinOverlapCount)), b = float(std::max(nc, prm::kMinOverlapCount));
  const float most = pull / std::sqrt(a * b);
  if (most <= floor) return 0.f;
  return most * std::pow(flow_agreement(probe, area, al), prm::kFlowPower);
}

int calibrate(float raw) {
  const float *x = prm::kCalibRaw, *t = prm::kCalibScore;
  const int n = int(sizeof(prm::kCalibRaw) / sizeof(float));
  if (raw <= x[0]) return int(t[0]);
  for (int i = 1; i < n; ++i)
    if (raw < x[i]) return int(std::lround(t[i - 1] + (t[i] - t[i - 1]) * (raw - x[i - 1]) / (x[i] - x[i - 1])));
  // Past the table the last slope goes on.
  float slope = (t[n - 1] - t[n - 2]) / (x[n - 1] - x[n - 2]);
  return int(std::min(1000.f, std::round(t[n - 1] + slope * (raw - x[n - 1]))));
}

float compare_raw(const Probe &probe, const MPoint *cand, int m, const Overlap &area, Scratch &s, Alignment *best) {
  if (probe.pts.empty() || m == 0) return 0.f;
  build_edges(cand, m, s.edges);
  return compare_edges(probe, cand, m, s.edges, area, s, best);
}

float compare_edges(const Probe &probe, const MPoint *cand, int m, const std::vector<Edge> &edges, const Overlap &area,
                    Scratch &s, Alignment *best, bool no_mate) {
  if (probe.pts.empty() || m == 0) return 0.f;
  if (m > 255) return 0.f;  // never: a template counts its minutiae in a byte, and the pairing's room is sized for that
  find_roots(probe, m, edges, s.votes, s.roots, s.agree);
  // Every root gets a quick pairing; only the strongest few are refined and scored.
  s.found.resize(s.roots.size());
  s.room.load(cand, m);
  // (the best roots first: their pairings tell a stranger; find_roots ranks them)
  const size_t quick = std::min(s.roots.size(), size_t(prm::kQuickRoots));
  float most = 0;
  for (size_t i = 0; i < s.roots.size(); ++i) {
    align_from_root(probe, cand, m, s.roots[i], s.found[i], s.room);
    most = std::max(most, s.found[i].weight);
    if (no_mate && ((i + 1 == size_t(prm::kFirstRoots) && most < prm::kFirstNoMateWeight) ||
                    (i + 1 == quick && most < prm::kNoMateWeight)))
      return 0.f;
  }
  int order[prm::kRoots];  // find_roots gives at most kRoots
  const size_t found = s.found.size();
  for (size_t i = 0; i < found; ++i) order[i] = int(i);
  const size_t keep = std::min(found, size_t(prm::kScoredAlignments));
  std::partial_sort(order, order + keep, order + found,
                    [&](int a, int b) { return s.found[size_t(a)].weight > s.found[size_t(b)].weight; });
  float top = 0;
  for (size_t k = 0; k < keep; ++k) {
    Alignment &al = s.found[size_t(order[k])];
    if (al.matched < 2) break;
    // Weak alignments are chance agreements: scored as they are, and only
    // the best of them.
    if (al.weight < prm::kRefineMinWeight) {
      if (k > 0) break;
    } else {
      refine_alignment(probe, cand, m, al, s.room);
    }
    float v = raw_score(probe, cand, m, area, al, s.votes.data(), top);
    if (v > top) {
      top = v;
      if (best) *best = al;
    }
  }
  return top;
}

}  // namespace ppvbp
