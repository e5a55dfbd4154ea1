// mirol join run as a user runs it, on small clips made by the ffmpeg tool
// and read back with ffmpeg and ffprobe. Where bytes are compared the clips
// and the output are lossless RGB (FFV1), and every transition frame must be
// the plain reference rendering of the two decoded input frames.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <cmath>
#include <thread>

#include "easing.h"
#include "frame.h"
#include "frames.h"
#include "pictures_io.h"
#include "media_clips.h"
#include "run_tool.h"
#include "smooth_frames.h"

using namespace tool_test;
namespace fs = std::filesystem;

namespace {

// Transition frame k of count from the plain reference or, with smooth, the
// smooth renderer's frame at that shadow.
std::vector<uint8_t> ReferenceFrame(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second, int width,
                                    int height, uint32_t cornerBit, bool reverse, int k, int count,
                                    bool smooth = false, float shadow = 0.5f) {
  using namespace testing_frames;
  Frame a(width, height), b(width, height), out(width, height);
  const size_t row = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    std::memcpy(a.at(0, y), &first[y * row], row);
    std::memcpy(b.at(0, y), &second[y * row], row);
  }
  if (smooth) out = SmoothApplied(a, b, static_cast<float>(k) / static_cast<float>(count - 1), cornerBit, reverse, shadow);
  Call call;
  call.optionFlags = cornerBit;
  call.reverseFlag = reverse ? 1 : 0;
  call.progressBits = BitsOf(static_cast<float>(k) / static_cast<float>(count - 1));
  call.regionWidth = width;
  call.regionHeight = height;
  if (!smooth) ApplyReference(call, out, a, b);
  std::vector<uint8_t> result(row * height);
  for (int y = 0; y < height; ++y) std::memcpy(&result[y * row], out.at(0, y), row);
  return result;
}

// Clips shared by the tests, made once: 64x48, 2 s at 25 fps, lossless RGB.
class JoinTest : public ::testing::Test {
 protected:
  static fs::path clips;
  ScratchFolder folder;

  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "mirol-join-clips-XXXXXX").string();
    clips = mkdtemp(pattern.data());
    const std::vector<std::string> rgb = {"-c:v", "ffv1", "-pix_fmt", "bgr0"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
      a.insert(a.end(), b.begin(), b.end());
      return a;
    };
    // a.mkv: 440 Hz; b.mkv: 1000 Hz; silent.mkv: no sound; fast.mkv: 50 fps.
    MakeClip(clips, with({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=2:sample_rate=48000"},
                         with(rgb, {"-c:a", "flac", "a.mkv"})));
    MakeClip(clips, with({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
                          "sine=frequency=1000:duration=2:sample_rate=44100"},
                         with(rgb, {"-c:a", "flac", "b.mkv"})));
    MakeClip(clips, with({"-f", "lavfi", "-i", "rgbtestsrc=size=64x48:rate=25:duration=2"}, with(rgb, {"silent.mkv"})));
    MakeClip(clips, with({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=50:duration=2"}, with(rgb, {"fast.mkv"})));
  }
  static void TearDownTestSuite() { fs::remove_all(clips); }

  static std::string Clip(const std::string& name) { return (clips / name).string(); }
};
fs::path JoinTest::clips;

// With FFV1 every frame is exact: the first input up to the transition, the
// module's frame for the two decoded frames during it (or, in the smooth
// style, the smooth renderer's), then the second input from the
// transition's length on.
TEST_F(JoinTest, TransitionFramesAreTheModulesFramesAndTheRestTheInputs) {
  const auto a = DecodeFrames(Clip("a.mkv"), 64, 48), b = DecodeFrames(Clip("b.mkv"), 64, 48);
  ASSERT_EQ(a.size(), 50u);
  ASSERT_EQ(b.size(), 50u);
  struct Case {
    std::vector<std::string> options;
    int start, count;  // transition's first output frame and its length
    uint32_t corner;
    bool reverse;
    bool smooth = false;
    float shadow = 0.5f;
  } cases[] = {
      {{"--duration", "0.6"}, 35, 15, 0x40, false},
      {{"--duration", "0.4", "--offset", "0.2", "--corner", "bottom-right", "--reverse", "-j", "3"}, 5, 10, 0x20, true},
      {{"--duration", "0.4", "--style", "smooth", "--shadow", "0.8", "--corner", "top-right"}, 40, 10, 0x10, false,
       true, 0.8f},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"join", Clip("a.mkv"), Clip("b.mkv"), "-o", "out.mkv", "--codec", "ffv1", "-f"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = RunMirol(args, folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("out.mkv"), std::string::npos) << run.err;
    const auto out = DecodeFrames(folder.path / "out.mkv", 64, 48);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.start + 50)) << "frames: the first input up to the transition, then the second";
    for (int n = 0; n < static_cast<int>(out.size()); ++n) {
      if (n < c.start) {
        ASSERT_EQ(out[n], a[n]) << "frame " << n << " of the first input";
      } else if (n < c.start + c.count) {
        const int k = n - c.start;
        ASSERT_EQ(out[n], ReferenceFrame(a[n], b[k], 64, 48, c.corner, c.reverse, k, c.count, c.smooth, c.shadow))
            << "transition frame " << k << (c.smooth ? " (smooth)" : "");
        if (k == 0) {
          EXPECT_EQ(out[n], a[n]) << "the transition starts on the outgoing frame";
        }
        if (k == c.count - 1) {
          EXPECT_EQ(out[n], b[k]) << "the transition ends on the incoming frame";
        }
      } else {
        ASSERT_EQ(out[n], b[n - c.start]) << "frame " << n << " of the second input";
      }
    }
  }
}

// The smooth style aimed and eased: each transition frame is the frame
// interface's aimed frame at the eased progress (FFV1, exact); and the
// issue's own command on H.264 clips of one colour each shows the peel
// travelling leftwards and a little up: the incoming colour on the right,
// reaching further left at the bottom than at the top.
TEST_F(JoinTest, AimedAndEasedTransition) {
  const auto a = DecodeFrames(Clip("a.mkv"), 64, 48), b = DecodeFrames(Clip("b.mkv"), 64, 48);
  const Outcome run = RunMirol({"join", Clip("a.mkv"), Clip("b.mkv"), "-o", "out.mkv", "--codec", "ffv1", "--duration",
                                "0.4", "--style", "smooth", "--angle", "200", "--radius", "0.1", "--easing",
                                "ease-in-out", "-f"},
                               folder.path);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = DecodeFrames(folder.path / "out.mkv", 64, 48);
  const int start = 40, count = 10;
  ASSERT_EQ(out.size(), static_cast<size_t>(start + 50));
  Easing easing;
  ASSERT_EQ(ParseEasing("ease-in-out", easing), "");
  for (int k = 0; k < count; ++k) {
    mirol::PeelRequest request;
    request.progress = Eased(easing, static_cast<float>(k) / static_cast<float>(count - 1));
    request.style = mirol::Style::kSmooth;
    request.aimed = true;
    request.angle = 200.0f;
    request.radius = 0.1f;
    std::vector<uint8_t> want(a[start + k].size());
    mirol::DrawFrame(request, {a[start + k].data(), 64, 48, 3 * 64, 3}, {b[k].data(), 64, 48, 3 * 64, 3},
                     {want.data(), 64, 48, 3 * 64, 3});
    EXPECT_EQ(out[start + k], want) << "transition frame " << k;
  }

  MakeClip(folder.path, {"-f", "lavfi", "-i", "color=c=red:size=320x180:rate=25:duration=2", "red.mp4"});
  MakeClip(folder.path, {"-f", "lavfi", "-i", "color=c=blue:size=320x180:rate=25:duration=2", "blue.mp4"});
  const Outcome mp4 = RunMirol({"join", "red.mp4", "blue.mp4", "-o", "out.mp4", "--style", "smooth", "--angle", "200",
                                "--radius", "0.1", "--easing", "ease-in-out"},
                               folder.path);
  ASSERT_EQ(mp4.status, 0) << mp4.err;
  const auto frames = DecodeFrames(folder.path / "out.mp4", 320, 180);
  ASSERT_EQ(frames.size(), 75u);  // 2 s, a one-second transition from 1 s
  // The first column from the right that is still red, in a row.
  const auto edge = [](const std::vector<uint8_t>& f, int y) {
    int x = 319;
    while (x >= 0 && f[3 * (y * 320 + x) + 2] > f[3 * (y * 320 + x)]) --x;
    return x;
  };
  const std::vector<uint8_t>& middle = frames[25 + 12];  // progress 0.5
  EXPECT_GT(edge(middle, 2), 100);
  EXPECT_LT(edge(middle, 2), 280);
  EXPECT_LT(edge(middle, 177), edge(middle, 2) - 20) << "the fold leans: it travels up as well as left";
  // ease-in-out: a quarter of the way through less is uncovered than at an
  // even pace, three quarters through more.
  const auto blue = [](const std::vector<uint8_t>& f) {
    int n = 0;
    for (size_t i = 0; i < f.size(); i += 3) n += f[i + 2] > f[i];
    return n;
  };
  EXPECT_LT(blue(frames[25 + 6]), 320 * 180 / 4);
  EXPECT_GT(blue(frames[25 + 18]), 320 * 180 * 3 / 4);
}

// The default output plays in common players: H.264 in yuv420p, the first
// input's rate, the timeline's frame count and length, and AAC sound.
TEST_F(JoinTest, Mp4IsH264Yuv420WithAacSound) {
  const Outcome run = RunMirol({"join", Clip("a.mkv"), Clip("b.mkv"), "-o", "out.mp4"}, folder.path);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("out.mp4: 3.00 s, 75 frames"), std::string::npos) << run.err;
  const std::string video = Probe(folder.path / "out.mp4", "v:0", "codec_name,pix_fmt,r_frame_rate,nb_read_frames,duration");
  EXPECT_NE(video.find("codec_name=h264"), std::string::npos) << video;
  EXPECT_NE(video.find("pix_fmt=yuv420p"), std::string::npos) << video;
  EXPECT_NE(video.find("r_frame_rate=25/1"), std::string::npos) << video;
  EXPECT_NE(video.find("nb_read_frames=75"), std::string::npos) << video;
  EXPECT_NE(video.find("duration=3.000000"), std::string::npos) << video;
  const std::string sound = Probe(folder.path / "out.mp4", "a:0", "codec_name,sample_rate,channels,duration");
  EXPECT_NE(sound.find("codec_name=aac"), std::string::npos) << sound;
  const double seconds = std::atof(sound.substr(sound.find("duration=") + 9).c_str());
  EXPECT_NEAR(seconds, 3.0, 0.05) << sound;
  EXPECT_EQ(folder.Names(), std::set<std::string>{"out.mp4"});
}

// The container follows OUT's extension, each with its default codecs.
TEST_F(JoinTest, EachContainerGetsItsCodecs) {
  struct Case {
    std::vector<std::string> options;
    const char* video;
    const char* sound;
  } cases[] = {
      {{"-o", "out.mov"}, "h264", "aac"},
      {{"-o", "out.mkv"}, "h264", "aac"},
      {{"-o", "out.webm"}, "vp9", "opus"},
      {{"-o", "vp9.mkv", "--codec", "vp9", "--crf", "40"}, "vp9", "aac"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"join", Clip("a.mkv"), Clip("b.mkv"), "--duration", "0.4"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = RunMirol(args, folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path out = folder.path / c.options[1];
    EXPECT_EQ(Probe(out, "v:0", "codec_name,nb_read_frames"), std::string("codec_name=") + c.video + "\nnb_read_frames=90\n");
    EXPECT_EQ(Probe(out, "a:0", "codec_name"), std::string("codec_name=") + c.sound + "\n");
  }
}

// The outgoing tone alone before the transition, both during it (each at
// half strength in the middle), the incoming one alone after; an input
// without sound is silence, and the sound lasts as long as the video.
TEST_F(JoinTest, SoundCrossfadesOverTheTransition) {
  struct Case {
    const char* second;
    bool sounds;
  } cases[] = {{"b.mkv", true}, {"silent.mkv", false}};
  for (const Case& c : cases) {
    const Outcome run = RunMirol({"join", Clip("a.mkv"), Clip(c.second), "-o", "out.mkv", "-f", "--duration", "1"},
                                 folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<float> s = DecodeSound(folder.path / "out.mkv");
    EXPECT_NEAR(static_cast<double>(s.size()) / 48000.0, 3.0, 0.05) << c.second;
    // Transition from 1 s to 2 s; whole windows of 0.2 s.
    const double before440 = Tone(s, 440, 24000, 33600), before1000 = Tone(s, 1000, 24000, 33600);
    const double mid440 = Tone(s, 440, 67200, 76800), mid1000 = Tone(s, 1000, 67200, 76800);
    const double after440 = Tone(s, 440, 110400, 120000), after1000 = Tone(s, 1000, 110400, 120000);
    EXPECT_GT(before440, 0.08) << c.second;  // lavfi's sine is 1/8 of full scale
    EXPECT_LT(before1000, 0.005) << c.second;
    EXPECT_NEAR(mid440, before440 / 2, before440 * 0.15) << c.second;
    EXPECT_LT(after440, 0.005) << c.second;
    if (c.sounds) {
      EXPECT_NEAR(mid1000, after1000 / 2, after1000 * 0.15) << c.second;
      EXPECT_GT(after1000, 0.08) << c.second;
    } else {
      EXPECT_LT(mid1000, 0.005) << c.second;
      EXPECT_LT(after1000, 0.005) << c.second;
    }
  }
}

// Frames outside the transition keep their YUV samples (lossless H.264
// here); the transition goes through RGB and back with the input's own
// matrix and range, so its first frame matches the same input frame, and
// the output carries the input's colour tags.
TEST_F(JoinTest, ColourKeptThroughTheTransition) {
  for (const char* matrix : {"bt709", "bt470bg"}) {
    MakeClip(folder.path, {"-f", "lavfi", "-i", "smptebars=size=96x64:rate=25:duration=1", "-c:v", "ffv1", "-pix_fmt",
                           "yuv420p", "-colorspace", matrix, "-color_range", "tv", "yuv.mkv"});
    const Outcome run = RunMirol({"join", "yuv.mkv", Clip("b.mkv"), "-o", "out.mkv", "--crf", "0", "--duration", "0.4",
                                  "-f"},
                                 folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto in = DecodeFrames(folder.path / "yuv.mkv", 96, 64, "yuv420p");
    const auto out = DecodeFrames(folder.path / "out.mkv", 96, 64, "yuv420p");
    ASSERT_EQ(out.size(), 15u + 50u);
    EXPECT_EQ(out[14], in[14]) << matrix << ": the frame before the transition";
    // 8-bit RGB and 4:2:0 chroma cost about 1 in luma and 3 in chroma on
    // average over these bars (ffmpeg's own round trip costs the same); the
    // other matrix costs 9 in luma.
    const size_t luma = 96 * 64;
    double lumaError = 0, chromaError = 0;
    for (size_t i = 0; i < in[15].size(); ++i)
      (i < luma ? lumaError : chromaError) += std::abs(out[15][i] - in[15][i]);
    lumaError /= luma;
    chromaError /= static_cast<double>(in[15].size() - luma);
    EXPECT_LT(lumaError, 2.0) << matrix << ": the transition's first frame";
    EXPECT_LT(chromaError, 3.5) << matrix << ": the transition's first frame";
    const std::string tags = Probe(folder.path / "out.mkv", "v:0", "color_space,color_range");
    EXPECT_NE(tags.find(std::string("color_space=") + matrix), std::string::npos) << tags;
    EXPECT_NE(tags.find("color_range=tv"), std::string::npos) << tags;
  }
}

// An input of another matrix is converted to the output's (the first
// input's) outside the transitions too: its frames come out as ffmpeg's own
// conversion gives them, not as its samples were.
TEST_F(JoinTest, AnotherMatrixIsConvertedToTheOutputs) {
  for (const char* matrix : {"bt470bg", "bt709"})
    MakeClip(folder.path, {"-f", "lavfi", "-i", "smptebars=size=96x64:rate=25:duration=1", "-c:v", "ffv1", "-pix_fmt",
                           "yuv420p", "-colorspace", matrix, "-color_range", "tv", std::string(matrix) + ".mkv"});
  MakeClip(folder.path, {"-i", "bt709.mkv", "-vf", "scale=in_color_matrix=bt709:out_color_matrix=bt601", "-c:v",
                         "ffv1", "-pix_fmt", "yuv420p", "expected.mkv"});
  const Outcome run =
      RunMirol({"join", "bt470bg.mkv", "bt709.mkv", "-o", "out.mkv", "--crf", "0", "--duration", "0.2"}, folder.path);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(Probe(folder.path / "out.mkv", "v:0", "color_space").find("bt470bg"), std::string::npos);
  const auto out = DecodeFrames(folder.path / "out.mkv", 96, 64, "yuv420p");
  const auto expected = DecodeFrames(folder.path / "expected.mkv", 96, 64, "yuv420p");
  const auto samples = DecodeFrames(folder.path / "bt709.mkv", 96, 64, "yuv420p");
  ASSERT_EQ(out.size(), 45u);
  auto lumaError = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < 96 * 64; ++i) sum += std::abs(a[i] - b[i]);
    return sum / (96 * 64);
  };
  EXPECT_LT(lumaError(out[40], expected[20]), 2.0);  // 8-bit RGB between costs about 1.5
  EXPECT_GT(lumaError(out[40], samples[20]), 5.0);   // the samples as they were: about 7
}

// Another frame rate is resampled by timestamps: at 25 fps from 50 fps,
// every other frame.
TEST_F(JoinTest, OtherFrameRateTakesTheFrameShowing) {
  const Outcome run = RunMirol({"join", Clip("a.mkv"), Clip("fast.mkv"), "-o", "out.mkv", "--codec", "ffv1",
                                "--duration", "0.4"},
                               folder.path);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto fast = DecodeFrames(Clip("fast.mkv"), 64, 48);
  const auto out = DecodeFrames(folder.path / "out.mkv", 64, 48);
  ASSERT_EQ(fast.size(), 100u);
  ASSERT_EQ(out.size(), 40u + 50u);
  for (int n = 50; n < 90; ++n) ASSERT_EQ(out[n], fast[2 * (n - 40)]) << "frame " << n;
}

// Pictures make a slideshow at 25 fps: each shows --still seconds with the
// transitions; a picture of another size is fitted by --fit.
TEST_F(JoinTest, PicturesMakeASlideshow) {
  auto picture = [](int width, int height, uint8_t shade) {
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    for (size_t i = 0; i < p.rgb.size(); ++i) p.rgb[i] = static_cast<uint8_t>(shade + (i * 7) % 50);
    return p;
  };
  const Picture one = picture(64, 48, 40), two = picture(64, 48, 120), three = picture(32, 48, 200);
  WriteBytes(folder.path / "1.png", EncodeRgbPng(one));
  WriteBytes(folder.path / "2.png", EncodeRgbPng(two));
  WriteBytes(folder.path / "3.png", EncodeRgbPng(three));
  struct Case {
    const char* fit;
    bool bars;
  } cases[] = {{"pad", true}, {"crop", false}};
  for (const Case& c : cases) {
    const Outcome run = RunMirol({"join", "1.png", "2.png", "3.png", "-o", "show.mkv", "--codec", "ffv1", "--still",
                                  "1", "--duration", "0.4", "--fit", c.fit, "-f"},
                                 folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(Probe(folder.path / "show.mkv", "v:0", "r_frame_rate").find("25/1"), std::string::npos);
    EXPECT_EQ(Probe(folder.path / "show.mkv", "a", "codec_name"), "") << "no sound without sound in";
    const auto out = DecodeFrames(folder.path / "show.mkv", 64, 48);
    ASSERT_EQ(out.size(), 3u * 25u - 2u * 10u);
    EXPECT_EQ(out[0], one.rgb);
    for (int k = 0; k < 10; ++k)
      ASSERT_EQ(out[15 + k], ReferenceFrame(one.rgb, two.rgb, 64, 48, 0x40, false, k, 10)) << "transition frame " << k;
    EXPECT_EQ(out[30], two.rgb);
    const std::vector<uint8_t>& last = out.back();
    const bool black = last[0] == 0 && last[1] == 0 && last[2] == 0 && last[3 * 63] == 0;
    EXPECT_EQ(black, c.bars) << c.fit;
  }
}

// 4:2:0 needs even sides: an odd-sized input is cut to even with a note,
// while FFV1 keeps every pixel.
TEST_F(JoinTest, OddSizeIsCutToEvenFor420) {
  MakeClip(folder.path, {"-f", "lavfi", "-i", "testsrc=size=65x49:rate=25:duration=1", "-c:v", "ffv1", "-pix_fmt",
                         "bgr0", "odd.mkv"});
  struct Case {
    const char* output;
    const char* size;
    bool note;
  } cases[] = {{"out.mp4", "width=64\nheight=48", true}, {"out.mkv", "width=65\nheight=49", false}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"join", "odd.mkv", "odd.mkv", "-o", c.output, "--duration", "0.2"};
    if (!c.note) args.insert(args.end(), {"--codec", "ffv1"});
    const Outcome run = RunMirol(args, folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("note: the size 65x49 is cut to 64x48") != std::string::npos, c.note) << run.err;
    EXPECT_NE(Probe(folder.path / c.output, "v:0", "width,height").find(c.size), std::string::npos) << c.output;
  }
}

// Each bad input or choice: one line naming it, exit 1 for failures and 2
// for usage errors, and nothing written.
TEST_F(JoinTest, BadInputsAndChoicesLeaveNothing) {
  WriteBytes(folder.path / "notes.mp4", std::vector<uint8_t>(4000, 'x'));
  MakeClip(folder.path, {"-f", "lavfi", "-i", "sine=duration=1", "tone.m4a"});
  const std::vector<uint8_t> whole = ReadBytes(Clip("a.mkv"));
  WriteBytes(folder.path / "cut.mkv", std::vector<uint8_t>(whole.begin(), whole.begin() + 300));
  WriteBytes(folder.path / "taken.mp4", {1, 2, 3});
  fs::copy_file(Clip("a.mkv"), folder.path / "mine.mkv");
  const std::set<std::string> before = folder.Names();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"missing.mp4", Clip("b.mkv"), "-o", "out.mp4"}, 1, "missing.mp4: No such file or directory"},
      {{Clip("a.mkv"), "notes.mp4", "-o", "out.mp4"}, 1, "notes.mp4: Invalid data found"},
      {{Clip("a.mkv"), "tone.m4a", "-o", "out.mp4"}, 1, "tone.m4a: no video stream"},
      {{"cut.mkv", Clip("b.mkv"), "-o", "out.mp4"}, 1, "cut.mkv: "},
      {{Clip("a.mkv"), "missing.png", "-o", "out.mp4"}, 1, "missing.png: "},
      {{Clip("a.mkv"), Clip("b.mkv"), "-o", "out.avi"}, 2, "name it .mp4, .mov, .mkv or .webm"},
      {{Clip("a.mkv"), Clip("b.mkv"), "-o", "out.webm", "--codec", "h264"}, 2, "h264 video cannot go into webm"},
      {{Clip("a.mkv"), Clip("b.mkv"), "-o", "out.mp4", "--codec", "mpeg2"}, 2, "--codec must be h264, vp9 or ffv1"},
      {{Clip("a.mkv"), Clip("b.mkv"), "-o", "out.mp4", "--duration", "2.5"}, 2, "a.mkv lasts 2.00 s"},
      {{Clip("a.mkv"), Clip("b.mkv"), "-o", "out.mp4", "--offset", "1.5"}, 2, "does not fit in " + Clip("a.mkv") +
                                                                                 ", which lasts 2.00 s"},
      {{Clip("a.mkv"), "-o", "out.mp4"}, 2, "at least two inputs"},
      {{Clip("a.mkv"), Clip("b.mkv"), "-o", "taken.mp4"}, 1, "taken.mp4: already exists (use --force"},
      {{"mine.mkv", Clip("b.mkv"), "-o", "mine.mkv", "-f"}, 2, "output mine.mkv is the same file as input mine.mkv"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"join"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = RunMirol(args, folder.path);
    EXPECT_EQ(run.status, c.status) << c.message << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(folder.Names(), before) << c.message;
  }
}

// An interrupted run (Ctrl-C or SIGTERM) leaves nothing behind, not even
// its temporary file.
TEST_F(JoinTest, InterruptedRunLeavesNothing) {
  Picture p{320, 240, std::vector<uint8_t>(320 * 240 * 3, 90)};
  WriteBytes(folder.path / "a.png", EncodeRgbPng(p));
  const std::set<std::string> before = folder.Names();
  for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    const pid_t pid = Spawn({"join", "a.png", "a.png", "-o", "long.mp4", "--still", "600", "--preset", "veryslow"},
                            folder.path, "/dev/null", "/dev/null");
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (folder.Names().size() == before.size() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(folder.Names().size(), before.size()) << "the temporary file never appeared";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, signal);
    EXPECT_EQ(Wait(pid), status);
    EXPECT_EQ(folder.Names(), before);
  }
}

// render and sheet fit SECOND to FIRST's size: pad keeps it whole between
// black bars (here at its own size, so its pixels unchanged), crop and
// stretch fill the frame.
TEST_F(JoinTest, RenderFitsSecondToFirstsSize) {
  Picture first{64, 48, std::vector<uint8_t>(64 * 48 * 3, 200)}, second{32, 48, {}};
  for (int i = 0; i < 32 * 48 * 3; ++i) second.rgb.push_back(static_cast<uint8_t>(30 + (i * 13) % 200));
  WriteBytes(folder.path / "a.png", EncodeRgbPng(first));
  WriteBytes(folder.path / "n.png", EncodeRgbPng(second));
  std::map<std::string, std::vector<uint8_t>> last;
  for (const char* fit : {"pad", "crop", "stretch"}) {
    const Outcome run = RunMirol({"render", "a.png", "n.png", "-o", std::string(fit) + "_%d.png", "--frames", "2",
                                  "--fit", fit},
                                 folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    Picture p;
    ASSERT_EQ(DecodeRgbPng(ReadBytes(folder.path / (std::string(fit) + "_1.png")), p), "");
    ASSERT_EQ(p.width, 64);
    last[fit] = p.rgb;
    int blackColumns = 0;
    for (int x = 0; x < 64; ++x) {
      bool black = true;
      for (int y = 0; y < 48; ++y)
        for (int c = 0; c < 3; ++c) black = black && p.rgb[(y * 64 + x) * 3 + c] == 0;
      blackColumns += black;
    }
    EXPECT_EQ(blackColumns, std::string(fit) == "pad" ? 32 : 0) << fit;
  }
  for (int y = 0; y < 48; ++y)
    ASSERT_TRUE(std::equal(second.rgb.begin() + y * 96, second.rgb.begin() + y * 96 + 96,
                           last["pad"].begin() + (y * 64 + 16) * 3))
        << "row " << y << " of the padded picture";
  EXPECT_NE(last["crop"], last["stretch"]);
  EXPECT_EQ(RunMirol({"sheet", "a.png", "n.png", "-o", "s.png", "--fit", "crop"}, folder.path).status, 0);
  const Outcome wrong = RunMirol({"render", "a.png", "n.png", "-o", "f_%d.png", "--fit", "zoom"}, folder.path);
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("--fit must be pad, crop or stretch, not 'zoom'"), std::string::npos) << wrong.err;
}

// --format nut puts the same frames in a stream that ffmpeg reads without
// being told their size or format.
TEST_F(JoinTest, RenderStreamsNutThatFfmpegReadsAlone) {
  const Outcome raw = RunMirol({"render", "-o", "-", "--frames", "4"}, folder.path);
  const Outcome nut = RunMirol({"render", "-o", "-", "--frames", "4", "--format", "nut"}, folder.path);
  ASSERT_EQ(raw.status, 0) << raw.err;
  ASSERT_EQ(nut.status, 0) << nut.err;
  WriteBytes(folder.path / "frames.nut", std::vector<uint8_t>(nut.out.begin(), nut.out.end()));
  const auto frames = DecodeFrames(folder.path / "frames.nut", 640, 360);
  ASSERT_EQ(frames.size(), 4u);
  std::vector<uint8_t> all;
  for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
  EXPECT_TRUE(all == std::vector<uint8_t>(raw.out.begin(), raw.out.end()));
  EXPECT_NE(Probe(folder.path / "frames.nut", "v:0", "r_frame_rate").find("25/1"), std::string::npos);
  EXPECT_EQ(RunMirol({"render", "-o", "f_%d.png", "--format", "nut"}, folder.path).status, 2);
}

}  // namespace
