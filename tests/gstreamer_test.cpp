// The frei0r transition in GStreamer, as gst-plugins-bad's frei0r wrapper
// offers it (frei0r-mixer-mirol-page-peel, found through FREI0R_PATH), run
// by gst-launch-1.0 on two videotestsrc patterns. gst-launch cannot animate
// a property, so each pipeline runs at one progress: at 0 every frame is the
// first input, at a progress between the ends every frame is the frame
// entry's frame of the two inputs, neither of them. PNG frames (pngenc and
// multifilesink) and y4m work; the wrapper's muxed outputs do not (see the
// README).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frei0r_host.h"
#include "png_files.h"

namespace fs = std::filesystem;

namespace {

// Both sizes are even, so I420 can halve them for its chroma planes and the y4m frame size comes
// out whole.
constexpr int32_t kWidth = 64, kHeight = 36;
constexpr int kFrames = 5;

// Single quotes keep the shell from splitting or expanding the path; `s` must hold no single quote
// itself, since that would end the quoting.
std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

// Returns the wait status from pclose, not a bare exit code, so callers compare it with 0 only; -1
// means the shell could not be started. Stderr is merged into `output` so that a failed assertion
// can print what gst-launch reported.
int RunShell(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  // Reading to the end before pclose keeps a talkative command from blocking on a full pipe.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  return pclose(pipe);
}

struct GStreamerMixer : ::testing::Test {
  fs::path dir;
  // The inputs saved by Input() and those fed to the mixer share these caps, which is what makes
  // their bytes comparable.
  const std::string caps = "video/x-raw,format=RGBA,width=" + std::to_string(kWidth) +
                           ",height=" + std::to_string(kHeight) + ",framerate=25/1";

  void SetUp() override {
    ASSERT_EQ(std::system("command -v gst-launch-1.0 >/dev/null 2>&1"), 0)
        << "gst-launch-1.0 is not installed (scripts/test.sh installs it)";
    // mkdtemp overwrites the X's in place, so this has to be a writable array.
    char pattern[] = "/tmp/mirol-gst-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // `dir` is still empty when SetUp stopped early; after a failure the folder stays for
    // inspection.
    if (!dir.empty() && !HasFailure()) fs::remove_all(dir);
  }

  // num-buffers ends the stream after kFrames frames; without it gst-launch would never exit.
  std::string Source(const char* pattern) const {
    return std::string("videotestsrc pattern=") + pattern +
           " num-buffers=" + std::to_string(kFrames) + " ! " + caps;
  }
  // Both patterns into the mixer, then `tail` after it.
  std::string Mixer(const std::string& options, const std::string& tail) const {
    // sink_0 gets the picture the transition starts from and sink_1 the one it reveals, so
    // swapping them breaks the comparison with the reference. FREI0R_PATH is set for this one
    // process only.
    return "env FREI0R_PATH=" + Quoted(MIROL_PEEL_DIR) + " gst-launch-1.0 -q " +
           Source("smpte100") + " ! mix.sink_0 " + Source("checkers-8") +
           " ! mix.sink_1 frei0r-mixer-mirol-page-peel name=mix " + options + " ! " + tail;
  }
  // One pattern's frame as PNG, as videotestsrc makes it.
  png_files::Picture Input(const char* pattern) const {
    // One buffer can stand for the whole stream only while the pattern does not change from frame
    // to frame.
    const std::string file = (dir / pattern).string() + ".png";
    const std::string command = "gst-launch-1.0 -q videotestsrc pattern=" + std::string(pattern) +
                                " num-buffers=1 ! " + caps +
                                " ! pngenc ! filesink location=" + Quoted(file);
    std::string log;
    EXPECT_EQ(RunShell(command, log), 0) << command << "\n" << log;
    png_files::Picture p;
    EXPECT_EQ(png_files::Read(file, p), "") << command << "\n" << log;
    return p;
  }
  // multifilesink counts from 0 with two digits, so prefix "at50_" and k = 3 read at50_03.png.
  png_files::Picture Frame(const std::string& prefix, int k) const {
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d.png", prefix.c_str(), k);
    png_files::Picture p;
    EXPECT_EQ(png_files::Read((dir / name).string(), p), "") << name;
    return p;
  }
};

TEST_F(GStreamerMixer, PngFramesShowTheFirstInputThenThePeel) {
  const png_files::Picture first = Input("smpte100"), second = Input("checkers-8");
  // The reference is computed from raw bytes at 4 per pixel, so a PNG without alpha must stop the
  // test here.
  ASSERT_EQ(first.channels, 4);
  ASSERT_NE(first.bytes, second.bytes);
  for (double progress : {0.0, 0.5}) {
    SCOPED_TRACE("progress " + std::to_string(progress));
    // Progress 0.5 gives "at50_" and 0 gives "at0_", so the second run cannot overwrite or pass on
    // the first run's files.
    const std::string prefix = "at" + std::to_string(static_cast<int>(progress * 100)) + "_";
    const std::string command =
        Mixer("progress=" + std::to_string(progress) + " corner=top-right style=exact",
              "pngenc ! multifilesink location=" + Quoted((dir / prefix).string() + "%02d.png"));
    std::string log;
    ASSERT_EQ(RunShell(command, log), 0) << command << "\n" << log;
    // Progress is constant within a run, so one reference serves all its frames; the corner must
    // match the one in the pipeline's options.
    const auto want = frei0r_host::ReferenceFrame(first.bytes.data(), second.bytes.data(), 4,
                                                  kWidth, kHeight, static_cast<float>(progress),
                                                  frei0r_host::CornerBit("top-right"), false);
    for (int k = 0; k < kFrames; ++k) {
      const png_files::Picture got = Frame(prefix, k);
      // CompareWithReference gets a bare pointer, so size and channels are settled first.
      ASSERT_EQ(got.width, kWidth);
      ASSERT_EQ(got.height, kHeight);
      ASSERT_EQ(got.channels, 4);
      EXPECT_EQ(frei0r_host::CompareWithReference(got.bytes.data(), 4, want), "") << "frame " << k;
      if (progress == 0.0) {
        EXPECT_EQ(got.bytes, first.bytes) << "frame " << k << " is the first input";
      } else {
        EXPECT_NE(got.bytes, first.bytes) << "frame " << k << " is a peel in progress";
        EXPECT_NE(got.bytes, second.bytes) << "frame " << k << " is a peel in progress";
      }
    }
    EXPECT_FALSE(fs::exists(dir / (prefix + std::to_string(kFrames) + ".png")));
  }
}

TEST_F(GStreamerMixer, Y4mHoldsEveryFrame) {
  const std::string file = (dir / "peel.y4m").string();
  const std::string command =
      Mixer("progress=0.4 style=smooth",
            "videoconvert ! video/x-raw,format=I420 ! y4menc ! filesink location=" + Quoted(file));
  std::string log;
  ASSERT_EQ(RunShell(command, log), 0) << command << "\n" << log;
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string y4m = bytes.str();
  // With no newline, npos + 1 wraps to 0, the header is empty and the checks below fail.
  const size_t headerEnd = y4m.find('\n') + 1;
  const std::string header = y4m.substr(0, headerEnd);
  EXPECT_EQ(header.compare(0, 10, "YUV4MPEG2 "), 0) << header;
  // The space added after each word makes it match whole: " W64 " is not found in " W640 ".
  for (const std::string& word :
       {std::string(" C420"), " W" + std::to_string(kWidth), " H" + std::to_string(kHeight)})
    EXPECT_NE(header.find(word + " "), std::string::npos) << word << " in " << header;
  // A full-size luma plane plus two quarter-size chroma planes: 2304 + 2 * 576 = 3456 bytes.
  const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
  // Each chunk is the 6 bytes of "FRAME\n" plus the picture, 3462 in all, so 17310 follow the
  // header. This must hold before the loop, where compare throws if an offset lies past the end.
  ASSERT_EQ(y4m.size(), headerEnd + kFrames * (6 + frameBytes)) << "five FRAME chunks of I420";
  for (int k = 0; k < kFrames; ++k)
    EXPECT_EQ(y4m.compare(headerEnd + k * (6 + frameBytes), 6, "FRAME\n"), 0) << "frame " << k;
}

}  // namespace
