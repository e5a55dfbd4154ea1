// mirol join on files shaped like the ones people have (phone clips with a
// display matrix, full range, anamorphic, variable rate, cover art, late
// starts, duration-less WebM, interlaced, Opus, image sequences, HDR) and on
// hostile ones (sound that changes layout mid-way, lying lengths, pipes,
// huge numbers), each made by the ffmpeg tool in the test and read back with
// ffmpeg and ffprobe, as a user would check them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <zlib.h>

#include "media_clips.h"
#include "pictures_io.h"
#include "run_tool.h"

using namespace tool_test;
namespace fs = std::filesystem;

namespace {

constexpr long kMiB = 1 << 20;

struct Measured {
  int status = -1;
  std::string err;
  long peakBytes = 0;
  double seconds = 0;
};

// Runs mirol (through prefix, e.g. prlimit, when given) to its end, killed
// after timeout seconds, for its exit status, peak memory and time.
Measured RunTimed(const std::vector<std::string>& args, const fs::path& folder, int timeout = 60,
                  const std::vector<std::string>& prefix = {}) {
  const std::string err = (fs::temp_directory_path() / ("mirol-files-" + std::to_string(getpid()) + ".err")).string();
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (prefix.empty()) {
    pid = Spawn(args, folder, "/dev/null", err);
  } else {
    std::vector<std::string> all = prefix;
    for (const char* word : {MIROL_TOOL_LAUNCHER MIROL_BINARY}) all.push_back(word);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  if (pid < 0) return Measured();
  Measured m;
  int wstatus = 0;
  rusage usage{};
  for (;;) {
    const pid_t got = wait4(pid, &wstatus, WNOHANG, &usage);
    if (got == pid) break;
    if (got < 0) return m;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(timeout)) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  m.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  m.peakBytes = usage.ru_maxrss * 1024;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto bytes = ReadBytes(err);
  m.err.assign(bytes.begin(), bytes.end());
  fs::remove(err);
  return m;
}

// Mean absolute difference of two frames of the same size.
double Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

// The first sample louder than level, or the end.
size_t Onset(const std::vector<float>& s, float level) {
  for (size_t i = 0; i < s.size(); ++i)
    if (std::fabs(s[i]) > level) return i;
  return s.size();
}

const std::vector<std::string> kRgb = {"-c:v", "ffv1", "-pix_fmt", "bgr0"};

std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class JoinFilesTest : public ::testing::Test {
 protected:
  ScratchFolder folder;
  fs::path At(const std::string& name) const { return folder.path / name; }
  void Make(const std::vector<std::string>& args) { MakeClip(folder.path, args); }
  // 2 s of testsrc2 at 25 fps, 64 x 48, with a tone, in lossless RGB.
  void MakeSecond() {
    Make(Cat({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
              "sine=frequency=1000:duration=2"},
             Cat(kRgb, {"-c:a", "flac", "b.mkv"})));
  }
};

// A portrait phone clip is stored on its side with a display matrix: the
// output is upright and takes its shape as shown, as players (and ffmpeg)
// show it; --ignore-orientation takes the frames as stored.
TEST_F(JoinFilesTest, PhoneClipsAreTurnedUprightByTheirDisplayMatrix) {
  Make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-c:v", "libx264", "-qp", "0", "-pix_fmt",
        "yuv444p", "stored.mp4"});
  struct Case {
    const char* rotate;
    int width, height;
  } cases[] = {{"90", 48, 64}, {"270", 48, 64}, {"180", 64, 48}};
  for (const Case& c : cases) {
    Make({"-i", "stored.mp4", "-c", "copy", "-metadata:s:v:0", std::string("rotate=") + c.rotate, "phone.mp4"});
    const Outcome run = RunMirol({"join", "phone.mp4", "phone.mp4", "-o", "out.mkv", "--codec", "ffv1", "-f",
                                  "--duration", "0.4"},
                                 folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(Probe(At("out.mkv"), "v:0", "width,height")
                  .find("width=" + std::to_string(c.width) + "\nheight=" + std::to_string(c.height)),
              std::string::npos)
        << c.rotate;
    const auto shown = DecodeFrames(At("phone.mp4"), c.width, c.height);  // ffmpeg turns it
    const auto out = DecodeFrames(At("out.mkv"), c.width, c.height);
    ASSERT_EQ(out.size(), 90u) << c.rotate;
    EXPECT_LT(Difference(out[10], shown[10]), 3.0) << c.rotate << "°: frame 10 as players show it";
    EXPECT_LT(Difference(out[60], shown[20]), 3.0) << c.rotate << "°: the second input's frame 20";

    EXPECT_GT(Difference(out[10], DecodeFrames(At("stored.mp4"), 64, 48)[10]), c.width == 64 ? 10.0 : -1.0)
        << c.rotate << "°: not as stored";
  }
  // Turned, each frame shows at its own time: a clip four levels brighter
  // each frame, its frames n and n / 2 far apart.
  Make({"-f", "lavfi", "-i", "nullsrc=size=64x48:rate=25:duration=2,geq=lum='16+4*N':cb=128:cr=128", "-c:v",
        "libx264", "-qp", "0", "-pix_fmt", "yuv444p", "ramp.mp4"});
  Make({"-i", "ramp.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", "turned-ramp.mp4"});
  const Outcome ramp = RunMirol({"join", "turned-ramp.mp4", "turned-ramp.mp4", "-o", "ramp-out.mkv", "--codec", "ffv1",
                                 "-f", "--duration", "0.4"},
                                folder.path);
  ASSERT_EQ(ramp.status, 0) << ramp.err;
  const auto rampShown = DecodeFrames(At("turned-ramp.mp4"), 48, 64), rampOut = DecodeFrames(At("ramp-out.mkv"), 48, 64);
  ASSERT_EQ(rampOut.size(), 90u);
  for (int n : {10, 30, 60}) {
    const size_t j = static_cast<size_t>(n < 40 ? n : n - 40);
    EXPECT_LT(Difference(rampOut[static_cast<size_t>(n)], rampShown[j]), 1.0) << "frame " << n;
  }
  const Outcome stored = RunMirol({"join", "phone.mp4", "phone.mp4", "-o", "out.mkv", "--codec", "ffv1", "-f",
                                   "--ignore-orientation"},
                                  folder.path);
  ASSERT_EQ(stored.status, 0) << stored.err;
  EXPECT_NE(Probe(At("out.mkv"), "v:0", "width,height").find("width=64\nheight=48"), std::string::npos);
}

// Colours outside the transitions are the input's, as ffmpeg shows them,
// on every frame: a full-range first input (yuvj420p, as phones and MJPEG
// cameras write) keeps its range, and a BT.709 input converted to RGB
// (ffv1) uses BT.709 from the first frame to the last.
TEST_F(JoinFilesTest, ColoursStayTheInputsOnEveryFrame) {
  MakeSecond();
  Make({"-f", "lavfi", "-i", "smptebars=size=96x64:rate=25:duration=2", "-c:v", "ffv1", "-pix_fmt", "yuvj420p",
        "full.mkv"});
  // Flat colours, which any matrix but BT.709 shifts by several levels.
  Make({"-f", "lavfi", "-i", "color=c=0xc04080:size=96x64:rate=25:duration=2", "-c:v", "ffv1", "-pix_fmt", "yuv420p",
        "-colorspace", "bt709", "-color_range", "tv", "hd.mkv"});
  struct Case {
    const char* input;
    std::vector<std::string> options;
  } cases[] = {
      {"full.mkv", {"-o", "out.mkv", "--crf", "0"}},
      {"hd.mkv", {"-o", "out.mkv", "--codec", "ffv1"}},
  };
  for (const Case& c : cases) {
    const Outcome run = RunMirol(Cat({"join", c.input, "b.mkv", "-f", "--duration", "0.4"}, c.options), folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto in = DecodeFrames(At(c.input), 96, 64), out = DecodeFrames(At("out.mkv"), 96, 64);
    ASSERT_EQ(out.size(), 90u) << c.input;
    for (int n : {0, 1, 2, 10, 39})
      EXPECT_LT(Difference(out[n], in[n]), 2.0) << c.input << " frame " << n;
  }
  EXPECT_NE(Probe(At("out.mkv"), "v:0", "color_space").find("gbr"), std::string::npos);
}

// Anamorphic pictures are fitted in displayed shape: a 16:15 first input
// sets the output's sample aspect, and a square-pixel 4:3 input is padded
// to 4:3 as shown (60 of its 64 columns); --fit crop fills instead.
TEST_F(JoinFilesTest, SampleAspectIsFittedInDisplayedShape) {
  Make(Cat({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-vf", "setsar=16/15"}, Cat(kRgb, {"sd.mkv"})));
  Make(Cat({"-f", "lavfi", "-i", "color=c=white:size=64x48:rate=25:duration=2"}, Cat(kRgb, {"square.mkv"})));
  for (const char* fit : {"pad", "crop"}) {
    const Outcome run = RunMirol({"join", "sd.mkv", "square.mkv", "-o", "out.mkv", "--codec", "ffv1", "-f",
                                  "--duration", "0.4", "--fit", fit},
                                 folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(Probe(At("out.mkv"), "v:0", "sample_aspect_ratio").find("16:15"), std::string::npos);
    const auto out = DecodeFrames(At("out.mkv"), 64, 48);
    ASSERT_EQ(out.size(), 90u);
    const std::vector<uint8_t>& last = out.back();
    auto column = [&](int x) { return last[(24 * 64 + x) * 3]; };
    const bool pad = std::string(fit) == "pad";
    EXPECT_EQ(column(0), pad ? 0 : 255) << fit;
    EXPECT_EQ(column(1), pad ? 0 : 255) << fit;
    EXPECT_EQ(column(2), 255) << fit;
    EXPECT_EQ(column(61), 255) << fit;
    EXPECT_EQ(column(62), pad ? 0 : 255) << fit;
  }
}

// A cover picture is no video: a song with one is refused at once with its
// reason, and a clip with one uses its real video.
TEST_F(JoinFilesTest, CoverArtIsNotTakenForTheVideo) {
  MakeSecond();
  WriteBytes(At("cover.png"), EncodeRgbPng(Picture{32, 32, std::vector<uint8_t>(32 * 32 * 3, 200)}));
  Make({"-f", "lavfi", "-i", "sine=duration=2", "-i", "cover.png", "-map", "0", "-map", "1", "-c:v", "png",
        "-disposition:v", "attached_pic", "song.m4a"});
  Make({"-f", "lavfi", "-i", "sine=duration=2", "-i", "cover.png", "-map", "0", "-map", "1", "-c:v", "mjpeg",
        "-id3v2_version", "3", "song.mp3"});
  Make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-i", "cover.png", "-map", "0", "-map", "1",
        "-c:v:0", "libx264", "-c:v:1", "png", "-disposition:v:1", "attached_pic", "clip.mp4"});
  for (const char* song : {"song.m4a", "song.mp3"}) {
    const Measured run = RunTimed({"join", song, "b.mkv", "-o", "out.mp4"}, folder.path, 20);
    EXPECT_EQ(run.status, 1) << song << ": " << run.err;
    EXPECT_NE(run.err.find(std::string(song) + ": no video stream, only a cover picture"), std::string::npos) << run.err;
  }
  const Measured clip = RunTimed({"join", "clip.mp4", "b.mkv", "-o", "out.mp4", "--duration", "0.4"}, folder.path, 20);
  ASSERT_EQ(clip.status, 0) << clip.err;
  const std::string video = Probe(At("out.mp4"), "v:0", "r_frame_rate,nb_read_frames,width");
  EXPECT_NE(video.find("r_frame_rate=25/1"), std::string::npos) << video;
  EXPECT_NE(video.find("nb_read_frames=90"), std::string::npos) << video;
  EXPECT_NE(video.find("width=64"), std::string::npos) << video;
}

// A variable-rate phone clip (30 then 24 frames a second) sets its nominal
// rate, not the average of its timestamps; --fps chooses another.
TEST_F(JoinFilesTest, VariableRateTakesTheNominalRateOrFps) {
  MakeSecond();
  Make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=2", "-vf",
        "setpts='if(lt(N,30),N/30,1+(N-30)/24)/TB'", "-fps_mode", "passthrough", "-c:v", "libx264",
        "-video_track_timescale", "90000", "vfr.mp4"});
  struct Case {
    std::vector<std::string> options;
    const char* rate;
  } cases[] = {{{}, "r_frame_rate=30/1"}, {{"--fps", "25"}, "r_frame_rate=25/1"},
               {{"--fps", "30000/1001"}, "r_frame_rate=30000/1001"}};
  for (const Case& c : cases) {
    const Outcome run = RunMirol(Cat({"join", "vfr.mp4", "b.mkv", "-o", "out.mp4", "-f", "--duration", "0.4"}, c.options),
                                 folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(Probe(At("out.mp4"), "v:0", "r_frame_rate").find(c.rate), std::string::npos) << c.rate;
  }
  const Outcome wrong = RunMirol({"join", "vfr.mp4", "b.mkv", "-o", "out.mp4", "-f", "--fps", "fast"}, folder.path);
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("--fps must be a frame rate"), std::string::npos) << wrong.err;
}

// Lengths come from the frames' timestamps: a Matroska clip whose video
// starts late (its DURATION is an end time), a WebM written through a pipe
// (no duration at all) and a clip whose DURATION tag lies (23000 hours for
// 3 s) each last as long as their frames.
TEST_F(JoinFilesTest, LengthsComeFromTheFramesTimestamps) {
  MakeSecond();
  Make({"-itsoffset", "0.5", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
        "sine=duration=2.5", "-c:v", "ffv1", "-c:a", "flac", "late.mkv"});
  ASSERT_EQ(RunProgram({"sh", "-c",
                        "ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -f lavfi -i "
                        "sine=duration=2 -c:v libvpx-vp9 -deadline realtime -c:a libopus -f webm - > piped.webm"},
                       folder.path),
            0);
  ASSERT_EQ(Probe(At("piped.webm"), "v:0", "duration"), "duration=N/A\n");
  Make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=3", "-c:v", "ffv1", "lie.mkv"});
  std::vector<uint8_t> bytes = ReadBytes(At("lie.mkv"));
  const std::string tag = "00:00:03.000000000", lie = "23000:00:00.000000";
  const auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  ASSERT_NE(at, bytes.end());
  std::copy(lie.begin(), lie.end(), at);
  WriteBytes(At("lie.mkv"), bytes);
  struct Case {
    const char* first;
    int frames;  // its own, then b.mkv's 50 less the transition's 10
  } cases[] = {{"late.mkv", 50}, {"piped.webm", 50}, {"lie.mkv", 75}};
  for (const Case& c : cases) {
    const Measured run = RunTimed({"join", c.first, "b.mkv", "-o", "out.mkv", "-f", "--duration", "0.4", "--codec",
                                   "ffv1"},
                                  folder.path, 30);
    ASSERT_EQ(run.status, 0) << c.first << ": " << run.err;
    EXPECT_NE(run.err.find(std::to_string(c.frames + 40) + " frames"), std::string::npos) << c.first << ": " << run.err;
    EXPECT_LT(run.seconds, 20.0) << c.first;
  }
}

// Interlaced input is deinterlaced (bwdif): the output is progressive and
// its frames show far less of the comb than the woven fields do.
TEST_F(JoinFilesTest, InterlacedInputIsDeinterlaced) {
  MakeSecond();
  Make({"-f", "lavfi", "-i", "nullsrc=size=64x48:rate=50:duration=2,geq=lum='128+100*sin((X+8*N)/3)':cb=128:cr=128",
        "-vf", "tinterlace=interleave_top,fieldorder=tff",
        "-c:v", "libx264", "-qp", "0", "-flags", "+ildct+ilme", "-x264opts", "tff=1", "interlaced.mkv"});
  ASSERT_NE(Probe(At("interlaced.mkv"), "v:0", "field_order").find("field_order=t"), std::string::npos);
  const Outcome run = RunMirol({"join", "interlaced.mkv", "b.mkv", "-o", "out.mkv", "--codec", "ffv1", "--duration",
                                "0.4"},
                               folder.path);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string order = Probe(At("out.mkv"), "v:0", "field_order");
  EXPECT_EQ(order.find("field_order=t"), std::string::npos) << order;
  EXPECT_EQ(order.find("field_order=b"), std::string::npos) << order;
  // Stripes moving across by 8 pixels a field: woven into frames, each
  // row differs from its neighbours (the comb); deinterlaced, hardly.
  auto comb = [](const std::vector<uint8_t>& f) {
    double sum = 0;
    for (int y = 1; y + 1 < 48; ++y)
      for (int x = 0; x < 64 * 3; ++x)
        sum += std::abs(2 * f[y * 192 + x] - f[(y - 1) * 192 + x] - f[(y + 1) * 192 + x]);
    return sum / (46.0 * 192);
  };
  const auto in = DecodeFrames(At("interlaced.mkv"), 64, 48), out = DecodeFrames(At("out.mkv"), 64, 48);
  ASSERT_EQ(out.size(), 90u);
  for (int n : {1, 20, 39}) {
    EXPECT_GT(comb(in[n]), 40.0) << "frame " << n << " as stored";
    EXPECT_LT(comb(out[n]), comb(in[n]) / 4) << "frame " << n;
  }
}

// Opus sound starts where its timestamps say, after the encoder's pre-skip:
// as early as the same sound stored without one (FLAC, from ffmpeg's own
// decoding of it), though both go through the output's AAC.
TEST_F(JoinFilesTest, OpusSoundStartsOnTime) {
  MakeSecond();
  Make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
        "aevalsrc='if(gte(t,0.5),0.5*sin(2*PI*1000*t),0)':d=2:s=48000", "-c:v", "libvpx-vp9", "-deadline", "realtime",
        "-c:a", "libopus", "opus.webm"});
  Make({"-i", "opus.webm", "-c:v", "copy", "-c:a", "flac", "flac.mkv"});
  double onsets[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const Outcome run = RunMirol({"join", i == 0 ? "opus.webm" : "flac.mkv", "b.mkv", "-o", "out.mkv", "-f", "--codec",
                                  "ffv1", "--duration", "0.4"},
                                 folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    onsets[i] = static_cast<double>(Onset(DecodeSound(At("out.mkv")), 0.1f)) / 48000;
  }
  EXPECT_NEAR(onsets[1], 0.5, 0.03);
  EXPECT_NEAR(onsets[0], onsets[1], 0.001);
}

// An image sequence is a video as ffmpeg reads it, at 25 frames a second.
TEST_F(JoinFilesTest, ImageSequencesAreVideos) {
  MakeSecond();
  Make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "img%03d.png"});
  const Outcome run = RunMirol({"join", "img%03d.png", "b.mkv", "-o", "out.mkv", "--codec", "ffv1", "--duration", "0.4"},
                               folder.path);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = DecodeFrames(At("out.mkv"), 64, 48);
  ASSERT_EQ(out.size(), 90u);
  Picture p;
  ASSERT_EQ(DecodeRgbPng(ReadBytes(At("img021.png")), p), "");
  EXPECT_EQ(out[20], p.rgb);
}

// A 10-bit HDR input is refused with what it is, not silently made 8-bit SDR.
TEST_F(JoinFilesTest, HdrInputIsRefusedNamingTheMismatch) {
  MakeSecond();
  Make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1", "-c:v", "ffv1", "-pix_fmt", "yuv420p10le",
        "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc", "hdr.mkv"});
  const Outcome run = RunMirol({"join", "hdr.mkv", "b.mkv", "-o", "out.mp4"}, folder.path);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("hdr.mkv: HDR video (smpte2084 transfer, bt2020 primaries)"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(At("out.mp4")));
}

// Sound whose channel layout or rate changes part-way (two transport
// streams put together): the resampler follows each part, so neither part
// is lost, silent or at the wrong pitch.
TEST_F(JoinFilesTest, SoundThatChangesLayoutOrRateMidWayKeepsPlaying) {
  MakeSecond();
  struct Case {
    const char* name;
    std::vector<std::string> first, second;  // codec, channels and rate of each part
  } cases[] = {
      {"6to2", {"-c:a", "ac3", "-ac", "6", "-ar", "48000"}, {"-c:a", "ac3", "-ac", "2", "-ar", "48000"}},
      {"1to6", {"-c:a", "ac3", "-ac", "1", "-ar", "48000"}, {"-c:a", "ac3", "-ac", "6", "-ar", "48000"}},
      {"48to22", {"-c:a", "mp2", "-ac", "2", "-ar", "48000"}, {"-c:a", "mp2", "-ac", "2", "-ar", "22050"}},
  };
  for (const Case& c : cases) {
    const std::string one = std::string(c.name) + "-1.ts", two = std::string(c.name) + "-2.ts";
    Make(Cat(Cat({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
                  "sine=frequency=440:duration=2:sample_rate=48000", "-c:v", "libx264"},
                 c.first),
             {one}));
    Make(Cat(Cat({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
                  "sine=frequency=440:duration=2:sample_rate=48000", "-c:v", "libx264"},
                 c.second),
             {"-output_ts_offset", "2", two}));
    std::vector<uint8_t> joined = ReadBytes(At(one)), tail = ReadBytes(At(two));
    joined.insert(joined.end(), tail.begin(), tail.end());
    WriteBytes(At("parts.ts"), joined);
    const Measured run = RunTimed({"join", "parts.ts", "b.mkv", "-o", "out.mkv", "-f", "--duration", "0.4", "--codec",
                                   "ffv1"},
                                  folder.path, 30);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    const std::vector<float> s = DecodeSound(At("out.mkv"));
    ASSERT_GT(s.size(), 48000u * 3) << c.name;
    // The 440 Hz tone in each part, at its pitch.
    for (double from : {0.5, 2.5}) {
      const size_t a = static_cast<size_t>(from * 48000), b = a + 9600;
      EXPECT_GT(Tone(s, 440, a, b), 0.03) << c.name << " at " << from << " s";
      EXPECT_LT(Tone(s, 480, a, b), Tone(s, 440, a, b) / 4) << c.name << " at " << from << " s";
    }
  }
}

// Numbers too large for the output's clock are refused with their reason,
// never wrapped round into an empty file or a hang.
TEST_F(JoinFilesTest, HugeNumbersAreRefused) {
  MakeSecond();
  WriteBytes(At("p.png"), EncodeRgbPng(Picture{64, 48, std::vector<uint8_t>(64 * 48 * 3, 100)}));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"p.png", "p.png", "--still", "3.6e17"}, "--still is too long"},
      {{"b.mkv", "b.mkv", "--offset", "1e20"}, "--offset is too long"},
      {{"b.mkv", "b.mkv", "--duration", "1e300"}, "--duration is too long"},
      {{"p.png", "p.png", "--still", "1e8"}, "the output would last more than 2147483647 frames"},
  };
  for (const Case& c : cases) {
    const Measured run = RunTimed(Cat(Cat({"join"}, c.args), {"-o", "out.mp4"}), folder.path, 20);
    EXPECT_EQ(run.status, 2) << c.message << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(At("out.mp4")));
  }
}

// A pipe is read once, for its pictures and its sound together; a first
// Ctrl-C while it has nothing to read stops the run.
TEST_F(JoinFilesTest, PipeInputsAreReadOnceAndInterruptible) {
  MakeSecond();
  Make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
        "sine=frequency=440:duration=2", "-c:v", "ffv1", "-c:a", "flac", "a.mkv"});
  ASSERT_EQ(mkfifo(At("fifo.mkv").c_str(), 0600), 0);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    RunProgram({"sh", "-c", "cat a.mkv > fifo.mkv"}, folder.path);
    written = true;
  });
  const Measured run = RunTimed({"join", "fifo.mkv", "b.mkv", "-o", "out.mkv", "--duration", "0.4"}, folder.path, 20);
  // A run that gave up leaves the writer waiting: read the rest away.
  const int rest = written ? -1 : open(At("fifo.mkv").c_str(), O_RDONLY | O_NONBLOCK);
  while (!written) {
    char buffer[4096];
    if (read(rest, buffer, sizeof buffer) == 0 && written) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (rest >= 0) close(rest);
  writer.join();
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<float> s = DecodeSound(At("out.mkv"));
  EXPECT_GT(Tone(s, 440, 24000, 33600), 0.08);
  // Nothing is written to the pipe: Ctrl-C ends the wait.
  const pid_t pid = Spawn({"join", "fifo.mkv", "b.mkv", "-o", "never.mkv"}, folder.path, "/dev/null", "/dev/null");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(pid, SIGINT);
  const auto start = std::chrono::steady_clock::now();
  int status = -1;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    int w = 0;
    if (waitpid(pid, &w, WNOHANG) == pid) {
      status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (status < 0) {
    kill(pid, SIGKILL);
    Wait(pid);
  }
  EXPECT_EQ(status, 130);
  EXPECT_FALSE(fs::exists(At("never.mkv")));
}

// Memory does not grow with a gap before the sound, with the number of
// inputs, or with --jobs.
TEST_F(JoinFilesTest, MemoryIsBoundedWhateverTheInputs) {
  if (!kMemoryIsTheTools) GTEST_SKIP() << "the sanitizers and the emulator own most of the memory";
  MakeSecond();
  // Sound an hour after the video starts.
  Make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-itsoffset", "3600", "-f", "lavfi", "-i",
        "sine=duration=1", "-map", "0", "-map", "1", "-c:v", "ffv1", "-c:a", "flac", "gap.mkv"});
  const Measured gap = RunTimed({"join", "gap.mkv", "b.mkv", "-o", "gap-out.mkv", "--duration", "0.4"}, folder.path);
  ASSERT_EQ(gap.status, 0) << gap.err;
  EXPECT_LT(gap.peakBytes, 200 * kMiB) << "a gap of an hour";
  // Many inputs against fewer, each enough to fill every frame in flight.
  Make({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=0.4", "-c:v", "libx264", "-preset", "ultrafast",
        "short.mp4"});
  std::vector<std::string> few = {"join"}, many = {"join"};
  for (int i = 0; i < 20; ++i) few.push_back("short.mp4");
  for (int i = 0; i < 80; ++i) many.push_back("short.mp4");
  for (auto* args : {&few, &many})
    args->insert(args->end(), {"-o", "many.mkv", "-f", "--duration", "0.08", "--codec", "ffv1"});
  const Measured a = RunTimed(few, folder.path), b = RunTimed(many, folder.path);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_LT(b.peakBytes, a.peakBytes + 40 * kMiB) << "80 inputs against 20";
  // --jobs far beyond the processors at 720p: no more frames in flight than
  // with a thread for each processor.
  Make({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=3", "-c:v", "libx264", "-preset", "ultrafast",
        "hd.mp4"});
  const std::vector<std::string> hd = {"join", "hd.mp4", "hd.mp4", "-o", "hd-out.mkv", "-f", "--duration", "2.8",
                                       "--codec", "ffv1"};
  const std::string processors = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
  const Measured each = RunTimed(Cat(hd, {"-j", processors}), folder.path);
  const Measured j256 = RunTimed(Cat(hd, {"-j", "256"}), folder.path);
  ASSERT_EQ(each.status, 0) << each.err;
  ASSERT_EQ(j256.status, 0) << j256.err;
  EXPECT_LT(j256.peakBytes, each.peakBytes + 64 * kMiB) << "--jobs 256 against " << processors;
}

// Out of memory anywhere, a render thread included, is a failure (exit 1,
// one line, nothing left), never an abort: under caps from where setting
// up fails to where the run fits.
TEST_F(JoinFilesTest, OutOfMemoryIsAFailureNotAnAbort) {
  if (!kMemoryIsTheTools) GTEST_SKIP() << "the sanitizers and the emulator reserve more address space than the caps leave";
  for (int shade : {50, 200}) {
    Picture p{2000, 2000, std::vector<uint8_t>(size_t{2000} * 2000 * 3, static_cast<uint8_t>(shade))};
    WriteBytes(At(std::to_string(shade) + ".png"), EncodeRgbPng(p));
  }
  const std::set<std::string> before = folder.Names();
  for (int mib : {600, 900, 1200, 1500}) {
    const Measured run = RunTimed({"join", "50.png", "200.png", "-o", "big.mkv", "--codec", "ffv1", "--still", "1",
                                   "--duration", "0.8", "-j", "15", "-q"},
                                  folder.path, 60, {"prlimit", "--as=" + std::to_string(mib * kMiB), "--"});
    if (run.status == 0) {
      EXPECT_NE(Probe(At("big.mkv"), "v:0", "nb_read_frames").find("nb_read_frames=30"), std::string::npos) << mib;
      fs::remove(At("big.mkv"));
      continue;
    }
    EXPECT_EQ(run.status, 1) << mib << " MiB: " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("memory"), std::string::npos) << run.err;
    EXPECT_EQ(folder.Names(), before) << mib;
  }
}

// --fit crop on packed 4:2:2 (yuyv422, uyvy422) keeps the middle of the
// picture, as ffmpeg's crop does.
TEST_F(JoinFilesTest, CropOnPackedYuvKeepsTheMiddle) {
  Make(Cat({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2"}, Cat(kRgb, {"first.mkv"})));
  for (const char* packed : {"yuyv422", "uyvy422"}) {
    Make({"-f", "lavfi", "-i", "testsrc2=size=128x48:rate=25:duration=2", "-c:v", "rawvideo", "-pix_fmt", packed,
          "wide.nut"});
    Make({"-i", "wide.nut", "-vf", "crop=64:48:32:0", "-c:v", "rawvideo", "-pix_fmt", packed, "middle.nut"});
    const Outcome run = RunMirol({"join", "first.mkv", "wide.nut", "-o", "out.mkv", "--codec", "ffv1", "-f",
                                  "--duration", "0.4", "--fit", "crop"},
                                 folder.path);
    ASSERT_EQ(run.status, 0) << run.err;
    Make({"-i", "wide.nut", "-vf", "crop=64:48:64:0", "-c:v", "rawvideo", "-pix_fmt", packed, "right.nut"});
    const auto out = DecodeFrames(At("out.mkv"), 64, 48), middle = DecodeFrames(At("middle.nut"), 64, 48);
    const auto right = DecodeFrames(At("right.nut"), 64, 48);
    ASSERT_EQ(out.size(), 90u);
    // Converted once by ffmpeg and once by the tool, the middle costs about
    // 3 levels on these sharp edges; a part 32 pixels off costs over 30.
    EXPECT_LT(Difference(out[70], middle[30]), 5.0) << packed;
    EXPECT_GT(Difference(out[70], right[30]), 20.0) << packed;
  }
}

// A picture as large as the README allows (16384 x 16384, more than one of
// FFmpeg's frames may hold) shows, fitted to the output.
TEST_F(JoinFilesTest, TheLargestPictureJoins) {
#ifdef MIROL_TOOL_EMULATED
  GTEST_SKIP() << "805 MB of pixels under the emulator take minutes";
#endif
  MakeSecond();
  // A flat 16384 x 16384 RGB PNG, deflated row by row.
  const uint32_t side = 16384;
  std::vector<uint8_t> idat;
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 1), Z_OK);
  std::vector<uint8_t> row(1 + side * 3, 90), out(1 << 16);
  row[0] = 0;
  for (uint32_t y = 0; y < side; ++y) {
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == side ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      idat.insert(idat.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int k = 3; k >= 0; --k) png.push_back(static_cast<uint8_t>(n >> (8 * k)));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int k = 3; k >= 0; --k) png.push_back(static_cast<uint8_t>(crc >> (8 * k)));
  };
  std::vector<uint8_t> header;
  for (int k = 3; k >= 0; --k) header.push_back(static_cast<uint8_t>(side >> (8 * k)));
  for (int k = 3; k >= 0; --k) header.push_back(static_cast<uint8_t>(side >> (8 * k)));
  header.insert(header.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", header);
  chunk("IDAT", idat);
  chunk("IEND", {});
  WriteBytes(At("huge.png"), png);
  const Measured run =
      RunTimed({"join", "b.mkv", "huge.png", "-o", "out.mkv", "--codec", "ffv1", "--fit", "stretch", "-q"}, folder.path);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto frames = DecodeFrames(At("out.mkv"), 64, 48);
  ASSERT_EQ(frames.size(), 100u);
  EXPECT_EQ(frames.back(), std::vector<uint8_t>(64 * 48 * 3, 90));
}

// The smaller hostile cases: each one line and the right status.
TEST_F(JoinFilesTest, SmallHostileCases) {
  MakeSecond();
  // Garbage over some of the frames (the index is at the end): the damage
  // is concealed as ffmpeg conceals it, with one note.
  Make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-c:v", "libx264", "-g", "10", "whole.mp4"});
  std::vector<uint8_t> damaged = ReadBytes(At("whole.mp4"));
  for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 3000; ++i) damaged[i] = static_cast<uint8_t>(i * 37);
  WriteBytes(At("damaged.mp4"), damaged);
  const Outcome concealed = RunMirol({"join", "damaged.mp4", "b.mkv", "-o", "out.mp4"}, folder.path);
  EXPECT_EQ(concealed.status, 0) << concealed.err;
  EXPECT_NE(concealed.err.find("note: damaged.mp4: corrupt video data at "), std::string::npos) << concealed.err;
  // ... beside the one saying why nothing is copied, and the summary.
  EXPECT_NE(concealed.err.find("note: every frame is encoded: b.mkv is ffv1 video, not h264"), std::string::npos)
      << concealed.err;
  EXPECT_EQ(std::count(concealed.err.begin(), concealed.err.end(), '\n'), 3) << concealed.err;
  EXPECT_NE(Probe(At("out.mp4"), "v:0", "nb_read_frames").find("nb_read_frames=75"), std::string::npos);
  // A y4m file with a header it cannot read.
  WriteBytes(At("bad.y4m"), std::vector<uint8_t>{'Y', 'U', 'V', '4', 'M', 'P', 'E', 'G', '2', ' ', 'W', '0', ' ',
                                                 'H', '0', ' ', 'F', '2', '5', ':', '1', '\n'});
  const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nhttp://127.0.0.1:9/s.ts\n#EXT-X-ENDLIST\n";
  WriteBytes(At("list.m3u8"), std::vector<uint8_t>(playlist.begin(), playlist.end()));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"bad.y4m", "b.mkv", "-o", "y.mp4"}, 1, "bad.y4m: Invalid data found when processing input"},
      {{"b.mkv", "b.mkv", "-o", "out.mov", "--codec", "vp9"}, 2, "vp9 video cannot go into mov"},
      // A playlist naming a URL: inputs are local files and pipes only.
      {{"list.m3u8", "b.mkv", "-o", "l.mkv"}, 1, "list.m3u8: "},
  };
  for (const Case& c : cases) {
    const Outcome run = RunMirol(Cat({"join"}, c.args), folder.path);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // A name as long as the file system allows, less room than a temporary
  // name beside it would take.
  const std::string longName = std::string(245, 'n') + ".mkv";
  const Outcome longRun = RunMirol({"join", "b.mkv", "b.mkv", "-o", longName, "--codec", "ffv1", "-q"}, folder.path);
  EXPECT_EQ(longRun.status, 0) << longRun.err;
  EXPECT_TRUE(fs::exists(At(longName)));
  EXPECT_EQ(std::count_if(fs::directory_iterator(folder.path), fs::directory_iterator(),
                          [](const fs::directory_entry& e) { return e.path().filename().string()[0] == '.'; }),
            0);
}

}  // namespace
