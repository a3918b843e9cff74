// The engine's C++ entry points, below the exported C functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "feature_set.h"
#include "match/matcher.h"
#include "params.h"

namespace ppvbp {

struct Settings {
  int max_minutiae = 100;
  int groups = 256;
  int identify_threshold = 0;
  int enroll_threshold = -1;  // unset
};

// Grey image -> template (and the binarised image when asked). False when
// the image holds no fingerprint area or the template would not fit.
bool extract_template(const uint8_t *img, int w, int h, const Settings &s, std::vector<uint8_t> &tpl,
                      uint8_t *binarised, Features *features = nullptr);

// Candidates prepared once and kept by their bytes: a search runs through the
// same gallery touch after touch, so decoding and building the edges of each
// template is done the first time only. Bounded; past the bound candidates
// are prepared on every call.
class CandidateCache {
 public:
  explicit CandidateCache(size_t full_bytes = size_t(prm::kCandidateFullBytes),
                          size_t bound_bytes = size_t(prm::kCandidateCacheBytes))
      : full_bound_(full_bytes), bound_(bound_bytes) {}
  // The template bytes and the ends of its edges (about 1 KB) always; the
  // points and edges themselves (about 7 KB) while the cache is below
  // kCandidateFullBytes. Past that, they are worked out again from the ends
  // on each comparison (much cheaper than finding the neighbours), up to
  // kCandidateCacheBytes in all; past that, candidates are prepared on each call.
  struct Entry {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> ends;  // from | to << 8, in the order build_edges gives
    int minutiae = 0;
    std::vector<MPoint> pts;     // empty in a compact entry
    std::vector<Edge> edges;
    size_t flow_at = 0;
    int flow_cols = 0, flow_rows = 0;
    Overlap area() const { return {bytes.data() + flow_at, flow_cols, flow_rows}; }
    uint64_t hash = 0;
    size_t cost = 0;    // bytes counted against the bounds
    uint32_t used = 0;  // the last search that compared it
    bool full() const { return !pts.empty() || minutiae == 0; }
    // The points and edges of a compact entry, into `pts` and `edges`.
    void expand(std::vector<MPoint> &pts, std::vector<Edge> &edges) const;
  };
  // The prepared candidate, or nullptr when the bytes are not a template.
  const Entry *get(const uint8_t *tpl, size_t size);
  size_t memory() const { return bytes_; }
  size_t count() const { return entries_.size(); }
  bool holds(const uint8_t *tpl, size_t size) const;
  // A new search begins. A full cache lets go of the candidates no search
  // has compared for a while (templates gone from the store, or another
  // store altogether), so it does not stay full of them for good.
  void begin_search();

 private:
  bool prepare(const uint8_t *tpl, size_t len, Entry &e, bool full) const;
  // The entry at `at` was compared: the one after it is expected next.
  void found(size_t at);
  std::unordered_multimap<uint64_t, uint32_t> index_;
  std::vector<Entry> entries_;
  Entry spare_;  // a candidate prepared past the bound
  size_t bytes_ = 0;
  uint32_t search_ = 0;
  size_t next_ = 0;  // the entry expected next (a search goes through the gallery in the same order)
  size_t full_bound_, bound_;
};

// A probe prepared once, compared with many templates.
class Comparator {
 public:
  Comparator() = default;
  // With other bounds for the prepared candidates than kCandidateFullBytes
  // and kCandidateCacheBytes (the tests use small ones).
  Comparator(size_t full_bytes, size_t bound_bytes) : cache_(full_bytes, bound_bytes) {}
  bool prepare(const uint8_t *tpl, size_t size);
  bool prepared() const { return ready_; }
  // Forgets the probe; the prepared candidates stay for the next search.
  void end() { ready_ = false; }
  // A search's comparator gives strangers 0 at once (see kNoMateScore).
  void filter_strangers(bool on) { no_mate_ = on; }
  // Calibrated score, or -1 when `tpl` is not a template. Of a template
  // with several views, the best view's.
  int score(const uint8_t *tpl, size_t size);
  float raw(const uint8_t *tpl, size_t size, Alignment *best = nullptr);
  const Probe &probe() const { return probe_; }
  const CandidateCache &cache() const { return cache_; }

 private:
  float raw_view(const uint8_t *tpl, size_t size, Alignment *best);
  Probe probe_;
  Scratch scratch_;
  std::vector<MPoint> cand_pts_;
  std::vector<Edge> cand_edges_;
  CandidateCache cache_;
  bool ready_ = false;
  bool no_mate_ = false;
};

// Combines touches of one finger; gives the index of the base touch, or -1
// when they do not match each other at `threshold`.
int generalize(const std::vector<std::vector<uint8_t>> &touches, int threshold, const Settings &s,
               std::vector<uint8_t> &out);

}  // namespace ppvbp
