// Arc cosine in plain IEEE double arithmetic.
//
// The system math libraries differ in the last bit of acos from one platform
// to another (and the 32-bit Windows runtime evaluates it on the x87 stack),
// while every build of the renderer must give the same bytes. This is the
// classic rational approximation below, evaluated with nothing but double
// add, multiply, divide and the correctly rounded square root; error below
// one unit in the last place.
//
// ====================================================
// Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//
// Developed at SunSoft, a Sun Microsystems, Inc. business.
// Permission to use, copy, modify, and distribute this
// software is freely granted, provided that this notice
// is preserved.
// ====================================================

#include <cmath>
#include <cstdint>
#include <cstring>

#include "render_peel.h"

namespace MIROL_PEEL_NAMESPACE {
namespace {

constexpr double kPi = 0x1.921fb54442d18p+1;
constexpr double kHalfPiHigh = 0x1.921fb54442d18p+0;
constexpr double kHalfPiLow = 0x1.1a62633145c07p-54;
constexpr double pS0 = 0x1.5555555555555p-3;
constexpr double pS1 = -0x1.4d61203eb6f7dp-2;
constexpr double pS2 = 0x1.9c1550e884455p-3;
constexpr double pS3 = -0x1.48228b5688f3bp-5;
constexpr double pS4 = 0x1.9efe07501b288p-11;
constexpr double pS5 = 0x1.23de10dfdf709p-15;
constexpr double qS1 = -0x1.33a271c8a2d4bp+1;
constexpr double qS2 = 0x1.02ae59c598ac8p+1;
constexpr double qS3 = -0x1.6066c1b8d0159p-1;
constexpr double qS4 = 0x1.3b8c5b12e9282p-4;

uint64_t Bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

double FromBits(uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// asin(sqrt(z)) / sqrt(z) - 1 over 0 <= z <= 0.25, as a ratio of polynomials.
double Ratio(double z) {
  double p = z * (pS0 + z * (pS1 + z * (pS2 + z * (pS3 + z * (pS4 + z * pS5)))));
  double q = 1.0 + z * (qS1 + z * (qS2 + z * (qS3 + z * qS4)));
  return p / q;
}

}  // namespace

double PeelArcCosine(double x) {
  const uint64_t bits = Bits(x);
  const uint32_t high = static_cast<uint32_t>(bits >> 32) & 0x7fffffffu;
  const bool negative = (bits >> 63) != 0;
  if (high >= 0x3ff00000u) {
    if (high == 0x3ff00000u && static_cast<uint32_t>(bits) == 0) {
      return negative ? kPi + 2.0 * kHalfPiLow : 0.0;
    }
    return std::nan("");  // |x| > 1 or NaN
  }
  if (high < 0x3fe00000u) {  // |x| < 0.5
    if (high <= 0x3c600000u) return kHalfPiHigh + kHalfPiLow;
    const double r = Ratio(x * x);
    return kHalfPiHigh - (x - (kHalfPiLow - x * r));
  }
  if (negative) {  // -1 < x <= -0.5
    const double z = (1.0 + x) * 0.5;
    const double s = std::sqrt(z);
    const double w = Ratio(z) * s - kHalfPiLow;
    return kPi - 2.0 * (s + w);
  }
  // 0.5 <= x < 1: split sqrt(z) into a high part with a short mantissa and a
  // correction, so that 2 * asin(sqrt(z)) keeps its last bits.
  const double z = (1.0 - x) * 0.5;
  const double s = std::sqrt(z);
  const double high_part = FromBits(Bits(s) & 0xffffffff00000000ull);
  const double c = (z - high_part * high_part) / (s + high_part);
  const double w = Ratio(z) * s + c;
  return 2.0 * (high_part + w);
}

}  // namespace mirol
