// Entries of the band lanes that only the tests call: the lanes' values, to
// hold them to their error bounds, and the half angle alone, to compare it
// with acos over every input. Defined with the other entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "band_kernel.h"

namespace MIROL_PEEL_NAMESPACE {

// The values of lanes at x0 + at .. x0 + at + 7 in the chunk starting at x0,
// for checking the error bounds: kc g and kr g of both faces, and 40 (1 - z).
struct BandValues {
  double backColumn[kBandLanes], backRow[kBandLanes], frontColumn[kBandLanes],
      frontRow[kBandLanes], shade[kBandLanes];
  int32_t valid[kBandLanes];
};
inline void BandLaneValues(const BandCall& c, const BandRow& row, int32_t x0, int32_t at,
                           BandValues& out) {
  c.entries->laneValues(c, row, x0, at, out);
}

// HalfAngle for n values, n a multiple of kBandLanes.
inline void HalfAngles(BandKernel kernel, const float* z, float* out, size_t n) {
  KernelEntries(kernel).halfAngles(z, out, n);
}


}  // namespace mirol
