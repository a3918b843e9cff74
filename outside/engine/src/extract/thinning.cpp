// Thinning: Zhang-Suen sub-iterations until the ridges are one pixel wide.
#include <vector>

#include "stages.h"

namespace ppvbp {

namespace {

// Whether a ridge pixel goes in each sub-iteration, by its eight neighbours
// P2..P9 clockwise from north as bits 0..7.
struct Rules {
  bool erase[2][256];
  Rules() {
    for (int code = 0; code < 256; ++code) {
      int n[8];
      for (int k = 0; k < 8; ++k) n[k] = (code >> k) & 1;
      int b = 0, a = 0;
      for (int k = 0; k < 8; ++k) {
        b += n[k];
        a += (!n[k] && n[(k + 1) & 7]);
      }
      const bool shape = b >= 2 && b <= 6 && a == 1;
      erase[0][code] = shape && !((n[0] && n[2] && n[4]) || (n[2] && n[4] && n[6]));
      erase[1][code] = shape && !((n[0] && n[2] && n[6]) || (n[0] && n[4] && n[6]));
    }
  }
};

}  // namespace

void thin(Mask &m) {
  static const Rules rules;  // the mask holds 0 and 1 only
  const int w = m.w, h = m.h;
  // Border pixels are cleared so every neighbourhood lies inside.
  for (int x = 0; x < w; ++x) m.at(x, 0) = m.at(x, h - 1) = 0;
  for (int y = 0; y < h; ++y) m.at(0, y) = m.at(w - 1, y) = 0;
  std::vector<int> live;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x)
      if (m.at(x, y)) live.push_back(y * w + x);
  std::vector<int> kill;
  uint8_t *p = m.px.data();
  bool changed = true;
  while (changed) {
    changed = false;
    for (int pass = 0; pass < 2; ++pass) {
      kill.clear();
      const bool *erase = rules.erase[pass];
      for (int i : live) {
        if (!p[i]) continue;
        const unsigned code = unsigned(p[i - w]) | unsigned(p[i - w + 1]) << 1 | unsigned(p[i + 1]) << 2 |
                              unsigned(p[i + w + 1]) << 3 | unsigned(p[i + w]) << 4 | unsigned(p[i + w - 1]) << 5 |
                              unsigned(p[i - 1]) << 6 | unsigned(p[i - w - 1]) << 7;
        if (erase[code]) kill.push_back(i);
      }
      for (int i : kill) p[i] = 0;
      changed |= !kill.empty();
    }
    size_t k = 0;
    for (int i : live)
      if (p[i]) live[k++] = i;
    live.resize(k);
  }
}

}  // namespace ppvbp
