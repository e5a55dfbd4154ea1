// The smooth style's aimed geometry (smooth_render.h, 1 to 6): the frame's
// direction, fold and curl settled, and its sheet and point rules placed
// for the row loop, which draws it as it draws the corner's.
#include <algorithm>
#include <cmath>
#include <limits>

#include "render_peel.h"
#include "smooth_filter.h"

namespace mirol {
namespace smooth {

AimedSheet AimSheet(const SmoothAim& aim, int32_t width, int32_t height, float peelPercent, float curlDegrees,
                    int32_t peelCorner) {
  const PeelGeometry g = SetUpPeel(width, height, peelPercent, curlDegrees);
  AimedSheet a{};
  a.sampleWidth = aim.sampleWidth > 0.0 ? aim.sampleWidth : 1.0;
  a.sampleHeight = aim.sampleHeight > 0.0 ? aim.sampleHeight : 1.0;
  // The picture's size in its own pixels.
  const double w = width * a.sampleWidth, h = height * a.sampleHeight;
  // |dx| and |dy| of the direction of travel (1); the mirroring brings dx
  // to the left and dy downwards.
  double across = 0.0, down = 0.0;
  if (aim.aimed) {
    double turn = std::fmod(aim.angle, 360.0);
    if (turn < 0.0) turn += 360.0;
    if (turn >= 360.0) turn -= 360.0;
    // The angle folded to 0..90 degrees from the horizontal, so that an angle
    // and its mirror images (180 - angle, -angle) take the same numbers.
    const double half = turn < 180.0 ? turn : turn - 180.0;
    const double reference = half <= 90.0 ? half : 180.0 - half;
    const double radians = reference * (3.14159265358979323846 / 180.0);
    across = reference == 90.0 ? 0.0 : std::cos(radians);
    down = reference == 0.0 ? 0.0 : std::sin(radians);
    const bool rightwards = turn < 90.0 || turn > 270.0, upwards = turn > 180.0;
    a.peelCorner = rightwards ? (upwards ? kPeelMirrorBoth : kPeelMirrorColumns)
                              : (upwards ? kPeelMirrorRows : kPeelAsStored);
  } else {
    // The corner's own fold across this picture (6).
    across = h * g.sinFold;
    down = w * g.cosFold;
    const double length = std::sqrt(across * across + down * down);
    across /= length;
    down /= length;
    a.peelCorner = peelCorner;
  }
  a.du = -across;
  a.dv = down;
  // In the logical layout the first corner along the direction is the top
  // right, the last the bottom left (2).
  const double sMin = w * a.du, sMax = h * a.dv;
  a.fold = sMin + 0.01 * static_cast<double>(peelPercent) * (sMax - sMin);
  // The radius (3): constant, or the module's along its fold's normal.
  if (aim.radius > 0.0 && aim.radius <= 0.5) {
    a.radius = aim.radius * std::sqrt(w * w + h * h);
  } else {
    const double halfExtent = 0.5 * (0.01 * g.peelExtent);
    a.radius = g.curlRadius * halfExtent /
               std::sqrt(g.sinFold * g.sinFold / (w * w) + g.cosFold * g.cosFold / (h * h));
  }
  // A curl too thin to see still divides: kept above a millionth of a pixel.
  a.radius = std::max(a.radius, 1e-6);
  return a;
}

void PlaceAimedSheet(Frame& f, const AimedSheet& a, float strength) {
  const auto single = [](double value) { return static_cast<float>(value); };
  f.left = 0.0;
  f.right = f.width;
  f.bottom = f.height;
  // foldDistance = c - (du x + dv y) in the picture's pixels, x = u
  // sampleWidth and y = v sampleHeight. The row loop finds a row's band by
  // dividing by fdU: a fold that travels straight down (fdU 0) is tilted by
  // a billionth of a pixel a pixel, which no pixel shows.
  f.fdU = std::max(-a.du * a.sampleWidth, 1e-9);
  f.fdV = -a.dv * a.sampleHeight;
  // A sheet point moves against the direction of travel, in the frame's
  // pixels: foldDistance rises by 1 for each unit along it.
  const double normalU = -a.du / a.sampleWidth, normalV = -a.dv / a.sampleHeight;
  f.fdAt0 = a.fold;
  f.radius = a.radius;
  f.band = 2.0 * a.radius;
  f.shadowed = strength > 0.0f;
  f.shadow = ShadowCurveFor(a.radius, strength);
  const float infinity = std::numeric_limits<float>::infinity();
  // The sheet is the whole picture: no point lies outside it, and a front
  // face whose sheet point is off the picture shows the point's own
  // outgoing pixel (edgeRow below every row). Along a row the back face's
  // sheet point moves left only where the direction's column part, squared,
  // is at least 1/2 (the back face's offset falls at least twice as fast
  // as foldDistance rises).
  f.rules = PointRules{single(f.fdU),     single(f.fdV),       single(f.fdAt0),    0.0f,
                       single(f.right),   single(f.bottom),    -infinity,          single(f.width),
                       single(f.height),  single(f.radius),    single(1.0 / f.radius), single(f.band),
                       single(normalU),   single(normalV),
                       a.du * a.du >= 0.5 ? single(f.right) : infinity};
}

}  // namespace smooth
}  // namespace mirol
