// What writing a frame costs the mirol tool at 1920 x 1080 on one thread:
// rendering a frame and writing it as PNG at each --png-compression, or as
// raw rgb24, against a plain row-by-row copy of the same frame in the same
// run. The frames are the built-in pictures at 1080p at seven progress
// values, written to /dev/null, so that the disk plays no part.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "image_save.h"
#include "pictures.h"
#include "render_frames.h"

namespace {

const float kProgress[] = {0.05f, 0.15f, 0.25f, 0.36f, 0.5f, 0.75f, 0.95f};

struct Frames {
  SourceFrames sources;
  std::vector<uint8_t> output;
  // Never reset, so each benchmark carries on in the progress cycle where the one before it
  // stopped.
  size_t next = 0;
  Frames() {
    sources = MakeSourceFrames(TestCard(1920, 1080), GriddedGradient(1920, 1080));
    output.resize(sources.FrameBytes());
  }
  // Steps through the seven values and wraps, so a timing is a mean over a mix of early, middle
  // and late frames.
  float NextProgress() { return kProgress[next++ % (sizeof kProgress / sizeof kProgress[0])]; }
};

Frames& TheFrames() {
  // Built on the first call, which each benchmark makes before Timed, so drawing the pictures is
  // not timed.
  static Frames frames;
  return frames;
}

std::FILE* Null() {
  static std::FILE* null = std::fopen("/dev/null", "wb");
  return null;
}

// The keys are the short names given to Timed, such as "png fast", not the registered ones such as
// png_fast/1080p; main looks them up by the short form.
std::map<std::string, double> secondsPerFrame;
std::map<std::string, double> bytesPerFrame;

// body returns the bytes it produced for one frame. A later call for the same name replaces the
// earlier result.
template <typename Body>
void Timed(benchmark::State& state, const std::string& name, Body body) {
  double bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    (void)_;
    bytes += static_cast<double>(body());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double n = static_cast<double>(state.iterations());
  secondsPerFrame[name] = seconds / n;
  bytesPerFrame[name] = bytes / n;
  state.counters["fps"] = n / seconds;
}

void Copy(benchmark::State& state) {
  Frames& f = TheFrames();
  Timed(state, "copy", [&] {
    const size_t row = f.sources.FrameBytes() / static_cast<size_t>(f.sources.height);
    for (int32_t y = 0; y < f.sources.height; ++y)
      std::memcpy(f.output.data() + y * row, f.sources.first.data() + y * row, row);
    benchmark::DoNotOptimize(f.output.data());
    return f.output.size();
  });
}

void Raw(benchmark::State& state) {
  Frames& f = TheFrames();
  Timed(state, "raw", [&] {
    RenderFrame(f.sources, PeelChoice{}, f.NextProgress(), f.output.data());
    // Raw output leaves out the row padding: 1920 * 3 = 5760 bytes a row, 6220800 a frame.
    const size_t row = static_cast<size_t>(f.sources.width) * 3;
    for (int32_t y = 0; y < f.sources.height; ++y)
      std::fwrite(f.output.data() + static_cast<size_t>(y) * static_cast<size_t>(f.sources.rowStride), 1, row, Null());
    return row * static_cast<size_t>(f.sources.height);
  });
}

void Png(benchmark::State& state, const std::string& name, PngCompression compression) {
  Frames& f = TheFrames();
  Timed(state, "png " + name, [&] {
    RenderFrame(f.sources, PeelChoice{}, f.NextProgress(), f.output.data());
    // A temporary file rather than the null device, because the position after writing gives the
    // size of the PNG. Creating and closing it, which also deletes it, is part of the measured
    // time.
    std::FILE* memory = std::tmpfile();
    std::string error;
    WritePng(memory, f.output.data(), f.sources.width, f.sources.height, static_cast<size_t>(f.sources.rowStride),
             error, compression);
    const long size = std::ftell(memory);
    std::fclose(memory);
    return static_cast<size_t>(size);
  });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("copy/1080p", Copy)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("raw/1080p", Raw)->Unit(benchmark::kMillisecond);
  for (const char* name : {"fast", "default", "best"}) {
    PngCompression c;
    // Sets c from the name; the benchmark then keeps its own copy, so reusing c in the next round
    // is harmless.
    PngCompressionNamed(name, c);
    benchmark::RegisterBenchmark((std::string("png_") + name + "/1080p").c_str(), Png, name, c)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  const auto copy = secondsPerFrame.find("copy");
  std::printf("\nA 1920x1080 frame rendered and written on one thread\n");
  std::printf("%-12s %10s %12s %14s\n", "output", "frames/s", "copies", "bytes/frame");
  for (const char* name : {"raw", "png fast", "png default", "png best"}) {
    const auto it = secondsPerFrame.find(name);
    // An output left out by the filter gets no row.
    if (it == secondsPerFrame.end()) continue;
    // A frame of 25 ms prints as 40.0 frames/s. If the copy did not run, the copies column shows
    // 0.0.
    std::printf("%-12s %10.1f %12.1f %14.0f\n", name, 1.0 / it->second,
                copy != secondsPerFrame.end() ? it->second / copy->second : 0.0, bytesPerFrame[name]);
  }
  return 0;
}
