// The extraction pipeline and the matcher on synthetic prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <tuple>

#include "engine.h"
#include "params.h"
#include "synthetic.h"
#include "template.h"

namespace {

std::vector<uint8_t> template_of(const synth::Pattern &p, const std::vector<uint8_t> &img,
                                 ppvbp::Features *f = nullptr) {
  std::vector<uint8_t> t;
  EXPECT_TRUE(ppvbp::extract_template(img.data(), p.width, p.height, ppvbp::Settings{}, t, nullptr, f));
  return t;
}

int score(const std::vector<uint8_t> &probe, const std::vector<uint8_t> &cand) {
  ppvbp::Comparator c;
  EXPECT_TRUE(c.prepare(probe.data(), probe.size()));
  return c.score(cand.data(), cand.size());
}

TEST(Pipeline, FindsTheKnownMinutiaeWithTheirPlaces) {
  for (unsigned seed : {1u, 2u, 3u}) {
    synth::Pattern p = synth::make_pattern(seed);
    ppvbp::Features f;
    template_of(p, synth::render(p), &f);
    int found = 0;
    for (const synth::Point &k : p.minutiae) {
      bool hit = false;
      for (const ppvbp::Minutia &m : f.minutiae) hit |= std::hypot(m.x - k.x, m.y - k.y) <= 8;
      found += hit;
    }
    // Minutiae near the print's edge may be dropped; most must be found.
    EXPECT_GE(found, int(p.minutiae.size()) * 3 / 4) << "seed " << seed;
    // And little is invented on a clean pattern.
    EXPECT_LE(f.minutiae.size(), p.minutiae.size() + 4) << "seed " << seed;
  }
}

TEST(Pipeline, RotatedAndShiftedCopiesMatchAndOtherPatternsDoNot) {
  synth::Pattern p = synth::make_pattern(1), q = synth::make_pattern(5);
  std::vector<uint8_t> base = template_of(p, synth::render(p));
  struct Copy {
    double rot, dx, dy;
  } copies[] = {{0, 0, 0}, {0.0, 20, -15}, {0.3, 0, 0}, {-0.45, -12, 18}, {3.14159 / 2, 5, 5}};
  for (const Copy &c : copies) {
    std::vector<uint8_t> t = template_of(p, synth::render(p, c.rot, c.dx, c.dy));
    EXPECT_GE(score(base, t), 72) << "rotation " << c.rot << " shift " << c.dx << "," << c.dy;
    EXPECT_GE(score(t, base), 72) << "reversed, rotation " << c.rot;
  }
  for (unsigned seed : {5u, 6u, 7u, 8u}) {
    synth::Pattern other = synth::make_pattern(seed);
    std::vector<uint8_t> t = template_of(other, synth::render(other));
    EXPECT_LT(score(base, t), 36) << "seed " << seed;
  }
  (void)q;
}

TEST(Pipeline, GroupKeyIsNearForCopiesOfOneFinger) {
  synth::Pattern p = synth::make_pattern(3);
  std::vector<uint8_t> a = template_of(p, synth::render(p)), b = template_of(p, synth::render(p, 0.2, 10, 6));
  EXPECT_LE(std::abs(int(a[1]) - int(b[1])), 8);
}

TEST(Pipeline, RejectsImagesWithoutAPrint) {
  std::vector<uint8_t> flat(200 * 200, 200), t;
  EXPECT_FALSE(ppvbp::extract_template(flat.data(), 200, 200, ppvbp::Settings{}, t, nullptr));
  EXPECT_FALSE(ppvbp::extract_template(flat.data(), 20, 200, ppvbp::Settings{}, t, nullptr));
  // What a faulty or dirty sensor gives: strong, faint and speckled noise
  // (once taken for a print with a hundred minutiae).
  std::mt19937 rng(5);
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<uint8_t> noise(301 * 299);
    for (uint8_t &v : noise) {
      const uint8_t r = uint8_t(rng());
      v = kind == 0 ? r : kind == 1 ? uint8_t(128 + (int(r) - 128) / 3) : uint8_t(r % 8 == 0 ? 30 : 200);
    }
    EXPECT_FALSE(ppvbp::extract_template(noise.data(), 301, 299, ppvbp::Settings{}, t, nullptr)) << "noise " << kind;
  }
}

// What a sensor can hand over besides a finger: the smallest and the longest
// images, noise, stripes everywhere, a print cut by the frame, saturation. Each
// gives a sound template or a refusal; the sanitizer build checks the filters'
// edges.
TEST(Pipeline, OddImagesGiveASoundTemplateOrARefusal) {
  std::mt19937 rng(11);
  const synth::Pattern finger = synth::make_pattern(7);
  const std::vector<uint8_t> print = synth::render(finger);
  auto at = [&](int x, int y) { return print[size_t(y % finger.height) * finger.width + size_t(x % finger.width)]; };
  using Draw = std::function<uint8_t(int x, int y)>;
  const std::pair<const char *, Draw> contents[] = {
      {"print through the middle", [&](int x, int y) { return at(x + finger.width / 2 - 16, y + finger.height / 2 - 16); }},
      {"print from its corner", [&](int x, int y) { return at(x, y); }},
      {"noise", [&](int, int) { return uint8_t(rng()); }},
      {"stripes", [](int x, int y) { return uint8_t(128 + 120 * std::sin((x + 0.5 * y) * 0.7)); }},
      {"rings", [](int x, int y) { return uint8_t(128 + 120 * std::sin(std::hypot(x - 40.0, y - 40.0) * 0.7)); }},
      {"checks", [](int x, int y) { return uint8_t(((x / 4 + y / 4) & 1) * 255); }},
      {"half black", [](int x, int) { return uint8_t(x < 50 ? 0 : 255); }},
      {"one dot", [](int x, int y) { return uint8_t(x == 33 && y == 33 ? 0 : 255); }},
  };
  const std::pair<int, int> sizes[] = {{32, 32}, {33, 47}, {32, 2048}, {2048, 32}, {64, 500}, {96, 96}, {120, 1500}, {301, 299}};
  for (const auto &[name, draw] : contents)
    for (auto [w, h] : sizes) {
      std::vector<uint8_t> img(size_t(w) * h), bin(size_t(w) * h), t;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img[size_t(y) * w + x] = draw(x, y);
      ppvbp::Features f;
      if (!ppvbp::extract_template(img.data(), w, h, ppvbp::Settings{}, t, bin.data(), &f)) continue;
      SCOPED_TRACE(std::string(name) + " " + std::to_string(w) + "x" + std::to_string(h));
      ppvbp::Features g;
      ASSERT_TRUE(ppvbp::decode_template(t.data(), t.size(), g));
      EXPECT_LE(g.minutiae.size(), size_t(ppvbp::Settings{}.max_minutiae));
      for (const ppvbp::Minutia &m : g.minutiae) {
        EXPECT_TRUE(m.x >= 0 && m.x < w && m.y >= 0 && m.y < h) << m.x << "," << m.y;
      }
      ppvbp::Comparator c;
      ASSERT_TRUE(c.prepare(t.data(), t.size()));
      EXPECT_GE(c.score(t.data(), t.size()), 0);
    }
}

TEST(Calibration, FollowsTheTableAndRisesPastIt) {
  const int n = int(sizeof(ppvbp::prm::kCalibRaw) / sizeof(float));
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(ppvbp::calibrate(ppvbp::prm::kCalibRaw[i]), int(std::lround(ppvbp::prm::kCalibScore[i])));
  // The table is fitted so that 24, 36 and 48 sit where false matches fall
  // to 1%, 0.1% and 0.01%; its points must rise steadily.
  int prev = -1;
  for (float r = 0; r < 20; r += 0.05f) {
    int s = ppvbp::calibrate(r);
    EXPECT_GE(s, prev);
    prev = s;
  }
  EXPECT_GT(ppvbp::calibrate(10.f), 84);
  EXPECT_LE(ppvbp::calibrate(1e9f), 1000);
  EXPECT_EQ(ppvbp::calibrate(-1.f), 0);
}

TEST(Generalize, ThreeShiftedCopiesCombineAndMatchBetter) {
  synth::Pattern p = synth::make_pattern(2);
  std::vector<std::vector<uint8_t>> touches = {template_of(p, synth::render(p, 0, -25, 0)),
                                               template_of(p, synth::render(p, 0.1, 0, 0)),
                                               template_of(p, synth::render(p, 0, 25, 10))};
  std::vector<uint8_t> combined;
  int base = ppvbp::generalize(touches, 36, ppvbp::Settings{}, combined);
  ASSERT_GE(base, 0);
  ASSERT_LE(base, 2);
  ppvbp::Features f;
  ASSERT_TRUE(ppvbp::decode_template(combined.data(), combined.size(), f));
  // A later touch, placed differently again, matches the combination at least
  // as well as the weakest single touch.
  std::vector<uint8_t> later = template_of(p, synth::render(p, -0.2, 10, -20));
  int worst = 1 << 30;
  for (auto &t : touches) worst = std::min(worst, score(t, later));
  EXPECT_GE(score(combined, later), worst);
  EXPECT_GE(score(combined, later), 72);
}

int views_of(const std::vector<uint8_t> &t, std::vector<std::vector<uint8_t>> *out = nullptr) {
  ppvbp::View v[ppvbp::kMaxViews];
  const int n = ppvbp::template_views(t.data(), t.size(), v, ppvbp::kMaxViews);
  for (int i = 0; out && i < n; ++i) out->emplace_back(v[i].data, v[i].data + v[i].size);
  return n;
}

TEST(Generalize, ATouchReachingPastTheBaseStaysAsAFurtherView) {
  // Two touches placed alike and a third shifted far to the side: a later
  // touch shifted further still is found through the third touch's view.
  synth::Pattern p = synth::make_pattern(4, 20);
  std::vector<std::vector<uint8_t>> touches = {template_of(p, synth::render(p, 0, -90, 0)),
                                               template_of(p, synth::render(p, 0.05, -85, 5)),
                                               template_of(p, synth::render(p, 0, 60, 0))};
  std::vector<uint8_t> combined;
  ASSERT_GE(ppvbp::generalize(touches, 36, ppvbp::Settings{}, combined), 0);
  std::vector<std::vector<uint8_t>> views;
  ASSERT_EQ(views_of(combined, &views), 2);
  EXPECT_EQ(views[1], touches[2]);
  EXPECT_EQ(combined[1], views[0][1]);  // the group key is the main view's
  std::vector<uint8_t> later = template_of(p, synth::render(p, -0.05, 145, 0));
  const int main_only = score(later, views[0]), with_views = score(later, combined);
  EXPECT_EQ(with_views, std::max(main_only, score(later, views[1])));
  EXPECT_LT(main_only, 72);
  EXPECT_GE(with_views, 72);
  // Touches that cover the same part of the finger give a template of one view.
  std::vector<std::vector<uint8_t>> alike = {touches[0], touches[1], template_of(p, synth::render(p, -0.05, -95, -5))};
  std::vector<uint8_t> single;
  ASSERT_GE(ppvbp::generalize(alike, 36, ppvbp::Settings{}, single), 0);
  EXPECT_EQ(views_of(single), 1);
  EXPECT_EQ(single[4], ppvbp::kVersion);
}

TEST(Generalize, ViewsThatWouldOverflowTheTemplateAreLeftOutNotTakenForStrangers) {
  // Four large touches with the same minutiae; the first shows no print where
  // they lie, so each of the others reaches past it and would be a further
  // view. All four views together pass the caller's 10,001 bytes.
  std::mt19937 rng(5);
  ppvbp::Features f;
  f.width = f.height = 2048;
  f.flow_cols = f.flow_rows = 64;
  f.flow.assign(64 * 64, 5);
  for (int i = 0; i < 130; ++i)
    f.minutiae.push_back({int16_t(200 + rng() % 1600), int16_t(200 + rng() % 1600), uint8_t(rng()), uint8_t(rng() & 1), 1});
  std::vector<std::vector<uint8_t>> touches(4);
  for (size_t t = 0; t < touches.size(); ++t) {
    ppvbp::Features g = f;
    g.key = uint8_t(t);  // a byte apart, so no two touches are the same bytes
    if (t == 0)
      for (const auto &m : f.minutiae) g.flow[size_t(m.y / 32) * 64 + size_t(m.x / 32)] = ppvbp::kFlowBackground;
    ASSERT_TRUE(ppvbp::encode_template(g, touches[t], 10001));
  }
  ASSERT_GT(3 * touches[1].size() + touches[0].size(), 10001u - 8);
  ppvbp::Settings s;
  s.max_minutiae = 255;
  std::vector<uint8_t> out;
  ASSERT_GE(ppvbp::generalize(touches, 36, s, out), 0) << "the touches agree; only the views do not fit";
  EXPECT_LE(out.size(), 10001u);
  std::vector<std::vector<uint8_t>> views;
  EXPECT_GE(views_of(out, &views), 2);
  ppvbp::Features main;
  ASSERT_TRUE(ppvbp::decode_template(views[0].data(), views[0].size(), main));
  EXPECT_EQ(main.minutiae.size(), f.minutiae.size());
}

TEST(Generalize, FailsWhenTheTouchesAreDifferentFingers) {
  synth::Pattern a = synth::make_pattern(1), b = synth::make_pattern(6);
  std::vector<std::vector<uint8_t>> touches = {template_of(a, synth::render(a)), template_of(a, synth::render(a, 0.1, 5, 5)),
                                               template_of(b, synth::render(b))};
  std::vector<uint8_t> out;
  EXPECT_LT(ppvbp::generalize(touches, 36, ppvbp::Settings{}, out), 0);
}

}  // namespace

namespace {

// A small gallery: copies of two patterns and prints of others.
std::vector<std::vector<uint8_t>> small_gallery(unsigned first_seed) {
  std::vector<std::vector<uint8_t>> g;
  for (unsigned seed = first_seed; seed < first_seed + 3; ++seed) {
    synth::Pattern p = synth::make_pattern(seed, 20);
    g.push_back(template_of(p, synth::render(p)));
    g.push_back(template_of(p, synth::render(p, 0.2, 8, -6)));
  }
  return g;
}

}  // namespace

TEST(CandidateCache, FullCompactAndUncachedCandidatesScoreTheSame) {
  const std::vector<std::vector<uint8_t>> gallery = small_gallery(11);
  // Default bounds (every candidate in full), all compact, and none cached.
  ppvbp::Comparator full, compact(0, size_t(1) << 30), none(0, 0);
  for (const auto &probe : gallery) {
    for (ppvbp::Comparator *c : {&full, &compact, &none}) ASSERT_TRUE(c->prepare(probe.data(), probe.size()));
    for (int round = 0; round < 2; ++round)  // the second round finds the candidates prepared
      for (const auto &t : gallery) {
        const int s = full.score(t.data(), t.size());
        EXPECT_EQ(compact.score(t.data(), t.size()), s);
        EXPECT_EQ(none.score(t.data(), t.size()), s);
      }
  }
  EXPECT_EQ(full.cache().count(), gallery.size());
  EXPECT_EQ(compact.cache().count(), gallery.size());
  EXPECT_EQ(none.cache().count(), 0u);
}

TEST(CandidateCache, AFullCacheLetsGoOfAGalleryNoLongerSearched) {
  const std::vector<std::vector<uint8_t>> old_gallery = small_gallery(21), new_gallery = small_gallery(31);
  // Room for one candidate only: the first one compared.
  ppvbp::Comparator c(0, 1);
  const auto &probe = new_gallery[0];
  ASSERT_TRUE(c.prepare(probe.data(), probe.size()));
  for (const auto &t : old_gallery) EXPECT_GE(c.score(t.data(), t.size()), 0);
  ASSERT_EQ(c.cache().count(), 1u);
  EXPECT_TRUE(c.cache().holds(old_gallery[0].data(), old_gallery[0].size()));
  // Searches of another gallery: the old candidate stays while it may still
  // be wanted, then gives way and the new gallery's first candidate is kept.
  for (int search = 1; search <= ppvbp::prm::kCandidateIdleSearches + 1; ++search) {
    ASSERT_TRUE(c.prepare(probe.data(), probe.size()));
    for (const auto &t : new_gallery) EXPECT_GE(c.score(t.data(), t.size()), 0);
  }
  ASSERT_EQ(c.cache().count(), 1u);
  EXPECT_FALSE(c.cache().holds(old_gallery[0].data(), old_gallery[0].size()));
  EXPECT_TRUE(c.cache().holds(new_gallery[0].data(), new_gallery[0].size()));
}

TEST(Pairing, TheWideEdgeScanListsWhatThePortableOneDoes) {
#ifndef PPVBP_AVX2_FORMS
  GTEST_SKIP() << "no AVX2 scan in this build";
#else
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the processor lacks AVX2";
  const std::vector<std::vector<uint8_t>> gallery = small_gallery(41);
  std::vector<uint32_t> narrow, wide;
  size_t listed = 0;
  auto same_lists = [&](const ppvbp::Probe &probe, const std::vector<ppvbp::Edge> &edges) {
    const size_t a = ppvbp::scan_edges(probe, edges, narrow), b = ppvbp::scan_edges_avx2(probe, edges, wide);
    ASSERT_EQ(a, b);
    EXPECT_TRUE(std::equal(narrow.begin(), narrow.begin() + ptrdiff_t(a), wide.begin()));
    listed += a;
  };
  std::mt19937 rng(5);
  for (const auto &p : gallery) {
    ppvbp::Features pf;
    ASSERT_TRUE(ppvbp::decode_template(p.data(), p.size(), pf));
    ppvbp::Probe probe;
    ppvbp::prepare_probe(pf, probe);
    for (const auto &c : gallery) {
      ppvbp::Features cf;
      ASSERT_TRUE(ppvbp::decode_template(c.data(), c.size(), cf));
      std::vector<ppvbp::MPoint> pts(cf.minutiae.size());
      ppvbp::to_points(cf.minutiae.data(), int(pts.size()), pts.data());
      std::vector<ppvbp::Edge> edges;
      ppvbp::build_edges(pts.data(), int(pts.size()), edges);
      same_lists(probe, edges);
    }
    // Edges anywhere, also right on the probe's own values and tolerances.
    std::uniform_real_distribution<float> len(0.f, 130.f), turn(0.f, ppvbp::kTwoPi);
    std::vector<ppvbp::Edge> edges;
    for (const ppvbp::Edge &e : probe.edges) {
      const float tol = std::max(ppvbp::prm::kEdgeLengthTolRel * e.len, ppvbp::prm::kEdgeLengthTol);
      for (float l : {e.len, e.len + tol, e.len - tol * ppvbp::prm::kEdgeCloseShare, len(rng)})
        edges.push_back({0, 0, int16_t(ppvbp::edge_cell(l, e.b1, e.b2)), l, e.b1, e.b2});
      const float b = std::fmod(e.b1 + ppvbp::prm::kEdgeAngleTol, ppvbp::kTwoPi), r1 = turn(rng), r2 = turn(rng);
      edges.push_back({0, 0, int16_t(ppvbp::edge_cell(e.len, b, e.b2)), e.len, b, e.b2});
      edges.push_back({0, 0, int16_t(ppvbp::edge_cell(e.len, r1, r2)), e.len, r1, r2});
    }
    for (size_t i = 0; i < edges.size(); ++i) edges[i].from = uint8_t(i % 200), edges[i].to = uint8_t(i / 200);
    same_lists(probe, edges);
  }
  EXPECT_GT(listed, 1000u);  // the lists were not all empty
#endif
}

TEST(CandidateCache, EdgesRebuiltFromTheirEndsAreTheEdgesBuilt) {
  // A compact candidate keeps only the ends of its edges; the rest is worked
  // out again four or eight edges at a time (as the processor allows) and one
  // by one for the last few, and must come out bit for bit the same.
  std::vector<std::pair<const char *, size_t (*)(const ppvbp::MPoint *, const uint16_t *, size_t, ppvbp::Edge *)>> widths =
      {{"four", ppvbp::edges_in_lanes4}};
#ifdef PPVBP_AVX2_FORMS
  if (__builtin_cpu_supports("avx2")) widths.push_back({"eight", ppvbp::edges_in_lanes_avx2});
#endif
  size_t checked = 0;
  for (const auto &t : small_gallery(51)) {
    ppvbp::Features f;
    ASSERT_TRUE(ppvbp::decode_template(t.data(), t.size(), f));
    std::vector<ppvbp::MPoint> pts(f.minutiae.size());
    ppvbp::to_points(f.minutiae.data(), int(pts.size()), pts.data());
    std::vector<ppvbp::Edge> built, rebuilt, one;
    ppvbp::build_edges(pts.data(), int(pts.size()), built);
    std::vector<uint16_t> ends;
    for (const ppvbp::Edge &e : built) ends.push_back(uint16_t(e.from | e.to << 8));
    ppvbp::edges_from_ends(pts.data(), ends.data(), ends.size(), rebuilt);
    ASSERT_EQ(rebuilt.size(), built.size());
    for (size_t i = 0; i < built.size(); ++i, ++checked) {
      EXPECT_EQ(std::memcmp(&rebuilt[i], &built[i], sizeof(ppvbp::Edge)), 0) << i;
      ppvbp::edges_from_ends(pts.data(), &ends[i], 1, one);  // one edge: no lanes
      EXPECT_EQ(std::memcmp(&one[0], &built[i], sizeof(ppvbp::Edge)), 0) << "alone, edge " << i;
    }
    for (auto [name, lanes] : widths) {
      std::vector<ppvbp::Edge> wide(ends.size());
      const size_t done = lanes(pts.data(), ends.data(), ends.size(), wide.data());
      EXPECT_GE(done + 8, ends.size());
      for (size_t i = 0; i < done; ++i)
        EXPECT_EQ(std::memcmp(&wide[i], &built[i], sizeof(ppvbp::Edge)), 0) << name << " lanes, edge " << i;
    }
  }
  EXPECT_GT(checked, 500u);
}

TEST(Edges, EachMinutiaGetsItsNearestInRangeNearestFirstTiesByIndex) {
  // Whole-pixel places, as templates hold them, give many equal distances.
  std::mt19937 rng(9);
  const float lo = ppvbp::prm::kEdgeMinLength, hi = ppvbp::prm::kEdgeMaxLength;
  for (int round = 0; round < 300; ++round) {
    const int n = int(rng() % 90), span = 20 + int(rng() % 300);
    std::vector<ppvbp::MPoint> pts(static_cast<size_t>(n));
    for (auto &p : pts) p = {float(rng() % unsigned(span)), float(rng() % unsigned(span)), float(rng() % 628) / 100.f, 0};
    std::vector<ppvbp::Edge> edges;
    ppvbp::build_edges(pts.data(), n, edges);
    std::vector<std::pair<int, int>> expected;  // (from, to)
    for (int i = 0; i < n; ++i) {
      std::vector<std::pair<float, int>> near;
      for (int k = 0; k < n; ++k) {
        const float dx = pts[size_t(k)].x - pts[size_t(i)].x, dy = pts[size_t(k)].y - pts[size_t(i)].y;
        const float d2 = dx * dx + dy * dy;
        if (k != i && d2 >= lo * lo && d2 <= hi * hi) near.push_back({d2, k});
      }
      std::sort(near.begin(), near.end());
      for (size_t j = 0; j < near.size() && j < size_t(ppvbp::prm::kNeighbours); ++j) expected.push_back({i, near[j].second});
    }
    ASSERT_EQ(edges.size(), expected.size()) << "round " << round;
    for (size_t e = 0; e < edges.size(); ++e) {
      ASSERT_EQ(edges[e].from, expected[e].first) << "round " << round << " edge " << e;
      ASSERT_EQ(edges[e].to, expected[e].second) << "round " << round << " edge " << e;
      const ppvbp::MPoint &a = pts[edges[e].from], &b = pts[edges[e].to];
      EXPECT_NEAR(edges[e].len, std::hypot(b.x - a.x, b.y - a.y), 1e-3);
    }
  }
}

TEST(Pairing, EveryPairWithinTheTolerancesIsOfferedHoweverCrowdedTheProbe) {
  // The pairing reads the probe's points from short lists per place and
  // direction, copied in blocks whose number depends on the longest list:
  // sparse, crowded and very crowded probes against a brute-force pairing.
  std::mt19937 rng(17);
  size_t most_seen[3] = {0, 0, 0};
  for (int round = 0; round < 60; ++round) {
    const int crowd = round % 3, n = 30 + 40 * crowd, side = 300 - 80 * crowd;
    ppvbp::Features f;
    f.width = f.height = side;
    for (int i = 0; i < n; ++i) {
      ppvbp::Minutia mi;
      mi.x = int16_t(rng() % unsigned(side)), mi.y = int16_t(rng() % unsigned(side));
      mi.dir = uint8_t(rng() % 32), mi.kind = uint8_t(rng() % 2);  // directions alike, as on a finger
      f.minutiae.push_back(mi);
    }
    ppvbp::Probe probe;
    ppvbp::prepare_probe(f, probe);
    most_seen[crowd] = std::max(most_seen[crowd], probe.near_most);
    // A candidate: the probe's points turned and shifted, moved a little and
    // some dropped; the first one (the root below) exactly in place.
    std::uniform_real_distribution<float> jitter(-6.f, 6.f), turn(-0.3f, 0.3f);
    const float rot = turn(rng), cs = std::cos(rot), sn = std::sin(rot);
    std::vector<ppvbp::MPoint> cand;
    for (const ppvbp::MPoint &p : probe.pts) {
      const bool root = cand.empty(), kept = root || rng() % 5;
      const float move = root ? 0.f : 1.f;
      if (kept)
        cand.push_back({cs * p.x - sn * p.y + 9.f + move * jitter(rng), sn * p.x + cs * p.y - 7.f + move * jitter(rng),
                        std::fmod(p.a + rot + move * 0.05f * jitter(rng) + 2 * ppvbp::kTwoPi, ppvbp::kTwoPi), p.kind});
    }
    const int m = int(cand.size());
    ppvbp::PairRoom room;
    room.load(cand.data(), m);
    const ppvbp::RootPair root{0, 0, 2};
    ppvbp::Alignment al;
    ppvbp::align_from_root(probe, cand.data(), m, root, al, room);
    // The same by brute force: every pair within both tolerances, cheapest first.
    const ppvbp::MPoint &pr = probe.pts[0], &cr = cand[0];
    const float r = pr.a - cr.a, c = std::cos(r), s = std::sin(r);
    const float tx = pr.x - (c * cr.x - s * cr.y), ty = pr.y - (s * cr.x + c * cr.y);
    std::vector<std::tuple<float, int, int, float>> options;  // cost, probe, candidate, weight
    for (int j = 0; j < m; ++j) {
      const float x = c * cand[size_t(j)].x - s * cand[size_t(j)].y + tx, y = s * cand[size_t(j)].x + c * cand[size_t(j)].y + ty;
      const float tol = std::min(ppvbp::prm::kPairDistTolMax,
                                 ppvbp::prm::kPairDistTol + ppvbp::prm::kPairDistTolPerPixel *
                                                                std::hypot(cand[size_t(j)].x - cr.x, cand[size_t(j)].y - cr.y));
      for (int i = 0; i < int(probe.pts.size()); ++i) {
        const ppvbp::MPoint &p = probe.pts[size_t(i)];
        const float d = std::hypot(p.x - x, p.y - y) / tol, e = ppvbp::angle_gap(p.a, cand[size_t(j)].a + r) / ppvbp::prm::kPairAngleTol;
        if (d > 1.f || e > 1.f) continue;
        const float w = (1 - 0.5f * d) * (1 - 0.5f * e) * (p.kind == cand[size_t(j)].kind ? 1.f : ppvbp::prm::kKindMismatchWeight);
        options.emplace_back(d + e, i, j, w);
      }
    }
    std::sort(options.begin(), options.end());
    std::vector<bool> used_p(probe.pts.size()), used_c(static_cast<size_t>(m));
    std::vector<std::pair<uint8_t, uint8_t>> expected;
    float weight = 0;
    for (auto [cost, i, j, w] : options) {
      if (used_p[size_t(i)] || used_c[size_t(j)]) continue;
      used_p[size_t(i)] = used_c[size_t(j)] = true;
      expected.push_back({uint8_t(i), uint8_t(j)});
      weight += w;
    }
    auto sorted = [](std::vector<std::pair<uint8_t, uint8_t>> v) {
      std::sort(v.begin(), v.end());
      return v;
    };
    EXPECT_EQ(sorted(al.pairs), sorted(expected)) << "round " << round;
    EXPECT_NEAR(al.weight, weight, 1e-3f) << "round " << round;
    EXPECT_GT(al.matched, m / 2) << "round " << round;  // the copy pairs well
  }
  EXPECT_LE(most_seen[0], 8u);  // one block a point...
  EXPECT_GT(most_seen[1], 8u);  // two...
  EXPECT_GT(most_seen[2], 16u);  // and as many as the list needs
}
