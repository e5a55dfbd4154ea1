#include "render_peel.h"

#include <cstring>

namespace mirol {
namespace {

// The fold line lies at sixty degrees, with the half turn taken as 3.14159.
// cos, sin and tan of that angle, correctly rounded, fixed here so that every
// build starts from the same bits whatever its math library.
constexpr double kCosFold = 0x1.000019b41b37ep-1;  // 0.500000766025195
constexpr double kSinFold = 0x1.bb679fae7d1a3p-1;  // 0.8660249615191343
constexpr double kTanFold = 0x1.bb6773296ef98p+0;  // 1.7320472694545739
constexpr double kDegreeScale = 0.01745327777777778;  // 3.14159 / 180
constexpr double kCurlBase = 0.5707949999999999;      // 1.570795 - 1

void CopyPixel(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 3); }

double RowPos(const PeelGeometry& g, int32_t y) {
  if (g.peelRows == 0) return -1.0;
  return (static_cast<double>(y) / static_cast<double>(g.peelRows)) * 2.0 - 1.0;
}

double ColPos(const PeelGeometry& g, int32_t x) {
  if (g.peelColumns == 1) return -1.0;
  return (static_cast<double>(x - g.peelStartColumn) / static_cast<double>(g.peelColumns - 1)) *
             2.0 -
         1.0;
}

// The logical pixel of the peel rectangle that a point of the sheet's square
// stands for: the normalizations undone, with truncation.
struct SheetPixel {
  int32_t mappedColumn, mappedRow;
};

SheetPixel SheetToPixel(const PeelGeometry& g, double sheetColPos, double sheetRowPos) {
  SheetPixel p;
  p.mappedColumn =
      g.peelColumns == 1
          ? g.peelStartColumn
          : g.peelStartColumn + static_cast<int32_t>(((1.0 + sheetColPos) *
                                                      static_cast<double>(g.peelColumns - 1)) *
                                                     0.5);
  p.mappedRow = g.peelRows == 0 ? 0
                                : static_cast<int32_t>(((1.0 + sheetRowPos) *
                                                        static_cast<double>(g.peelRows)) *
                                                       0.5);
  return p;
}

// Inside the sheet's square, bounds included; a NaN coordinate is outside.
bool InsideSquare(double colPos, double rowPos) {
  return colPos >= -1.0 && colPos <= 1.0 && rowPos >= -1.0 && rowPos <= 1.0;
}

// The back of the sheet: the outgoing image at the mirrored position,
// darkened by up to 40 levels where the curl surface stands upright.
void ShadeBackFace(const CornerLayout& layout, const uint8_t* firstImage, uint8_t* output,
                   int32_t x, int32_t y, SheetPixel mapped, double curlCosine) {
  const int32_t backShade =
      static_cast<int32_t>(curlCosine < 0.0 ? curlCosine * -40.0 : curlCosine * 40.0);
  uint8_t* to = output + CornerOffset(layout, x, y);
  const uint8_t* from = firstImage + CornerOffset(layout, mapped.mappedColumn, mapped.mappedRow);
  for (int i = 0; i < 3; ++i) {
    to[i] = from[i] > backShade ? static_cast<uint8_t>(from[i] - backShade) : 0;
  }
}

}  // namespace

CornerLayout MakeCornerLayout(int32_t peelCorner, int32_t regionWidth, int32_t regionHeight,
                              int32_t rowStride, int32_t bytesPerPixel) {
  return CornerLayout{peelCorner == 2 || peelCorner == 3, peelCorner == 2 || peelCorner == 4,
                      regionWidth, regionHeight, rowStride, bytesPerPixel};
}

PeelGeometry SetUpPeel(int32_t regionWidth, int32_t regionHeight, float peelPercent,
                       float curlDegrees) {
  PeelGeometry g;
  g.cosFold = kCosFold;
  g.sinFold = kSinFold;
  g.tanFold = kTanFold;
  g.peelExtent = (g.tanFold + 1.0) * static_cast<double>(peelPercent);
  g.peelRows = static_cast<int32_t>((0.01 * g.peelExtent) * regionHeight);
  g.peelStartColumn = static_cast<int32_t>((g.peelExtent * -0.01 + 1.0) * regionWidth);
  g.curlRadius = (g.cosFold / (static_cast<double>(curlDegrees) * kDegreeScale + kCurlBase)) * 2.0;
  g.peelColumns = regionWidth - g.peelStartColumn;
  g.foldOffset = g.cosFold - g.sinFold;
  g.axisOffset = (g.curlRadius - g.sinFold) + g.cosFold;
  return g;
}

// The test is foldDistance > 0 arranged as colPos * sinFold - rowPos * cosFold
// against sinFold - cosFold; a pixel exactly on the line stays covered.
void UncoverPass(const PeelGeometry& g, const CornerLayout& layout, const uint8_t* secondImage,
                 uint8_t* output) {
  const double threshold = -g.foldOffset;
  for (int32_t y = 0; y <= g.peelRows && y < layout.regionHeight; ++y) {
    const double rowTerm = -(RowPos(g, y) * g.cosFold);
    for (int32_t x = 0; x < layout.regionWidth; ++x) {
      const double test = ColPos(g, x) * g.sinFold + rowTerm;
      if (test > threshold) {
        const ptrdiff_t at = CornerOffset(layout, x, y);
        CopyPixel(output + at, secondImage + at);
      }
    }
  }
}

void CurlPass(const PeelGeometry& g, const CornerLayout& layout, int32_t backFaceMode,
              const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output) {
  const double cosFold = g.cosFold, sinFold = g.sinFold, curlRadius = g.curlRadius;
  const double bandLimit = -2.0 * curlRadius;
  const double inverseRadiusSquared = 1.0 / (curlRadius * curlRadius);
  for (int32_t y = 0; y <= g.peelRows && y < layout.regionHeight; ++y) {
    const double rowPos = RowPos(g, y);
    const double bracket = (1.0 - rowPos) * cosFold - sinFold;
    for (int32_t x = g.peelStartColumn < 0 ? 0 : g.peelStartColumn; x < layout.regionWidth; ++x) {
      const double colPos = ColPos(g, x);
      const double foldDistance = colPos * sinFold + bracket;
      if (foldDistance > 0.0) continue;        // uncovered
      if (foldDistance < bandLimit) continue;  // flat sheet

      const double alongFold = rowPos * sinFold + colPos * cosFold;
      const double axisColPos = cosFold * alongFold - g.axisOffset * sinFold;
      const double axisRowPos = g.axisOffset * cosFold + sinFold * alongFold;
      const double foldColPos = cosFold * alongFold - g.foldOffset * sinFold;
      const double foldRowPos = g.foldOffset * cosFold + sinFold * alongFold;
      double curlCosine = ((colPos - axisColPos) * (foldColPos - axisColPos) +
                           (rowPos - axisRowPos) * (foldRowPos - axisRowPos)) *
                          inverseRadiusSquared;
      if (!(curlCosine >= -1.0)) {
        curlCosine = -1.0;  // NaN included
      } else if (curlCosine > 1.0) {
        curlCosine = 1.0;
      }
      const double curlAngle = PeelArcCosine(curlCosine);

      const double backArc = (curlAngle + 1.570795) * curlRadius;
      const double backColPos = sinFold * backArc + axisColPos;
      const double backRowPos = axisRowPos - backArc * cosFold;
      const ptrdiff_t own = CornerOffset(layout, x, y);
      if (InsideSquare(backColPos, backRowPos)) {
        if (backFaceMode != 0) {
          ShadeBackFace(layout, firstImage, output, x, y, SheetToPixel(g, backColPos, backRowPos),
                        curlCosine);
        } else {
          CopyPixel(output + own, firstImage + own);
        }
        continue;
      }

      // The rising front of the sheet lies only between the axis line and the fold line.
      if (foldDistance < -curlRadius) continue;
      const double frontArc = (1.570795 - curlAngle) * curlRadius;
      const double frontColPos = sinFold * frontArc + axisColPos;
      const double frontRowPos = axisRowPos - frontArc * cosFold;
      if (InsideSquare(frontColPos, frontRowPos)) {
        const SheetPixel m = SheetToPixel(g, frontColPos, frontRowPos);
        if (m.mappedColumn >= 0 && m.mappedColumn < layout.regionWidth && m.mappedRow >= 0 &&
            m.mappedRow < layout.regionHeight) {
          CopyPixel(output + own, firstImage + CornerOffset(layout, m.mappedColumn, m.mappedRow));
        } else {
          CopyPixel(output + own, firstImage + own);
        }
      } else if (frontRowPos < -1.008 || frontRowPos != frontRowPos) {
        CopyPixel(output + own, secondImage + own);  // past the sheet's edge
      } else if (frontRowPos > -1.008 && frontRowPos < -1.0) {
        CopyPixel(output + own, firstImage + own);   // the edge strip
      }
    }
  }
}

int32_t RenderPeel(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                   int32_t regionWidth, int32_t regionHeight, int32_t bytesPerPixel,
                   int32_t backFaceMode, float peelPercent, float curlDegrees, int32_t rowStride,
                   int32_t peelCorner) {
  const PeelGeometry g = SetUpPeel(regionWidth, regionHeight, peelPercent, curlDegrees);
  // A peel rectangle without a column is a peel that has not started yet.
  if (g.peelColumns < 1) return 1;
  const CornerLayout layout =
      MakeCornerLayout(peelCorner, regionWidth, regionHeight, rowStride, bytesPerPixel);
  UncoverPass(g, layout, secondImage, output);
  CurlPass(g, layout, backFaceMode, firstImage, secondImage, output);
  return 1;
}

}  // namespace mirol
