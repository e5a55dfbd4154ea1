#include "band_kernel.h"

#include <cmath>

#include "peel_constants.h"
#include "peel_pixel.h"

namespace mirol {

#if !defined(MIROL_AVX2_KERNEL)
// The AVX2 build is compiled on x86 only; elsewhere a call that asks for it
// runs the portable lanes.
namespace avx2 = sse2;
#endif

// The bounds follow each single-precision operation of the lanes (unit
// roundoff u = 2^-24) from e to the fraction that is floored; they add the
// distance between the exact evaluation and the straight-line form the
// lanes follow (its colPos and curlCosine lie within 1e-12 of it).
BandCall MakeBandCall(const PeelGeometry& g, const CornerLayout& layout, const uint8_t* firstImage,
                      const uint8_t* secondImage, uint8_t* output, BandKernel kernel) {
  BandCall c{};
  c.usable = false;
  c.kernel = kernel == BandKernel::kBest ? (HasAvx2() ? BandKernel::kAvx2 : BandKernel::kPortable)
                                         : kernel;
#if !defined(MIROL_AVX2_KERNEL)
  c.kernel = BandKernel::kPortable;  // the only build of the lanes here
#endif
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

  // The half angle at the lane's z, and z's own error: relative 4.01 u, and
  // e's absolute part 2 u widestStep; acos's slope is at most
  // 1 / sqrt(z (2 - z)) for z from half of kMinHalfAngleZ on.
  const double slope = 1.0 / std::sqrt(0.5 * kMinHalfAngleZ * (2.0 - 0.5 * kMinHalfAngleZ));
  const double angle = kHalfAngleError + 4.01 * u + (2 * u * widestStep + exactGap) / r * slope +
                       exactGap * slope + 1e-15;
  auto bound = [&](double scale) {
    const double scaleR = scale * r;
    return scaleR * angle                                  // the half angle
           + 2.01 * u * scaleR * (pi / 2 + angle)          // scale's rounding and the product
           + u * (2 + 3 * far * scale * dfx)               // the lane's linear fraction
           + scale * exactGap + 1e-12 * (g.peelColumns + g.peelRows)  // linear part in double
           + u * (scaleR * (pi / 2 + angle) + 2 + far * scale * dfx);  // the sum
  };
  const double colBound = bound(kc), rowBound = bound(kr);
  const double shadeBound = 40 * (4.01 * u + (2 * u * widestStep + exactGap) / r) + 80 * u + 1e-10;
  const double edgeBound = (rowBound + u * (kr * r * (pi / 2 + angle) + 10)) * (1 + 2 * u);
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

BackFaceStatus ProbeBackFace(const BandCall& c, const BandRow& row, int32_t x0) {
  return c.kernel == BandKernel::kAvx2 ? avx2::ProbeBackFace(c, row, x0)
                                       : sse2::ProbeBackFace(c, row, x0);
}

uint32_t ProbeFrontInside(const BandCall& c, const BandRow& row, int32_t x0) {
  return c.kernel == BandKernel::kAvx2 ? avx2::ProbeFrontInside(c, row, x0)
                                       : sse2::ProbeFrontInside(c, row, x0);
}

int32_t PlanBand(const BandCall& c, const BandRow& row, BandPart part, int32_t from, int32_t to,
                 PlannedGroup* out) {
  return c.kernel == BandKernel::kAvx2 ? avx2::PlanBand(c, row, part, from, to, out)
                                       : sse2::PlanBand(c, row, part, from, to, out);
}

void DrawPlanned(const BandCall& c, const PlannedGroup* groups, int32_t count) {
  if (c.kernel == BandKernel::kAvx2) {
    avx2::DrawPlanned(c, groups, count);
  } else {
    sse2::DrawPlanned(c, groups, count);
  }
}

void BandLaneValues(const BandCall& c, const BandRow& row, int32_t x0, int32_t at, BandValues& out) {
  if (c.kernel == BandKernel::kAvx2) {
    avx2::BandLaneValues(c, row, x0, at, out);
  } else {
    sse2::BandLaneValues(c, row, x0, at, out);
  }
}

void HalfAngles(BandKernel kernel, const float* z, float* out, size_t n) {
  if (kernel == BandKernel::kAvx2 || (kernel == BandKernel::kBest && HasAvx2())) {
    avx2::HalfAngles(z, out, n);
  } else {
    sse2::HalfAngles(z, out, n);
  }
}

}  // namespace mirol
