#include "smooth_render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "peel_constants.h"
#include "render_peel.h"

namespace mirol {
namespace {

// The shadow's darkening at the fold line at full strength.
constexpr float kShadowDepth = 0.6f;
// It fades to nothing over this many curl radii beyond the fold line.
constexpr double kShadowReach = 2.0;

// A pixel that lies wholly on one face of the curl is filtered with one
// bilinear tap while the sheet under it spans at most this much (the longer
// of its diagonals, column plus row span, in source pixels; 2 for a plain
// shift); beyond it the sheet is compressed and the pixel is filtered with
// taps along the fold's normal, one more than a tap for every kTapSpacing of
// span. Up to kInterpolatedSpan the taps' sheet points are interpolated
// between the corners'; beyond it (next to the fold and the band's far edge,
// where the sheet turns) each is worked out afresh.
constexpr double kSingleTapSpan = 2.2;
constexpr double kTapSpacing = 2.0;
constexpr int kMostLineTaps = 48;
constexpr double kInterpolatedSpan = 6.0;
// Pixels that a boundary crosses are sampled on a grid of this many points
// each way, or of kFineGrid where the sheet under them is compressed.
constexpr int kGrid = 4;
constexpr int kFineGrid = 8;
constexpr double kFineGridSpan = 6.0;
constexpr int32_t kFloorShift = 1 << 20;
// Whole pixels of the uncovered picture take the shadow from a table of this
// many steps over its reach (a step darkens by at most 0.04 of a level).
constexpr int kShadowSteps = 4096;
// Columns of corners worked out (and their sheet pixels fetched) ahead of
// the pixels drawn.
constexpr int32_t kStretch = 32;

// Arc cosine to within 2e-8 radians on [-1, 1] (Abramowitz and Stegun
// 4.4.46): the smooth style needs the curl's angle to a small fraction of a
// pixel, not to the last bit.
inline double ArcCosine(double x) {
  const double a = std::fabs(x);
  double p = -0.0012624911;
  p = p * a + 0.0066700901;
  p = p * a - 0.0170881256;
  p = p * a + 0.0308918810;
  p = p * a - 0.0501743046;
  p = p * a + 0.0889789874;
  p = p * a - 0.2145988016;
  p = p * a + 1.5707963050;
  const double t = std::sqrt(1.0 - a) * p;
  return x < 0.0 ? 3.141592653589793 - t : t;
}

// What the exact effect shows at one point of the region.
enum Kind : uint8_t {
  kOwnFirst,   // the outgoing picture at the point itself
  kOwnSecond,  // the incoming picture at the point itself
  kBack,       // the back of the sheet: the outgoing picture at (su, sv), darkened
  kFront,      // the rising front of the sheet: the outgoing picture at (su, sv)
};

struct Sample {
  double su, sv;  // sheet point in logical pixel units (kBack, kFront)
  double fd;      // foldDistance at the point (kOwnSecond, kBack)
  Kind kind;
};

// One of n taps along the fold's normal through a pixel's centre. The taps
// lie evenly in foldDistance, and foldDistance is fdU u + fdV v for every
// pixel alike, so their places and weights are the frame's, not the pixel's.
struct LineTap {
  double du, dv;            // offset from the pixel's centre
  double dfd;               // foldDistance there less the centre's
  double tl, tr, bl, br;    // weights of the pixel's corners at that offset
  float weight;             // how much of the pixel's area lies at that foldDistance
};

// The frame in logical pixel units: u grows with the logical column and v
// with the row, pixel (x, y) covering [x, x + 1) x [y, y + 1). The peel
// rectangle and its normalization are the exact renderer's taken in the
// limit of a fine grid: colPos = (u - left) / halfWidth - 1 and
// rowPos = v / halfHeight - 1.
struct Frame {
  int32_t width, height;
  double left, right, bottom;       // the sheet's square: u in [left, right], v in [0, bottom]
  double fdU, fdV, fdAt0;           // foldDistance = fdU u + fdV v + fdAt0
  double radius, inverseRadius, band;  // band = 2 curlRadius
  double normalU, normalV;          // a sheet offset of 1 along the fold normal, in pixels
  double edgeRow;                   // sv below this is past the sheet's edge strip
  float shadow;
  double shadowScale;  // 1 / the shadow's reach in foldDistance
  const uint16_t* shadowSteps;  // the shadow factor in 1/32768 at kShadowSteps even steps of the reach
  const uint8_t* first;
  const uint8_t* second;
  uint8_t* output;
  const LineTap* lineTaps;         // the taps for n taps start at lineTaps + lineTapStart[n]
  const int32_t* lineTapStart;
  ptrdiff_t base, stepX, stepY;  // offset of logical pixel (x, y): base + x stepX + y stepY
};

// The taps for every count from 2 to kMostLineTaps, with where each count's
// begin (start[n]). A tap's weight is the density of foldDistance over the
// pixel's square: a trapezoid, flat in the middle.
void MakeLineTaps(double fdU, double fdV, std::vector<LineTap>& taps, std::vector<int32_t>& start) {
  const double au = std::fabs(fdU), av = std::fabs(fdV);
  const double reach = au + av;
  const double flat = 0.5 * std::fabs(au - av);
  const double scale = reach / (fdU * fdU + fdV * fdV);
  start.assign(kMostLineTaps + 1, 0);
  for (int n = 2; n <= kMostLineTaps; ++n) {
    start[n] = static_cast<int32_t>(taps.size());
    for (int i = 0; i < n; ++i) {
      const double t = (i + 0.5) / n - 0.5;
      const double at = std::fabs(t) * reach;
      const double weight = at <= flat ? 1.0 : (0.5 * reach - at) / (0.5 * reach - flat);
      LineTap tap;
      tap.du = t * scale * fdU;
      tap.dv = t * scale * fdV;
      tap.dfd = t * reach;
      const double a = std::clamp(0.5 + tap.du, 0.0, 1.0), b = std::clamp(0.5 + tap.dv, 0.0, 1.0);
      tap.tl = (1.0 - a) * (1.0 - b);
      tap.tr = a * (1.0 - b);
      tap.bl = (1.0 - a) * b;
      tap.br = a * b;
      tap.weight = static_cast<float>(std::max(weight, 0.0));
      taps.push_back(tap);
    }
  }
}

inline ptrdiff_t Offset(const Frame& f, int32_t x, int32_t y) {
  return f.base + x * f.stepX + y * f.stepY;
}

inline bool OnSheet(const Frame& f, double su, double sv) {
  return su >= f.left && su <= f.right && sv >= 0.0 && sv <= f.bottom;
}

// The exact effect's decision at point (u, v), in the order the exact
// renderer tests: outside the peel rectangle, beyond the fold, beyond the
// band, the back face, the flat side of the axis line, the front face, the
// sheet's edge.
inline Sample Classify(const Frame& f, double u, double v) {
  Sample s{0.0, 0.0, 0.0, kOwnFirst};
  if (v > f.bottom || u < f.left) return s;
  const double fd = f.fdU * u + f.fdV * v + f.fdAt0;
  s.fd = fd;
  if (fd > 0.0) {
    s.kind = kOwnSecond;
    return s;
  }
  if (fd < -f.band) return s;
  const double angle = ArcCosine(std::max(-1.0, std::min(1.0, 1.0 + fd * f.inverseRadius)));
  // Offsets along the fold normal from the point to the two sheet points.
  const double back = f.radius * (angle + kQuarterTurn) - f.radius - fd;
  s.su = u + f.normalU * back;
  s.sv = v + f.normalV * back;
  if (OnSheet(f, s.su, s.sv)) {
    s.kind = kBack;
    return s;
  }
  if (fd < -f.radius) return s;
  const double front = f.radius * (kQuarterTurn - angle) - f.radius - fd;
  s.su = u + f.normalU * front;
  s.sv = v + f.normalV * front;
  if (OnSheet(f, s.su, s.sv)) {
    // A front-face point whose pixel lies outside the region shows the
    // point's own pixel instead.
    if (s.su >= 0.0 && s.su < f.width && s.sv >= 0.0 && s.sv < f.height) s.kind = kFront;
    return s;
  }
  if (s.sv < f.edgeRow) s.kind = kOwnSecond;
  return s;
}

// ShadowFactor with the frame's reach worked out once.
inline float Shadow(const Frame& f, double fd) {
  const double t = fd * f.shadowScale;
  if (!(t < 1.0)) return 1.0f;
  const double c = t > 0.0 ? t : 0.0;
  return static_cast<float>(1.0 - f.shadow * kShadowDepth * ((1.0 - c) * (1.0 - c) * (1.0 + 2.0 * c)));
}

inline int32_t BackShadeAt(const Frame& f, double fd) {
  return static_cast<int32_t>(std::fabs(1.0 + fd * f.inverseRadius) * kFullBackShade);
}

struct Sum {
  float c[3] = {0.0f, 0.0f, 0.0f};
  float weight = 0.0f;
};

// A source pixel weighed by weight, its colour scaled by shade (the shadow).
inline void AddPixel(Sum& sum, const uint8_t* p, float weight, float shade = 1.0f) {
  const float w = weight * shade;
  sum.c[0] += w * p[0];
  sum.c[1] += w * p[1];
  sum.c[2] += w * p[2];
  sum.weight += weight;
}

// The outgoing picture averaged over a source pixel's area centred on
// (su, sv): for a picture enlarged by replication that is bilinear
// interpolation between pixel centres. Each source byte is darkened by shade
// (floored at 0) before it is weighed, as the back face darkens it.
void AddSheet(const Frame& f, Sum& sum, double su, double sv, int32_t shade, float weight) {
  // Sheet points lie inside the square, at most a little outside the
  // region: shifted by kFloorShift, truncation is the floor there (and
  // compiles to one instruction where floor would be a call).
  const double fx = su - 0.5 + kFloorShift, fy = sv - 0.5 + kFloorShift;
  const int32_t ix = static_cast<int32_t>(fx) - kFloorShift;
  const int32_t iy = static_cast<int32_t>(fy) - kFloorShift;
  // The fractions in 1/256 of a pixel, the four weights summing to 65536.
  const int32_t wx = static_cast<int32_t>((fx - (ix + kFloorShift)) * 256.0);
  const int32_t wy = static_cast<int32_t>((fy - (iy + kFloorShift)) * 256.0);
  // Neighbours within the region are a step apart; at its borders the
  // nearest pixel stands in.
  const uint8_t *p00, *p10, *p01, *p11;
  if (ix >= 0 && ix + 1 < f.width && iy >= 0 && iy + 1 < f.height) {
    p00 = f.first + Offset(f, ix, iy);
    p10 = p00 + f.stepX;
    p01 = p00 + f.stepY;
    p11 = p01 + f.stepX;
  } else {
    const int32_t xa = std::clamp(ix, 0, f.width - 1), xb = std::clamp(ix + 1, 0, f.width - 1);
    const int32_t ya = std::clamp(iy, 0, f.height - 1), yb = std::clamp(iy + 1, 0, f.height - 1);
    p00 = f.first + Offset(f, xa, ya);
    p10 = f.first + Offset(f, xb, ya);
    p01 = f.first + Offset(f, xa, yb);
    p11 = f.first + Offset(f, xb, yb);
  }
  const int32_t w00 = (256 - wx) * (256 - wy), w10 = wx * (256 - wy);
  const int32_t w01 = (256 - wx) * wy, w11 = wx * wy;
  const float scale = weight * (1.0f / 65536.0f);
  for (int i = 0; i < 3; ++i) {
    const int32_t v = w00 * std::max(0, p00[i] - shade) + w10 * std::max(0, p10[i] - shade) +
                      w01 * std::max(0, p01[i] - shade) + w11 * std::max(0, p11[i] - shade);
    sum.c[i] += scale * static_cast<float>(v);
  }
  sum.weight += weight;
}

// One sample of pixel (x, y).
void AddSample(const Frame& f, Sum& sum, const Sample& s, int32_t x, int32_t y, float weight) {
  switch (s.kind) {
    case kOwnFirst:
      AddPixel(sum, f.first + Offset(f, x, y), weight);
      break;
    case kOwnSecond:
      AddPixel(sum, f.second + Offset(f, x, y), weight, Shadow(f, s.fd));
      break;
    case kBack:
      AddSheet(f, sum, s.su, s.sv, BackShadeAt(f, s.fd), weight);
      break;
    case kFront:
      AddSheet(f, sum, s.su, s.sv, 0, weight);
      break;
  }
}

inline void Store(const Sum& sum, float weight, uint8_t* to) {
  const float scale = 1.0f / weight;
  for (int i = 0; i < 3; ++i) {
    const float v = sum.c[i] * scale + 0.5f;
    to[i] = static_cast<uint8_t>(v >= 255.0f ? 255.0f : (v <= 0.0f ? 0.0f : v));
  }
}

// A whole pixel of the incoming picture at foldDistance fd, shadowed.
inline void StoreShadowed(const Frame& f, int32_t x, int32_t y, double fd) {
  const uint8_t* from = f.second + Offset(f, x, y);
  uint8_t* to = f.output + Offset(f, x, y);
  const double t = fd * f.shadowScale * kShadowSteps;
  if (!(t < kShadowSteps)) {
    std::memcpy(to, from, 3);
    return;
  }
  const uint32_t factor = f.shadowSteps[t > 0.0 ? static_cast<int32_t>(t) : 0];
  for (int i = 0; i < 3; ++i) to[i] = static_cast<uint8_t>((from[i] * factor + 16384) >> 15);
}

inline double SheetSpan(const Sample& a, const Sample& b) {
  return std::fabs(a.su - b.su) + std::fabs(a.sv - b.sv);
}

// Pixel (x, y) with its four corner samples (top-left, top-right,
// bottom-left, bottom-right).
void SmoothPixel(const Frame& f, int32_t x, int32_t y, const Sample& tl, const Sample& tr,
                 const Sample& bl, const Sample& br) {
  uint8_t* to = f.output + Offset(f, x, y);
  const Kind kind = tl.kind;
  const bool whole = tr.kind == kind && bl.kind == kind && br.kind == kind;
  // foldDistance is linear, so its value at the centre is the mean of a diagonal's.
  const double centreFd = 0.5 * (tl.fd + br.fd);
  if (whole && kind == kOwnFirst) {
    std::memcpy(to, f.first + Offset(f, x, y), 3);
    return;
  }
  if (whole && kind == kOwnSecond) {
    StoreShadowed(f, x, y, centreFd);
    return;
  }
  Sum sum;
  double span = 0.0;
  if (whole) {
    span = std::max(SheetSpan(tl, br), SheetSpan(tr, bl));
    if (span <= kSingleTapSpan) {
      // The sheet under the pixel is shifted, hardly stretched: one tap at
      // the centre's sheet point gives its average.
      const double su = 0.25 * (tl.su + tr.su + bl.su + br.su);
      const double sv = 0.25 * (tl.sv + tr.sv + bl.sv + br.sv);
      AddSheet(f, sum, su, sv, kind == kBack ? BackShadeAt(f, centreFd) : 0, 1.0f);
      Store(sum, sum.weight, to);
      return;
    }
    // Compressed sheet: taps along the fold's normal, spaced evenly in
    // foldDistance and weighed by how much of the pixel's area lies at each
    // foldDistance (a trapezoid: the spread of fdU u + fdV v over the square).
    // Where the sheet is only moderately compressed its point varies nearly
    // linearly over the pixel, and each tap's is interpolated between the
    // corners'; beyond that each is worked out afresh.
    const bool interpolate = span <= kInterpolatedSpan;
    const int count = std::min(kMostLineTaps, static_cast<int>(std::ceil(span / kTapSpacing)) + 1);
    const LineTap* taps = f.lineTaps + f.lineTapStart[count];
    for (int i = 0; i < count; ++i) {
      const LineTap& t = taps[i];
      if (!interpolate) {
        const Sample s = Classify(f, x + 0.5 + t.du, y + 0.5 + t.dv);
        AddSample(f, sum, s, x, y, t.weight);
        continue;
      }
      const double su = t.tl * tl.su + t.tr * tr.su + t.bl * bl.su + t.br * br.su;
      const double sv = t.tl * tl.sv + t.tr * tr.sv + t.bl * bl.sv + t.br * br.sv;
      const int32_t shade = kind == kBack ? BackShadeAt(f, centreFd + t.dfd) : 0;
      AddSheet(f, sum, su, sv, shade, t.weight);
    }
    Store(sum, sum.weight, to);
    return;
  }
  // A boundary crosses the pixel: sample it on a grid, finer where the
  // faces' sheet is compressed.
  for (const Sample* a : {&tl, &tr, &bl, &br})
    for (const Sample* b : {&tl, &tr, &bl, &br})
      if (a->kind == b->kind && (a->kind == kBack || a->kind == kFront))
        span = std::max(span, SheetSpan(*a, *b));
  const int n = span > kFineGridSpan ? kFineGrid : kGrid;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const Sample s = Classify(f, x + (i + 0.5) / n, y + (j + 0.5) / n);
      AddSample(f, sum, s, x, y, 1.0f);
    }
  }
  Store(sum, sum.weight, to);
}

inline void Prefetch(const Frame& f, const Sample& s) {
  const int32_t x = std::clamp(static_cast<int32_t>(s.su), 0, f.width - 1);
  const int32_t y = std::clamp(static_cast<int32_t>(s.sv - 0.5), 0, f.height - 1);
  const uint8_t* p = f.first + Offset(f, x, y);
  __builtin_prefetch(p);
  __builtin_prefetch(p + f.stepY);
}

void CopyRun(const Frame& f, const uint8_t* from, int32_t y, int32_t x0, int32_t x1) {
  // Logical columns x0..x1-1; stored, they run backwards when mirrored.
  if (x1 <= x0) return;
  const int32_t lo = f.stepX > 0 ? x0 : x1 - 1;
  const ptrdiff_t at = Offset(f, lo, y);
  std::memcpy(f.output + at, from + at, static_cast<size_t>(x1 - x0) * 3);
}

// The first column from which a pixel's foldDistance, at its lowest, exceeds
// level; columns are clamped to 0..width.
int32_t FirstColumnAbove(const Frame& f, double level, double v) {
  const double x = std::floor((level - f.fdV * v - f.fdAt0) / f.fdU) + 1.0;
  return static_cast<int32_t>(std::max(0.0, std::min(static_cast<double>(f.width), x)));
}

void RenderRows(const Frame& f) {
  std::vector<Sample> top(static_cast<size_t>(f.width) + 1), bottom(top.size());
  // Columns of `bottom` worked out for the previous row: its lower corners
  // are this row's upper ones.
  int32_t knownBegin = 0, knownEnd = 0;
  const double shadowReach = f.shadow > 0.0f ? kShadowReach * f.radius : 0.0;
  for (int32_t y = 0; y < f.height; ++y) {
    if (y >= f.bottom) {
      CopyRun(f, f.first, y, 0, f.width);
      continue;
    }
    // Columns left of the band: the pixel's highest foldDistance (at its
    // top-right corner) is below -band. Right of it: its lowest (bottom-left
    // corner) is above 0; a row that the peel rectangle's lower edge crosses
    // is worked out to its end. One column of margin each side.
    int32_t begin = FirstColumnAbove(f, -f.band, y) - 2;
    int32_t end = y + 1 > f.bottom ? f.width : FirstColumnAbove(f, 0.0, y + 1) + 1;
    int32_t shadowEnd = FirstColumnAbove(f, shadowReach, y + 1) + 1;
    begin = std::max(0, begin);
    end = std::min(f.width, std::max(end, begin));
    shadowEnd = std::min(f.width, std::max(shadowEnd, end));
    CopyRun(f, f.first, y, 0, begin);
    std::swap(top, bottom);
    if (end > begin) {
      // Corners are worked out a stretch ahead of the pixels that use them.
      // The sheet pixels lie scattered over the outgoing picture, a source
      // row or more apart from one column to the next, so each stretch's are
      // fetched while the stretch before it is drawn, close enough to stay
      // in the nearest cache.
      int32_t classified = begin;
      auto classifyTo = [&](int32_t to) {
        for (; classified < to; ++classified) {
          const int32_t x = classified;
          if (x < knownBegin || x >= knownEnd) top[x] = Classify(f, x, y);
          bottom[x] = Classify(f, x, y + 1);
          if (top[x].kind >= kBack) Prefetch(f, top[x]);
          if (bottom[x].kind >= kBack) Prefetch(f, bottom[x]);
        }
      };
      for (int32_t x0 = begin; x0 < end; x0 += kStretch) {
        const int32_t x1 = std::min(end, x0 + kStretch);
        classifyTo(std::min(end + 1, x1 + 1 + kStretch));
        for (int32_t x = x0; x < x1; ++x)
          SmoothPixel(f, x, y, top[x], top[x + 1], bottom[x], bottom[x + 1]);
      }
      knownBegin = begin;
      knownEnd = end + 1;
    } else {
      knownBegin = knownEnd = 0;
    }
    for (int32_t x = end; x < shadowEnd; ++x) {
      const double fd = f.fdU * (x + 0.5) + f.fdV * (y + 0.5) + f.fdAt0;
      StoreShadowed(f, x, y, fd);
    }
    CopyRun(f, f.second, y, shadowEnd, f.width);
  }
}

}  // namespace

float ShadowFactor(double foldDistance, double curlRadius, float shadow) {
  if (!(shadow > 0.0f)) return 1.0f;
  const double t = std::max(0.0, foldDistance / (kShadowReach * curlRadius));
  if (t >= 1.0) return 1.0f;
  // 1 - smoothstep: darkest at the fold, level at both ends.
  const double fade = (1.0 - t) * (1.0 - t) * (1.0 + 2.0 * t);
  return static_cast<float>(1.0 - std::min(1.0f, shadow) * kShadowDepth * fade);
}

void RenderSmoothPeel(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                      int32_t regionWidth, int32_t regionHeight, int32_t rowStride,
                      float peelPercent, float curlDegrees, int32_t peelCorner, float shadow) {
  if (regionWidth <= 0 || regionHeight <= 0) return;
  const CornerLayout layout = MakeCornerLayout(peelCorner, regionWidth, regionHeight, rowStride, 3);
  const PeelGeometry g = SetUpPeel(regionWidth, regionHeight, peelPercent, curlDegrees);
  Frame f{};
  f.width = regionWidth;
  f.height = regionHeight;
  f.first = firstImage;
  f.second = secondImage;
  f.output = output;
  f.stepX = layout.mirrorColumns ? -3 : 3;
  f.stepY = layout.mirrorRows ? -static_cast<ptrdiff_t>(rowStride) : rowStride;
  f.base = (layout.mirrorColumns ? static_cast<ptrdiff_t>(regionWidth - 1) * 3 : 0) +
           (layout.mirrorRows ? static_cast<ptrdiff_t>(regionHeight - 1) * rowStride : 0);
  f.shadow = std::isnan(shadow) ? 0.0f : std::max(0.0f, std::min(1.0f, shadow));

  // The peel rectangle before the exact renderer truncates it to whole pixels.
  f.bottom = (0.01 * g.peelExtent) * regionHeight;
  f.left = (g.peelExtent * -0.01 + 1.0) * regionWidth;
  f.right = regionWidth;
  const double halfWidth = 0.5 * (f.right - f.left), halfHeight = 0.5 * f.bottom;
  if (!(halfWidth > 0.0) || !(halfHeight > 0.0) || !(g.curlRadius > 0.0)) {
    // A peel that has not started yet.
    for (int32_t y = 0; y < regionHeight; ++y) CopyRun(f, f.first, y, 0, regionWidth);
    return;
  }
  f.radius = g.curlRadius;
  f.shadowScale = f.shadow > 0.0f ? 1.0 / (kShadowReach * g.curlRadius) : 0.0;
  f.inverseRadius = 1.0 / g.curlRadius;
  f.band = 2.0 * g.curlRadius;
  // foldDistance = colPos sinFold + (1 - rowPos) cosFold - sinFold.
  f.fdU = g.sinFold / halfWidth;
  f.fdV = -g.cosFold / halfHeight;
  f.fdAt0 = -f.left * f.fdU - 2.0 * g.sinFold + 2.0 * g.cosFold;
  f.normalU = g.sinFold * halfWidth;
  f.normalV = -g.cosFold * halfHeight;
  f.edgeRow = (1.0 - kEdgeStrip) * halfHeight;
  std::vector<uint16_t> shadowSteps(kShadowSteps);
  for (int i = 0; i < kShadowSteps; ++i)
    shadowSteps[static_cast<size_t>(i)] = static_cast<uint16_t>(
        std::lround(32768.0 * Shadow(f, (i + 0.5) / (kShadowSteps * f.shadowScale))));
  f.shadowSteps = shadowSteps.data();
  std::vector<LineTap> lineTaps;
  std::vector<int32_t> lineTapStart;
  MakeLineTaps(f.fdU, f.fdV, lineTaps, lineTapStart);
  f.lineTaps = lineTaps.data();
  f.lineTapStart = lineTapStart.data();
  RenderRows(f);
}

}  // namespace mirol
