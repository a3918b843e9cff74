// Orientation field: gradient moments per cell, smoothed as doubled angles.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "../params.h"
#include "stages.h"

namespace ppvbp {

float OrientationField::angle(int col, int row) const {
  // c and s hold the cosine and sine of twice the ridge angle; halving the atan2 recovers the
  // angle.
  size_t i = size_t(row) * cols + col;
  float a = 0.5f * std::atan2(s[i], c[i]);
  // Folds (-pi/2, 0) onto (pi/2, pi), so angles lie in [0, pi).
  return a < 0 ? a + 3.14159265f : a;
}

OrientationField raw_orientation(const Grey &img) {
  const int w = img.w, h = img.h;
  // Integral images of the gradient moments (Sobel). The moments are whole
  // numbers, so whole-number sums are exact: no zeroing of the arrays past
  // their first row and column, and the running sums add in one cycle.
  const size_t W = size_t(w) + 1;
  // Each table has h + 1 rows of w + 1 entries; row 0 and column 0 hold zeros so box sums need no
  // bounds checks.
  std::unique_ptr<int64_t[]> ixx(new int64_t[W * (h + 1)]), iyy(new int64_t[W * (h + 1)]),
      ixy(new int64_t[W * (h + 1)]);
  // Only the top row is zeroed here; each later row gets its leading zero at the start of its
  // pass.
  std::fill_n(ixx.get(), W, 0), std::fill_n(iyy.get(), W, 0), std::fill_n(ixy.get(), W, 0);
  // Moments of the current row; columns 0 and w - 1 are never written, so they stay 0.
  std::vector<int32_t> mxx(size_t(w), 0), myy(size_t(w), 0), mxy(size_t(w), 0);
  for (int y = 0; y < h; ++y) {
    // The moments of this row; nought on the image's edge.
    if (y == 0 || y == h - 1) {
      std::fill(mxx.begin(), mxx.end(), 0), std::fill(myy.begin(), myy.end(), 0), std::fill(mxy.begin(), mxy.end(), 0);
    } else {
      for (int x = 1; x < w - 1; ++x) {
        const uint8_t *p = &img.px[size_t(y) * w + x];
        const int a = p[-w - 1], b = p[-w], c = p[-w + 1], d = p[-1], f = p[1], g = p[w - 1], hh = p[w], i = p[w + 1];
        // Sobel gradients reach at most 1020 in size, so their products fit in 32 bits.
        const int gx = (c + 2 * f + i) - (a + 2 * d + g), gy = (g + 2 * hh + i) - (a + 2 * b + c);
        mxx[size_t(x)] = gx * gx, myy[size_t(x)] = gy * gy, mxy[size_t(x)] = gx * gy;
      }
    }
    const size_t above = size_t(y) * W, here = above + W;
    ixx[here] = iyy[here] = ixy[here] = 0;
    int64_t rxx = 0, ryy = 0, rxy = 0;
    for (int x = 0; x < w; ++x) {
      // The running row sum plus the entry above gives the sum over rows 0..y and columns 0..x.
      rxx += mxx[size_t(x)], ryy += myy[size_t(x)], rxy += mxy[size_t(x)];
      const size_t o = size_t(x) + 1;
      ixx[here + o] = ixx[above + o] + rxx;
      iyy[here + o] = iyy[above + o] + ryy;
      ixy[here + o] = ixy[above + o] + rxy;
    }
  }
  OrientationField f;
  // Grid size rounds up, so a partial cell at the right or bottom edge still gets a value.
  f.cols = (w + prm::kCell - 1) / prm::kCell;
  f.rows = (h + prm::kCell - 1) / prm::kCell;
  f.c.assign(size_t(f.cols) * f.rows, 0.f);
  f.s = f.c;
  f.coherence = f.c;
  const int half = prm::kOriWindow / 2;
  for (int r = 0; r < f.rows; ++r)
    for (int col = 0; col < f.cols; ++col) {
      int cx = col * prm::kCell + prm::kCell / 2, cy = r * prm::kCell + prm::kCell / 2;
      // The window is clipped to the image, so edge cells average over fewer pixels.
      int x0 = std::max(0, cx - half), x1 = std::min(w, cx + half);
      int y0 = std::max(0, cy - half), y1 = std::min(h, cy + half);
      auto box = [&](const std::unique_ptr<int64_t[]> &I) {
        // Four corner lookups give the sum of moments inside the box.
        return double(I[y1 * W + x1] - I[y0 * W + x1] - I[y1 * W + x0] + I[y0 * W + x0]);
      };
      double gxx = box(ixx), gyy = box(iyy), gxy = box(ixy);
      double energy = gxx + gyy;
      size_t i = size_t(r) * f.cols + col;
      // Flat windows keep a zero vector and zero coherence.
      if (energy <= 1e-6) continue;
      // Ridges run across the gradient: the doubled ridge angle is the
      // doubled gradient angle turned by pi.
      f.c[i] = float(-(gxx - gyy) / energy);
      f.s[i] = float(-2.0 * gxy / energy);
      // Coherence lies in 0..1: near 1 when gradients share one direction, 0 when they cancel.
      f.coherence[i] = std::sqrt(f.c[i] * f.c[i] + f.s[i] * f.s[i]);
    }
  return f;
}

OrientationField smooth_orientation(const OrientationField &raw, const Mask &cells, float sigma) {
  OrientationField f = raw;
  // The kernel reaches 2.5 sigma each way.
  const int rad = int(std::ceil(sigma * 2.5f));
  std::vector<float> k(2 * rad + 1);
  for (int i = -rad; i <= rad; ++i) k[i + rad] = std::exp(-0.5f * i * i / (sigma * sigma));
  std::vector<float> c(raw.c.size()), s(raw.s.size()), wt(raw.c.size());
  for (size_t i = 0; i < raw.c.size(); ++i) {
    // Background cells contribute neither direction nor weight.
    float m = cells.px[i] ? 1.f : 0.f;
    c[i] = raw.c[i] * m;
    s[i] = raw.s[i] * m;
    wt[i] = m;
  }
  // One 1-D pass along rows or columns; two passes make the 2-D Gaussian.
  auto pass = [&](std::vector<float> &v, bool horizontal) {
    std::vector<float> out(v.size(), 0.f);
    for (int r = 0; r < f.rows; ++r)
      for (int col = 0; col < f.cols; ++col) {
        float acc = 0;
        for (int d = -rad; d <= rad; ++d) {
          int cc = horizontal ? col + d : col, rr = horizontal ? r : r + d;
          if (cc < 0 || rr < 0 || cc >= f.cols || rr >= f.rows) continue;
          acc += k[d + rad] * v[size_t(rr) * f.cols + cc];
        }
        out[size_t(r) * f.cols + col] = acc;
      }
    v.swap(out);
  };
  // The weights are blurred like c and s, so dividing by them averages over foreground cells only.
  for (auto *v : {&c, &s, &wt}) {
    pass(*v, true);
    pass(*v, false);
  }
  for (size_t i = 0; i < c.size(); ++i) {
    // Where no foreground lies within reach, the sums stay near zero and are left undivided.
    float n = wt[i] > 1e-6f ? wt[i] : 1.f;
    f.c[i] = c[i] / n;
    f.s[i] = s[i] / n;
    // Averaging vectors that disagree shortens them, so coherence falls where directions vary.
    f.coherence[i] = std::sqrt(f.c[i] * f.c[i] + f.s[i] * f.s[i]);
  }
  return f;
}

}  // namespace ppvbp
