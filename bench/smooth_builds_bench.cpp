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
#include "frame_pool.h"
#include "smooth_testing.h"

namespace {

using namespace bench;

const Size kSizes[] = {{1920, 1080, "1080p"}, {3840, 2160, "2160p"}};
const float kProgress[] = {0.15f, 0.36f, 0.5f, 0.75f};

struct Build {
  mirol::SmoothCode code;
  const char* name;
};
const Build kBuilds[] = {{mirol::SmoothCode::kPortable, "portable"},
                         {mirol::SmoothCode::kAvx2, "avx2"},
                         {mirol::SmoothCode::kAvx512, "avx512"}};

std::string BuildName(const Build& b, const Size& s, float progress) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s/%s/%.2f", b.name, s.name, static_cast<double>(progress));
  return buffer;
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
