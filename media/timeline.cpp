/*
 * Turns input lengths into a schedule of overlapping frame ranges, then answers for a single frame
 * or sample which inputs make it up. PlanTimeline has to succeed first: ShownAt and HeardAt index
 * its start and end vectors without checking them. Both run the same search, HeardAt after
 * converting the frame bounds with FrameToSample.
 */
#include "timeline.h"

#include <cmath>
#include <cstdio>

namespace media {

namespace {

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

}  // namespace

// Halves round away from zero: 0.5 s at 25 frames per second is 12.5, giving 13.
int64_t SecondsToFrames(double seconds, Rational frameRate) {
  return static_cast<int64_t>(std::llround(seconds * static_cast<double>(frameRate.num) /
                                           static_cast<double>(frameRate.den)));
}

std::string PlanTimeline(const std::vector<TimelineInput>& inputs, int64_t transitionFrames, int64_t offsetFrames,
                         Timeline& timeline) {
  if (inputs.size() < 2) return "join needs at least two inputs";
  if (transitionFrames < 2) return "the transition must last at least two frames";
  if (offsetFrames >= 0 && inputs.size() != 2) return "--offset is for two inputs only";
  const size_t count = inputs.size();
  for (size_t i = 0; i < count; ++i) {
    const TimelineInput& in = inputs[i];
    // An input between two transitions holds the end of one and the start of
    // the next, which must not overlap.
    const bool middle = i > 0 && i + 1 < count;
    // With 10-frame transitions a middle input of exactly 20 frames passes: one transition ends on
    // the frame where the next starts, so no frame needs three inputs.
    const int64_t needed = middle ? 2 * transitionFrames : transitionFrames;
    if (in.frames < needed)
      return in.name + " lasts " + Seconds(in.seconds) + (middle ? ", too short for two transitions" : ", shorter than the transition");
  }
  if (offsetFrames >= 0 && offsetFrames + transitionFrames > inputs[0].frames)
    return "the transition at --offset does not fit in " + inputs[0].name + ", which lasts " +
           Seconds(inputs[0].seconds);
  // Written only once the checks have passed, so a failed call leaves the caller's timeline as it
  // was.
  timeline = Timeline();
  timeline.transitionFrames = transitionFrames;
  timeline.start.assign(count, 0);
  timeline.end.assign(count, 0);
  for (size_t i = 1; i < count; ++i)
    timeline.start[i] = i == 1 && offsetFrames >= 0 ? offsetFrames
                                                   : timeline.start[i - 1] + inputs[i - 1].frames - transitionFrames;
  // Taken from the next start, not the input's own length, so an early offset cuts the first
  // input: offset 50 with 10 transition frames ends it at 60, even if it has 100.
  for (size_t i = 0; i + 1 < count; ++i) timeline.end[i] = timeline.start[i + 1] + transitionFrames;
  timeline.end[count - 1] = timeline.start[count - 1] + inputs[count - 1].frames;
  timeline.total = timeline.end[count - 1];
  return "";
}

Shown ShownAt(const Timeline& timeline, int64_t n) {
  const int count = static_cast<int>(timeline.start.size());
  Shown shown;
  // The search stops at the last input, so n past the total still lands there, with firstFrame
  // beyond its length.
  int i = 0;
  while (i + 1 < count && n >= timeline.end[i]) ++i;
  shown.first = i;
  shown.firstFrame = n - timeline.start[i];
  if (i + 1 < count && n >= timeline.start[i + 1]) {
    shown.transition = true;
    shown.secondFrame = n - timeline.start[i + 1];
    shown.step = shown.secondFrame;
  }
  return shown;
}

int64_t FrameToSample(int64_t n, Rational frameRate, int64_t sampleRate) {
  // n * sampleRate * den / num, exact: with at most 2^31 frames, rates up to
  // 2^17 and a denominator below 2^15 the product stays below 2^63.
  return n * sampleRate * frameRate.den / frameRate.num;
}

Heard HeardAt(const Timeline& timeline, Rational frameRate, int64_t sampleRate, int64_t s) {
  const int count = static_cast<int>(timeline.start.size());
  auto sampleOf = [&](int64_t frame) { return FrameToSample(frame, frameRate, sampleRate); };
  Heard heard;
  int i = 0;
  while (i + 1 < count && s >= sampleOf(timeline.end[i])) ++i;
  heard.first = i;
  heard.firstSample = s - sampleOf(timeline.start[i]);
  if (i + 1 < count && s >= sampleOf(timeline.start[i + 1])) {
    // The search left s below to and this branch has s at or above from, so the divisor is
    // positive.
    const int64_t from = sampleOf(timeline.start[i + 1]), to = sampleOf(timeline.end[i]);
    const float x = static_cast<float>(s - from) / static_cast<float>(to - from);
    heard.both = true;
    heard.secondSample = s - from;
    heard.secondGain = x;
    heard.firstGain = 1.0f - x;
  }
  return heard;
}

}  // namespace media
