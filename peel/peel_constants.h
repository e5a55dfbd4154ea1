// Constants of the curl that more than one renderer uses: the exact per-pixel
// rules, the band lanes and the smooth style all take them from here.
#pragma once

#include "pixel_size.h"

namespace MIROL_PEEL_NAMESPACE {

// The quarter turn as the effect takes it (a little less than pi / 2): the
// arc from the axis line to the back- and front-face points is measured
// from it.
constexpr double kQuarterTurn = 1.570795;

// kQuarterTurn - 1 as evaluated in double: added to the curl angle in radians
// when the curl's radius is formed, and the shortest arc from the fold line to
// the back-face point, in curl radii.
constexpr double kCurlBase = 0.5707949999999999;
static_assert(kCurlBase == kQuarterTurn - 1.0, "one value");

// Along the sheet's edge rowPos = -1, front-face points less than this far
// beyond it keep the outgoing image; beyond it the incoming image shows.
constexpr double kEdgeStrip = 1.008;

// Darkening of the sheet's back where the curl stands upright, in levels.
constexpr double kFullBackShade = 40.0;

}  // namespace mirol
