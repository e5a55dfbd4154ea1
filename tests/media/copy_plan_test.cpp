// Which stretches of a join are copied and which encoded, as plain data:
// worked cases.
#include <gtest/gtest.h>

#include "copy_plan.h"

using namespace media;

namespace {

Timeline Plan(std::vector<int64_t> frames, int64_t transition, int64_t offset = -1) {
  std::vector<TimelineInput> in;
  for (size_t i = 0; i < frames.size(); ++i) in.push_back({"in" + std::to_string(i), static_cast<double>(frames[i]) / 25.0, frames[i]});
  Timeline t;
  EXPECT_EQ(PlanTimeline(in, transition, offset, t), "");
  return t;
}

VideoSpan Copy(int input, int64_t first, int64_t end) { return {true, input, first, end}; }
VideoSpan Encode(int64_t first, int64_t end) { return {false, -1, first, end}; }

// Encoded from the last clean keyframe at or before each transition's start
// to the first at or after its end; copied elsewhere.
TEST(CopyPlan, PicturesAreEncodedFromKeyframeToKeyframeAroundEachTransition) {
  const VideoCuts every25{true, {0, 25, 50, 75}, true}, every30{true, {0, 30, 60, 90}, true};
  struct Case {
    const char* what;
    std::vector<int64_t> frames;
    int64_t transition, offset;
    std::vector<VideoCuts> cuts;
    std::vector<VideoSpan> spans;
  } cases[] = {
      // Keyframes on the transition's edges: only its own frames encoded.
      {"keyframes on its edges", {100, 100}, 25, -1, {every25, every25},
       {Copy(0, 0, 75), Encode(75, 100), Copy(1, 100, 175)}},
      // 60 is the last keyframe before the start at 75; 30 the first after
      // the second input's 25th frame.
      {"keyframes off its edges", {100, 100}, 25, -1, {every30, every30},
       {Copy(0, 0, 60), Encode(60, 105), Copy(1, 105, 175)}},
      // Packets past the last frame: the copy stops at the last keyframe.
      {"no copy to the end", {100, 100}, 25, -1, {every30, {true, {0, 30, 60, 90}, false}},
       {Copy(0, 0, 60), Encode(60, 105), Copy(1, 105, 165), Encode(165, 175)}},
      {"second not copyable", {100, 100}, 25, -1, {every30, VideoCuts()}, {Copy(0, 0, 60), Encode(60, 175)}},
      // A middle input with no keyframe between its transitions is encoded
      // with both of them.
      {"middle without keyframes", {75, 30, 75}, 10, -1, {every25, {true, {0}, true}, every25},
       {Copy(0, 0, 50), Encode(50, 110), Copy(2, 110, 160)}},
      // --offset cuts the first input short; nothing of it before the
      // transition starts at a keyframe but 0.
      {"offset", {50, 40}, 10, 5, {{true, {0, 20}, true}, {true, {0, 20}, true}}, {Encode(0, 25), Copy(1, 25, 45)}},
      {"one keyframe each", {100, 100}, 25, -1, {{true, {0}, true}, {true, {0}, true}}, {Encode(0, 175)}},
  };
  for (const Case& c : cases) {
    const Timeline t = Plan(c.frames, c.transition, c.offset);
    const std::vector<VideoSpan> spans = PlanVideo(t, c.cuts);
    ASSERT_EQ(spans.size(), c.spans.size()) << c.what;
    for (size_t k = 0; k < spans.size(); ++k)
      EXPECT_TRUE(spans[k] == c.spans[k]) << c.what << ": span " << k << " is " << (spans[k].copy ? "copy " : "encode ")
                                          << spans[k].input << " [" << spans[k].first << ", " << spans[k].end << ")";
  }
}

SoundSpan CopySound(int input, int64_t from, int64_t to) { return {true, input, from, to}; }
SoundSpan EncodeSound(int64_t from, int64_t to) { return {false, -1, from, to}; }

// 25 fps at 48 kHz: 1920 samples a frame, AAC's frames of 1024. Each copy
// keeps a frame's distance from the crossfades; an input whose frames fall
// off the output's grid is encoded.
TEST(CopyPlan, SoundIsCopiedOnOneGridAFrameFromEachCrossfade) {
  // An input of n frames from AAC at 48 kHz: its priming frame at -1024,
  // then frames up to the one holding its last sample.
  auto clip = [](int64_t frames) { return SoundCuts{true, -1024, (frames * 1920 + 1023) / 1024 * 1024}; };
  struct Case {
    const char* what;
    std::vector<int64_t> frames;
    int64_t transition;
    std::vector<SoundCuts> cuts;
    int64_t firstPacket;
    std::vector<SoundSpan> spans;
  } cases[] = {
      // The second input starts at frame 80, sample 153600 = 150 x 1024: on
      // the first's grid. Its crossfade is samples [153600, 199680).
      {"both on the grid", {104, 104}, 24, {clip(104), clip(104)}, -1024,
       {CopySound(0, -1024, 152576), EncodeSound(152576, 199680), CopySound(1, 199680, 352256),
        EncodeSound(352256, 353280)}},
      // Starting at frame 75 (sample 144000, 640 past a frame of the
      // first's grid), the second's frames are off the grid: encoded.
      {"second off the grid", {100, 100}, 25, {clip(100), clip(100)}, -1024,
       {CopySound(0, -1024, 142336), EncodeSound(142336, 336896)}},
      // The first input's sound starting late: encoded up to a frame past
      // its first packet.
      {"late start", {104, 104}, 24, {{true, 9216, 199680}, clip(104)}, -1024,
       {EncodeSound(-1024, 10240), CopySound(0, 10240, 152576), EncodeSound(152576, 199680),
        CopySound(1, 199680, 352256), EncodeSound(352256, 353280)}},
      // Only the second copies: the grid is its own, 640 samples on, and the
      // priming frame ends 384 samples before the first.
      {"grid of the second", {100, 100}, 25, {SoundCuts(), clip(100)}, -1408,
       {EncodeSound(-1408, 192128), CopySound(1, 192128, 334464), EncodeSound(334464, 336512)}},
      {"nothing copies", {104, 104}, 24, {SoundCuts(), SoundCuts()}, -1024, {EncodeSound(-1024, 353280)}},
  };
  for (const Case& c : cases) {
    const Timeline t = Plan(c.frames, c.transition);
    const SoundPlan plan = PlanSound(t, Rational{25, 1}, 48000, 1024, c.cuts);
    EXPECT_EQ(plan.firstPacket, c.firstPacket) << c.what;
    EXPECT_EQ(plan.samples, t.total * 1920) << c.what;
    ASSERT_EQ(plan.spans.size(), c.spans.size()) << c.what;
    for (size_t k = 0; k < plan.spans.size(); ++k)
      EXPECT_TRUE(plan.spans[k] == c.spans[k])
          << c.what << ": span " << k << " is " << (plan.spans[k].copy ? "copy " : "encode ") << plan.spans[k].input
          << " [" << plan.spans[k].from << ", " << plan.spans[k].to << ")";
  }
}

}  // namespace
