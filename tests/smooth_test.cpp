// The smooth style against its definition: the exact renderer at eight times
// the size, from sources enlarged by pixel replication, averaged down. And
// the shadow's shape, the end frames and the corner mirroring.
#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frames.h"
#include "guard_page.h"
#include "picture_frames.h"
#include "host_records.h"
#include "pictures.h"
#include "render_cases.h"
#include "render_peel.h"
#include "smooth_frames.h"
#include "smooth_filter.h"
#include "smooth_render.h"
#include "smooth_testing.h"

namespace {

using testing_frames::Frame;
using testing_frames::PlanAt;

// Each pixel repeated scale x scale times.
Frame Enlarge(const Frame& small, int32_t scale) {
  Frame big(small.width * scale, small.height * scale);
  for (int32_t y = 0; y < big.height; ++y) {
    const uint8_t* from = small.bytes.data() + static_cast<ptrdiff_t>(y / scale) * small.stride;
    uint8_t* to = big.at(0, y);
    for (int32_t x = 0; x < big.width; ++x) std::memcpy(to + 3 * x, from + 3 * (x / scale), 3);
  }
  return big;
}

// The yardstick: the exact frame at scale times the size, each block of
// scale x scale pixels averaged (not rounded), as bytes of width x height x 3.
std::vector<double> Yardstick(const Frame& bigFirst, const Frame& bigSecond, int32_t scale,
                              float peelPercent, float curlDegrees, int32_t peelCorner) {
  Frame big(bigFirst.width, bigFirst.height);
  mirol::RenderPeelAndFill(bigFirst.bytes.data(), bigSecond.bytes.data(), big.bytes.data(),
                           big.width, big.height, 3, 1, peelPercent, curlDegrees, big.stride,
                           peelCorner);
  const int32_t w = big.width / scale, h = big.height / scale;
  std::vector<double> out(static_cast<size_t>(w) * h * 3, 0.0);
  for (int32_t y = 0; y < big.height; ++y) {
    const uint8_t* row = big.at(0, y);
    double* to = out.data() + static_cast<size_t>(y / scale) * w * 3;
    for (int32_t x = 0; x < big.width; ++x)
      for (int i = 0; i < 3; ++i) to[3 * (x / scale) + i] += row[3 * x + i];
  }
  for (double& v : out) v /= scale * scale;
  return out;
}

double Psnr(const Frame& frame, const std::vector<double>& yardstick) {
  double sum = 0.0;
  size_t k = 0;
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint8_t* row = frame.bytes.data() + static_cast<ptrdiff_t>(y) * frame.stride;
    for (int32_t x = 0; x < 3 * frame.width; ++x, ++k) {
      const double d = row[x] - yardstick[k];
      sum += d * d;
    }
  }
  const double mse = sum / static_cast<double>(k);
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

Frame Smooth(const Frame& first, const Frame& second, float peelPercent, float curlDegrees,
             int32_t peelCorner, float shadow) {
  Frame out(first.width, first.height);
  mirol::RenderSmoothPeel(first.bytes.data(), second.bytes.data(), out.bytes.data(), first.width,
                          first.height, first.stride, peelPercent, curlDegrees, peelCorner,
                          shadow);
  return out;
}

Frame Exact(const Frame& first, const Frame& second, float peelPercent, float curlDegrees,
            int32_t peelCorner) {
  Frame out(first.width, first.height);
  mirol::RenderPeelAndFill(first.bytes.data(), second.bytes.data(), out.bytes.data(), first.width,
                           first.height, 3, 1, peelPercent, curlDegrees, first.stride, peelCorner);
  return out;
}

TEST(SmoothStyle, MatchesTheAreaAverageOfTheExactEffect) {
  constexpr int32_t kScale = 8;
  const Frame first = FrameOf(TestCard(kBuiltInWidth, kBuiltInHeight));
  const Frame second = FrameOf(GriddedGradient(kBuiltInWidth, kBuiltInHeight));
  const Frame bigFirst = Enlarge(first, kScale), bigSecond = Enlarge(second, kScale);
  const float progresses[] = {0.2f, 0.36f, 0.5f, 0.75f};
  const char* cornerNames[] = {"", "corner 1", "corner 2", "corner 3", "corner 4"};
  struct Result {
    double smooth = 0, exact = 0;
  };
  std::vector<Result> results(4 * 4);
  // The cases are independent; the large frames are the cost, so a few at once.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int corner = 1; corner <= 4; ++corner) {
        const mirol::FramePlan a = PlanAt(progresses[t]);
        const std::vector<double> yard =
            Yardstick(bigFirst, bigSecond, kScale, a.peelPercent, a.curlDegrees, corner);
        Result& r = results[static_cast<size_t>(t * 4 + corner - 1)];
        r.smooth = Psnr(Smooth(first, second, a.peelPercent, a.curlDegrees, corner, 0.0f), yard);
        r.exact = Psnr(Exact(first, second, a.peelPercent, a.curlDegrees, corner), yard);
      }
    });
  }
  for (std::thread& t : threads) t.join();

  std::printf("PSNR against the 8x area average, dB (smooth / exact)\n%-9s", "progress");
  for (int corner = 1; corner <= 4; ++corner) std::printf(" %15s", cornerNames[corner]);
  std::printf("\n");
  for (int t = 0; t < 4; ++t) {
    std::printf("%-9.2f", static_cast<double>(progresses[t]));
    for (int corner = 1; corner <= 4; ++corner) {
      const Result& r = results[static_cast<size_t>(t * 4 + corner - 1)];
      std::printf("  %6.2f / %5.2f", r.smooth, r.exact);
    }
    std::printf("\n");
  }
  // Each case's floor is about 1 dB under what it measures, so that a
  // coarser filter (fewer taps along the sheet, fewer samples at the edges)
  // fails where it loses detail.
  const double floors[4][4] = {
      {46.6, 46.6, 46.6, 46.2},  // progress 0.20, corners 1 to 4
      {39.3, 41.8, 41.4, 42.4},  // 0.36
      {40.9, 40.6, 40.3, 40.2},  // 0.50
      {38.9, 40.2, 42.1, 40.2},  // 0.75
  };
  for (int t = 0; t < 4; ++t)
    for (int corner = 1; corner <= 4; ++corner)
      EXPECT_GE(results[static_cast<size_t>(t * 4 + corner - 1)].smooth, floors[t][corner - 1])
          << "progress " << progresses[t] << ", " << cornerNames[corner];
}

// One digest over frames of many sizes, progresses, corners and shadows,
// drawn by one build of the row loop.
uint64_t SmoothDigest(mirol::SmoothCode code) {
  std::mt19937 rng(21);
  uint64_t digest = 0;
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {2, 1}, {1, 5}, {7, 3}, {64, 36}, {333, 201}, {640, 360}};
  for (const auto& [w, h] : sizes) {
    Frame first(w, h), second(w, h);
    first.Randomize(rng);
    second.Randomize(rng);
    for (float progress : {0.05f, 0.2f, 0.36f, 0.5f, 0.75f, 0.95f})
      for (int32_t corner = 1; corner <= 4; ++corner)
        for (float shadow : {0.0f, 0.5f, 1.0f}) {
          const mirol::FramePlan a = PlanAt(progress);
          Frame out(w, h);
          EXPECT_TRUE(mirol::RenderSmoothPeelRowsWith(code, first.bytes.data(), second.bytes.data(),
                                                      out.bytes.data(), w, h, first.stride, a.peelPercent,
                                                      a.curlDegrees, corner, shadow, 0, h));
          digest = digest * 31 + render_cases::Fnv1a64(out.bytes.data(), out.bytes.size());
        }
  }
  return digest;
}

// Every build of the row loop that this processor runs (the portable one
// always; AVX2 and AVX-512 on x86-64 where the processor has them) draws the
// bytes of the one the products use.
TEST(SmoothStyle, EveryBuildOfTheRowLoopDrawsTheSameBytes) {
  const uint64_t best = SmoothDigest(mirol::SmoothCode::kBest);
  const struct {
    mirol::SmoothCode code;
    const char* name;
  } builds[] = {{mirol::SmoothCode::kPortable, "portable"},
                {mirol::SmoothCode::kAvx2, "AVX2"},
                {mirol::SmoothCode::kAvx512, "AVX-512"}};
  for (const auto& b : builds) {
    if (!mirol::SmoothCodeRuns(b.code)) {
      std::printf("the %s build does not run here\n", b.name);
      continue;
    }
    EXPECT_EQ(SmoothDigest(b.code), best) << b.name;
  }
}

// Stored pixel (x, y) of corner 1's frame is stored pixel (mx(x), my(y)) of
// the mirrored corners' frames drawn from mirrored pictures.
Frame Mirrored(const Frame& f, bool columns, bool rows) {
  Frame m(f.width, f.height);
  for (int32_t y = 0; y < f.height; ++y)
    for (int32_t x = 0; x < f.width; ++x)
      std::memcpy(m.at(columns ? f.width - 1 - x : x, rows ? f.height - 1 - y : y),
                  f.bytes.data() + static_cast<ptrdiff_t>(y) * f.stride + 3 * x, 3);
  return m;
}

TEST(SmoothStyle, CornersAreMirrorImagesOfOneFrame) {
  std::mt19937 rng(16);
  Frame first(37, 23), second(37, 23);  // odd width: rows padded
  first.Randomize(rng);
  second.Randomize(rng);
  for (float progress : {0.1f, 0.45f, 0.8f}) {
    const mirol::FramePlan a = PlanAt(progress);
    const Frame one = Smooth(first, second, a.peelPercent, a.curlDegrees, 1, 0.7f);
    const struct { int32_t corner; bool columns, rows; } mirrors[] = {
        {2, true, true}, {3, true, false}, {4, false, true}};
    for (const auto& m : mirrors) {
      const Frame drawn = Smooth(Mirrored(first, m.columns, m.rows),
                                 Mirrored(second, m.columns, m.rows), a.peelPercent,
                                 a.curlDegrees, m.corner, 0.7f);
      const Frame expected = Mirrored(one, m.columns, m.rows);
      for (int32_t y = 0; y < first.height; ++y)
        ASSERT_EQ(0, std::memcmp(drawn.bytes.data() + static_cast<ptrdiff_t>(y) * drawn.stride,
                                 expected.bytes.data() + static_cast<ptrdiff_t>(y) * drawn.stride,
                                 3 * static_cast<size_t>(first.width)))
            << "progress " << progress << " corner " << m.corner << " row " << y;
    }
  }
}

// Tiny and lopsided regions, every corner, progress from the first step to
// the last: the smooth style writes exactly the region (rows padded by
// guard bytes, checked untouched), reads no byte outside the sources (the
// sanitizer build checks), and changes neither source.
TEST(SmoothStyle, WritesOnlyTheRegionForAnySize) {
  std::mt19937 rng(5);
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {17, 4}, {4, 17}};
  for (const auto& [w, h] : sizes) {
    const int32_t stride = 3 * w + 7;  // more than the row needs: guard bytes after each row
    const size_t bytes = static_cast<size_t>(stride) * h;
    std::vector<uint8_t> first(bytes), second(bytes);
    for (auto& b : first) b = static_cast<uint8_t>(rng());
    for (auto& b : second) b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> firstKept = first, secondKept = second;
    for (float progress : {1e-6f, 0.01f, 0.2f, 0.37f, 0.5f, 0.73f, 0.99f, 0.999999f}) {
      for (int32_t corner = 1; corner <= 4; ++corner) {
        const mirol::FramePlan a = PlanAt(progress);
        std::vector<uint8_t> out(bytes, 0xA5);
        mirol::RenderSmoothPeel(first.data(), second.data(), out.data(), w, h, stride, a.peelPercent,
                                a.curlDegrees, corner, 1.0f);
        for (int32_t y = 0; y < h; ++y)
          for (int32_t k = 3 * w; k < stride; ++k)
            ASSERT_EQ(out[static_cast<size_t>(y) * stride + k], 0xA5)
                << w << "x" << h << " progress " << progress << " corner " << corner;
      }
    }
    EXPECT_EQ(first, firstKept);
    EXPECT_EQ(second, secondKept);
  }
}

TEST(SmoothStyle, ReadsNoByteBeyondThePictures) {
  std::mt19937 rng(9);
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {5, 3}, {64, 36}, {37, 53}};
  for (int32_t pixelBytes : {3, 4})
    for (const auto& [w, h] : sizes) {
      const int32_t stride = pixelBytes * w;  // rows packed: the last pixel's last byte ends the picture
      const size_t bytes = static_cast<size_t>(stride) * h;
      PictureBeforeGuardPage first(bytes), second(bytes);
      for (size_t i = 0; i < bytes; ++i) {
        first.data()[i] = static_cast<uint8_t>(rng());
        second.data()[i] = static_cast<uint8_t>(rng());
      }
      std::vector<uint8_t> out(bytes);
      // Every build of the row loop reads in its own way.
      for (mirol::SmoothCode code : {mirol::SmoothCode::kPortable, mirol::SmoothCode::kAvx2, mirol::SmoothCode::kAvx512})
        for (float progress : {0.01f, 0.2f, 0.5f, 0.75f, 0.99f})
          for (int32_t corner = 1; corner <= 4; ++corner) {
            const mirol::FramePlan a = PlanAt(progress);
            mirol::RenderSmoothPeelRowsWith(code, first.data(), second.data(), out.data(), w, h, stride,
                                            a.peelPercent, a.curlDegrees, corner, 0.5f, 0, h, pixelBytes);
          }
    }
}

// 4-byte pixels (RGBA) are drawn as the 3-byte ones: the same colour bytes
// for the same colours, whatever the alpha bytes hold, every alpha byte
// written as 255 and the bytes between rows left alone; by every build that
// runs here, at sizes down to one pixel, every corner and shadow.
TEST(SmoothStyle, FourBytePixelsAreTheThreeBytePixelsMadeOpaque) {
  std::mt19937 rng(12);
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {2, 1}, {1, 2}, {3, 1}, {7, 3}, {17, 9}, {40, 1}, {97, 61}};
  for (mirol::SmoothCode code : {mirol::SmoothCode::kPortable, mirol::SmoothCode::kAvx2, mirol::SmoothCode::kAvx512}) {
    if (!mirol::SmoothCodeRuns(code)) continue;
    for (const auto& [w, h] : sizes) {
      const int32_t stride3 = 3 * w + 5, stride4 = 4 * w + 4;
      std::vector<uint8_t> first3(static_cast<size_t>(stride3) * h), second3(first3.size());
      std::vector<uint8_t> first4(static_cast<size_t>(stride4) * h), second4(first4.size());
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          for (int32_t c = 0; c < 4; ++c) {
            const auto a = static_cast<uint8_t>(rng()), b = static_cast<uint8_t>(rng());
            first4[static_cast<size_t>(y * stride4 + 4 * x + c)] = a;
            second4[static_cast<size_t>(y * stride4 + 4 * x + c)] = b;
            if (c < 3) {
              first3[static_cast<size_t>(y * stride3 + 3 * x + c)] = a;
              second3[static_cast<size_t>(y * stride3 + 3 * x + c)] = b;
            }
          }
      for (float progress : {0.001f, 0.2f, 0.36f, 0.75f, 0.999f})
        for (int32_t corner = 1; corner <= 4; ++corner)
          for (float shadow : {0.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "build " << static_cast<int>(code) << ", " << w << "x" << h
                                            << ", progress " << progress << ", corner " << corner << ", shadow "
                                            << shadow);
            const mirol::FramePlan a = PlanAt(progress);
            std::vector<uint8_t> out3(first3.size()), out4(first4.size(), 0xA5);
            mirol::RenderSmoothPeelRowsWith(code, first3.data(), second3.data(), out3.data(), w, h, stride3,
                                            a.peelPercent, a.curlDegrees, corner, shadow, 0, h, 3);
            ASSERT_TRUE(mirol::RenderSmoothPeelRowsWith(code, first4.data(), second4.data(), out4.data(), w, h,
                                                        stride4, a.peelPercent, a.curlDegrees, corner, shadow, 0,
                                                        h, 4));
            for (int32_t y = 0; y < h; ++y) {
              for (int32_t x = 0; x < w; ++x) {
                const uint8_t* rgb = &out3[static_cast<size_t>(y * stride3 + 3 * x)];
                const uint8_t* rgba = &out4[static_cast<size_t>(y * stride4 + 4 * x)];
                ASSERT_EQ(std::memcmp(rgb, rgba, 3), 0) << "pixel " << x << "," << y;
                ASSERT_EQ(rgba[3], 255) << "pixel " << x << "," << y;
              }
              for (int32_t k = 4 * w; k < stride4; ++k)
                ASSERT_EQ(out4[static_cast<size_t>(y * stride4 + k)], 0xA5) << "row " << y;
            }
          }
    }
  }
}

TEST(SmoothStyle, EndFramesAreThePicturesThemselves) {
  std::mt19937 rng(3);
  Frame first(48, 31), second(48, 31);  // rows without padding: every byte is a pixel's
  first.Randomize(rng);
  second.Randomize(rng);
  for (bool reverse : {false, true}) {
    EXPECT_EQ(SmoothApplied(first, second, 0.0f, kPeelFromTopLeft, reverse, 1.0f).bytes, first.bytes);
    EXPECT_EQ(SmoothApplied(first, second, 1.0f, kPeelFromTopLeft, reverse, 1.0f).bytes, second.bytes);
  }
  // Reverse plays the peel backwards with the pictures' roles swapped.
  const mirol::FramePlan a = PlanAt(0.3f, true);
  EXPECT_EQ(SmoothApplied(first, second, 0.3f, kPeelFromTopRight, true, 0.5f).bytes,
            Smooth(second, first, a.peelPercent, a.curlDegrees, 1, 0.5f).bytes);
}

// foldDistance of logical pixel (x, y)'s centre, in the smooth style's terms.
double FoldDistanceAt(const mirol::PeelGeometry& g, int32_t w, int32_t h, double u, double v) {
  const double bottom = (0.01 * g.peelExtent) * h;
  const double left = (g.peelExtent * -0.01 + 1.0) * w;
  const double colPos = (u - left) / (0.5 * (w - left)) - 1.0;
  const double rowPos = v / (0.5 * bottom) - 1.0;
  return colPos * g.sinFold + (1.0 - rowPos) * g.cosFold - g.sinFold;
}

TEST(SmoothStyle, ShadowDarkensTheUncoveredPictureNearTheFoldOnly) {
  // Plain pictures, so that every change comes from the shadow.
  constexpr int32_t w = 400, h = 240;
  Frame first(w, h), second(w, h);
  first.Fill(90);
  second.Fill(200);
  const mirol::FramePlan a = PlanAt(0.3f);
  const mirol::PeelGeometry g = mirol::SetUpPeel(w, h, a.peelPercent, a.curlDegrees);
  Frame plain = Smooth(first, second, a.peelPercent, a.curlDegrees, 1, 0.0f);
  Frame shadowed = Smooth(first, second, a.peelPercent, a.curlDegrees, 1, 1.0f);
  Frame half = Smooth(first, second, a.peelPercent, a.curlDegrees, 1, 0.5f);

  // Rows wholly inside the peel rectangle; the one its lower edge crosses
  // is partly never uncovered.
  const int32_t rows = static_cast<int32_t>((0.01 * g.peelExtent) * h) - 1;
  int darkened = 0;
  for (int32_t y = 0; y < rows; ++y) {
    int previous = -1;  // the shadowed value one column nearer the fold
    for (int32_t x = 0; x < w; ++x) {
      const int p = plain.at(x, y)[0], s = shadowed.at(x, y)[0], hs = half.at(x, y)[0];
      const double fd = FoldDistanceAt(g, w, h, x + 0.5, y + 0.5);
      // How far foldDistance varies over a pixel, either way.
      const double pixelSpan = std::fabs(FoldDistanceAt(g, w, h, x + 1.5, y + 0.5) - fd) +
                               std::fabs(FoldDistanceAt(g, w, h, x + 0.5, y + 1.5) - fd);
      // Nothing is shadowed from two curl radii on.
      if (fd > 2.0 * g.curlRadius + pixelSpan) {
        EXPECT_EQ(p, s) << "pixel " << x << "," << y << " at foldDistance " << fd;
      }
      if (fd > pixelSpan) {
        EXPECT_EQ(p, 200);
        EXPECT_LE(s, hs);
        EXPECT_LE(hs, p);
        // Away from the fold (columns grow toward the uncovered corner) the
        // shadow fades: never darker than one column nearer the fold.
        if (previous >= 0) {
          EXPECT_GE(s, previous) << "pixel " << x << "," << y;
        }
        previous = s;
        if (s < p) ++darkened;
      }
    }
  }
  EXPECT_GT(darkened, 1000);
  // Only the incoming picture is shadowed, never the outgoing one, flat or
  // on the sheet: with a black incoming picture the shadow changes nothing.
  Frame black(w, h);
  EXPECT_EQ(Smooth(first, black, a.peelPercent, a.curlDegrees, 1, 1.0f).bytes,
            Smooth(first, black, a.peelPercent, a.curlDegrees, 1, 0.0f).bytes);
  // Darkest just beyond the fold, and no hard step anywhere along a row: no
  // two neighbours differ by more than a smooth fade allows.
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 1; x < w; ++x)
      if (FoldDistanceAt(g, w, h, x - 0.5, y + 0.5) > 0.02) {
        EXPECT_LE(std::abs(shadowed.at(x, y)[0] - shadowed.at(x - 1, y)[0]), 3)
            << "pixel " << x << "," << y;
      }
  // Every uncovered pixel is the incoming one scaled by the curve the row
  // loop uses, at the pixel's centre, to within a level of rounding.
  const mirol::smooth::ShadowCurve curve = mirol::smooth::ShadowCurveFor(g.curlRadius, 1.0f);
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const double fd = FoldDistanceAt(g, w, h, x + 0.5, y + 0.5);
      const double pixelSpan = std::fabs(FoldDistanceAt(g, w, h, x + 1.5, y + 0.5) - fd) +
                               std::fabs(FoldDistanceAt(g, w, h, x + 0.5, y + 1.5) - fd);
      if (fd > pixelSpan) {
        EXPECT_NEAR(shadowed.at(x, y)[0], 200.0 * curve.At(static_cast<float>(fd)), 1.0)
            << "pixel " << x << "," << y;
      }
    }
}

// The shadow's curve, the one the row loop calls (smooth_filter.h, 7):
// 1 - strength 0.6 (1 - c)^2 (1 + 2 c), c = foldDistance / (2 curlRadius)
// clamped to [0, 1]; worked by hand for a curl radius of 0.4.
TEST(SmoothStyle, ShadowCurveWorkedValues) {
  const struct {
    float strength;
    float foldDistance;
    float factor;
  } rows[] = {
      {1.0f, 0.0f, 0.4f},      // darkest at the fold: 1 - 0.6
      {1.0f, -0.1f, 0.4f},     // on the sheet's side as at the fold
      {1.0f, 0.2f, 0.49375f},  // c = 1/4: 1 - 0.6 * 0.5625 * 1.5
      {1.0f, 0.4f, 0.7f},      // c = 1/2: 1 - 0.6 * 0.25 * 2
      {1.0f, 0.6f, 0.90625f},  // c = 3/4: 1 - 0.6 * 0.0625 * 2.5
      {1.0f, 0.8f, 1.0f},      // two curl radii on: none
      {1.0f, 5.0f, 1.0f},
      {0.5f, 0.0f, 0.7f},      // half strength, half the depth
      {0.5f, 0.4f, 0.85f},
      {0.0f, 0.0f, 1.0f},      // no shadow
  };
  for (const auto& r : rows) {
    const mirol::smooth::ShadowCurve curve = mirol::smooth::ShadowCurveFor(0.4, r.strength);
    EXPECT_NEAR(curve.At(r.foldDistance), r.factor, 1e-6f) << "strength " << r.strength << " at " << r.foldDistance;
  }
}

}  // namespace
