// The lane evaluation of the curl band, compiled once per instruction set
// (band_kernel_sse2.cpp, band_kernel_avx2.cpp), each inside its own
// namespace. Each provides, before including this file, the vector types F
// and I of kBandLanes floats and int32s, Sqrt(F), LaneBits(I) (bit j set
// where lane j of a mask is set), and
// StorePixels(c, row, x0, n, offset, shade, lastColumn), which writes lanes
// 0 .. n - 1 to logical columns x0 .. x0 + n - 1 of the row: the first
// image's pixel at byte offset offset[j], each byte less shade[j], floored at
// 0; lastColumn marks source pixels in the last stored column, after which
// the row ends.
// Included only there.

// A lane left to the exact evaluation.
constexpr int32_t kUndecided = 0xFF;

inline F Splat(float v) { return F{v, v, v, v, v, v, v, v}; }
inline I SplatI(int32_t v) { return I{v, v, v, v, v, v, v, v}; }
inline F LoadF(const float* p) {
  F v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// floor of values well inside the 32-bit range, as float and as integer.
struct Floor {
  F value;
  I integer;
};
inline Floor FloorOf(F v) {
  const I t = __builtin_convertvector(v, I);
  const F tf = __builtin_convertvector(t, F);
  const I above = tf > v;  // -1 where truncation went up
  return {tf + __builtin_convertvector(above, F), t + above};
}

// Lanes whose fraction lies further than bound from both neighbouring integers.
inline I ClearOfIntegers(F v, F floorValue, float bound) {
  const F fraction = v - floorValue;
  return (fraction > Splat(bound)) & (fraction < Splat(1.0f - bound));
}

// acos(1 - z) over kMinHalfAngleZ <= z <= 1, as sqrt(z) times a polynomial
// whose single-precision coefficients fit acos(1 - z) / sqrt(z) within a
// relative 2.4e-8.
inline F HalfAngle(F z) {
  F p = Splat(0.001211737748235464f);
  p = p * z + Splat(-0.0019906428642570972f);
  p = p * z + Splat(0.003338417038321495f);
  p = p * z + Splat(0.0014788598055019975f);
  p = p * z + Splat(0.008216731250286102f);
  p = p * z + Splat(0.0264744833111763f);
  p = p * z + Splat(0.11785316467285156f);
  p = p * z + Splat(1.4142135381698608f);
  return Sqrt(z) * p;
}

// A value kc g or kr g of one face for the group's lanes: integer part,
// and the lanes' fraction of which floor and distance to integers are taken.
struct FaceValue {
  I whole;
  F part;
};

// The linear part of a face value, split per group in double. `offset` is
// added where curlCosine < 0.
struct Linear {
  int32_t whole, wholeNegative;
  float part, partNegative;
};
inline Linear SplitLinear(double value, double offsetNegative) {
  const double a = std::floor(value), b = std::floor(value + offsetNegative);
  return {static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<float>(value - a),
          static_cast<float>(value + offsetNegative - b)};
}

// The group's curl angle and e.
struct Angle {
  F e;           // -foldDistance
  I negative;    // curlCosine < 0: the angle is pi less the half angle
  I valid;       // z within the half angle's range: the lane can be decided
  F z, half;
};

inline Angle EvaluateAngle(const BandCall& c, double eFirst) {
  const F step = LoadF(c.laneE);
  Angle a;
  a.e = Splat(static_cast<float>(eFirst)) - step;
  const F eFar = Splat(static_cast<float>(c.twiceRadius - eFirst)) + step;
  a.negative = eFar < a.e;
  const F z = (a.negative ? eFar : a.e) * Splat(c.inverseRadius);
  a.valid = (z >= Splat(kMinHalfAngleZ)) & (z <= Splat(1.0f));
  a.z = a.valid ? z : Splat(0.5f);
  a.half = HalfAngle(a.z);
  return a;
}

// kc g (or kr g) for the lanes: linear part plus sign * scale * half angle,
// with sign +1 (or -1 where curlCosine < 0) for the back face, the opposite
// for the front face.
inline FaceValue Face(const Linear& l, const float* laneStep, float scale, const Angle& a,
                      bool back) {
  const F part = (a.negative ? Splat(l.partNegative) : Splat(l.part)) - LoadF(laneStep);
  const F arc = Splat(scale) * a.half;
  const I plus = back ? ~a.negative : a.negative;
  return {a.negative ? SplatI(l.wholeNegative) : SplatI(l.whole), plus ? part + arc : part - arc};
}

struct Group {
  double eFirst;
  Angle angle;
  I x, y;
};

inline Group MakeGroup(const BandCall& c, const BandRow& row, int32_t x0) {
  Group g;
  g.eFirst = row.eAtZero - x0 * c.dfx;
  g.angle = EvaluateAngle(c, g.eFirst);
  g.x = SplatI(x0) + I{0, 1, 2, 3, 4, 5, 6, 7};
  g.y = SplatI(row.y);
  return g;
}

// The back face of the group's lanes.
struct BackFace {
  I sure;              // both coordinates clear of integers
  I column, rowIndex;  // the mapped pixel
  I inside;            // the point inside the square (where sure)
};

inline BackFace EvaluateBack(const BandCall& c, const Group& g) {
  const double linear = c.base + g.eFirst;
  const FaceValue col = Face(SplitLinear(c.kc * linear, c.kcPi), c.laneColumn, c.kcr, g.angle, true);
  const FaceValue row = Face(SplitLinear(c.kr * linear, c.krPi), c.laneRow, c.krr, g.angle, true);
  const Floor fc = FloorOf(col.part), fr = FloorOf(row.part);
  BackFace b;
  b.sure = g.angle.valid & ClearOfIntegers(col.part, fc.value, c.colBound) &
           ClearOfIntegers(row.part, fr.value, c.rowBound);
  b.column = g.x + col.whole + fc.integer;
  b.rowIndex = g.y - SplatI(1) - row.whole - fr.integer;
  b.inside = (b.column <= SplatI(c.width - 2)) & (b.rowIndex >= SplatI(0));
  return b;
}

// What a lane shows, for the kinds decided here.
struct Shown {
  I kind;               // CurlResult kind, or kUndecided
  I column, rowIndex;   // source pixel (first image, or own pixel for the rest)
  I shade;
};

inline void AddBack(const BandCall& c, const Group& g, const BackFace& b, Shown& s) {
  const Floor sh = FloorOf(Splat(40.0f) - Splat(40.0f) * g.angle.z);
  const I shaded = b.sure & b.inside & ClearOfIntegers(Splat(40.0f) - Splat(40.0f) * g.angle.z,
                                                       sh.value, c.shadeBound);
  s.kind = shaded ? SplatI(CurlResult::kShaded) : s.kind;
  s.column = shaded ? b.column : s.column;
  s.rowIndex = shaded ? b.rowIndex : s.rowIndex;
  s.shade = shaded ? sh.integer : s.shade;
}

// The front face, for lanes whose back-face point lies outside the square
// and whose foldDistance is at least -curlRadius.
inline void AddFront(const BandCall& c, const Group& g, I tried, Shown& s) {
  const double linear = c.base + g.eFirst;
  const Linear lc = SplitLinear(c.kc * linear, -c.kcPi);
  const Linear lr = SplitLinear(c.kr * linear, -c.krPi);
  const FaceValue col = Face(lc, c.laneColumn, c.kcr, g.angle, false);
  const FaceValue row = Face(lr, c.laneRow, c.krr, g.angle, false);
  const Floor fc = FloorOf(col.part), fr = FloorOf(row.part);
  // Past the sheet's edge where y - kr g < -edgeOffset, i.e. the fraction
  // exceeds y + edgeOffset less the integer part.
  const double edgeAt = static_cast<double>(g.y[0]) + c.edgeOffset;
  const F edgeLimit = g.angle.negative ? Splat(static_cast<float>(edgeAt - lr.wholeNegative))
                                       : Splat(static_cast<float>(edgeAt - lr.whole));
  const F edge = row.part - edgeLimit;
  const I sure = tried & g.angle.valid & ClearOfIntegers(col.part, fc.value, c.colBound) &
                 ClearOfIntegers(row.part, fr.value, c.rowBound) &
                 ((edge > Splat(c.edgeBound)) | (edge < Splat(-c.edgeBound)));
  const I column = g.x + col.whole + fc.integer;
  const I rowIndex = g.y - SplatI(1) - row.whole - fr.integer;
  const I inside = (column >= SplatI(c.peelStartColumn)) & (column <= SplatI(c.width - 2)) &
                   (rowIndex >= SplatI(0)) & (rowIndex <= SplatI(c.peelRows - 1));
  const I inRegion = inside & (column >= SplatI(0)) & (rowIndex <= SplatI(c.height - 1));
  const I pastEdge = ~inside & (edge > Splat(0.0f));
  const I strip = ~inside & ~pastEdge & (rowIndex <= SplatI(-1));
  I kind = SplatI(CurlResult::kNothing);
  kind = (inside | strip) ? SplatI(CurlResult::kFirst) : kind;
  kind = pastEdge ? SplatI(CurlResult::kSecond) : kind;
  s.kind = sure ? kind : s.kind;
  s.column = (sure & inRegion) ? column : s.column;
  s.rowIndex = (sure & inRegion) ? rowIndex : s.rowIndex;
}

template <BandPart part>
inline Shown Evaluate(const BandCall& c, const BandRow& row, const Group& g) {
  Shown s{SplatI(kUndecided), g.x, g.y, SplatI(0)};
  if (part == BandPart::kFront) {
    AddFront(c, g, SplatI(-1), s);
    return s;
  }
  const BackFace b = EvaluateBack(c, g);
  AddBack(c, g, b, s);
  if (part == BandPart::kBack) return s;
  const I frontTried = g.x >= SplatI(row.frontFrom);
  const I outside = b.sure & ~b.inside;
  s.kind = (outside & ~frontTried) ? SplatI(CurlResult::kNothing) : s.kind;
  const I tried = outside & frontTried;
  if (LaneBits(tried) != 0) AddFront(c, g, tried, s);
  return s;
}

// Byte offsets of logical pixels in the regions.
inline I Offsets(const BandCall& c, I column, I rowIndex) {
  const I storedColumn = c.layout.mirrorColumns ? SplatI(c.width - 1) - column : column;
  const I storedRow = c.layout.mirrorRows ? SplatI(c.height - 1) - rowIndex : rowIndex;
  return storedRow * SplatI(c.layout.rowStride) + storedColumn * SplatI(3);
}

// Redoes one lane the vector store could not give its pixel.
inline void RedoLane(const BandCall& c, const BandRow& row, int32_t kind, int32_t x) {
  CurlResult r{CurlResult::kNothing, 0, 0, 0};
  if (kind == kUndecided) {
    r = DecideCurlPixel(*c.geometry, 1, c.width, c.height, row.rowPos, row.bracket, x, row.y);
  } else if (kind == CurlResult::kSecond) {
    r = CurlResult{CurlResult::kSecond, x, row.y, 0};
  }
  WriteBandPixel(r, c.layout, 1, c.firstImage, c.secondImage, c.output, x, row.y, row.uncovered,
                 true);
}

// What the vector store writes for a group, and the lanes redone after it.
struct Planned {
  I offset, shade, lastColumn, kind;
  uint32_t redo;
};

template <BandPart part>
inline Planned Plan(const BandCall& c, const BandRow& row, const Group& g, int32_t n) {
  const Shown s = Evaluate<part>(c, row, g);
  // Everything the first image supplies goes through the vector store; the
  // rest (undecided lanes, the incoming image) is redone one by one.
  const I undecided = s.kind == SplatI(kUndecided);
  I redo = undecided, own = undecided, shade = s.shade;
  if (part == BandPart::kBack) {
    shade = undecided ? SplatI(0) : shade;
  } else {
    const I nothing = s.kind == SplatI(CurlResult::kNothing);
    redo |= (s.kind == SplatI(CurlResult::kSecond)) | (nothing & (g.x >= SplatI(row.uncovered)));
    own = redo | nothing;
    shade = s.kind == SplatI(CurlResult::kShaded) ? shade : SplatI(0);
  }
  const I column = own ? g.x : s.column, rowIndex = own ? g.y : s.rowIndex;
  Planned p;
  p.offset = Offsets(c, column, rowIndex);
  p.shade = shade;
  p.lastColumn = c.layout.mirrorColumns ? column == SplatI(0) : column == SplatI(c.width - 1);
  p.kind = s.kind;
  p.redo = LaneBits(redo) & ((1u << n) - 1);
  return p;
}

// Draws [from, to) a few groups at a time, each step over all of them in
// turn: the groups' work is independent, and short loops let the processor
// overlap it.
template <BandPart part>
inline void DrawPart(const BandCall& c, const BandRow& row, int32_t from, int32_t to) {
  constexpr int kGroups = 8;
  Group g[kGroups];
  Planned p[kGroups];
  for (int32_t start = from; start < to; start += kGroups * kBandLanes) {
    const int32_t left = to - start;
    const int groups = left >= kGroups * kBandLanes ? kGroups : (left + kBandLanes - 1) / kBandLanes;
    for (int k = 0; k < groups; ++k) g[k] = MakeGroup(c, row, start + k * kBandLanes);
    for (int k = 0; k < groups; ++k) {
      const int32_t n = std::min<int32_t>(kBandLanes, left - k * kBandLanes);
      p[k] = Plan<part>(c, row, g[k], n);
    }
    for (int k = 0; k < groups; ++k) {
      const int32_t x0 = start + k * kBandLanes;
      const int32_t n = std::min<int32_t>(kBandLanes, left - k * kBandLanes);
      StorePixels(c, row, x0, n, p[k].offset, p[k].shade, p[k].lastColumn);
      uint32_t bits = p[k].redo;
      while (bits != 0) {
        const int j = __builtin_ctz(bits);
        bits &= bits - 1;
        RedoLane(c, row, p[k].kind[j], x0 + j);
      }
    }
  }
}

inline void Draw(const BandCall& c, const BandRow& row, BandPart part, int32_t from, int32_t to) {
  switch (part) {
    case BandPart::kBack: DrawPart<BandPart::kBack>(c, row, from, to); break;
    case BandPart::kFront: DrawPart<BandPart::kFront>(c, row, from, to); break;
    case BandPart::kAny: DrawPart<BandPart::kAny>(c, row, from, to); break;
  }
}

inline BackFaceStatus Probe(const BandCall& c, const BandRow& row, int32_t x0) {
  const Group g = MakeGroup(c, row, x0);
  const BackFace b = EvaluateBack(c, g);
  return {LaneBits(b.sure & b.inside), LaneBits(b.sure & ~b.inside)};
}

inline void Values(const BandCall& c, const BandRow& row, int32_t x0, BandValues& out) {
  const Group g = MakeGroup(c, row, x0);
  const double linear = c.base + g.eFirst;
  const FaceValue v[4] = {
      Face(SplitLinear(c.kc * linear, c.kcPi), c.laneColumn, c.kcr, g.angle, true),
      Face(SplitLinear(c.kr * linear, c.krPi), c.laneRow, c.krr, g.angle, true),
      Face(SplitLinear(c.kc * linear, -c.kcPi), c.laneColumn, c.kcr, g.angle, false),
      Face(SplitLinear(c.kr * linear, -c.krPi), c.laneRow, c.krr, g.angle, false)};
  double* to[4] = {out.backColumn, out.backRow, out.frontColumn, out.frontRow};
  const F shade = Splat(40.0f) - Splat(40.0f) * g.angle.z;
  for (int j = 0; j < kBandLanes; ++j) {
    for (int k = 0; k < 4; ++k) to[k][j] = v[k].whole[j] + static_cast<double>(v[k].part[j]);
    out.shade[j] = shade[j];
    out.valid[j] = g.angle.valid[j];
  }
}

inline void HalfAnglesOf(const float* z, float* out, size_t n) {
  for (size_t i = 0; i < n; i += kBandLanes) {
    const F h = HalfAngle(LoadF(z + i));
    std::memcpy(out + i, &h, sizeof h);
  }
}
