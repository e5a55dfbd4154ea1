// The mirol binary run as a user runs it: every frame it writes must decode
// (through a decoder of the test's own) to the plain reference rendering of
// the frame entry at progress k / (N - 1).
#include <gtest/gtest.h>
#include <png.h>
#include <pty.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "easing.h"
#include "frame.h"
#include "frames.h"
#include "host_records.h"
#include "pictures_io.h"
#include "run_tool.h"
#include "smooth_frames.h"

using namespace tool_test;
namespace fs = std::filesystem;

namespace {

// The generator is seeded, and mt19937's sequence is fixed by the C++ standard, so one size and
// seed give the same bytes on every run. Different seeds give unrelated pictures, so a pixel taken
// from the wrong source, or one place off, shows up in a comparison.
Picture Noise(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  // Widening the first factor makes the whole product a size_t one; 37 x 23 gives 2553 bytes.
  Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (auto& b : p.rgb) b = static_cast<uint8_t>(rng());
  return p;
}

// A picture as a test frame (rows padded to 4 bytes), and back.
testing_frames::Frame FrameOf(const Picture& picture) {
  testing_frames::Frame frame(picture.width, picture.height);
  const size_t row = static_cast<size_t>(picture.width) * 3;
  // Rows are copied one at a time because the strides differ: 37 pixels are 111 bytes in a Picture
  // but 112 in the frame. One copy of the whole block would shift each row after the first.
  for (int32_t y = 0; y < picture.height; ++y) std::memcpy(frame.at(0, y), &picture.rgb[y * row], row);
  return frame;
}

// The inverse of FrameOf: the padding is dropped, so later comparisons see pixel bytes alone and
// alignment bytes cannot make two equal pictures differ.
Picture PictureOf(testing_frames::Frame& frame) {
  const size_t row = static_cast<size_t>(frame.width) * 3;
  Picture result{frame.width, frame.height, std::vector<uint8_t>(row * frame.height)};
  for (int32_t y = 0; y < frame.height; ++y) std::memcpy(&result.rgb[y * row], frame.at(0, y), row);
  return result;
}

// The frame at progress from the plain reference, whole frame as the rectangle.
Picture ReferenceFrameAt(const Picture& first, const Picture& second, uint32_t cornerBit, bool reverse,
                         float progress) {
  using namespace testing_frames;
  // The output takes the size of the first picture, and so does the region below; callers pass two
  // pictures of one size.
  Frame out(first.width, first.height);
  Call call;
  call.optionFlags = cornerBit;
  call.reverseFlag = reverse ? 1 : 0;
  call.progressBits = BitsOf(progress);
  call.regionWidth = first.width;
  call.regionHeight = first.height;
  ApplyReference(call, out, FrameOf(first), FrameOf(second));
  return PictureOf(out);
}

// The frame at progress in the smooth style, drawn through the frame
// interface.
Picture SmoothFrameAt(const Picture& first, const Picture& second, uint32_t cornerBit, bool reverse,
                      float progress, float shadow) {
  testing_frames::Frame out =
      testing_frames::SmoothApplied(FrameOf(first), FrameOf(second), progress, cornerBit, reverse, shadow);
  return PictureOf(out);
}

// Frame k of count from the plain reference.
Picture ReferenceFrame(const Picture& first, const Picture& second, uint32_t cornerBit, bool reverse, int32_t k,
                       int32_t count) {
  // Both operands are converted before the one division, so the result is k / (count - 1) rounded
  // once to single precision, and the last frame is exactly 1. Count must be at least 2; with 1
  // this would be 0 / 0. Frame 1 of 6 is 1 / 5, that is 0.2f.
  return ReferenceFrameAt(first, second, cornerBit, reverse, static_cast<float>(k) / static_cast<float>(count - 1));
}

// Pixel-exact comparison that names the first differing pixel.
::testing::AssertionResult SamePicture(const Picture& actual, const Picture& expected) {
  // The sizes are compared first because the loop below indexes expected.rgb by the length of
  // actual.rgb.
  if (actual.width != expected.width || actual.height != expected.height)
    return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                         << expected.width << "x" << expected.height;
  for (size_t i = 0; i < actual.rgb.size(); ++i)
    if (actual.rgb[i] != expected.rgb[i]) {
      // The byte index is turned back into a position: at width 37, byte 115 is pixel 38, which is
      // column 1 of row 1, channel 1.
      const size_t pixel = i / 3;
      // The int braces make the channel values print as numbers; a uint8_t would be streamed as a
      // character.
      return ::testing::AssertionFailure() << "pixel (" << pixel % actual.width << ", " << pixel / actual.width
                                           << ") channel " << i % 3 << " is " << int{actual.rgb[i]} << ", expected "
                                           << int{expected.rgb[i]};
    }
  return ::testing::AssertionSuccess();
}

// A decoding error is recorded with EXPECT because gtest's ASSERT macros need a function returning
// void. The test goes on with whatever the decoder left in p, so look at the first failure
// reported, not at the picture mismatch that may follow it.
Picture LoadOutput(const fs::path& path) {
  Picture p;
  const std::string why = DecodeRgbPng(ReadBytes(path), p);
  EXPECT_EQ(why, "") << path;
  return p;
}

// A cut of picture from column x0, row y0, width x height.
Picture Crop(const Picture& picture, int32_t x0, int32_t y0, int32_t width, int32_t height) {
  // The pixel buffer starts empty and grows by one row per pass. The rectangle must lie inside the
  // picture, so the caller asserts the size of the sheet before cutting cells from it.
  Picture c{width, height, {}};
  for (int32_t y = 0; y < height; ++y) {
    // Pictures are row-major without padding, 3 bytes a pixel. In a sheet 98 pixels wide, a cell
    // at (8, 8) starts at byte (8 * 98 + 8) * 3 = 2376.
    const auto start = picture.rgb.begin() + ((y0 + y) * picture.width + x0) * 3;
    c.rgb.insert(c.rgb.end(), start, start + width * 3);
  }
  return c;
}

// Ties a word accepted by --corner to the option bit that asks the reference for the same corner,
// so one entry drives both the command and its expected picture.
struct CornerCase {
  const char* name;
  uint32_t bit;
};
// Tests that leave out --corner expect 0x40, the top-left entry, as the default.
const CornerCase kCorners[] = {
    {"top-right", 0x10}, {"bottom-right", 0x20}, {"top-left", 0x40}, {"bottom-left", 0x80}};

// An odd width, so rows carry alignment bytes in the host layout.
constexpr int32_t kWidth = 37, kHeight = 23;

// gtest builds a new fixture for each test, so each starts with its own scratch folder holding
// a.png, b.png and an empty out folder. Those three names are the base of the folder checks below:
// whatever else Names() returns was made by the run. The two pictures stay in memory as well, so
// expected frames are computed from the original pixels and not from files read back.
struct ToolTest : ::testing::Test {
  ScratchFolder folder;
  Picture first = Noise(kWidth, kHeight, 1), second = Noise(kWidth, kHeight, 2);
  void SetUp() override {
    WriteBytes(folder.path / "a.png", EncodeRgbPng(first));
    WriteBytes(folder.path / "b.png", EncodeRgbPng(second));
    fs::create_directory(folder.path / "out");
  }
  // Runs the tool on the scratch folder, so relative names in args refer to files there, and hands
  // back the exit status with the two output streams kept apart.
  Outcome Mirol(const std::vector<std::string>& args) { return RunMirol(args, folder.path); }
};

TEST_F(ToolTest, FramesMatchTheReferenceForEveryCornerBothWays) {
  constexpr int32_t kFrames = 6;  // progress k / 5: none of them a short binary fraction
  for (const CornerCase& corner : kCorners) {
    for (bool reverse : {false, true}) {
      SCOPED_TRACE(std::string(corner.name) + (reverse ? " reversed" : ""));
      // The folder is emptied for each of the eight rounds, so a frame left by the previous corner
      // or direction cannot stand in for one this run failed to write.
      fs::remove_all(folder.path / "out");
      fs::create_directory(folder.path / "out");
      // Three jobs share six frames, so frames can finish in any order, yet each must land under
      // its own number.
      std::vector<std::string> args = {"render", "a.png", "b.png", "-o", "out/f_%02d.png", "--frames",
                                       std::to_string(kFrames), "--corner", corner.name, "--jobs", "3", "--quiet"};
      if (reverse) args.push_back("--reverse");
      const Outcome run = Mirol(args);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      // The whole listing is compared, so a missing frame, an extra one or a leftover temporary
      // file fails the test. The single "0" put before k matches %02d only while k is below 10.
      std::set<std::string> expectedNames = {"a.png", "b.png", "out"};
      for (int32_t k = 0; k < kFrames; ++k) expectedNames.insert("out/f_0" + std::to_string(k) + ".png");
      EXPECT_EQ(folder.Names(), expectedNames);
      // The end frames are held against the input pictures themselves, which needs no reference:
      // progress 0 must give the first picture and progress 1 the second, whatever the corner or
      // direction.
      EXPECT_TRUE(SamePicture(LoadOutput(folder.path / "out/f_00.png"), first));
      EXPECT_TRUE(SamePicture(LoadOutput(folder.path / "out/f_05.png"), second));
      for (int32_t k = 1; k < kFrames - 1; ++k)
        EXPECT_TRUE(SamePicture(LoadOutput(folder.path / ("out/f_0" + std::to_string(k) + ".png")),
                                ReferenceFrame(first, second, corner.bit, reverse, k, kFrames)))
            << "frame " << k;
    }
  }
}

TEST_F(ToolTest, SmoothStyleAndItsShadow) {
  constexpr int32_t kFrames = 5;
  // Each row gives the shadow twice, as option text and as the float the expected frame is drawn
  // with. In the second row the text is null, so the option is left out and 0.5f pins the tool's
  // default strength.
  const struct { const char* corner; uint32_t bit; bool reverse; const char* shadow; float value; } cases[] = {
      {"bottom-right", 0x20, true, "0.3", 0.3f}, {"top-left", 0x40, false, nullptr, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.corner);
    fs::remove_all(folder.path / "out");
    fs::create_directory(folder.path / "out");
    std::vector<std::string> args = {"render", "a.png", "b.png", "-o", "out/s_%d.png", "--frames",
                                     std::to_string(kFrames), "--corner", c.corner, "--style", "smooth", "-q"};
    if (c.reverse) args.push_back("--reverse");
    if (c.shadow) args.insert(args.end(), {"--shadow", c.shadow});
    const Outcome run = Mirol(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // With 5 frames the progress values are 0, 0.25, 0.5, 0.75 and 1; the ends are drawn by the
    // smooth code too, not taken from the inputs.
    for (int32_t k = 0; k < kFrames; ++k)
      EXPECT_TRUE(SamePicture(LoadOutput(folder.path / ("out/s_" + std::to_string(k) + ".png")),
                              SmoothFrameAt(first, second, c.bit, c.reverse,
                                            static_cast<float>(k) / (kFrames - 1), c.value)))
          << "frame " << k;
  }
  // --style exact is the default's frames; the sheet takes the style too.
  ASSERT_EQ(Mirol({"render", "a.png", "b.png", "-o", "out/e.png", "--at", "0.4", "--style", "exact", "-q"}).status, 0);
  // The command names no corner and no direction, so the expected frame is the top-left one, not
  // reversed.
  EXPECT_TRUE(SamePicture(LoadOutput(folder.path / "out/e.png"), ReferenceFrameAt(first, second, 0x40, false, 0.4f)));
  ASSERT_EQ(Mirol({"sheet", "a.png", "b.png", "-o", "out/exact.png", "-q"}).status, 0);
  ASSERT_EQ(Mirol({"sheet", "a.png", "b.png", "-o", "out/smooth.png", "--style", "smooth", "-q"}).status, 0);
  // Only a difference is asked for here, which shows that --style reaches the sheet; the smooth
  // pixels themselves are checked frame by frame above.
  EXPECT_NE(ReadBytes(folder.path / "out/exact.png"), ReadBytes(folder.path / "out/smooth.png"));

  // The refused values cover both sides of the range, a wrong letter case and text that is no
  // number. "nan" has its own row because NaN compares false with both bounds, so a test for
  // "below 0 or above 1" would not catch it.
  const struct { std::vector<std::string> args; std::string err; } errors[] = {
      {{"--style", "soft"}, "mirol: --style must be exact or smooth, not 'soft' (see 'mirol render --help')\n"},
      {{"--style", "Smooth"}, "mirol: --style must be exact or smooth, not 'Smooth' (see 'mirol render --help')\n"},
      {{"--shadow", "1.5"}, "mirol: --shadow must be a number from 0 to 1, not '1.5' (see 'mirol render --help')\n"},
      {{"--shadow", "-0.1"}, "mirol: --shadow must be a number from 0 to 1, not '-0.1' (see 'mirol render --help')\n"},
      {{"--shadow", "nan"}, "mirol: --shadow must be a number from 0 to 1, not 'nan' (see 'mirol render --help')\n"},
      {{"--shadow", "half"}, "mirol: --shadow must be a number from 0 to 1, not 'half' (see 'mirol render --help')\n"},
  };
  for (const auto& e : errors) {
    // In the two --style rows the option ends up on the command line twice, and the expected
    // message quotes the second value.
    std::vector<std::string> args = {"render", "a.png", "b.png", "-o", "out/x_%d.png", "--style", "smooth"};
    args.insert(args.end(), e.args.begin(), e.args.end());
    const Outcome run = Mirol(args);
    // Status 2 marks a usage error; a run refused because its output exists ends with 1, as the
    // demo test shows.
    EXPECT_EQ(run.status, 2) << e.args[1];
    EXPECT_EQ(run.err, e.err);
  }
}

// The smooth style aimed (frame.h's PeelRequest), through the frame
// interface, at the progress given.
Picture AimedFrameAt(const Picture& first, const Picture& second, mirol::Corner corner, bool aimed, float angle,
                     float radius, float progress) {
  testing_frames::Frame a = FrameOf(first), b = FrameOf(second), out(first.width, first.height);
  // Only the fields named here are set and the rest keep the request's defaults. No shadow
  // strength is given, so the command this is compared with, which passes --shadow 0.5, has to
  // agree with what the request starts with.
  mirol::PeelRequest request;
  request.progress = progress;
  request.corner = corner;
  request.style = mirol::Style::kSmooth;
  request.aimed = aimed;
  request.angle = angle;
  request.radius = radius;
  // Each picture is described by its pointer, size, stride and 3 bytes per pixel. The stride is
  // passed on its own because rows are padded: 112 bytes at width 37, not 111. The last one is
  // written to.
  mirol::DrawFrame(request, {a.bytes.data(), a.width, a.height, a.stride, 3},
                   {b.bytes.data(), b.width, b.height, b.stride, 3}, {out.bytes.data(), out.width, out.height, out.stride, 3});
  return PictureOf(out);
}

// --angle, --radius and --easing: every frame is the frame interface's at
// the eased progress, in the smooth style aimed, or in the exact style with
// --easing alone; the values the options refuse are usage errors that name
// the option.
TEST_F(ToolTest, AngleRadiusAndEasing) {
  constexpr int32_t kFrames = 5;
  // The expected curves come from the same ParseEasing and Eased that are linked into this test,
  // so it shows that the command applies the named curve to its progress, not that the curve
  // itself is right. The custom curve has Y values of -0.2 and 1.4: Y may leave the range 0 to 1,
  // while X may not, as an error row below shows.
  Easing easeInOut, easeIn, custom;
  ASSERT_EQ(ParseEasing("ease-in-out", easeInOut), "");
  ASSERT_EQ(ParseEasing("ease-in", easeIn), "");
  ASSERT_EQ(ParseEasing("cubic-bezier:0.3,-0.2,0.7,1.4", custom), "");
  // The -1e30 row expects the angle reduced by fmod in double, which is exact, and only then
  // narrowed to float. Narrowing first would move the value by far more than a full turn and give
  // another direction. The --radius row is not aimed: without --angle the corner still sets the
  // direction. A null easing leaves the progress as it is.
  const struct {
    std::vector<std::string> args;
    bool aimed;
    float angle, radius;
    mirol::Corner corner;
    const Easing* easing;
  } cases[] = {
      {{"--angle", "200", "--radius", "0.1", "--easing", "ease-in-out"}, true, 200.0f, 0.1f, mirol::Corner::kTopLeft,
       &easeInOut},
      {{"--angle", "-1e30"}, true, static_cast<float>(std::fmod(-1e30, 360.0)), 0.0f, mirol::Corner::kTopLeft, nullptr},
      {{"--radius", "0.25", "--corner", "bottom-right", "--easing", "cubic-bezier:0.3,-0.2,0.7,1.4"}, false, 0.0f,
       0.25f, mirol::Corner::kBottomRight, &custom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    fs::remove_all(folder.path / "out");
    fs::create_directory(folder.path / "out");
    std::vector<std::string> args = {"render", "a.png", "b.png", "-o", "out/s_%d.png", "--frames",
                                     std::to_string(kFrames), "--style", "smooth", "--shadow", "0.5", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = Mirol(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (int32_t k = 0; k < kFrames; ++k) {
      // The quotient is formed first and eased afterwards, in single precision, so the expected
      // progress follows from the frame number alone.
      const float t = static_cast<float>(k) / (kFrames - 1);
      EXPECT_TRUE(SamePicture(LoadOutput(folder.path / ("out/s_" + std::to_string(k) + ".png")),
                              AimedFrameAt(first, second, c.corner, c.aimed, c.angle, c.radius,
                                           c.easing ? Eased(*c.easing, t) : t)))
          << "frame " << k;
    }
  }
  // The exact style eased: the module's frames at the eased progress.
  ASSERT_EQ(Mirol({"render", "a.png", "b.png", "-o", "out/e_%d.png", "--frames", "4", "--easing", "ease-in", "-q"})
                .status,
            0);
  // The progress values before easing are 0, 1/3, 2/3 and 1. The reference knows nothing of
  // easing; it is simply handed the eased value.
  for (int32_t k = 0; k < 4; ++k)
    EXPECT_TRUE(SamePicture(LoadOutput(folder.path / ("out/e_" + std::to_string(k) + ".png")),
                            ReferenceFrameAt(first, second, 0x40, false, Eased(easeIn, static_cast<float>(k) / 3.0f))))
        << "frame " << k;
  // A sheet takes them too, and differs from the corner's.
  ASSERT_EQ(Mirol({"sheet", "a.png", "b.png", "-o", "out/corner.png", "--style", "smooth", "-q"}).status, 0);
  ASSERT_EQ(Mirol({"sheet", "a.png", "b.png", "-o", "out/aimed.png", "--style", "smooth", "--angle", "90", "-q"}).status, 0);
  // Both sheets are smooth and differ in --angle alone, so equal files would mean the option was
  // dropped on the way to the sheet.
  EXPECT_NE(ReadBytes(folder.path / "out/corner.png"), ReadBytes(folder.path / "out/aimed.png"));

  const std::string help = " (see 'mirol render --help')\n";
  // Two rows turn on number limits. 1e999 is too large for a double and becomes infinity, so it is
  // refused like "inf". 1e-60 is above 0 as a double but becomes 0 in single precision, so it is
  // refused as not above 0. The last three rows hold valid numbers whose options do not go
  // together.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } errors[] = {
      {{"--style", "smooth", "--angle", "nan"}, "--angle must be a number of degrees, not 'nan'"},
      {{"--style", "smooth", "--angle", "inf"}, "--angle must be a number of degrees, not 'inf'"},
      {{"--style", "smooth", "--angle", "ten"}, "--angle must be a number of degrees, not 'ten'"},
      {{"--style", "smooth", "--angle", "1e999"}, "--angle must be a number of degrees, not '1e999'"},
      {{"--style", "smooth", "--radius", "0"}, "--radius must be a number above 0 and at most 0.5, not '0'"},
      {{"--style", "smooth", "--radius", "0.51"}, "--radius must be a number above 0 and at most 0.5, not '0.51'"},
      {{"--style", "smooth", "--radius", "-0.1"}, "--radius must be a number above 0 and at most 0.5, not '-0.1'"},
      {{"--style", "smooth", "--radius", "nan"}, "--radius must be a number above 0 and at most 0.5, not 'nan'"},
      {{"--style", "smooth", "--radius", "1e-60"}, "--radius must be a number above 0 and at most 0.5, not '1e-60'"},
      {{"--easing", "bounce"},
       "--easing must be linear, ease, ease-in, ease-out, ease-in-out or cubic-bezier:X1,Y1,X2,Y2, not 'bounce'"},
      {{"--easing", "cubic-bezier:0.1,0.2,0.3"},
       "--easing cubic-bezier takes four numbers X1,Y1,X2,Y2, not 'cubic-bezier:0.1,0.2,0.3'"},
      {{"--easing", "cubic-bezier:0.1,0.2,0.3,0.4,0.5"},
       "--easing cubic-bezier takes four numbers X1,Y1,X2,Y2, not 'cubic-bezier:0.1,0.2,0.3,0.4,0.5'"},
      {{"--easing", "cubic-bezier:a,0,1,1"}, "--easing cubic-bezier takes four numbers X1,Y1,X2,Y2, not 'cubic-bezier:a,0,1,1'"},
      {{"--easing", "cubic-bezier:0.2,nan,1,1"},
       "--easing cubic-bezier takes four numbers X1,Y1,X2,Y2, not 'cubic-bezier:0.2,nan,1,1'"},
      {{"--easing", "cubic-bezier:1.5,0,1,1"},
       "--easing cubic-bezier's X1 and X2 must be from 0 to 1, not 'cubic-bezier:1.5,0,1,1'"},
      {{"--angle", "30"}, "--angle is the smooth style's: add --style smooth"},
      {{"--style", "exact", "--radius", "0.1"}, "--radius is the smooth style's: add --style smooth"},
      {{"--style", "smooth", "--angle", "30", "--corner", "top-right"},
       "--angle and --corner do not go together: the angle sets the direction"},
  };
  for (const auto& e : errors) {
    // No style is set here, unlike in the smooth test's error loop, because the row with --angle
    // alone depends on the default style being exact.
    std::vector<std::string> args = {"render", "a.png", "b.png", "-o", "out/x_%d.png"};
    args.insert(args.end(), e.args.begin(), e.args.end());
    const Outcome run = Mirol(args);
    EXPECT_EQ(run.status, 2) << e.args.back();
    // All of stderr is compared, so a second message or a missing hint to the help fails too.
    EXPECT_EQ(run.err, "mirol: " + e.err + help);
  }
  // A refused command must stop before drawing; this is the name its first frame would have had.
  EXPECT_FALSE(fs::exists(folder.path / "out/x_0.png"));
  // Each rendering command's help and mirol info describe them.
  for (const char* command : {"render", "sheet", "demo", "join"}) {
    const Outcome h = Mirol({command, "--help"});
    for (const char* option : {"--angle DEG", "--radius R", "--easing NAME", "cubic-bezier:X1,Y1,X2,Y2"})
      EXPECT_NE(h.out.find(option), std::string::npos) << command << " " << option;
  }
  const Outcome info = Mirol({"info"});
  for (const char* option : {"--angle DEG", "--radius R", "--easing NAME"})
    EXPECT_NE(info.out.find(option), std::string::npos) << option;
}

TEST_F(ToolTest, DefaultsAreTwentyFiveFramesFromTheTopLeft) {
  const Outcome run = Mirol({"render", "a.png", "b.png", "-o", "out/%d.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "mirol: wrote 25 frames, 37x23: out/0.png .. out/24.png\n");  // summary, but no progress bar
  // The 3 are the two inputs and the out folder.
  EXPECT_EQ(folder.Names().size(), 3u + 25u);
  EXPECT_TRUE(SamePicture(LoadOutput(folder.path / "out/24.png"), second));
  // A frame from the middle is needed to pin the default corner and direction, since the first and
  // last frames look the same for all of them. Frame 7 is at progress 7 / 24.
  EXPECT_TRUE(SamePicture(LoadOutput(folder.path / "out/7.png"), ReferenceFrame(first, second, 0x40, false, 7, 25)));
}

TEST_F(ToolTest, RawStreamHoldsEveryFrameInOrder) {
  constexpr int32_t kFrames = 7;
  // Four jobs may finish frames out of order, but a stream has no names to sort them by, so the
  // tool has to write them in frame order. The count in the text must agree with kFrames.
  const Outcome run = Mirol({"render", "a.png", "b.png", "-o", "-", "--frames", "7", "--corner", "bottom-left",
                         "--reverse", "--jobs", "4", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // A raw frame is bare pixels without header or row padding: 37 * 23 * 3 = 2553 bytes, so seven
  // frames make 17871. The exact length is asserted before slices are cut, which keeps the
  // iterators below inside the output.
  const size_t frameBytes = size_t{kWidth} * kHeight * 3;
  ASSERT_EQ(run.out.size(), kFrames * frameBytes);
  for (int32_t k = 0; k < kFrames; ++k) {
    Picture frame{kWidth, kHeight,
                  std::vector<uint8_t>(run.out.begin() + k * frameBytes, run.out.begin() + (k + 1) * frameBytes)};
    EXPECT_TRUE(SamePicture(frame, ReferenceFrame(first, second, 0x80, true, k, kFrames))) << "frame " << k;
  }
  // Writing to "-" must leave the folder as it was, with no file named "-" and no temporary
  // frames.
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"a.png", "b.png", "out"}));
}

// Frame 25 of 32 on 160 x 100 pictures is one where k * (1 / (N - 1)), a
// single-precision value away from k / (N - 1), draws different pixels.
TEST_F(ToolTest, ProgressIsTheExactSinglePrecisionQuotient) {
  const Picture a = Noise(160, 100, 5), b = Noise(160, 100, 6);
  WriteBytes(folder.path / "a160.png", EncodeRgbPng(a));
  WriteBytes(folder.path / "b160.png", EncodeRgbPng(b));
  const Outcome run = Mirol({"render", "a160.png", "b160.png", "-o", "-", "--frames", "32", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t frameBytes = size_t{160} * 100 * 3;
  ASSERT_EQ(run.out.size(), 32 * frameBytes);
  // Each frame is 48000 bytes, so frame 25 starts at byte 1200000; the length asserted above
  // covers it.
  Picture frame{160, 100, std::vector<uint8_t>(run.out.begin() + 25 * frameBytes, run.out.begin() + 26 * frameBytes)};
  EXPECT_TRUE(SamePicture(frame, ReferenceFrame(a, b, 0x40, false, 25, 32)));
}

TEST_F(ToolTest, SheetHoldsTheFramesInAGrid) {
  const Outcome run = Mirol({"sheet", "a.png", "b.png", "-o", "out/sheet.png", "--frames", "5", "--columns", "2",
                         "--corner", "top-right", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Picture sheet = LoadOutput(folder.path / "out/sheet.png");
  // 2 columns and 3 rows of 37 x 23 cells, 8 pixels apart and around, each
  // with a 20-pixel label strip below it.
  ASSERT_EQ(sheet.width, 2 * kWidth + 3 * 8);
  // For 37 x 23 frames this gives 43 rows per cell with its label, so 3 * 43 + 32 = 161, and the
  // width is 98. Both are asserted first because the cells are cut at positions computed from
  // them.
  ASSERT_EQ(sheet.height, 3 * (kHeight + 20) + 4 * 8);
  for (int32_t k = 0; k < 5; ++k) {
    // Cells fill row by row. Cell 3 is in column 1 of row 1, so it starts at x = 8 + 45 = 53 and y
    // = 8 + 51 = 59. The crop stops above the label strip, so the label's drawing is not compared.
    const Picture cell = Crop(sheet, 8 + (k % 2) * (kWidth + 8), 8 + (k / 2) * (kHeight + 20 + 8), kWidth, kHeight);
    EXPECT_TRUE(SamePicture(cell, ReferenceFrame(first, second, 0x10, false, k, 5))) << "cell " << k;
  }
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"a.png", "b.png", "out", "out/sheet.png"}));
}

TEST_F(ToolTest, SheetShrinksLargeFramesByAWholeFactor) {
  // 1300 x 30 frames are shrunk by 3 to cells of 434 x 10.
  WriteBytes(folder.path / "wide1.png", EncodeRgbPng(Noise(1300, 30, 3)));
  WriteBytes(folder.path / "wide2.png", EncodeRgbPng(Noise(1300, 30, 4)));
  const Outcome run = Mirol({"sheet", "wide1.png", "wide2.png", "-o", "s.png", "--frames", "3", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Picture sheet = LoadOutput(folder.path / "s.png");
  // 1300 / 3 is rounded up to 434, because 433 cell columns cover only 1299 source columns. The
  // three frames share one row, which gives 1334 x 46. Only the size is checked, not the shrunken
  // pixels.
  EXPECT_EQ(sheet.width, 3 * 434 + 4 * 8);
  EXPECT_EQ(sheet.height, 10 + 20 + 2 * 8);
}

TEST_F(ToolTest, InfoShowsTheModulesTextsAndOptions) {
  const Outcome run = Mirol({"info"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The texts are searched for as raw bytes, so this source and the tool's output must use the
  // same encoding. The entries with leading blanks and a line end also hold the table's column
  // layout in place.
  for (const char* text : {"翻頁-底片", "底片", "Va 被條狀地從表面除下，剝落到一角。", "0xF0",
                           "top-right (0x10), bottom-right (0x20), top-left (0x40), bottom-left (0x80)",
                           "0x40 = top-left", "  0xC8      240  the corners offered: top-right, bottom-right, top-left, bottom-left\n",
                           "  0xCC       64  the default corner: top-left\n", "  0xD0       64  the default corner, second copy: top-left\n",
                           "  0x108      40  fixed, read by the host alone"})
    EXPECT_NE(run.out.find(text), std::string::npos) << text << " in\n" << run.out;
}

TEST_F(ToolTest, HelpAndVersion) {
  const Outcome help = Mirol({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"render", "sheet", "info", "demo"}) EXPECT_NE(help.out.find(word), std::string::npos);
  const Outcome renderHelp = Mirol({"render", "--help"});
  EXPECT_EQ(renderHelp.status, 0);
  EXPECT_NE(renderHelp.out.find("composited over black"), std::string::npos);
  EXPECT_NE(renderHelp.out.find("ffmpeg -f rawvideo -pix_fmt rgb24"), std::string::npos);
  const Outcome version = Mirol({"--version"});
  EXPECT_EQ(version.status, 0);
  // Version and output format are compared whole, so this line changes with each release.
  EXPECT_EQ(version.out, "mirol 3.0\n");
  // No command at all and an unknown command are both usage errors.
  EXPECT_EQ(Mirol({}).status, 2);
  EXPECT_EQ(Mirol({"peel"}).status, 2);
}

// --at P renders the one frame at progress P.
TEST_F(ToolTest, OneFrameAtAChosenProgress) {
  // The float is the compiler's reading of the same decimal text, so each row also checks that the
  // tool's number parser arrives at the same single-precision value.
  const struct {
    const char* at;
    float progress;
  } cases[] = {{"0", 0.0f}, {"1", 1.0f}, {"0.3", 0.3f}, {"0.70710678", 0.70710678f}, {"1e-3", 1e-3f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    // All rounds write the same file, so --force is needed from the second one on.
    const Outcome run = Mirol({"render", "a.png", "b.png", "--at", c.at, "-o", "out/one.png", "--corner", "bottom-right",
                               "--force"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The progress is echoed as it was typed, not printed back from the float: "1e-3" stays "1e-3"
    // and 0.70710678 keeps its digits.
    EXPECT_EQ(run.err, "mirol: wrote the frame at progress " + std::string(c.at) + ", 37x23: out/one.png\n");
    EXPECT_TRUE(SamePicture(LoadOutput(folder.path / "out/one.png"), ReferenceFrameAt(first, second, 0x20, false, c.progress)));
  }
  const Outcome raw = Mirol({"render", "a.png", "b.png", "--at", "0.25", "--reverse", "-o", "-"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  // Without --quiet a frame written to a file brings a summary on stderr, as above, but a raw
  // frame on stdout brings none.
  EXPECT_EQ(raw.err, "");
  ASSERT_EQ(raw.out.size(), size_t{kWidth} * kHeight * 3);
  const Picture frame{kWidth, kHeight, std::vector<uint8_t>(raw.out.begin(), raw.out.end())};
  EXPECT_TRUE(SamePicture(frame, ReferenceFrameAt(first, second, 0x40, true, 0.25f)));
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"a.png", "b.png", "out", "out/one.png"}));
}

// P is read straight into single precision. This decimal lies just above
// the midpoint of 25 * (1 / 31) and the float above it, 25 / 31: rounded
// once it is 25 / 31; read as a double first, it is the midpoint, which
// then rounds to the even one, 25 * (1 / 31). On these 160 x 100 pictures
// the two floats draw different pixels.
TEST_F(ToolTest, AtIsRoundedOnceToSinglePrecision) {
  const Picture a = Noise(160, 100, 5), b = Noise(160, 100, 6);
  WriteBytes(folder.path / "a160.png", EncodeRgbPng(a));
  WriteBytes(folder.path / "b160.png", EncodeRgbPng(b));
  const Outcome run = Mirol({"render", "a160.png", "b160.png", "--at", "0.80645158886909484863281250001", "-o", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Picture frame{160, 100, std::vector<uint8_t>(run.out.begin(), run.out.end())};
  // volatile makes the division happen at run time on two floats, so the expected value is the
  // single-precision quotient itself and not something folded at compile time.
  volatile float k = 25.0f, n = 31.0f;
  EXPECT_TRUE(SamePicture(frame, ReferenceFrameAt(a, b, 0x40, false, k / n)));
}

// Each --png-compression writes the same pixels with its own zlib level and
// row filters, and the harder ones make smaller files of the built-in frame.
TEST_F(ToolTest, PngCompressionLevels) {
  // The filters are a set of permitted ones, not a required mix: "fast" may use only type 0, no
  // filtering, "default" types 1 and 2, and "best" may choose among all five. A file passes if
  // each of its rows stays inside its set.
  const struct {
    const char* name;
    int zlibLevel;  // the header's level field: 0 for zlib 1, 1 for 3, 3 for 9
    std::set<int> allowedFilters;
  } levels[] = {{"fast", 0, {0}}, {"default", 1, {1, 2}}, {"best", 3, {0, 1, 2, 3, 4}}};
  std::vector<size_t> sizes;
  Picture pixels;
  for (const auto& level : levels) {
    SCOPED_TRACE(level.name);
    const std::string name = std::string("out/") + level.name + ".PNG";  // any case of .png will do
    // No pictures are named, so the built-in ones are drawn, which the size comparison below
    // relies on.
    const Outcome run = Mirol({"render", "--at", "0.4", "-o", name, "--png-compression", level.name, "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> file = ReadBytes(folder.path / name);
    PngEncoding encoding;
    ASSERT_EQ(InspectPng(file, encoding), "");
    EXPECT_EQ(encoding.zlibLevel, level.zlibLevel);
    for (int filter : encoding.rowFilters) EXPECT_EQ(level.allowedFilters.count(filter), 1u) << "filter " << filter;
    const Picture decoded = LoadOutput(folder.path / name);
    // The first level's pixels become the yardstick for the other two; its own comparison is
    // trivially equal.
    if (pixels.rgb.empty()) pixels = decoded;
    EXPECT_TRUE(SamePicture(decoded, pixels));
    sizes.push_back(file.size());
  }
  // Sizes are in the order of the table: fast, default, best. Each step must be strictly smaller,
  // so two levels that produced the same file would fail.
  EXPECT_GT(sizes[0], sizes[1]);
  EXPECT_GT(sizes[1], sizes[2]);
  // The sheet and the demo write theirs the same way.
  ASSERT_EQ(Mirol({"sheet", "a.png", "b.png", "-o", "out/s.png", "--png-compression", "best", "-q"}).status, 0);
  // The test does not create the show folder; the demo makes it. With two frames, frame_001.png is
  // the last one.
  ASSERT_EQ(Mirol({"demo", "-o", "show", "--frames", "2", "--png-compression", "fast", "-q"}).status, 0);
  PngEncoding sheet, demo;
  ASSERT_EQ(InspectPng(ReadBytes(folder.path / "out/s.png"), sheet), "");
  ASSERT_EQ(InspectPng(ReadBytes(folder.path / "show/frame_001.png"), demo), "");
  EXPECT_EQ(sheet.zlibLevel, 3);
  EXPECT_EQ(demo.zlibLevel, 0);
}

// `mirol help COMMAND` is that command's --help; the parser's own
// complaints come out in the tool's words, as usage errors.
TEST_F(ToolTest, HelpCommandAndOptionSyntaxErrors) {
  for (const char* command : {"render", "sheet", "info", "demo"}) {
    const Outcome viaHelp = Mirol({"help", command}), viaOption = Mirol({command, "--help"});
    EXPECT_EQ(viaHelp.status, 0) << command;
    EXPECT_EQ(viaHelp.out, viaOption.out) << command;
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(viaHelp.out.rfind(std::string("Usage: mirol ") + command, 0), 0u) << viaHelp.out;
  }
  EXPECT_EQ(Mirol({"help"}).out, Mirol({"--help"}).out);
  // The rows also fix how options are named in messages: the short -o is reported as --output, and
  // "--frames=" with nothing after the sign counts as a missing value, not as an empty one. Each
  // hint points to the help of the command in use, or to the general help when none was
  // recognised.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"help", "peel"}, "mirol: unknown command 'peel' (see 'mirol --help')\n"},
      {{"--colour"}, "mirol: unknown option '--colour' (see 'mirol --help')\n"},
      {{"render", "-o"}, "mirol: option --output needs a value (see 'mirol render --help')\n"},
      {{"sheet", "a.png", "b.png", "-o", "s.png", "--frames="}, "mirol: option --frames needs a value (see 'mirol sheet --help')\n"},
      {{"render", "-o", "-", "--reverse=yes"}, "mirol: option --reverse takes no value (see 'mirol render --help')\n"},
      {{"demo", "extra"}, "mirol: unexpected argument 'extra' (see 'mirol demo --help')\n"},
  };
  for (const auto& c : cases) {
    const Outcome run = Mirol(c.args);
    EXPECT_EQ(run.status, 2) << c.args[0];
    EXPECT_EQ(run.err, c.err);
    // Complaints belong on stderr alone, so a script reading stdout gets no stray text.
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"a.png", "b.png", "out"}));
}

// The built-in pictures: the demo's frames run from its first picture to its
// second through the reference's frames, and its sheet is 4 x 3 full cells.
TEST_F(ToolTest, DemoWritesFramesAndSheetOfTheBuiltInPictures) {
  const Outcome run = Mirol({"demo", "-o", "show"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");  // no terminal: no progress bar
  // The demo reports what it wrote on stdout, while render keeps its summary on stderr.
  EXPECT_NE(run.out.find("show/frame_000.png .. show/frame_024.png"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("show/sheet.png"), std::string::npos) << run.out;
  // Expected names are struck off one by one, each required to be there, and what remains must be
  // just the fixture's three entries. That catches missing and surplus files alike and names the
  // missing one.
  std::set<std::string> names = folder.Names();
  for (const char* name : {"show", "show/first.png", "show/second.png", "show/sheet.png"}) EXPECT_EQ(names.erase(name), 1u) << name;
  for (int k = 0; k < 25; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "show/frame_%03d.png", k);
    EXPECT_EQ(names.erase(name), 1u) << name;
  }
  EXPECT_EQ(names, (std::set<std::string>{"a.png", "b.png", "out"}));

  const Picture a = LoadOutput(folder.path / "show/first.png"), b = LoadOutput(folder.path / "show/second.png");
  EXPECT_EQ(a.width, 640);
  EXPECT_EQ(a.height, 360);
  // If the two built-in pictures were equal, the frame checks below would pass without proving
  // anything.
  EXPECT_NE(a.rgb, b.rgb);
  EXPECT_TRUE(SamePicture(LoadOutput(folder.path / "show/frame_000.png"), a));
  EXPECT_TRUE(SamePicture(LoadOutput(folder.path / "show/frame_024.png"), b));
  // Frame 9 of 25 is at progress 0.375. The expected frame is drawn from the pictures the demo
  // saved, so those must be the very pixels it rendered from.
  EXPECT_TRUE(SamePicture(LoadOutput(folder.path / "show/frame_009.png"), ReferenceFrame(a, b, 0x40, false, 9, 25)));
  const Picture sheet = LoadOutput(folder.path / "show/sheet.png");
  // The cells keep the full 640 x 360 size, so the sheet is 2600 x 1172. Its 12 cells are a count
  // of their own, apart from the 25 frames written as files.
  EXPECT_EQ(sheet.width, 4 * 640 + 5 * 8);
  EXPECT_EQ(sheet.height, 3 * (360 + 20) + 4 * 8);

  // Run again: nothing is replaced without --force, and with it all is.
  const auto before = ReadBytes(folder.path / "show/sheet.png");
  const Outcome again = Mirol({"demo", "-o", "show", "--quiet"});
  // Refusing to overwrite is a failed run, status 1, not a usage error, status 2.
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already exists (use --force to replace it)"), std::string::npos) << again.err;
  // The corner is changed so that the replaced sheet must differ; with the same options a new file
  // could not be told from the old one.
  const Outcome forced = Mirol({"demo", "-o", "show", "-q", "--force", "--corner", "bottom-right"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out + forced.err, "");  // quiet is silent
  EXPECT_NE(ReadBytes(folder.path / "show/sheet.png"), before);
  // Fixture entries, the two pictures with their sheet and folder, and the frames: the forced run
  // replaces files and adds none.
  EXPECT_EQ(folder.Names().size(), 3u + 4u + 25u);

  // render without FIRST and SECOND uses the same pictures.
  const Outcome builtIn = Mirol({"render", "-o", "-", "--frames", "2", "--quiet"});
  ASSERT_EQ(builtIn.status, 0) << builtIn.err;
  ASSERT_EQ(builtIn.out.size(), 2u * 640 * 360 * 3);
  // Only the first of the two frames is compared, and the length asserted above ensures it is
  // there. The cast matters: char may be signed, and then a byte of 255 would read as -1 and not
  // equal the uint8_t.
  EXPECT_TRUE(std::equal(a.rgb.begin(), a.rgb.end(), reinterpret_cast<const uint8_t*>(builtIn.out.data())));
}

// The progress bar appears on a terminal and only there.
TEST_F(ToolTest, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
  for (bool quiet : {false, true}) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // ttyname returns a pointer to a buffer that later calls may overwrite, so the name is copied
    // at once.
    const std::string slaveName = ttyname(slave);
    std::vector<std::string> args = {"render", "a.png", "b.png", "-o", "-", "--frames", "40"};
    if (quiet) args.push_back("--quiet");
    // The raw frames go to /dev/null and stderr goes to the terminal, so what is read back is the
    // tool's messages alone.
    const pid_t pid = Spawn(args, folder.path, "/dev/null", slaveName);
    // The parent's own handle has to go, or the terminal would stay open after the child ends and
    // the loop below would wait for ever.
    close(slave);
    std::string seen;
    char buffer[4096];
    for (;;) {  // read until the terminal closes with the child
      // On Linux a read here fails with an error, not with 0, once the last user of the other side
      // is gone, so both count as the end. Reading comes before Wait because a child writing to a
      // full terminal buffer would block and not exit.
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      seen.append(buffer, static_cast<size_t>(got));
    }
    close(master);
    EXPECT_EQ(Wait(pid), 0);
    if (quiet) {
      EXPECT_EQ(seen, "");
    } else {
      // The final state of the bar must be shown, all 40 frames counted, along with a rate and the
      // time left.
      EXPECT_NE(seen.find("40/40 frames"), std::string::npos) << seen;
      EXPECT_NE(seen.find("fps"), std::string::npos) << seen;
      EXPECT_NE(seen.find("left"), std::string::npos) << seen;
    }
  }
}

// An interrupted run takes back every frame it had written.
TEST_F(ToolTest, InterruptedRunLeavesNothing) {
  // One job and 20000 frames keep the run going long enough for the signal to arrive while it is
  // still writing.
  const pid_t pid = Spawn({"render", "-o", "out/f_%05d.png", "--frames", "20000", "--jobs", "1"}, folder.path,
                          "/dev/null", "/dev/null");
  // kill treats 0 and negative numbers as process groups or as all processes it may signal, so a
  // failed start must not get as far as the kill below.
  ASSERT_GT(pid, 0);
  // The wait is bounded, so a tool that writes nothing fails the test and does not hang it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(folder.path / "out/f_00003.png") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The fourth frame being there means the run has output to take back; without it an empty folder
  // at the end would prove nothing.
  ASSERT_TRUE(fs::exists(folder.path / "out/f_00003.png"));
  kill(pid, SIGINT);
  // 130 is the shell convention for a run ended by SIGINT: 128 plus signal number 2.
  EXPECT_EQ(Wait(pid), 130);
  // The out folder stays because the fixture made it, not the run.
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"a.png", "b.png", "out"}));
}

}  // namespace
