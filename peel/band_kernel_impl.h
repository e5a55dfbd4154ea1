// The lane evaluation of the curl band, compiled once per instruction set
// (band_kernel_sse2.cpp, band_kernel_avx2.cpp), each inside its own
// namespace and each providing Sqrt for the vector type F first.
// Included only there.

using F = float __attribute__((vector_size(32)));
using I = int32_t __attribute__((vector_size(32)));

inline F Splat(float v) { return F{v, v, v, v, v, v, v, v}; }
inline I SplatI(int32_t v) { return I{v, v, v, v, v, v, v, v}; }
inline F Load(const float* p) {
  F v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// floor for values well inside the 32-bit range, as float and as integer.
struct Floor {
  F value;
  I integer;
};
inline Floor FloorOf(F v) {
  const I t = __builtin_convertvector(v, I);
  const F tf = __builtin_convertvector(t, F);
  const I below = tf > v;  // -1 where truncation went up
  return {tf + __builtin_convertvector(below, F), t + below};
}

// Lanes whose fraction lies further than bound from both neighbouring integers.
inline I ClearOfIntegers(F v, F floorValue, float bound) {
  const F fraction = v - floorValue;
  return (fraction > Splat(bound)) & (fraction < Splat(1.0f - bound));
}

// acos(1 - z) / sqrt(z) over 0 <= z <= 1, relative error below 2.4e-8 with
// these single-precision coefficients.
inline F CurlAngleFactor(F z) {
  F p = Splat(0.001211737748235464f);
  p = p * z + Splat(-0.0019906428642570972f);
  p = p * z + Splat(0.003338417038321495f);
  p = p * z + Splat(0.0014788598055019975f);
  p = p * z + Splat(0.008216731250286102f);
  p = p * z + Splat(0.0264744833111763f);
  p = p * z + Splat(0.11785316467285156f);
  p = p * z + Splat(1.4142135381698608f);
  return p;
}

struct Lanes {
  F backColumn, backRow, frontColumn, frontRow, shade;
  I valid;
  I rowSign;  // lanes where curlCosine < 0
};

inline Lanes Evaluate(const BandCall& c, const BandRow& row, int32_t x0) {
  const double eFirst = row.eAtZero - x0 * c.dfx;
  const F step = Load(c.laneStep);
  const F e = Splat(static_cast<float>(eFirst)) - step;
  const F eFar = Splat(static_cast<float>(c.twiceRadius - eFirst)) + step;
  Lanes l;
  l.rowSign = eFar < e;
  const F nearest = l.rowSign ? eFar : e;
  const F z = nearest * Splat(c.inverseRadius);
  l.valid = (z >= Splat(c.minZ)) & (z <= Splat(1.0f));
  const F zs = l.valid ? z : Splat(0.5f);
  const F half = Sqrt(zs) * CurlAngleFactor(zs);
  const F angle = l.rowSign ? Splat(c.pi) - half : half;
  const F arc = Splat(c.radius) * angle;
  const F rest = Splat(c.base) + e;
  const F back = arc + rest;
  const F front = rest - arc;
  l.backColumn = Splat(c.kc) * back;
  l.backRow = Splat(c.kr) * back;
  l.frontColumn = Splat(c.kc) * front;
  l.frontRow = Splat(c.kr) * front;
  l.shade = Splat(40.0f) - Splat(40.0f) * zs;
  // Keep every value finite and small in lanes that are not used.
  l.backColumn = l.valid ? l.backColumn : Splat(0.5f);
  l.backRow = l.valid ? l.backRow : Splat(0.5f);
  l.frontColumn = l.valid ? l.frontColumn : Splat(0.5f);
  l.frontRow = l.valid ? l.frontRow : Splat(0.5f);
  return l;
}

inline void StoreI(int32_t* to, I v) { std::memcpy(to, &v, sizeof v); }

inline void Classify(const BandCall& c, const BandRow& row, int32_t x0, BandLanes& out) {
  const Lanes l = Evaluate(c, row, x0);
  const I x = SplatI(x0) + I{0, 1, 2, 3, 4, 5, 6, 7};
  const I y = SplatI(row.y);

  // The back face.
  const Floor bc = FloorOf(l.backColumn);
  const Floor br = FloorOf(-l.backRow);
  const Floor sh = FloorOf(l.shade);
  const I backSure = l.valid & ClearOfIntegers(l.backColumn, bc.value, c.colBound) &
                     ClearOfIntegers(-l.backRow, br.value, c.rowBound);
  const I backColumn = x + bc.integer, backRow = y + br.integer;
  const I backInside = (backColumn <= SplatI(c.regionWidth - 2)) & (backRow >= SplatI(0));
  const I shaded = backSure & backInside & ClearOfIntegers(l.shade, sh.value, c.shadeBound);
  const I backOutside = backSure & ~backInside;

  I kind = SplatI(kUndecided);
  kind = shaded ? SplatI(CurlResult::kShaded) : kind;
  I column = backColumn, rowOut = backRow, shade = sh.integer;

  // Outside the back face and on the flat side of the axis line: nothing.
  const I frontTried = x >= SplatI(row.frontFrom);
  kind = (backOutside & ~frontTried) ? SplatI(CurlResult::kNothing) : kind;

  const I tryFront = backOutside & frontTried;
  bool anyFront = false;
  for (int j = 0; j < kBandLanes; ++j) anyFront |= tryFront[j] != 0;
  if (anyFront) {
    const Floor fc = FloorOf(l.frontColumn);
    const Floor fr = FloorOf(-l.frontRow);
    const F edge = l.frontRow - Splat(static_cast<float>(row.y) + c.edgeOffset);
    const I frontSure = tryFront & ClearOfIntegers(l.frontColumn, fc.value, c.colBound) &
                        ClearOfIntegers(-l.frontRow, fr.value, c.rowBound) &
                        ((edge > Splat(c.edgeBound)) | (edge < Splat(-c.edgeBound)));
    const I frontColumn = x + fc.integer, frontRow = y + fr.integer;
    const I inside = (frontColumn >= SplatI(c.peelStartColumn)) &
                     (frontColumn <= SplatI(c.regionWidth - 2)) & (frontRow >= SplatI(0)) &
                     (frontRow <= SplatI(c.peelRows - 1));
    const I inRegion = inside & (frontColumn >= SplatI(0)) & (frontRow <= SplatI(c.regionHeight - 1));
    const I pastEdge = ~inside & (edge > Splat(0.0f));
    const I strip = ~inside & ~pastEdge & (frontRow <= SplatI(-1));
    I frontKind = SplatI(CurlResult::kNothing);
    frontKind = (inside | strip) ? SplatI(CurlResult::kFirst) : frontKind;
    frontKind = pastEdge ? SplatI(CurlResult::kSecond) : frontKind;
    kind = frontSure ? frontKind : kind;
    column = frontSure ? (inRegion ? frontColumn : x) : column;
    rowOut = frontSure ? (inRegion ? frontRow : y) : rowOut;
  }
  for (int j = 0; j < kBandLanes; ++j) out.kind[j] = static_cast<uint8_t>(kind[j]);
  StoreI(out.column, column);
  StoreI(out.row, rowOut);
  StoreI(out.shade, shade);
}

inline void Values(const BandCall& c, const BandRow& row, int32_t x0, BandValues& out) {
  const Lanes l = Evaluate(c, row, x0);
  std::memcpy(out.backColumn, &l.backColumn, sizeof out.backColumn);
  std::memcpy(out.backRow, &l.backRow, sizeof out.backRow);
  std::memcpy(out.frontColumn, &l.frontColumn, sizeof out.frontColumn);
  std::memcpy(out.frontRow, &l.frontRow, sizeof out.frontRow);
  std::memcpy(out.shade, &l.shade, sizeof out.shade);
  StoreI(out.valid, l.valid);
}
