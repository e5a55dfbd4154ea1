// Times the smooth style's builds of the row loop side by side in one run:
// the portable one, AVX2 and AVX-512, each drawing the same whole frames, as
// a ratio to a plain row-by-row copy of the frame. A build the processor
// cannot run is left out. This is the measurement that decides whether a
// wider build earns its keep.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame.h"
#include "smooth_testing.h"

namespace {

struct Size {
  int32_t width, height;
  const char* name;
};
const Size kSizes[] = {{1920, 1080, "1080p"}, {3840, 2160, "2160p"}};
const float kProgress[] = {0.15f, 0.36f, 0.5f, 0.75f};

struct Build {
  mirol::SmoothCode code;
  const char* name;
};
const Build kBuilds[] = {{mirol::SmoothCode::kPortable, "portable"},
                         {mirol::SmoothCode::kAvx2, "avx2"},
                         {mirol::SmoothCode::kAvx512, "avx512"}};

// Frames rotated through a pool larger than the caches.
struct Pool {
  int32_t stride = 0;
  size_t frameBytes = 0;
  std::vector<std::unique_ptr<uint8_t[]>> first, second, output;
  size_t next = 0;

  Pool(int32_t w, int32_t h) : stride(mirol::PaddedRowStride(w)) {
    frameBytes = static_cast<size_t>(stride) * static_cast<size_t>(h);
    const size_t sets = std::max<size_t>(2, (96u << 20) / (3 * frameBytes) + 1);
    std::mt19937 rng(1);
    for (size_t i = 0; i < sets; ++i)
      for (auto* v : {&first, &second, &output}) {
        v->emplace_back(new uint8_t[frameBytes]);
        for (size_t b = 0; b < frameBytes; ++b) v->back()[b] = static_cast<uint8_t>(rng() >> 24);
      }
  }
  size_t Advance() { return next = (next + 1) % first.size(); }
};

Pool& PoolFor(const Size& s) {
  static std::map<int32_t, std::unique_ptr<Pool>> pools;
  auto& p = pools[s.width];
  if (!p) p.reset(new Pool(s.width, s.height));
  return *p;
}

// The least seconds per frame of each benchmark over its repetitions.
std::map<std::string, double> secondsPerFrame;

template <typename Body>
void Timed(benchmark::State& state, const std::string& name, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    (void)_;
    body();
  }
  const double perFrame = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                          static_cast<double>(state.iterations());
  const auto known = secondsPerFrame.find(name);
  if (known == secondsPerFrame.end() || perFrame < known->second) secondsPerFrame[name] = perFrame;
}

std::string CopyName(const Size& s) { return std::string("copy/") + s.name; }
std::string BuildName(const Build& b, const Size& s, float progress) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s/%s/%.2f", b.name, s.name, static_cast<double>(progress));
  return buffer;
}

void CopyFrame(benchmark::State& state, Size s) {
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

// Every corner in turn, so each build draws the same mix of frames.
void SmoothFrame(benchmark::State& state, Build b, Size s, float progress) {
  Pool& pool = PoolFor(s);
  int32_t corner = 0;
  Timed(state, BuildName(b, s, progress), [&] {
    const size_t i = pool.Advance();
    mirol::RenderSmoothPeelRowsWith(b.code, pool.first[i].get(), pool.second[i].get(), pool.output[i].get(),
                                    s.width, s.height, pool.stride, progress * 100.0f, progress * 100.0f + 70.0f, corner + 1,
                                    mirol::kDefaultShadow, 0, s.height);
    corner = (corner + 1) % 4;
    benchmark::DoNotOptimize(pool.output[i][0]);
  });
}

}  // namespace

int main(int argc, char** argv) {
  for (const Size& s : kSizes) {
    benchmark::RegisterBenchmark(CopyName(s).c_str(), CopyFrame, s)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (float p : kProgress)
      for (const Build& b : kBuilds)
        if (mirol::SmoothCodeRuns(b.code))
          benchmark::RegisterBenchmark(BuildName(b, s, p).c_str(), SmoothFrame, b, s, p)
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nSmooth style, one thread: cost of a frame as a multiple of copying it\n%-14s", "size/progress");
  for (const Build& b : kBuilds) std::printf(" %10s", b.name);
  std::printf(" %14s\n", "avx2/avx512");
  for (const Size& s : kSizes)
    for (float p : kProgress) {
      const double copy = secondsPerFrame[CopyName(s)];
      std::printf("%-8s %5.2f", s.name, static_cast<double>(p));
      double ratio[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        const auto it = secondsPerFrame.find(BuildName(kBuilds[k], s, p));
        if (it == secondsPerFrame.end() || copy <= 0) {
          std::printf(" %10s", "-");
          continue;
        }
        ratio[k] = it->second / copy;
        std::printf(" %10.2f", ratio[k]);
      }
      if (ratio[1] > 0 && ratio[2] > 0) std::printf(" %14.2f", ratio[1] / ratio[2]);
      std::printf("\n");
    }
  return 0;
}
