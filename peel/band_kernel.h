// A cheaper evaluation of the curl band, eight pixels at a time in single
// precision, that decides a pixel only where it can prove that the exact
// per-pixel evaluation decides the same way.
//
// Along a row every decision of the curl pass is a truncation or a comparison
// of a smooth function of e = -foldDistance. A face's sheet point lies a
// distance g beyond the pixel along the fold normal,
//   back:  g = curlRadius * (curlAngle + 0.570795) + e
//   front: g = curlRadius * (0.570795 - curlAngle) + e
// so that mappedColumn = x + floor(kc g) and mappedRow = y - 1 - floor(kr g),
// with kc = (peelColumns - 1) / 2 * sinFold and kr = peelRows / 2 * cosFold,
// while backShade = floor(40 (1 - z)) with z = min(e, 2 curlRadius - e) / curlRadius.
// curlAngle comes from z as sqrt(z) times a polynomial (HalfAngle), or pi
// less that where curlCosine < 0. The part of kc g and kr g that is linear in
// the column is formed in double per group of eight and split into an integer
// and a fraction, so the single-precision lanes carry only small values.
//
// Each value's error is bounded for the whole frame (MakeBandCall). A lane
// whose values all lie further than their bounds from the integers and
// thresholds they are compared with is decided; every other lane is left to
// the exact evaluation.
//
// Along a row the back face's sheet point moves monotonically: the column
// value x + kc g falls and the row value y - kr g rises as x grows. So the
// pixels whose back-face point lies inside the sheet form the row's band from
// some column on, and one lane surely inside (or outside) settles every lane
// to its right (or left).
#pragma once

#include <cstddef>
#include <cstdint>

#include "render_peel.h"

namespace MIROL_PEEL_NAMESPACE {

constexpr int kBandLanes = 8;
// Columns that share one split of the linear parts (a multiple of kBandLanes).
constexpr int kChunkLanes = 64;

// Largest distance between HalfAngle(z) and acos(1 - z) over every
// single-precision z from kMinHalfAngleZ to 1, in either build, found by
// trying them all (the tests do so again).
constexpr double kHalfAngleError = 2.5e-7;
constexpr float kMinHalfAngleZ = 1.0f / 4096;

// Which build of the lanes runs: the one the processor supports best, or
// either on purpose (the tests compare them). kAvx2 is built on x86 only
// (MIROL_AVX2_KERNEL) and needs AVX2 and FMA; elsewhere, and where the
// processor lacks them, the portable build runs whichever is asked for.
enum class BandKernel : uint8_t { kBest, kPortable, kAvx2 };
bool HasAvx2();  // false where the AVX2 build is not in the library

struct BandCall;
struct BandRow;
struct BandValues;
struct BackFaceStatus;
struct PlannedGroup;
enum class BandPart : uint8_t;

// The entries of one build of the lanes. MakeBandCall picks one build's
// table for the frame; the calls below go through it.
struct BandKernelEntries {
  BackFaceStatus (*probeBackFace)(const BandCall& c, const BandRow& row, int32_t x0);
  uint32_t (*probeFrontInside)(const BandCall& c, const BandRow& row, int32_t x0);
  int32_t (*planBand)(const BandCall& c, const BandRow& row, BandPart part, int32_t from, int32_t to,
                      PlannedGroup* out);
  void (*drawPlanned)(const BandCall& c, const PlannedGroup* groups, int32_t count);
  // Only the tests call these (band_kernel_testing.h).
  void (*laneValues)(const BandCall& c, const BandRow& row, int32_t x0, int32_t at, BandValues& out);
  void (*halfAngles)(const float* z, float* out, size_t n);
};

// The table of the build that runs for the given choice (kBest: the one the
// processor supports best).
const BandKernelEntries& KernelEntries(BandKernel kernel);

// Per-frame constants of the evaluation, and where the pixels are.
struct BandCall {
  bool usable;  // false: the whole band goes to the exact evaluation
  BandKernel kernel;                 // the build that runs: kPortable or kAvx2
  const BandKernelEntries* entries;  // its entries
  double dfx;          // decrease of e from one column to the next
  double twiceRadius;  // 2 curlRadius
  double base;         // curlRadius * 0.570795
  double kc, kr;       // column and row scale of g
  double kcPi, krPi;   // kc curlRadius pi, kr curlRadius pi
  double edgeOffset;   // 0.004 peelRows: the sheet's edge strip, in rows
  // j dfx, j kc dfx, j kr dfx for the columns of a chunk
  float laneE[kChunkLanes], laneColumn[kChunkLanes], laneRow[kChunkLanes];
  float inverseRadius, kcr, krr;  // 1 / curlRadius, kc curlRadius, kr curlRadius
  float colBound, rowBound, shadeBound, edgeBound;  // proven error bounds
  // The front face near the axis line: from axisZoneZ on, kc g and kr g lie
  // within (-1, 1), and g is negative beyond z = axisZ, positive before it;
  // axisZGap bounds the error of a lane's z there.
  float axisZoneZ, axisZ, axisZGap;
  int32_t width, height, peelStartColumn, peelRows;
  const PeelGeometry* geometry;  // for the lanes left to the exact evaluation
  CornerLayout layout;
  const uint8_t* firstImage;
  const uint8_t* secondImage;
  uint8_t* output;
};

BandCall MakeBandCall(const PeelGeometry& g, const CornerLayout& layout, const uint8_t* firstImage,
                      const uint8_t* secondImage, uint8_t* output,
                      BandKernel kernel = BandKernel::kBest);

// One walked row.
struct BandRow {
  double eAtZero;      // e at logical column 0, by the straight-line form of colPos
  double rowPos, bracket;
  int32_t y;
  int32_t frontFrom;   // first column with foldDistance >= -curlRadius
  int32_t uncovered;   // first column of the uncovering pass's run
  ptrdiff_t rowOffset; // byte offset of the stored row
};

// e at logical column 0 of a row with the given bracket, by the
// straight-line form of colPos.
inline double BandEAtZero(const PeelGeometry& g, const BandCall& c, double bracket) {
  return g.sinFold - bracket + g.peelStartColumn * c.dfx;
}

// What the back face of lanes x0 .. x0 + 7 surely is: bit j of inside or
// outside is set where lane j's back-face point surely lies inside or
// outside the sheet's square.
struct BackFaceStatus {
  uint32_t inside, outside;
};
inline BackFaceStatus ProbeBackFace(const BandCall& c, const BandRow& row, int32_t x0) {
  return c.entries->probeBackFace(c, row, x0);
}

// Bit j set where lane x0 + j is a front-face lane (kFront) whose sheet pixel
// surely lies inside the square and the region. Along a row the front face's
// column rises and its row falls, so every lane between two such lanes is one
// too.
inline uint32_t ProbeFrontInside(const BandCall& c, const BandRow& row, int32_t x0) {
  return c.entries->probeFrontInside(c, row, x0);
}

// Which of the curl pass's cases a stretch of the band is known to be in.
enum class BandPart : uint8_t {
  kBack,         // every back-face point inside the square
  kFront,        // every back-face point outside, and foldDistance >= -curlRadius
  kFrontInside,  // kFront, with every front-face point inside the square and the region
  kAny,
};

// The kind of a planned lane left to the exact evaluation.
constexpr int32_t kUndecided = 0xFF;

// Lanes worked out ahead of being drawn, so that the sheet pixels of a whole
// tile can be on their way from memory before any is read.
struct PlannedGroup {
  int32_t offset[kBandLanes];      // byte offset of each lane's first-image pixel
  int32_t shade[kBandLanes];       // subtracted from each of its bytes
  int32_t lastColumn[kBandLanes];  // -1 where that pixel lies in the last stored column
  int32_t kind[kBandLanes];        // what each lane shows (a CurlResult kind), or kUndecided
  const BandRow* row;
  int32_t x0, n;
  uint32_t redo;  // lanes drawn one by one after the group
};

// Plans logical columns [from, to) of the row's band, (to - from + 7) / 8
// groups into out, and starts fetching their sheet pixels; DrawPlanned then
// writes them (every pixel: the pre-fill included).
inline int32_t PlanBand(const BandCall& c, const BandRow& row, BandPart part, int32_t from, int32_t to,
                        PlannedGroup* out) {
  return c.entries->planBand(c, row, part, from, to, out);
}
inline void DrawPlanned(const BandCall& c, const PlannedGroup* groups, int32_t count) {
  c.entries->drawPlanned(c, groups, count);
}

// Each build's table, defined at the end of band_kernel_impl.h.
namespace portable {
extern const BandKernelEntries kEntries;
}  // namespace portable
#if defined(MIROL_AVX2_KERNEL)
namespace avx2 {
extern const BandKernelEntries kEntries;
}  // namespace avx2
#endif

}  // namespace mirol
