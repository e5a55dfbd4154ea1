// The join's timeline and fitting arithmetic as plain data: worked cases.
#include <gtest/gtest.h>

#include <cmath>

#include "fit.h"
#include "timeline.h"

using namespace media;

namespace {

// Frame counts become seconds at 25 frames a second, so 24 frames last 0.96 s. The numbered names
// let the refusal cases tell which input a message blames.
std::vector<TimelineInput> Inputs(std::vector<int64_t> frames) {
  std::vector<TimelineInput> in;
  for (size_t i = 0; i < frames.size(); ++i)
    in.push_back({"in" + std::to_string(i) + ".mp4", static_cast<double>(frames[i]) / 25.0, frames[i]});
  return in;
}

// Each input starts one transition before the previous one ends. With 75, 20 and 75 frames and a
// transition of 10, the second starts at 75 - 10 = 65 and ends at 85, so the third starts at 75
// and ends at 150.
TEST(Timeline, LaysInputsOutAsCrossfadesDo) {
  struct Case {
    std::vector<int64_t> frames;
    // An offset of -1 means none is given. Otherwise the first input ends at offset + transition:
    // 5 + 10 = 15, though it has 50 frames.
    int64_t transition, offset;
    std::vector<int64_t> start, end;
    int64_t total;
  } cases[] = {
      // Default: the transition ends where the first input ends.
      {{50, 50}, 25, -1, {0, 25}, {50, 75}, 75},
      // An offset puts the second input's start there; the first is cut.
      {{50, 40}, 10, 5, {0, 5}, {15, 45}, 45},
      {{50, 40}, 10, 40, {0, 40}, {50, 80}, 80},
      // Three inputs, the middle one holding two transitions end to end.
      {{75, 20, 75}, 10, -1, {0, 65, 75}, {75, 85, 150}, 150},
  };
  for (const Case& c : cases) {
    Timeline t;
    ASSERT_EQ(PlanTimeline(Inputs(c.frames), c.transition, c.offset, t), "");
    EXPECT_EQ(t.start, c.start);
    EXPECT_EQ(t.end, c.end);
    EXPECT_EQ(t.total, c.total);
  }
}

// The lengths and the offset miss by one frame: 24 for a transition of 25, 19 for a middle input
// that needs 2 * 10, and offset 41, where 41 + 10 passes the first input's 50. Offset 0 counts as
// given, so three inputs refuse it.
TEST(Timeline, RefusesWhatDoesNotFitNamingTheInput) {
  struct Case {
    std::vector<int64_t> frames;
    int64_t transition, offset;
    const char* message;
  } cases[] = {
      {{50, 24}, 25, -1, "in1.mp4 lasts 0.96 s, shorter than the transition"},
      {{24, 50}, 25, -1, "in0.mp4 lasts 0.96 s, shorter than the transition"},
      {{50, 19, 50}, 10, -1, "in1.mp4 lasts 0.76 s, too short for two transitions"},
      {{50, 50}, 10, 41, "the transition at --offset does not fit in in0.mp4, which lasts 2.00 s"},
      {{50, 50, 50}, 10, 0, "--offset is for two inputs only"},
      {{50, 50}, 1, -1, "the transition must last at least two frames"},
  };
  for (const Case& c : cases) {
    Timeline t;
    EXPECT_EQ(PlanTimeline(Inputs(c.frames), c.transition, c.offset, t), c.message);
  }
}

// The transitions cover frames 25 to 29 and 40 to 44. After one, the incoming input carries on
// where it had got to: frame 30 shows its frame 30 - 25 = 5.
TEST(Timeline, EachFrameShowsItsInputsFrames) {
  Timeline t;
  ASSERT_EQ(PlanTimeline(Inputs({30, 20, 30}), 5, -1, t), "");  // starts 0, 25, 40
  struct Case {
    int64_t n;
    int first;
    int64_t firstFrame;
    bool transition;
    int64_t step;
  } cases[] = {
      {0, 0, 0, false, 0},  {24, 0, 24, false, 0}, {25, 0, 25, true, 0},  {29, 0, 29, true, 4},
      {30, 1, 5, false, 0}, {39, 1, 14, false, 0}, {40, 1, 15, true, 0},  {44, 1, 19, true, 4},
      {45, 2, 5, false, 0}, {69, 2, 29, false, 0},
  };
  for (const Case& c : cases) {
    const Shown s = ShownAt(t, c.n);
    EXPECT_EQ(s.first, c.first) << c.n;
    EXPECT_EQ(s.firstFrame, c.firstFrame) << c.n;
    EXPECT_EQ(s.transition, c.transition) << c.n;
    // Outside a transition the table's step is only a filler. Inside, step and secondFrame agree
    // because the incoming input shows its frame 0 on the transition's first frame.
    if (c.transition) {
      EXPECT_EQ(s.step, c.step) << c.n;
      EXPECT_EQ(s.secondFrame, c.step) << c.n;
    }
  }
}

// A frame holds 48000 / 25 = 1920 samples, so the transition covers samples 48000 to 95999. The
// first gain falls linearly: at 72000, half of the 48000 samples have passed, which leaves 0.5.
TEST(Timeline, SoundCrossfadesOverTheTransitionsSamples) {
  Timeline t;
  ASSERT_EQ(PlanTimeline(Inputs({50, 50}), 25, -1, t), "");  // transition frames 25..49
  const Rational rate{25, 1};
  EXPECT_EQ(FrameToSample(25, rate, 48000), 48000);
  EXPECT_EQ(FrameToSample(1, Rational{30000, 1001}, 48000), 1601);  // 1601.6 rounded down
  struct Case {
    int64_t s;
    int first;
    int64_t firstSample;
    bool both;
    float firstGain;
    int64_t secondSample;
  } cases[] = {
      {0, 0, 0, false, 1.0f, 0},
      {47999, 0, 47999, false, 1.0f, 0},
      {48000, 0, 48000, true, 1.0f, 0},
      {72000, 0, 72000, true, 0.5f, 24000},
      {95999, 0, 95999, true, 1.0f / 48000.0f, 47999},
      {96000, 1, 48000, false, 1.0f, 0},
  };
  for (const Case& c : cases) {
    const Heard h = HeardAt(t, rate, 48000, c.s);
    EXPECT_EQ(h.first, c.first) << c.s;
    EXPECT_EQ(h.firstSample, c.firstSample) << c.s;
    EXPECT_EQ(h.both, c.both) << c.s;
    // One sample changes the gain by about 2.1e-5, so this tolerance still catches a ramp shifted
    // by a single sample.
    EXPECT_NEAR(h.firstGain, c.firstGain, 1e-6) << c.s;
    if (c.both) {
      EXPECT_EQ(h.secondSample, c.secondSample) << c.s;
      EXPECT_FLOAT_EQ(h.firstGain + h.secondGain, 1.0f) << c.s;
    }
  }
}

// Any number a file or an option gives: a length past the output's clock,
// not a number or below zero is refused, never wrapped round.
TEST(Timeline, NumbersBeyondTheClockAreRefused) {
  struct Case {
    double seconds;
    Rational rate;
    bool ok;
    int64_t frames;
  } cases[] = {
      {2.0, {25, 1}, true, 50},
      {1.0, {30000, 1001}, true, 30},
      {85899345.88, {25, 1}, true, kMostOutputFrames},
      {85899345.9, {25, 1}, false, 0},
      {3.6e17, {25, 1}, false, 0},
      {1e20, {25, 1}, false, 0},
      {1e300, {25, 1}, false, 0},
      {std::nan(""), {25, 1}, false, 0},
      {-1.0, {25, 1}, false, 0},
      {1.0, {0, 1}, false, 0},
  };
  for (const Case& c : cases) {
    int64_t frames = -7;
    EXPECT_EQ(SecondsToFrames(c.seconds, c.rate, frames), c.ok) << c.seconds;
    EXPECT_EQ(frames, c.ok ? c.frames : -7) << c.seconds;
  }
  // Three inputs each as long as the clock allows: the plan is refused.
  Timeline t;
  std::vector<TimelineInput> longest(3, TimelineInput{"in.mkv", 1e8, kMostOutputFrames});
  EXPECT_EQ(PlanTimeline(longest, 25, -1, t), "the output would last more than 2147483647 frames");
  EXPECT_EQ(PlanTimeline(Inputs({kMostOutputFrames - 50, 100}), 50, -1, t), "");
  EXPECT_EQ(t.total, kMostOutputFrames);
  // A rate whose terms use all 31 bits: the sample is exact, not wrapped.
  EXPECT_EQ(FrameToSample(kMostOutputFrames, Rational{2147483647, 2147483646}, 48000), int64_t{48000} * 2147483646);
  EXPECT_EQ(FrameToSample(kMostOutputFrames, Rational{1, 2147483647}, 48000), INT64_MAX);
}

TEST(Fit, PlacesEachSizeAsTheModeSays) {
  struct Case {
    int sw, sh, fw, fh;
    Fit fit;
    int step;  // chroma step of both sides
    Rect source, target;
    double sourceAspect = 1, frameAspect = 1;
  } cases[] = {
      {64, 48, 64, 48, Fit::kPad, 2, {0, 0, 64, 48}, {0, 0, 64, 48}},
      // Wider source: bars above and below, centred on even rows.
      {128, 48, 64, 48, Fit::kPad, 2, {0, 0, 128, 48}, {0, 12, 64, 24}},
      // Taller source: bars left and right.
      {32, 48, 64, 48, Fit::kPad, 1, {0, 0, 32, 48}, {16, 0, 32, 48}},
      // Crop keeps the middle of the source.
      {128, 48, 64, 48, Fit::kCrop, 2, {32, 0, 64, 48}, {0, 0, 64, 48}},
      {64, 96, 64, 48, Fit::kCrop, 1, {0, 24, 64, 48}, {0, 0, 64, 48}},
      {128, 48, 64, 48, Fit::kStretch, 2, {0, 0, 128, 48}, {0, 0, 64, 48}},
      // One pixel over each way (a frame rounded down to even sides): cut.
      {65, 49, 64, 48, Fit::kPad, 2, {0, 0, 64, 48}, {0, 0, 64, 48}},
      // Anamorphic: a square-pixel 4:3 picture in a 16:15 frame of the same
      // pixels is 4:3 as shown, 60 of 64 columns (or 44 of its 48 rows
      // cropped); a 64:45 (16:9 PAL) frame
      // of 720 x 576 takes 4:3 square pixels 540 columns wide.
      {64, 48, 64, 48, Fit::kPad, 2, {0, 0, 64, 48}, {2, 0, 60, 48}, 1.0, 16.0 / 15.0},
      {64, 48, 64, 48, Fit::kCrop, 2, {0, 2, 64, 44}, {0, 0, 64, 48}, 1.0, 16.0 / 15.0},
      {640, 480, 720, 576, Fit::kPad, 2, {0, 0, 640, 480}, {90, 0, 540, 576}, 1.0, 64.0 / 45.0},
      // HDV: 1440 x 1080 at 4:3 pixels is 16:9 as shown, and fills 1920 x 1080.
      {1440, 1080, 1920, 1080, Fit::kPad, 2, {0, 0, 1440, 1080}, {0, 0, 1920, 1080}, 4.0 / 3.0, 1.0},
  };
  for (const Case& c : cases) {
    const Placement p =
        PlaceFrame(c.sw, c.sh, c.fw, c.fh, c.fit, c.step, c.step, c.step, c.step, c.sourceAspect, c.frameAspect);
    const Rect got[2] = {p.source, p.target}, want[2] = {c.source, c.target};
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(got[i].x, want[i].x) << c.sw << "x" << c.sh << " side " << i;
      EXPECT_EQ(got[i].y, want[i].y) << c.sw << "x" << c.sh << " side " << i;
      EXPECT_EQ(got[i].width, want[i].width) << c.sw << "x" << c.sh << " side " << i;
      EXPECT_EQ(got[i].height, want[i].height) << c.sw << "x" << c.sh << " side " << i;
    }
  }
}

}  // namespace
