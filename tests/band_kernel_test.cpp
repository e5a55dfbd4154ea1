// The band's single-precision lanes: their curl angle against acos for every
// input, their values against the exact evaluation within the proven
// bounds, and whole frames drawn with each build of the lanes against the
// plain passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "band_kernel.h"
#include "band_kernel_testing.h"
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
    const mirol::CornerLayout layout = mirol::MakeCornerLayout(1, w, h, 4 * ((3 * w + 3) / 4));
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
  const mirol::CornerLayout layout = mirol::MakeCornerLayout(corner, w, h, stride);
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

// Frames of random bytes, rows stored tightly.
struct Frame {
  int32_t w, h, stride;
  std::vector<uint8_t> first, second, out, want;
  mirol::CornerLayout layout;
  Frame(int32_t w_, int32_t h_, int32_t corner)
      : w(w_), h(h_), stride(3 * w_), first(static_cast<size_t>(stride) * h_), second(first.size()),
        out(first.size()), want(first.size()), layout(mirol::MakeCornerLayout(corner, w, h, stride)) {
    std::mt19937 rng(static_cast<uint32_t>(w * 7 + h));
    for (auto* v : {&first, &second})
      for (auto& b : *v) b = static_cast<uint8_t>(rng());
  }
};

// First x in [lo, hi) where pred holds (false then true along x), or hi.
template <typename Pred>
int32_t FirstWhere(int32_t lo, int32_t hi, Pred pred) {
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (pred(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// One row's band and the columns where its parts begin, found pixel by pixel.
struct RowBand {
  double rowPos, bracket;
  int32_t bandFrom, frontFrom, bandTo, uncovered;
  mirol::BandRow row;
};

RowBand FindRowBand(const Frame& f, const mirol::PeelGeometry& g, const mirol::BandCall& band, int32_t y) {
  RowBand b;
  b.rowPos = mirol::RowPos(g, y);
  b.bracket = mirol::CurlBracket(g, b.rowPos);
  const double rowTerm = mirol::UncoverRowTerm(g, b.rowPos);
  auto fd = [&](int32_t x) { return mirol::FoldDistance(g, b.bracket, x); };
  b.bandFrom = FirstWhere(std::max(g.peelStartColumn, 0), f.w, [&](int32_t x) { return !(fd(x) < -2 * g.curlRadius); });
  b.bandTo = FirstWhere(b.bandFrom, f.w, [&](int32_t x) { return fd(x) > 0.0; });
  b.frontFrom = FirstWhere(b.bandFrom, b.bandTo, [&](int32_t x) { return !(fd(x) < -g.curlRadius); });
  b.uncovered = FirstWhere(0, f.w, [&](int32_t x) { return mirol::Uncovered(g, rowTerm, x); });
  const ptrdiff_t rowOffset = static_cast<ptrdiff_t>(f.layout.mirrorRows ? f.h - 1 - y : y) * f.stride;
  b.row = {mirol::BandEAtZero(g, band, b.bracket), b.rowPos, b.bracket, y, b.frontFrom, b.uncovered, rowOffset};
  return b;
}

// Plans and draws columns [x0, x0 + n) of row y, clipped to the row's band,
// with the lanes' most general plan, and expects the exact evaluation's
// pixels there.
void ExpectLanesDrawTheExactPixels(Frame& f, const mirol::PeelGeometry& g, const mirol::BandCall& band, int32_t y,
                                   int32_t x0, int32_t n) {
  const RowBand b = FindRowBand(f, g, band, y);
  const int32_t from = std::max(x0, b.bandFrom), to = std::min(x0 + n, b.bandTo);
  if (from >= to) return;
  std::vector<mirol::PlannedGroup> plan(static_cast<size_t>(to - from) / mirol::kBandLanes + 1);
  mirol::DrawPlanned(band, plan.data(), mirol::PlanBand(band, b.row, mirol::BandPart::kAny, from, to, plan.data()));
  for (int32_t x = from; x < to; ++x) {
    const mirol::CurlResult r = mirol::DecideCurlPixel(g, 1, f.w, f.h, b.rowPos, b.bracket, x, y);
    mirol::WriteBandPixel(r, f.layout, f.first.data(), f.second.data(), f.want.data(), x, y, b.uncovered, true);
    const ptrdiff_t at = mirol::CornerOffset(f.layout, x, y);
    ASSERT_EQ(0, std::memcmp(f.out.data() + at, f.want.data() + at, 3))
        << "pixel " << x << "," << y << " (lanes from " << from << ") of " << f.w << "x" << f.h << " percent "
        << g.peelExtent / (g.tanFold + 1.0) << " kernel " << static_cast<int>(band.kernel);
  }
}

// The geometry with another curl radius: the rectangle and the fold stay.
mirol::PeelGeometry WithRadius(mirol::PeelGeometry g, double r) {
  g.curlRadius = r;
  g.axisOffset = (r - g.sinFold) + g.cosFold;
  return g;
}

// The radius moves each threshold across the pixels. Halving over radii
// within one percent of g0's finds the two neighbouring radii between which
// value(g, x, y) changes sign, if it does so smoothly there; the lanes of
// row y are then drawn at both radii with pixel x first, in the middle and
// last of its chunk.
template <typename Value>
void ExpectLanesExactWhereValueChangesSign(Frame& f, const mirol::PeelGeometry& g0, mirol::BandKernel kernel,
                                           Value value, int32_t x, int32_t y, int& found) {
  const double reach = 0.01 * g0.curlRadius;
  double lo = g0.curlRadius - reach, hi = g0.curlRadius + reach;
  const double from = value(WithRadius(g0, lo), x, y), to = value(WithRadius(g0, hi), x, y);
  if (!(std::fabs(to - from) < 1) || (from > 0) == (to > 0)) return;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    ((value(WithRadius(g0, mid), x, y) > 0) == (from > 0) ? lo : hi) = mid;
  }
  ++found;
  for (double r : {lo, hi}) {
    const mirol::PeelGeometry g = WithRadius(g0, r);
    const mirol::BandCall band = mirol::MakeBandCall(g, f.layout, f.first.data(), f.second.data(), f.out.data(), kernel);
    ASSERT_TRUE(band.usable);
    for (int32_t lanesBefore : {0, 4, mirol::kChunkLanes - 1}) {
      ASSERT_NO_FATAL_FAILURE(ExpectLanesDrawTheExactPixels(f, g, band, y, x - lanesBefore, mirol::kChunkLanes));
    }
  }
}

// The front face's distance past the sheet's edge, in rows (positive past it).
double ExactEdge(const mirol::PeelGeometry& g, int32_t x, int32_t y) {
  return Exact(g, x, y).frontRow - (y + 0.004 * g.peelRows);
}

struct SweepCase {
  int32_t w, h;
  float pct;
  int32_t corner;
};

// Each row of a case's peel rectangle, with each build of the lanes:
// visit(f, g0, kernel, band0, row, y, found) checks the row's pixels at a
// threshold, counting them in found, and returns false where the rows below
// cannot reach it any more. Each build is to find more than `least`.
template <typename Visit>
void SweepRows(const SweepCase& c, int least, Visit visit) {
  Frame f(c.w, c.h, c.corner);
  const mirol::PeelGeometry g0 = mirol::SetUpPeel(c.w, c.h, c.pct, c.pct + 70.0f);
  for (mirol::BandKernel kernel : Kernels()) {
    const mirol::BandCall band0 = mirol::MakeBandCall(g0, f.layout, nullptr, nullptr, nullptr, kernel);
    int found = 0;
    for (int32_t y = 0; y <= std::min(g0.peelRows, c.h - 1); ++y) {
      const bool more = visit(f, g0, kernel, band0, FindRowBand(f, g0, band0, y), y, found);
      if (::testing::Test::HasFatalFailure()) return;
      if (!more) break;
    }
    EXPECT_GT(found, least) << c.w << "x" << c.h << " kernel " << static_cast<int>(kernel);
  }
}

// The front face crosses the sheet's edge in the rows nearest the sheet's
// corner; its pixels there lie far apart compared with the lanes' errors,
// until the radius puts one on the edge.
TEST(BandLanes, DrawTheExactPixelsWhereTheFrontFaceMeetsTheSheetsEdge) {
  const SweepCase cases[] = {{3840, 2160, 36.0f, 1}, {1920, 1080, 50.0f, 2}, {1280, 720, 20.0f, 3}, {640, 2400, 25.0f, 4}};
  for (const SweepCase& c : cases) {
    SweepRows(c, 10, [](Frame& f, const mirol::PeelGeometry& g0, mirol::BandKernel kernel, const mirol::BandCall&,
                        const RowBand& b, int32_t y, int& found) {
      bool rowCrosses = false;
      for (int32_t x = b.frontFrom + 1; x < b.bandTo; ++x) {
        const double at = ExactEdge(g0, x, y), before = ExactEdge(g0, x - 1, y);
        if (!(std::fabs(at - before) < 1) || (at > 0) == (before > 0)) continue;
        rowCrosses = true;
        for (int32_t k : {x - 1, x}) {
          ExpectLanesExactWhereValueChangesSign(f, g0, kernel, ExactEdge, k, y, found);
          if (::testing::Test::HasFatalFailure()) return false;
        }
      }
      return rowCrosses || y == 0;
    });
  }
}

// Near the cylinder's axis line the front face's values lie within a
// fraction of zero and only g's sign counts, which the lanes take from z
// against axisZ. Each row at the pixels where z passes axisZ, with the
// radius putting each on the line in turn.
TEST(BandLanes, DrawTheExactPixelsAtTheAxisLine) {
  const SweepCase cases[] = {{3840, 2160, 36.0f, 4}, {1920, 1080, 50.0f, 1}, {640, 360, 20.0f, 2}};
  auto frontColumn = [](const mirol::PeelGeometry& g, int32_t x, int32_t y) { return Exact(g, x, y).frontColumn; };
  for (const SweepCase& c : cases) {
    SweepRows(c, c.h / 4, [&](Frame& f, const mirol::PeelGeometry& g0, mirol::BandKernel kernel,
                              const mirol::BandCall& band0, const RowBand& b, int32_t y, int& found) {
      const int32_t x = FirstWhere(b.frontFrom, b.bandTo, [&](int32_t k) {
        return -mirol::FoldDistance(g0, b.bracket, k) < g0.curlRadius * band0.axisZ;
      });
      for (int32_t k : {x - 1, x}) {
        ExpectLanesExactWhereValueChangesSign(f, g0, kernel, frontColumn, k, y, found);
        if (::testing::Test::HasFatalFailure()) return false;
      }
      return true;
    });
  }
}

// The half angle's error is proven from z = kMinHalfAngleZ on; below it,
// at both ends of a row's band, the lanes decide nothing.
TEST(BandLanes, LeaveLanesBelowTheHalfAnglesRangeToTheExactEvaluation) {
  const struct { int32_t w, h; float pct; int32_t corner; } cases[] = {
      {3840, 2160, 36.0f, 1}, {1920, 1080, 50.0f, 3}, {1280, 720, 80.0f, 2}};
  for (const auto& c : cases) {
    Frame f(c.w, c.h, c.corner);
    const mirol::PeelGeometry g = mirol::SetUpPeel(c.w, c.h, c.pct, c.pct + 70.0f);
    for (mirol::BandKernel kernel : Kernels()) {
      const mirol::BandCall band = mirol::MakeBandCall(g, f.layout, f.first.data(), f.second.data(), f.out.data(), kernel);
      ASSERT_TRUE(band.usable);
      int checked = 0;
      for (int32_t y = 0; y <= std::min(g.peelRows, c.h - 1); ++y) {
        const RowBand b = FindRowBand(f, g, band, y);
        for (int32_t from : {b.bandFrom, b.bandTo - mirol::kChunkLanes}) {
          from = std::max(from, b.bandFrom);
          const int32_t to = std::min(from + mirol::kChunkLanes, b.bandTo);
          if (from >= to) continue;
          mirol::PlannedGroup plan[mirol::kChunkLanes / mirol::kBandLanes];
          const int32_t count = mirol::PlanBand(band, b.row, mirol::BandPart::kAny, from, to, plan);
          for (int32_t k = 0; k < count; ++k) {
            for (int32_t j = 0; j < plan[k].n; ++j) {
              const double e = -mirol::FoldDistance(g, b.bracket, plan[k].x0 + j);
              const double z = std::min(e, 2 * g.curlRadius - e) / g.curlRadius;
              if (z >= mirol::kMinHalfAngleZ / 2) continue;
              ++checked;
              ASSERT_EQ(plan[k].kind[j], mirol::kUndecided)
                  << "pixel " << plan[k].x0 + j << "," << y << " at z " << z << " of " << c.w << "x" << c.h;
            }
          }
        }
      }
      EXPECT_GT(checked, 10) << c.w << "x" << c.h;
    }
  }
}

}  // namespace
