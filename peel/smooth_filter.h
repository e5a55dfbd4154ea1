// The smooth style's filter: what each output pixel is, and how the row
// loop gets there without drawing the frame at a higher resolution. The
// numbered statements are the ones the code relies on.
//
//  1. Definition. A pixel of the smooth frame is the exact effect averaged
//     over the pixel's area: the frame the exact renderer would draw at a
//     very high resolution, from sources enlarged by pixel replication, box
//     filtered down. Logical pixel (x, y) covers [x, x + 1) x [y, y + 1) of
//     the plane (u, v) in which the peel starts at the top right, as the
//     exact renderer's layout has it (render_peel.h), and the peel rectangle
//     is the exact renderer's before it is cut to whole pixels.
//  2. foldDistance is linear: fd = fdU u + fdV v + fdAt0, positive beyond the
//     fold (uncovered), 0 on it, -2 r at the far edge of the curl band, with
//     r the curl radius (all in the normalized units of the exact renderer).
//  3. A point's kind follows the exact renderer's tests in its order: the
//     outgoing or incoming picture at the point itself, or a face of the
//     sheet at a sheet point (su, sv) along the fold's normal: with
//     a = acos(clamp(1 + fd / r, -1, 1)) and q = 1.570795, the back face lies
//     r (a + q) - r - fd beyond the point and the front face r (q - a) - r - fd.
//     acos is evaluated in single precision within 7e-5 radians (Abramowitz
//     and Stegun 4.4.45): 0.07 of a pixel at a radius of 1000 pixels.
//  4. A pixel whose four corners have one kind and lie on one picture is
//     that picture's pixel (the incoming one shadowed, 7). One whose corners
//     all lie on one face is the face filtered over the pixel's footprint:
//     the sheet is stretched along the fold's normal only, so the footprint
//     is a segment along the normal, `whole` source pixels long (the sheet
//     point's change across the pixel along the normal), whose density is
//     the spread of fd over the pixel's square, a trapezoid. It is sampled by
//     n bilinear taps, each the exact average of the replicated picture over
//     one source pixel's square: n = 1 while extra = sqrt(whole^2 - w^2) is
//     at most kSingleTapWidth (w the tap's own width along the normal), else
//     ceil(extra / kTapSpacing), at least 2 and at most kMostInterpolatedTaps,
//     spread so that their second moment is the trapezoid's. Every pixel of a
//     group takes as many taps as the one that needs most.
//  5. Up to a sheet span of kInterpolatedSpan source pixels (the longer of
//     the pixel's diagonals on the sheet) the taps' sheet points are
//     interpolated between the corners'; beyond it (where the sheet turns,
//     at the fold and the band's far edge) up to kMostLineTaps taps along the
//     normal, one more than a tap for every kLineTapSpacing of span, are each
//     classified afresh (3).
//  6. A pixel that a boundary crosses is sampled at kEdgeSamples points, one
//     in each column and each row of a kEdgeSamples x kEdgeSamples grid
//     (rows 0, 5, 2, 7, 4, 1, 6, 3), or on a kFineGrid x kFineGrid grid where
//     two of its corners on one face lie more than kFineGridSpan source
//     pixels apart on the sheet; each sample is classified (3).
//  7. The shadow darkens the incoming picture only: its factor is
//     1 - s kShadowDepth (1 - c)^2 (1 + 2 c), c = fd / (kShadowReach r)
//     clamped to [0, 1], s the strength. A byte is scaled by the factor in
//     steps of 1/32768: (byte * steps + 16384) >> 15, steps = factor * 32767
//     rounded, the same integers for one pixel and for sixteen.
//  8. The back face is darkened as the exact renderer darkens it, by
//     floor(40 min(|1 + fd / r|, 1)) levels subtracted from each byte and
//     floored at 0: at the pixel's centre for interpolated taps (4), at the
//     sample for classified ones.
//  9. Arithmetic. A tap's position is held in 16.16 fixed point (the source
//     pixel in the upper 16 bits, the fraction below), clamped to the last
//     pixel centre less 1/500. Its bilinear weights are whole numbers: the
//     horizontal ones split kPairWeight (127, from the fraction's upper 7
//     bits), the vertical ones split the tap's weight (at most kTapWeight),
//     so a pixel's sums are whole numbers, and its byte is
//     min(255, sum * inverseTotal + 0.5) with inverseTotal = 1 / (sum of
//     the weights * kPairWeight). Weights of a tap list add up exactly.
// 10. Reads. Two neighbouring pixels of a row (a pair) are read as 8 bytes
//     from the one first in storage; a pair that would pass the picture's
//     last byte is read from the picture's last 8 bytes and shifted, so no
//     read leaves the picture, and a picture of fewer than 8 bytes is drawn
//     from padded copies.
// 11. Every build of the row loop (smooth_portable.cpp, smooth_avx2.cpp,
//     smooth_avx512.cpp) performs the same single-precision operations in the
//     same order on the same whole numbers: they draw the same bytes (the
//     tests compare them), whatever the compiler's choice of instructions.
//
// Terms. A "policy" is a build's set of processor operations (the Isa
// template parameter of the row loop); a "group" the pixels drawn at once
// (8, or 16 with AVX-512); a "pair" two neighbouring pixels read together
// (10); "prefetch" a hint to the processor to load memory before it is read.
//
// The row loop (smooth_rows_impl.h, with smooth_lanes.h and
// smooth_points.h) is compiled once for each policy, inside that build's own
// namespace; smooth_render.cpp sets up the frame, chooses the build once per
// process and draws; smooth_taps.cpp makes the frame's tap tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "peel_constants.h"
#include "smooth_render.h"

namespace mirol {
namespace smooth {

// The shadow's darkening at the fold line at full strength.
constexpr float kShadowDepth = 0.6f;
// It fades to nothing over this many curl radii beyond the fold line.
constexpr double kShadowReach = 2.0;

// A pixel that lies wholly on one face of the curl is filtered with taps
// along the fold's normal. A bilinear tap averages the sheet over a square
// of one source pixel, which is what a pixel covers where the sheet is not
// compressed; where the curl compresses it along the normal, the pixel
// covers a longer stretch, and the taps are spread over what is left once
// the tap's own square is taken off, so that together they cover the same
// spread (the same second moment). While that extra width is at most
// kSingleTapWidth source pixels one tap serves; beyond it at least two, one
// for every kTapSpacing of it.
//
// Up to a sheet span of kInterpolatedSpan (the longer of the pixel's
// diagonals on the sheet, column plus row span, in source pixels; 2 for a
// plain shift) the taps' sheet points are interpolated between the
// corners'; beyond it (next to the fold and the band's far edge, where the
// sheet turns) each of kMostLineTaps at most, one more than a tap for every
// kLineTapSpacing of span, is worked out afresh.
constexpr float kSingleTapWidth = 1.3f;
constexpr float kTapSpacing = 1.5f;
constexpr float kInterpolatedSpan = 24.0f;
constexpr float kLineTapSpacing = 2.0f;
constexpr int kMostLineTaps = 48;
// Interpolated pixels' taps are looked up in a table of
// kMostInterpolatedTaps entries a count.
constexpr int kMostInterpolatedTaps = 13;
// Pixels that a boundary crosses are sampled at kEdgeSamples points, one
// in each column and row of a kEdgeSamples x kEdgeSamples grid, or on a
// grid of kFineGrid points each way where the sheet under them is compressed.
constexpr int kEdgeSamples = 8;  // rows taken in steps of 5, which is prime to 8
constexpr int kFineGrid = 4;
constexpr float kFineGridSpan = 6.0f;

// Pixels, corners or samples worked on at once by one vector, and the most
// pixels drawn at once.
constexpr int kLanes = 8;
constexpr int kGroup = 16;

// The shadow's factor at foldDistance fd (7), for one point or a vector of
// them (the same operations, so the same bits): the row loop's every use of
// the shadow goes through At.
struct ShadowCurve {
  float scale = 0.0f;  // 1 / (kShadowReach curlRadius)
  float depth = 0.0f;  // strength * kShadowDepth; 0 draws none
  template <class T>
  T At(T fd) const {
    T c = fd * scale;
    c = c < 0.0f ? 0.0f * c : c;
    c = c > 1.0f ? 0.0f * c + 1.0f : c;
    return 1.0f - depth * ((1.0f - c) * (1.0f - c) * (1.0f + 2.0f * c));
  }
};

// The curve for a curl radius and a strength from 0 to 1.
inline ShadowCurve ShadowCurveFor(double curlRadius, float strength) {
  ShadowCurve curve;
  curve.scale = static_cast<float>(1.0 / (kShadowReach * curlRadius));
  curve.depth = strength * kShadowDepth;
  return curve;
}

// Tap positions in 16.16 fixed point (9).
constexpr int kFractionBits = 16;
constexpr float kFixedOne = 65536.0f;

// A row of pixels' upper or lower corners, one entry a corner, as separate
// arrays for vector loads: kind, the sheet point in logical pixel units
// (kBack, kFront) and foldDistance. 2 kGroup entries of slack at the end: a
// group of lanes may pass the row's last corner. Plain pointers into the
// call's Workspace, held by the row loop as its own locals, so that the
// compiler need not reload them after every store of a pixel.
struct Corners {
  float *su, *sv, *fd;
  int32_t* kind;
};

// The frame's constants for classifying points, in single precision.
struct PointRules {
  float fdU, fdV, fdAt0;
  float left, right, bottom, edgeRow, width, height;
  float radius, inverseRadius, band, normalU, normalV;
  // The right edge a row's search for the sheet (MayShowSheet) holds back
  // faces' sheet points to: the square's, where those points move left
  // along a row, else +infinity.
  float backReach;
};

// Taps at offsets (du[i], dv[i]) from a pixel's top-left corner, weighted
// weight[i] (a whole number up to kTapWeight); padded with taps of weight
// 0 to a whole number of lane groups.
struct PointTable {
  std::vector<float> du, dv, weight;
  std::vector<int32_t> start;        // where each list begins
  std::vector<int32_t> size;         // its taps, padded
  std::vector<float> inverseTotal;   // turns the list's sums into bytes
};

// Interpolated taps: for n taps the entries n kMostInterpolatedTaps + i,
// i below n (the entries past them weigh 0). A tap lies at `at` (from -1/2
// to 1/2) along the pixel's line of taps, and its sheet point is the
// centre's plus `at` times the sheet's change along the line. Weights are
// whole numbers, up to kTapWeight; a tap's bilinear weights split it, and
// its horizontal ones split kPairWeight, so a pixel's sums are whole
// numbers and inverseTotal[n] turns those of n taps into bytes.
constexpr int32_t kTapWeight = 4096;
constexpr int32_t kPairWeight = 127;
struct InterpolatedTaps {
  static constexpr int kEntries = (kMostInterpolatedTaps + 1) * kMostInterpolatedTaps;
  float at[kEntries];
  int32_t weight[kEntries];
  float inverseTotal[kMostInterpolatedTaps + 1];
};

// The frame in logical pixel units: u grows with the logical column and v
// with the row, pixel (x, y) covering [x, x + 1) x [y, y + 1). The peel
// rectangle and its normalization are the exact renderer's taken in the
// limit of a fine grid: colPos = (u - left) / halfWidth - 1 and
// rowPos = v / halfHeight - 1.
struct Frame {
  int32_t width, height;
  int32_t pixelBytes;               // 3, or 4 with an alpha byte written as 255
  int32_t rowFrom, rowTo;           // the logical rows drawn
  double left, right, bottom;       // the sheet's square: u in [left, right], v in [0, bottom]
  double fdU, fdV, fdAt0;           // foldDistance = fdU u + fdV v + fdAt0
  double radius, band;              // band = 2 curlRadius
  PointRules rules;
  ShadowCurve shadow;  // the shadow's curve (7)
  bool shadowed;       // its depth is above 0
  // The highest pair corner the sheet's bilinear taps start from (the last
  // pixel centre less a hair: the weight on a pixel beyond it below 1/500).
  float lastPairU, lastPairV;
  int32_t lastFixedX, lastFixedY;  // the same in 16.16 fixed point
  const uint8_t* first;
  const uint8_t* second;
  uint8_t* output;
  // Offset of logical pixel (x, y): base + x stepX + y stepY; frames are
  // at most kMaxFrameBytes, so every offset fits 32 bits.
  int32_t base, stepX, stepY;
  // From a tap's upper pair to its lower one: a tap's pair starts at most at
  // the last row but one, so this is stepY, or 0 in a region one pixel high.
  int32_t pairDown;
  // A pair of a row's neighbouring pixels is read as 8 bytes from the one
  // first in storage: for the pair from logical pixel (x, y), from
  // pairBase + x stepX + y stepY. Mirrored columns store the right one
  // first (rightFirst). Pairs that start after lastPairStart, the last 8
  // bytes of the picture, are read from there and shifted down, so that no
  // read passes the picture.
  int32_t pairBase, lastPairStart;
  bool rightFirst;
  // A tap at `at` on a pixel's line of taps lies at `at` (fdU, fdV) reach /
  // (fdU^2 + fdV^2) from the pixel's centre; its sheet point, from the
  // centre's, at `at` (alongDown times the sheet's change along the
  // pixel's downward diagonal plus alongUp times that along its upward one).
  float alongDown, alongUp;
  // The square of the pixel's width along the normal, in pixels.
  float footprint2;
  InterpolatedTaps interpolated;
  PointTable lineTaps;  // list n: n taps, n up to kMostLineTaps (2 and more are used)
  PointTable grids;     // list 0: the kEdgeSamples points, list 1: kFineGrid x kFineGrid
};

// The taps of a group of pixels whose sheet points are interpolated (the
// lanes of `bits`), worked out ahead of drawing them: the first tap's
// positions, the step between taps, the back face's darkening, the number of
// taps of each eight lanes and of the group. Held as plain numbers: vectors
// of 64 bytes are not aligned as such in memory that code for every
// processor allocates.
struct GroupTaps {
  int32_t px[kGroup], py[kGroup], stepX[kGroup], stepY[kGroup], darken[kGroup];
  int32_t x;
  uint32_t bits;
  int32_t most[2];
  int32_t steps;
  bool clamp, anyDarken;
};

// The working memory of one call: a row of pixels' upper and lower corners,
// and the groups' taps, for a frame of `width` pixels.
struct Workspace {
  std::vector<float> su[2], sv[2], fd[2];
  std::vector<int32_t> kind[2];
  std::vector<GroupTaps> groups;
  explicit Workspace(int32_t width) : groups(static_cast<size_t>(width / kLanes) + 1) {
    const size_t corners = static_cast<size_t>(width) + 1 + 2 * kGroup;
    for (int i = 0; i < 2; ++i) {
      su[i].resize(corners), sv[i].resize(corners), fd[i].resize(corners);
      kind[i].resize(corners);
    }
  }
  // Row i (0 or 1) of the two the loop takes turns with.
  Corners Row(int i) { return Corners{su[i].data(), sv[i].data(), fd[i].data(), kind[i].data()}; }
};

// The frame's tap tables (4 to 6), from its foldDistance coefficients.
void MakeLineTaps(Frame& f);

// The aimed geometry (smooth_render.h) settled for a frame: the mirroring
// that brings its direction of travel to leftwards and downwards, that
// direction in the logical layout (du <= 0 <= dv, a unit vector in the
// picture's pixels), the curl's radius and the fold's place (c) in the
// picture's pixels, and the frame's pixel in them.
struct AimedSheet {
  int32_t peelCorner;
  double du, dv;
  double radius, fold;
  double sampleWidth, sampleHeight;
};
AimedSheet AimSheet(const SmoothAim& aim, int32_t width, int32_t height, float peelPercent, float curlDegrees,
                    int32_t peelCorner);
// The frame's sheet, fold and point rules for it, the shadow of strength 0
// to 1 (f's size, rows and addressing already set).
void PlaceAimedSheet(Frame& f, const AimedSheet& sheet, float strength);

// The row loop of each build, drawing rows f.rowFrom .. f.rowTo - 1.
void RenderRowsPortable(const Frame& f, Workspace& w);
#if defined(MIROL_SMOOTH_X86)
void RenderRowsAvx2(const Frame& f, Workspace& w);    // needs AVX2
void RenderRowsAvx512(const Frame& f, Workspace& w);  // needs AVX-512 F, VL, BW, DQ and VBMI
#endif

}  // namespace smooth
}  // namespace mirol
