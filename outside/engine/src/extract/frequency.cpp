// Ridge period: peaks of the grey profile across the ridges in each cell.
#include <algorithm>
#include <cmath>
#include <vector>

#include "../params.h"
#include "stages.h"

namespace ppvbp {

namespace {

// Period from one oriented window, or 0 when the profile shows no clear ridges.
float cell_period(const Grey &img, int cx, int cy, float theta) {
  // Sample count across the ridges and the length of the sampling line along them.
  const int across = prm::kFreqWindowAcross, along = prm::kFreqWindowAlong;
  const float dx = std::cos(theta), dy = std::sin(theta);  // along the ridge
  const float nx = -dy, ny = dx;                           // across
  float prof[prm::kFreqWindowAcross];
  for (int k = 0; k < across; ++k) {
    // Offsets lie symmetric about the cell centre: with a width of 16, k = 0 gives -7.5 and k = 15
    // gives 7.5.
    float off = k - across / 2 + 0.5f, sum = 0;
    int n = 0;
    // Only every second step along the ridge is sampled, and samples off the image are skipped.
    for (int t = -along / 2; t < along / 2; t += 2) {
      int x = int(std::lround(cx + off * nx + t * dx)), y = int(std::lround(cy + off * ny + t * dy));
      if (!img.inside(x, y)) continue;
      sum += img.at(x, y);
      ++n;
    }
    // A column of the profile with no sample inside the image leaves the period undefined.
    if (n == 0) return 0.f;
    prof[k] = sum / n;
  }
  float sm[prm::kFreqWindowAcross];
  for (int k = 0; k < across; ++k) {
    // A 1-2-1 smoothing that repeats the end sample at each border.
    float a = prof[std::max(0, k - 1)], b = prof[k], c = prof[std::min(across - 1, k + 1)];
    sm[k] = 0.25f * a + 0.5f * b + 0.25f * c;
  }
  float lo = *std::min_element(sm, sm + across), hi = *std::max_element(sm, sm + across);
  // Less than 8 grey levels of contrast is treated as no ridge pattern.
  if (hi - lo < 8.f) return 0.f;
  // Valley centres (bright maxima).
  int first = -1, last = -1, peaks = 0;
  // Bright local maxima above the middle of the range; the strict test on the left counts a flat
  // top once.
  for (int k = 1; k < across - 1; ++k)
    if (sm[k] > sm[k - 1] && sm[k] >= sm[k + 1] && sm[k] > lo + 0.5f * (hi - lo)) {
      if (first < 0) first = k;
      last = k;
      ++peaks;
    }
  if (peaks < 2) return 0.f;
  // Mean spacing of the peaks: peaks at 3, 11 and 19 give (19 - 3) / 2 = 8.
  float p = float(last - first) / float(peaks - 1);
  return (p >= prm::kMinPeriod && p <= prm::kMaxPeriod) ? p : 0.f;
}

}  // namespace

Field ridge_period(const Grey &img, const OrientationField &ori, const Mask &cells, float *median) {
  Field per(ori.cols, ori.rows, 0.f);
  std::vector<float> valid;
  for (int r = 0; r < ori.rows; ++r)
    for (int c = 0; c < ori.cols; ++c) {
      // Background cells keep period 0 and are later replaced.
      if (!cells.at(c, r)) continue;
      float p = cell_period(img, c * prm::kCell + prm::kCell / 2, r * prm::kCell + prm::kCell / 2, ori.angle(c, r));
      per.at(c, r) = p;
      if (p > 0) valid.push_back(p);
    }
  float med = prm::kDefaultPeriod;
  // With fewer than 8 usable cells the default period stands; for an even count the upper middle
  // value is taken.
  if (valid.size() >= 8) {
    std::nth_element(valid.begin(), valid.begin() + valid.size() / 2, valid.end());
    med = valid[valid.size() / 2];
  }
  if (median) *median = med;
  // Outliers and gaps take the median; then a Gaussian over the cells.
  const float lo = med * (1 - prm::kPeriodSpreadAllowed), hi = med * (1 + prm::kPeriodSpreadAllowed);
  // Values outside the allowed spread around the median, including the zeros unless the spread
  // reaches 1, become the median.
  for (float &p : per.px) p = (p >= lo && p <= hi) ? p : med;
  const float sg = prm::kFreqSmoothSigma;
  // The kernel reaches two sigma: sigma 1.5 gives radius 3 and a 7 x 7 kernel.
  const int rad = int(std::ceil(sg * 2));
  const int side = 2 * rad + 1;
  std::vector<float> weight(size_t(side) * side);
  for (int dr = -rad; dr <= rad; ++dr)
    for (int dc = -rad; dc <= rad; ++dc)
      weight[size_t(dr + rad) * side + size_t(dc + rad)] = std::exp(-0.5f * (dr * dr + dc * dc) / (sg * sg));
  Field out(per.w, per.h, med);
  for (int r = 0; r < per.h; ++r)
    for (int c = 0; c < per.w; ++c) {
      float acc = 0, wsum = 0;
      for (int dr = -rad; dr <= rad; ++dr)
        for (int dc = -rad; dc <= rad; ++dc) {
          if (!per.inside(c + dc, r + dr)) continue;
          const float wgt = weight[size_t(dr + rad) * side + size_t(dc + rad)];
          acc += wgt * per.at(c + dc, r + dr);
          wsum += wgt;
        }
      // Dividing by the summed weights of in-grid cells keeps edge cells from being pulled toward
      // zero.
      out.at(c, r) = acc / wsum;
    }
  return out;
}

}  // namespace ppvbp
