/*
 * Lays a chain of overlapping inputs out on one output clock, then answers which input or pair of
 * inputs makes up a given output frame or sample. PlanTimeline has to succeed first: ShownAt and
 * HeardAt walk the start and end arrays it fills without checking them. Sound has no schedule of
 * its own; its bounds are the frame bounds put through FrameToSample, so both change input at the
 * same place.
 */
#include "timeline.h"

#include <cmath>
#include <cstdio>

namespace media {

namespace {

__extension__ typedef __int128 Wide;

std::string Seconds(double s) {
  char text[48];
  // With %.2f a length such as 1e300 would outgrow the buffer and be cut off.
  if (s < 1e9)
    std::snprintf(text, sizeof text, "%.2f s", s);
  else
    std::snprintf(text, sizeof text, "%.3g s", s);
  return text;
}

}  // namespace

bool SecondsToFrames(double seconds, Rational frameRate, int64_t& frames) {
  if (!std::isfinite(seconds) || seconds < 0 || frameRate.num <= 0 || frameRate.den <= 0) return false;
  // In the default rounding mode halves go to the even frame: 0.5 s at 25 fps is 12.5 and gives
  // 12.
  const double f = std::nearbyint(seconds * static_cast<double>(frameRate.num) / static_cast<double>(frameRate.den));
  // Tested before the cast, since converting an infinite or oversized double to an integer is
  // undefined.
  if (!(f <= static_cast<double>(kMostOutputFrames))) return false;
  frames = static_cast<int64_t>(f);
  return true;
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
    const int64_t needed = middle ? 2 * transitionFrames : transitionFrames;
    if (in.frames < needed)
      return in.name + " lasts " + Seconds(in.seconds) +
             (middle ? ", too short for two transitions" : ", shorter than the transition");
  }
  if (offsetFrames >= 0 && offsetFrames + transitionFrames > inputs[0].frames)
    return "the transition at --offset does not fit in " + inputs[0].name + ", which lasts " +
           Seconds(inputs[0].seconds);
  // Built in a local, so a refusal further down leaves the caller's timeline as it was.
  Timeline t;
  t.transitionFrames = transitionFrames;
  t.start.assign(count, 0);
  t.end.assign(count, 0);
  const std::string tooLong = "the output would last more than " + std::to_string(kMostOutputFrames) + " frames";
  // Every length is at most kMostOutputFrames and every start stays below
  // it, so no sum here can overflow; the checks keep the plan within it.
  for (size_t i = 1; i < count; ++i) {
    // Inputs of 100 and 80 frames with a transition of 10 put the second at 90 and the total at
    // 170; an offset of 50 puts it at 50.
    t.start[i] = i == 1 && offsetFrames >= 0 ? offsetFrames : t.start[i - 1] + inputs[i - 1].frames - transitionFrames;
    if (t.start[i] > kMostOutputFrames) return tooLong;
  }
  // Taken from the next start, not the input's own length, so an offset also ends the first input
  // early.
  for (size_t i = 0; i + 1 < count; ++i) t.end[i] = t.start[i + 1] + transitionFrames;
  t.end[count - 1] = t.start[count - 1] + inputs[count - 1].frames;
  t.total = t.end[count - 1];
  if (t.total > kMostOutputFrames) return tooLong;
  timeline = t;
  return "";
}

Shown ShownAt(const Timeline& timeline, int64_t n) {
  const int count = static_cast<int>(timeline.start.size());
  Shown shown;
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
  // n * sampleRate * den / num in 128 bits: with n below 2^63 and the rest
  // below 2^32 nothing overflows before the division.
  const Wide product = static_cast<Wide>(n) * sampleRate * frameRate.den;
  // Frame 1 at 30000/1001 fps and 48000 Hz is 1601.6, cut to 1601; frame 5 is exactly 8008.
  const Wide sample = product / frameRate.num;
  return sample > INT64_MAX ? INT64_MAX : static_cast<int64_t>(sample);
}

Heard HeardAt(const Timeline& timeline, Rational frameRate, int64_t sampleRate, int64_t s, int from) {
  const int count = static_cast<int>(timeline.start.size());
  auto sampleOf = [&](int64_t frame) { return FrameToSample(frame, frameRate, sampleRate); };
  Heard heard;
  // The walk only goes forward; a start out of range falls back to the first input.
  int i = from > 0 && from < count ? from : 0;
  while (i + 1 < count && s >= sampleOf(timeline.end[i])) ++i;
  heard.first = i;
  heard.firstSample = s - sampleOf(timeline.start[i]);
  if (i + 1 < count && s >= sampleOf(timeline.start[i + 1])) {
    const int64_t fadeFrom = sampleOf(timeline.start[i + 1]), fadeTo = sampleOf(timeline.end[i]);
    // The loop above stopped with s below fadeTo, so the divisor is positive here.
    const float x = static_cast<float>(static_cast<double>(s - fadeFrom) / static_cast<double>(fadeTo - fadeFrom));
    heard.both = true;
    heard.secondSample = s - fadeFrom;
    heard.secondGain = x;
    heard.firstGain = 1.0f - x;
  }
  return heard;
}

}  // namespace media
