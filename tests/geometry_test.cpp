// The frame's geometry, the corner addressing, the arc cosine and the
// uncovering pass, checked against worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "frames.h"
#include "render_peel.h"

using testing_frames::Frame;

namespace {

// Expected geometry at one peelPercent. The whole-pixel fields are truncated toward zero, and in
// the table below peelStartColumn + peelColumns is 320 in each row.
struct SetUpRow {
  float peelPercent;
  double peelExtent;
  int32_t peelRows, peelStartColumn, peelColumns;
  double curlRadius, axisOffset;
};

TEST(SetUp, WorkedValuesOnA320By240Region) {
  // peelExtent acts as a percentage of each side. At 25 percent, 68.3012 % of 240 is 163.92,
  // giving 163 rows; 68.3012 % of 320 is 218.56, so the start is 101.44, cut to 101, and the
  // columns are the remaining 219, not 218. Larger peels push the start below zero, where
  // truncating and flooring differ.
  const SetUpRow rows[] = {
      {0.0f, 0.0, 0, 320, 0, 0.557873, 0.191849},
      {1.0f, 2.7320, 6, 311, 9, 0.552494, 0.186470},
      {25.0f, 68.3012, 163, 101, 219, 0.448661, 0.082637},
      {36.61f, 100.0203, 240, 0, 320, 0.411271, 0.045247},  // -0.065 truncates to 0
      {50.0f, 136.6024, 327, -117, 437, 0.375209, 0.009184},
      {99.0f, 270.4727, 649, -545, 865, 0.284059, -0.081965},
      {100.0f, 273.2047, 655, -554, 874, 0.282658, -0.083366},  // -554.255 truncates to -554
  };
  for (const SetUpRow& r : rows) {
    SCOPED_TRACE(r.peelPercent);
    const mirol::PeelGeometry g = mirol::SetUpPeel(320, 240, r.peelPercent, r.peelPercent + 70.0f);
    // Tolerances are half a unit of the last decimal in the table: four places for the extent, six
    // for the radius and the offset.
    EXPECT_NEAR(g.peelExtent, r.peelExtent, 5e-5);
    EXPECT_EQ(g.peelRows, r.peelRows);
    EXPECT_EQ(g.peelStartColumn, r.peelStartColumn);
    EXPECT_EQ(g.peelColumns, r.peelColumns);
    EXPECT_NEAR(g.curlRadius, r.curlRadius, 5e-7);
    EXPECT_NEAR(g.axisOffset, r.axisOffset, 5e-7);
  }
}

TEST(SetUp, FoldConstantsAreTheCorrectlyRoundedOnes) {
  const mirol::PeelGeometry g = mirol::SetUpPeel(320, 240, 10.0f, 80.0f);
  // This is 3.14159 / 3, slightly below pi / 3, so cosFold comes out about 7.7e-7 above 0.5. Using
  // a more accurate pi would break these exact comparisons. foldOffset is cosFold - sinFold.
  const double foldAngle = 1.0471966666666668;
  EXPECT_EQ(g.cosFold, std::cos(foldAngle));
  EXPECT_EQ(g.sinFold, std::sin(foldAngle));
  EXPECT_EQ(g.tanFold, std::tan(foldAngle));
  EXPECT_EQ(g.foldOffset, -0x1.76cf0bf4c3c4ap-2);  // -0.3660241955...
}

// The curl's radius and the axis line's offset to the last bit, worked in
// double from the curl's degrees. At 120 degrees (r + cosFold) - sinFold
// would end ...b40 instead.
TEST(SetUp, CurlRadiusAndAxisOffsetToTheBit) {
  const struct { float curlDegrees; double curlRadius, axisOffset; } rows[] = {
      {70.0f, 0x1.1da191cd17aacp-1, 0x1.88e82f4ad721cp-3},
      {80.0f, 0x1.0449a62edfa64p-1, 0x1.238880d1f70fcp-3},
      {120.0f, 0x1.8036ad9e71925p-2, 0x1.2cf43535b9b60p-7},
      {170.0f, 0x1.21710bf9e7ca0p-2, -0x1.5577ffeb6fea8p-4},
  };
  for (const auto& r : rows) {
    const mirol::PeelGeometry g = mirol::SetUpPeel(320, 240, r.curlDegrees - 70.0f, r.curlDegrees);
    EXPECT_EQ(g.curlRadius, r.curlRadius) << r.curlDegrees;
    EXPECT_EQ(g.axisOffset, r.axisOffset) << r.curlDegrees;
  }
}

// Each curl angle is tried with two unrelated region sizes and peel percentages; the radius must
// not move with either.
TEST(SetUp, CurlRadiusFollowsCurlDegreesAlone) {
  const struct { float curlDegrees; double curlRadius; } rows[] = {
      {70.0f, 0.557873}, {120.0f, 0.375209}, {170.0f, 0.282658}};
  for (const auto& r : rows) {
    EXPECT_NEAR(mirol::SetUpPeel(7, 3, 12.0f, r.curlDegrees).curlRadius, r.curlRadius, 5e-7);
    EXPECT_NEAR(mirol::SetUpPeel(1000, 900, 80.0f, r.curlDegrees).curlRadius, r.curlRadius, 5e-7);
  }
}

// Corner 1 leaves logical coordinates as they are, 2 mirrors both axes, 3 the columns and 4 the
// rows. Logical (3, 0) is byte 9 for corner 1; for corner 2 it becomes column 0 of row 2, byte 24.
TEST(CornerOffset, FourByThreeRegion) {
  // Logical (3, 0) and (0, 2) for corners 1 to 4, rowStride 12.
  const ptrdiff_t startPixel[] = {9, 24, 0, 33};
  const ptrdiff_t farPixel[] = {24, 9, 33, 0};
  for (int32_t corner = 1; corner <= 4; ++corner) {
    const mirol::CornerLayout layout = mirol::MakeCornerLayout(corner, 4, 3, 12);
    EXPECT_EQ(mirol::CornerOffset(layout, 3, 0), startPixel[corner - 1]) << "corner " << corner;
    EXPECT_EQ(mirol::CornerOffset(layout, 0, 2), farPixel[corner - 1]) << "corner " << corner;
  }
}

// Measures the error in units of the gap between |b| and the next larger double. For b in [1, 2)
// that gap is 2^-52, so a result one double away scores 1. Equal values, +0 and -0 included,
// return early.
double UlpDistance(double a, double b) {
  if (a == b) return 0.0;
  return std::fabs(a - b) / (std::nextafter(std::fabs(b), std::numeric_limits<double>::infinity()) -
                             std::fabs(b));
}

TEST(ArcCosine, WithinOneUlpOfTheSystemLibraryAcrossTheRange) {
  EXPECT_EQ(mirol::PeelArcCosine(1.0), 0.0);
  EXPECT_EQ(mirol::PeelArcCosine(-1.0), std::acos(-1.0));
  EXPECT_EQ(mirol::PeelArcCosine(0.0), std::acos(0.0));
  EXPECT_TRUE(std::isnan(mirol::PeelArcCosine(1.0000000000000002)));
  EXPECT_TRUE(std::isnan(mirol::PeelArcCosine(std::nan(""))));
  std::mt19937_64 rng(7);
  // A quarter of the samples stay uniform; the others are squeezed toward 0, the ends and +-0.5,
  // where a uniform draw seldom lands. The fixed seed keeps the generator's sequence the same on
  // each run.
  std::uniform_real_distribution<double> anywhere(-1.0, 1.0);
  double worst = 0.0;
  for (int i = 0; i < 2000000; ++i) {
    double x = anywhere(rng);
    if (i % 4 == 1) x = std::ldexp(x, -static_cast<int>(rng() % 60));  // near 0
    if (i % 4 == 2) x = std::copysign(1.0 - std::ldexp(std::fabs(x), -static_cast<int>(rng() % 50)), x);  // near +-1
    if (i % 4 == 3) x = std::copysign(0.5, x) + std::ldexp(x, -static_cast<int>(rng() % 40));  // branch seams
    worst = std::max(worst, UlpDistance(mirol::PeelArcCosine(x), std::acos(x)));
  }
  EXPECT_LE(worst, 1.0);
}

// Runs the uncovering pass alone and describes what it copied.
struct Uncovered {
  int pixels = 0;
  int rowZeroFirst = -1, rowZeroLast = -1;
  // Positions are logical, as seen from the peeling corner, and -1 means that no pixel was copied
  // there.
  int lastRow = -1, lastRowFirst = -1, lastRowLast = -1;
};

// The second frame is all 0xFF and the output starts at zero, so a nonzero byte marks a copied
// pixel. Reading back through the same layout makes the result comparable between corners; out,
// when given, receives the frame in its memory order.
Uncovered Uncover(int32_t w, int32_t h, float peelPercent, int32_t corner, Frame* out = nullptr) {
  Frame second(w, h), output(w, h);
  second.Fill(0xFF);
  const mirol::PeelGeometry g = mirol::SetUpPeel(w, h, peelPercent, peelPercent + 70.0f);
  const mirol::CornerLayout layout = mirol::MakeCornerLayout(corner, w, h, output.stride);
  mirol::UncoverPass(g, layout, second.bytes.data(), output.bytes.data());
  Uncovered u;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (output.bytes[static_cast<size_t>(mirol::CornerOffset(layout, x, y))] == 0) continue;
      ++u.pixels;
      if (y == 0) {
        if (u.rowZeroFirst < 0) u.rowZeroFirst = x;
        u.rowZeroLast = x;
      }
      // Rows are scanned upward from 0, so each later row with a copied pixel replaces the last,
      // and the final one remains.
      if (y != u.lastRow) {
        u.lastRow = y;
        u.lastRowFirst = x;
      }
      u.lastRowLast = x;
    }
  }
  if (out) *out = output;
  return u;
}

TEST(UncoverPass, WorkedRunsOnA320By240Region) {
  // Pixel counts grow from none at 0.1 percent to 320 * 240 = 76800 at 100. The run in row 0
  // reaches column 0 well before the end, while the last row is still partly covered.
  const struct {
    float peelPercent;
    int pixels, rowZeroFirst, rowZeroLast, lastRow, lastRowFirst;
  } rows[] = {
      {0.1f, 0, -1, -1, -1, -1},      {0.15f, 1, 319, 319, 0, 319},
      {1.0f, 19, 315, 319, 5, 319},   {10.0f, 1691, 269, 319, 64, 319},
      {25.0f, 10403, 194, 319, 162, 319}, {36.6f, 22221, 135, 319, 238, 319},
      {50.0f, 38456, 68, 319, 239, 252},  {75.0f, 66464, 0, 319, 239, 126},
      {99.0f, 76785, 0, 319, 239, 4},     {100.0f, 76800, 0, 319, 239, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.peelPercent);
    const Uncovered u = Uncover(320, 240, r.peelPercent, 1);
    EXPECT_EQ(u.pixels, r.pixels);
    EXPECT_EQ(u.rowZeroFirst, r.rowZeroFirst);
    EXPECT_EQ(u.rowZeroLast, r.rowZeroLast);
    EXPECT_EQ(u.lastRow, r.lastRow);
    EXPECT_EQ(u.lastRowFirst, r.lastRowFirst);
    // With nothing copied lastRowLast stays -1; otherwise the run has to reach the region's edge.
    if (r.lastRow >= 0) {
      EXPECT_EQ(u.lastRowLast, 319);
    }
  }
}

// At 25 percent the fold line crosses row 0 near column 193.5 and moves right about 0.77 columns
// per row. Row 100 thus has it near 270.5, making 271 the first copied column. Pixels on the line
// itself stay covered, so the comparison in the pass must be strict.
TEST(UncoverPass, PixelsOnAndNextToTheFoldLine) {
  Frame out;
  Uncover(320, 240, 25.0f, 1, &out);
  auto copied = [&](int x, int y) { return out.at(x, y)[0] == 0xFF; };
  EXPECT_FALSE(copied(193, 0));
  EXPECT_TRUE(copied(194, 0));
  EXPECT_FALSE(copied(270, 100));
  EXPECT_TRUE(copied(271, 100));
  EXPECT_FALSE(copied(319, 163));  // exactly on the fold line
  EXPECT_TRUE(copied(319, 162));
}

// With a single column there is no partial state: the two percentages bracket the point where all
// 240 rows switch together.
TEST(UncoverPass, OnePixelWideRegionUncoversAllRowsAtOnce) {
  EXPECT_EQ(Uncover(1, 240, 73.205f, 1).pixels, 0);
  EXPECT_EQ(Uncover(1, 240, 73.21f, 1).pixels, 240);
}

TEST(UncoverPass, EverythingAtOneHundredPercent) {
  const int32_t sizes[][2] = {{1, 1}, {7, 5}, {320, 240}, {720, 576}};
  for (const auto& s : sizes) EXPECT_EQ(Uncover(s[0], s[1], 100.0f, 2).pixels, s[0] * s[1]);
}

TEST(UncoverPass, OtherCornersMirrorCornerOne) {
  // Both sides are odd and the 111-byte rows are padded, so an offset that ignores the stride or
  // is off by one shows up.
  const int32_t w = 37, h = 23;
  Frame one;
  Uncover(w, h, 41.0f, 1, &one);
  for (int32_t corner = 2; corner <= 4; ++corner) {
    Frame other;
    Uncover(w, h, 41.0f, corner, &other);
    for (int32_t r = 0; r < h; ++r) {
      for (int32_t k = 0; k < w; ++k) {
        // Maps corner 1's position to its mirror image: for corner 2, (0, 0) pairs with (36, 22);
        // for corner 3 with (36, 0); for corner 4 with (0, 22).
        const int32_t mk = (corner == 2 || corner == 3) ? w - 1 - k : k;
        const int32_t mr = (corner == 2 || corner == 4) ? h - 1 - r : r;
        ASSERT_EQ(one.at(k, r)[0], other.at(mk, mr)[0]) << "corner " << corner << " at " << k << "," << r;
      }
    }
  }
}

}  // namespace
