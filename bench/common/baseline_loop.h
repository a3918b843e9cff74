// How fast the core runs right now: a fixed amount of arithmetic, timed. The
// benchmarks print their timings beside it, so figures from a loaded machine
// can be told from a slower program; every benchmark times the same loop.
#pragma once

#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

inline double baseline_loop_ms() {
  std::vector<float> v(1 << 16, 1.f);
  auto t = Clock::now();
  float acc = 0;
  for (int r = 0; r < 200; ++r)
    for (size_t i = 1; i + 1 < v.size(); ++i) acc += v[i - 1] * 0.25f + v[i] * 0.5f + v[i + 1] * 0.25f;
  if (acc < 0) std::printf("!");  // keeps the sum, and so the loop
  return ms_since(t);
}

}  // namespace bench
