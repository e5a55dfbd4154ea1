// The page-peel renderer: draws one frame of the transition into a region
// that already holds the outgoing image.
//
// Buffers. firstImage, secondImage and output each point to the first byte of
// a region of regionWidth x regionHeight pixels inside a frame. A pixel is
// bytesPerPixel bytes: 3 colour bytes moved as an opaque group, or in the
// build for RGBA those 3 and an alpha byte that is written as 255 and never
// read, or in the builds for YUV planes one sample (plane_peel.h). Stored row r begins r * rowStride bytes after the pointer, stored
// column k begins k * bytesPerPixel bytes into its row. The three regions
// share rowStride and the output overlaps neither source. The renderer reads
// firstImage and secondImage and only writes output, and never touches a
// byte outside the region's rows and columns.
//
// Logical layout. The renderer works in one layout in which the peel starts
// at the last column of row 0; CornerOffset maps it to the stored layout of
// the chosen peelCorner (PeelCorner below).
//
// Contract. peelCorner is 1 to 4, bytesPerPixel is MIROL_PIXEL_BYTES (3, or
// 4 in the build for RGBA, or 1 in the builds for YUV planes, see
// pixel_size.h; the renderer addresses pixels by that constant, and the
// argument stays for the hosts' call), peelPercent is at most 100,
// curlDegrees is peelPercent + 70, the pointers are valid for the whole
// region, and the frame is at most kMaxFrameBytes (frame.h). Outside the
// contract the result is unspecified, with one
// exception: a peelPercent so small that the peel rectangle has no column
// draws nothing, as a peel that has not yet started.
//
// backFaceMode 1 draws the back of the curled sheet as the outgoing image
// mirrored across the fold and darkened by the curl's slope. backFaceMode 0
// draws it as plain, opaque sheet: each such pixel keeps its own outgoing
// image pixel, neither mirrored nor darkened.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel_size.h"

namespace MIROL_PEEL_NAMESPACE {

// The frame's geometry, computed once per call before any pixel is touched.
// The peel rectangle is logical columns peelStartColumn..regionWidth-1 and rows
// 0..peelRows, normalized to [-1, 1] both ways; it may reach beyond the region.
struct PeelGeometry {
  double cosFold, sinFold, tanFold;  // direction of the fold line
  double peelExtent;                 // size of the peel rectangle, percent of the region
  int32_t peelRows;                  // last logical row of the peel rectangle
  int32_t peelStartColumn;           // first logical column; negative once wider than the region
  int32_t peelColumns;               // regionWidth - peelStartColumn
  double curlRadius;                 // radius of the curl cylinder, normalized units
  double foldOffset;                 // offset of the fold line from the rectangle's centre
  double axisOffset;                 // the same for the line under the cylinder's axis
};

PeelGeometry SetUpPeel(int32_t regionWidth, int32_t regionHeight, float peelPercent,
                       float curlDegrees);

// peelCorner: how the stored frame is mirrored into the renderer's layout.
enum PeelCorner : int32_t {
  kPeelAsStored = 1,
  kPeelMirrorBoth = 2,     // columns and rows
  kPeelMirrorColumns = 3,
  kPeelMirrorRows = 4,
};

// How logical pixels are stored for one call's peelCorner.
struct CornerLayout {
  bool mirrorColumns;  // kPeelMirrorBoth and kPeelMirrorColumns
  bool mirrorRows;     // kPeelMirrorBoth and kPeelMirrorRows
  int32_t regionWidth, regionHeight, rowStride;  // a pixel is MIROL_PIXEL_BYTES bytes
};

CornerLayout MakeCornerLayout(int32_t peelCorner, int32_t regionWidth, int32_t regionHeight,
                              int32_t rowStride);

// Byte offset of logical pixel (x, y) in any of the three regions: the one
// addressing rule of the renderer.
inline ptrdiff_t CornerOffset(const CornerLayout& c, int32_t x, int32_t y) {
  const int32_t storedColumn = c.mirrorColumns ? c.regionWidth - 1 - x : x;
  const int32_t storedRow = c.mirrorRows ? c.regionHeight - 1 - y : y;
  return static_cast<ptrdiff_t>(storedRow) * c.rowStride +
         static_cast<ptrdiff_t>(storedColumn) * MIROL_PIXEL_BYTES;
}

// RenderPeel gives what SetUpPeel, then UncoverPass over all its rows, then
// CurlPass give; it computes the same pixels row by row, with the row's
// boundaries found by search and each pixel written once. The two passes are
// kept in their plain form, pixel by pixel, for inspection and as the yardstick.

// Copies secondImage into every pixel strictly beyond the fold line.
void UncoverPass(const PeelGeometry& g, const CornerLayout& layout, const uint8_t* secondImage,
                 uint8_t* output);

// Draws the curl band behind the fold line: the back of the sheet, its rising
// front, and the sheet's edge. Runs after UncoverPass; where both write a
// pixel its value stands.
void CurlPass(const PeelGeometry& g, const CornerLayout& layout, int32_t backFaceMode,
              const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output);

// The output region must already hold the outgoing image: RenderPeel writes
// only the pixels the two passes draw.
int32_t RenderPeel(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                   int32_t regionWidth, int32_t regionHeight, int32_t bytesPerPixel,
                   int32_t backFaceMode, float peelPercent, float curlDegrees, int32_t rowStride,
                   int32_t peelCorner);

// RenderPeel and the pre-fill in one: the output region need not hold
// anything yet. Every pixel no pass draws is taken from firstImage, so the
// region comes out as a pre-fill followed by RenderPeel would leave it, each
// byte written once.
int32_t RenderPeelAndFill(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                          int32_t regionWidth, int32_t regionHeight, int32_t bytesPerPixel,
                          int32_t backFaceMode, float peelPercent, float curlDegrees,
                          int32_t rowStride, int32_t peelCorner);

// Arc cosine evaluated in plain IEEE double operations, so that every build
// (native and 32-bit Windows) gets the same bits. Error below one unit in the
// last place; the curl pass uses it for the curl angle.
double PeelArcCosine(double x);

}  // namespace mirol
