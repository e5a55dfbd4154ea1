// Times whole frames of either style, drawn through the frame interface
// (frame.h), against a plain row-by-row copy of the same frame in the same
// run, and prints each as a ratio to that copy. The 32-bit Windows copy times
// the module's own entry, zkDLLApplyEffect, in MIROL.dll under wine.
// Natively it also times the frei0r transition's f0r_update2, loaded from the
// built mirol_peel.so, against a plain copy of one RGBA frame.
// Frames are rotated through a pool larger than the caches, so that neither
// the peel nor the copy is served from cache.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(MIROL_MINI_BENCHMARK)
#include "mini_benchmark.h"
#else
#include <benchmark/benchmark.h>
#endif

#include "frame.h"
#include "frame_pool.h"
#if defined(MIROL_MINI_BENCHMARK)
#include "host_records.h"
#endif

#if defined(MIROL_PEEL_PLUGIN)
#include <dlfcn.h>
extern "C" {
#include <frei0r.h>
}
#endif
#if !defined(MIROL_MINI_BENCHMARK)
// The 32-bit build draws through zkDLLApplyEffect, and no style reaches that call, so the smooth
// and aimed benchmarks are compiled only where this is defined.
#define MIROL_SMOOTH_STYLE 1
#endif

namespace {

using namespace bench;

// PoolFor and RgbaPoolFor key their pools by width alone, so widths must stay distinct: a second
// size of the same width would be handed frames of the first one's height.
const Size kSizes[] = {{720, 576, "576p"}, {1920, 1080, "1080p"}, {3840, 2160, "2160p"}};
// Names carry progress to two decimals, so values that round alike, such as 0.361 and 0.364, would
// share one entry in secondsPerFrame.
const float kProgress[] = {0.05f, 0.15f, 0.25f, 0.36f, 0.5f, 0.75f, 0.95f};
const auto& kCorners = mirol::kCornerNames;

// style is "peel" (the module's exact frame) or "smooth".
std::string PeelName(const char* style, const Size& s, float progress, const char* corner) {
  // The result, such as smooth/1080p/0.36/top-left, is both the registered name and the key in
  // secondsPerFrame. PrintSummary rebuilds it to find each figure, so the format must be changed
  // here and nowhere else.
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%s/%s/%.2f/%s", style, s.name, static_cast<double>(progress), corner);
  return buffer;
}

// smooth: the smooth style at the default shadow instead of the exact one.
void PeelFrame(benchmark::State& state, Size s, float progress, mirol::Corner corner, const char* cornerName,
               bool smooth) {
  // The pool is built and filled on first use, before Timed starts its clock, so that cost stays
  // out of the figure.
  Pool& pool = PoolFor(s);
  const std::string name = PeelName(smooth ? "smooth" : "peel", s, progress, cornerName);
#if defined(MIROL_MINI_BENCHMARK)
  FrameFormat format{0, s.width};
  ApplyParams params;
  // Fields not set below reach the module as zero.
  std::memset(&params, 0, sizeof params);
  params.frameFormat = &format;
  params.optionFlags = OptionBitOf(corner);
  params.progress = progress;
  params.regionWidth = s.width;
  params.regionHeight = s.height;
  // Only the three pixel pointers change from frame to frame; format, corner, progress and region
  // are set once outside the clock.
  Timed(state, name, [&] {
    const size_t i = pool.Advance();
    params.outputPixels = pool.output[i].get();
    params.firstSourcePixels = pool.first[i].get();
    params.secondSourcePixels = pool.second[i].get();
    zkDLLApplyEffect(1, &params);
    benchmark::DoNotOptimize(pool.output[i][0]);
  });
#else
  mirol::PeelRequest request;
  request.progress = progress;
  request.corner = corner;
  request.style = smooth ? mirol::Style::kSmooth : mirol::Style::kExact;
  request.shadow = mirol::kDefaultShadow;
  Timed(state, name, [&] {
    const size_t i = pool.Advance();
    const int32_t w = s.width, h = s.height, stride = pool.stride;
    // Rows lie pool.stride bytes apart, padding included, at 3 bytes a pixel, which is the same
    // layout CopyFrame walks, so both sides of the ratio handle the same frames.
    mirol::DrawFrame(request, {pool.first[i].get(), w, h, stride, 3}, {pool.second[i].get(), w, h, stride, 3},
                     {pool.output[i].get(), w, h, stride, 3});
    benchmark::DoNotOptimize(pool.output[i][0]);
  });
#endif
  // The copy has its time by now because main registers it ahead of the frames of its size. If a
  // filter left it out, the counter is omitted. Timed has just stored an entry for name, so the
  // index below finds one; 5 ms against a 2 ms copy gives 2.5.
  const auto copy = secondsPerFrame.find(CopyName(s));
  if (copy != secondsPerFrame.end())
    state.counters["copies"] = secondsPerFrame[name] / copy->second;
}

#if defined(MIROL_SMOOTH_STYLE)
// The smooth style aimed (smooth_render.h) at 1080p, each progress timed
// with the default direction's frame (top-left, the module's curl) first and
// then each angle, with the module's curl and with a radius of 0.1, so that
// every ratio is between frames timed side by side.
const Size kAimedSize = {1920, 1080, "1080p"};
// Each progress gets one default frame and 9 angles at 2 radii, 19 benchmarks, so the four make
// 76.
const float kAimedProgress[] = {0.15f, 0.25f, 0.5f, 0.75f};
const double kAngles[] = {0, 30, 45, 90, 100, 135, 200, 270, 315};
// PrintAimedSummary prints one table for each radius and titles one above 0 as "radius 0.1", so a
// new value here needs a new title there.
const double kRadii[] = {0.0, 0.1};

// angle below 0: the default direction's frame.
std::string AimedName(float progress, double angle, double radius) {
  // The radius is ignored for the default frame. Progress 0.25, angle 30 and radius 0.1 give
  // smooth-aimed/1080p/0.25/a30/r0.1, while an angle of -1 gives smooth-aimed/1080p/0.25/default.
  char buffer[96];
  if (angle < 0)
    std::snprintf(buffer, sizeof buffer, "smooth-aimed/%s/%.2f/default", kAimedSize.name, static_cast<double>(progress));
  else
    std::snprintf(buffer, sizeof buffer, "smooth-aimed/%s/%.2f/a%g/r%g", kAimedSize.name, static_cast<double>(progress),
                  angle, radius);
  return buffer;
}

void AimedFrame(benchmark::State& state, float progress, double angle, double radius) {
  Pool& pool = PoolFor(kAimedSize);
  const std::string name = AimedName(progress, angle, radius);
  mirol::PeelRequest request;
  request.progress = progress;
  request.style = mirol::Style::kSmooth;
  request.shadow = mirol::kDefaultShadow;
  // Angle 0 is a real direction, so only a negative angle leaves the request unaimed.
  request.aimed = angle >= 0;
  request.angle = static_cast<float>(angle);
  request.radius = static_cast<float>(radius);
  Timed(state, name, [&] {
    const size_t i = pool.Advance();
    const int32_t w = kAimedSize.width, h = kAimedSize.height, stride = pool.stride;
    mirol::DrawFrame(request, {pool.first[i].get(), w, h, stride, 3}, {pool.second[i].get(), w, h, stride, 3},
                     {pool.output[i].get(), w, h, stride, 3});
    benchmark::DoNotOptimize(pool.output[i][0]);
  });
  // The default frame of this progress is registered just before its angles, so its time is
  // normally known here. The default frame itself gets no counter, as it would be compared with
  // itself.
  const auto reference = secondsPerFrame.find(AimedName(progress, -1, 0));
  if (angle >= 0 && reference != secondsPerFrame.end())
    state.counters["of-default"] = secondsPerFrame[name] / reference->second;
}

void PrintAimedSummary() {
  // The default frame at the first progress stands for the whole set: without its time no table is
  // printed.
  if (secondsPerFrame.find(AimedName(kAimedProgress[0], -1, 0)) == secondsPerFrame.end()) return;
  for (double radius : kRadii) {
    std::printf("\nSmooth style aimed, %s, %s: cost of a frame as a multiple of the default direction's frame\n"
                "(top-left, the module's curl) at the same progress, timed beside it\n",
                kAimedSize.name, radius > 0 ? "radius 0.1" : "the module's curl");
    std::printf("%-9s", "progress");
    for (double a : kAngles) std::printf(" %6g", a);
    std::printf("  default ms\n");
    for (float p : kAimedProgress) {
      const auto reference = secondsPerFrame.find(AimedName(p, -1, 0));
      // A row needs its own default frame to divide by, so a progress without one is dropped,
      // while a missing angle only leaves a dash in its column.
      if (reference == secondsPerFrame.end()) continue;
      std::printf("%-9.2f", static_cast<double>(p));
      for (double a : kAngles) {
        const auto it = secondsPerFrame.find(AimedName(p, a, radius));
        if (it == secondsPerFrame.end()) std::printf(" %6s", "-");
        else std::printf(" %6.2f", it->second / reference->second);
      }
      std::printf("  %10.3f\n", reference->second * 1e3);
    }
  }
}
#endif

#if defined(MIROL_PEEL_PLUGIN)
// The frei0r transition: RGBA frames, four bytes a pixel, rows packed.
struct RgbaPool {
  size_t pixels = 0;
  std::vector<std::vector<uint32_t>> first, second, output;
  size_t next = 0;

  RgbaPool(int32_t w, int32_t h) : pixels(static_cast<size_t>(w) * static_cast<size_t>(h)) {
    // A set is three frames of 4 bytes a pixel, hence 12. The division rounds down and the 1 added
    // carries the total past 96 MB: 1080p takes 24,883,200 bytes a set, so 4 + 1 = 5 sets, and
    // 2160p takes 1 + 1 = 2.
    const size_t sets = std::max<size_t>(2, (96u << 20) / (12 * pixels) + 1);
    // A fixed seed gives every run the same pixels, so runs differ in timing and not in content.
    std::mt19937 rng(2);
    for (size_t i = 0; i < sets; ++i) {
      for (auto* v : {&first, &second, &output}) {
        v->emplace_back(pixels);
        for (auto& p : v->back()) p = static_cast<uint32_t>(rng());
      }
    }
  }
  size_t Advance() {
    // Stepping before returning makes the first frame drawn set 1; set 0 comes up after the wrap.
    next = (next + 1) % first.size();
    return next;
  }
};

// Pools are made on demand and kept until the program ends, so later benchmarks of the same width
// reuse the frames. The references handed out stay valid, as the map holds pointers.
RgbaPool& RgbaPoolFor(const Size& s) {
  static std::map<int32_t, std::unique_ptr<RgbaPool>> pools;
  auto& p = pools[s.width];
  if (!p) p.reset(new RgbaPool(s.width, s.height));
  return *p;
}

// mirol_peel.so, opened once as a host opens it: the build's own, or the
// one MIROL_BENCH_PEEL names (to set another build's beside it).
struct Transition {
  f0r_instance_t (*construct)(unsigned int, unsigned int) = nullptr;
  void (*destruct)(f0r_instance_t) = nullptr;
  void (*set_param_value)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*,
                  uint32_t*) = nullptr;
  bool loaded = false;

  Transition() {
    const char* named = std::getenv("MIROL_BENCH_PEEL");
    // An empty MIROL_BENCH_PEEL counts as unset.
    const char* path = named && *named ? named : MIROL_PEEL_PLUGIN;
    // RTLD_NOW resolves every function at load, so an unresolved one shows up here and not in the
    // middle of a timing. RTLD_LOCAL keeps the plug-in's symbols from being used to resolve those
    // of libraries loaded later. The handle is never closed, because the pointers taken below must
    // stay valid for the whole run.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "cannot open %s: %s\n", path, dlerror());
      return;
    }
    construct = reinterpret_cast<decltype(construct)>(dlsym(handle, "f0r_construct"));
    destruct = reinterpret_cast<decltype(destruct)>(dlsym(handle, "f0r_destruct"));
    set_param_value = reinterpret_cast<decltype(set_param_value)>(dlsym(handle, "f0r_set_param_value"));
    update2 = reinterpret_cast<decltype(update2)>(dlsym(handle, "f0r_update2"));
    // One missing function makes the whole plug-in unusable here, so Frei0rFrame need only test
    // this flag before calling through the pointers.
    loaded = construct && destruct && set_param_value && update2;
    if (!loaded) std::fprintf(stderr, "%s lacks a frei0r function\n", path);
  }
};

const Transition& TheTransition() {
  // Opened on first use and only once, so a run that filters out the transition never loads it and
  // a failure is reported a single time.
  static const Transition t;
  return t;
}

std::string RgbaCopyName(const Size& s) { return std::string("rgba-copy/") + s.name; }
std::string Frei0rName(const Size& s, float progress, const char* corner, bool smooth) {
  return PeelName(smooth ? "frei0r-smooth" : "frei0r", s, progress, corner);
}

void CopyRgbaFrame(benchmark::State& state, Size s) {
  RgbaPool& pool = RgbaPoolFor(s);
  Timed(state, RgbaCopyName(s), [&] {
    const size_t i = pool.Advance();
    // Rows are packed, so one memcpy covers the frame, where CopyFrame has to step over padding
    // row by row.
    std::memcpy(pool.output[i].data(), pool.first[i].data(), pool.pixels * 4);
    benchmark::DoNotOptimize(pool.output[i][0]);
  });
}

// smooth: the transition's smooth style at its default shadow.
void Frei0rFrame(benchmark::State& state, Size s, float progress, const char* cornerName, bool smooth) {
  const Transition& t = TheTransition();
  if (!t.loaded) {
    state.SkipWithError("mirol_peel.so not loaded");
    return;
  }
  RgbaPool& pool = RgbaPoolFor(s);
  // Construction, parameters and destruction all stay outside Timed, so the figure holds update2
  // alone.
  f0r_instance_t instance = t.construct(static_cast<unsigned>(s.width), static_cast<unsigned>(s.height));
  if (!instance) {
    state.SkipWithError("f0r_construct refused the size");
    return;
  }
  f0r_param_double p = progress;
  // A parameter is passed by address, so a string goes as the address of its char pointer. Indices
  // 0, 1 and 3 are the plug-in's progress, corner and style; the others keep their defaults.
  t.set_param_value(instance, &p, 0);
  f0r_param_string corner = const_cast<char*>(cornerName);
  t.set_param_value(instance, &corner, 1);
  f0r_param_string style = const_cast<char*>(smooth ? "smooth" : "exact");
  t.set_param_value(instance, &style, 3);
  const std::string name = Frei0rName(s, progress, cornerName, smooth);
  Timed(state, name, [&] {
    const size_t i = pool.Advance();
    // The plug-in uses the time only for its trace line and does not read the third input, so 0.0
    // and null will do.
    t.update2(instance, 0.0, pool.first[i].data(), pool.second[i].data(), nullptr, pool.output[i].data());
    benchmark::DoNotOptimize(pool.output[i][0]);
  });
  t.destruct(instance);
  const auto copy = secondsPerFrame.find(RgbaCopyName(s));
  if (copy != secondsPerFrame.end())
    state.counters["copies"] = secondsPerFrame[name] / copy->second;
}
#endif

// style is "peel", "smooth" or "frei0r" (against the RGBA copy).
void PrintSummary(const char* style) {
  bool any = false;
  // The slash is part of the comparison, so "smooth" does not pick up smooth-aimed/ entries, nor
  // "frei0r" those of frei0r-smooth/.
  for (const auto& entry : secondsPerFrame) any = any || entry.first.compare(0, std::strlen(style) + 1, std::string(style) + "/") == 0;
  if (!any) return;
  const bool rgba = std::strncmp(style, "frei0r", 6) == 0;
  auto copyName = [rgba](const Size& s) {
#if defined(MIROL_PEEL_PLUGIN)
    if (rgba) return RgbaCopyName(s);
#endif
    return CopyName(s);
  };
  std::printf("\n%s: cost of a frame as a multiple of copying it (mean over the four corners; max in brackets)\n",
              std::strcmp(style, "frei0r") == 0          ? "The frei0r transition's update2, exact style (RGBA frames)"
              : std::strcmp(style, "frei0r-smooth") == 0 ? "The frei0r transition's update2, smooth style (RGBA frames)"
              : std::strcmp(style, "peel") == 0          ? "Exact style (the frame interface)"
                                                         : "Smooth style (the frame interface)");
  std::printf("%-9s", "progress");
  for (const Size& s : kSizes) std::printf(" %18s", s.name);
  std::printf("\n");
  // For each size, the sum of the row means and the number of rows behind it. Every progress thus
  // weighs the same in the last line, however many corners were timed.
  std::map<std::string, std::pair<double, int>> totals;
  for (float p : kProgress) {
    std::printf("%-9.2f", static_cast<double>(p));
    for (const Size& s : kSizes) {
      const auto copy = secondsPerFrame.find(copyName(s));
      double sum = 0, worst = 0;
      int n = 0;
      for (const auto& c : kCorners) {
        const auto it = secondsPerFrame.find(PeelName(style, s, p, c.name));
        if (it == secondsPerFrame.end() || copy == secondsPerFrame.end()) continue;
        // Corner ratios of 2, 2, 2 and 4 print as 2.50 (4.00).
        const double ratio = it->second / copy->second;
        sum += ratio;
        worst = std::max(worst, ratio);
        ++n;
      }
      if (n == 0) {
        std::printf(" %18s", "-");
        continue;
      }
      std::printf("     %6.2f (%6.2f)", sum / n, worst);
      totals[s.name].first += sum / n;
      totals[s.name].second += 1;
    }
    std::printf("\n");
  }
  std::printf("%-9s", "mean");
  for (const Size& s : kSizes) {
    // Indexing adds a zero entry for a size that had no rows; its count of 0 then selects the dash
    // and avoids a division by zero.
    const auto& t = totals[s.name];
    if (t.second) std::printf("     %6.2f         ", t.first / t.second);
    else std::printf(" %18s", "-");
  }
  std::printf("\n%-9s", "copy ms");
  for (const Size& s : kSizes) {
    const auto copy = secondsPerFrame.find(copyName(s));
    if (copy != secondsPerFrame.end()) std::printf(" %18.3f", copy->second * 1e3);
    else std::printf(" %18s", "-");
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Benchmarks run in the order registered, by default, so each copy goes in before the frames
  // that look up its time.
  for (const Size& s : kSizes) {
    benchmark::RegisterBenchmark(CopyName(s).c_str(), CopyFrame, s)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    for (bool smooth : {false, true}) {
#if !defined(MIROL_SMOOTH_STYLE)
      if (smooth) continue;
#endif
      for (float p : kProgress)
        for (const auto& c : kCorners)
          benchmark::RegisterBenchmark(PeelName(smooth ? "smooth" : "peel", s, p, c.name).c_str(), PeelFrame, s,
                                       p, c.corner, c.name, smooth)
              ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
#if defined(MIROL_SMOOTH_STYLE)
  for (float p : kAimedProgress) {
    // The literals are doubles to match AimedFrame's parameters, and -1.0 asks for the default
    // direction.
    benchmark::RegisterBenchmark(AimedName(p, -1, 0).c_str(), AimedFrame, p, -1.0, 0.0)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    for (double radius : kRadii)
      for (double a : kAngles)
        benchmark::RegisterBenchmark(AimedName(p, a, radius).c_str(), AimedFrame, p, a, radius)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
  }
#endif
#if defined(MIROL_PEEL_PLUGIN)
  for (const Size& s : kSizes) {
    benchmark::RegisterBenchmark(RgbaCopyName(s).c_str(), CopyRgbaFrame, s)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    for (float p : kProgress)
      for (const auto& c : kCorners)
        for (bool smooth : {false, true})
          benchmark::RegisterBenchmark(Frei0rName(s, p, c.name, smooth).c_str(), Frei0rFrame, s, p, c.name, smooth)
              ->Unit(benchmark::kMillisecond)->UseRealTime();
  }
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The tables read what the runs left in secondsPerFrame, so they come last. A style with no
  // results prints nothing, which is why all four can be asked for in every build.
  PrintSummary("peel");
  PrintSummary("smooth");
  PrintSummary("frei0r");
  PrintSummary("frei0r-smooth");
#if defined(MIROL_SMOOTH_STYLE)
  PrintAimedSummary();
#endif
  return 0;
}
