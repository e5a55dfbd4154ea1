#include "band_kernel.h"

#include <cmath>

#include "band_kernel_testing.h"
#include "peel_constants.h"
#include "peel_pixel.h"

namespace MIROL_PEEL_NAMESPACE {

// The error bounds follow each single-precision operation of the lanes (unit
// roundoff u = 2^-24) from e to the value that is floored or compared, and
// add the distance between the exact evaluation and the straight-line form
// the lanes follow (its colPos and curlCosine lie within exactGap = 1e-12 of
// it). far = 63 is the furthest lane from its chunk's first column and
// widestStep = far dfx the largest step of e within a chunk.
//
// The half angle, in radians (`angle`):
//  1. kHalfAngleError: HalfAngle(z) against acos(1 - z) at the lane's own z.
//  2. 4.01 u: z = e / curlRadius carries a relative error of 4.01 u (e's
//     rounding, the step's, the difference's and the product's); acos(1 - z)
//     has slope at most 1 / sqrt(z (2 - z)), so this moves the angle by at
//     most 4.01 u z / sqrt(z (2 - z)) <= 4.01 u.
//  3. (2 u widestStep + exactGap) / curlRadius * slope: e's absolute error,
//     from the chunk's e less a lane step of up to widestStep, and the
//     straight-line colPos, as an error of z, times acos's largest slope
//     over z >= kMinHalfAngleZ / 2 (lanes below kMinHalfAngleZ are never
//     decided, and their z is off by far less than half of it).
//  4. exactGap * slope: the exact evaluation's curlCosine against the
//     straight-line form.
//  5. 1e-15: the double arithmetic of the terms above.
// A face value, kc g or kr g with scale = kc or kr (`bound`), formed as
// part - laneStep + (scale curlRadius) * HalfAngle(z):
//  6. scale curlRadius * angle: the half angle's error.
//  7. 2.01 u scale curlRadius (pi / 2 + angle): scale curlRadius rounded to
//     single precision, and the product rounded, on a half angle of at most
//     pi / 2 + angle.
//  8. u (2 + 3 far scale dfx): the chunk's linear fraction (below 1) and the
//     lane's step (below far scale dfx) each rounded, and their difference.
//  9. scale exactGap + 1e-12 (peelColumns + peelRows): the linear part
//     formed in double, against the exact evaluation's colPos.
// 10. u (scale curlRadius (pi / 2 + angle) + 2 + far scale dfx): the sum
//     rounded, on the sizes of its two terms.
// The back shade, 40 - 40 z (`shadeBound`):
// 11. 40 (4.01 u + (2 u widestStep + exactGap) / curlRadius): z's relative
//     and absolute errors (terms 2 and 3, before acos), times 40.
// 12. 80 u: the product and the sum rounded, on values of at most 40.
// 13. 1e-10: slack for the double arithmetic of the exact evaluation's shade.
// The front face's distance past the sheet's edge, kr g - y - edgeOffset
// (`edgeBound`):
// 14. rowBound: the front row's value (terms 6 to 10 with scale = kr).
// 15. u (kr curlRadius (pi / 2 + angle) + 10): the chunk's edge term
//     y + edgeOffset - whole rounded, and the difference rounded, on values
//     within kr curlRadius (pi / 2 + angle) + 10 of zero.
// 16. (1 + 2 u): the bound itself formed in double.
// Each bound is then stored times a margin of 1.25 (room for a slip in this
// accounting; the tests hold the values to the bounds without it). The axis
// line's gap, axisZGap, is set out where it is formed below.
BandCall MakeBandCall(const PeelGeometry& g, const CornerLayout& layout, const uint8_t* firstImage,
                      const uint8_t* secondImage, uint8_t* output, BandKernel kernel) {
  BandCall c{};
  c.usable = false;
  c.entries = &KernelEntries(kernel);
  c.kernel = c.entries == &portable::kEntries ? BandKernel::kPortable : BandKernel::kAvx2;
  const int32_t width = layout.regionWidth, height = layout.regionHeight;
  if (g.peelColumns < 2 || g.peelRows < 1 || width < 2 || height < 1) return c;
  if (width > (1 << 22) || height > (1 << 22) || g.peelRows > (1 << 23)) return c;
  const double u = std::ldexp(1.0, -24);
  const double pi = 3.141592653589793;
  const double r = g.curlRadius;
  const double base = r * kCurlBase;  // curlRadius * (1.570795 - 1)
  const double kc = (g.peelColumns - 1) * 0.5 * g.sinFold;
  const double kr = g.peelRows * 0.5 * g.cosFold;
  const double dfx = 2.0 * g.sinFold / (g.peelColumns - 1);
  const double widestStep = (kChunkLanes - 1) * dfx;
  const double far = kChunkLanes - 1;  // the furthest lane from its chunk's first column
  const double exactGap = 1e-12;

  // Terms 1 to 5.
  const double slope = 1.0 / std::sqrt(0.5 * kMinHalfAngleZ * (2.0 - 0.5 * kMinHalfAngleZ));
  const double angle = kHalfAngleError + 4.01 * u + (2 * u * widestStep + exactGap) / r * slope +
                       exactGap * slope + 1e-15;
  auto bound = [&](double scale) {
    const double scaleR = scale * r;
    return scaleR * angle                                             // 6
           + 2.01 * u * scaleR * (pi / 2 + angle)                     // 7
           + u * (2 + 3 * far * scale * dfx)                          // 8
           + scale * exactGap + 1e-12 * (g.peelColumns + g.peelRows)  // 9
           + u * (scaleR * (pi / 2 + angle) + 2 + far * scale * dfx);  // 10
  };
  const double colBound = bound(kc), rowBound = bound(kr);
  const double shadeBound = kFullBackShade * (4.01 * u + (2 * u * widestStep + exactGap) / r) +
                            2 * kFullBackShade * u + 1e-10;  // 11-13
  const double edgeBound = (rowBound + u * (kr * r * (pi / 2 + angle) + 10)) * (1 + 2 * u);  // 14-16
  const double margin = 1.25;  // room for a slip in the accounting above
  c.colBound = static_cast<float>(margin * colBound);
  c.rowBound = static_cast<float>(margin * rowBound);
  c.shadeBound = static_cast<float>(margin * shadeBound);
  c.edgeBound = static_cast<float>(margin * edgeBound);
  // The front face's g is curlRadius (d + t - sin t) with t = pi / 2 - curlAngle,
  // z = 1 - sin t and d = 1.570795 - pi / 2: it rises from curlRadius d < 0 at
  // the axis line (t = 0) through zero at t = (-6 d)^(1/3) or so. axisZ is
  // where it crosses zero; from axisZoneZ on, the larger of kc g and kr g
  // stays within 0.5 of zero. A lane's z there is within 4e-7 of the exact
  // evaluation's; axisZGap is 1e-5.
  {
    const double d = kQuarterTurn - pi / 2;
    double t = std::cbrt(-6 * d);
    for (int i = 0; i < 8; ++i) t -= (t - std::sin(t) + d) / (1 - std::cos(t));
    const double scale = std::max(kc, kr) * r;
    auto within = [&](double at) { return scale * std::fabs(d + at - std::sin(at)) <= 0.5; };
    double zone = std::min(1.5, std::cbrt(6 * (0.5 / scale - d)));
    for (int i = 0; i < 100 && !within(zone); ++i) zone *= 0.9;
    c.axisZ = static_cast<float>(1 - std::sin(t));
    c.axisZGap = 1e-5f;
    // Rounded up, so that every lane above it lies in the zone.
    c.axisZoneZ = std::nextafter(static_cast<float>(1 - std::sin(zone)), 2.0f);
    const bool zoned = zone > t && within(zone) && within(0.0) && c.axisZoneZ < c.axisZ - 4 * c.axisZGap;
    if (!zoned) c.axisZoneZ = 2.0f;  // no lane is in the zone
  }
  if (!(c.colBound < 0.2f && c.rowBound < 0.2f && c.shadeBound < 0.2f && c.edgeBound < 0.2f)) {
    return c;
  }

  c.usable = true;
  c.dfx = dfx;
  c.twiceRadius = 2 * r;
  c.base = base;
  c.kc = kc;
  c.kr = kr;
  c.kcPi = kc * r * pi;
  c.krPi = kr * r * pi;
  // The sheet's edge strip in rows: (kEdgeStrip - 1) / 2 of peelRows, written
  // 0.004, which differs from that quotient in double by 4e-18 (far inside
  // edgeBound).
  c.edgeOffset = 0.004 * g.peelRows;
  for (int j = 0; j < kChunkLanes; ++j) {
    c.laneE[j] = static_cast<float>(j * dfx);
    c.laneColumn[j] = static_cast<float>(j * kc * dfx);
    c.laneRow[j] = static_cast<float>(j * kr * dfx);
  }
  c.inverseRadius = static_cast<float>(1.0 / r);
  c.kcr = static_cast<float>(kc * r);
  c.krr = static_cast<float>(kr * r);
  c.width = width;
  c.height = height;
  c.peelStartColumn = g.peelStartColumn;
  c.peelRows = g.peelRows;
  c.geometry = &g;
  c.layout = layout;
  c.firstImage = firstImage;
  c.secondImage = secondImage;
  c.output = output;
  return c;
}

bool HasAvx2() {
#if defined(MIROL_AVX2_KERNEL)
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
#else
  return false;
#endif
}

const BandKernelEntries& KernelEntries(BandKernel kernel) {
#if defined(MIROL_AVX2_KERNEL)
  if (kernel == BandKernel::kAvx2 || (kernel == BandKernel::kBest && HasAvx2())) return avx2::kEntries;
#else
  (void)kernel;  // the portable build is the only one here
#endif
  return portable::kEntries;
}

}  // namespace mirol
