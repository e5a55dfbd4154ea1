// What the frame benchmarks share: frames of one size rotated through a pool
// larger than the caches, so that neither the peel nor the copy is served
// from cache; the least seconds per frame of each benchmark by name; and the
// plain row-by-row copy of a 3-byte frame that every figure is a ratio to.
// Included after the benchmark library's header (Google Benchmark, or the
// 32-bit Windows build's stand-in).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame.h"

namespace bench {

struct Size {
  int32_t width, height;
  const char* name;
};

// Sets of (first, second, output) frames for one size, at least 96 MB in all.
struct Pool {
  int32_t width = 0, height = 0, stride = 0;
  size_t frameBytes = 0;
  std::vector<std::unique_ptr<uint8_t[]>> first, second, output;
  size_t next = 0;

  Pool(int32_t w, int32_t h) : width(w), height(h), stride(mirol::PaddedRowStride(w)) {
    frameBytes = static_cast<size_t>(stride) * static_cast<size_t>(h);
    const size_t sets = std::max<size_t>(2, (96u << 20) / (3 * frameBytes) + 1);
    std::mt19937 rng(1);
    for (size_t i = 0; i < sets; ++i) {
      for (auto* v : {&first, &second, &output}) {
        v->emplace_back(new uint8_t[frameBytes]);
        for (size_t b = 0; b < frameBytes; ++b) v->back()[b] = static_cast<uint8_t>(rng() >> 24);
      }
    }
  }
  size_t Advance() {
    next = (next + 1) % first.size();
    return next;
  }
};

inline Pool& PoolFor(const Size& s) {
  static std::map<int32_t, std::unique_ptr<Pool>> pools;
  auto& p = pools[s.width];
  if (!p) p.reset(new Pool(s.width, s.height));
  return *p;
}

// Seconds per frame of each benchmark, by name, for the summary.
inline std::map<std::string, double> secondsPerFrame;

template <typename Body>
void Timed(benchmark::State& state, const std::string& name, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    (void)_;
    body();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The least over repetitions: the machine's noise only ever adds.
  const double perFrame = seconds / static_cast<double>(state.iterations());
  const auto known = secondsPerFrame.find(name);
  if (known == secondsPerFrame.end() || perFrame < known->second) secondsPerFrame[name] = perFrame;
}

inline std::string CopyName(const Size& s) { return std::string("copy/") + s.name; }

inline void CopyFrame(benchmark::State& state, Size s) {
  Pool& pool = PoolFor(s);
  const size_t rowBytes = 3 * static_cast<size_t>(s.width);
  Timed(state, CopyName(s), [&] {
    const size_t i = pool.Advance();
    for (int32_t r = 0; r < s.height; ++r) {
      const size_t at = static_cast<size_t>(r) * static_cast<size_t>(pool.stride);
      std::memcpy(pool.output[i].get() + at, pool.first[i].get() + at, rowBytes);
    }
    benchmark::DoNotOptimize(pool.output[i][0]);
  });
}

}  // namespace bench
