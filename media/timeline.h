// Where each input of a join lies on the output's frame clock and which
// frames and samples each output frame and sample is made of. Plain data,
// worked out once from the inputs' lengths before anything is decoded, and
// safe against any number a file or an option gives: every sum and product
// is checked, and a plan that would not fit is refused with its reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct Rational {
  int64_t num = 0, den = 1;
};

// The most frames an output may have (about 2.8 years at 24 fps), so that
// every frame number, its sample and its progress fit their types.
constexpr int64_t kMostOutputFrames = INT32_MAX;

// One input as the timeline sees it: its length in output frames.
struct TimelineInput {
  std::string name;
  double seconds = 0;  // for messages
  int64_t frames = 0;
};

// Input i shows during output frames [start[i], end[i]); consecutive inputs
// overlap by exactly transitionFrames frames, which is the transition
// between them.
struct Timeline {
  std::vector<int64_t> start, end;
  int64_t transitionFrames = 0;
  int64_t total = 0;
};

// Seconds on the output clock to a whole number of frames, rounded to the
// nearest, into frames. False when seconds is not a finite number from 0 or
// the frames would pass kMostOutputFrames (frames is then left as it was).
bool SecondsToFrames(double seconds, Rational frameRate, int64_t& frames);

// Lays the inputs out: the first from frame 0, each later one starting
// transitionFrames before the previous one ends; with offsetFrames >= 0 (two
// inputs only) the second starts there instead. Returns "" or the reason, a
// usage error naming the input and its length.
std::string PlanTimeline(const std::vector<TimelineInput>& inputs, int64_t transitionFrames, int64_t offsetFrames,
                         Timeline& timeline);

// What output frame n shows: input `first` at its own frame firstFrame, and
// during a transition also input first + 1 at secondFrame, as transition
// frame `step` of timeline.transitionFrames.
struct Shown {
  int first = 0;
  int64_t firstFrame = 0;
  bool transition = false;
  int64_t secondFrame = 0;
  int64_t step = 0;
};
Shown ShownAt(const Timeline& timeline, int64_t n);

// The first audio sample of output frame n at the given sample rate
// (rounded down), so that frame and sample clocks never drift apart. Exact
// for any frame rate whose terms fit 32 bits; a result past INT64_MAX is
// INT64_MAX.
int64_t FrameToSample(int64_t n, Rational frameRate, int64_t sampleRate);

// Gains of the inputs' sound at output sample s: input i at its own sample
// s - FrameToSample(start[i]) with gain firstGain, and inside a transition
// input i + 1 too with secondGain (a straight crossfade over the
// transition's samples, the two gains summing to 1).
struct Heard {
  int first = 0;
  int64_t firstSample = 0;
  float firstGain = 1;
  bool both = false;
  int64_t secondSample = 0;
  float secondGain = 0;
};
// The search starts at input from, which must not be past the answer (the
// previous sample's first input, when going through them in order).
Heard HeardAt(const Timeline& timeline, Rational frameRate, int64_t sampleRate, int64_t s, int from = 0);

}  // namespace media
