/*
 * Turns the peel settings into one PeelGeometry and one CornerLayout, which stay unchanged for the
 * whole call and drive the drawing. The two entry points share Render and differ in whether
 * undrawn pixels are filled from the outgoing image; Render hands the work to RenderRows.
 * UncoverPass and CurlPass reach the same picture pixel by pixel, in that order, from the same
 * geometry and per-pixel rules.
 */
#include "render_peel.h"

#include "fast_render.h"
#include "peel_constants.h"
#include "peel_pixel.h"
#if MIROL_PIXEL_BYTES == 4
#include "rgba_peel.h"
#endif

namespace MIROL_PEEL_NAMESPACE {
namespace {

// The fold line lies at sixty degrees, with the half turn taken as 3.14159.
// cos, sin and tan of that angle, correctly rounded, fixed here so that every
// build starts from the same bits whatever its math library.
constexpr double kCosFold = 0x1.000019b41b37ep-1;  // 0.500000766025195
constexpr double kSinFold = 0x1.bb679fae7d1a3p-1;  // 0.8660249615191343
constexpr double kTanFold = 0x1.bb6773296ef98p+0;  // 1.7320472694545739
constexpr double kDegreeScale = 0.01745327777777778;  // 3.14159 / 180

}  // namespace

CornerLayout MakeCornerLayout(int32_t peelCorner, int32_t regionWidth, int32_t regionHeight,
                              int32_t rowStride) {
  // Any other value mirrors nothing. With kPeelMirrorColumns and a width of 100, logical column
  // 99, where the peel starts, is stored column 0.
  return CornerLayout{peelCorner == kPeelMirrorBoth || peelCorner == kPeelMirrorColumns,
                      peelCorner == kPeelMirrorBoth || peelCorner == kPeelMirrorRows,
                      regionWidth, regionHeight, rowStride};
}

PeelGeometry SetUpPeel(int32_t regionWidth, int32_t regionHeight, float peelPercent,
                       float curlDegrees) {
  PeelGeometry g;
  g.cosFold = kCosFold;
  g.sinFold = kSinFold;
  g.tanFold = kTanFold;
  // The factor tan + 1 brings the fold line to the region's opposite corner at 100 percent. The
  // rectangle then spans 2.732 regions each way, and on the row one region height down the fold
  // lies (2.732 - 1) / 1.732 = 1 region width from the last column.
  g.peelExtent = (g.tanFold + 1.0) * static_cast<double>(peelPercent);
  g.peelRows = static_cast<int32_t>((0.01 * g.peelExtent) * regionHeight);
  // Both casts truncate toward zero. A 1000 x 800 region at 10 percent gives 218 rows, start
  // column 726 and 274 columns; at 50 percent the start column is -366.
  g.peelStartColumn = static_cast<int32_t>((g.peelExtent * -0.01 + 1.0) * regionWidth);
  // Keeps radius times (curl angle + kCurlBase) at 2 * cosFold, about 1, so a larger angle gives a
  // tighter curl: 80 degrees gives about 0.508.
  g.curlRadius = (g.cosFold / (static_cast<double>(curlDegrees) * kDegreeScale + kCurlBase)) * 2.0;
  g.peelColumns = regionWidth - g.peelStartColumn;
  g.foldOffset = g.cosFold - g.sinFold;
  // One radius more than foldOffset, which puts the axis line midway through the band of two radii
  // that DecideCurlPixel tests.
  g.axisOffset = (g.curlRadius - g.sinFold) + g.cosFold;
  return g;
}

void UncoverPass(const PeelGeometry& g, const CornerLayout& layout, const uint8_t* secondImage,
                 uint8_t* output) {
  // Row peelRows is included because rowPos reaches 1 there; the second bound matters once the
  // rectangle is taller than the region.
  for (int32_t y = 0; y <= g.peelRows && y < layout.regionHeight; ++y) {
    const double rowTerm = UncoverRowTerm(g, RowPos(g, y));
    for (int32_t x = 0; x < layout.regionWidth; ++x) {
      if (Uncovered(g, rowTerm, x)) {
        const ptrdiff_t at = CornerOffset(layout, x, y);
        CopyPixel(output + at, secondImage + at);
      }
    }
  }
}

// Reads the two sources and never the output, so its pixels can be decided in any order. A
// kNothing result leaves what UncoverPass wrote.
void CurlPass(const PeelGeometry& g, const CornerLayout& layout, int32_t backFaceMode,
              const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output) {
  for (int32_t y = 0; y <= g.peelRows && y < layout.regionHeight; ++y) {
    const double rowPos = RowPos(g, y);
    const double bracket = CurlBracket(g, rowPos);
    // Starts at 0 when the rectangle reaches past the region, since DecideCurlPixel and
    // CornerOffset need a column inside it.
    for (int32_t x = g.peelStartColumn < 0 ? 0 : g.peelStartColumn; x < layout.regionWidth; ++x) {
      const CurlResult r = DecideCurlPixel(g, backFaceMode, layout.regionWidth,
                                           layout.regionHeight, rowPos, bracket, x, y);
      ApplyCurlResult(r, layout, firstImage, secondImage, output + CornerOffset(layout, x, y));
    }
  }
}

namespace {

int32_t Render(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
               int32_t regionWidth, int32_t regionHeight, int32_t backFaceMode, float peelPercent, float curlDegrees, int32_t rowStride,
               int32_t peelCorner, bool fillOutgoing) {
  const PeelGeometry g = SetUpPeel(regionWidth, regionHeight, peelPercent, curlDegrees);
  const CornerLayout layout =
      MakeCornerLayout(peelCorner, regionWidth, regionHeight, rowStride);
  // A peel rectangle without a column is a peel that has not started yet.
  const bool started = g.peelColumns >= 1;
  // The flag matters because with peelColumns 0 ColPos would divide by -1 and column positions
  // would run backwards.
  RenderRows(g, layout, backFaceMode, firstImage, secondImage, output, started, fillOutgoing);
  return 1;
}

}  // namespace

// bytesPerPixel is MIROL_PIXEL_BYTES by contract; the pixels are addressed by that constant.
int32_t RenderPeel(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                   int32_t regionWidth, int32_t regionHeight, int32_t /*bytesPerPixel*/,
                   int32_t backFaceMode, float peelPercent, float curlDegrees, int32_t rowStride,
                   int32_t peelCorner) {
  return Render(firstImage, secondImage, output, regionWidth, regionHeight, backFaceMode, peelPercent,
                curlDegrees, rowStride, peelCorner, false);
}

int32_t RenderPeelAndFill(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                          int32_t regionWidth, int32_t regionHeight, int32_t /*bytesPerPixel*/,
                          int32_t backFaceMode, float peelPercent, float curlDegrees,
                          int32_t rowStride, int32_t peelCorner) {
  return Render(firstImage, secondImage, output, regionWidth, regionHeight, backFaceMode, peelPercent,
                curlDegrees, rowStride, peelCorner, true);
}

#if MIROL_PIXEL_BYTES == 4
// Here the source comes first, while CopyPixels takes the destination first. n counts pixels, and
// the two ranges must not overlap.
void CopyOpaquePixels(const uint8_t* from, uint8_t* to, size_t n) { CopyPixels(to, from, n); }

// Changes the alpha bytes in place and leaves the colour bytes as they are.
void SetOpaquePixels(uint8_t* pixels, size_t n) {
  for (size_t i = 0; i < n; ++i) pixels[4 * i + 3] = kOpaque;
}
#endif

}  // namespace mirol
