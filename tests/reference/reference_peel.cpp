// Plain per-pixel reference of the page peel. See reference_peel.h.
//
// All real arithmetic is IEEE double, one rounding per operation, in exactly
// the grouping written out below; the file must be built without contraction
// into fused multiply-add and without fast-math. Every conversion from a real
// to an integer truncates toward zero.
#include "reference_peel.h"

#include <cmath>
#include <cstring>

#include "render_peel.h"

namespace reference {
namespace {

// Sixty degrees with the half turn taken as 3.14159.
constexpr double kFoldAngle = 1.0471966666666668;
// Degrees to radians with the same half turn (3.14159 / 180).
constexpr double kDegreeScale = 0.01745327777777778;
// 1.570795 - 1, as evaluated in double.
constexpr double kCurlBase = 0.5707949999999999;
// The quarter turn used for the two arcs around the cylinder.
constexpr double kQuarterTurn = 1.570795;
// Width of the strip past the sheet's edge that keeps the outgoing image.
constexpr double kEdgeStrip = -1.008;

constexpr uint32_t kSignMask = 0x7FFFFFFFu;
constexpr uint32_t kOneBits = 0x3F800000u;

int32_t TruncToInt32(double value) { return static_cast<int32_t>(value); }

void CopyPixel(uint8_t* destination, const uint8_t* source) {
  destination[0] = source[0];
  destination[1] = source[1];
  destination[2] = source[2];
}

// Copies regionHeight rows of 3 * regionWidth bytes; touches nothing else.
void CopyRows(uint8_t* destination, const uint8_t* source, int32_t regionWidth,
              int32_t regionHeight, int32_t rowStride) {
  const int32_t rowBytes = 3 * regionWidth;
  for (int32_t r = 0; r < regionHeight; ++r) {
    uint8_t* destinationRow = destination + r * rowStride;
    const uint8_t* sourceRow = source + r * rowStride;
    for (int32_t b = 0; b < rowBytes; ++b) {
      destinationRow[b] = sourceRow[b];
    }
  }
}

// Byte offset of logical pixel (x, y) for the given corner; pixelPitch is the
// byte step from one stored column to the next.
int32_t CornerOffset(int32_t x, int32_t y, int32_t regionWidth, int32_t regionHeight,
                     int32_t rowStride, int32_t pixelPitch, int32_t peelCorner) {
  int32_t storedColumn = x;
  int32_t storedRow = y;
  switch (peelCorner) {
    case 2:
      storedColumn = regionWidth - 1 - x;
      storedRow = regionHeight - 1 - y;
      break;
    case 3:
      storedColumn = regionWidth - 1 - x;
      break;
    case 4:
      storedRow = regionHeight - 1 - y;
      break;
    default:
      break;
  }
  return storedRow * rowStride + storedColumn * pixelPitch;
}

// Normalized row position in the peel rectangle: -1 at row 0, +1 at peelRows.
double RowPos(int32_t y, int32_t peelRows) {
  if (peelRows == 0) {
    return -1.0;
  }
  return (static_cast<double>(y) / static_cast<double>(peelRows)) * 2.0 - 1.0;
}

// Normalized column position: -1 at peelStartColumn, +1 at the last column.
double ColPos(int32_t x, int32_t peelStartColumn, int32_t peelColumns) {
  if (peelColumns == 1) {
    return -1.0;
  }
  const int32_t fromStart = x - peelStartColumn;
  const int32_t span = peelColumns - 1;
  return (static_cast<double>(fromStart) / static_cast<double>(span)) * 2.0 - 1.0;
}

bool InsideSquare(double sheetColPos, double sheetRowPos) {
  return -1.0 <= sheetColPos && sheetColPos <= 1.0 && -1.0 <= sheetRowPos &&
         sheetRowPos <= 1.0;
}

// Logical pixel of the peel rectangle that a point of the square stands for.
void SheetToPixel(double sheetColPos, double sheetRowPos, int32_t peelStartColumn,
                  int32_t peelColumns, int32_t peelRows, int32_t* mappedColumn,
                  int32_t* mappedRow) {
  if (peelColumns == 1) {
    *mappedColumn = peelStartColumn;
  } else {
    *mappedColumn =
        peelStartColumn +
        TruncToInt32(((1.0 + sheetColPos) * static_cast<double>(peelColumns - 1)) * 0.5);
  }
  if (peelRows == 0) {
    *mappedRow = 0;
  } else {
    *mappedRow = TruncToInt32(((1.0 + sheetRowPos) * static_cast<double>(peelRows)) * 0.5);
  }
}

// Writes the back of the sheet at (x, y): the firstImage pixel at the mapped
// position, each byte darkened by 40 * |curlCosine| and floored at 0. Both
// offsets count stored columns in steps of 3 bytes.
void ShadeBackFace(const uint8_t* firstImage, uint8_t* output, int32_t regionWidth,
                   int32_t regionHeight, int32_t rowStride, int32_t peelCorner, int32_t x,
                   int32_t y, int32_t mappedColumn, int32_t mappedRow, double curlCosine) {
  double shadeReal;
  if (curlCosine < 0.0) {
    shadeReal = curlCosine * -40.0;
  } else {
    shadeReal = curlCosine * 40.0;
  }
  const int32_t backShade = TruncToInt32(shadeReal);

  uint8_t* destination =
      output + CornerOffset(x, y, regionWidth, regionHeight, rowStride, 3, peelCorner);
  const uint8_t* source =
      firstImage +
      CornerOffset(mappedColumn, mappedRow, regionWidth, regionHeight, rowStride, 3, peelCorner);
  for (int32_t b = 0; b < 3; ++b) {
    const int32_t value = source[b];
    if (value > backShade) {
      destination[b] = static_cast<uint8_t>(value - backShade);
    } else {
      destination[b] = 0;
    }
  }
}

}  // namespace

int32_t RenderPeel(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                   int32_t regionWidth, int32_t regionHeight, int32_t bytesPerPixel,
                   int32_t backFaceMode, float peelPercent, float curlDegrees,
                   int32_t rowStride, int32_t peelCorner) {
  // Set-up, once per call.
  const double cosFold = std::cos(kFoldAngle);
  const double sinFold = std::sin(kFoldAngle);
  const double tanFold = std::tan(kFoldAngle);
  const double peelExtent = (tanFold + 1.0) * static_cast<double>(peelPercent);
  const int32_t peelRows =
      TruncToInt32((0.01 * peelExtent) * static_cast<double>(regionHeight));
  const int32_t peelStartColumn =
      TruncToInt32(((peelExtent * -0.01) + 1.0) * static_cast<double>(regionWidth));
  const double curlRadius =
      (cosFold / ((static_cast<double>(curlDegrees) * kDegreeScale) + kCurlBase)) * 2.0;
  const int32_t peelColumns = regionWidth - peelStartColumn;
  const double foldOffset = cosFold - sinFold;
  const double axisOffset = (curlRadius - sinFold) + cosFold;

  // A peel rectangle without a column: the peel has not started yet.
  if (peelColumns < 1) {
    return 1;
  }

  // Pass 1: uncover secondImage beyond the fold line.
  const double threshold = -foldOffset;
  for (int32_t y = 0; y <= peelRows; ++y) {
    if (y >= regionHeight) {
      continue;
    }
    const double rowPos = RowPos(y, peelRows);
    const double rowTerm = -(rowPos * cosFold);
    for (int32_t x = 0; x < regionWidth; ++x) {
      const double colPos = ColPos(x, peelStartColumn, peelColumns);
      const double testValue = (colPos * sinFold) + rowTerm;
      if (testValue > threshold) {
        const int32_t offset = CornerOffset(x, y, regionWidth, regionHeight, rowStride,
                                            bytesPerPixel, peelCorner);
        CopyPixel(output + offset, secondImage + offset);
      }
    }
  }

  // Pass 2: the curl band behind the fold line.
  const double bandEnd = -2.0 * curlRadius;
  const double inverseRadiusSquared = 1.0 / (curlRadius * curlRadius);
  for (int32_t y = 0; y <= peelRows; ++y) {
    if (y >= regionHeight) {
      continue;
    }
    const double rowPos = RowPos(y, peelRows);
    const double bracket = ((1.0 - rowPos) * cosFold) - sinFold;
    for (int32_t x = peelStartColumn; x < regionWidth; ++x) {
      if (x < 0) {
        continue;
      }
      const double colPos = ColPos(x, peelStartColumn, peelColumns);
      const double foldDistance = (colPos * sinFold) + bracket;
      if (foldDistance > 0.0) {
        continue;
      }
      if (foldDistance < bandEnd) {
        continue;
      }

      const int32_t ownOffset = CornerOffset(x, y, regionWidth, regionHeight, rowStride,
                                             bytesPerPixel, peelCorner);

      // Project the pixel onto the cylinder.
      const double alongFold = (rowPos * sinFold) + (colPos * cosFold);
      const double axisColPos = (cosFold * alongFold) - (axisOffset * sinFold);
      const double axisRowPos = (axisOffset * cosFold) + (sinFold * alongFold);
      const double foldColPos = (cosFold * alongFold) - (foldOffset * sinFold);
      const double foldRowPos = (foldOffset * cosFold) + (sinFold * alongFold);
      double curlCosine = (((colPos - axisColPos) * (foldColPos - axisColPos)) +
                           ((rowPos - axisRowPos) * (foldRowPos - axisRowPos))) *
                          inverseRadiusSquared;
      if (!(curlCosine >= -1.0)) {
        curlCosine = -1.0;  // also catches NaN
      } else if (curlCosine > 1.0) {
        curlCosine = 1.0;
      }
      const double curlAngle = mirol::PeelArcCosine(curlCosine);

      // Back of the sheet, carried over the top of the cylinder.
      const double backArc = (curlAngle + kQuarterTurn) * curlRadius;
      const double backColPos = (sinFold * backArc) + axisColPos;
      const double backRowPos = axisRowPos - (backArc * cosFold);
      if (InsideSquare(backColPos, backRowPos)) {
        if (backFaceMode != 0) {
          int32_t mappedColumn = 0;
          int32_t mappedRow = 0;
          SheetToPixel(backColPos, backRowPos, peelStartColumn, peelColumns, peelRows,
                       &mappedColumn, &mappedRow);
          ShadeBackFace(firstImage, output, regionWidth, regionHeight, rowStride, peelCorner,
                        x, y, mappedColumn, mappedRow, curlCosine);
        } else {
          // Plain opaque sheet: the pixel keeps its own outgoing pixel.
          CopyPixel(output + ownOffset, firstImage + ownOffset);
        }
        continue;
      }

      // Front of the sheet, only between the axis line and the fold line.
      if (foldDistance < -curlRadius) {
        continue;
      }
      const double frontArc = (kQuarterTurn - curlAngle) * curlRadius;
      const double frontColPos = (sinFold * frontArc) + axisColPos;
      const double frontRowPos = axisRowPos - (frontArc * cosFold);
      if (InsideSquare(frontColPos, frontRowPos)) {
        int32_t mappedColumn = 0;
        int32_t mappedRow = 0;
        SheetToPixel(frontColPos, frontRowPos, peelStartColumn, peelColumns, peelRows,
                     &mappedColumn, &mappedRow);
        if (0 <= mappedColumn && mappedColumn < regionWidth && 0 <= mappedRow &&
            mappedRow < regionHeight) {
          const int32_t mappedOffset =
              CornerOffset(mappedColumn, mappedRow, regionWidth, regionHeight, rowStride,
                           bytesPerPixel, peelCorner);
          CopyPixel(output + ownOffset, firstImage + mappedOffset);
        } else {
          CopyPixel(output + ownOffset, firstImage + ownOffset);
        }
        continue;
      }

      // The sheet's edge: front point outside the square.
      if (!(frontRowPos >= kEdgeStrip)) {
        // Past the edge (or NaN): the incoming image shows.
        CopyPixel(output + ownOffset, secondImage + ownOffset);
      } else if (frontRowPos > kEdgeStrip && frontRowPos < -1.0) {
        // The thin strip along the edge keeps the outgoing image.
        CopyPixel(output + ownOffset, firstImage + ownOffset);
      }
    }
  }

  return 1;
}

int32_t Apply(const ApplyCall& call) {
  if (call.hostContext == 0) {
    return 1;
  }

  const int32_t regionWidth = call.regionWidth;
  const int32_t regionHeight = call.regionHeight;
  const int32_t rowStride = 4 * ((3 * call.frameWidth + 3) / 4);
  const int32_t regionOffset = 3 * call.regionX + call.regionY * rowStride;
  uint8_t* output = call.outputFrame + regionOffset;
  const uint8_t* firstSource = call.firstFrame + regionOffset;
  const uint8_t* secondSource = call.secondFrame + regionOffset;

  // End frames are plain copies; they look at neither reverse nor corner.
  if ((call.progressBits & kSignMask) == 0) {
    CopyRows(output, firstSource, regionWidth, regionHeight, rowStride);
    return 1;
  }
  if (call.progressBits == kOneBits) {
    CopyRows(output, secondSource, regionWidth, regionHeight, rowStride);
    return 1;
  }

  float progress;
  std::memcpy(&progress, &call.progressBits, sizeof progress);
  // Out-of-range progress: NaN or below 0 shows the first frame, above 1 the last.
  if (!(progress > 0.0f)) {
    CopyRows(output, firstSource, regionWidth, regionHeight, rowStride);
    return 1;
  }
  if (progress > 1.0f) {
    CopyRows(output, secondSource, regionWidth, regionHeight, rowStride);
    return 1;
  }

  float peelPercent = static_cast<float>(static_cast<double>(progress) * 100.0);
  const uint8_t* firstImage = firstSource;
  const uint8_t* secondImage = secondSource;
  if ((call.reverseFlag & 1u) != 0) {
    peelPercent = static_cast<float>(100.0 - static_cast<double>(peelPercent));
    firstImage = secondSource;
    secondImage = firstSource;
  }

  CopyRows(output, firstImage, regionWidth, regionHeight, rowStride);

  int32_t peelCorner;
  if ((call.optionFlags & 0x10u) != 0) {
    peelCorner = 1;
  } else if ((call.optionFlags & 0x20u) != 0) {
    peelCorner = 4;
  } else if ((call.optionFlags & 0x40u) != 0) {
    peelCorner = 3;
  } else if ((call.optionFlags & 0x80u) != 0) {
    peelCorner = 2;
  } else {
    return 1;
  }

  const float curlDegrees = static_cast<float>(static_cast<double>(peelPercent) + 70.0);
  RenderPeel(firstImage, secondImage, output, regionWidth, regionHeight, 3, 1, peelPercent,
             curlDegrees, rowStride, peelCorner);
  return 1;
}

}  // namespace reference
