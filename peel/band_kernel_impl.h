// The lane evaluation of the curl band, compiled once per instruction set
// (band_kernel_portable.cpp, band_kernel_avx2.cpp), each inside its own
// namespace, and ending with that build's table of entries (band_kernel.h). Each
// build provides, before including this file:
// - the vector types F and I of kBandLanes floats and int32s;
// - Sqrt(F); MulAdd(a, b, c) for a * b + c, fused where the processor has
//   it (the bounds hold either way);
// - Select(mask, a, b) for F and I: a where the mask is set, else b;
// - LaneBits(I): bit j set where lane j of a mask is set;
// - Less(F, F), Greater(I, I), Equal(I, I) as lane masks, Truncate(F) to I
//   (toward zero) and ToFloat(I);
// - StorePixels(c, row, x0, n, offset, shade, lastColumn): writes lanes
//   0 .. n - 1 to logical columns x0 .. x0 + n - 1 of the row, the first
//   image's pixel at byte offset offset[j] with each colour byte less
//   shade[j], floored at 0 (and alpha 255 for 4-byte pixels); lastColumn
//   marks source pixels in the last stored column, after which the row ends.
// Included only there.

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
  const I t = Truncate(v);
  const F tf = ToFloat(t);
  const I above = Less(v, tf);  // -1 where truncation went up
  return {tf + ToFloat(above), t + above};
}

// Lanes whose fraction lies further than bound from both neighbouring integers.
inline I ClearOfIntegers(F v, F floorValue, float bound) {
  const F fraction = v - floorValue;
  return Less(Splat(bound), fraction) & Less(fraction, Splat(1.0f - bound));
}

// acos(1 - z) over kMinHalfAngleZ <= z <= 1, as sqrt(z) times a polynomial
// whose single-precision coefficients fit acos(1 - z) / sqrt(z) within a
// relative 2.4e-8.
inline F HalfAngle(F z) {
  F p = Splat(0.001211737748235464f);
  p = MulAdd(p, z, Splat(-0.0019906428642570972f));
  p = MulAdd(p, z, Splat(0.003338417038321495f));
  p = MulAdd(p, z, Splat(0.0014788598055019975f));
  p = MulAdd(p, z, Splat(0.008216731250286102f));
  p = MulAdd(p, z, Splat(0.0264744833111763f));
  p = MulAdd(p, z, Splat(0.11785316467285156f));
  p = MulAdd(p, z, Splat(1.4142135381698608f));
  return Sqrt(z) * p;
}

// The part of a face value kc g or kr g that is linear in the column, at a
// chunk's first column, split in double into integer and fraction; the
// second pair is for lanes where curlCosine < 0.
struct Linear {
  int32_t whole, wholeNegative;
  float part, partNegative;
};
inline Linear SplitLinear(double value, double offsetNegative) {
  const double a = std::floor(value), b = std::floor(value + offsetNegative);
  return {static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<float>(value - a),
          static_cast<float>(value + offsetNegative - b)};
}

// Up to kChunkLanes columns of a row that share their linear parts.
struct Chunk {
  int32_t x0;
  float e, eFar;  // e and 2 curlRadius - e at x0
  Linear backColumn, backRow, frontColumn, frontRow;
  float edge, edgeNegative;  // y + edgeOffset less the front row's integer part
};

inline Chunk MakeChunk(const BandCall& c, const BandRow& row, int32_t x0) {
  Chunk ch;
  ch.x0 = x0;
  const double e = row.eAtZero - x0 * c.dfx;
  ch.e = static_cast<float>(e);
  ch.eFar = static_cast<float>(c.twiceRadius - e);
  const double linear = c.base + e;
  ch.backColumn = SplitLinear(c.kc * linear, c.kcPi);
  ch.backRow = SplitLinear(c.kr * linear, c.krPi);
  ch.frontColumn = SplitLinear(c.kc * linear, -c.kcPi);
  ch.frontRow = SplitLinear(c.kr * linear, -c.krPi);
  const double edgeAt = row.y + c.edgeOffset;
  ch.edge = static_cast<float>(edgeAt - ch.frontRow.whole);
  ch.edgeNegative = static_cast<float>(edgeAt - ch.frontRow.wholeNegative);
  return ch;
}

// The curl angle of eight lanes, at offset `at` within their chunk.
struct Angle {
  I x;
  I negative;  // curlCosine < 0: the angle is pi less the half angle
  I valid;     // z within the half angle's range: the lane can be decided
  F z, half;
};

inline Angle EvaluateAngle(const BandCall& c, const Chunk& ch, int32_t at) {
  const F step = LoadF(c.laneE + at);
  const F e = Splat(ch.e) - step;
  const F eFar = Splat(ch.eFar) + step;
  Angle a;
  a.x = SplatI(ch.x0 + at) + I{0, 1, 2, 3, 4, 5, 6, 7};
  a.negative = Less(eFar, e);
  const F z = Select(a.negative, eFar, e) * Splat(c.inverseRadius);
  a.valid = ~Less(z, Splat(kMinHalfAngleZ)) & ~Less(Splat(1.0f), z);
  a.z = Select(a.valid, z, Splat(0.5f));
  a.half = HalfAngle(a.z);
  return a;
}

// floor of one face value for the lanes: the linear part plus or minus
// scale * half angle (plus for the back face where curlCosine >= 0, and
// where it is < 0 for the front face). Clears `sure` where the value lies
// within bound of an integer.
inline I FaceFloor(const Linear& l, const float* laneStep, float scale, const Angle& a, bool back,
                   float bound, I& sure, F* value = nullptr) {
  const F part = Select(a.negative, Splat(l.partNegative), Splat(l.part)) - LoadF(laneStep);
  const F signedScale = back ? Select(a.negative, Splat(-scale), Splat(scale))
                             : Select(a.negative, Splat(scale), Splat(-scale));
  const F v = MulAdd(signedScale, a.half, part);
  const Floor f = FloorOf(v);
  sure &= ClearOfIntegers(v, f.value, bound);
  if (value) *value = v;
  return Select(a.negative, SplatI(l.wholeNegative), SplatI(l.whole)) + f.integer;
}

// What a lane shows: a CurlResult kind (or kUndecided), its source pixel in
// the first image (own pixel for the rest) and its shade.
struct Shown {
  I kind, column, rowIndex, shade;
};

// The back face: mapped pixel, and whether it surely lies inside the square.
struct BackFace {
  I sure, inside, column, rowIndex;
};

inline BackFace EvaluateBack(const BandCall& c, const Chunk& ch, int32_t at, const Angle& a,
                             I y) {
  BackFace b;
  b.sure = a.valid;
  b.column = a.x + FaceFloor(ch.backColumn, c.laneColumn + at, c.kcr, a, true, c.colBound, b.sure);
  b.rowIndex = y - SplatI(1) - FaceFloor(ch.backRow, c.laneRow + at, c.krr, a, true, c.rowBound, b.sure);
  b.inside = Greater(SplatI(c.width - 1), b.column) & Greater(b.rowIndex, SplatI(-1));
  return b;
}

// backShade = floor(40 |curlCosine|), where surely clear of integers.
inline void AddShade(const BandCall& c, const Angle& a, I decided, Shown& s) {
  const F shade = MulAdd(Splat(static_cast<float>(-kFullBackShade)), a.z, Splat(static_cast<float>(kFullBackShade)));
  const Floor f = FloorOf(shade);
  const I shaded = decided & ClearOfIntegers(shade, f.value, c.shadeBound);
  s.kind = Select(shaded, SplatI(CurlResult::kShaded), s.kind);
  s.shade = f.integer;
}

// The front face's sheet pixel: its column and row, and whether both are
// sure.
struct FrontFace {
  I column, rowIndex, sure;
  F rowValue;  // the row's value, for the sheet's edge
};

inline FrontFace EvaluateFront(const BandCall& c, const Chunk& ch, int32_t at, const Angle& a, I y) {
  FrontFace f;
  I floorsSure = SplatI(-1);
  f.column = a.x + FaceFloor(ch.frontColumn, c.laneColumn + at, c.kcr, a, false, c.colBound, floorsSure);
  f.rowIndex = y - SplatI(1) -
               FaceFloor(ch.frontRow, c.laneRow + at, c.krr, a, false, c.rowBound, floorsSure, &f.rowValue);
  // Near the axis line kc g and kr g lie within a fraction of zero, too close
  // for their bounds, but there they only take the sign of g: negative from
  // axisZ on, positive below it.
  const I nearAxis = Less(Splat(c.axisZoneZ), a.z) & ~a.negative;
  const I negativeG = Less(Splat(c.axisZ + c.axisZGap), a.z);
  const I positiveG = Less(a.z, Splat(c.axisZ - c.axisZGap));
  f.column = Select(nearAxis, a.x + negativeG, f.column);
  f.rowIndex = Select(nearAxis, y - SplatI(1) - negativeG, f.rowIndex);
  f.sure = a.valid & Select(nearAxis, negativeG | positiveG, floorsSure);
  return f;
}

// Where the front face's sheet pixel lies inside the square and the region.
inline I FrontInRegion(const BandCall& c, const FrontFace& f) {
  return Greater(f.column, SplatI(std::max(c.peelStartColumn, 0) - 1)) &
         Greater(SplatI(c.width - 1), f.column) & Greater(f.rowIndex, SplatI(-1)) &
         Greater(SplatI(std::min(c.peelRows, c.height)), f.rowIndex);
}

// The front face, for lanes whose back-face point lies outside the square
// and whose foldDistance is at least -curlRadius (`tried`).
inline void AddFront(const BandCall& c, const Chunk& ch, int32_t at, const Angle& a, I y, I tried,
                     Shown& s) {
  const FrontFace f = EvaluateFront(c, ch, at, a, y);
  const I column = f.column, rowIndex = f.rowIndex;
  I sure = tried & f.sure;
  // Past the sheet's edge where y - kr g < -edgeOffset.
  const F edge = f.rowValue - Select(a.negative, Splat(ch.edgeNegative), Splat(ch.edge));
  sure &= Less(Splat(c.edgeBound), edge) | Less(edge, Splat(-c.edgeBound));
  const I inside = Greater(column, SplatI(c.peelStartColumn - 1)) & Greater(SplatI(c.width - 1), column) &
                   Greater(rowIndex, SplatI(-1)) & Greater(SplatI(c.peelRows), rowIndex);
  const I inRegion = FrontInRegion(c, f);
  const I pastEdge = ~inside & Less(Splat(0.0f), edge);
  const I strip = ~inside & ~pastEdge & Greater(SplatI(0), rowIndex);
  I kind = SplatI(CurlResult::kNothing);
  kind = Select(inside | strip, SplatI(CurlResult::kFirst), kind);
  kind = Select(pastEdge, SplatI(CurlResult::kSecond), kind);
  s.kind = Select(sure, kind, s.kind);
  s.column = Select(sure & inRegion, column, s.column);
  s.rowIndex = Select(sure & inRegion, rowIndex, s.rowIndex);
}

template <BandPart part>
inline Shown Evaluate(const BandCall& c, const BandRow& row, const Chunk& ch, int32_t at,
                      const Angle& a) {
  const I y = SplatI(row.y);
  Shown s{SplatI(kUndecided), a.x, y, SplatI(0)};
  if (part == BandPart::kFrontInside) {
    // Every front-face point here lies inside the square and the region.
    const FrontFace f = EvaluateFront(c, ch, at, a, y);
    s.kind = Select(f.sure, SplatI(CurlResult::kFirst), s.kind);
    s.column = f.column;
    s.rowIndex = f.rowIndex;
    return s;
  }
  if (part == BandPart::kFront) {
    AddFront(c, ch, at, a, y, SplatI(-1), s);
    return s;
  }
  const BackFace b = EvaluateBack(c, ch, at, a, y);
  if (part == BandPart::kBack) {
    // Every back-face point here lies inside the square.
    s.column = b.column;
    s.rowIndex = b.rowIndex;
    AddShade(c, a, b.sure, s);
    return s;
  }
  const I shown = b.sure & b.inside;
  s.column = Select(shown, b.column, s.column);
  s.rowIndex = Select(shown, b.rowIndex, s.rowIndex);
  AddShade(c, a, shown, s);
  const I frontTried = Greater(a.x, SplatI(row.frontFrom - 1));
  const I outside = b.sure & ~b.inside;
  s.kind = Select(outside & ~frontTried, SplatI(CurlResult::kNothing), s.kind);
  const I tried = outside & frontTried;
  if (LaneBits(tried) != 0) AddFront(c, ch, at, a, y, tried, s);
  return s;
}

// Byte offsets of logical pixels in the regions.
inline I Offsets(const BandCall& c, I column, I rowIndex) {
  const I storedColumn = c.layout.mirrorColumns ? SplatI(c.width - 1) - column : column;
  const I storedRow = c.layout.mirrorRows ? SplatI(c.height - 1) - rowIndex : rowIndex;
  return storedRow * SplatI(c.layout.rowStride) + storedColumn * SplatI(MIROL_PIXEL_BYTES);
}

// Redoes one lane the vector store could not give its pixel.
inline void RedoLane(const BandCall& c, const BandRow& row, int32_t kind, int32_t x) {
  CurlResult r{CurlResult::kNothing, 0, 0, 0};
  if (kind == kUndecided) {
    r = DecideCurlPixel(*c.geometry, 1, c.width, c.height, row.rowPos, row.bracket, x, row.y);
  } else if (kind == CurlResult::kSecond) {
    r = CurlResult{CurlResult::kSecond, x, row.y, 0};
  }
  WriteBandPixel(r, c.layout, c.firstImage, c.secondImage, c.output, x, row.y, row.uncovered, true);
}

// What the vector store writes for eight lanes, and the lanes redone after it.
struct Planned {
  I offset, shade, lastColumn, kind;
  uint32_t redo;
};

template <BandPart part>
inline Planned Plan(const BandCall& c, const BandRow& row, const Chunk& ch, int32_t at, int32_t n,
                    const Angle& a) {
  const Shown s = Evaluate<part>(c, row, ch, at, a);
  // Everything the first image supplies goes through the vector store; the
  // rest (undecided lanes, the incoming image) is redone one by one.
  const I undecided = Equal(s.kind, SplatI(kUndecided));
  I redo = undecided, own = undecided;
  if (part != BandPart::kBack && part != BandPart::kFrontInside) {
    const I nothing = Equal(s.kind, SplatI(CurlResult::kNothing));
    redo |= Equal(s.kind, SplatI(CurlResult::kSecond)) |
            (nothing & Greater(a.x, SplatI(row.uncovered - 1)));
    own = redo | nothing;
  }
  const I column = Select(own, a.x, s.column), rowIndex = Select(own, SplatI(row.y), s.rowIndex);
  Planned p;
  p.offset = Offsets(c, column, rowIndex);
  p.shade = Select(Equal(s.kind, SplatI(CurlResult::kShaded)), s.shade, SplatI(0));
  p.lastColumn = Equal(column, SplatI(c.layout.mirrorColumns ? 0 : c.width - 1));
  p.kind = s.kind;
  p.redo = LaneBits(redo) & ((1u << n) - 1);
  return p;
}

// Plans [from, to) a chunk at a time, each step over all of the chunk's
// groups of eight in turn: their work is independent, and short loops let
// the processor overlap it.
template <BandPart part>
inline int32_t PlanPart(const BandCall& c, const BandRow& row, int32_t from, int32_t to,
                        PlannedGroup* out) {
  constexpr int kGroups = kChunkLanes / kBandLanes;
  Angle a[kGroups];
  int32_t count = 0;
  for (int32_t start = from; start < to; start += kChunkLanes) {
    const int32_t left = to - start;
    const int groups = left >= kChunkLanes ? kGroups : (left + kBandLanes - 1) / kBandLanes;
    const Chunk ch = MakeChunk(c, row, start);
    for (int k = 0; k < groups; ++k) a[k] = EvaluateAngle(c, ch, k * kBandLanes);
    for (int k = 0; k < groups; ++k, ++count) {
      const int32_t n = std::min<int32_t>(kBandLanes, left - k * kBandLanes);
      const Planned p = Plan<part>(c, row, ch, k * kBandLanes, n, a[k]);
      PlannedGroup& g = out[count];
      std::memcpy(g.offset, &p.offset, sizeof g.offset);
      std::memcpy(g.shade, &p.shade, sizeof g.shade);
      std::memcpy(g.lastColumn, &p.lastColumn, sizeof g.lastColumn);
      std::memcpy(g.kind, &p.kind, sizeof g.kind);
      g.row = &row;
      g.x0 = start + k * kBandLanes;
      g.n = n;
      g.redo = p.redo;
      // Start the sheet pixels' cache lines on their way before the pass
      // that reads them.
      for (int j = 0; j < n; j += 2) __builtin_prefetch(c.firstImage + g.offset[j]);
    }
  }
  return count;
}

inline I LoadI(const int32_t* p) {
  I v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void DrawPlannedGroups(const BandCall& c, const PlannedGroup* groups, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const PlannedGroup& g = groups[k];
    StorePixels(c, *g.row, g.x0, g.n, LoadI(g.offset), LoadI(g.shade), LoadI(g.lastColumn));
    for (uint32_t bits = g.redo; bits != 0; bits &= bits - 1) {
      const int j = __builtin_ctz(bits);
      RedoLane(c, *g.row, g.kind[j], g.x0 + j);
    }
  }
}

inline int32_t PlanAny(const BandCall& c, const BandRow& row, BandPart part, int32_t from,
                       int32_t to, PlannedGroup* out) {
  switch (part) {
    case BandPart::kBack: return PlanPart<BandPart::kBack>(c, row, from, to, out);
    case BandPart::kFront: return PlanPart<BandPart::kFront>(c, row, from, to, out);
    case BandPart::kFrontInside: return PlanPart<BandPart::kFrontInside>(c, row, from, to, out);
    case BandPart::kAny: break;
  }
  return PlanPart<BandPart::kAny>(c, row, from, to, out);
}

inline uint32_t ProbeFront(const BandCall& c, const BandRow& row, int32_t x0) {
  const Chunk ch = MakeChunk(c, row, x0);
  const Angle a = EvaluateAngle(c, ch, 0);
  const FrontFace f = EvaluateFront(c, ch, 0, a, SplatI(row.y));
  return LaneBits(f.sure & FrontInRegion(c, f));
}

inline BackFaceStatus Probe(const BandCall& c, const BandRow& row, int32_t x0) {
  const Chunk ch = MakeChunk(c, row, x0);
  const Angle a = EvaluateAngle(c, ch, 0);
  const BackFace b = EvaluateBack(c, ch, 0, a, SplatI(row.y));
  return {LaneBits(b.sure & b.inside), LaneBits(b.sure & ~b.inside)};
}

// The lanes' values at offset `at` of the chunk starting at x0.
inline void Values(const BandCall& c, const BandRow& row, int32_t x0, int32_t at, BandValues& out) {
  const Chunk ch = MakeChunk(c, row, x0);
  const Angle a = EvaluateAngle(c, ch, at);
  const Linear* linear[4] = {&ch.backColumn, &ch.backRow, &ch.frontColumn, &ch.frontRow};
  const float* steps[4] = {c.laneColumn + at, c.laneRow + at, c.laneColumn + at, c.laneRow + at};
  const float scales[4] = {c.kcr, c.krr, c.kcr, c.krr};
  double* to[4] = {out.backColumn, out.backRow, out.frontColumn, out.frontRow};
  for (int k = 0; k < 4; ++k) {
    I sure = SplatI(-1);
    F v;
    const I whole = FaceFloor(*linear[k], steps[k], scales[k], a, k < 2, 0.0f, sure, &v);
    const Floor f = FloorOf(v);
    for (int j = 0; j < kBandLanes; ++j) to[k][j] = (whole[j] - f.integer[j]) + static_cast<double>(v[j]);
  }
  const F shade = MulAdd(Splat(static_cast<float>(-kFullBackShade)), a.z, Splat(static_cast<float>(kFullBackShade)));
  for (int j = 0; j < kBandLanes; ++j) {
    out.shade[j] = shade[j];
    out.valid[j] = a.valid[j];
  }
}

inline void HalfAnglesOf(const float* z, float* out, size_t n) {
  for (size_t i = 0; i < n; i += kBandLanes) {
    const F h = HalfAngle(LoadF(z + i));
    std::memcpy(out + i, &h, sizeof h);
  }
}

// This build's table (declared in band_kernel.h).
const BandKernelEntries kEntries = {Probe, ProbeFront, PlanAny, DrawPlannedGroups, Values, HalfAnglesOf};
