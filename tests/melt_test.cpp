// End to end through the real host: Debian's melt renders a mix of two PNG
// pictures through frei0r.mirol_peel into PNG frames, with FREI0R_PATH naming
// the build's plug-in folder only. Each frame must equal the reference
// rendering at the progress MLT passed for it.
//
// What MLT passes is read back from the plug-in's trace (MIROL_PEEL_TRACE):
// with progress keyframed 0=0;-1=1 over a mix of L frames, MLT's linear
// interpolation gives the frame at position p exactly p / (L - 1) in double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>

#include "frei0r_host.h"
#include "png_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 70, kHeight = 40;  // 24-bit rows of 210 bytes, padded to 212
constexpr int kClipFrames = 10;               // each picture is a clip of 10 frames
constexpr int kFps = 25;

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; returns its exit status and, in `output`, what it
// wrote to stdout and stderr.
int RunShell(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  return pclose(pipe);
}

std::string MeltEnvironment() { return "env FREI0R_PATH=" + Quoted(MIROL_PEEL_DIR) + " "; }

bool HaveMelt() { return std::system("command -v melt >/dev/null 2>&1") == 0; }

struct MeltFixture : ::testing::Test {
  fs::path dir;
  png_files::Picture first, second;

  void SetUp() override {
    ASSERT_TRUE(HaveMelt()) << "melt is not installed (scripts/test.sh installs it)";
    char pattern[] = "/tmp/mirol-melt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    std::mt19937 rng(1234);
    for (auto* p : {&first, &second}) {
      p->width = kWidth;
      p->height = kHeight;
      p->channels = 3;
      p->bytes.resize(static_cast<size_t>(kWidth) * kHeight * 3);
      for (auto& b : p->bytes) b = static_cast<uint8_t>(rng());
    }
    ASSERT_EQ(png_files::Write((dir / "first.png").string(), first), "");
    ASSERT_EQ(png_files::Write((dir / "second.png").string(), second), "");
    // Square pixels at the pictures' own size, so that nothing is scaled.
    std::ofstream(dir / "profile") << "description=mirol test\nframe_rate_num=" << kFps
                                   << "\nframe_rate_den=1\nwidth=" << kWidth
                                   << "\nheight=" << kHeight
                                   << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1"
                                      "\ndisplay_aspect_num=7\ndisplay_aspect_den=4"
                                      "\ncolorspace=709\n";
  }
  void TearDown() override {
    if (!dir.empty() && !HasFailure()) fs::remove_all(dir);
  }
};

struct MixCase {
  int mixFrames;
  const char* corner;  // nullptr: the plug-in's default, top-left
  bool reverse;
  double shadow = -1;  // at or above 0: style=smooth with this shadow; else the default, exact
};

void PrintTo(const MixCase& c, std::ostream* os) {
  *os << c.mixFrames << " frames, " << (c.corner ? c.corner : "default corner")
      << (c.reverse ? ", reversed" : "");
  if (c.shadow >= 0) *os << ", smooth, shadow " << c.shadow;
}

struct TracedFrame {
  double progress;
  float entry;
};

// The trace lines, by position within the transition; fails the test on any
// line whose parameters are not those of the mix.
std::map<long, TracedFrame> ReadTrace(const fs::path& path, const MixCase& mix) {
  std::map<long, TracedFrame> frames;
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  const std::string corner = mix.corner ? mix.corner : "top-left";
  for (std::string line; std::getline(in, line);) {
    double time, progress, entry;
    char name[32], style[16];
    double shadow;
    int reverse, width, height;
    if (std::sscanf(line.c_str(),
                    "time=%la progress=%la entry=%la corner=%31s reverse=%d style=%15s shadow=%lg "
                    "size=%dx%d",
                    &time, &progress, &entry, name, &reverse, style, &shadow, &width,
                    &height) != 9) {
      ADD_FAILURE() << "trace line: " << line;
      continue;
    }
    const long position = std::lround(time * kFps);
    EXPECT_EQ(time, static_cast<double>(position) / kFps) << line;
    EXPECT_EQ(name, corner) << line;
    EXPECT_EQ(reverse, mix.reverse ? 1 : 0) << line;
    EXPECT_EQ(std::string(style), mix.shadow >= 0 ? "smooth" : "exact") << line;
    if (mix.shadow >= 0) {
      EXPECT_EQ(shadow, mix.shadow) << line;
    }
    EXPECT_EQ(width, kWidth) << line;  // the whole frame, never a strip
    EXPECT_EQ(height, kHeight) << line;
    EXPECT_EQ(entry, static_cast<double>(static_cast<float>(progress))) << line;
    const auto [at, added] =
        frames.emplace(position, TracedFrame{progress, static_cast<float>(entry)});
    if (!added) {
      EXPECT_EQ(at->second.progress, progress) << "position " << position << " twice";
    }
  }
  return frames;
}

class MeltMix : public MeltFixture, public ::testing::WithParamInterface<MixCase> {};

TEST_P(MeltMix, FramesMatchTheReferenceAtTheProgressMltPassed) {
  const MixCase mix = GetParam();
  std::string command = MeltEnvironment() + "MIROL_PEEL_TRACE=" + Quoted((dir / "trace").string()) +
                        " melt -quiet -profile " + Quoted((dir / "profile").string()) + " pixbuf:" +
                        Quoted((dir / "first.png").string()) + " out=" +
                        std::to_string(kClipFrames - 1) + " pixbuf:" +
                        Quoted((dir / "second.png").string()) + " out=" +
                        std::to_string(kClipFrames - 1) + " -mix " + std::to_string(mix.mixFrames) +
                        " -mixer frei0r.mirol_peel 'progress=0=0;-1=1'";
  if (mix.corner) command += std::string(" corner=") + mix.corner;
  if (mix.reverse) command += " reverse=1";
  if (mix.shadow >= 0) command += " style=smooth shadow=" + std::to_string(mix.shadow);
  command += " -consumer avformat:" + Quoted((dir / "out%03d.png").string()) +
             " vcodec=png real_time=-1";
  std::string log;
  ASSERT_EQ(RunShell(command, log), 0) << command << "\n" << log;

  // MLT's linear keyframes: position p of L frames gets p / (L - 1).
  const auto traced = ReadTrace(dir / "trace", mix);
  ASSERT_EQ(traced.size(), static_cast<size_t>(mix.mixFrames)) << command << "\n" << log;
  for (const auto& [position, frame] : traced) {
    ASSERT_TRUE(position >= 0 && position < mix.mixFrames) << position;
    EXPECT_EQ(frame.progress, static_cast<double>(position) / (mix.mixFrames - 1)) << position;
  }

  // The mix overlaps the last mixFrames frames of the first clip with the
  // first of the second: 2 * 10 - mixFrames frames in all.
  const int total = 2 * kClipFrames - mix.mixFrames;
  const int mixStart = kClipFrames - mix.mixFrames;
  char name[32];
  std::snprintf(name, sizeof name, "out%03d.png", total + 1);
  EXPECT_FALSE(fs::exists(dir / name)) << "more frames than " << total;
  for (int t = 0; t < total; ++t) {
    std::snprintf(name, sizeof name, "out%03d.png", t + 1);
    SCOPED_TRACE(name);
    png_files::Picture got;
    ASSERT_EQ(png_files::Read((dir / name).string(), got), "");
    ASSERT_EQ(got.width, kWidth);
    ASSERT_EQ(got.height, kHeight);
    float progress = t < mixStart ? 0.0f : 1.0f;
    if (t >= mixStart && t < kClipFrames) {
      const auto it = traced.find(t - mixStart);
      ASSERT_NE(it, traced.end()) << "no trace for position " << t - mixStart;
      progress = it->second.entry;
    }
    const uint32_t cornerBit = frei0r_host::CornerBit(mix.corner ? mix.corner : "top-left");
    const auto want =
        mix.shadow >= 0
            ? frei0r_host::SmoothFrame(first.bytes.data(), second.bytes.data(), 3, kWidth, kHeight,
                                       progress, cornerBit, mix.reverse,
                                       static_cast<float>(mix.shadow))
            : frei0r_host::ReferenceFrame(first.bytes.data(), second.bytes.data(), 3, kWidth,
                                          kHeight, progress, cornerBit, mix.reverse);
    EXPECT_EQ(frei0r_host::CompareWithReference(got.bytes.data(), got.channels, want), "")
        << "progress " << progress;
  }
}

INSTANTIATE_TEST_SUITE_P(Mixes, MeltMix,
                         ::testing::Values(MixCase{6, nullptr, false},
                                           MixCase{4, "top-right", false},
                                           MixCase{7, "bottom-right", true},
                                           MixCase{5, "bottom-left", false, 0.75}),
                         [](const ::testing::TestParamInfo<MixCase>& param) {
                           const MixCase& c = param.param;
                           std::string name = "Mix" + std::to_string(c.mixFrames);
                           if (c.corner)
                             name += "_" + std::regex_replace(c.corner, std::regex("-"), "_");
                           if (c.reverse) name += "_reversed";
                           if (c.shadow >= 0) name += "_smooth";
                           return name;
                         });

// With `threads` set on the transition, MLT cuts the frame into strips of
// equal height, constructs the instance for one strip and calls it for every
// strip of a frame at once; the plug-in learns nothing of where a strip lies.
// Each strip is then a peel of its own, drawn whole and uncorrupted although
// the calls share one instance.
TEST_F(MeltFixture, ThreadsPropertyGivesEachStripItsOwnPeel) {
  constexpr int kMix = 5;
  const std::string command =
      MeltEnvironment() + "MIROL_PEEL_TRACE=" + Quoted((dir / "trace").string()) +
      " melt -quiet -profile " + Quoted((dir / "profile").string()) + " pixbuf:" +
      Quoted((dir / "first.png").string()) + " out=" + std::to_string(kClipFrames - 1) +
      " pixbuf:" + Quoted((dir / "second.png").string()) + " out=" +
      std::to_string(kClipFrames - 1) + " -mix " + std::to_string(kMix) +
      " -mixer frei0r.mirol_peel 'progress=0=0;-1=1' threads=2 -consumer avformat:" +
      Quoted((dir / "out%03d.png").string()) + " vcodec=png real_time=-1";
  std::string log;
  ASSERT_EQ(RunShell(command, log), 0) << command << "\n" << log;

  // One processor gives one strip, the whole frame; two or more give two.
  std::ifstream trace(dir / "trace");
  std::map<long, float> progress;
  int strip = 0;
  for (std::string line; std::getline(trace, line);) {
    double time, exact, entry;
    int width, height;
    ASSERT_EQ(std::sscanf(line.c_str(),
                          "time=%la progress=%la entry=%la corner=%*s reverse=%*d style=%*s shadow=%*g size=%dx%d",
                          &time, &exact, &entry, &width, &height),
              5)
        << line;
    EXPECT_EQ(width, kWidth);
    if (strip == 0) strip = height;
    EXPECT_EQ(height, strip) << line;
    progress[std::lround(time * kFps)] = static_cast<float>(entry);
  }
  ASSERT_TRUE(strip == kHeight || strip == kHeight / 2) << strip;
  ASSERT_EQ(progress.size(), static_cast<size_t>(kMix));

  const int mixStart = kClipFrames - kMix;
  for (const auto& [position, entry] : progress) {
    char name[32];
    std::snprintf(name, sizeof name, "out%03d.png", static_cast<int>(mixStart + position + 1));
    SCOPED_TRACE(name);
    png_files::Picture got;
    ASSERT_EQ(png_files::Read((dir / name).string(), got), "");
    for (int top = 0; top < kHeight; top += strip) {
      const size_t offset = static_cast<size_t>(top) * kWidth * 3;
      const auto want = frei0r_host::ReferenceFrame(
          first.bytes.data() + offset, second.bytes.data() + offset, 3, kWidth, strip, entry,
          frei0r_host::CornerBit("top-left"), false);
      ASSERT_EQ(got.channels, 3);
      EXPECT_EQ(frei0r_host::CompareWithReference(got.bytes.data() + offset, 3, want), "")
          << "strip from row " << top << " at progress " << entry;
    }
  }
}

// The README's MLT project, examples/peel.mlt, run as the README runs it:
// pictures of the profile's size next to it, melt writing PNG frames.
TEST_F(MeltFixture, ExampleProjectPeelsBetweenItsPictures) {
  constexpr int32_t kExampleWidth = 640, kExampleHeight = 360;
  std::mt19937 rng(99);
  for (auto* p : {&first, &second}) {
    p->width = kExampleWidth;
    p->height = kExampleHeight;
    p->bytes.assign(static_cast<size_t>(kExampleWidth) * kExampleHeight * 3, 0);
    for (auto& b : p->bytes) b = static_cast<uint8_t>(rng());
  }
  ASSERT_EQ(png_files::Write((dir / "first.png").string(), first), "");
  ASSERT_EQ(png_files::Write((dir / "second.png").string(), second), "");
  fs::copy_file(MIROL_EXAMPLE_PROJECT, dir / "peel.mlt");
  const std::string command = MeltEnvironment() + "MIROL_PEEL_TRACE=" +
                              Quoted((dir / "trace").string()) + " melt -quiet " +
                              Quoted((dir / "peel.mlt").string()) + " -consumer avformat:" +
                              Quoted((dir / "out%03d.png").string()) + " vcodec=png real_time=-1";
  std::string log;
  ASSERT_EQ(RunShell(command, log), 0) << command << "\n" << log;

  std::map<long, float> progress;
  std::ifstream trace(dir / "trace");
  for (std::string line; std::getline(trace, line);) {
    double time, exact, entry;
    ASSERT_EQ(std::sscanf(line.c_str(), "time=%la progress=%la entry=%la corner=top-right", &time,
                          &exact, &entry),
              3)
        << line;
    progress[std::lround(time * kFps)] = static_cast<float>(entry);
  }
  // Two seconds of the first picture, the last of them the peel, then one
  // of the second: 75 frames, the peel at frames 25 to 49.
  ASSERT_EQ(progress.size(), 25u) << log;
  EXPECT_FALSE(fs::exists(dir / "out076.png"));
  for (int t : {0, 24, 25, 26, 37, 48, 49, 50, 74}) {
    char name[32];
    std::snprintf(name, sizeof name, "out%03d.png", t + 1);
    SCOPED_TRACE(name);
    png_files::Picture got;
    ASSERT_EQ(png_files::Read((dir / name).string(), got), "");
    ASSERT_EQ(got.width, kExampleWidth);
    ASSERT_EQ(got.height, kExampleHeight);
    const float p = t < 25 ? 0.0f : t > 49 ? 1.0f : progress[t - 25];
    const auto want = frei0r_host::ReferenceFrame(first.bytes.data(), second.bytes.data(), 3,
                                                  kExampleWidth, kExampleHeight, p,
                                                  frei0r_host::CornerBit("top-right"), false);
    EXPECT_EQ(frei0r_host::CompareWithReference(got.bytes.data(), got.channels, want), "")
        << "progress " << p;
  }
}

TEST(MeltQuery, ReportsThePlugin) {
  ASSERT_TRUE(HaveMelt()) << "melt is not installed (scripts/test.sh installs it)";
  std::string out;
  ASSERT_EQ(RunShell(MeltEnvironment() + "melt -query transitions", out), 0) << out;
  EXPECT_NE(out.find("\n  - frei0r.mirol_peel\n"), std::string::npos) << out;

  ASSERT_EQ(RunShell(MeltEnvironment() + "melt -query transition=frei0r.mirol_peel", out), 0)
      << out;
  for (const char* line : {"\ntitle: MIROL page peel\n", "\nidentifier: frei0r.mirol_peel\n",
                           "\ntype: transition\n", "\ncreator: MIROL\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  const struct { const char* title; const char* type; const char* defaultValue; } params[] = {
      {"progress", "float", "0"}, {"corner", "string", "top-left"}, {"reverse", "boolean", "0"},
      {"style", "string", "exact"}, {"shadow", "float", "0.5"}};
  for (const auto& p : params) {
    const std::regex block(std::string(R"(\n  - identifier: \d+\n    title: )") + p.title +
                           R"(\n    description: [^\n]*\n    type: )" + p.type +
                           R"(\n(    [^\n]*\n)*?    default: )" + p.defaultValue + "\n");
    EXPECT_TRUE(std::regex_search(out, block)) << p.title << "\n" << out;
  }
}

}  // namespace
