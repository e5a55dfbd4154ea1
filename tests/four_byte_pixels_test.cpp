// The renderer built for 4-byte pixels (the frei0r transition's RGBA)
// against the same frame drawn by the 3-byte build, which the other tests
// hold to the plain reference: the colour bytes must agree byte for byte,
// every alpha byte the renderer writes must be 255, and nothing outside the
// region may change. This file is built with the RGBA build's headers
// (MIROL_PIXEL_BYTES=4, namespace mirol_rgba).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "band_kernel.h"
#include "fast_render.h"
#include "render_peel.h"
#include "rgba_peel.h"

static_assert(MIROL_PIXEL_BYTES == 4, "built with the RGBA renderer's headers");

// The 3-byte build's entries (the peel library), whose arguments are all plain.
namespace mirol {
int32_t RenderPeel(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                   int32_t regionWidth, int32_t regionHeight, int32_t bytesPerPixel,
                   int32_t backFaceMode, float peelPercent, float curlDegrees, int32_t rowStride,
                   int32_t peelCorner);
int32_t RenderPeelAndFill(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                        int32_t regionWidth, int32_t regionHeight, int32_t bytesPerPixel,
                        int32_t backFaceMode, float peelPercent, float curlDegrees,
                        int32_t rowStride, int32_t peelCorner);
}  // namespace mirol

namespace {

namespace rgba = mirol_rgba;

std::vector<rgba::BandKernel> Kernels() {
  std::vector<rgba::BandKernel> k{rgba::BandKernel::kPortable};
  if (rgba::HasAvx2()) k.push_back(rgba::BandKernel::kAvx2);
  return k;
}

struct Case {
  int32_t w, h;
  float pct;
  int32_t corner, mode;
  bool fill;
  int32_t extraStride;  // bytes after each 4-byte row, left alone
};

// A frame of random 3-byte pixels and the same colours as 4-byte pixels
// with random alpha bytes and padding.
struct Frames {
  int32_t stride3, stride4;
  std::vector<uint8_t> rgb, rgba;
};

Frames RandomFrames(std::mt19937& rng, const Case& c) {
  Frames f;
  f.stride3 = 4 * ((3 * c.w + 3) / 4);
  f.stride4 = 4 * c.w + c.extraStride;
  f.rgb.resize(static_cast<size_t>(f.stride3) * c.h);
  f.rgba.resize(static_cast<size_t>(f.stride4) * c.h);
  for (auto* v : {&f.rgb, &f.rgba}) {
    for (size_t i = 0; i < v->size(); i += 4) {
      const uint32_t r = static_cast<uint32_t>(rng());
      std::memcpy(v->data() + i, &r, std::min<size_t>(4, v->size() - i));
    }
  }
  for (int32_t y = 0; y < c.h; ++y)
    for (int32_t x = 0; x < c.w; ++x)
      std::memcpy(&f.rgba[static_cast<size_t>(y) * f.stride4 + 4 * x],
                  &f.rgb[static_cast<size_t>(y) * f.stride3 + 3 * x], 3);
  return f;
}

// Draws the case over out (its frames made by RandomFrames for the case's size).
void ExpectSameColours(const Frames& first, const Frames& second, Frames out, rgba::BandKernel kernel,
                       const Case& c) {
  SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " percent " << c.pct << " corner " << c.corner
                                  << " mode " << c.mode << (c.fill ? " filled" : " over the frame")
                                  << " stride +" << c.extraStride << " kernel " << static_cast<int>(kernel));
  const std::vector<uint8_t> before = out.rgba;
  (c.fill ? mirol::RenderPeelAndFill : mirol::RenderPeel)(first.rgb.data(), second.rgb.data(), out.rgb.data(),
                                                         c.w, c.h, 3, c.mode, c.pct, c.pct + 70.0f,
                                                         out.stride3, c.corner);
  const rgba::PeelGeometry g = rgba::SetUpPeel(c.w, c.h, c.pct, c.pct + 70.0f);
  rgba::RenderRows(g, rgba::MakeCornerLayout(c.corner, c.w, c.h, out.stride4), c.mode, first.rgba.data(),
                   second.rgba.data(), out.rgba.data(), g.peelColumns >= 1, c.fill, kernel);
  for (int32_t y = 0; y < c.h; ++y) {
    const uint8_t* row3 = &out.rgb[static_cast<size_t>(y) * out.stride3];
    const uint8_t* row4 = &out.rgba[static_cast<size_t>(y) * out.stride4];
    const uint8_t* was = &before[static_cast<size_t>(y) * out.stride4];
    for (int32_t x = 0; x < c.w; ++x) {
      const uint8_t* p3 = row3 + 3 * x;
      const uint8_t* p4 = row4 + 4 * x;
      // Every pixel of a filled frame is written; over a frame, at least the
      // pixels whose colour changed.
      const bool written = c.fill || std::memcmp(p4, was + 4 * x, 3) != 0;
      const bool alphaRight = p4[3] == 255 || (!written && p4[3] == was[4 * x + 3]);
      if (std::memcmp(p3, p4, 3) == 0 && alphaRight) continue;
      FAIL() << "pixel " << x << "," << y << ": " << int(p3[0]) << " " << int(p3[1]) << " " << int(p3[2])
             << " against " << int(p4[0]) << " " << int(p4[1]) << " " << int(p4[2]) << " alpha "
             << int(p4[3]);
    }
    ASSERT_EQ(0, std::memcmp(row4 + 4 * c.w, was + 4 * c.w, static_cast<size_t>(c.extraStride)))
        << "padding of row " << y;
  }
}

TEST(FourBytePixels, SameColoursAsThreeBytePixelsOnRandomFrames) {
  std::mt19937 rng(44);
  for (rgba::BandKernel kernel : Kernels()) {
    for (int i = 0; i < 600; ++i) {
      Case c;
      c.w = 1 + static_cast<int32_t>(rng() % (i % 4 == 0 ? 500 : 90));
      c.h = 1 + static_cast<int32_t>(rng() % (i % 4 == 0 ? 400 : 70));
      switch (rng() % 6) {
        case 0: c.pct = 100.0f; break;
        case 1: c.pct = std::ldexp(1.0f, -static_cast<int>(rng() % 40)); break;
        default: c.pct = std::uniform_real_distribution<float>(0.0f, 100.0f)(rng);
      }
      c.corner = 1 + i % 4;
      c.mode = rng() % 5 == 0 ? 0 : 1;
      c.fill = rng() % 4 != 0;
      c.extraStride = 4 * static_cast<int32_t>(rng() % 3);
      const Frames first = RandomFrames(rng, c), second = RandomFrames(rng, c), out = RandomFrames(rng, c);
      ASSERT_NO_FATAL_FAILURE(ExpectSameColours(first, second, out, kernel, c));
    }
  }
}

// Whole frames at the sizes and progress values the benchmark times, where
// the frei0r transition spends its time.
TEST(FourBytePixels, SameColoursOnWholeFramesAtTheBenchmarkedProgressValues) {
  std::mt19937 rng(1080);
  const struct { int32_t w, h; } sizes[] = {{1920, 1080}, {719, 577}};
  for (const auto& s : sizes) {
    const Case size{s.w, s.h, 0.0f, 1, 1, true, 0};
    const Frames first = RandomFrames(rng, size), second = RandomFrames(rng, size), out = RandomFrames(rng, size);
    for (float pct : {5.0f, 15.0f, 25.0f, 36.0f, 50.0f, 75.0f, 95.0f})
      for (int32_t corner = 1; corner <= 4; ++corner)
        ASSERT_NO_FATAL_FAILURE(ExpectSameColours(first, second, out, rgba::BandKernel::kBest,
                                                  {s.w, s.h, pct, corner, 1, true, 0}));
  }
}

TEST(FourBytePixels, WholeFrameCopiesAreOpaque) {
  std::mt19937 rng(9);
  for (size_t n : {0u, 1u, 7u, 33u, 1000u}) {
    std::vector<uint8_t> from(4 * n), to(4 * n + 4, 0x5A);
    for (auto& b : from) b = static_cast<uint8_t>(rng());
    rgba::CopyOpaquePixels(from.data(), to.data(), n);
    std::vector<uint8_t> set = from;
    rgba::SetOpaquePixels(set.data(), n);
    for (size_t i = 0; i < 4 * n; ++i) {
      const uint8_t want = i % 4 == 3 ? 255 : from[i];
      ASSERT_EQ(to[i], want) << "copied byte " << i << " of " << n << " pixels";
      ASSERT_EQ(set[i], want) << "set byte " << i << " of " << n << " pixels";
    }
    for (size_t i = 4 * n; i < to.size(); ++i) ASSERT_EQ(to[i], 0x5A) << "after " << n << " pixels";
  }
}

}  // namespace
