// mirol join copying the inputs' compressed packets outside the transitions,
// run as a user runs it on small clips made by the ffmpeg tool, and the
// output played in real decoders and players: ffmpeg, GStreamer's
// decodebin and headless Chromium. Copied frames must decode to exactly the
// input's decoded frames, copied sound to exactly the input's samples at
// the same place, and the rest must be what a full encode gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "media_clips.h"
#include "pictures_io.h"
#include "run_tool.h"

using namespace tool_test;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 128, kHeight = 96;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;

// What a program writes to standard output and standard error together.
std::string Said(const std::string& command, const fs::path& folder) {
  std::vector<uint8_t> out;
  RunProgram({"sh", "-c", command + " 2>&1"}, folder, &out);
  return std::string(out.begin(), out.end());
}

// The sound of a file as ffmpeg decodes it: interleaved stereo floats as
// they come out of the decoder, neither resampled nor mixed.
std::vector<float> DecodeStereo(const fs::path& file) {
  std::vector<uint8_t> raw;
  EXPECT_EQ(RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-vn", "-f", "f32le", "-"},
                       file.parent_path(), &raw),
            0);
  std::vector<float> samples(raw.size() / 4);
  std::memcpy(samples.data(), raw.data(), samples.size() * 4);
  return samples;
}

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

// The numbers of a JSON array of arrays of numbers after "key": [[...]].
std::vector<std::vector<double>> NumberRows(const std::string& json, const std::string& key) {
  std::vector<std::vector<double>> rows;
  size_t at = json.find("\"" + key + "\": [");
  if (at == std::string::npos) return rows;
  at = json.find('[', at) + 1;
  while (at < json.size() && json[at] != ']') {
    const size_t open = json.find('[', at), close = json.find(']', open);
    if (open == std::string::npos || close == std::string::npos) break;
    std::vector<double> row;
    const char* p = json.c_str() + open + 1;
    while (p < json.c_str() + close) {
      char* end = nullptr;
      row.push_back(std::strtod(p, &end));
      if (end == p) break;
      p = end + 1;
    }
    rows.push_back(row);
    at = close + 1;
    while (at < json.size() && (json[at] == ',' || json[at] == ' ')) ++at;
  }
  return rows;
}

// Clips made once for all the tests: 128x96 at 25 fps, 4 s, B-frames in a
// pyramid, AAC at 48 kHz; keyframes every 20 frames in a, every 30 in b.
class JoinCopyTest : public ::testing::Test {
 protected:
  static fs::path clips;
  ScratchFolder folder;

  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "mirol-copy-clips-XXXXXX").string();
    clips = mkdtemp(pattern.data());
    auto clip = [](const char* source, int tone, int keyframes, const std::vector<std::string>& codecs,
                   const std::string& name, const char* seconds = "4") {
      std::vector<std::string> args = {"-f", "lavfi", "-i",
                                       std::string(source) + "=size=128x96:rate=25:duration=" + seconds, "-f", "lavfi",
                                       "-i", "sine=frequency=" + std::to_string(tone) + ":duration=" + seconds +
                                                 ":sample_rate=48000",
                                       "-g", std::to_string(keyframes), "-keyint_min", std::to_string(keyframes),
                                       "-pix_fmt", "yuv420p", "-ac", "2"};
      args.insert(args.end(), codecs.begin(), codecs.end());
      args.push_back(name);
      MakeClip(clips, args);
    };
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-sc_threshold", "0", "-c:a", "aac"};
    const std::vector<std::string> vp9 = {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a",
                                          "libopus"};
    clip("testsrc2", 440, 20, h264, "a.mp4");
    // Open groups of pictures: each I-frame after the first has B-frames
    // after it that show before it, and refer to the frames before it.
    std::vector<std::string> open = h264;
    open.insert(open.end(), {"-x264-params", "open-gop=1"});
    clip("testsrc2", 440, 20, open, "open.mp4");
    clip("testsrc", 1000, 30, h264, "b.mp4");
    clip("testsrc2", 440, 20, vp9, "a.webm");
    clip("testsrc", 1000, 30, vp9, "b.webm");
    // 4.16 s: a second input from frame 80 (of a 24-frame transition)
    // starts on a whole AAC frame, sample 153600 = 150 x 1024.
    clip("testsrc2", 440, 26, h264, "c.mp4", "4.16");
    clip("testsrc", 1000, 26, h264, "d.mp4", "4.16");
    clip("testsrc2", 440, 50, h264, "long-c.mp4", "40");
    clip("testsrc", 1000, 50, h264, "long-d.mp4", "40");
    // The same packets in Matroska, in a transport stream (start codes,
    // parameter sets in the stream), and cut at 0.5 s without decoding: an
    // edit list that starts part-way through a group of pictures.
    MakeClip(clips, {"-i", "a.mp4", "-c", "copy", "a.mkv"});
    MakeClip(clips, {"-i", "b.mp4", "-c", "copy", "b.mkv"});
    MakeClip(clips, {"-i", "a.mp4", "-c", "copy", "a.ts"});
    MakeClip(clips, {"-i", "b.mp4", "-c", "copy", "b.ts"});
    MakeClip(clips, {"-ss", "0.5", "-i", "a.mp4", "-c", "copy", "cut.mp4"});
    // Portrait phone clips: stored on their side, turned by a display matrix.
    MakeClip(clips, {"-i", "a.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", "turned-a.mp4"});
    MakeClip(clips, {"-i", "b.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", "turned-b.mp4"});
  }
  static void TearDownTestSuite() { fs::remove_all(clips); }
  static std::string Clip(const std::string& name) { return (clips / name).string(); }
};
fs::path JoinCopyTest::clips;

// Copied where keyframes allow, encoded from the last keyframe at or before
// each transition's start to the first at or after its end, in each
// container and from each kind of input; and the output as every decoder
// reads it: ffmpeg without a warning and with every timestamp in its
// place, GStreamer to the same frames (turned as its display matrix says),
// Chromium presenting every frame. Frames are compared as ffmpeg shows
// them, turned upright.
TEST_F(JoinCopyTest, CopiedFramesAreTheInputsAndPlayEverywhere) {
  struct Case {
    std::vector<std::string> inputs;
    std::vector<int> lengths;  // each input's frames
    const char* output;
    const char* tag;                        // the sample entry, "" for Matroska
    std::vector<std::pair<int, int>> runs;  // output frames copied
    const char* copied;
    bool chromium;
  } cases[] = {
      // a's keyframes 0, 20, 40, 60 and 80, the transition from 75: a is
      // copied up to 60; b's first keyframe from its 25th frame is at 30.
      {{"a.mp4", "b.mp4"}, {100, 100}, "out.mp4", "avc3", {{0, 60}, {105, 175}}, "copied 5.20 s of 7.00 s", true},
      {{"a.mkv", "b.mkv"}, {100, 100}, "out.mkv", "", {{0, 60}, {105, 175}}, "copied 5.20 s of 7.00 s", false},
      {{"a.ts", "b.ts"}, {100, 100}, "out.mov", "avc3", {{0, 60}, {105, 175}}, "copied 5.20 s of 7.00 s", false},
      // The edit list shows a from its 13th frame: its keyframes at 7, 27,
      // 47 and 67; the frames before the first are encoded.
      {{"cut.mp4", "b.mp4"}, {87, 100}, "out.mp4", "avc3", {{7, 47}, {92, 162}}, "copied 4.40 s of 6.48 s", false},
      // No cut in an open group of pictures: its first input is encoded.
      {{"open.mp4", "b.mp4"}, {100, 100}, "out.mp4", "avc3", {{105, 175}}, "copied 2.80 s of 7.00 s", false},
      // Turned alike: copied as stored, the display matrix kept, the
      // transition drawn upright and turned back.
      {{"turned-a.mp4", "turned-b.mp4"}, {100, 100}, "out.mp4", "avc3", {{0, 60}, {105, 175}}, "copied 5.20 s of 7.00 s",
       true},
      // The middle input between keyframes 30 and 60.
      {{"a.mp4", "b.mp4", "a.mp4"}, {100, 100, 100}, "out.mp4", "avc3", {{0, 60}, {105, 135}, {190, 250}},
       "copied 6.00 s of 10.00 s", false},
      {{"a.webm", "b.webm"}, {100, 100}, "out.webm", "", {{0, 60}, {105, 175}}, "copied 5.20 s of 7.00 s", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs[0] + " to " + c.output);
    std::vector<std::string> args = {"join"};
    for (const std::string& in : c.inputs) args.push_back(Clip(in));
    args.insert(args.end(), {"-o", c.output, "-f"});
    const Outcome run = RunMirol(args, folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("note"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.copied), std::string::npos) << run.err;
    const std::string full = std::string("full.") + fs::path(c.output).extension().string().substr(1);
    std::vector<std::string> again = args;
    again[again.size() - 2] = full;
    again.push_back("--reencode");
    const Outcome reencoded = RunMirol(again, folder.path);
    ASSERT_EQ(reencoded.status, 0) << reencoded.err;
    EXPECT_EQ(reencoded.err.find("copied"), std::string::npos) << reencoded.err;

    const fs::path out = folder.path / c.output;
    EXPECT_EQ(Said("ffmpeg -v warning -nostdin -i " + out.string() + " -f null -", folder.path), "");
    const std::string probe = Probe(out, "v:0", "codec_tag_string");
    if (*c.tag != '\0') {
      EXPECT_NE(probe.find(std::string("codec_tag_string=") + c.tag), std::string::npos) << probe;
    }
    // H.264's parameter sets before every keyframe, the encoded spans' of
    // the copied stream's profile and level.
    if (std::string(c.output) != "out.webm") {
      auto field = [](const std::string& trace, const std::string& name) {
        std::set<std::string> values;
        for (size_t at = trace.find(" " + name + " "); at != std::string::npos; at = trace.find(" " + name + " ", at + 1))
          values.insert(trace.substr(trace.find(" = ", at) + 3, trace.find('\n', at) - trace.find(" = ", at) - 3));
        return values;
      };
      auto trace = [&](const std::string& file) {
        return Said("ffmpeg -v info -nostdin -i " + file + " -map 0:v -c copy -bsf:v trace_headers -f null -", folder.path);
      };
      const std::string ours = trace(out.string()), theirs = trace(Clip(c.inputs[0]));
      EXPECT_EQ(field(ours, "profile_idc").size(), 1u) << ours.substr(0, 2000);
      EXPECT_EQ(field(ours, "profile_idc"), field(theirs, "profile_idc"));
      EXPECT_EQ(field(ours, "level_idc"), field(theirs, "level_idc"));
      const std::string flags = Said("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of default=nw=1 " +
                                         out.string(),
                                     folder.path);
      size_t keyframes = 0, sets = 0;
      for (size_t at = flags.find("flags=K"); at != std::string::npos; at = flags.find("flags=K", at + 1)) ++keyframes;
      for (size_t at = ours.find("Sequence Parameter Set"); at != std::string::npos;
           at = ours.find("Sequence Parameter Set", at + 1))
        ++sets;
      EXPECT_GE(sets, keyframes + 1) << "one in the header and one at each of " << keyframes << " keyframes";
    }
    // Every frame one frame after the one before, from 0 (Matroska's
    // clock counts milliseconds).
    std::vector<double> t;
    const std::string key = "best_effort_timestamp_time=";
    const std::string times = Said("ffprobe -v error -select_streams v:0 -show_entries "
                                   "frame=best_effort_timestamp_time -of default=nw=1 " + out.string(), folder.path);
    for (size_t at = times.find(key); at != std::string::npos; at = times.find(key, at + 1))
      t.push_back(std::atof(times.c_str() + at + key.size()));
    int total = 0;
    for (int length : c.lengths) total += length;
    total -= 25 * static_cast<int>(c.lengths.size() - 1);
    ASSERT_EQ(t.size(), static_cast<size_t>(total));
    for (size_t n = 1; n < t.size(); ++n) ASSERT_NEAR(t[n] - t[n - 1], 0.04, 0.0015) << "frame " << n;

    // Copied frames are the inputs' own; the rest as a full encode has them.
    const auto frames = DecodeFrames(out, kWidth, kHeight, "yuv420p");
    const auto full_frames = DecodeFrames(folder.path / full, kWidth, kHeight, "yuv420p");
    ASSERT_EQ(frames.size(), static_cast<size_t>(total));
    ASSERT_EQ(full_frames.size(), frames.size());
    std::vector<std::vector<std::vector<uint8_t>>> inputs;
    std::vector<int> starts;
    for (size_t i = 0; i < c.inputs.size(); ++i) {
      inputs.push_back(DecodeFrames(Clip(c.inputs[i]), kWidth, kHeight, "yuv420p"));
      ASSERT_EQ(inputs.back().size(), static_cast<size_t>(c.lengths[i]));
      starts.push_back(i == 0 ? 0 : starts.back() + c.lengths[i - 1] - 25);
    }
    int copied = 0;
    for (int n = 0; n < total; ++n) {
      const size_t f = static_cast<size_t>(n);
      if (std::any_of(c.runs.begin(), c.runs.end(), [&](auto r) { return n >= r.first && n < r.second; })) {
        // Outside the transitions: the last input started by then.
        size_t i = 0;
        while (i + 1 < starts.size() && starts[i + 1] <= n) ++i;
        ASSERT_TRUE(frames[f] == inputs[i][static_cast<size_t>(n - starts[i])]) << "copied frame " << n;
        ++copied;
      } else {
        EXPECT_LT(MeanDifference(frames[f], full_frames[f]), 3.0) << "encoded frame " << n;
      }
    }
    EXPECT_GT(copied, 0);

    // GStreamer's decodebin to the end, to the same frames.
    fs::remove(folder.path / "gst.yuv");
    ASSERT_EQ(RunProgram({"gst-launch-1.0", "-q", "filesrc", "location=" + out.string(), "!", "decodebin", "name=d",
                          "d.", "!", "queue", "!", "videoflip", "video-direction=auto", "!", "videoconvert", "!",
                          "video/x-raw,format=I420", "!", "filesink", "location=gst.yuv", "d.", "!", "queue", "!",
                          "fakesink"},
                         folder.path),
              0);
    const std::vector<uint8_t> gst = ReadBytes(folder.path / "gst.yuv");
    ASSERT_EQ(gst.size(), frames.size() * kFrameBytes);
    for (size_t n = 0; n < frames.size(); ++n)
      ASSERT_TRUE(std::equal(frames[n].begin(), frames[n].end(), gst.begin() + static_cast<ptrdiff_t>(n * kFrameBytes)))
          << "GStreamer's frame " << n;

    // Chromium plays it in a <video> element to its end, presenting every
    // frame, each the picture ffmpeg decodes (means of its colours on a
    // canvas, to within the two conversions to RGB).
    if (!c.chromium) continue;
    std::vector<uint8_t> said;
    const int status = RunProgram({"python3", MIROL_CHROMIUM_PLAYER, out.string(), "120"}, folder.path, &said);
    const std::string json(said.begin(), said.end());
    ASSERT_EQ(status, 0) << json;
    EXPECT_NE(json.find("\"presented\": " + std::to_string(total) + ","), std::string::npos) << json;
    const auto rgb = DecodeFrames(out, kWidth, kHeight);
    const auto shown = NumberRows(json, "frames");
    ASSERT_EQ(shown.size(), static_cast<size_t>(total)) << json;
    for (const auto& f : shown) {
      ASSERT_EQ(f.size(), 4u);
      const size_t n = static_cast<size_t>(std::lround(f[0] * 25));
      ASSERT_LT(n, rgb.size());
      for (int k = 0; k < 3; ++k) {
        double mean = 0;
        for (size_t p = static_cast<size_t>(k); p < rgb[n].size(); p += 3) mean += rgb[n][p];
        mean /= kWidth * kHeight;
        EXPECT_NEAR(f[static_cast<size_t>(k) + 1], mean, 3.0) << "Chromium's frame " << n << ", channel " << k;
      }
    }
  }
}

// The sound's AAC frames copied where they fall on the output's grid, a
// frame clear of each crossfade, each sample where the full encode puts it:
// copied samples are the input's own decoded ones, the frames at each seam
// within the encoder's error of them, and an input whose frames fall off
// the grid encoded, in sync to the sample.
TEST_F(JoinCopyTest, SoundIsCopiedInSyncToTheSample) {
  struct Span {
    int input;            // 0: c, 1: d
    int64_t from, to;     // output samples
    int64_t offset;       // where the input's sample 0 plays
    // The largest difference from the input's sample: 0 where copied; a
    // sample early or late costs 0.012 on d's tone.
    double most;
  };
  struct Case {
    const char* first;
    const char* second;
    const char* duration;
    const char* copied;
    std::vector<Span> spans;
  } cases[] = {
      // From frame 80 (sample 153600) d's frames lie on c's grid: both
      // copied, up to a frame before the crossfade at [153600, 199680).
      {"c.mp4", "d.mp4", "0.96", "and 6.36 s of the sound",
       {{0, 0, 152576, 0, 0.0}, {0, 152576, 153600, 0, 0.004}, {1, 199680, 200704, 153600, 0.004},
        {1, 200704, 352256, 153600, 0.0}}},
      // From frame 79 (sample 151680, 128 past a frame of c's grid) d is
      // encoded, its tone still where it belongs.
      {"c.mp4", "d.mp4", "1", "and 3.14 s of the sound", {{0, 0, 150528, 0, 0.0}, {1, 200000, 330000, 151680, 0.004}}},
      // 39 s of d encoded, in pieces on threads of their own, seamed as at
      // a copy.
      {"long-c.mp4", "long-d.mp4", "1", "and 38.98 s of the sound",
       {{0, 0, 1870848, 0, 0.0}, {1, 1968000, 3700000, 1872000, 0.004}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.first) + " at " + k.duration);
    const std::vector<float> c = DecodeStereo(Clip(k.first)), d = DecodeStereo(Clip(k.second));
    const Outcome run = RunMirol({"join", Clip(k.first), Clip(k.second), "-o", "out.mp4", "-f", "--duration", k.duration},
                                 folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(k.copied), std::string::npos) << run.err;
    const Outcome full = RunMirol({"join", Clip(k.first), Clip(k.second), "-o", "full.mp4", "-f", "--duration",
                                   k.duration, "--reencode"},
                                  folder.path);
    ASSERT_EQ(full.status, 0) << full.err;
    const std::vector<float> out = DecodeStereo(folder.path / "out.mp4");
    EXPECT_EQ(out.size(), DecodeStereo(folder.path / "full.mp4").size());
    EXPECT_EQ(Said("ffmpeg -v warning -nostdin -i " + (folder.path / "out.mp4").string() + " -f null -", folder.path), "");
    for (const Span& s : k.spans) {
      const std::vector<float>& in = s.input == 0 ? c : d;
      double most = 0;
      for (int64_t i = 2 * s.from; i < 2 * s.to; ++i) {
        const int64_t j = i - 2 * s.offset;
        ASSERT_LT(static_cast<size_t>(i), out.size());
        ASSERT_LT(static_cast<size_t>(j), in.size());
        most = std::max(most, static_cast<double>(std::fabs(out[static_cast<size_t>(i)] - in[static_cast<size_t>(j)])));
      }
      if (s.most == 0.0) {
        EXPECT_EQ(most, 0.0) << "samples [" << s.from << ", " << s.to << ") copied";
      } else {
        EXPECT_LT(most, s.most) << "samples [" << s.from << ", " << s.to << ")";
      }
    }
  }
}

// Where copying cannot be, every frame is encoded as before and one line
// says why; --reencode asks for that and says nothing.
TEST_F(JoinCopyTest, EncodesEverythingWhereItCannotCopyAndSaysWhy) {
  const fs::copy_options over = fs::copy_options::overwrite_existing;
  fs::copy_file(Clip("a.mp4"), folder.path / "a.mp4", over);
  auto make = [&](const std::string& source, const std::vector<std::string>& options, const std::string& name) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", source, "-c:v", "libx264", "-pix_fmt", "yuv420p"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(name);
    MakeClip(folder.path, args);
  };
  make("testsrc=size=128x96:rate=25:duration=2", {"-c:v", "ffv1"}, "lossless.mkv");
  make("testsrc=size=160x120:rate=25:duration=2", {}, "big.mp4");
  make("testsrc=size=128x96:rate=30:duration=2", {}, "fast.mp4");
  make("testsrc=size=128x96:rate=25:duration=2", {"-profile:v", "main"}, "main.mp4");
  // Every seventh frame 12 ms late: 25 frames a second, not evenly.
  make("testsrc=size=128x96:rate=25:duration=2",
       {"-vf", "setpts='(N/25+eq(mod(N,7),3)*0.012)/TB'", "-fps_mode", "passthrough", "-video_track_timescale", "90000"},
       "uneven.mp4");
  MakeClip(folder.path, {"-i", "a.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", "turned.mp4"});
  WriteBytes(folder.path / "p.png", EncodeRgbPng(Picture{128, 96, std::vector<uint8_t>(128 * 96 * 3, 80)}));
  struct Case {
    std::vector<std::string> args;
    const char* note;  // "" for none
    bool copies;
  } cases[] = {
      {{"a.mp4", "lossless.mkv"}, "every frame is encoded: lossless.mkv is ffv1 video, not h264", false},
      {{"a.mp4", "big.mp4"}, "every frame is encoded: big.mp4 is 160x120, the output 128x96 (--fit would change it)",
       false},
      {{"a.mp4", "fast.mp4"}, "every frame is encoded: fast.mp4 runs at 30 fps, the output at 25", false},
      {{"a.mp4", "main.mp4"}, "every frame is encoded: main.mp4 is Main at level 1.0, a.mp4 High at level 1.0", false},
      {{"a.mp4", "uneven.mp4"}, "every frame is encoded: uneven.mp4's frames are not evenly spaced at 25 fps", false},
      {{"a.mp4", "p.png"}, "every frame is encoded: p.png is a picture", false},
      {{"turned.mp4", "a.mp4"}, "every frame is encoded: a.mp4 is turned otherwise than turned.mp4 by its display matrix",
       false},
      {{"turned.mp4", "a.mp4", "--ignore-orientation"}, "", true},
      {{"a.mp4", "a.mp4", "--crf", "0"}, "every frame is encoded: --crf 0 is lossless, which the inputs' H.264 profile is not",
       false},
      {{"a.mp4", "a.mp4", "--reencode"}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"join"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", "out.mp4", "-f", "--duration", "0.4"});
    const Outcome run = RunMirol(args, folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t note = run.err.find("mirol: note: ");
    if (*c.note == '\0') {
      EXPECT_EQ(note, std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err.substr(note, run.err.find('\n', note) - note), std::string("mirol: note: ") + c.note);
      EXPECT_EQ(run.err.find("mirol: note: ", note + 1), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.err.find(" of the video") != std::string::npos, c.copies) << run.err;
    EXPECT_EQ(Said("ffmpeg -v warning -nostdin -i out.mp4 -f null -", folder.path), "");
  }
}

// --crf and --preset apply to the encoded spans: each span's encoder names
// its settings in the stream (x264's own note in its first frame), beside
// the copied frames' encoder's (the clips': CRF 23, preset medium).
TEST_F(JoinCopyTest, CrfAndPresetApplyToTheEncodedSpans) {
  const Outcome run = RunMirol({"join", Clip("a.mp4"), Clip("b.mp4"), "-o", "out.mp4", "-f", "--crf", "30", "--preset",
                                "ultrafast"},
                               folder.path);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_NE(run.err.find("copied 5.20 s of 7.00 s"), std::string::npos) << run.err;
  const std::vector<uint8_t> bytes = ReadBytes(folder.path / "out.mp4");
  const std::string text(bytes.begin(), bytes.end());
  auto notes = [&](const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  };
  EXPECT_EQ(notes("x264 - core"), 2) << "a's first copied frame and the one encoded span";
  EXPECT_EQ(notes(" crf=30.0 "), 1);
  EXPECT_EQ(notes(" cabac=0 "), 1) << "ultrafast leaves out CABAC";
  EXPECT_EQ(notes(" crf=23.0 "), 1);
}

}  // namespace
