// libFuzzer target for the join's timeline: any numbers a file or an option
// can give (lengths, frame rates, the transition, the offset, stills)
// through the same checked arithmetic as the tool. UndefinedBehaviorSanitizer
// stops any overflow; the target checks that an accepted plan is within the
// output's clock and consistent, and that a refusal is one line.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "timeline.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  template <typename T>
  T Take() {
    T value{};
    if (at + sizeof(T) <= size) std::memcpy(&value, data + at, sizeof(T));
    at += sizeof(T);
    return value;
  }
};

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace media;
  Reader in{data, size};
  const Rational rate{in.Take<int32_t>(), in.Take<int32_t>()};
  if (rate.num <= 0 || rate.den <= 0) return 0;
  const double transition = in.Take<double>(), offset = in.Take<double>();
  const size_t count = 2 + in.Take<uint8_t>() % 7;
  std::vector<TimelineInput> inputs;
  for (size_t i = 0; i < count; ++i) {
    TimelineInput t;
    t.name = "in" + std::to_string(i);
    t.seconds = in.Take<double>();
    if (!SecondsToFrames(t.seconds, rate, t.frames)) return 0;
    if (t.frames < 0 || t.frames > kMostOutputFrames) Fault("a length out of range was accepted");
    inputs.push_back(t);
  }
  int64_t transitionFrames = 0, offsetFrames = -1;
  if (!SecondsToFrames(transition, rate, transitionFrames)) return 0;
  if (offset >= 0 && !SecondsToFrames(offset, rate, offsetFrames)) return 0;
  if (count != 2) offsetFrames = -1;
  Timeline t;
  const std::string why = PlanTimeline(inputs, transitionFrames, offsetFrames, t);
  if (!why.empty()) {
    if (why.find('\n') != std::string::npos) Fault("a reason over several lines");
    return 0;
  }
  if (t.total <= 0 || t.total > kMostOutputFrames) Fault("a total out of range");
  for (size_t i = 0; i < count; ++i) {
    if (t.start[i] < 0 || t.start[i] >= t.end[i] || t.end[i] > t.total) Fault("an input out of the output");
    if (i > 0 && (t.start[i] < t.start[i - 1] || t.end[i - 1] - t.start[i] != transitionFrames))
      Fault("consecutive inputs do not overlap by the transition");
  }
  // A few frames and samples, each where the plan says.
  for (int k = 0; k < 16; ++k) {
    const int64_t n = static_cast<int64_t>(in.Take<uint32_t>() % static_cast<uint64_t>(t.total));
    const Shown s = ShownAt(t, n);
    const size_t i = static_cast<size_t>(s.first);
    if (n < t.start[i] || n >= t.end[i] || s.firstFrame != n - t.start[i]) Fault("a frame shows the wrong input");
    if (s.transition && (s.step < 0 || s.step >= transitionFrames)) Fault("a transition step out of range");
    const int64_t sample = FrameToSample(n, rate, 48000);
    if (sample < 0 || FrameToSample(n + 1, rate, 48000) < sample) Fault("samples run backwards");
    const Heard h = HeardAt(t, rate, 48000, sample);
    if (h.first < 0 || h.first >= static_cast<int>(count) || !(h.firstGain >= 0 && h.firstGain <= 1))
      Fault("a sample heard from nowhere");
    if (h.both && !(std::fabs(h.firstGain + h.secondGain - 1) < 1e-5)) Fault("a crossfade that does not sum to 1");
  }
  return 0;
}
