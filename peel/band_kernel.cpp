#include "band_kernel.h"

#include <cmath>

#include "peel_pixel.h"

namespace mirol {

// The error bounds follow each single-precision operation of the lane
// evaluation (unit roundoff u = 2^-24), plus the distance between the
// straight-line form of the values and the exact evaluation's own rounding.
BandCall MakeBandCall(const PeelGeometry& g, int32_t regionWidth, int32_t regionHeight) {
  BandCall c{};
  c.usable = false;
  if (g.peelColumns < 2 || g.peelRows < 1) return c;
  const double u = std::ldexp(1.0, -24);
  const double r = g.curlRadius;
  const double base = r * 0.5707949999999999;  // curlRadius * (1.570795 - 1)
  const double kc = (g.peelColumns - 1) * 0.5 * g.sinFold;
  const double kr = g.peelRows * 0.5 * g.cosFold;
  const double dfx = 2.0 * g.sinFold / (g.peelColumns - 1);
  const double minZ = 1.0 / 4096;
  const double spread = 2 * (kBandLanes - 1) * dfx;  // twice the widest lane offset

  // curlAngle: e's rounding (relative to e, widened by the lane offsets),
  // z's scaling, sqrt and the polynomial (its fit 2.4e-8 and 7 Horner steps),
  // pi's rounding, and the exact evaluation's curlCosine, within 1e-12 of the
  // straight-line value, through acos's slope at z >= minZ.
  const double angle = u * (2.0 + (spread / r) / std::sqrt(minZ)) + 2 * u +
                       1.5707963267948966 * (2.4e-8 + 18.6 * u) + (8.75e-8 + u * 3.1415926535897931) +
                       1e-12 / std::sqrt(minZ * (2 - minZ)) + 1e-15;
  const double gMax = r * 3.1415926535897931 + base + 2 * r;
  const double gError = r * angle + u * (3 * r * 3.1415926535897931 + 3 * base + 8 * r + spread) + 1e-12;
  const double slack = 1e-12 * (g.peelColumns + g.peelRows) + 1e-9;
  const double colBound = kc * gError + 2 * u * kc * gMax + slack;
  const double rowBound = kr * gError + 2 * u * kr * gMax + slack;
  const double shadeBound = 40 * u * (6 + spread / r) + 4e-11 / r + 1e-12;
  const double edgeBound =
      (rowBound + u * (0.004 * g.peelRows) + u * (regionHeight + 0.004 * g.peelRows)) * (1 + 2 * u);

  // Twice the bounds, so that a slip in the accounting above still leaves
  // room; the tests check the values against half of them.
  c.colBound = static_cast<float>(2 * colBound);
  c.rowBound = static_cast<float>(2 * rowBound);
  c.shadeBound = static_cast<float>(2 * shadeBound);
  c.edgeBound = static_cast<float>(2 * edgeBound);
  if (!(c.colBound < 0.25f && c.rowBound < 0.25f && c.shadeBound < 0.25f && c.edgeBound < 0.25f))
    return c;
  if (gMax * kc > 1e6 || gMax * kr > 1e6 || regionHeight > (1 << 22) || regionWidth > (1 << 22))
    return c;

  c.usable = true;
  c.dfx = dfx;
  c.twiceRadius = 2 * r;
  for (int j = 0; j < kBandLanes; ++j) c.laneStep[j] = static_cast<float>(j * dfx);
  c.radius = static_cast<float>(r);
  c.inverseRadius = static_cast<float>(1.0 / r);
  c.base = static_cast<float>(base);
  c.kc = static_cast<float>(kc);
  c.kr = static_cast<float>(kr);
  c.pi = 3.14159265f;
  c.minZ = static_cast<float>(minZ);
  c.edgeOffset = static_cast<float>(0.004 * g.peelRows);
  c.regionWidth = regionWidth;
  c.regionHeight = regionHeight;
  c.peelStartColumn = g.peelStartColumn;
  c.peelRows = g.peelRows;
  return c;
}

BandRow MakeBandRow(const PeelGeometry& g, double bracket, int32_t y, int32_t frontFrom) {
  const double dfx = 2.0 * g.sinFold / (g.peelColumns - 1);
  return BandRow{g.sinFold - bracket + g.peelStartColumn * dfx, y, frontFrom};
}

namespace {
bool HasAvx2() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}
}  // namespace

void ClassifyBandLanes(const BandCall& c, const BandRow& row, int32_t x0, BandLanes& out) {
  if (HasAvx2()) {
    avx2::ClassifyBandLanes(c, row, x0, out);
  } else {
    sse2::ClassifyBandLanes(c, row, x0, out);
  }
}

void BandLaneValues(const BandCall& c, const BandRow& row, int32_t x0, BandValues& out) {
  if (HasAvx2()) {
    avx2::BandLaneValues(c, row, x0, out);
  } else {
    sse2::BandLaneValues(c, row, x0, out);
  }
}

}  // namespace mirol
