// mirol_peel.so opened with dlopen and driven through the frei0r interface:
// its description, its parameters, and update2 against the plain reference.
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame.h"
#include "frei0r_host.h"
#include "render_peel.h"

using frei0r_host::CompareWithReference;
using frei0r_host::CornerBit;
using frei0r_host::Plugin;
using frei0r_host::ReferenceFrame;

namespace {

const char* const kCornerNames[] = {"top-left", "top-right", "bottom-left", "bottom-right"};

const Plugin& Peel() {
  const Plugin& plugin = frei0r_host::PeelPlugin();
  EXPECT_EQ(plugin.error, "") << MIROL_PEEL_PLUGIN;
  return plugin;
}

// One instance, destroyed through the plug-in.
struct Instance {
  const Plugin& plugin;
  f0r_instance_t handle;
  Instance(const Plugin& p, unsigned width, unsigned height)
      : plugin(p), handle(p.construct(width, height)) {}
  ~Instance() {
    if (handle) plugin.destruct(handle);
  }
  void SetProgress(double v) { plugin.set_param_value(handle, &v, 0); }
  void SetCorner(const char* name) {
    f0r_param_string s = const_cast<char*>(name);
    plugin.set_param_value(handle, &s, 1);
  }
  void SetReverse(double v) { plugin.set_param_value(handle, &v, 2); }
  void SetStyle(const char* name) {
    f0r_param_string s = const_cast<char*>(name);
    plugin.set_param_value(handle, &s, 3);
  }
  void SetShadow(double v) { plugin.set_param_value(handle, &v, 4); }
  void SetAngle(double v) { plugin.set_param_value(handle, &v, 5); }
  void SetRadius(double v) { plugin.set_param_value(handle, &v, 6); }
  double Angle() const {
    double v = -1;
    plugin.get_param_value(handle, &v, 5);
    return v;
  }
  double Radius() const {
    double v = -1;
    plugin.get_param_value(handle, &v, 6);
    return v;
  }
  std::string Style() const {
    f0r_param_string s = nullptr;
    plugin.get_param_value(handle, &s, 3);
    return s ? s : "(null)";
  }
  double Shadow() const {
    double v = -1;
    plugin.get_param_value(handle, &v, 4);
    return v;
  }
  double Progress() const {
    double v = -1;
    plugin.get_param_value(handle, &v, 0);
    return v;
  }
  std::string Corner() const {
    f0r_param_string s = nullptr;
    plugin.get_param_value(handle, &s, 1);
    return s ? s : "(null)";
  }
  double Reverse() const {
    double v = -1;
    plugin.get_param_value(handle, &v, 2);
    return v;
  }
};

// An RGBA frame of random bytes, alpha included, as a host hands it over.
std::vector<uint32_t> RandomRgba(std::mt19937& rng, int32_t width, int32_t height) {
  std::vector<uint32_t> frame(static_cast<size_t>(width) * height);
  for (auto& p : frame) p = static_cast<uint32_t>(rng());
  return frame;
}

const uint8_t* Bytes(const std::vector<uint32_t>& frame) {
  return reinterpret_cast<const uint8_t*>(frame.data());
}

TEST(Frei0rPlugin, DescribesItselfAsAnRgbaMixerWithSevenParameters) {
  const Plugin& plugin = Peel();
  ASSERT_EQ(plugin.error, "");
  f0r_plugin_info_t info{};
  plugin.get_plugin_info(&info);
  EXPECT_STREQ(info.name, "MIROL page peel");
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_MIXER2);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  EXPECT_EQ(info.major_version, 3);
  EXPECT_EQ(info.minor_version, 0);
  ASSERT_EQ(info.num_params, 7);
  ASSERT_NE(info.explanation, nullptr);
  EXPECT_NE(std::string(info.explanation).find("alpha is 255"), std::string::npos);

  const struct { const char* name; int type; } params[] = {
      {"progress", F0R_PARAM_DOUBLE}, {"corner", F0R_PARAM_STRING}, {"reverse", F0R_PARAM_BOOL},
      {"style", F0R_PARAM_STRING},    {"shadow", F0R_PARAM_DOUBLE},  {"angle", F0R_PARAM_DOUBLE},
      {"radius", F0R_PARAM_DOUBLE}};
  for (int i = 0; i < 7; ++i) {
    f0r_param_info_t p{};
    plugin.get_param_info(&p, i);
    EXPECT_STREQ(p.name, params[i].name);
    EXPECT_EQ(p.type, params[i].type) << params[i].name;
    EXPECT_NE(p.explanation, nullptr) << params[i].name;
  }
}

TEST(Frei0rPlugin, ExportsTheFrei0rInterfaceOnly) {
  const Plugin& plugin = Peel();
  ASSERT_EQ(plugin.error, "");
  // The renderer is built in but stays inside; the module's entries are not exported.
  for (const char* hidden : {"zkDLLApplyEffect", "zkDLLGetEffInfo"})
    EXPECT_EQ(dlsym(plugin.handle, hidden), nullptr) << hidden;
  EXPECT_NE(dlsym(plugin.handle, "f0r_update"), nullptr);
}

TEST(Frei0rPlugin, ParametersStartAtTheirDefaultsAndRoundTrip) {
  const Plugin& plugin = Peel();
  ASSERT_EQ(plugin.error, "");
  Instance one(plugin, 16, 8), other(plugin, 16, 8);
  ASSERT_NE(one.handle, nullptr);
  EXPECT_EQ(one.Progress(), 0.0);
  EXPECT_EQ(one.Corner(), "top-left");
  EXPECT_EQ(one.Reverse(), 0.0);
  // Saved projects know no style: they render exactly as before.
  EXPECT_EQ(one.Style(), "exact");
  EXPECT_EQ(one.Shadow(), 0.5);

  for (double v : {0.25, 1.0 / 3.0, 0.0, 1.0}) {
    one.SetProgress(v);
    EXPECT_EQ(one.Progress(), v);
  }
  const struct { double set, get; } bools[] = {{1.0, 1.0}, {0.0, 0.0}, {0.5, 1.0}, {0.49, 0.0}};
  for (const auto& b : bools) {
    one.SetReverse(b.set);
    EXPECT_EQ(one.Reverse(), b.get) << b.set;
  }

  // The plug-in copies the name: the host's buffer may change or go away.
  for (const char* name : kCornerNames) {
    std::vector<char> hostBuffer(name, name + std::strlen(name) + 1);
    one.SetCorner(hostBuffer.data());
    std::fill(hostBuffer.begin(), hostBuffer.end(), 'x');
    hostBuffer.back() = '\0';
    EXPECT_EQ(one.Corner(), name);
  }
  one.SetCorner("bottom-left");
  const char* const unknownNames[] = {"", "Top-Left", "top_left", "centre", "bottom-left ", nullptr};
  for (const char* unknown : unknownNames) {
    one.SetCorner(unknown);
    EXPECT_EQ(one.Corner(), "bottom-left") << (unknown ? unknown : "(null)");
  }
  EXPECT_EQ(other.Corner(), "top-left");
  EXPECT_EQ(other.Progress(), 0.0);

  // A style name that is not one leaves the style; the shadow is held to 0..1.
  for (const char* style : {"smooth", "exact", "smooth"}) {
    one.SetStyle(style);
    EXPECT_EQ(one.Style(), style);
  }
  for (const char* unknown : {"", "Smooth", "soft", "exact ", static_cast<const char*>(nullptr)}) {
    one.SetStyle(unknown);
    EXPECT_EQ(one.Style(), "smooth") << (unknown ? unknown : "(null)");
  }
  const struct { double set, get; } shadows[] = {
      {0.25, 0.25}, {0.0, 0.0}, {1.0, 1.0}, {-0.5, 0.0}, {7.0, 1.0}, {std::nan(""), 1.0}};
  for (const auto& s : shadows) {
    one.SetShadow(s.set);
    EXPECT_EQ(one.Shadow(), s.get) << s.set;
  }
  EXPECT_EQ(other.Style(), "exact");

  // Angle and radius start "as the corner" (0) and are held to 0..1.
  EXPECT_EQ(one.Angle(), 0.0);
  EXPECT_EQ(one.Radius(), 0.0);
  const struct { double set, get; } aims[] = {
      {0.25, 0.25}, {1.0, 1.0}, {-0.5, 0.0}, {7.0, 1.0}, {0.6, 0.6}, {std::nan(""), 0.6}};
  for (const auto& a : aims) {
    one.SetAngle(a.set);
    one.SetRadius(a.set);
    EXPECT_EQ(one.Angle(), a.get) << a.set;
    EXPECT_EQ(one.Radius(), a.get) << a.set;
  }
  EXPECT_EQ(other.Angle(), 0.0);
}

// Renders through update2 and compares with the reference; the inputs carry
// random alpha, which must neither show nor pass through.
struct RenderCase {
  double progress;
  const char* corner;
  bool reverse;
};

void ExpectMatchesReference(Instance& instance, int32_t width, int32_t height,
                            const RenderCase& c, std::mt19937& rng) {
  SCOPED_TRACE(testing::Message() << width << "x" << height << " progress " << c.progress << " "
                                  << c.corner << (c.reverse ? " reversed" : ""));
  const auto first = RandomRgba(rng, width, height), second = RandomRgba(rng, width, height);
  auto out = RandomRgba(rng, width, height);
  instance.SetProgress(c.progress);
  instance.SetCorner(c.corner);
  instance.SetReverse(c.reverse ? 1.0 : 0.0);
  instance.plugin.update2(instance.handle, 0.0, first.data(), second.data(), nullptr, out.data());
  const auto want = ReferenceFrame(Bytes(first), Bytes(second), 4, width, height,
                                   static_cast<float>(c.progress), CornerBit(c.corner), c.reverse);
  EXPECT_EQ(CompareWithReference(Bytes(out), 4, want), "");
}

TEST(Frei0rPlugin, Update2MatchesTheReference) {
  const Plugin& plugin = Peel();
  ASSERT_EQ(plugin.error, "");
  std::mt19937 rng(7);
  // 64 x 48 has unpadded 24-bit rows; 37 x 13 pads each row by one byte;
  // 301 x 203 is wide enough for several groups of eight lanes in the band.
  for (auto size : {std::pair<int32_t, int32_t>{64, 48}, {37, 13}, {301, 203}}) {
    Instance instance(plugin, static_cast<unsigned>(size.first),
                      static_cast<unsigned>(size.second));
    ASSERT_NE(instance.handle, nullptr);
    for (const char* corner : kCornerNames)
      for (bool reverse : {false, true})
        for (double progress : {0.0, 1.0, 0.2, 1.0 / 3.0, 0.5, 0.6, 0.999999, 1e-9})
          ExpectMatchesReference(instance, size.first, size.second, {progress, corner, reverse},
                                 rng);
  }
}

// With style smooth, update2 draws what the smooth renderer draws, with the
// instance's shadow; back to exact, the reference frame again.
TEST(Frei0rPlugin, SmoothStyleDrawsTheSmoothFrame) {
  const Plugin& plugin = Peel();
  ASSERT_EQ(plugin.error, "");
  std::mt19937 rng(16);
  constexpr int32_t w = 37, h = 23;
  Instance instance(plugin, w, h);
  ASSERT_NE(instance.handle, nullptr);
  const auto first = RandomRgba(rng, w, h), second = RandomRgba(rng, w, h);
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  const struct { double progress, shadow; const char* corner; bool reverse; } cases[] = {
      {0.3, 0.5, "top-left", false}, {0.6, 1.0, "bottom-right", true},
      {0.45, 0.0, "top-right", false}, {0.0, 1.0, "bottom-left", false}, {1.0, 1.0, "top-left", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "progress " << c.progress << " shadow " << c.shadow << " "
                                    << c.corner << (c.reverse ? " reversed" : ""));
    instance.SetStyle("smooth");
    instance.SetProgress(c.progress);
    instance.SetShadow(c.shadow);
    instance.SetCorner(c.corner);
    instance.SetReverse(c.reverse ? 1.0 : 0.0);
    instance.plugin.update2(instance.handle, 0.0, first.data(), second.data(), nullptr, out.data());
    const auto smooth =
        frei0r_host::SmoothFrame(Bytes(first), Bytes(second), 4, w, h, static_cast<float>(c.progress),
                                 CornerBit(c.corner), c.reverse, static_cast<float>(c.shadow));
    EXPECT_EQ(CompareWithReference(Bytes(out), 4, smooth), "");
    instance.SetStyle("exact");
    instance.plugin.update2(instance.handle, 0.0, first.data(), second.data(), nullptr, out.data());
    const auto exact = ReferenceFrame(Bytes(first), Bytes(second), 4, w, h,
                                      static_cast<float>(c.progress), CornerBit(c.corner), c.reverse);
    EXPECT_EQ(CompareWithReference(Bytes(out), 4, exact), "");
  }
}

TEST(Frei0rPlugin, ProgressAtOrBeyondTheEndsShowsAnInput) {
  const Plugin& plugin = Peel();
  ASSERT_EQ(plugin.error, "");
  std::mt19937 rng(3);
  Instance instance(plugin, 24, 16);
  const double inf = std::numeric_limits<double>::infinity();
  const struct { double progress; bool showsSecond; } rows[] = {
      {-0.5, false}, {-inf, false}, {std::nan(""), false}, {-1e300, false},
      {1.5, true},   {inf, true},   {1e300, true},
      {1.0 - 1e-12, true}};  // rounds to 1.0f: the last frame
  for (const auto& r : rows) {
    SCOPED_TRACE(r.progress);
    const auto first = RandomRgba(rng, 24, 16), second = RandomRgba(rng, 24, 16);
    auto out = RandomRgba(rng, 24, 16);
    instance.SetProgress(r.progress);
    plugin.update2(instance.handle, 0.0, first.data(), second.data(), nullptr, out.data());
    const auto& shown = r.showsSecond ? second : first;
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i] & 0x00FFFFFFu, shown[i] & 0x00FFFFFFu) << "pixel " << i;  // R, G, B
      ASSERT_EQ(Bytes(out)[4 * i + 3], 255) << "pixel " << i;
    }
  }
}

TEST(Frei0rPlugin, CornerNamesPeelFromThatCorner) {
  // Early in the peel the named corner shows the second input and the
  // opposite corner still the first.
  const Plugin& plugin = Peel();
  ASSERT_EQ(plugin.error, "");
  const int32_t w = 40, h = 32;
  Instance instance(plugin, w, h);
  const std::vector<uint32_t> first(w * h, 0xFF000000u), second(w * h, 0xFFFFFFFFu);
  std::vector<uint32_t> out(w * h);
  const struct { const char* name; int32_t x, y; } corners[] = {
      {"top-left", 0, 0}, {"top-right", w - 1, 0}, {"bottom-left", 0, h - 1},
      {"bottom-right", w - 1, h - 1}};
  instance.SetProgress(0.3);
  for (const auto& c : corners) {
    SCOPED_TRACE(c.name);
    instance.SetCorner(c.name);
    plugin.update2(instance.handle, 0.0, first.data(), second.data(), nullptr, out.data());
    EXPECT_EQ(out[static_cast<size_t>(c.y) * w + c.x], 0xFFFFFFFFu);
    EXPECT_EQ(out[static_cast<size_t>(h - 1 - c.y) * w + (w - 1 - c.x)], 0xFF000000u);
  }
}

TEST(Frei0rPlugin, RendersInPlace) {
  // A host may hand one of the inputs as the output frame, or one frame as
  // all three.
  const Plugin& plugin = Peel();
  ASSERT_EQ(plugin.error, "");
  std::mt19937 rng(5);
  Instance instance(plugin, 32, 24);
  instance.SetCorner("bottom-right");
  const auto first = RandomRgba(rng, 32, 24), second = RandomRgba(rng, 32, 24);
  for (double progress : {0.45, 0.0, 1.0}) {
    for (bool reverse : {false, true}) {
      SCOPED_TRACE(testing::Message() << "progress " << progress << (reverse ? " reversed" : ""));
      instance.SetProgress(progress);
      instance.SetReverse(reverse ? 1.0 : 0.0);
      std::vector<uint32_t> separate(first.size()), same(first.size());
      plugin.update2(instance.handle, 0.0, first.data(), second.data(), nullptr, separate.data());
      plugin.update2(instance.handle, 0.0, first.data(), first.data(), nullptr, same.data());
      for (int which = 0; which < 2; ++which) {
        auto a = first, b = second;
        uint32_t* out = which == 0 ? a.data() : b.data();
        plugin.update2(instance.handle, 0.0, a.data(), b.data(), nullptr, out);
        EXPECT_EQ(std::vector<uint32_t>(out, out + separate.size()), separate) << "input " << which;
      }
      auto all = first;
      plugin.update2(instance.handle, 0.0, all.data(), all.data(), nullptr, all.data());
      EXPECT_EQ(all, same) << "one frame as both inputs and the output";
    }
  }
}

TEST(Frei0rPlugin, ConstructRefusesSizesTheFrameEntryCannotTake) {
  const Plugin& plugin = Peel();
  ASSERT_EQ(plugin.error, "");
  const struct { unsigned width, height; } refused[] = {
      {0, 8}, {8, 0}, {UINT_MAX, 1}, {0x2AAAAAAAu, 1}, {0x20000000u, 1}, {1, 0x80000000u}};
  for (const auto& s : refused) {
    f0r_instance_t instance = plugin.construct(s.width, s.height);
    EXPECT_EQ(instance, nullptr) << s.width << "x" << s.height;
    if (instance) plugin.destruct(instance);
  }
  Instance smallest(plugin, 1, 1);
  ASSERT_NE(smallest.handle, nullptr);
  const uint32_t first = 0x00332211u, second = 0x00665544u;
  uint32_t out = 0;
  smallest.SetProgress(1.0);
  plugin.update2(smallest.handle, 0.0, &first, &second, nullptr, &out);
  EXPECT_EQ(out, 0xFF665544u);
}

// Frames whose bytes lie beyond the renderer's 32-bit offsets are refused
// before any frame is allocated: the constructor runs in a child process
// whose peak memory must stay far below one such frame (2.3 GB for
// 700000 x 1100). The largest frames within the limit are taken.
TEST(Frei0rPlugin, ConstructRefusesFramesBeyondTheRenderersOffsets) {
  const Plugin& plugin = Peel();
  ASSERT_EQ(plugin.error, "");
  const struct { unsigned width, height; } refused[] = {{700000, 1100}, {0x7FFFFFFCu / 3 + 1, 1}, {46341, 15447}};
  for (const auto& s : refused) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      f0r_instance_t instance = plugin.construct(s.width, s.height);
      _exit(instance == nullptr ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an instance was made";
    EXPECT_LT(usage.ru_maxrss, 256L * 1024) << "peak kilobytes of the constructor's process";
  }
  // Rows of 536870912 bytes (width 178956970): three fit below 2^31, four
  // do not; rows of 139024 bytes (width 46341): 15446 fit, 15447 do not.
  EXPECT_TRUE(mirol::FrameWithinRenderer(178956970, 3));
  EXPECT_FALSE(mirol::FrameWithinRenderer(178956970, 4));
  EXPECT_TRUE(mirol::FrameWithinRenderer(46341, 15446));
}

// The 24-bit frame the frame interface draws for an aimed request, from the
// colour bytes of RGBA frames.
testing_frames::Frame AimedFrame(const std::vector<uint32_t>& first, const std::vector<uint32_t>& second,
                                 int32_t w, int32_t h, const mirol::PeelRequest& request) {
  testing_frames::Frame a(w, h), b(w, h), out(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      std::memcpy(a.at(x, y), Bytes(first) + 4 * (static_cast<size_t>(y) * w + x), 3);
      std::memcpy(b.at(x, y), Bytes(second) + 4 * (static_cast<size_t>(y) * w + x), 3);
    }
  mirol::DrawFrame(request, {a.bytes.data(), w, h, a.stride, 3}, {b.bytes.data(), w, h, b.stride, 3},
                   {out.bytes.data(), w, h, out.stride, 3});
  return out;
}

// angle a above 0 aims the smooth style at a * 360 degrees, radius r above 0
// holds the curl at r / 2 of the diagonal; 0 is the corner's for each; the
// exact style keeps the module's frame whatever they hold.
TEST(Frei0rPlugin, AngleAndRadiusAimTheSmoothStyle) {
  const Plugin& plugin = Peel();
  ASSERT_EQ(plugin.error, "");
  std::mt19937 rng(30);
  constexpr int32_t w = 61, h = 35;
  Instance instance(plugin, w, h);
  ASSERT_NE(instance.handle, nullptr);
  const auto first = RandomRgba(rng, w, h), second = RandomRgba(rng, w, h);
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  const struct {
    double angle, radius, progress;
    bool reverse;
    bool aimed;
    float degrees, diagonal;
  } cases[] = {{200.0 / 360.0, 0.2, 0.5, false, true, 200.0f, 0.1f}, {0.25, 0.0, 0.3, true, true, 90.0f, 0.0f},
               {1.0, 1.0, 0.7, false, true, 360.0f, 0.5f},           {0.0, 0.3, 0.4, false, false, 0.0f, 0.15f},
               {0.0, 0.0, 0.4, false, false, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle << " radius " << c.radius);
    instance.SetStyle("smooth");
    instance.SetCorner("bottom-right");
    instance.SetProgress(c.progress);
    instance.SetReverse(c.reverse ? 1.0 : 0.0);
    instance.SetAngle(c.angle);
    instance.SetRadius(c.radius);
    instance.plugin.update2(instance.handle, 0.0, first.data(), second.data(), nullptr, out.data());
    mirol::PeelRequest request;
    request.progress = static_cast<float>(c.progress);
    request.reverse = c.reverse;
    request.corner = mirol::Corner::kBottomRight;
    request.style = mirol::Style::kSmooth;
    request.aimed = c.aimed;
    request.angle = c.degrees;
    request.radius = c.diagonal;
    EXPECT_EQ(CompareWithReference(Bytes(out), 4, AimedFrame(first, second, w, h, request)), "");
    instance.SetStyle("exact");
    instance.plugin.update2(instance.handle, 0.0, first.data(), second.data(), nullptr, out.data());
    EXPECT_EQ(CompareWithReference(Bytes(out), 4,
                                   ReferenceFrame(Bytes(first), Bytes(second), 4, w, h,
                                                  static_cast<float>(c.progress), CornerBit("bottom-right"),
                                                  c.reverse)),
              "");
  }
}

TEST(KdenliveDescription, NamesTheTransitionAndItsParameters) {
  const Plugin& plugin = Peel();
  ASSERT_EQ(plugin.error, "");
  std::ifstream file(MIROL_PEEL_XML);
  ASSERT_TRUE(file) << MIROL_PEEL_XML;
  std::stringstream text;
  text << file.rdbuf();
  const std::string xml = text.str();

  std::smatch m;
  const std::regex transition(R"re(<transition\s+tag="([^"]*)"\s+id="([^"]*)")re");
  ASSERT_TRUE(std::regex_search(xml, m, transition));
  EXPECT_EQ(m[1], "frei0r.mirol_peel");
  EXPECT_EQ(m[2], "frei0r.mirol_peel");

  std::set<std::string> described;
  const std::regex parameter(R"re(<parameter\s+type="([^"]*)"\s+name="([^"]*)")re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), parameter);
       it != std::sregex_iterator(); ++it)
    described.insert((*it)[2]);
  EXPECT_EQ(described,
            (std::set<std::string>{"progress", "corner", "reverse", "style", "shadow", "angle", "radius"}));
  // Angle shown in degrees and radius in percent of the diagonal, 0 ("as
  // the corner") by default, handed over in the plug-in's 0..1.
  EXPECT_TRUE(std::regex_search(
      xml, std::regex(R"re(name="angle"\s+max="360"\s+min="0"\s+default="0"\s+factor="360")re")));
  EXPECT_TRUE(std::regex_search(
      xml, std::regex(R"re(name="radius"\s+max="50"\s+min="0"\s+default="0"\s+factor="50")re")));

  // Both styles offered, each a name the plug-in takes; new compositions
  // get the smooth one.
  const std::regex styleList(R"re(name="style"\s+default="([^"]*)"\s+paramlist="([^"]*)")re");
  ASSERT_TRUE(std::regex_search(xml, m, styleList));
  EXPECT_EQ(m[1], "smooth");
  EXPECT_EQ(m[2], "smooth;exact");
  {
    Instance styled(plugin, 8, 8);
    for (const char* name : {"smooth", "exact"}) {
      styled.SetStyle(name);
      EXPECT_EQ(styled.Style(), name);
    }
  }
  // The shadow shown in percent and handed over as 0 to 1: Kdenlive reads
  // the default in the plug-in's own units, so half strength is 0.5.
  EXPECT_TRUE(std::regex_search(
      xml, std::regex(R"re(name="shadow"\s+max="100"\s+min="0"\s+default="0.5"\s+factor="100")re")));
  // Progress runs over the whole transition by itself: a fixed animation
  // whose end is counted from the transition's last frame.
  EXPECT_TRUE(std::regex_search(
      xml, std::regex(R"re(<parameter\s+type="fixed"\s+name="progress"\s+value="0=0;-1=1"/>)re")));

  // The list offers exactly the names the plug-in takes, default first.
  const std::regex cornerList(R"re(name="corner"\s+default="([^"]*)"\s+paramlist="([^"]*)")re");
  ASSERT_TRUE(std::regex_search(xml, m, cornerList));
  Instance instance(plugin, 8, 8);
  EXPECT_EQ(m[1], instance.Corner());
  std::vector<std::string> listed;
  std::stringstream list(m[2]);
  for (std::string name; std::getline(list, name, ';');) listed.push_back(name);
  EXPECT_EQ(listed, std::vector<std::string>(std::begin(kCornerNames), std::end(kCornerNames)));
  for (const auto& name : listed) {
    instance.SetCorner("top-right");
    instance.SetCorner(name.c_str());
    EXPECT_EQ(instance.Corner(), name);
  }
  // Offered for same-track mixes as well as compositions.
  EXPECT_TRUE(std::regex_search(xml, std::regex(R"re(<transition [^>]*type="short")re")));
}

}  // namespace
