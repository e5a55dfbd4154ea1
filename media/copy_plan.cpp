#include "copy_plan.h"

#include <algorithm>

namespace media {

namespace {

// The grid point at or below x, and at or above it, of the grid of step
// through phase.
int64_t FloorGrid(int64_t x, int64_t phase, int64_t step) {
  const int64_t d = x - phase;
  const int64_t q = d >= 0 ? d / step : -((-d + step - 1) / step);
  return phase + q * step;
}
int64_t CeilGrid(int64_t x, int64_t phase, int64_t step) {
  const int64_t below = FloorGrid(x, phase, step);
  return below == x ? x : below + step;
}
int64_t Phase(int64_t x, int64_t step) { return ((x % step) + step) % step; }

// The fewest frames of sound worth a copy.
constexpr int64_t kLeastCopied = 16;

}  // namespace

std::vector<VideoSpan> PlanVideo(const Timeline& t, const std::vector<VideoCuts>& cuts) {
  const size_t count = t.start.size();
  std::vector<VideoSpan> copies;
  for (size_t i = 0; i < count && i < cuts.size(); ++i) {
    const VideoCuts& c = cuts[i];
    if (!c.copyable) continue;
    const bool last = i + 1 == count;
    const int64_t shown = t.end[i] - t.start[i];
    // Outside the transition into it and the one out of it.
    const int64_t lo = i == 0 ? 0 : t.transitionFrames;
    const int64_t hi = last ? shown : shown - t.transitionFrames;
    const auto from = std::lower_bound(c.keyframes.begin(), c.keyframes.end(), lo);
    if (from == c.keyframes.end() || *from >= hi) continue;
    int64_t to = 0;
    if (last && c.toEnd) {
      to = shown;
    } else {
      auto upto = std::upper_bound(c.keyframes.begin(), c.keyframes.end(), hi);
      if (upto == c.keyframes.begin()) continue;
      to = *--upto;
      if (to <= *from) continue;
    }
    copies.push_back({true, static_cast<int>(i), t.start[i] + *from, t.start[i] + to});
  }
  std::vector<VideoSpan> spans;
  int64_t at = 0;
  for (const VideoSpan& c : copies) {
    if (c.first > at) spans.push_back({false, -1, at, c.first});
    spans.push_back(c);
    at = c.end;
  }
  if (at < t.total) spans.push_back({false, -1, at, t.total});
  return spans;
}

int64_t InputStartSample(const Timeline& t, Rational frameRate, int64_t sampleRate, size_t i) {
  return FrameToSample(t.start[i], frameRate, sampleRate);
}

SoundPlan PlanSound(const Timeline& t, Rational frameRate, int64_t sampleRate, int64_t step,
                    const std::vector<SoundCuts>& cuts) {
  const size_t count = t.start.size();
  SoundPlan plan;
  plan.step = step;
  plan.samples = FrameToSample(t.total, frameRate, sampleRate);
  auto sampleOf = [&](int64_t frame) { return FrameToSample(frame, frameRate, sampleRate); };
  // The first packet of a grid: the priming frame, ending at or before 0.
  auto firstOf = [&](int64_t phase) { return phase == 0 ? -step : phase - 2 * step; };

  // The copy an input allows on the grid through phase, or an empty span.
  auto copyOf = [&](size_t i, int64_t phase) {
    SoundSpan none;
    if (i >= cuts.size() || !cuts[i].copyable || cuts[i].end - cuts[i].first < step) return none;
    const int64_t offset = InputStartSample(t, frameRate, sampleRate, i);
    const int64_t first = cuts[i].first + offset, end = cuts[i].end + offset;
    if (Phase(first, step) != phase) return none;
    // Where the input's sound alone is heard.
    const int64_t alone = i == 0 ? 0 : sampleOf(t.end[i - 1]);
    const int64_t until = i + 1 == count ? plan.samples : sampleOf(t.start[i + 1]);
    const int64_t head = firstOf(phase);
    // At the output's start a copy may begin with the input's own priming;
    // elsewhere it begins past the input's first packet, at a frame wholly
    // heard alone, and ends a frame before the sound is no longer alone.
    const int64_t from = i == 0 && first <= head ? head : CeilGrid(std::max(alone, first + step), phase, step);
    const int64_t to = FloorGrid(std::min(until - step, end), phase, step);
    // Shorter copies leave the encoders around them too little to settle.
    if (to - from < kLeastCopied * step) return none;
    return SoundSpan{true, static_cast<int>(i), from, to};
  };

  // The grid that copies the most, from the phases the inputs allow.
  int64_t phase = 0, best = 0;
  for (size_t i = 0; i < count && i < cuts.size(); ++i) {
    if (!cuts[i].copyable) continue;
    const int64_t candidate = Phase(cuts[i].first + InputStartSample(t, frameRate, sampleRate, i), step);
    int64_t copied = 0;
    for (size_t k = 0; k < count; ++k) {
      const SoundSpan s = copyOf(k, candidate);
      if (s.copy) copied += s.to - s.from;
    }
    if (copied > best) {
      best = copied;
      phase = candidate;
    }
  }
  plan.firstPacket = firstOf(phase);
  const int64_t end = CeilGrid(plan.samples, phase, step);
  int64_t at = plan.firstPacket;
  for (size_t i = 0; i < count && best > 0; ++i) {
    const SoundSpan s = copyOf(i, phase);
    if (!s.copy) continue;
    if (s.from > at) plan.spans.push_back({false, -1, at, s.from});
    plan.spans.push_back(s);
    at = s.to;
  }
  plan.spans.push_back({false, -1, at, std::max(end, at + step)});
  return plan;
}

}  // namespace media
