// Matching: local structures (neighbour edges), pairing by edge agreement,
// global consistency around the best root pairs, and a calibrated score.
#pragma once

#include <cstdint>
#include <vector>

#include "../feature_set.h"
#include "../params.h"

// A function built twice, for AVX2 and for any x86-64, one picked as the
// library loads; only for loops whose wider form gives the same values (no
// sum reordered, no multiply-add fused: -mavx2 alone enables no FMA). Not
// under ThreadSanitizer, which cannot run the picking before it has started.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define PPVBP_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#else
#define PPVBP_AVX2_CLONE
#endif

namespace ppvbp {

struct MPoint {
  float x, y, a;  // a: radians, full turn
  uint8_t kind;
};

// Local structures: directed edges from each minutia to its nearest neighbours.
struct Edge {
  uint8_t from, to;
  int16_t cell;       // look-up cell of the probe's edge table, -1 out of range
  float len, b1, b2;  // b1, b2: the two directions relative to the edge, 0..2pi
};
void build_edges(const MPoint *pts, int n, std::vector<Edge> &edges);
// The same edges again from their ends alone (from | to << 8), as a compact
// prepared candidate keeps them: lengths and directions come out identical.
void edges_from_ends(const MPoint *pts, const uint16_t *ends, size_t count, std::vector<Edge> &edges);
// Its part four edges at a time, and eight at a time where the build has it
// (PPVBP_AVX2_FORMS): each fills the first `count` rounded down to its width
// and gives how many; the rest is done one by one.
size_t edges_in_lanes4(const MPoint *pts, const uint16_t *ends, size_t count, Edge *out);
size_t edges_in_lanes_avx2(const MPoint *pts, const uint16_t *ends, size_t count, Edge *out);
// Whether the processor runs the AVX2 forms (the scan and the edge geometry;
// builds with PPVBP_AVX2_FORMS only); elsewhere the portable ones, with the
// same results.
bool avx2_forms();

// Side and margin of the probe's finer point grid (pixels), and the direction
// sectors each of its cells is split into.
inline constexpr int kNearCell = 8;
inline constexpr int kNearMargin = 24;
inline constexpr int kNearSectors = 8;
static_assert((kNearSectors & (kNearSectors - 1)) == 0, "sectors are picked with a mask");

// The probe, prepared once for many comparisons.
struct Probe {
  std::vector<MPoint> pts;
  std::vector<Edge> edges;
  std::vector<uint32_t> cell_start;  // edge table, CSR: copies of the edges in cell order
  // The copies as separate columns, so a cell is checked in a few vector steps.
  std::vector<float> cell_len, cell_b1, cell_b2;
  std::vector<uint8_t> cell_from, cell_to;
  uint32_t cell_most = 0;  // the copies in the fullest cell
  int grid_cols = 0, grid_rows = 0;
  std::vector<uint16_t> grid_start, grid_items;  // spatial grid of the points
  // A finer grid whose cells list every point within the widest pairing
  // tolerance of the cell, in the order the coarse grid visits them; each
  // cell once per direction sector, with the points within the widest angle
  // tolerance of the sector (list cell * kNearSectors + sector).
  int near_cols = 0, near_rows = 0;
  std::vector<uint32_t> near_start;
  std::vector<uint16_t> near_start16;  // the same, smaller, while the lists are short enough
  std::vector<uint8_t> near_items;
  size_t near_most = 0;  // the longest list
  int width = 0, height = 0;
  int flow_cols = 0, flow_rows = 0;
  std::vector<uint8_t> flow;
  // The cells of the flow map inside the print, in row order: centre and level.
  struct FlowCell {
    float x, y;
    int level;
  };
  std::vector<FlowCell> flow_print;
};
void prepare_probe(const Features &f, Probe &p);
// The cells of the probe's edge table: length bins (one past the longest
// edge's) by the bins of both directions.
inline constexpr int kEdgeLengthBins = int(prm::kEdgeMaxLength / prm::kEdgeLengthBin) + 2;
inline constexpr int kEdgeCells = kEdgeLengthBins * prm::kEdgeAngleBins * prm::kEdgeAngleBins;
int edge_cell(float len, float b1, float b2);  // 0..kEdgeCells-1, -1 when out of range

// Pairing: minutia pairs supported by agreeing edges, best first.
struct RootPair {
  uint8_t p, c;
  uint16_t votes;
};
// The agreeing (probe copy, candidate edge) pairs, listed in `agree` as
// copy << 13 | close << 12 | edge; gives their count. `agree` keeps room for
// a few more entries past the count. The AVX2 form gives the same list, and
// exists where the build has it (PPVBP_AVX2_FORMS).
static_assert(255 * prm::kNeighbours < 4096 && 255 * prm::kNeighbours * 27 + 8 < (1 << 19), "the fields fit");
size_t scan_edges(const Probe &probe, const std::vector<Edge> &cedges, std::vector<uint32_t> &agree);
size_t scan_edges_avx2(const Probe &probe, const std::vector<Edge> &cedges, std::vector<uint32_t> &agree);
// The scans' list, with room for every copy of every cell `edges` candidate
// edges look up and a step of `width` written past them.
uint32_t *scan_room(const Probe &probe, size_t edges, size_t width, std::vector<uint32_t> &agree);
// `agree`: working room.
void find_roots(const Probe &probe, int m, const std::vector<Edge> &cedges,
                std::vector<uint8_t> &votes, std::vector<RootPair> &roots, std::vector<uint32_t> &agree);

// Global consistency: the pairs that agree with a root's alignment.
struct Alignment {
  float rot = 0, tx = 0, ty = 0;  // candidate -> probe
  int matched = 0;
  float weight = 0;
  std::vector<std::pair<uint8_t, uint8_t>> pairs;
};
// A possible pair under an alignment: cheapest first wins.
struct PairOption {
  float cost;
  uint8_t p, c;
  float w;
};
// Working room of the pairing, kept from one comparison to the next.
struct PairRoom {
  // The candidate's coordinates and directions as separate columns, for the
  // vectorised transform: load() them once per candidate before pairing.
  std::vector<float> xs, ys, as;
  void load(const MPoint *cand, int m);
  std::vector<PairOption> options;
  std::vector<uint16_t> flat;  // (probe point, candidate minutia) in the order they are met
  Alignment trial;             // a refit being tried
};
// (`room` holds `cand` loaded.)
void align_from_root(const Probe &probe, const MPoint *cand, int m, const RootPair &root, Alignment &out,
                     PairRoom &room);
// Refits the transform on the pairs found and pairs again while that helps.
void refine_alignment(const Probe &probe, const MPoint *cand, int m, Alignment &al, PairRoom &room);

// Scoring: raw similarity from an alignment and the overlap of the two prints,
// and its calibrated form (threshold t means a false match rate of 10^(-t/12)).
struct Overlap {
  const uint8_t *flow;  // candidate flow nibbles
  int cols, rows;
};
// Gives 0 when the score could not exceed `floor`.
float raw_score(const Probe &probe, const MPoint *cand, int m, const Overlap &cand_area, const Alignment &al,
                const uint8_t *votes, float floor = 0.f);
int calibrate(float raw);

// The whole comparison of a prepared probe with one candidate's features.
struct Scratch {
  std::vector<Edge> edges;
  std::vector<uint8_t> votes;
  std::vector<uint32_t> agree;
  std::vector<RootPair> roots;
  std::vector<Alignment> found;
  PairRoom room;
};
float compare_raw(const Probe &probe, const MPoint *cand, int m, const Overlap &area, Scratch &s, Alignment *best = nullptr);
// The same with the candidate's edges already built. With `no_mate` set, a
// candidate whose best roots pair too little (kFirstRoots, kQuickRoots) gives
// 0 at once (see kNoMateScore); any other the same value as without.
float compare_edges(const Probe &probe, const MPoint *cand, int m, const std::vector<Edge> &edges, const Overlap &area,
                    Scratch &s, Alignment *best = nullptr, bool no_mate = false);

// atan2 to within about 0.01 radians, several times faster than the library's;
// the matcher's tolerances are tens of times wider.
inline float fast_atan2(float y, float x) {
  const float ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
  if (ax == 0 && ay == 0) return 0.f;
  const float a = (ax < ay ? ax : ay) / (ax > ay ? ax : ay), s = a * a;
  float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
  if (ay > ax) r = 1.57079637f - r;
  if (x < 0) r = 3.14159274f - r;
  return y < 0 ? -r : r;
}

inline constexpr float kTwoPi = 6.28318530718f;

// Unsigned difference of two angles, 0..pi.
inline float angle_gap(float a, float b) {
  float d = a - b;
  d = d < 0 ? -d : d;
  while (d > kTwoPi) d -= kTwoPi;
  return d > kTwoPi / 2 ? kTwoPi - d : d;
}
// The same for two angles already in 0..2pi, without branches.
inline float angle_gap_wrapped(float a, float b) {
  const float d = a > b ? a - b : b - a;
  return d < kTwoPi - d ? d : kTwoPi - d;
}

// Converts decoded minutiae for matching.
void to_points(const Minutia *in, int n, MPoint *out);

}  // namespace ppvbp
