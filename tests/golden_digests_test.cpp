// Golden digests: frames of both styles at every pixel size the frame
// interface draws, for a few sizes, corners, progress values, reverse and
// shadows, and the smooth style aimed at a few angles and radii, held to
// the digests committed in golden/frame_digests.txt, as a
// codec's reference-file tests hold its output. Every build runs it (native,
// aarch64 under qemu, the sanitizers), so a frame that changes anywhere
// fails here. The lines this build draws are written to
// golden_frame_digests.txt in the test's working folder; after a deliberate
// change to a style they replace the committed file.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "frame.h"
#include "render_cases.h"

namespace {

struct Kind {
  const char* name;
  mirol::Style style;
  int32_t pixelBytes;
  bool chroma;
};
const Kind kKinds[] = {
    {"exact-rgb", mirol::Style::kExact, 3, false},  {"exact-rgba", mirol::Style::kExact, 4, false},
    {"exact-luma", mirol::Style::kExact, 1, false}, {"exact-chroma", mirol::Style::kExact, 1, true},
    {"smooth-rgb", mirol::Style::kSmooth, 3, false},  {"smooth-rgba", mirol::Style::kSmooth, 4, false},
};

// Padded rows for every pixel size: the bytes between rows must stay as
// they were, and are in the digest.
int32_t StrideOf(int32_t width, int32_t pixelBytes) { return width * pixelBytes + 5; }

std::vector<std::string> DrawnLines() {
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {37, 23}, {320, 180}};
  const float progresses[] = {0.05f, 0.36f, 0.83f};
  const float shadows[] = {0.0f, 0.5f, 1.0f};
  std::vector<std::string> lines;
  for (const Kind& kind : kKinds)
    for (const auto& [w, h] : sizes) {
      const int32_t stride = StrideOf(w, kind.pixelBytes);
      const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(h);
      // The same pictures on every build: mt19937's sequence is fixed by the
      // standard.
      std::mt19937 rng(static_cast<uint32_t>(1000 * w + h));
      std::vector<uint8_t> first(bytes), second(bytes);
      for (uint8_t& b : first) b = static_cast<uint8_t>(rng() >> 24);
      for (uint8_t& b : second) b = static_cast<uint8_t>(rng() >> 24);
      int k = 0;
      for (const mirol::CornerName& corner : mirol::kCornerNames)
        for (float progress : progresses) {
          mirol::PeelRequest request;
          request.progress = progress;
          request.reverse = k % 2 == 1;
          request.corner = corner.corner;
          request.style = kind.style;
          request.shadow = shadows[k % 3];
          request.chroma = kind.chroma;
          ++k;
          std::vector<uint8_t> out(bytes, 0x5A);
          // A frame the interface refuses to draw has the digest 0.
          const bool drawn =
              mirol::DrawFrame(request, {first.data(), w, h, stride, kind.pixelBytes},
                               {second.data(), w, h, stride, kind.pixelBytes}, {out.data(), w, h, stride, kind.pixelBytes});
          char shadow[32] = "";
          if (kind.style == mirol::Style::kSmooth)
            std::snprintf(shadow, sizeof shadow, " shadow %.1f", static_cast<double>(request.shadow));
          char line[160];
          std::snprintf(line, sizeof line, "%s %dx%d %s %.2f%s%s %016" PRIx64, kind.name, w, h, corner.name,
                        static_cast<double>(progress), request.reverse ? " reverse" : "", shadow,
                        drawn ? render_cases::Fnv1a64(out.data(), out.size()) : uint64_t{0});
          lines.push_back(line);
        }
    }
  // The smooth style aimed (an angle, a radius, both), after the corners'
  // frames so that theirs keep their lines.
  const struct {
    bool aimed;
    float angle, radius;
  } aims[] = {{true, 0.0f, 0.0f}, {true, 30.0f, 0.1f}, {true, 200.0f, 0.05f}, {true, 270.0f, 0.3f}, {false, 0.0f, 0.2f}};
  for (const Kind& kind : kKinds) {
    if (kind.style != mirol::Style::kSmooth) continue;
    for (const auto& [w, h] : sizes) {
      const int32_t stride = StrideOf(w, kind.pixelBytes);
      const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(h);
      std::mt19937 rng(static_cast<uint32_t>(2000 * w + h));
      std::vector<uint8_t> first(bytes), second(bytes);
      for (uint8_t& b : first) b = static_cast<uint8_t>(rng() >> 24);
      for (uint8_t& b : second) b = static_cast<uint8_t>(rng() >> 24);
      int k = 0;
      for (const auto& aim : aims)
        for (float progress : progresses) {
          mirol::PeelRequest request;
          request.progress = progress;
          request.reverse = k % 2 == 1;
          request.corner = mirol::kCornerNames[k % 4].corner;
          request.style = kind.style;
          request.shadow = shadows[k % 3];
          request.aimed = aim.aimed;
          request.angle = aim.angle;
          request.radius = aim.radius;
          ++k;
          std::vector<uint8_t> out(bytes, 0x5A);
          const bool drawn =
              mirol::DrawFrame(request, {first.data(), w, h, stride, kind.pixelBytes},
                               {second.data(), w, h, stride, kind.pixelBytes}, {out.data(), w, h, stride, kind.pixelBytes});
          char line[192];
          std::snprintf(line, sizeof line, "%s %dx%d %s angle %s radius %.2f %.2f%s shadow %.1f %016" PRIx64, kind.name,
                        w, h, request.corner == mirol::Corner::kNone ? "-" : mirol::CornerNameOf(request.corner),
                        aim.aimed ? std::to_string(static_cast<int>(aim.angle)).c_str() : "corner",
                        static_cast<double>(aim.radius), static_cast<double>(progress),
                        request.reverse ? " reverse" : "", static_cast<double>(request.shadow),
                        drawn ? render_cases::Fnv1a64(out.data(), out.size()) : uint64_t{0});
          lines.push_back(line);
        }
    }
  }
  return lines;
}

TEST(GoldenDigests, EveryStyleAndPixelSizeDrawsTheCommittedFrames) {
  std::vector<std::string> golden;
  std::ifstream in(MIROL_GOLDEN_DIGESTS);
  ASSERT_TRUE(in) << "cannot read " << MIROL_GOLDEN_DIGESTS;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') golden.push_back(line);
  const std::vector<std::string> drawn = DrawnLines();
  std::ofstream actual("golden_frame_digests.txt");
  for (const std::string& line : drawn) actual << line << "\n";
  ASSERT_EQ(drawn.size(), golden.size()) << "cases in the file and in the test";
  for (size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i], golden[i]) << "line " << i + 1;
}

}  // namespace
