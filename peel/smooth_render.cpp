#include "smooth_render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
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
static_assert(kMostLineTaps <= kFineGrid * kFineGrid, "a pixel's taps fit its samples");
// Whole pixels of the uncovered picture take the shadow from a table of this
// many steps over its reach (a step darkens by at most 0.04 of a level).
constexpr int kShadowSteps = 4096;

// Arc cosine on [-1, 1] (Abramowitz and Stegun 4.4.46, within 2e-8 radians,
// evaluated in single precision: within 5e-7), branch free so that
// points are classified with vector instructions. The smooth style needs the
// curl's angle to a small fraction of a pixel, not to the last bit.
inline float ArcCosineF(float x) {
  const float a = std::fabs(x);
  float p = -0.0012624911f;
  p = p * a + 0.0066700901f;
  p = p * a - 0.0170881256f;
  p = p * a + 0.0308918810f;
  p = p * a - 0.0501743046f;
  p = p * a + 0.0889789874f;
  p = p * a - 0.2145988016f;
  p = p * a + 1.5707963050f;
  const float t = std::sqrt(1.0f - a) * p;
  return x < 0.0f ? 3.14159265f - t : t;
}

// What the exact effect shows at one point of the region.
enum Kind : uint8_t {
  kOwnFirst,   // the outgoing picture at the point itself
  kOwnSecond,  // the incoming picture at the point itself
  kBack,       // the back of the sheet: the outgoing picture at (su, sv), darkened
  kFront,      // the rising front of the sheet: the outgoing picture at (su, sv)
};

// Points classified together (a row of corners, a pixel's samples), one
// entry a point, as separate arrays for vector instructions: kind, the
// sheet point in logical pixel units (kBack, kFront) and foldDistance
// (kOwnSecond, kBack).
struct Points {
  std::vector<float> su, sv, fd;
  std::vector<int32_t> kind;
  explicit Points(size_t n) : su(n), sv(n), fd(n), kind(n) {}
};

// The frame's constants for classifying points, in single precision.
struct PointRules {
  float fdU, fdV, fdAt0;
  float left, right, bottom, edgeRow, width, height;
  float radius, inverseRadius, band, normalU, normalV;
  float lastPairU, lastPairV;  // the highest left or upper pixel centre of a pair, less a hair
};

// One of n taps along the fold's normal through a pixel's centre. The taps
// lie evenly in foldDistance, and foldDistance is fdU u + fdV v for every
// pixel alike, so their places and weights are the frame's, not the pixel's.
struct LineTap {
  double du, dv;            // offset from the pixel's centre
  float dfd;                // foldDistance there less the centre's
  float tl, tr, bl, br;     // weights of the pixel's corners at that offset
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
  PointRules rules;
  const uint16_t* shadowSteps;  // the shadow factor in 1/32768 at kShadowSteps even steps of the reach
  const uint8_t* first;
  // The highest offset of a pixel pair's upper or lower left pixel (in
  // logical columns) from which AddSheet reads the pair 4 bytes a pixel
  // within the outgoing picture's bytes.
  ptrdiff_t lastWholeRead;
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
      tap.dfd = static_cast<float>(t * reach);
      const double a = std::clamp(0.5 + tap.du, 0.0, 1.0), b = std::clamp(0.5 + tap.dv, 0.0, 1.0);
      tap.tl = static_cast<float>((1.0 - a) * (1.0 - b));
      tap.tr = static_cast<float>(a * (1.0 - b));
      tap.bl = static_cast<float>((1.0 - a) * b);
      tap.br = static_cast<float>(a * b);
      tap.weight = static_cast<float>(std::max(weight, 0.0));
      taps.push_back(tap);
    }
  }
}

inline ptrdiff_t Offset(const Frame& f, int32_t x, int32_t y) {
  return f.base + x * f.stepX + y * f.stepY;
}

// The exact effect's decision at point (u, v), foldDistance fd there: in
// the order the exact renderer tests, outside the peel rectangle, beyond the
// fold, beyond the band, the back face, the flat side of the axis line, the
// front face (a point whose sheet pixel lies outside the region shows its
// own pixel instead), the sheet's edge. Worked out with bitwise tests and
// selects in the reverse order, so that loops over points have no branches.
inline void ClassifyPoint(const PointRules& r, float u, float v, float fd, Points& out, size_t i) {
  const float angle = ArcCosineF(std::max(-1.0f, std::min(1.0f, 1.0f + fd * r.inverseRadius)));
  // Offsets along the fold normal from the point to the two sheet points.
  const float quarterTurn = static_cast<float>(kQuarterTurn);
  const float back = r.radius * (angle + quarterTurn) - r.radius - fd;
  const float backU = u + r.normalU * back, backV = v + r.normalV * back;
  const float front = r.radius * (quarterTurn - angle) - r.radius - fd;
  const float frontU = u + r.normalU * front, frontV = v + r.normalV * front;
  const bool onBack = (backU >= r.left) & (backU <= r.right) & (backV >= 0.0f) & (backV <= r.bottom);
  const bool onFront = (frontU >= r.left) & (frontU <= r.right) & (frontV >= 0.0f) & (frontV <= r.bottom);
  const bool frontInRegion = (frontU >= 0.0f) & (frontU < r.width) & (frontV >= 0.0f) & (frontV < r.height);
  int32_t kind = frontV < r.edgeRow ? kOwnSecond : kOwnFirst;
  kind = onFront ? (frontInRegion ? kFront : kOwnFirst) : kind;
  kind = fd < -r.radius ? kOwnFirst : kind;
  kind = onBack ? kBack : kind;
  kind = fd < -r.band ? kOwnFirst : kind;
  kind = fd > 0.0f ? kOwnSecond : kind;
  kind = ((v > r.bottom) | (u < r.left)) ? kOwnFirst : kind;
  out.kind[i] = kind;
  out.su[i] = onBack ? backU : frontU;
  out.sv[i] = onBack ? backV : frontV;
  out.fd[i] = fd;
}

// Points (u[i], v[i]) for i below n, into out.
void ClassifyPoints(const PointRules& r, const float* u, const float* v, int n, Points& out) {
  for (int i = 0; i < n; ++i) ClassifyPoint(r, u[i], v[i], r.fdU * u[i] + r.fdV * v[i] + r.fdAt0, out, i);
}

// ShadowFactor with the frame's reach worked out once.
inline float Shadow(const Frame& f, double fd) {
  const double t = fd * f.shadowScale;
  if (!(t < 1.0)) return 1.0f;
  const double c = t > 0.0 ? t : 0.0;
  return static_cast<float>(1.0 - f.shadow * kShadowDepth * ((1.0 - c) * (1.0 - c) * (1.0 + 2.0 * c)));
}

inline int32_t BackShadeAt(const Frame& f, float fd) {
  return static_cast<int32_t>(std::fabs(1.0f + fd * f.rules.inverseRadius) * static_cast<float>(kFullBackShade));
}

// Small vectors (the compiler's vector extensions, for every target): a
// pixel's three bytes and one unused, worked on at once.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint16_t Words8 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef float Floats4 __attribute__((vector_size(16)));

// A weighed sum of colours; the fourth lane is unused.
struct Sum {
  Floats4 c = {0.0f, 0.0f, 0.0f, 0.0f};
  float weight = 0.0f;
};

// A source pixel weighed by weight, its colour scaled by shade (the shadow).
inline void AddPixel(Sum& sum, const uint8_t* p, float weight, float shade = 1.0f) {
  const float w = weight * shade;
  sum.c += Floats4{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), 0.0f} * w;
  sum.weight += weight;
}

// The outgoing picture averaged over a source pixel's area centred on
// (su, sv): for a picture enlarged by replication that is bilinear
// interpolation between pixel centres. Each source byte is darkened by shade
// (floored at 0) before it is weighed, as the back face darkens it.
// A pixel's three bytes at p, read as 4 bytes where wide (the fourth
// unused) and else one by one.
inline int32_t PixelWord(const uint8_t* p, bool wide) {
  int32_t word;
  if (wide) std::memcpy(&word, p, 4);
  else word = p[0] | p[1] << 8 | p[2] << 16;
  return word;
}

// A pixel's bytes less darken, floored at 0.
inline Floats4 Darkened(int32_t word, const Bytes16& darken) {
  Bytes16 bytes = (Bytes16)Ints4{word, 0, 0, 0};
  bytes -= bytes < darken ? bytes : darken;
  // Bytes widened by interleaving with zeros (one instruction each on
  // common targets; an element-wise conversion is not).
  const Bytes16 noBytes = {};
  const Words8 words = (Words8)__builtin_shufflevector(bytes, noBytes, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5,
                                                         21, 6, 22, 7, 23);
  const Words8 noWords = {};
  const Ints4 ints = (Ints4)__builtin_shufflevector(words, noWords, 0, 8, 1, 9, 2, 10, 3, 11);
  return __builtin_convertvector(ints, Floats4);
}

// The outgoing picture averaged over a source pixel's area centred on
// (su, sv): for a picture enlarged by replication that is bilinear
// interpolation between pixel centres. Each source byte is darkened by shade
// (floored at 0) before it is weighed, as the back face darkens it.
inline void AddSheet(const Frame& f, Sum& sum, float su, float sv, int32_t shade, float weight) {
  // The pair of columns and of rows around the point, and the fractions
  // between them. At the region's borders the nearest pixel stands in: the
  // point is kept a hair inside the last pixel centres (the weight on a
  // pixel beyond them below 1/500).
  const float fx = std::min(std::max(su - 0.5f, 0.0f), f.rules.lastPairU);
  const float fy = std::min(std::max(sv - 0.5f, 0.0f), f.rules.lastPairV);
  const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
  // The pair's second column and row (the first again at the region's
  // last); pixels are read 4 bytes at a time but where that would pass the
  // end of the picture's bytes.
  const ptrdiff_t at = Offset(f, ix, iy);
  const ptrdiff_t right = ix + 1 < f.width ? f.stepX : 0;
  const ptrdiff_t down = iy + 1 < f.height ? f.stepY : 0;
  const bool wide = std::max(at, at + down) <= f.lastWholeRead;
  const uint8_t* const p00 = f.first + at;
  const uint8_t* const p01 = p00 + down;
  const float x1 = fx - static_cast<float>(ix), x0 = 1.0f - x1;
  const float y1 = fy - static_cast<float>(iy), y0 = 1.0f - y1;
  const Bytes16 darken = Bytes16{} + static_cast<uint8_t>(shade);
  const Floats4 v = Darkened(PixelWord(p00, wide), darken) * (x0 * y0) +
                    Darkened(PixelWord(p00 + right, wide), darken) * (x1 * y0) +
                    Darkened(PixelWord(p01, wide), darken) * (x0 * y1) +
                    Darkened(PixelWord(p01 + right, wide), darken) * (x1 * y1);
  sum.c += v * weight;
  sum.weight += weight;
}

// Sample i of pixel (x, y).
void AddSample(const Frame& f, Sum& sum, const Points& s, int i, int32_t x, int32_t y, float weight) {
  switch (s.kind[i]) {
    case kOwnFirst:
      AddPixel(sum, f.first + Offset(f, x, y), weight);
      break;
    case kOwnSecond:
      AddPixel(sum, f.second + Offset(f, x, y), weight, Shadow(f, s.fd[i]));
      break;
    case kBack:
      AddSheet(f, sum, s.su[i], s.sv[i], BackShadeAt(f, s.fd[i]), weight);
      break;
    case kFront:
      AddSheet(f, sum, s.su[i], s.sv[i], 0, weight);
      break;
  }
}

inline void Store(const Sum& sum, float weight, uint8_t* to) {
  const Floats4 zero = {0.0f, 0.0f, 0.0f, 0.0f}, top = {255.0f, 255.0f, 255.0f, 255.0f};
  Floats4 v = sum.c * (1.0f / weight) + 0.5f;
  v = v < zero ? zero : v;
  v = v > top ? top : v;
  const Ints4 bytes = __builtin_convertvector(v, Ints4);
  for (int i = 0; i < 3; ++i) to[i] = static_cast<uint8_t>(bytes[i]);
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

// The corners (x, y), x from x0 to x1 - 1: a row of pixels' upper corners.
void ClassifyCorners(const Frame& f, int32_t y, int32_t x0, int32_t x1, Points& row) {
  const PointRules& r = f.rules;
  const float v = static_cast<float>(y);
  const float fdAtRow = static_cast<float>(f.fdV * y + f.fdAt0);
  for (int32_t x = x0; x < x1; ++x) {
    const float u = static_cast<float>(x);
    ClassifyPoint(r, u, v, fdAtRow + r.fdU * u, row, static_cast<size_t>(x));
  }
}

// One corner of a pixel, read from its row.
struct Corner {
  float su, sv, fd;
  int32_t kind;
};

inline Corner CornerAt(const Points& row, int32_t x) {
  return Corner{row.su[x], row.sv[x], row.fd[x], row.kind[x]};
}

inline float SheetSpan(const Corner& a, const Corner& b) {
  return std::fabs(a.su - b.su) + std::fabs(a.sv - b.sv);
}

// A pixel that a boundary crosses: sampled on a grid, finer where the faces'
// sheet is compressed.
void SamplePixel(const Frame& f, int32_t x, int32_t y, const Corner (&corners)[4], Points& samples) {
  float span = 0.0f;
  for (const Corner& a : corners)
    for (const Corner& b : corners)
      if (a.kind == b.kind && (a.kind == kBack || a.kind == kFront)) span = std::max(span, SheetSpan(a, b));
  const int n = span > kFineGridSpan ? kFineGrid : kGrid;
  float u[kFineGrid * kFineGrid], v[kFineGrid * kFineGrid];
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      u[j * n + i] = static_cast<float>(x + (i + 0.5) / n);
      v[j * n + i] = static_cast<float>(y + (j + 0.5) / n);
    }
  }
  ClassifyPoints(f.rules, u, v, n * n, samples);
  Sum sum;
  for (int i = 0; i < n * n; ++i) AddSample(f, sum, samples, i, x, y, 1.0f);
  Store(sum, sum.weight, f.output + Offset(f, x, y));
}

// Pixel (x, y) with its four corners (top-left, top-right, bottom-left,
// bottom-right).
void SmoothPixel(const Frame& f, int32_t x, int32_t y, const Points& top, const Points& bottom,
                 Points& samples) {
  const int32_t kind = top.kind[x];
  if (top.kind[x + 1] != kind || bottom.kind[x] != kind || bottom.kind[x + 1] != kind) {
    const Corner corners[4] = {CornerAt(top, x), CornerAt(top, x + 1), CornerAt(bottom, x),
                               CornerAt(bottom, x + 1)};
    SamplePixel(f, x, y, corners, samples);
    return;
  }
  uint8_t* to = f.output + Offset(f, x, y);
  if (kind == kOwnFirst) {
    std::memcpy(to, f.first + Offset(f, x, y), 3);
    return;
  }
  // foldDistance is linear, so its value at the centre is the mean of a diagonal's.
  const float centreFd = 0.5f * (top.fd[x] + bottom.fd[x + 1]);
  if (kind == kOwnSecond) {
    StoreShadowed(f, x, y, centreFd);
    return;
  }
  const Corner tl = CornerAt(top, x), tr = CornerAt(top, x + 1);
  const Corner bl = CornerAt(bottom, x), br = CornerAt(bottom, x + 1);
  Sum sum;
  const float span = std::max(SheetSpan(tl, br), SheetSpan(tr, bl));
  if (span <= kSingleTapSpan) {
    // The sheet under the pixel is shifted, hardly stretched: one tap at
    // the centre's sheet point gives its average.
    const float su = 0.25f * (tl.su + tr.su + bl.su + br.su);
    const float sv = 0.25f * (tl.sv + tr.sv + bl.sv + br.sv);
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
  if (!interpolate) {
    float u[kMostLineTaps], v[kMostLineTaps];
    for (int i = 0; i < count; ++i) {
      u[i] = static_cast<float>(x + 0.5 + taps[i].du);
      v[i] = static_cast<float>(y + 0.5 + taps[i].dv);
    }
    ClassifyPoints(f.rules, u, v, count, samples);
    for (int i = 0; i < count; ++i) AddSample(f, sum, samples, i, x, y, taps[i].weight);
    Store(sum, sum.weight, to);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const LineTap& t = taps[i];
    const float su = t.tl * tl.su + t.tr * tr.su + t.bl * bl.su + t.br * br.su;
    const float sv = t.tl * tl.sv + t.tr * tr.sv + t.bl * bl.sv + t.br * br.sv;
    const int32_t shade = kind == kBack ? BackShadeAt(f, centreFd + t.dfd) : 0;
    AddSheet(f, sum, su, sv, shade, t.weight);
  }
  Store(sum, sum.weight, to);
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
  Points top(static_cast<size_t>(f.width) + 1), bottom(top.su.size());
  Points samples(kFineGrid * kFineGrid);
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
      // Corners begin..end: the upper ones that the previous row left out,
      // then all the lower ones.
      if (knownEnd <= begin || knownBegin > end) {
        ClassifyCorners(f, y, begin, end + 1, top);
      } else {
        if (begin < knownBegin) ClassifyCorners(f, y, begin, knownBegin, top);
        if (knownEnd < end + 1) ClassifyCorners(f, y, knownEnd, end + 1, top);
      }
      ClassifyCorners(f, y + 1, begin, end + 1, bottom);
      for (int32_t x = begin; x < end; ++x) SmoothPixel(f, x, y, top, bottom, samples);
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

// On x86-64 processors with AVX2 the same rows compiled for it (every
// helper inlined into one function): wider vectors for the rows of corners
// and the taps, about twice as fast. Elsewhere, and with the environment
// variable MIROL_SMOOTH_PORTABLE set (to test the portable code on such a
// processor), the portable code draws them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
__attribute__((target("avx2"), flatten)) void RenderRowsAvx2(const Frame& f) { RenderRows(f); }

bool UseAvx2() {
  static const bool use = __builtin_cpu_supports("avx2") && std::getenv("MIROL_SMOOTH_PORTABLE") == nullptr;
  return use;
}
#else
void RenderRowsAvx2(const Frame& f) { RenderRows(f); }
bool UseAvx2() { return false; }
#endif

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
  const CornerLayout layout = MakeCornerLayout(peelCorner, regionWidth, regionHeight, rowStride);
  const PeelGeometry g = SetUpPeel(regionWidth, regionHeight, peelPercent, curlDegrees);
  Frame f{};
  f.width = regionWidth;
  f.height = regionHeight;
  f.first = firstImage;
  // The last byte in memory is the third of the region's last stored pixel;
  // a pair starting 4 bytes before it is read to that byte at most.
  const ptrdiff_t lastPixel = static_cast<ptrdiff_t>(regionHeight - 1) * rowStride + 3 * (regionWidth - 1);
  f.lastWholeRead = lastPixel - 4;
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
  const auto single = [](double value) { return static_cast<float>(value); };
  f.rules = PointRules{single(f.fdU),   single(f.fdV),    single(f.fdAt0),         single(f.left),
                       single(f.right), single(f.bottom), single(f.edgeRow),       single(regionWidth),
                       single(regionHeight), single(f.radius), single(f.inverseRadius), single(f.band),
                       single(f.normalU), single(f.normalV),
                       single(std::max(0.0, regionWidth - 1.002)), single(std::max(0.0, regionHeight - 1.002))};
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
  if (UseAvx2()) RenderRowsAvx2(f);
  else RenderRows(f);
}

}  // namespace mirol
