// The band's single-precision lanes: their curl angle against acos for every
// input, their values against the exact evaluation within the proven
// bounds, and whole frames drawn with each build of the lanes against the
// plain passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "band_kernel.h"
#include "fast_render.h"
#include "peel_pixel.h"

namespace {

std::vector<mirol::BandKernel> Kernels() {
  std::vector<mirol::BandKernel> k{mirol::BandKernel::kPortable};
  if (mirol::HasAvx2()) k.push_back(mirol::BandKernel::kAvx2);
  return k;
}

TEST(BandLanes, HalfAngleWithinItsBoundForEverySinglePrecisionInput) {
  float from = mirol::kMinHalfAngleZ, to = 1.0f;
  uint32_t first, last;
  std::memcpy(&first, &from, 4);
  std::memcpy(&last, &to, 4);
  std::vector<float> z(1 << 16), portable(z.size()), avx2(z.size());
  double worst = 0;
  for (uint32_t bits = first; bits <= last;) {
    size_t n = 0;
    for (; n < z.size() && bits <= last; ++n, ++bits) std::memcpy(&z[n], &bits, 4);
    const size_t padded = (n + 7) / 8 * 8;
    for (size_t i = n; i < padded; ++i) z[i] = 0.5f;
    mirol::HalfAngles(mirol::BandKernel::kPortable, z.data(), portable.data(), padded);
    if (mirol::HasAvx2()) mirol::HalfAngles(mirol::BandKernel::kAvx2, z.data(), avx2.data(), padded);
    for (size_t i = 0; i < n; ++i) {
      const double exact = std::acos(1.0 - z[i]);
      worst = std::max(worst, std::fabs(portable[i] - exact));
      if (mirol::HasAvx2()) worst = std::max(worst, std::fabs(avx2[i] - exact));
    }
  }
  EXPECT_LE(worst, mirol::kHalfAngleError);
  EXPECT_GT(worst, mirol::kHalfAngleError / 4) << "the bound is far from tight: lower it";
}

// The exact evaluation's values for pixel (x, y), as the curl pass forms them.
struct ExactValues {
  double backColumn, backRow, frontColumn, frontRow, shade;
};

ExactValues Exact(const mirol::PeelGeometry& g, int32_t x, int32_t y) {
  const double rowPos = mirol::RowPos(g, y), colPos = mirol::ColPos(g, x);
  const double c = g.cosFold, s = g.sinFold, r = g.curlRadius;
  const double along = rowPos * s + colPos * c;
  const double axisCol = c * along - g.axisOffset * s, axisRow = g.axisOffset * c + s * along;
  const double foldCol = c * along - g.foldOffset * s, foldRow = g.foldOffset * c + s * along;
  const double cosine = ((colPos - axisCol) * (foldCol - axisCol) + (rowPos - axisRow) * (foldRow - axisRow)) *
                        (1.0 / (r * r));
  const double angle = mirol::PeelArcCosine(cosine);
  const double back = (angle + 1.570795) * r, front = (1.570795 - angle) * r;
  auto column = [&](double arc) {
    return ((1.0 + (s * arc + axisCol)) * (g.peelColumns - 1)) * 0.5 - (x - g.peelStartColumn);
  };
  auto row = [&](double arc) { return y - ((1.0 + (axisRow - arc * c)) * g.peelRows) * 0.5; };
  return {column(back), row(back), column(front), row(front), std::fabs(cosine) * 40};
}

TEST(BandLanes, ValuesStayWithinTheirBoundsOfTheExactEvaluation) {
  std::mt19937 rng(11);
  std::vector<uint8_t> frame(16);
  int checked = 0;
  double worst[5] = {0, 0, 0, 0, 0};
  for (int frameIndex = 0; frameIndex < 300; ++frameIndex) {
    const int32_t w = 2 + static_cast<int32_t>(rng() % 3000), h = 1 + static_cast<int32_t>(rng() % 2000);
    const float pct = std::uniform_real_distribution<float>(0.5f, 100.0f)(rng);
    const mirol::PeelGeometry g = mirol::SetUpPeel(w, h, pct, pct + 70.0f);
    const mirol::CornerLayout layout = mirol::MakeCornerLayout(1, w, h, 4 * ((3 * w + 3) / 4), 3);
    for (mirol::BandKernel kernel : Kernels()) {
      const mirol::BandCall band = mirol::MakeBandCall(g, layout, frame.data(), frame.data(), frame.data(), kernel);
      if (!band.usable) continue;
      for (int sample = 0; sample < 20; ++sample) {
        const int32_t y = static_cast<int32_t>(rng() % static_cast<uint32_t>(std::min(h, g.peelRows + 1)));
        const double rowPos = mirol::RowPos(g, y), bracket = mirol::CurlBracket(g, rowPos);
        const mirol::BandRow row{mirol::BandEAtZero(g, band, bracket), rowPos, bracket, y, 0, 0, 0};
        const int32_t x0 = std::max(g.peelStartColumn, 0) + static_cast<int32_t>(rng() % static_cast<uint32_t>(w));
        const int32_t at = 8 * static_cast<int32_t>(rng() % 8);
        mirol::BandValues v;
        mirol::BandLaneValues(band, row, x0, at, v);
        for (int j = 0; j < mirol::kBandLanes; ++j) {
          const int32_t x = x0 + at + j;
          const double fd = mirol::FoldDistance(g, bracket, x);
          if (!v.valid[j] || fd > 0 || fd < -2 * g.curlRadius) continue;
          const ExactValues e = Exact(g, x, y);
          const double got[5] = {v.backColumn[j], v.backRow[j], v.frontColumn[j], v.frontRow[j], v.shade[j]};
          const double want[5] = {e.backColumn, e.backRow, e.frontColumn, e.frontRow, e.shade};
          // The bounds carry a margin of 1.25 over the accounting; the values
          // must keep within the accounting itself.
          const double bound[5] = {band.colBound / 1.25, band.rowBound / 1.25, band.colBound / 1.25,
                                   band.rowBound / 1.25, band.shadeBound / 1.25};
          for (int k = 0; k < 5; ++k) {
            ASSERT_LE(std::fabs(got[k] - want[k]), bound[k])
                << "value " << k << " at " << x << "," << y << " of " << w << "x" << h << " percent " << pct;
            worst[k] = std::max(worst[k], std::fabs(got[k] - want[k]) / bound[k]);
          }
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 5000 * static_cast<int>(Kernels().size()));
  std::printf("lanes checked %d; worst error over bound: %.3f %.3f %.3f %.3f %.3f\n", checked, worst[0], worst[1], worst[2], worst[3], worst[4]);
  for (double r : worst) EXPECT_GT(r, 0.01) << "the bounds are far from tight";
}

// One frame through the row renderer with the given build of the lanes,
// against a pre-fill and the two passes run pixel by pixel.
void ExpectPlainPassesFrame(std::mt19937& rng, mirol::BandKernel kernel, int32_t w, int32_t h, float pct,
                        int32_t corner, int32_t extraStride) {
  const int32_t stride = 4 * ((3 * w + 3) / 4) + extraStride;
  std::vector<uint8_t> first(static_cast<size_t>(stride) * h), second(first.size()), out(first.size());
  for (auto* v : {&first, &second, &out})
    for (auto& b : *v) b = static_cast<uint8_t>(rng());
  const mirol::PeelGeometry g = mirol::SetUpPeel(w, h, pct, pct + 70.0f);
  const mirol::CornerLayout layout = mirol::MakeCornerLayout(corner, w, h, stride, 3);
  std::vector<uint8_t> plain = out;
  for (int32_t r = 0; r < h; ++r)
    std::memcpy(plain.data() + static_cast<size_t>(r) * stride, first.data() + static_cast<size_t>(r) * stride,
                3 * static_cast<size_t>(w));
  if (g.peelColumns >= 1) {
    mirol::UncoverPass(g, layout, second.data(), plain.data());
    mirol::CurlPass(g, layout, 1, first.data(), second.data(), plain.data());
  }
  mirol::RenderRows(g, layout, 1, first.data(), second.data(), out.data(), g.peelColumns >= 1, true, kernel);
  ASSERT_EQ(out, plain) << w << "x" << h << " percent " << pct << " corner " << corner
                        << " kernel " << static_cast<int>(kernel);
}

TEST(BandLanes, EachBuildDrawsThePlainPassesFrames) {
  std::mt19937 rng(3);
  for (mirol::BandKernel kernel : Kernels()) {
    for (int i = 0; i < 400; ++i) {
      const int32_t w = 1 + static_cast<int32_t>(rng() % (i % 4 == 0 ? 700 : 90));
      const int32_t h = 1 + static_cast<int32_t>(rng() % (i % 4 == 0 ? 500 : 70));
      const float pct = std::uniform_real_distribution<float>(0.0f, 100.0f)(rng);
      const int32_t corner = 1 + static_cast<int32_t>(rng() % 4);
      ASSERT_NO_FATAL_FAILURE(ExpectPlainPassesFrame(rng, kernel, w, h, pct, corner, 4 * static_cast<int32_t>(rng() % 2)));
    }
  }
}

// Large frames, where the lanes' values and their bounds are largest.
TEST(BandLanes, LargeFramesToo) {
  std::mt19937 rng(4);
  const struct { int32_t w, h; float pct; int32_t corner; } frames[] = {
      {3840, 2160, 25.0f, 1}, {3840, 2160, 50.0f, 2}, {3840, 2160, 80.0f, 3}, {8000, 300, 40.0f, 4},
      {300, 6000, 60.0f, 1}};
  for (const auto& f : frames) {
    ASSERT_NO_FATAL_FAILURE(ExpectPlainPassesFrame(rng, mirol::BandKernel::kBest, f.w, f.h, f.pct, f.corner, 0));
  }
}

}  // namespace
