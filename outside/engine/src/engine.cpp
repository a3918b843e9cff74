// Extraction into templates and the prepared-probe comparator.
#include "engine.h"

#include <algorithm>
#include <cstring>

#include "extract/stages.h"
#include "params.h"
#include "template.h"

namespace ppvbp {

bool extract_template(const uint8_t *img, int w, int h, const Settings &s, std::vector<uint8_t> &tpl,
                      uint8_t *binarised, Features *features) {
  if (!img || w < prm::kMinImageSide || h < prm::kMinImageSide || w > prm::kMaxImageSide || h > prm::kMaxImageSide)
    return false;
  Features f;
  if (!extract_features(img, w, h, s.max_minutiae, f, binarised)) return false;
  f.key = uint8_t(std::min<int>(f.key, s.groups - 1));
  if (features) *features = f;
  return encode_template(f, tpl, size_t(prm::kTemplateCapacity));
}

bool Comparator::prepare(const uint8_t *tpl, size_t size) {
  // Prepared only once the probe is whole: running out of memory part way
  // must not leave a half-built probe to be compared.
  ready_ = false;
  Features f;
  cache_.begin_search();
  if (!decode_template(tpl, size, f)) return false;
  prepare_probe(f, probe_);
  ready_ = true;
  return true;
}

bool CandidateCache::prepare(const uint8_t *tpl, size_t len, Entry &e, bool full) const {
  Minutia ms[256];
  FlowView fv{};
  int m = decode_minutiae(tpl, len, ms, 256, &fv);
  if (m < 0) return false;
  e.bytes.assign(tpl, tpl + len);
  e.minutiae = m;
  e.pts.resize(size_t(m));
  to_points(ms, m, e.pts.data());
  build_edges(e.pts.data(), m, e.edges);
  // In the order of the probe's edge table: a search reads the table front to
  // back instead of jumping about (the votes do not depend on the order).
  // (a counting sort: stable, and without the branches of a comparison sort)
  std::vector<uint32_t> at(size_t(kEdgeCells) + 2, 0);  // an edge out of range (cell -1) first
  for (const Edge &x : e.edges) ++at[size_t(x.cell + 2)];
  for (size_t c = 1; c < at.size(); ++c) at[c] += at[c - 1];
  std::vector<Edge> sorted(e.edges.size());
  for (const Edge &x : e.edges) sorted[at[size_t(x.cell + 1)]++] = x;
  e.edges.swap(sorted);
  e.ends.resize(e.edges.size());
  for (size_t i = 0; i < e.edges.size(); ++i) e.ends[i] = uint16_t(e.edges[i].from | (e.edges[i].to << 8));
  if (!full) {
    e.pts = {};
    e.edges = {};
  }
  e.flow_at = size_t(fv.nibbles - tpl);
  e.flow_cols = fv.cols, e.flow_rows = fv.rows;
  return true;
}

void CandidateCache::Entry::expand(std::vector<MPoint> &pts, std::vector<Edge> &edges) const {
  // The bytes were checked when the entry was made: the minutiae are read straight.
  pts.resize(size_t(minutiae));
  const uint8_t *p = bytes.data() + kHeaderBytes;
  for (int i = 0; i < minutiae; ++i, p += 4) {
    const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
    pts[size_t(i)] = {float(v & 2047), float((v >> 11) & 2047), dir_to_rad(uint8_t(v >> 24)), uint8_t((v >> 22) & 1)};
  }
  edges_from_ends(pts.data(), ends.data(), ends.size(), edges);
}

bool CandidateCache::holds(const uint8_t *tpl, size_t size) const {
  for (const Entry &e : entries_)
    if (e.bytes.size() <= size && std::memcmp(e.bytes.data(), tpl, e.bytes.size()) == 0) return true;
  return false;
}

const CandidateCache::Entry *CandidateCache::get(const uint8_t *tpl, size_t size) {
  if (!tpl || size < 4) return nullptr;
  // The array may be longer than the template it holds.
  const size_t len = std::min(size, size_t(tpl[2]) | (size_t(tpl[3]) << 8));
  // Searches go through the store in the same order touch after touch: the
  // entry after the last one is tried first, without hashing.
  if (next_ < entries_.size()) {
    Entry &e = entries_[next_];
    if (e.bytes.size() == len && std::memcmp(e.bytes.data(), tpl, len) == 0) {
      e.used = search_;
      found(next_);
      return &e;
    }
  }
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (size_t i = 0; i < len; ++i) h = (h ^ tpl[i]) * 1099511628211ull;
  auto [lo, hi] = index_.equal_range(h);
  for (auto it = lo; it != hi; ++it) {
    Entry &e = entries_[it->second];
    if (e.bytes.size() == len && std::memcmp(e.bytes.data(), tpl, len) == 0) {
      e.used = search_;
      found(it->second);
      return &e;
    }
  }
  if (bytes_ >= bound_) return prepare(tpl, len, spare_, true) ? &spare_ : nullptr;
  Entry e;
  if (!prepare(tpl, len, e, bytes_ < full_bound_)) return nullptr;
  e.ends.shrink_to_fit();
  e.edges.shrink_to_fit();
  e.cost = sizeof(Entry) + 48 + e.bytes.size() + e.ends.size() * sizeof(uint16_t) + e.pts.size() * sizeof(MPoint) +
           e.edges.size() * sizeof(Edge);
  e.hash = h;
  e.used = search_;
  // The entry first, then its index: running out of memory in between must
  // not leave the index naming an entry that is not there.
  const size_t cost = e.cost;
  entries_.push_back(std::move(e));
  try {
    index_.emplace(h, uint32_t(entries_.size() - 1));
  } catch (...) {
    entries_.pop_back();
    throw;
  }
  bytes_ += cost;
  found(entries_.size() - 1);
  return &entries_.back();
}

void CandidateCache::found(size_t at) {
  next_ = at + 1;
  if (next_ >= entries_.size()) return;
  // Fetched from memory while the current one is compared: the bytes, the
  // points and the start of the edges (the processor streams the rest).
  const Entry &e = entries_[next_];
  auto fetch = [](const void *p, size_t bytes) {
    for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(static_cast<const char *>(p) + at);
  };
  fetch(e.bytes.data(), e.bytes.size());
  fetch(e.pts.data(), e.pts.size() * sizeof(MPoint));
  fetch(e.ends.data(), e.full() ? 0 : e.ends.size() * sizeof(uint16_t));
  fetch(e.edges.data(), std::min<size_t>(e.edges.size() * sizeof(Edge), 1024));
}

void CandidateCache::begin_search() {
  ++search_;
  if (bytes_ < bound_) return;
  std::vector<Entry> kept;
  kept.reserve(entries_.size());
  index_.clear();
  bytes_ = 0;
  for (Entry &e : entries_) {
    if (e.used + uint32_t(prm::kCandidateIdleSearches) < search_) continue;
    index_.emplace(e.hash, uint32_t(kept.size()));
    bytes_ += e.cost;
    kept.push_back(std::move(e));
  }
  entries_.swap(kept);
  next_ = 0;
}

float Comparator::raw(const uint8_t *tpl, size_t size, Alignment *best) {
  if (!ready_) return -1.f;
  View views[kMaxViews];
  const int n = template_views(tpl, size, views, kMaxViews);
  if (n < 1) return -1.f;
  if (n == 1) return raw_view(views[0].data, views[0].size, best);
  float top = -1.f;
  Alignment al;
  for (int i = 0; i < n; ++i) {
    const float r = raw_view(views[i].data, views[i].size, best ? &al : nullptr);
    if (r < 0) return -1.f;
    if (r > top) {
      top = r;
      if (best) *best = al;
    }
  }
  return top;
}

float Comparator::raw_view(const uint8_t *tpl, size_t size, Alignment *best) {
  const CandidateCache::Entry *e = cache_.get(tpl, size);
  if (!e) return -1.f;
  if (e->full())
    return compare_edges(probe_, e->pts.data(), int(e->pts.size()), e->edges, e->area(), scratch_, best, no_mate_);
  e->expand(cand_pts_, cand_edges_);
  return compare_edges(probe_, cand_pts_.data(), int(cand_pts_.size()), cand_edges_, e->area(), scratch_, best,
                       no_mate_);
}

int Comparator::score(const uint8_t *tpl, size_t size) {
  float r = raw(tpl, size);
  return r < 0 ? -1 : calibrate(r);
}

}  // namespace ppvbp
