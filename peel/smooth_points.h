// Classifying points of the frame (smooth_filter.h, 3), the shadow's factor
// (7) and the back face's darkening (8), for a policy Isa and vectors of eight
// or sixteen lanes. Included by each build of the row loop inside its own
// namespace, after smooth_lanes.h and the build's policy.

// Arc cosine on [-1, 1] (Abramowitz and Stegun 4.4.45, within 7e-5
// radians), branch free. The smooth style needs the curl's angle to a
// small fraction of a pixel, not to the last bit: at a curl radius of 1000
// pixels that is 0.07 of one.
template <class Isa, class F>
inline F ArcCosine(F x) {
  const F a = Abs(x);
  F p = F{} - 0.0187293f;
  p = p * a + 0.0742610f;
  p = p * a - 0.2121144f;
  p = p * a + 1.5707288f;
  const F t = Isa::Sqrt(1.0f - a) * p;
  return x < 0.0f ? 3.14159265f - t : t;
}

// What the exact effect shows at one point of the region.
constexpr int32_t kOwnFirst = 0;   // the outgoing picture at the point itself
constexpr int32_t kOwnSecond = 1;  // the incoming picture at the point itself
constexpr int32_t kBack = 2;       // the back of the sheet: the outgoing picture at (su, sv), darkened
constexpr int32_t kFront = 3;      // the rising front of the sheet: the outgoing picture at (su, sv)

inline ptrdiff_t Offset(const Frame& f, int32_t x, int32_t y) {
  return static_cast<ptrdiff_t>(f.base) + static_cast<ptrdiff_t>(x) * f.stepX +
         static_cast<ptrdiff_t>(y) * f.stepY;
}

// Where a face of the sheet lies, for eight or sixteen points.
template <class F>
struct Classified {
  decltype(F{} < F{}) kind;
  F su, sv;
};

// The angle around the curl's axis of points at foldDistance fd.
template <class Isa, class F>
inline F CurlAngle(const PointRules& r, F fd) {
  return ArcCosine<Isa>(Min(F{} + 1.0f, Max(F{} - 1.0f, 1.0f + fd * r.inverseRadius)));
}

// The offset along the fold normal from a point to its back face's sheet
// point.
template <class F>
inline F BackOffset(const PointRules& r, F angle, F fd) {
  return r.radius * (angle + static_cast<float>(kQuarterTurn)) - r.radius - fd;
}

// The exact effect's decision at points (u, v), foldDistance fd there: in
// the order the exact renderer tests, outside the peel rectangle, beyond the
// fold, beyond the band, the back face, the flat side of the axis line, the
// front face (a point whose sheet pixel lies outside the region shows its
// own pixel instead), the sheet's edge. Worked out with bitwise tests and
// selects in the reverse order, so that every lane takes the same path.
template <class Isa, class F>
inline Classified<F> Classify(const PointRules& r, F u, F v, F fd) {
  typedef decltype(fd < fd) I;
  const F angle = CurlAngle<Isa>(r, fd);
  // Offsets along the fold normal from the point to the two sheet points.
  const float quarterTurn = static_cast<float>(kQuarterTurn);
  const F back = BackOffset(r, angle, fd);
  const F backU = u + r.normalU * back, backV = v + r.normalV * back;
  const auto onBack = Isa::AtLeast(backU, r.left) & Isa::AtMost(backU, r.right) & Isa::AtLeast(backV, 0.0f) &
                      Isa::AtMost(backV, r.bottom);
  const I first = I{} + kOwnFirst, second = I{} + kOwnSecond, backKind = I{} + kBack;
  const auto outside = Isa::Above(v, r.bottom) | Isa::Below(u, r.left);
  const auto beyondBand = Isa::Below(fd, -r.band);
  if (Isa::LaneBits(Isa::AtLeast(fd, -r.radius)) == 0) {
    // Short of the axis line only the back face can show.
    return Classified<F>{Isa::Pick(onBack & ~beyondBand & ~outside, backKind, first), backU, backV};
  }
  const F front = r.radius * (quarterTurn - angle) - r.radius - fd;
  const F frontU = u + r.normalU * front, frontV = v + r.normalV * front;
  const auto onFront = Isa::AtLeast(frontU, r.left) & Isa::AtMost(frontU, r.right) & Isa::AtLeast(frontV, 0.0f) &
                       Isa::AtMost(frontV, r.bottom);
  const auto frontInRegion = Isa::AtLeast(frontU, 0.0f) & Isa::Below(frontU, r.width) &
                             Isa::AtLeast(frontV, 0.0f) & Isa::Below(frontV, r.height);
  I kind = Isa::Pick(Isa::Below(frontV, r.edgeRow), second, first);
  kind = Isa::Pick(onFront, Isa::Pick(frontInRegion, I{} + kFront, first), kind);
  kind = Isa::Pick(Isa::Below(fd, -r.radius), first, kind);
  kind = Isa::Pick(onBack, backKind, kind);
  kind = Isa::Pick(beyondBand, first, kind);
  kind = Isa::Pick(Isa::Above(fd, 0.0f), second, kind);
  kind = Isa::Pick(outside, first, kind);
  return Classified<F>{kind, Isa::Pick(onBack, backU, frontU), Isa::Pick(onBack, backV, frontV)};
}

// The shadow's factor at foldDistance fd (smooth_filter.h, 7).
template <class T>
inline T ShadowAt(const Frame& f, T fd) {
  return f.shadow.At(fd);
}

// The back face's darkening at foldDistance fd: subtracted from each byte.
// The back face lies within two curl radii of the fold, where the factor
// is at most 1; lanes beyond are clamped there, so that no lane's value
// leaves the range of a byte.
template <class F>
inline auto BackShade(const Frame& f, F fd) {
  const F depth = Min(Abs(1.0f + fd * f.rules.inverseRadius), F{} + 1.0f);
  return Truncate(depth * static_cast<float>(kFullBackShade));
}
