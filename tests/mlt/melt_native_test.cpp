// The built module inside Debian's melt, as a user runs it: MLT_REPOSITORY
// and MLT_DATA name folders of the test's own that hold links to MLT's own
// modules and data beside the build's libmltmirol.so and its metadata (MLT
// reads one module folder and one data folder). Each frame melt writes must
// be the reference's at the progress the transition's length gives it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frame.h"
#include "png_files.h"
#include "yuv_reference.h"

namespace fs = std::filesystem;

namespace {

using namespace mlt_test;

constexpr int32_t kWidth = 70, kHeight = 40;
constexpr int kClipFrames = 10;

std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

int RunShell(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  return pclose(pipe);
}

bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

struct NativeMelt : ::testing::Test {
  fs::path dir;
  std::string melt;  // melt with the environment that finds the build's module
  png_files::Picture first, second;

  void SetUp() override {
    ASSERT_TRUE(Have("melt")) << "melt is not installed (scripts/test.sh installs it)";
    char pattern[] = "/tmp/mirol-mlt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    fs::create_directories(dir / "modules");
    fs::create_directories(dir / "data" / "mirol");
    for (const auto& entry : fs::directory_iterator(MIROL_MLT_MODULE_DIR))
      fs::create_symlink(entry.path(), dir / "modules" / entry.path().filename());
    fs::create_symlink(MIROL_MLT_MODULE, dir / "modules" / "libmltmirol.so");
    for (const auto& entry : fs::directory_iterator(MIROL_MLT_DATA_DIR))
      fs::create_symlink(entry.path(), dir / "data" / entry.path().filename());
    fs::create_symlink(MIROL_MLT_METADATA, dir / "data" / "mirol" / "transition_mirol_peel.yml");
    melt = "env MLT_REPOSITORY=" + Quoted((dir / "modules").string()) +
           " MLT_DATA=" + Quoted((dir / "data").string()) + " melt -quiet ";

    std::mt19937 rng(2027);
    for (auto* p : {&first, &second}) {
      p->width = kWidth;
      p->height = kHeight;
      p->channels = 3;
      p->bytes.resize(static_cast<size_t>(kWidth) * kHeight * 3);
      for (auto& b : p->bytes) b = static_cast<uint8_t>(rng());
    }
    ASSERT_EQ(png_files::Write((dir / "first.png").string(), first), "");
    ASSERT_EQ(png_files::Write((dir / "second.png").string(), second), "");
    std::ofstream(dir / "profile")
        << "description=mirol test\nframe_rate_num=25\nframe_rate_den=1"
        << "\nwidth=" << kWidth << "\nheight=" << kHeight
        << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1"
           "\ndisplay_aspect_num=7\ndisplay_aspect_den=4\ncolorspace=709\n";
  }
  void TearDown() override {
    if (!dir.empty() && !HasFailure()) fs::remove_all(dir);
  }

  // melt over two clips of kClipFrames frames each with a mix of `mix` frames.
  std::string Mix(const std::string& a, const std::string& b, int mix,
                  const std::string& options) const {
    return melt + "-profile " + Quoted((dir / "profile").string()) + " " + a +
           " out=" + std::to_string(kClipFrames - 1) + " " + b +
           " out=" + std::to_string(kClipFrames - 1) + " -mix " + std::to_string(mix) +
           " -mixer mirol_peel " + options;
  }
};

TEST_F(NativeMelt, QueryDescribesTheTransition) {
  std::string out;
  ASSERT_EQ(RunShell(melt + "-query transitions", out), 0) << out;
  EXPECT_NE(out.find("\n  - mirol_peel\n"), std::string::npos) << out;
  ASSERT_EQ(RunShell(melt + "-query transition=mirol_peel", out), 0) << out;
  EXPECT_NE(out.find("\nidentifier: mirol_peel\n"), std::string::npos) << out;
  const struct {
    const char* name;
    const char* type;
    const char* defaultValue;  // nullptr: none stated
  } params[] = {{"progress", "float", nullptr}, {"corner", "string", "top-left"},
                {"style", "string", "smooth"},  {"shadow", "float", "0.5"},
                {"reverse", "boolean", "0"},    {"rollback", "boolean", "0"},
                {"keyframed", "boolean", nullptr}, {"aim", "boolean", nullptr},
                {"angle", "float", nullptr},      {"radius", "float", "0"}};
  for (const auto& p : params) {
    std::string block = std::string(R"(\n  - identifier: )") + p.name +
                        R"(\n    title: [^\n]*\n    type: )" + p.type +
                        R"(\n    description: [^\n]+\n)";
    if (p.defaultValue)
      block += std::string(R"((    [^\n]*\n)*?    default: )") + p.defaultValue + "\n";
    EXPECT_TRUE(std::regex_search(out, std::regex(block))) << p.name << "\n" << out;
  }
  EXPECT_TRUE(std::regex_search(
      out, std::regex(R"(identifier: progress\n(    [^\n]*\n)*?    animation: yes\n)")))
      << out;
}

struct RgbCase {
  int mix;
  const char* corner;  // nullptr: the default, top-left
  bool reverse, rollback;
  const char* pixFmt;              // rgba or rgb24: the format the consumer asks MLT for
  const char* progress = nullptr;  // keyframes, else automatic
  double from = 0.0, to = 1.0;     // what those keyframes run between
};

void PrintTo(const RgbCase& c, std::ostream* os) {
  *os << c.mix << " frames, " << (c.corner ? c.corner : "default corner")
      << (c.reverse ? ", reverse" : "") << (c.rollback ? ", rollback" : "") << ", " << c.pixFmt
      << (c.progress ? ", keyframed" : "");
}

class NativeMeltRgb : public NativeMelt, public ::testing::WithParamInterface<RgbCase> {};

// PNG pictures in, PNG frames out, in RGB or RGBA: every frame of the mix is
// the frame entry's frame at the frame's progress, from exactly the first
// picture (reverse: the second) at the mix's first frame to exactly the other
// at its last; rollback is the frame entry's reverse option.
TEST_P(NativeMeltRgb, FramesAreTheFrameEntrysFrames) {
  const RgbCase c = GetParam();
  std::string options = "style=exact";
  if (c.corner) options += std::string(" corner=") + c.corner;
  if (c.reverse) options += " reverse=1";
  if (c.rollback) options += " rollback=1";
  if (c.progress) options += std::string(" ") + Quoted(std::string("progress=") + c.progress);
  const std::string command =
      Mix("pixbuf:" + Quoted((dir / "first.png").string()),
          "pixbuf:" + Quoted((dir / "second.png").string()), c.mix, options) +
      " -consumer avformat:" + Quoted((dir / "out%03d.png").string()) +
      " vcodec=png pix_fmt=" + c.pixFmt + " real_time=-1";
  std::string log;
  ASSERT_EQ(RunShell(command, log), 0) << command << "\n" << log;

  const int total = 2 * kClipFrames - c.mix, mixStart = kClipFrames - c.mix;
  const png_files::Picture& outgoing = c.reverse ? second : first;
  const png_files::Picture& incoming = c.reverse ? first : second;
  for (int t = 0; t < total; ++t) {
    char name[32];
    std::snprintf(name, sizeof name, "out%03d.png", t + 1);
    SCOPED_TRACE(name);
    png_files::Picture got;
    ASSERT_EQ(png_files::Read((dir / name).string(), got), "") << command << "\n" << log;
    ASSERT_EQ(got.channels, std::string(c.pixFmt) == "rgba" ? 4 : 3);
    std::vector<uint8_t> want;
    if (t < mixStart || t >= kClipFrames) {
      want = (t < mixStart ? first : second).bytes;
    } else {
      const double along = static_cast<double>(t - mixStart) / (c.mix - 1);
      PeelCase p{kWidth, kHeight, c.corner ? c.corner : "top-left",
                 static_cast<float>(c.from + (c.to - c.from) * along), c.rollback};
      want = ReferenceRgb(outgoing.bytes.data(), incoming.bytes.data(), 3, p);
      if (!c.progress && t == mixStart) {
        EXPECT_EQ(want, outgoing.bytes) << "the mix starts on the outgoing picture";
      }
      if (!c.progress && t == kClipFrames - 1) {
        EXPECT_EQ(want, incoming.bytes) << "and ends on the incoming one";
      }
    }
    for (int32_t i = 0; i < kWidth * kHeight; ++i) {
      const uint8_t* g = got.bytes.data() + static_cast<size_t>(i) * got.channels;
      const uint8_t* w = want.data() + static_cast<size_t>(i) * 3;
      ASSERT_TRUE(std::memcmp(g, w, 3) == 0 && (got.channels == 3 || g[3] == 255))
          << "pixel (" << i % kWidth << ", " << i / kWidth << "): expected " << int(w[0]) << ","
          << int(w[1]) << "," << int(w[2]) << " got " << int(g[0]) << "," << int(g[1]) << ","
          << int(g[2]);
    }
  }
  char after[32];
  std::snprintf(after, sizeof after, "out%03d.png", total + 1);
  EXPECT_FALSE(fs::exists(dir / after)) << "more frames than " << total;
}

INSTANTIATE_TEST_SUITE_P(Mixes, NativeMeltRgb,
                         ::testing::Values(RgbCase{6, nullptr, false, false, "rgba"},
                                           RgbCase{5, "top-right", true, false, "rgb24"},
                                           RgbCase{7, "bottom-left", false, true, "rgba"},
                                           RgbCase{4, "bottom-right", true, true, "rgb24"},
                                           RgbCase{6, "top-right", false, false, "rgb24",
                                                   "0=0.25;-1=0.75", 0.25, 0.75}),
                         [](const ::testing::TestParamInfo<RgbCase>& param) {
                           const RgbCase& c = param.param;
                           std::string name = "Mix" + std::to_string(c.mix) + "_" + c.pixFmt;
                           if (c.corner)
                             name += "_" + std::regex_replace(c.corner, std::regex("-"), "_");
                           if (c.reverse) name += "_reverse";
                           if (c.rollback) name += "_rollback";
                           if (c.progress) name += "_keyframed";
                           return name;
                         });

// The smooth style aimed through the transition's properties: an angle
// (with aim unset, or aim=1) and a radius give the frame interface's aimed
// frames at each frame's progress; aim=0 keeps the corner's direction.
TEST_F(NativeMelt, AngleAndRadiusAimTheSmoothStyle) {
  const struct {
    const char* options;
    bool aimed;
    float angle, radius;
  } cases[] = {{"angle=200 radius=0.1", true, 200.0f, 0.1f},
               {"aim=1 angle=-45", true, -45.0f, 0.0f},
               {"aim=0 angle=200 radius=0.3", false, 0.0f, 0.3f}};
  constexpr int kMix = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().rfind("out", 0) == 0) fs::remove(entry.path());
    const std::string command =
        Mix("pixbuf:" + Quoted((dir / "first.png").string()), "pixbuf:" + Quoted((dir / "second.png").string()),
            kMix, std::string("style=smooth shadow=0.3 ") + c.options) +
        " -consumer avformat:" + Quoted((dir / "out%03d.png").string()) + " vcodec=png pix_fmt=rgb24 real_time=-1";
    std::string log;
    ASSERT_EQ(RunShell(command, log), 0) << command << "\n" << log;
    const int mixStart = kClipFrames - kMix;
    for (int k = 1; k < kMix - 1; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "out%03d.png", mixStart + k + 1);
      SCOPED_TRACE(name);
      png_files::Picture got;
      ASSERT_EQ(png_files::Read((dir / name).string(), got), "") << log;
      ASSERT_EQ(got.channels, 3);
      mirol::PeelRequest request;
      request.progress = static_cast<float>(static_cast<double>(k) / (kMix - 1));
      request.style = mirol::Style::kSmooth;
      request.shadow = 0.3f;
      request.aimed = c.aimed;
      request.angle = c.angle;
      request.radius = c.radius;
      std::vector<uint8_t> want(first.bytes.size());
      mirol::DrawFrame(request, {first.bytes.data(), kWidth, kHeight, 3 * kWidth, 3},
                       {second.bytes.data(), kWidth, kHeight, 3 * kWidth, 3}, {want.data(), kWidth, kHeight, 3 * kWidth, 3});
      EXPECT_EQ(got.bytes, want);
    }
  }
}

// A mix on one of Kdenlive's tracks: a tractor of two playlists, each clip
// on one of them, the transition over the frames where both play. Kdenlive
// puts the incoming clip on either playlist, and writes keyframed=0 and a
// progress of one keyframe; whatever the layout and reverse, the mix runs
// from the clip before the cut to the clip after it, evenly.
struct PlaylistMix {
  bool outgoingOnSecondPlaylist;
  const char* reverse;  // the property as a project holds it, nullptr: unset
};

class NativeMeltPlaylists : public NativeMelt, public ::testing::WithParamInterface<PlaylistMix> {};

TEST_P(NativeMeltPlaylists, MixRunsFromTheClipBeforeTheCut) {
  const PlaylistMix c = GetParam();
  constexpr int kMixStart = 6, kMixEnd = 9, kTotal = 16;  // clips of frames 0-9 and 6-15
  const std::string firstPng = (dir / "first.png").string(), secondPng = (dir / "second.png").string();
  const std::string before = "<playlist id=\"before\"><entry producer=\"first\" in=\"0\" out=\"9\"/></playlist>";
  const std::string after = "<playlist id=\"after\"><blank length=\"6\"/>"
                            "<entry producer=\"second\" in=\"0\" out=\"9\"/></playlist>";
  std::ofstream(dir / "mix.mlt")
      << "<mlt>\n"
      << "<producer id=\"first\"><property name=\"mlt_service\">pixbuf</property>"
      << "<property name=\"resource\">" << firstPng << "</property><property name=\"length\">100</property></producer>\n"
      << "<producer id=\"second\"><property name=\"mlt_service\">pixbuf</property>"
      << "<property name=\"resource\">" << secondPng << "</property><property name=\"length\">100</property></producer>\n"
      << (c.outgoingOnSecondPlaylist ? after + before : before + after) << "\n"
      << "<tractor id=\"track\" in=\"0\" out=\"" << kTotal - 1 << "\">"
      << "<track producer=\"" << (c.outgoingOnSecondPlaylist ? "after" : "before") << "\"/>"
      << "<track producer=\"" << (c.outgoingOnSecondPlaylist ? "before" : "after") << "\"/>"
      << "<transition in=\"" << kMixStart << "\" out=\"" << kMixEnd << "\">"
      << "<property name=\"a_track\">0</property><property name=\"b_track\">1</property>"
      << "<property name=\"mlt_service\">mirol_peel</property><property name=\"style\">exact</property>"
      << "<property name=\"keyframed\">0</property><property name=\"progress\">0=0</property>"
      << (c.reverse ? std::string("<property name=\"reverse\">") + c.reverse + "</property>" : "")
      << "</transition></tractor>\n</mlt>\n";
  const std::string command = melt + "-profile " + Quoted((dir / "profile").string()) + " " +
                              Quoted((dir / "mix.mlt").string()) + " -consumer avformat:" +
                              Quoted((dir / "out%03d.png").string()) +
                              " vcodec=png pix_fmt=rgb24 real_time=-1";
  std::string log;
  ASSERT_EQ(RunShell(command, log), 0) << command << "\n" << log;
  for (int t = 0; t < kTotal; ++t) {
    char name[32];
    std::snprintf(name, sizeof name, "out%03d.png", t + 1);
    SCOPED_TRACE(name);
    png_files::Picture got;
    ASSERT_EQ(png_files::Read((dir / name).string(), got), "") << log;
    std::vector<uint8_t> want;
    if (t < kMixStart || t > kMixEnd) {
      want = (t < kMixStart ? first : second).bytes;
    } else {
      const PeelCase p{kWidth, kHeight, "top-left",
                       static_cast<float>(static_cast<double>(t - kMixStart) / (kMixEnd - kMixStart)),
                       false};
      want = ReferenceRgb(first.bytes.data(), second.bytes.data(), 3, p);
    }
    ASSERT_TRUE(got.bytes == want) << "frame " << t << " is not the peel from the first clip";
  }
}

INSTANTIATE_TEST_SUITE_P(Kdenlive, NativeMeltPlaylists,
                         ::testing::Values(PlaylistMix{false, nullptr}, PlaylistMix{true, "0"},
                                           PlaylistMix{true, "1"}, PlaylistMix{false, "1"}),
                         [](const ::testing::TestParamInfo<PlaylistMix>& param) {
                           return std::string(param.param.outgoingOnSecondPlaylist ? "OutgoingOnSecond"
                                                                                  : "OutgoingOnFirst") +
                                  (param.param.reverse ? std::string("_reverse") + param.param.reverse
                                                       : std::string("_reverseUnset"));
                         });

// H.264 clips of one picture each (lossless, so every frame decodes to the
// same samples), 4:2:0 or 4:2:2, drawn in the format they decode to (yuv420p,
// or MLT's packed yuv422), with the consumer asking for the same. Raw frames
// out in that format: the frames before the mix are the first clip's samples,
// those after it the second's, and the mix's frames the per-pixel YUV
// rendering of the two.
struct YuvCase {
  const char* clipFormat;      // the clips' samples
  const char* consumerFormat;  // what the consumer asks MLT for
  const char* pixFmt;          // the raw frames written
  Layout layout;
  const char* corner;
  bool rollback;
  const char* style;
};

void PrintTo(const YuvCase& c, std::ostream* os) {
  *os << c.pixFmt << ", " << c.corner << (c.rollback ? ", rollback" : "") << ", " << c.style;
}

class NativeMeltYuv : public NativeMelt, public ::testing::WithParamInterface<YuvCase> {};

TEST_P(NativeMeltYuv, FramesAreThePerPixelYuvRendering) {
  const YuvCase c = GetParam();
  ASSERT_TRUE(Have("ffmpeg")) << "ffmpeg is not installed (scripts/test.sh installs it)";
  for (const char* name : {"first", "second"}) {
    const std::string make = "ffmpeg -v error -nostdin -y -loop 1 -i " +
                             Quoted((dir / name).string() + ".png") +
                             " -frames:v 10 -r 25 -c:v libx264 -qp 0 -pix_fmt " + c.clipFormat +
                             " " + Quoted((dir / name).string() + ".mp4");
    std::string log;
    ASSERT_EQ(RunShell(make, log), 0) << make << "\n" << log;
  }
  constexpr int kMix = 6;
  const std::string command =
      Mix(Quoted((dir / "first.mp4").string()), Quoted((dir / "second.mp4").string()), kMix,
          std::string("style=") + c.style + " corner=" + c.corner +
              (c.rollback ? " rollback=1" : "")) +
      " -consumer avformat:" + Quoted((dir / "out.raw").string()) +
      " f=rawvideo vcodec=rawvideo an=1 real_time=-1 mlt_image_format=" + c.consumerFormat +
      " pix_fmt=" + c.pixFmt;
  std::string log;
  ASSERT_EQ(RunShell(command, log), 0) << command << "\n" << log;

  const bool packed = c.layout == Layout::kYuv422;
  const int32_t cw = kWidth / 2, ch = packed ? kHeight : kHeight / 2;
  const size_t frameBytes =
      static_cast<size_t>(kWidth) * kHeight + 2 * static_cast<size_t>(cw) * ch;
  std::ifstream in(dir / "out.raw", std::ios::binary);
  std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int total = 2 * kClipFrames - kMix, mixStart = kClipFrames - kMix;
  ASSERT_EQ(raw.size(), frameBytes * total) << log;
  const auto picture = [&](int t) {
    Picture p;
    p.layout = c.layout;
    p.width = kWidth;
    p.height = kHeight;
    p.plane[0] = raw.data() + frameBytes * static_cast<size_t>(t);
    if (!packed) {
      p.chromaWidth = cw;
      p.chromaHeight = ch;
      p.stride[0] = kWidth;
      p.stride[1] = p.stride[2] = cw;
      p.plane[1] = p.plane[0] + static_cast<size_t>(kWidth) * kHeight;
      p.plane[2] = p.plane[1] + static_cast<size_t>(cw) * ch;
    }
    return p;
  };
  const auto frame = [&](int t) {
    return std::vector<uint8_t>(raw.begin() + static_cast<ptrdiff_t>(frameBytes) * t,
                                raw.begin() + static_cast<ptrdiff_t>(frameBytes) * (t + 1));
  };
  // Each clip's frames are its one picture.
  for (int t = 0; t < total; ++t) {
    if (t >= mixStart && t < kClipFrames) continue;
    ASSERT_EQ(frame(t), frame(t < mixStart ? 0 : total - 1)) << "frame " << t;
  }
  ASSERT_NE(frame(0), frame(total - 1));
  EXPECT_EQ(frame(mixStart), frame(0)) << "the mix starts on the outgoing clip";
  EXPECT_EQ(frame(kClipFrames - 1), frame(total - 1)) << "and ends on the incoming one";
  for (int t = mixStart + 1; t < kClipFrames - 1; ++t) {
    SCOPED_TRACE("frame " + std::to_string(t));
    EXPECT_NE(frame(t), frame(0));
    EXPECT_NE(frame(t), frame(total - 1));
    if (std::string(c.style) != "exact") continue;
    const PeelCase p{kWidth, kHeight, c.corner,
                     static_cast<float>(static_cast<double>(t - mixStart) / (kMix - 1)),
                     c.rollback};
    // MLT 7.12's avformat consumer reads the V plane of a yuv420p image from
    // the wrong place (its clips' frames come out so too), so in yuv420p only
    // Y and U are what the transition drew; the drawing's tests cover V.
    EXPECT_EQ(CompareYuv(picture(t), picture(0), picture(total - 1), p, packed ? 3 : 2), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, NativeMeltYuv,
    ::testing::Values(
        YuvCase{"yuv422p", "yuv422", "yuyv422", Layout::kYuv422, "top-left", false, "exact"},
        YuvCase{"yuv420p", "yuv420p", "yuv420p", Layout::kYuv420p, "bottom-right", true, "exact"},
        YuvCase{"yuv422p", "yuv422", "yuyv422", Layout::kYuv422, "bottom-left", false, "smooth"},
        YuvCase{"yuv420p", "yuv420p", "yuv420p", Layout::kYuv420p, "top-right", false, "smooth"}),
    [](const ::testing::TestParamInfo<YuvCase>& param) {
      const YuvCase& c = param.param;
      return std::string(c.pixFmt) + "_" + std::regex_replace(c.corner, std::regex("-"), "_") +
             (c.rollback ? "_rollback" : "") + "_" + c.style;
    });

}  // namespace
