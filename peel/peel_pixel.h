// The renderer's per-pixel rules, evaluated exactly as the effect defines
// them. The plain passes use them for every pixel; the fast renderer uses them
// for the row boundaries and for every pixel its cheaper evaluation cannot
// decide with certainty.
#pragma once

#include <cstdint>
#include <cstring>

#include "peel_constants.h"
#include "render_peel.h"

namespace MIROL_PEEL_NAMESPACE {

inline double RowPos(const PeelGeometry& g, int32_t y) {
  if (g.peelRows == 0) return -1.0;
  return (static_cast<double>(y) / static_cast<double>(g.peelRows)) * 2.0 - 1.0;
}

inline double ColPos(const PeelGeometry& g, int32_t x) {
  if (g.peelColumns == 1) return -1.0;
  return (static_cast<double>(x - g.peelStartColumn) / static_cast<double>(g.peelColumns - 1)) *
             2.0 -
         1.0;
}

// The uncovering pass's test for one pixel: foldDistance > 0 arranged as
// colPos * sinFold - rowPos * cosFold against sinFold - cosFold, so that a
// pixel exactly on the line stays covered. rowTerm is -(rowPos * cosFold).
inline bool Uncovered(const PeelGeometry& g, double rowTerm, int32_t x) {
  return ColPos(g, x) * g.sinFold + rowTerm > -g.foldOffset;
}

inline double UncoverRowTerm(const PeelGeometry& g, double rowPos) { return -(rowPos * g.cosFold); }

// The curl pass's distance from the fold line, with the row's bracket
// (1 - rowPos) * cosFold - sinFold computed once per row.
inline double CurlBracket(const PeelGeometry& g, double rowPos) {
  return (1.0 - rowPos) * g.cosFold - g.sinFold;
}

inline double FoldDistance(const PeelGeometry& g, double bracket, int32_t x) {
  return ColPos(g, x) * g.sinFold + bracket;
}

// The logical pixel of the peel rectangle that a point of the sheet's square
// stands for: the normalizations undone, with truncation.
struct SheetPixel {
  int32_t mappedColumn, mappedRow;
};

inline SheetPixel SheetToPixel(const PeelGeometry& g, double sheetColPos, double sheetRowPos) {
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
inline bool InsideSquare(double colPos, double rowPos) {
  return colPos >= -1.0 && colPos <= 1.0 && rowPos >= -1.0 && rowPos <= 1.0;
}

// The back of the sheet is darkened by 40 levels where the curl surface
// stands upright, nothing where its top faces the viewer.
inline int32_t BackShade(double curlCosine) {
  return static_cast<int32_t>(curlCosine < 0.0 ? curlCosine * -kFullBackShade : curlCosine * kFullBackShade);
}

#if MIROL_PIXEL_BYTES == 4
// The alpha byte of every pixel written.
constexpr uint8_t kOpaque = 255;
#endif

#if MIROL_PIXEL_BYTES == 1 && defined(MIROL_CHROMA_PLANE)
// Writes one back-layer chroma sample: backShade levels nearer neutral (128),
// stopping there, so that the colour greys instead of changing hue.
inline void ShadeBackFace(uint8_t* to, const uint8_t* from, int32_t backShade) {
  const int32_t v = from[0];
  to[0] = static_cast<uint8_t>(v > 128 ? (v - backShade > 128 ? v - backShade : 128)
                                       : (v + backShade < 128 ? v + backShade : 128));
}
#elif MIROL_PIXEL_BYTES == 1
// Writes one back-layer luma sample: less backShade, floored at 0.
inline void ShadeBackFace(uint8_t* to, const uint8_t* from, int32_t backShade) {
  to[0] = from[0] > backShade ? static_cast<uint8_t>(from[0] - backShade) : 0;
}
#else
// Writes one back-layer pixel: each byte less backShade, floored at 0.
inline void ShadeBackFace(uint8_t* to, const uint8_t* from, int32_t backShade) {
  for (int i = 0; i < 3; ++i) {
    to[i] = from[i] > backShade ? static_cast<uint8_t>(from[i] - backShade) : 0;
  }
#if MIROL_PIXEL_BYTES == 4
  to[3] = kOpaque;
#endif
}
#endif

#if MIROL_PIXEL_BYTES == 4
inline void CopyPixel(uint8_t* to, const uint8_t* from) {
  std::memcpy(to, from, 3);
  to[3] = kOpaque;
}

// Copies n RGBA pixels stored side by side, moved as words with the alpha
// byte set, in a loop the compiler turns into vector code.
inline void CopyPixels(uint8_t* __restrict to, const uint8_t* __restrict from, size_t n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  constexpr uint32_t kAlphaWord = kOpaque;
#else
  constexpr uint32_t kAlphaWord = static_cast<uint32_t>(kOpaque) << 24;
#endif
  for (size_t i = 0; i < n; ++i) {
    uint32_t v;
    std::memcpy(&v, from + 4 * i, 4);
    v |= kAlphaWord;
    std::memcpy(to + 4 * i, &v, 4);
  }
}
#elif MIROL_PIXEL_BYTES == 1
inline void CopyPixel(uint8_t* to, const uint8_t* from) { to[0] = from[0]; }
#else
inline void CopyPixel(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 3); }
#endif

// What the curl pass does with one pixel of a walked row.
struct CurlResult {
  enum Kind : uint8_t { kNothing, kFirst, kSecond, kShaded } kind;
  int32_t column, row;  // logical source pixel (kFirst, kSecond, kShaded)
  int32_t backShade;    // kShaded only
};

// The curl pass's whole decision for logical pixel (x, y), x >= 0, with
// rowPos and the row's bracket already formed.
inline CurlResult DecideCurlPixel(const PeelGeometry& g, int32_t backFaceMode, int32_t regionWidth,
                                  int32_t regionHeight, double rowPos, double bracket, int32_t x,
                                  int32_t y) {
  const double cosFold = g.cosFold, sinFold = g.sinFold, curlRadius = g.curlRadius;
  const double colPos = ColPos(g, x);
  const double foldDistance = colPos * sinFold + bracket;
  if (foldDistance > 0.0) return {CurlResult::kNothing, 0, 0, 0};               // uncovered
  if (foldDistance < -2.0 * curlRadius) return {CurlResult::kNothing, 0, 0, 0};  // flat sheet

  // Project the pixel onto the cylinder: its feet on the axis line and on
  // the fold line, and the cosine of its angle around the axis.
  const double alongFold = rowPos * sinFold + colPos * cosFold;
  const double axisColPos = cosFold * alongFold - g.axisOffset * sinFold;
  const double axisRowPos = g.axisOffset * cosFold + sinFold * alongFold;
  const double foldColPos = cosFold * alongFold - g.foldOffset * sinFold;
  const double foldRowPos = g.foldOffset * cosFold + sinFold * alongFold;
  double curlCosine = ((colPos - axisColPos) * (foldColPos - axisColPos) +
                       (rowPos - axisRowPos) * (foldRowPos - axisRowPos)) *
                      (1.0 / (curlRadius * curlRadius));
  if (!(curlCosine >= -1.0)) {
    curlCosine = -1.0;  // NaN included
  } else if (curlCosine > 1.0) {
    curlCosine = 1.0;
  }
  const double curlAngle = PeelArcCosine(curlCosine);

  // Sheet that has gone over the top of the cylinder shows its back.
  const double backArc = (curlAngle + kQuarterTurn) * curlRadius;
  const double backColPos = sinFold * backArc + axisColPos;
  const double backRowPos = axisRowPos - backArc * cosFold;
  if (InsideSquare(backColPos, backRowPos)) {
    if (backFaceMode == 0) return {CurlResult::kFirst, x, y, 0};
    const SheetPixel m = SheetToPixel(g, backColPos, backRowPos);
    return {CurlResult::kShaded, m.mappedColumn, m.mappedRow, BackShade(curlCosine)};
  }

  // The rising front of the sheet lies only between the axis line and the fold line.
  if (foldDistance < -curlRadius) return {CurlResult::kNothing, 0, 0, 0};
  const double frontArc = (kQuarterTurn - curlAngle) * curlRadius;
  const double frontColPos = sinFold * frontArc + axisColPos;
  const double frontRowPos = axisRowPos - frontArc * cosFold;
  if (InsideSquare(frontColPos, frontRowPos)) {
    const SheetPixel m = SheetToPixel(g, frontColPos, frontRowPos);
    if (m.mappedColumn >= 0 && m.mappedColumn < regionWidth && m.mappedRow >= 0 &&
        m.mappedRow < regionHeight) {
      return {CurlResult::kFirst, m.mappedColumn, m.mappedRow, 0};
    }
    return {CurlResult::kFirst, x, y, 0};
  }
  // The sheet's edge: past it the incoming image shows; a thin strip along
  // it keeps the outgoing image.
  if (frontRowPos < -kEdgeStrip || frontRowPos != frontRowPos) return {CurlResult::kSecond, x, y, 0};
  if (frontRowPos > -kEdgeStrip && frontRowPos < -1.0) return {CurlResult::kFirst, x, y, 0};
  return {CurlResult::kNothing, 0, 0, 0};
}

// Writes the curl pass's result for pixel (x, y); kNothing writes nothing.
inline void ApplyCurlResult(const CurlResult& r, const CornerLayout& layout,
                            const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* to) {
  switch (r.kind) {
    case CurlResult::kNothing:
      break;
    case CurlResult::kFirst:
      CopyPixel(to, firstImage + CornerOffset(layout, r.column, r.row));
      break;
    case CurlResult::kSecond:
      CopyPixel(to, secondImage + CornerOffset(layout, r.column, r.row));
      break;
    case CurlResult::kShaded:
      ShadeBackFace(to, firstImage + CornerOffset(layout, r.column, r.row), r.backShade);
      break;
  }
}

// Writes what the renderer leaves at pixel x of walked row y inside the curl
// band: the curl pass's result, else the uncovering pass's pixel from
// `uncovered` on, else (when the renderer fills the frame) the outgoing one.
inline void WriteBandPixel(const CurlResult& r, const CornerLayout& layout,
                           const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                           int32_t x, int32_t y, int32_t uncovered, bool fillOutgoing) {
  const ptrdiff_t own = CornerOffset(layout, x, y);
  if (r.kind != CurlResult::kNothing) {
    ApplyCurlResult(r, layout, firstImage, secondImage, output + own);
  } else if (x >= uncovered) {
    CopyPixel(output + own, secondImage + own);
  } else if (fillOutgoing) {
    CopyPixel(output + own, firstImage + own);
  }
}

}  // namespace mirol
