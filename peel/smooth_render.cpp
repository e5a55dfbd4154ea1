#include "smooth_render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#include <immintrin.h>
#define MIROL_SMOOTH_AVX2 1
#endif

#include "peel_constants.h"
#include "render_peel.h"

namespace mirol {
namespace {

// The shadow's darkening at the fold line at full strength.
constexpr float kShadowDepth = 0.6f;
// It fades to nothing over this many curl radii beyond the fold line.
constexpr double kShadowReach = 2.0;

// A pixel that lies wholly on one face of the curl is filtered with taps
// along the fold's normal. A bilinear tap averages the sheet over a square
// of one source pixel, which is what a pixel covers where the sheet is not
// compressed; where the curl compresses it along the normal, the pixel
// covers a longer stretch, and the taps are spread over what is left once
// the tap's own square is taken off, so that together they cover the same
// spread (the same second moment). While that extra width is at most
// kSingleTapWidth source pixels one tap serves; beyond it at least two, one
// for every kTapSpacing of it.
//
// Up to a sheet span of kInterpolatedSpan (the longer of the pixel's
// diagonals on the sheet, column plus row span, in source pixels; 2 for a
// plain shift) the taps' sheet points are interpolated between the
// corners'; beyond it (next to the fold and the band's far edge, where the
// sheet turns) each of kMostLineTaps at most, one more than a tap for every
// kLineTapSpacing of span, is worked out afresh.
constexpr float kSingleTapWidth = 1.3f;
constexpr float kTapSpacing = 1.5f;
constexpr float kInterpolatedSpan = 24.0f;
constexpr float kLineTapSpacing = 2.0f;
constexpr int kMostLineTaps = 48;
// Interpolated pixels' taps are looked up in a table of
// kMostInterpolatedTaps entries a count.
constexpr int kMostInterpolatedTaps = 13;
// Pixels that a boundary crosses are sampled at kEdgeSamples points, one
// in each column and row of a kEdgeSamples x kEdgeSamples grid, or on a
// grid of kFineGrid points each way where the sheet under them is compressed.
constexpr int kEdgeSamples = 8;  // rows taken in steps of 5, which is prime to 8
constexpr int kFineGrid = 4;
constexpr float kFineGridSpan = 6.0f;

// Eight lanes of the compiler's vector extensions, for every target: eight
// pixels, corners or samples worked on at once. On x86-64 with AVX2 one
// register each; elsewhere the compiler splits them.
constexpr int kLanes = 8;
typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef uint8_t Bytes32 __attribute__((vector_size(32)));
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef int16_t Shorts16 __attribute__((vector_size(32)));
typedef uint64_t Words4 __attribute__((vector_size(32)));
// Sixteen lanes, for the shadow's factors and a group's bytes: two
// registers under AVX2, one under AVX-512.
typedef float F16 __attribute__((vector_size(64)));
typedef int32_t I16 __attribute__((vector_size(64)));
typedef uint8_t Bytes64 __attribute__((vector_size(64)));
typedef int16_t Shorts32 __attribute__((vector_size(64)));
typedef uint64_t Words8 __attribute__((vector_size(64)));
// The most pixels drawn at once.
constexpr int kGroup = 16;
// The vectors for a group of N lanes.
template <int N>
struct Lanes;
template <>
struct Lanes<8> {
  typedef F8 F;
  typedef I8 I;
};
template <>
struct Lanes<16> {
  typedef F16 F;
  typedef I16 I;
};
template <class V, class T>
inline V LoadLanes(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline F8 SplatF(float x) { return F8{} + x; }
inline I8 SplatI(int32_t x) { return I8{} + x; }
inline F8 LoadF(const float* p) {
  F8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// For vectors of eight or sixteen lanes alike.
template <class V>
inline V Min(V a, V b) {
  return a < b ? a : b;
}
template <class V>
inline V Max(V a, V b) {
  return a > b ? a : b;
}
template <class F>
inline F Abs(F a) {
  return (F)((decltype(a < a))a & 0x7fffffff);
}
template <class F>
inline auto Truncate(F a) {
  return __builtin_convertvector(a, decltype(a < a));
}
inline F8 ToFloat(I8 a) { return __builtin_convertvector(a, F8); }
#if defined(MIROL_SMOOTH_AVX2)
// Sixteen lanes, for the AVX-512 code.
inline F16 ToFloat(I16 a) { return __builtin_convertvector(a, F16); }
// The low eight lanes of sixteen, and eight and eight joined.
inline F8 Low(F16 a) { return __builtin_shufflevector(a, a, 0, 1, 2, 3, 4, 5, 6, 7); }
inline I8 Low(I16 a) { return __builtin_shufflevector(a, a, 0, 1, 2, 3, 4, 5, 6, 7); }
inline F16 Join(F8 a, F8 b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
inline I16 Join(I8 a, I8 b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
#endif

// Comparisons of a vector's lanes with a number, to be combined with &, |
// and ~, and a choice of lanes by their result: here the result is a
// vector of whole numbers (all bits set where it holds).
struct VectorMasks {
  template <class F>
  static auto Below(F a, float b) {
    return a < b;
  }
  template <class F>
  static auto Above(F a, float b) {
    return a > b;
  }
  template <class F>
  static auto AtLeast(F a, float b) {
    return a >= b;
  }
  template <class F>
  static auto AtMost(F a, float b) {
    return a <= b;
  }
  template <class M, class V>
  static V Pick(M m, V yes, V no) {
    return m ? yes : no;
  }
};

// What the processor gives beyond the vector extensions: the square root,
// a rounded 16-bit multiply, a comparison's lanes as bits, weighed sums of
// pairs of bytes and of shorts, a floored byte subtraction and packing
// shorts into bytes. Portable: lane by lane; the results are the same bits
// either way.
struct Portable : VectorMasks {
  // Pixels drawn at once: a group of eight, or (with AVX-512) sixteen.
  static constexpr int kGroupLanes = 8;
  static F8 Sqrt(F8 a) {
    F8 r;
    for (int i = 0; i < kLanes; ++i) r[i] = std::sqrt(a[i]);
    return r;
  }
  // (a[i] b[i] + 2^14) >> 15 in lane i, for a[i] b[i] >= 0.
  static Shorts16 MulHighRound(Shorts16 a, Shorts16 b) {
    Shorts16 r;
    for (int i = 0; i < 16; ++i) r[i] = static_cast<int16_t>((a[i] * b[i] + 16384) >> 15);
    return r;
  }
  // The lanes set in a comparison's result, as bits (lane i in bit i).
  static uint32_t LaneBits(I8 mask) {
    uint32_t bits = 0;
    for (int i = 0; i < kLanes; ++i) bits |= (mask[i] != 0 ? 1u : 0u) << i;
    return bits;
  }
  // Pairs of bytes weighed and summed: a[2i] b[2i] + a[2i+1] b[2i+1] in
  // 16-bit lane i, a unsigned, b signed, the sums within 16 bits.
  static Shorts16 MulAddBytePairs(Bytes32 a, Bytes32 b) {
    Shorts16 r;
    for (int i = 0; i < 16; ++i)
      r[i] = static_cast<int16_t>(a[2 * i] * static_cast<int8_t>(b[2 * i]) +
                                  a[2 * i + 1] * static_cast<int8_t>(b[2 * i + 1]));
    return r;
  }
  // Pairs of 16-bit lanes weighed and summed into 32-bit lane i.
  static I8 MulAddShortPairs(Shorts16 a, Shorts16 b) {
    I8 r;
    for (int i = 0; i < kLanes; ++i) r[i] = a[2 * i] * b[2 * i] + a[2 * i + 1] * b[2 * i + 1];
    return r;
  }
  // a - b in each byte, floored at 0.
  static Bytes32 SubtractFloored(Bytes32 a, Bytes32 b) { return a - (a < b ? a : b); }
  static I8 Broadcast(int32_t x) { return SplatI(x); }
  // Bytes from whole numbers 0 to 255: the lanes of a group whose four
  // numbers are in the halves of part[k] (lane k in the low half, lane k + 4
  // in the high one), lane by lane, four bytes each.
  static Bytes32 PackLanes(I8 a, I8 b, I8 c, I8 d) {
    const I8* part[4] = {&a, &b, &c, &d};
    Bytes32 r;
    for (int h = 0; h < 2; ++h)
      for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j) r[16 * h + 4 * k + j] = static_cast<uint8_t>((*part[k])[4 * h + j]);
    return r;
  }
  // The 8 bytes at p0 + offset, p1 + offset, p2 + offset and p3 + offset.
  static Words4 LoadPairs(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, const uint8_t* p3,
                          ptrdiff_t offset) {
    uint64_t w[4];
    std::memcpy(&w[0], p0 + offset, 8);
    std::memcpy(&w[1], p1 + offset, 8);
    std::memcpy(&w[2], p2 + offset, 8);
    std::memcpy(&w[3], p3 + offset, 8);
    return Words4{w[0], w[1], w[2], w[3]};
  }
  // The 16 lanes of a and then of b (each from 0 to 255) as bytes.
  static Bytes32 PackBytes(Shorts16 a, Shorts16 b) {
    Bytes32 r;
    for (int i = 0; i < 16; ++i) r[i] = static_cast<uint8_t>(a[i]), r[16 + i] = static_cast<uint8_t>(b[i]);
    return r;
  }
};

#if defined(MIROL_SMOOTH_AVX2)
struct Avx2 : VectorMasks {
  static constexpr int kGroupLanes = 8;
  __attribute__((target("avx2"))) static inline F8 Sqrt(F8 a) { return (F8)_mm256_sqrt_ps((__m256)a); }
  __attribute__((target("avx2"))) static inline Shorts16 MulHighRound(Shorts16 a, Shorts16 b) {
    return (Shorts16)_mm256_mulhrs_epi16((__m256i)a, (__m256i)b);
  }
  __attribute__((target("avx2"))) static inline uint32_t LaneBits(I8 mask) {
    return static_cast<uint32_t>(_mm256_movemask_ps((__m256)mask));
  }
  __attribute__((target("avx2"))) static inline Shorts16 MulAddBytePairs(Bytes32 a, Bytes32 b) {
    return (Shorts16)_mm256_maddubs_epi16((__m256i)a, (__m256i)b);
  }
  __attribute__((target("avx2"))) static inline I8 MulAddShortPairs(Shorts16 a, Shorts16 b) {
    return (I8)_mm256_madd_epi16((__m256i)a, (__m256i)b);
  }
  __attribute__((target("avx2"))) static inline Bytes32 SubtractFloored(Bytes32 a, Bytes32 b) {
    return (Bytes32)_mm256_subs_epu8((__m256i)a, (__m256i)b);
  }
  __attribute__((target("avx2"))) static inline I8 Broadcast(int32_t x) { return (I8)_mm256_set1_epi32(x); }
  __attribute__((target("avx2"))) static inline Bytes32 PackLanes(I8 a, I8 b, I8 c, I8 d) {
    const __m256i ab = _mm256_packus_epi32((__m256i)a, (__m256i)b);
    const __m256i cd = _mm256_packus_epi32((__m256i)c, (__m256i)d);
    return (Bytes32)_mm256_packus_epi16(ab, cd);
  }
  // Each read on its own: the first into the low lane, the others broadcast
  // and blended in, which needs no shuffle.
  __attribute__((target("avx2"))) static inline Words4 LoadPairs(const uint8_t* p0, const uint8_t* p1,
                                                                 const uint8_t* p2, const uint8_t* p3,
                                                                 ptrdiff_t offset) {
    const __m256i a = _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + offset)));
    const __m256i b = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + offset)));
    const __m256i c = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p2 + offset)));
    const __m256i d = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p3 + offset)));
    return (Words4)_mm256_blend_epi32(_mm256_blend_epi32(a, b, 0x0c), _mm256_blend_epi32(c, d, 0xc0), 0xf0);
  }
  __attribute__((target("avx2"))) static inline Bytes32 PackBytes(Shorts16 a, Shorts16 b) {
    return (Bytes32)_mm256_permute4x64_epi64(_mm256_packus_epi16((__m256i)a, (__m256i)b), 0xd8);
  }
};

// With AVX-512 the pixels are drawn sixteen at a time, in registers of 64
// bytes; the rest as under AVX2.
#define MIROL_AVX512_TARGET __attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq,avx512vbmi")))
struct Avx512 {
  static constexpr int kGroupLanes = 16;
  // Comparisons as the processor's lane masks, one bit a lane: the compiler
  // turns some combinations of vector comparisons of sixteen lanes into
  // code lane by lane.
  template <int kPredicate>
  MIROL_AVX512_TARGET static inline __mmask16 Compare(F16 a, float b) {
    return _mm512_cmp_ps_mask((__m512)a, _mm512_set1_ps(b), kPredicate);
  }
  template <int kPredicate>
  MIROL_AVX512_TARGET static inline __mmask8 Compare(F8 a, float b) {
    return _mm256_cmp_ps_mask((__m256)a, _mm256_set1_ps(b), kPredicate);
  }
  template <class F>
  MIROL_AVX512_TARGET static inline auto Below(F a, float b) {
    return Compare<_CMP_LT_OQ>(a, b);
  }
  template <class F>
  MIROL_AVX512_TARGET static inline auto Above(F a, float b) {
    return Compare<_CMP_GT_OQ>(a, b);
  }
  template <class F>
  MIROL_AVX512_TARGET static inline auto AtLeast(F a, float b) {
    return Compare<_CMP_GE_OQ>(a, b);
  }
  template <class F>
  MIROL_AVX512_TARGET static inline auto AtMost(F a, float b) {
    return Compare<_CMP_LE_OQ>(a, b);
  }
  // Masks combined with &, | and ~ come as whole numbers: lane i in bit i.
  MIROL_AVX512_TARGET static inline I16 Pick(uint32_t m, I16 yes, I16 no) {
    return (I16)_mm512_mask_blend_epi32(static_cast<__mmask16>(m), (__m512i)no, (__m512i)yes);
  }
  MIROL_AVX512_TARGET static inline F16 Pick(uint32_t m, F16 yes, F16 no) {
    return (F16)_mm512_mask_blend_ps(static_cast<__mmask16>(m), (__m512)no, (__m512)yes);
  }
  MIROL_AVX512_TARGET static inline I8 Pick(uint32_t m, I8 yes, I8 no) {
    return (I8)_mm256_mask_blend_epi32(static_cast<__mmask8>(m), (__m256i)no, (__m256i)yes);
  }
  MIROL_AVX512_TARGET static inline F8 Pick(uint32_t m, F8 yes, F8 no) {
    return (F8)_mm256_mask_blend_ps(static_cast<__mmask8>(m), (__m256)no, (__m256)yes);
  }
  MIROL_AVX512_TARGET static inline uint32_t LaneBits(__mmask16 m) { return m; }
  MIROL_AVX512_TARGET static inline uint32_t LaneBits(__mmask8 m) { return m; }
  MIROL_AVX512_TARGET static inline F8 Sqrt(F8 a) { return Avx2::Sqrt(a); }
  MIROL_AVX512_TARGET static inline Shorts16 MulHighRound(Shorts16 a, Shorts16 b) {
    return Avx2::MulHighRound(a, b);
  }
  MIROL_AVX512_TARGET static inline uint32_t LaneBits(I8 mask) { return Avx2::LaneBits(mask); }
  MIROL_AVX512_TARGET static inline Shorts16 MulAddBytePairs(Bytes32 a, Bytes32 b) {
    return Avx2::MulAddBytePairs(a, b);
  }
  MIROL_AVX512_TARGET static inline I8 MulAddShortPairs(Shorts16 a, Shorts16 b) {
    return Avx2::MulAddShortPairs(a, b);
  }
  MIROL_AVX512_TARGET static inline Bytes32 SubtractFloored(Bytes32 a, Bytes32 b) {
    return Avx2::SubtractFloored(a, b);
  }
  MIROL_AVX512_TARGET static inline Bytes32 PackBytes(Shorts16 a, Shorts16 b) { return Avx2::PackBytes(a, b); }
  MIROL_AVX512_TARGET static inline I8 Broadcast(int32_t x) { return Avx2::Broadcast(x); }
  MIROL_AVX512_TARGET static inline Words4 LoadPairs(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2,
                                                     const uint8_t* p3, ptrdiff_t offset) {
    return Avx2::LoadPairs(p0, p1, p2, p3, offset);
  }
  MIROL_AVX512_TARGET static inline F16 Sqrt(F16 a) {
    return (F16)_mm512_mask_sqrt_ps((__m512)a, 0xffff, (__m512)a);
  }
  MIROL_AVX512_TARGET static inline uint32_t LaneBits(I16 mask) {
    return static_cast<uint32_t>(_mm512_movepi32_mask((__m512i)mask));
  }
  MIROL_AVX512_TARGET static inline Shorts32 MulAddBytePairs(Bytes64 a, Bytes64 b) {
    return (Shorts32)_mm512_maddubs_epi16((__m512i)a, (__m512i)b);
  }
  MIROL_AVX512_TARGET static inline I16 MulAddShortPairs(Shorts32 a, Shorts32 b) {
    return (I16)_mm512_madd_epi16((__m512i)a, (__m512i)b);
  }
  MIROL_AVX512_TARGET static inline Shorts32 MulHighRound(Shorts32 a, Shorts32 b) {
    return (Shorts32)_mm512_mulhrs_epi16((__m512i)a, (__m512i)b);
  }
  MIROL_AVX512_TARGET static inline Bytes64 SubtractFloored(Bytes64 a, Bytes64 b) {
    return (Bytes64)_mm512_subs_epu8((__m512i)a, (__m512i)b);
  }
};
#endif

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

// A row of pixels' upper or lower corners, one entry a corner, as separate
// arrays for vector loads: kind, the sheet point in logical pixel units
// (kBack, kFront) and foldDistance. 2 kGroup entries of slack at the end: a
// group of lanes may pass the row's last corner.
struct Corners {
  std::vector<float> su, sv, fd;
  std::vector<int32_t> kind;
  explicit Corners(size_t n) : su(n + 2 * kGroup), sv(su.size()), fd(su.size()), kind(su.size()) {}
};

// The frame's constants for classifying points, in single precision.
struct PointRules {
  float fdU, fdV, fdAt0;
  float left, right, bottom, edgeRow, width, height;
  float radius, inverseRadius, band, normalU, normalV;
};

// Taps at offsets (du[i], dv[i]) from a pixel's top-left corner, weighed
// weight[i] (a whole number up to kTapWeight); padded with taps of weight
// 0 to a whole number of lane groups.
struct PointTable {
  std::vector<float> du, dv, weight;
  std::vector<int32_t> start;        // where each list begins
  std::vector<int32_t> size;         // its taps, padded
  std::vector<float> inverseTotal;   // turns the list's sums into bytes
};

// Interpolated taps: for n taps the entries n kMostInterpolatedTaps + i,
// i below n (the entries past them weigh 0). A tap lies at `at` (from -1/2
// to 1/2) along the pixel's line of taps, and its sheet point is the
// centre's plus `at` times the sheet's change along the line. Weights are
// whole numbers, up to kTapWeight; a tap's bilinear weights split it, and
// its horizontal ones split kPairWeight, so a pixel's sums are whole
// numbers and inverseTotal[n] turns those of n taps into bytes.
constexpr int32_t kTapWeight = 4096;
constexpr int32_t kPairWeight = 127;
struct InterpolatedTaps {
  static constexpr int kEntries = (kMostInterpolatedTaps + 1) * kMostInterpolatedTaps;
  float at[kEntries];
  int32_t weight[kEntries];
  float inverseTotal[kMostInterpolatedTaps + 1];
};

// The frame in logical pixel units: u grows with the logical column and v
// with the row, pixel (x, y) covering [x, x + 1) x [y, y + 1). The peel
// rectangle and its normalization are the exact renderer's taken in the
// limit of a fine grid: colPos = (u - left) / halfWidth - 1 and
// rowPos = v / halfHeight - 1.
struct Frame {
  int32_t width, height;
  int32_t rowFrom, rowTo;           // the logical rows drawn
  double left, right, bottom;       // the sheet's square: u in [left, right], v in [0, bottom]
  double fdU, fdV, fdAt0;           // foldDistance = fdU u + fdV v + fdAt0
  double radius, band;              // band = 2 curlRadius
  PointRules rules;
  // The shadow: factor 1 - depth fade(c), c = foldDistance shadowScale
  // clamped to [0, 1]; depth 0 draws none.
  float shadowScale, shadowDepth;
  bool shadowed;
  // The highest pair corner the sheet's bilinear taps start from (the last
  // pixel centre less a hair: the weight on a pixel beyond it below 1/500).
  float lastPairU, lastPairV;
  int32_t lastPlaceX, lastPlaceY;  // the same as places
  const uint8_t* first;
  const uint8_t* second;
  uint8_t* output;
  // Offset of logical pixel (x, y): base + x stepX + y stepY; frames are
  // at most kMaxFrameBytes, so every offset fits 32 bits.
  int32_t base, stepX, stepY;
  // From a tap's upper pair to its lower one: a tap's pair starts at most at
  // the last row but one, so this is stepY, or 0 in a region one pixel high.
  int32_t pairDown;
  // A pair of a row's neighbouring pixels is read as 8 bytes from the one
  // first in storage: for the pair from logical pixel (x, y), from
  // pairBase + x stepX + y stepY. Mirrored columns store the right one
  // first (rightFirst). Pairs that start after lastPairStart, the last 8
  // bytes of the picture, are read from there and shifted down, so that no
  // read passes the picture.
  int32_t pairBase, lastPairStart;
  bool rightFirst;
  // A tap at `at` on a pixel's line of taps lies at `at` (fdU, fdV) reach /
  // (fdU^2 + fdV^2) from the pixel's centre; its sheet point, from the
  // centre's, at `at` (alongDown times the sheet's change along the
  // pixel's downward diagonal plus alongUp times that along its upward one).
  float alongDown, alongUp;
  // The square of the pixel's width along the normal, in pixels.
  float footprint2;
  InterpolatedTaps interpolated;
  PointTable lineTaps;  // list n: n taps, n up to kMostLineTaps (2 and more are used)
  PointTable grids;     // list 0: the kEdgeSamples points, list 1: kFineGrid x kFineGrid
};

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

// The shadow's factor at foldDistance fd, for one point or a vector of them
// (the same operations, so the same bits).
template <class T>
inline T ShadowAt(const Frame& f, T fd) {
  T c = fd * f.shadowScale;
  c = c < 0.0f ? 0.0f * c : c;
  c = c > 1.0f ? 0.0f * c + 1.0f : c;
  return 1.0f - f.shadowDepth * ((1.0f - c) * (1.0f - c) * (1.0f + 2.0f * c));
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

inline void StorePixel(uint8_t* to, int32_t r, int32_t g, int32_t b) {
  to[0] = static_cast<uint8_t>(r);
  to[1] = static_cast<uint8_t>(g);
  to[2] = static_cast<uint8_t>(b);
}

void CopyRun(const Frame& f, const uint8_t* from, int32_t y, int32_t x0, int32_t x1) {
  // Logical columns x0..x1-1; stored, they run backwards when mirrored.
  if (x1 <= x0) return;
  const int32_t lo = f.stepX > 0 ? x0 : x1 - 1;
  const ptrdiff_t at = Offset(f, lo, y);
  std::memcpy(f.output + at, from + at, static_cast<size_t>(x1 - x0) * 3);
}

// The shadow's factor in 1/32768 (32767 for none), and a byte times it,
// rounded: the same integers for one pixel and for sixteen.
inline int32_t ShadowSteps(float factor) { return static_cast<int32_t>(factor * 32767.0f + 0.5f); }
inline uint8_t Shadowed(uint8_t byte, int32_t steps) { return static_cast<uint8_t>((byte * steps + 16384) >> 15); }

#if defined(MIROL_SMOOTH_AVX2)
// Under AVX-512 the shadowed pixels are drawn 32 at a time, in registers of
// 64 bytes, to the same bytes; returns the first pixel left.
template <class Isa>
int32_t ShadowRun32(const Frame& f, int32_t y, int32_t x0, int32_t x1, float fdRow) {
  const float fdU = f.rules.fdU;
  const F16 centres = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f,
                       8.5f, 9.5f, 10.5f, 11.5f, 12.5f, 13.5f, 14.5f, 15.5f};
  const auto steps16 = [&](int32_t from) {
    const F16 factor = ShadowAt(f, fdRow + fdU * (static_cast<float>(from) + centres));
    return __builtin_convertvector(__builtin_convertvector(factor * 32767.0f + 0.5f, I16), Shorts16);
  };
  int32_t x = x0;
  for (; x + 32 <= x1; x += 32) {
    const Shorts16 low = steps16(x), high = steps16(x + 16);
    Shorts32 steps = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    // In storage order: mirrored rows of pixels run backwards.
    if (f.stepX < 0)
      steps = __builtin_shufflevector(steps, steps, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                      15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const Shorts32 byByte[3] = {
        __builtin_shufflevector(steps, steps, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7,
                                7, 8, 8, 8, 9, 9, 9, 10, 10),
        __builtin_shufflevector(steps, steps, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15, 16,
                                16, 16, 17, 17, 17, 18, 18, 18, 19, 19, 19, 20, 20, 20, 21),
        __builtin_shufflevector(steps, steps, 21, 21, 22, 22, 22, 23, 23, 23, 24, 24, 24, 25, 25, 25, 26, 26, 26,
                                27, 27, 27, 28, 28, 28, 29, 29, 29, 30, 30, 30, 31, 31, 31)};
    const ptrdiff_t at = Offset(f, f.stepX > 0 ? x : x + 31, y);
    for (int k = 0; k < 3; ++k) {
      Bytes32 bytes;
      std::memcpy(&bytes, f.second + at + 32 * k, 32);
      const Shorts32 shaded = Isa::MulHighRound(__builtin_convertvector(bytes, Shorts32), byByte[k]);
      bytes = __builtin_convertvector(shaded, Bytes32);
      std::memcpy(f.output + at + 32 * k, &bytes, 32);
    }
  }
  return x;
}
#endif

// Whole pixels x0..x1-1 of row y of the incoming picture, shadowed by the
// factor at each centre's foldDistance, sixteen at a time in 16-bit lanes.
template <class Isa>
void ShadowRun(const Frame& f, int32_t y, int32_t x0, int32_t x1) {
  const float fdRow = static_cast<float>(f.fdV * (y + 0.5) + f.fdAt0);
  const float fdU = f.rules.fdU;
  const F8 centres = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f};
  int32_t x = x0;
#if defined(MIROL_SMOOTH_AVX2)
  if constexpr (Isa::kGroupLanes == 16) x = ShadowRun32<Isa>(f, y, x0, x1, fdRow);
#endif
  for (; x + 16 <= x1; x += 16) {
    // The factors eight at a time but with AVX-512: the compiler works a
    // choice between vectors of sixteen lanes out lane by lane without it.
    const F8 lowFd = fdRow + fdU * (static_cast<float>(x) + centres);
    const F8 highFd = fdRow + fdU * (static_cast<float>(x + 8) + centres);
    F16 factor;
    if constexpr (Isa::kGroupLanes == 16) {
      factor = ShadowAt(f, __builtin_shufflevector(lowFd, highFd, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                                   15));
    } else {
      const F8 low = ShadowAt(f, lowFd), high = ShadowAt(f, highFd);
      factor = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
    Shorts16 steps = __builtin_convertvector(__builtin_convertvector(factor * 32767.0f + 0.5f, I16), Shorts16);
    // In storage order: mirrored rows of pixels run backwards.
    if (f.stepX < 0)
      steps = __builtin_shufflevector(steps, steps, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const Shorts16 byByte[3] = {
        __builtin_shufflevector(steps, steps, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
        __builtin_shufflevector(steps, steps, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
        __builtin_shufflevector(steps, steps, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)};
    const ptrdiff_t at = Offset(f, f.stepX > 0 ? x : x + 15, y);
    const Bytes16 zero = {};
    Shorts16 shaded[3];
    for (int k = 0; k < 3; ++k) {
      Bytes16 bytes;
      std::memcpy(&bytes, f.second + at + 16 * k, 16);
      const Shorts16 words = (Shorts16)__builtin_shufflevector(bytes, zero, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5,
                                                               16, 6, 16, 7, 16, 8, 16, 9, 16, 10, 16, 11, 16, 12,
                                                               16, 13, 16, 14, 16, 15, 16);
      shaded[k] = Isa::MulHighRound(words, byByte[k]);
    }
    const Bytes32 head = Isa::PackBytes(shaded[0], shaded[1]), tail = Isa::PackBytes(shaded[2], shaded[2]);
    std::memcpy(f.output + at, &head, 32);
    std::memcpy(f.output + at + 32, &tail, 16);
  }
  for (; x < x1; ++x) {
    const int32_t steps = ShadowSteps(ShadowAt(f, fdRow + fdU * (static_cast<float>(x) + 0.5f)));
    const ptrdiff_t at = Offset(f, x, y);
    for (int k = 0; k < 3; ++k) f.output[at + k] = Shadowed(f.second[at + k], steps);
  }
}

// The corners (x, y), x from x0 to x1 - 1 (and up to a group's lanes less
// one beyond, worked out alike): a row of pixels' upper corners.
template <class Isa>
void ClassifyCorners(const Frame& f, int32_t y, int32_t x0, int32_t x1, Corners& row) {
  typedef typename Lanes<Isa::kGroupLanes>::F F;
  const PointRules& r = f.rules;
  const F v = F{} + static_cast<float>(y);
  const float fdAtRow = static_cast<float>(f.fdV * y + f.fdAt0);
  F lanes;
  for (int i = 0; i < Isa::kGroupLanes; ++i) lanes[i] = static_cast<float>(i);
  for (int32_t x = x0; x < x1; x += Isa::kGroupLanes) {
    const F u = static_cast<float>(x) + lanes;
    const F fd = fdAtRow + r.fdU * u;
    const Classified<F> c = Classify<Isa>(r, u, v, fd);
    std::memcpy(&row.kind[x], &c.kind, sizeof c.kind);
    std::memcpy(&row.su[x], &c.su, sizeof c.su);
    std::memcpy(&row.sv[x], &c.sv, sizeof c.sv);
    std::memcpy(&row.fd[x], &fd, sizeof fd);
  }
}

// Interleaves as the processor's unpack instructions do them, in each half
// of 16 bytes: the low (or high) 4 shorts of a and b alternately.
inline Shorts16 InterleaveLow(Shorts16 a, Shorts16 b) {
  return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 8, 24, 9, 25, 10, 26, 11, 27);
}
inline Shorts16 InterleaveHigh(Shorts16 a, Shorts16 b) {
  return __builtin_shufflevector(a, b, 4, 20, 5, 21, 6, 22, 7, 23, 12, 28, 13, 29, 14, 30, 15, 31);
}

// The 8 bytes at image + at: a pair of pixels, the one first in storage in
// the low 3 bytes. Pairs near the picture's end are read from the last 8
// bytes of the picture and shifted down.
inline uint64_t PairAt(const Frame& f, const uint8_t* image, int32_t at) {
  const int32_t from = std::min(at, f.lastPairStart);
  uint64_t word;
  std::memcpy(&word, image + from, 8);
  return word >> (8 * (at - from));
}

// Four lanes' pairs above and below, those of lanes 2 half, 2 half + 1,
// 2 half + 4 and 2 half + 5 (so that each half of 16 bytes holds lanes of
// the same half of an eight-lane vector), from the outgoing picture or, in
// the lanes of fromSecond, the incoming one. Offsets lie within the
// picture, so they are read as unsigned.
template <class Isa>
inline void Pairs(const Frame& f, I8 at, I8 fromSecond, bool anySecond, int half, bool nearEnd, Words4& above,
                  Words4& below) {
  const int lanes[4] = {2 * half, 2 * half + 1, 2 * half + 4, 2 * half + 5};
  if (!nearEnd) {
    const uint8_t* p[4];
    for (int k = 0; k < 4; ++k) {
      const int i = lanes[k];
      p[k] = (anySecond && fromSecond[i] != 0 ? f.second : f.first) + static_cast<uint32_t>(at[i]);
    }
    above = Isa::LoadPairs(p[0], p[1], p[2], p[3], 0);
    below = Isa::LoadPairs(p[0], p[1], p[2], p[3], f.pairDown);
    return;
  }
  uint64_t w[4], d[4];
  for (int k = 0; k < 4; ++k) {
    const int i = lanes[k];
    const uint8_t* image = anySecond && fromSecond[i] != 0 ? f.second : f.first;
    w[k] = PairAt(f, image, at[i]);
    d[k] = PairAt(f, image, at[i] + f.pairDown);
  }
  above = Words4{w[0], w[1], w[2], w[3]};
  below = Words4{d[0], d[1], d[2], d[3]};
}

// Sums of eight pixels' weighed bytes, whole numbers: lanes k and k + 4 of
// the group in the two halves of part[k], each pixel's four bytes (the
// fourth unused) in successive lanes.
struct PairSums {
  I8 part[4]{};
};

// Adds the bilinear blend of the four taps of Pairs(half): each tap's pairs
// above and below, then bytes minus darken (floored at 0). A pair's bytes
// are weighed by `horizontal` (as bytes: first pixel, second pixel, twice),
// then the two pairs' sums by `vertical` (as shorts: above, below).
template <class Isa, int half>
inline void AddPairs(PairSums& sums, Words4 above, Words4 below, Words4 darken, bool anyDarken,
                     I8 horizontal, I8 vertical) {
  // Each pair's bytes as first and second pixel's red, green, blue.
  const auto order = [](Words4 w) {
    return __builtin_shufflevector((Bytes32)w, (Bytes32)w, 0, 3, 1, 4, 2, 5, 6, 7, 8, 11, 9, 12, 10, 13, 14, 15,
                                   16, 19, 17, 20, 18, 21, 22, 23, 24, 27, 25, 28, 26, 29, 30, 31);
  };
  Bytes32 up = order(above), down = order(below);
  if (anyDarken) {
    up = Isa::SubtractFloored(up, (Bytes32)darken);
    down = Isa::SubtractFloored(down, (Bytes32)darken);
  }
  constexpr int i = 2 * half;
  const Bytes32 weights = (Bytes32)__builtin_shufflevector(horizontal, horizontal, i, i, i + 1, i + 1, i + 4,
                                                           i + 4, i + 5, i + 5);
  const Shorts16 upSums = Isa::MulAddBytePairs(up, weights);
  const Shorts16 downSums = Isa::MulAddBytePairs(down, weights);
  constexpr int j = i + 1;
  sums.part[i] += Isa::MulAddShortPairs(
      InterleaveLow(upSums, downSums),
      (Shorts16)__builtin_shufflevector(vertical, vertical, i, i, i, i, i + 4, i + 4, i + 4, i + 4));
  sums.part[j] += Isa::MulAddShortPairs(
      InterleaveHigh(upSums, downSums),
      (Shorts16)__builtin_shufflevector(vertical, vertical, j, j, j, j, j + 4, j + 4, j + 4, j + 4));
}

// Taps' places are held in 1/65536 of a pixel, whole numbers: the pixel
// pair's column (or row) in the upper 16 bits, the fraction below.
constexpr int kPlaceBits = 16;
constexpr float kPlaceScale = 65536.0f;
// Interpolated pixels ask for the pairs this many rows below them ahead of
// time.
constexpr float kPrefetchRows = 16.0f;

// Places (fx, fy), clamped to the pictures' pairs.
template <class F, class I>
inline void ToPlaces(const Frame& f, F fx, F fy, I& px, I& py) {
  px = Truncate(Min(Max(fx, F{}), F{} + f.lastPairU) * kPlaceScale);
  py = Truncate(Min(Max(fy, F{}), F{} + f.lastPairV) * kPlaceScale);
}

// Taps at places (px, py) weighed weight: each lane's weights for its pair
// of pixels across (bytes: first pixel, second pixel, twice) and for its
// pairs above and below (shorts), and the offset of its upper pair.
template <class I>
struct TapWeights {
  I horizontal, vertical, above;
};
template <class I>
inline TapWeights<I> WeighTaps(const Frame& f, I px, I py, I weight) {
  const I ix = px >> kPlaceBits, iy = py >> kPlaceBits;
  // The right pixel's share in 1/127 (the place's fraction in 1/128), the
  // lower one's of weight.
  const I toRight = (px >> (kPlaceBits - 7)) & 127;
  const I toBelow = ((py & 0xffff) * weight) >> kPlaceBits;
  const I toLeft = kPairWeight - toRight;
  I horizontal = f.rightFirst ? toRight | (toLeft << 8) : toLeft | (toRight << 8);
  horizontal |= horizontal << 16;
  return TapWeights<I>{horizontal, (weight - toBelow) | (toBelow << 16), f.pairBase + iy * f.stepY + ix * f.stepX};
}

// The taps of eight lanes: the outgoing (or, in the lanes of fromSecond,
// the incoming) picture averaged over a source pixel's area centred half
// a pixel right of and below places (px, py): for a picture enlarged by
// replication that is bilinear interpolation between pixel centres. Each
// byte is darkened by the lane's darken bytes (floored at 0); the result
// is added to sums times weight, a whole number up to kTapWeight. Places
// lie within the pictures' pairs.
template <class Isa>
inline void AddTaps(const Frame& f, PairSums& sums, I8 px, I8 py, I8 weight, I8 darken, bool anyDarken,
                    I8 fromSecond, bool anySecond) {
  const TapWeights<I8> w = WeighTaps(f, px, py, weight);
  const I8 horizontal = w.horizontal, vertical = w.vertical, above = w.above;
  const bool nearEnd = Isa::LaneBits(above + std::max(f.pairDown, 0) > f.lastPairStart) != 0;
  const Words4 darkenPairs[2] = {(Words4)__builtin_shufflevector(darken, darken, 0, 0, 1, 1, 4, 4, 5, 5),
                                 (Words4)__builtin_shufflevector(darken, darken, 2, 2, 3, 3, 6, 6, 7, 7)};
  Words4 up, down;
  Pairs<Isa>(f, above, fromSecond, anySecond, 0, nearEnd, up, down);
  AddPairs<Isa, 0>(sums, up, down, darkenPairs[0], anyDarken, horizontal, vertical);
  Pairs<Isa>(f, above, fromSecond, anySecond, 1, nearEnd, up, down);
  AddPairs<Isa, 1>(sums, up, down, darkenPairs[1], anyDarken, horizontal, vertical);
}

// The eight pixels' bytes from their sums times inverse, rounded: 24
// bytes, lane 0 first.
template <class Isa>
inline Bytes32 PairBytes(const PairSums& sums, float inverse) {
  I8 v[4];
  for (int k = 0; k < 4; ++k) v[k] = Min(Truncate(ToFloat(sums.part[k]) * inverse + 0.5f), SplatI(255));
  // Lanes 0 to 7 of the group, four bytes each.
  const Bytes32 lanes = Isa::PackLanes(v[0], v[1], v[2], v[3]);
  return __builtin_shufflevector(lanes, lanes, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24,
                                 25, 26, 28, 29, 30, 0, 0, 0, 0, 0, 0, 0, 0);
}

#if defined(MIROL_SMOOTH_AVX2)
// The same taps sixteen lanes at a time (for a policy whose groups are
// sixteen pixels): sums of lanes k, k + 4, k + 8 and k + 12 in the four
// parts of 16 bytes of part[k].
struct PairSums16 {
  I16 part[4]{};
};

inline Shorts32 InterleaveLow(Shorts32 a, Shorts32 b) {
  return __builtin_shufflevector(a, b, 0, 32, 1, 33, 2, 34, 3, 35, 8, 40, 9, 41, 10, 42, 11, 43, 16, 48, 17, 49,
                                 18, 50, 19, 51, 24, 56, 25, 57, 26, 58, 27, 59);
}
inline Shorts32 InterleaveHigh(Shorts32 a, Shorts32 b) {
  return __builtin_shufflevector(a, b, 4, 36, 5, 37, 6, 38, 7, 39, 12, 44, 13, 45, 14, 46, 15, 47, 20, 52, 21, 53,
                                 22, 54, 23, 55, 28, 60, 29, 61, 30, 62, 31, 63);
}

// Eight lanes' pairs above and below: lanes 2 half + 4 c and 2 half + 4 c + 1
// in part c of 16 bytes.
template <class Isa>
inline void Pairs16(const Frame& f, I16 at, int half, bool nearEnd, Words8& above, Words8& below) {
  int lanes[8];
  for (int c = 0; c < 4; ++c) lanes[2 * c] = 2 * half + 4 * c, lanes[2 * c + 1] = 2 * half + 4 * c + 1;
  if (!nearEnd) {
    // Offsets from the two rows' starts, so that the reads need no
    // addresses of their own.
    uint32_t from[8];
    for (int k = 0; k < 8; ++k) from[k] = static_cast<uint32_t>(at[lanes[k]]);
    const auto four = [](const uint8_t* row, const uint32_t* offsets) {
      return Isa::LoadPairs(row + offsets[0], row + offsets[1], row + offsets[2], row + offsets[3], 0);
    };
    const uint8_t* const up = f.first;
    const uint8_t* const down = f.first + f.pairDown;
    above = __builtin_shufflevector(four(up, from), four(up, from + 4), 0, 1, 2, 3, 4, 5, 6, 7);
    below = __builtin_shufflevector(four(down, from), four(down, from + 4), 0, 1, 2, 3, 4, 5, 6, 7);
    return;
  }
  for (int k = 0; k < 8; ++k) {
    above[k] = PairAt(f, f.first, at[lanes[k]]);
    below[k] = PairAt(f, f.first, at[lanes[k]] + f.pairDown);
  }
}

template <class Isa, int half>
inline void AddPairs16(PairSums16& sums, Words8 above, Words8 below, Words8 darken, bool anyDarken, I16 horizontal,
                       I16 vertical) {
  const auto order = [](Words8 w) {
    return __builtin_shufflevector((Bytes64)w, (Bytes64)w, 0, 3, 1, 4, 2, 5, 6, 7, 8, 11, 9, 12, 10, 13, 14, 15,
                                   16, 19, 17, 20, 18, 21, 22, 23, 24, 27, 25, 28, 26, 29, 30, 31, 32, 35, 33, 36,
                                   34, 37, 38, 39, 40, 43, 41, 44, 42, 45, 46, 47, 48, 51, 49, 52, 50, 53, 54, 55,
                                   56, 59, 57, 60, 58, 61, 62, 63);
  };
  Bytes64 up = order(above), down = order(below);
  if (anyDarken) {
    up = Isa::SubtractFloored(up, (Bytes64)darken);
    down = Isa::SubtractFloored(down, (Bytes64)darken);
  }
  constexpr int i = 2 * half;
  const Bytes64 weights = (Bytes64)__builtin_shufflevector(horizontal, horizontal, i, i, i + 1, i + 1, i + 4,
                                                           i + 4, i + 5, i + 5, i + 8, i + 8, i + 9, i + 9, i + 12,
                                                           i + 12, i + 13, i + 13);
  const Shorts32 upSums = Isa::MulAddBytePairs(up, weights);
  const Shorts32 downSums = Isa::MulAddBytePairs(down, weights);
  constexpr int j = i + 1;
  sums.part[i] += Isa::MulAddShortPairs(
      InterleaveLow(upSums, downSums),
      (Shorts32)__builtin_shufflevector(vertical, vertical, i, i, i, i, i + 4, i + 4, i + 4, i + 4, i + 8, i + 8,
                                        i + 8, i + 8, i + 12, i + 12, i + 12, i + 12));
  sums.part[j] += Isa::MulAddShortPairs(
      InterleaveHigh(upSums, downSums),
      (Shorts32)__builtin_shufflevector(vertical, vertical, j, j, j, j, j + 4, j + 4, j + 4, j + 4, j + 8, j + 8,
                                        j + 8, j + 8, j + 12, j + 12, j + 12, j + 12));
}

// AddTaps for sixteen lanes of the outgoing picture.
template <class Isa>
inline void AddTaps16(const Frame& f, PairSums16& sums, I16 px, I16 py, I16 weight, I16 darken, bool anyDarken) {
  const TapWeights<I16> w = WeighTaps(f, px, py, weight);
  const I16 horizontal = w.horizontal, vertical = w.vertical, above = w.above;
  const bool nearEnd = Isa::LaneBits(above + std::max(f.pairDown, 0) > f.lastPairStart) != 0;
  Words8 up, down;
  Pairs16<Isa>(f, above, 0, nearEnd, up, down);
  AddPairs16<Isa, 0>(sums, up, down,
                     (Words8)__builtin_shufflevector(darken, darken, 0, 0, 1, 1, 4, 4, 5, 5, 8, 8, 9, 9, 12, 12,
                                                     13, 13),
                     anyDarken, horizontal, vertical);
  Pairs16<Isa>(f, above, 1, nearEnd, up, down);
  AddPairs16<Isa, 1>(sums, up, down,
                     (Words8)__builtin_shufflevector(darken, darken, 2, 2, 3, 3, 6, 6, 7, 7, 10, 10, 11, 11, 14,
                                                     14, 15, 15),
                     anyDarken, horizontal, vertical);
}

// The sixteen pixels' bytes from their sums times inverse (the first eight
// lanes' in the first eight lanes of inverse, the others' in the others),
// rounded: 48 bytes, lane 0 first.
inline Bytes64 PairBytes16(const PairSums16& sums, F16 inverse) {
  Bytes16 b[4];
  for (int k = 0; k < 4; ++k) {
    I16 v = __builtin_convertvector(__builtin_convertvector(sums.part[k], F16) * inverse + 0.5f, I16);
    v = v < 255 ? v : 255;
    b[k] = __builtin_convertvector(v, Bytes16);
  }
  const Bytes32 b01 = __builtin_shufflevector(b[0], b[1], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  const Bytes32 b23 = __builtin_shufflevector(b[2], b[3], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  // Lane 4 c + k is in part c of b[k].
  return __builtin_shufflevector(b01, b23, 0, 1, 2, 16, 17, 18, 32, 33, 34, 48, 49, 50, 4, 5, 6, 20, 21, 22, 36,
                                 37, 38, 52, 53, 54, 8, 9, 10, 24, 25, 26, 40, 41, 42, 56, 57, 58, 12, 13, 14, 28,
                                 29, 30, 44, 45, 46, 60, 61, 62, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}
#endif

// Pixel (x, y) from points of a list of `table`, each classified on its own
// and weighed by its weight: the pixels that a boundary crosses and those
// whose sheet is compressed most.
template <class Isa>
void PointPixel(const Frame& f, int32_t x, int32_t y, const PointTable& table, int list) {
  const int32_t start = table.start[static_cast<size_t>(list)];
  const int32_t size = table.size[static_cast<size_t>(list)];
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  PairSums sums;
  for (int32_t i = start; i < start + size; i += kLanes) {
    const F8 u = fx + LoadF(&table.du[static_cast<size_t>(i)]);
    const F8 v = fy + LoadF(&table.dv[static_cast<size_t>(i)]);
    F8 weight = LoadF(&table.weight[static_cast<size_t>(i)]);
    const F8 fd = f.rules.fdU * u + f.rules.fdV * v + f.rules.fdAt0;
    const Classified<F8> c = Classify<Isa>(f.rules, u, v, fd);
    // The pictures' own pixels are taps at the pixel's centre.
    const I8 own = c.kind < kBack;
    const I8 second = c.kind == kOwnSecond;
    const F8 tapX = own ? SplatF(fx) : c.su - 0.5f, tapY = own ? SplatF(fy) : c.sv - 0.5f;
    const I8 darken = (c.kind == kBack ? BackShade(f, fd) : SplatI(0)) * 0x01010101;
    const bool anySecond = Isa::LaneBits(second) != 0;
    if (f.shadowed && anySecond) weight = second ? weight * ShadowAt(f, fd) + 0.5f : weight;
    I8 px, py;
    ToPlaces(f, tapX, tapY, px, py);
    AddTaps<Isa>(f, sums, px, py, Truncate(weight), darken, Isa::LaneBits(darken != 0) != 0, second, anySecond);
  }
  // The lanes' sums added up, in single precision: the whole numbers of
  // many taps may pass 32 bits.
  F8 total{};
  for (int k = 0; k < 4; ++k) total += ToFloat(sums.part[k]);
  const float scale = table.inverseTotal[static_cast<size_t>(list)];
  uint8_t bytes[3];
  for (int c = 0; c < 3; ++c)
    bytes[c] = static_cast<uint8_t>(std::min(255.0f, (total[c] + total[c + 4]) * scale + 0.5f));
  StorePixel(f.output + Offset(f, x, y), bytes[0], bytes[1], bytes[2]);
}

// Eight or sixteen lanes' vector with the value for each group of eight.
template <class V, class T>
inline V ByEight(const T (&value)[2]) {
  if constexpr (sizeof(V) == 32) {
    return V{} + value[0];
  } else {
    typedef decltype(Low(V{})) Half;
    return Join(Half{} + value[0], Half{} + value[1]);
  }
}

// The largest lane of each group of eight.
template <class I>
inline void MostByEight(I count, int32_t (&most)[2]) {
  if constexpr (sizeof(I) == 32) {
    I highest = Max(count, __builtin_shufflevector(count, count, 4, 5, 6, 7, 0, 1, 2, 3));
    highest = Max(highest, __builtin_shufflevector(highest, highest, 2, 3, 0, 1, 6, 7, 4, 5));
    highest = Max(highest, __builtin_shufflevector(highest, highest, 1, 0, 3, 2, 5, 4, 7, 6));
    most[0] = most[1] = highest[0];
  } else {
    I highest = Max(count, __builtin_shufflevector(count, count, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10,
                                                   11));
    highest = Max(highest, __builtin_shufflevector(highest, highest, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15,
                                                   12, 13));
    highest = Max(highest, __builtin_shufflevector(highest, highest, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12,
                                                   15, 14));
    most[0] = highest[0], most[1] = highest[8];
  }
}

// The taps of a group of N pixels whose sheet points are interpolated (the
// lanes of `bits`), worked out ahead of drawing them: the first tap's
// places, the step between taps, the back face's darkening, the number of
// taps of each eight lanes and of the group. Held as plain numbers: vectors
// of 64 bytes are not aligned as such in memory that code for every
// processor allocates.
template <int N>
struct GroupTaps {
  int32_t px[N], py[N], stepX[N], stepY[N], darken[N];
  int32_t x;
  uint32_t bits;
  int32_t most[2];
  int32_t steps;
  bool clamp, anyDarken;
};

// The pixels x to x + N - 1 of row y (those below end), N the policy's
// group, with their corners in top and bottom. A pixel wholly on one
// picture is copied or shadowed; one wholly on a face of the curl takes taps
// along the fold's normal at sheet points interpolated between its corners'
// (the group's at once), or, where the sheet turns, taps each classified
// afresh; one that a boundary crosses is sampled on a grid. The
// interpolated taps are only worked out, into `later`, and drawn by
// DrawTaps: returns whether there are any.
//
// Comparisons are combined as lane bits rather than as vectors: the
// compiler handles a mask of sixteen lanes well only straight from one
// comparison.
template <class Isa>
bool DrawPixels(const Frame& f, int32_t x, int32_t y, int32_t end, const Corners& top, const Corners& bottom,
                GroupTaps<Isa::kGroupLanes>& later) {
  constexpr int N = Isa::kGroupLanes;
  typedef typename Lanes<N>::F F;
  typedef typename Lanes<N>::I I;
  const int lanes = std::min(N, end - x);
  const uint32_t present = (1u << lanes) - 1;
  const I kind = LoadLanes<I>(&top.kind[x]);
  const I kindTR = LoadLanes<I>(&top.kind[x + 1]), kindBL = LoadLanes<I>(&bottom.kind[x]);
  const I kindBR = LoadLanes<I>(&bottom.kind[x + 1]);
  const uint32_t uniformBits = Isa::LaneBits(((kind ^ kindTR) | (kind ^ kindBL) | (kind ^ kindBR)) == 0) & present;
  if (uniformBits == present) {
    const uint32_t firstBits = Isa::LaneBits(kind == kOwnFirst) & present;
    if (firstBits == present) {
      CopyRun(f, f.first, y, x, x + lanes);
      return false;
    }
    if ((Isa::LaneBits(kind == kOwnSecond) & present) == present) {
      ShadowRun<Isa>(f, y, x, x + lanes);
      return false;
    }
  }
  const F tlU = LoadLanes<F>(&top.su[x]), trU = LoadLanes<F>(&top.su[x + 1]);
  const F blU = LoadLanes<F>(&bottom.su[x]), brU = LoadLanes<F>(&bottom.su[x + 1]);
  const F tlV = LoadLanes<F>(&top.sv[x]), trV = LoadLanes<F>(&top.sv[x + 1]);
  const F blV = LoadLanes<F>(&bottom.sv[x]), brV = LoadLanes<F>(&bottom.sv[x + 1]);
  // The pixel's diagonals on the sheet: above left to below right, below
  // left to above right.
  const F downU = brU - tlU, downV = brV - tlV, upU = trU - blU, upV = trV - blV;
  const F span = Max(Abs(downU) + Abs(downV), Abs(upU) + Abs(upV));
  // Lanes past the row's end hold stale corners: they take no part.
  const uint32_t interpolatedBits =
      uniformBits & Isa::LaneBits(kind >= kBack) & Isa::LaneBits(span <= kInterpolatedSpan);

  if (interpolatedBits != 0) {
    I laneNumber;
    for (int i = 0; i < N; ++i) laneNumber[i] = i;
    const I interpolated = -(((I{} + static_cast<int32_t>(interpolatedBits)) >> laneNumber) & 1);
    // Taps along the fold's normal, spaced evenly in foldDistance and
    // weighed by how much of the pixel's area lies at each foldDistance (a
    // trapezoid: the spread of fdU u + fdV v over the square). `whole` is
    // the sheet's change across the pixel along the normal; `extra`, that
    // less the tap's own width (squares of lengths add as spreads do).
    // Every pixel of a group of eight takes as many taps as the one that
    // needs most: the others are filtered finer than they need, at no
    // extra cost.
    const F none{};
    const F wholeU = (F)((I)(f.alongDown * downU + f.alongUp * upU) & interpolated);
    const F wholeV = (F)((I)(f.alongDown * downV + f.alongUp * upV) & interpolated);
    const F whole2 = wholeU * wholeU + wholeV * wholeV;
    const F extra2 = Max(whole2 - f.footprint2, none);
    const F extra = Isa::Sqrt(extra2);
    const F spacings = Min(extra * (1.0f / kTapSpacing), none + static_cast<float>(kMostInterpolatedTaps));
    I count = Truncate(spacings);
    count += (ToFloat(count) < spacings) & 1;
    count = extra <= kSingleTapWidth ? I{} + 1 : Max(count, I{} + 2);
    int32_t most[2];
    MostByEight(count, most);
    const int32_t steps = std::max(most[0], most[1]);
    // The sheet point at the centre (less half a pixel: the bilinear taps
    // start from the pixel above left) and the taps' line on the sheet: the
    // pixel's change along the normal, shortened from the whole width to
    // the extra one.
    const F startU = (F)((I)(0.25f * ((tlU + brU) + (trU + blU)) - 0.5f) & interpolated);
    const F startV = (F)((I)(0.25f * ((tlV + brV) + (trV + blV)) - 0.5f) & interpolated);
    F alongU{}, alongV{};
    if (steps > 1) {
      const F shorten = Isa::Sqrt(extra2 / Max(whole2, none + 1e-6f));
      alongU = wholeU * shorten;
      alongV = wholeV * shorten;
    }
    {
      // The rows some way below read the sheet near where these pixels'
      // sheet points are heading: asked for now, their pairs are at hand by
      // then. A hint only, at places clamped to the picture, and for every
      // fourth lane: hints for more lanes measured slower.
      const F rowU = 0.5f * ((blU - tlU) + (brU - trU)), rowV = 0.5f * ((blV - tlV) + (brV - trV));
      I aheadX, aheadY;
      ToPlaces(f, startU + kPrefetchRows * rowU, startV + kPrefetchRows * rowV, aheadX, aheadY);
      const I ahead = f.pairBase + (aheadY >> kPlaceBits) * f.stepY + (aheadX >> kPlaceBits) * f.stepX;
      for (int i = 0; i < N; i += 4) {
        if (!(interpolatedBits >> i & 1)) continue;
        __builtin_prefetch(f.first + static_cast<uint32_t>(ahead[i]));
        __builtin_prefetch(f.first + static_cast<uint32_t>(ahead[i]) + f.pairDown);
      }
    }
    // The back face is darkened as at the pixel's centre.
    I darken{};
    if ((Isa::LaneBits(kind == kBack) & interpolatedBits) != 0) {
      const F centreFd = 0.5f * (LoadLanes<F>(&top.fd[x]) + LoadLanes<F>(&bottom.fd[x + 1]));
      darken = ((kind == kBack) & BackShade(f, centreFd)) * 0x01010101;
    }
    const bool anyDarken = Isa::LaneBits(darken != 0) != 0;
    const InterpolatedTaps& t = f.interpolated;
    // The taps step evenly from the first: their places are whole numbers,
    // stepped by adding; clamped only where one may pass the pictures'
    // pairs.
    const float firstAt[2] = {t.at[most[0] * kMostInterpolatedTaps], t.at[most[1] * kMostInterpolatedTaps]};
    const float spacing[2] = {kPlaceScale / static_cast<float>(most[0]),
                              kPlaceScale / static_cast<float>(most[1])};
    I px, py, stepX{}, stepY{};
    const F at = ByEight<F>(firstAt);
    ToPlaces(f, startU + at * alongU, startV + at * alongV, px, py);
    bool clamp = false;
    if (steps > 1) {
      const F between = ByEight<F>(spacing);
      stepX = Truncate(alongU * between), stepY = Truncate(alongV * between);
      const I lastX = px + (steps - 1) * stepX, lastY = py + (steps - 1) * stepY;
      clamp = Isa::LaneBits(Min(Min(Min(lastX, lastY) < 0, lastX > f.lastPlaceX), lastY > f.lastPlaceY)) != 0;
    }
    std::memcpy(later.px, &px, sizeof px);
    std::memcpy(later.py, &py, sizeof py);
    std::memcpy(later.stepX, &stepX, sizeof stepX);
    std::memcpy(later.stepY, &stepY, sizeof stepY);
    std::memcpy(later.darken, &darken, sizeof darken);
    later.x = x, later.bits = interpolatedBits, later.most[0] = most[0], later.most[1] = most[1];
    later.steps = steps, later.clamp = clamp, later.anyDarken = anyDarken;
    if (interpolatedBits == present) return true;
  }

  // Pixels that a boundary crosses are sampled on a grid, a finer one where
  // two of their corners on the same face lie further apart on the sheet
  // than kFineGridSpan.
  uint32_t fineBits = 0;
  if (uniformBits != present) {
    const auto apart = [](I kindA, F uA, F vA, I kindB, F uB, F vB) {
      return Isa::LaneBits(kindA == kindB) & Isa::LaneBits(kindA >= kBack) &
             Isa::LaneBits(Abs(uA - uB) + Abs(vA - vB) > kFineGridSpan);
    };
    fineBits = apart(kind, tlU, tlV, kindTR, trU, trV) | apart(kind, tlU, tlV, kindBL, blU, blV) |
               apart(kind, tlU, tlV, kindBR, brU, brV) | apart(kindTR, trU, trV, kindBL, blU, blV) |
               apart(kindTR, trU, trV, kindBR, brU, brV) | apart(kindBL, blU, blV, kindBR, brU, brV);
  }
  for (int i = 0; i < lanes; ++i) {
    if (interpolatedBits >> i & 1) continue;
    const int32_t at = x + i;
    if (uniformBits >> i & 1) {
      if (kind[i] == kOwnFirst) {
        std::memcpy(f.output + Offset(f, at, y), f.first + Offset(f, at, y), 3);
      } else if (kind[i] == kOwnSecond) {
        ShadowRun<Isa>(f, y, at, at + 1);
      } else {
        // The sheet turns under the pixel: taps along the normal, each
        // classified.
        const int taps = std::min(kMostLineTaps, static_cast<int>(std::ceil(span[i] / kLineTapSpacing)) + 1);
        PointPixel<Isa>(f, at, y, f.lineTaps, taps);
      }
    } else {
      PointPixel<Isa>(f, at, y, f.grids, fineBits >> i & 1);
    }
  }
  return interpolatedBits != 0;
}

// The taps of a group that DrawPixels left for later, and its bytes stored.
template <class Isa>
void DrawTaps(const Frame& f, int32_t y, const GroupTaps<Isa::kGroupLanes>& g) {
  constexpr int N = Isa::kGroupLanes;
  typedef typename Lanes<N>::I I;
  const InterpolatedTaps& t = f.interpolated;
  // A group of eight with fewer taps than the other steps on with taps of
  // weight 0 (the table's entries past a count's taps).
  const int32_t table[2] = {g.most[0] * kMostInterpolatedTaps, g.most[1] * kMostInterpolatedTaps};
  const float inverse[2] = {t.inverseTotal[g.most[0]], t.inverseTotal[g.most[1]]};
  const auto weightAt = [&](int i) {
    const int32_t low = t.weight[table[0] + i];
    if constexpr (N == 8) {
      return Isa::Broadcast(low);
    } else {
      return Join(Isa::Broadcast(low), Isa::Broadcast(t.weight[table[1] + i]));
    }
  };
  I px = LoadLanes<I>(g.px), py = LoadLanes<I>(g.py);
  const I stepX = LoadLanes<I>(g.stepX), stepY = LoadLanes<I>(g.stepY), darken = LoadLanes<I>(g.darken);
  const I lowest{}, lastPlaceX = lowest + f.lastPlaceX, lastPlaceY = lowest + f.lastPlaceY;
  // The group's bytes, lane 0 first.
  typename std::conditional<N == 16, Bytes64, Bytes32>::type bytes;
#if defined(MIROL_SMOOTH_AVX2)
  if constexpr (N == 16) {
    PairSums16 sums;
    for (int i = 0; i < g.steps; ++i) {
      if (g.clamp) px = Min(Max(px, lowest), lastPlaceX), py = Min(Max(py, lowest), lastPlaceY);
      AddTaps16<Isa>(f, sums, px, py, weightAt(i), darken, g.anyDarken);
      px += stepX, py += stepY;
    }
    bytes = PairBytes16(sums, ByEight<F16>(inverse));
  } else
#endif
  {
    PairSums sums;
    for (int i = 0; i < g.steps; ++i) {
      if (g.clamp) px = Min(Max(px, lowest), lastPlaceX), py = Min(Max(py, lowest), lastPlaceY);
      AddTaps<Isa>(f, sums, px, py, weightAt(i), darken, g.anyDarken, I8{}, false);
      px += stepX, py += stepY;
    }
    bytes = PairBytes<Isa>(sums, inverse[0]);
  }
  const int32_t x = g.x;
  if (g.bits == (1u << N) - 1) {
    // A whole group: its bytes stored at once, the last lane first where
    // the row runs backwards in storage.
    if (f.stepX < 0) {
      if constexpr (N == 8)
        bytes = __builtin_shufflevector(bytes, bytes, 21, 22, 23, 18, 19, 20, 15, 16, 17, 12, 13, 14, 9, 10, 11, 6,
                                        7, 8, 3, 4, 5, 0, 1, 2, 24, 25, 26, 27, 28, 29, 30, 31);
      else
        bytes = __builtin_shufflevector(bytes, bytes, 45, 46, 47, 42, 43, 44, 39, 40, 41, 36, 37, 38, 33, 34, 35,
                                        30, 31, 32, 27, 28, 29, 24, 25, 26, 21, 22, 23, 18, 19, 20, 15, 16, 17, 12,
                                        13, 14, 9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2, 48, 49, 50, 51, 52, 53, 54,
                                        55, 56, 57, 58, 59, 60, 61, 62, 63);
    }
    std::memcpy(f.output + Offset(f, f.stepX > 0 ? x : x + N - 1, y), &bytes, 3 * N);
    return;
  }
  for (int i = 0; i < N; ++i)
    if (g.bits >> i & 1)
      StorePixel(f.output + Offset(f, x + i, y), bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]);
}

// Lanes whose point may show anything but its own outgoing pixel: those from
// which the rising front or the incoming picture can show (foldDistance
// from -curlRadius on) and those whose back face's sheet point lies left
// of the square's right edge and below its top. Along a row the back
// face's sheet point moves left and down, so both hold from some column on.
template <class Isa>
inline I8 MayShowSheet(const PointRules& r, F8 u, F8 v, F8 fd) {
  const F8 back = BackOffset(r, CurlAngle<Isa>(r, fd), fd);
  return (fd >= -r.radius) | ((u + r.normalU * back <= r.right) & (v + r.normalV * back >= 0.0f));
}

// The first corner of row y from lo to hi that may show anything but its
// own outgoing pixel (hi + 1 if none), found eight columns at a time by
// narrowing the range.
template <class Isa>
int32_t FirstSheetCorner(const Frame& f, int32_t y, int32_t lo, int32_t hi) {
  const PointRules& r = f.rules;
  const F8 v = SplatF(static_cast<float>(y));
  const float fdAtRow = static_cast<float>(f.fdV * y + f.fdAt0);
  const F8 lanes = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
  for (;;) {
    const int32_t step = std::max(1, (hi - lo + kLanes) / kLanes);
    const F8 u = static_cast<float>(lo) + static_cast<float>(step) * lanes;
    const uint32_t bits = Isa::LaneBits(MayShowSheet<Isa>(r, u, v, fdAtRow + r.fdU * u));
    // Lanes past hi stand for hi.
    const int32_t sampled = std::min(kLanes, (hi - lo) / step + 1);
    const uint32_t inRange = bits & ((1u << sampled) - 1);
    if (step == 1) return inRange != 0 ? lo + __builtin_ctz(inRange) : std::min(hi + 1, lo + sampled);
    if (inRange == 0) {
      if (lo + (sampled - 1) * step >= hi) return hi + 1;
      lo += (sampled - 1) * step + 1;
      continue;
    }
    const int k = __builtin_ctz(inRange);
    if (k == 0) return lo;
    hi = lo + k * step;
    lo += (k - 1) * step + 1;
  }
}

// The first column from which a pixel's foldDistance, at its lowest, exceeds
// level; columns are clamped to 0..width.
int32_t FirstColumnAbove(const Frame& f, double level, double v) {
  const double x = std::floor((level - f.fdV * v - f.fdAt0) / f.fdU) + 1.0;
  return static_cast<int32_t>(std::max(0.0, std::min(static_cast<double>(f.width), x)));
}

template <class Isa>
void RenderRows(const Frame& f) {
  Corners top(static_cast<size_t>(f.width) + 1), bottom(static_cast<size_t>(f.width) + 1);
  std::vector<GroupTaps<Isa::kGroupLanes>> groups(static_cast<size_t>(f.width / Isa::kGroupLanes) + 1);
  // Columns of `bottom` worked out for the previous row: its lower corners
  // are this row's upper ones.
  int32_t knownBegin = 0, knownEnd = 0;
  const double shadowReach = f.shadowed ? kShadowReach * f.radius : 0.0;
  for (int32_t y = f.rowFrom; y < f.rowTo; ++y) {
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
    if (end > begin) {
      // Pixels whose corners all lie left of the first corner that may
      // show the sheet are the outgoing picture's; three columns of margin.
      const int32_t sheet =
          std::min(FirstSheetCorner<Isa>(f, y, begin, end), FirstSheetCorner<Isa>(f, y + 1, begin, end));
      begin = std::min(end, std::max(begin, sheet - 3));
    }
    CopyRun(f, f.first, y, 0, begin);
    std::swap(top, bottom);
    if (end > begin) {
      // Corners begin..end: the upper ones that the previous row left out,
      // then all the lower ones.
      if (knownEnd <= begin || knownBegin > end) {
        ClassifyCorners<Isa>(f, y, begin, end + 1, top);
      } else {
        if (begin < knownBegin) ClassifyCorners<Isa>(f, y, begin, knownBegin, top);
        if (knownEnd < end + 1) ClassifyCorners<Isa>(f, y, knownEnd, end + 1, top);
      }
      ClassifyCorners<Isa>(f, y + 1, begin, end + 1, bottom);
      // Every group's taps are worked out before any is drawn: drawing then
      // starts from numbers at hand.
      size_t pending = 0;
      for (int32_t x = begin; x < end; x += Isa::kGroupLanes)
        if (DrawPixels<Isa>(f, x, y, end, top, bottom, groups[pending])) ++pending;
      for (size_t g = 0; g < pending; ++g) DrawTaps<Isa>(f, y, groups[g]);
      knownBegin = begin;
      knownEnd = end + 1;
    } else {
      knownBegin = knownEnd = 0;
    }
    ShadowRun<Isa>(f, y, end, shadowEnd);
    CopyRun(f, f.second, y, shadowEnd, f.width);
  }
}

// On x86-64 processors with AVX2 the same rows compiled for it (every
// helper inlined into one function): one register for each eight lanes,
// and the processor's own instructions for the policy's work. Where the
// processor has AVX-512 as well, they are compiled once more for it: the
// same eight-lane code, with its 32 vector registers and its byte and word
// shuffles. Elsewhere the portable code draws them, to the same bytes. To
// test the others on such a processor, the environment variable
// MIROL_SMOOTH_PORTABLE selects the portable code and MIROL_SMOOTH_AVX2 the
// AVX2 code.
enum class RowCode { kPortable, kAvx2, kAvx512 };

#if defined(MIROL_SMOOTH_AVX2)
__attribute__((target("avx2"), flatten)) void RenderRowsAvx2(const Frame& f) { RenderRows<Avx2>(f); }
__attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq,avx512vbmi"), flatten)) void RenderRowsAvx512(
    const Frame& f) {
  RenderRows<Avx512>(f);
}

// AddressSanitizer keeps the frames of its stacks for use after return
// 32-byte aligned, and the AVX-512 code keeps 64-byte registers on its
// stack: under it the AVX2 code is the best.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAvx512Rows = false;
#else
constexpr bool kAvx512Rows = true;
#endif

RowCode BestRowCode() {
  static const RowCode code = [] {
    if (!__builtin_cpu_supports("avx2") || std::getenv("MIROL_SMOOTH_PORTABLE") != nullptr)
      return RowCode::kPortable;
    const bool avx512 = kAvx512Rows && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512vbmi");
    return avx512 && std::getenv("MIROL_SMOOTH_AVX2") == nullptr ? RowCode::kAvx512 : RowCode::kAvx2;
  }();
  return code;
}
#else
void RenderRowsAvx2(const Frame& f) { RenderRows<Portable>(f); }
void RenderRowsAvx512(const Frame& f) { RenderRows<Portable>(f); }
RowCode BestRowCode() { return RowCode::kPortable; }
#endif

// Appends a list of taps, padded with taps of weight 0 at the pixel's
// centre to a whole number of lane groups.
void AddList(PointTable& table, const std::vector<float>& du, const std::vector<float>& dv,
             const std::vector<float>& weight) {
  table.start.push_back(static_cast<int32_t>(table.du.size()));
  const size_t padded = (du.size() + kLanes - 1) / kLanes * kLanes;
  table.size.push_back(static_cast<int32_t>(padded));
  double total = 0.0;
  for (size_t i = 0; i < padded; ++i) {
    table.du.push_back(i < du.size() ? du[i] : 0.5f);
    table.dv.push_back(i < du.size() ? dv[i] : 0.5f);
    table.weight.push_back(i < du.size() ? static_cast<float>(std::lround(weight[i] * kTapWeight)) : 0.0f);
    total += static_cast<double>(table.weight.back());
  }
  table.inverseTotal.push_back(total > 0.0 ? static_cast<float>(1.0 / (total * kPairWeight)) : 0.0f);
}

// The second moment of the density on [-1/2, 1/2] that is flat up to
// |a| = b and falls linearly to 0 at 1/2 (b from 0, a triangle, to 1/2, flat).
double TrapezoidSpread(double b) {
  const double h = 0.5;
  if (h - b < 1e-9) return 1.0 / 12.0;
  // Twice the flat part's and the sloping part's moments, over the area.
  const double flatPart = b * b * b / 3.0;
  const double slopePart = (h * h * h * h / 12.0 - h * b * b * b / 3.0 + b * b * b * b / 4.0) / (h - b);
  return 2.0 * (flatPart + slopePart) / (h + b);
}

// The taps for n up to kMostLineTaps: n taps along the fold's normal
// through the pixel's centre, evenly in foldDistance, and foldDistance is
// fdU u + fdV v for every pixel alike, so their places and weights are the
// frame's, not the pixel's. A tap's weight is the density of foldDistance
// over the pixel's square: a trapezoid, flat in the middle.
void MakeLineTaps(Frame& f) {
  const double au = std::fabs(f.fdU), av = std::fabs(f.fdV);
  const double reach = au + av;
  const double flat = 0.5 * std::fabs(au - av);
  const double scale = reach / (f.fdU * f.fdU + f.fdV * f.fdV);
  f.alongDown = static_cast<float>(0.5 * scale * (f.fdU + f.fdV));
  f.alongUp = static_cast<float>(0.5 * scale * (f.fdU - f.fdV));
  f.footprint2 = static_cast<float>(reach * scale);
  InterpolatedTaps& t = f.interpolated;
  t = InterpolatedTaps{};
  for (int n = 0; n <= kMostLineTaps; ++n) {
    std::vector<float> du, dv, weights;
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
      const double at = (i + 0.5) / n - 0.5;
      const double along = std::fabs(at) * reach;
      const double weight = std::max(0.0, along <= flat ? 1.0 : (0.5 * reach - along) / (0.5 * reach - flat));
      const double u = at * scale * f.fdU, v = at * scale * f.fdV;
      du.push_back(static_cast<float>(0.5 + u));
      dv.push_back(static_cast<float>(0.5 + v));
      weights.push_back(static_cast<float>(weight));
      if (n <= kMostInterpolatedTaps) {
        const int k = n * kMostInterpolatedTaps + i;
        t.at[k] = static_cast<float>(at);
        t.weight[k] = static_cast<int32_t>(std::lround(weight * kTapWeight));
        total += static_cast<double>(t.weight[k]);
      }
    }
    if (n <= kMostInterpolatedTaps && total > 0.0) {
      t.inverseTotal[n] = static_cast<float>(1.0 / (total * kPairWeight));
      // The interpolated taps are spread so that their second moment is
      // the trapezoid's: a few taps sampled at their midpoints would come
      // out narrower.
      double spread = 0.0;
      for (int i = 0; i < n; ++i) {
        const int k = n * kMostInterpolatedTaps + i;
        spread += t.weight[k] * static_cast<double>(t.at[k]) * t.at[k];
      }
      spread /= total;
      if (spread > 0.0) {
        const double widen = std::sqrt(TrapezoidSpread(std::min(0.5, flat / reach)) / spread);
        for (int i = 0; i < n; ++i) t.at[n * kMostInterpolatedTaps + i] *= static_cast<float>(widen);
      }
    }
    AddList(f.lineTaps, du, dv, weights);
  }
  std::vector<float> du, dv, weights;
  for (int i = 0; i < kEdgeSamples; ++i) {
    // Rows in the order 0, 5, 2, 7, 4, 1, 6, 3 of eight: spread over the square.
    du.push_back(static_cast<float>((i + 0.5) / kEdgeSamples));
    dv.push_back(static_cast<float>((i * 5 % kEdgeSamples + 0.5) / kEdgeSamples));
    weights.push_back(1.0f);
  }
  AddList(f.grids, du, dv, weights);
  du.clear(), dv.clear(), weights.clear();
  for (int j = 0; j < kFineGrid; ++j)
    for (int i = 0; i < kFineGrid; ++i) {
      du.push_back(static_cast<float>((i + 0.5) / kFineGrid));
      dv.push_back(static_cast<float>((j + 0.5) / kFineGrid));
      weights.push_back(1.0f);
    }
  AddList(f.grids, du, dv, weights);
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

namespace {

// Draws stored rows [rowFrom, rowTo) of the frame.
void RenderFrame(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                 int32_t regionWidth, int32_t regionHeight, int32_t rowStride, float peelPercent,
                 float curlDegrees, int32_t peelCorner, float shadow, int32_t rowFrom,
                 int32_t rowTo) {
  const CornerLayout layout = MakeCornerLayout(peelCorner, regionWidth, regionHeight, rowStride);
  const PeelGeometry g = SetUpPeel(regionWidth, regionHeight, peelPercent, curlDegrees);
  Frame f{};
  f.width = regionWidth;
  f.height = regionHeight;
  // Logical rows run from the peel's corner: from the bottom when mirrored.
  f.rowFrom = layout.mirrorRows ? regionHeight - rowTo : rowFrom;
  f.rowTo = layout.mirrorRows ? regionHeight - rowFrom : rowTo;
  f.first = firstImage;
  f.second = secondImage;
  f.output = output;
  f.stepX = layout.mirrorColumns ? -3 : 3;
  f.stepY = layout.mirrorRows ? -rowStride : rowStride;
  f.base = (layout.mirrorColumns ? (regionWidth - 1) * 3 : 0) +
           (layout.mirrorRows ? (regionHeight - 1) * rowStride : 0);
  // A pair's right pixel is stepX on, or the same pixel in a region one
  // pixel wide.
  const int32_t pairRight = regionWidth > 1 ? f.stepX : 0;
  f.pairDown = regionHeight > 1 ? f.stepY : 0;
  f.rightFirst = pairRight < 0;
  f.pairBase = f.base + std::min(pairRight, 0);
  f.lastPairStart = (regionHeight - 1) * rowStride + 3 * regionWidth - 8;
  const float strength = std::isnan(shadow) ? 0.0f : std::max(0.0f, std::min(1.0f, shadow));

  // The peel rectangle before the exact renderer truncates it to whole pixels.
  f.bottom = (0.01 * g.peelExtent) * regionHeight;
  f.left = (g.peelExtent * -0.01 + 1.0) * regionWidth;
  f.right = regionWidth;
  const double halfWidth = 0.5 * (f.right - f.left), halfHeight = 0.5 * f.bottom;
  if (!(halfWidth > 0.0) || !(halfHeight > 0.0) || !(g.curlRadius > 0.0)) {
    // A peel that has not started yet.
    for (int32_t y = f.rowFrom; y < f.rowTo; ++y) CopyRun(f, f.first, y, 0, regionWidth);
    return;
  }
  f.radius = g.curlRadius;
  f.band = 2.0 * g.curlRadius;
  f.shadowed = strength > 0.0f;
  f.shadowScale = static_cast<float>(1.0 / (kShadowReach * g.curlRadius));
  f.shadowDepth = strength * kShadowDepth;
  // foldDistance = colPos sinFold + (1 - rowPos) cosFold - sinFold.
  f.fdU = g.sinFold / halfWidth;
  f.fdV = -g.cosFold / halfHeight;
  f.fdAt0 = -f.left * f.fdU - 2.0 * g.sinFold + 2.0 * g.cosFold;
  const auto single = [](double value) { return static_cast<float>(value); };
  f.rules = PointRules{single(f.fdU),         single(f.fdV),
                       single(f.fdAt0),       single(f.left),
                       single(f.right),       single(f.bottom),
                       single((1.0 - kEdgeStrip) * halfHeight),
                       single(regionWidth),   single(regionHeight),
                       single(f.radius),      single(1.0 / g.curlRadius),
                       single(f.band),        single(g.sinFold * halfWidth),
                       single(-g.cosFold * halfHeight)};
  f.lastPairU = single(std::max(0.0, regionWidth - 1.002));
  f.lastPairV = single(std::max(0.0, regionHeight - 1.002));
  f.lastPlaceX = static_cast<int32_t>(f.lastPairU * kPlaceScale);
  f.lastPlaceY = static_cast<int32_t>(f.lastPairV * kPlaceScale);
  MakeLineTaps(f);
  switch (BestRowCode()) {
    case RowCode::kAvx512: RenderRowsAvx512(f); break;
    case RowCode::kAvx2: RenderRowsAvx2(f); break;
    case RowCode::kPortable: RenderRows<Portable>(f); break;
  }
}

}  // namespace

// Pictures of fewer bytes than this are drawn from padded copies.
constexpr ptrdiff_t kSmallPicture = 8;

void RenderSmoothPeelRows(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                          int32_t regionWidth, int32_t regionHeight, int32_t rowStride,
                          float peelPercent, float curlDegrees, int32_t peelCorner, float shadow,
                          int32_t firstRow, int32_t rowCount) {
  if (regionWidth <= 0 || regionHeight <= 0) return;
  const int32_t rowFrom = std::max(0, firstRow);
  const int32_t rowTo = static_cast<int32_t>(
      std::min<int64_t>(regionHeight, static_cast<int64_t>(firstRow) + std::max(0, rowCount)));
  if (rowFrom >= rowTo) return;
  const ptrdiff_t pictureBytes = static_cast<ptrdiff_t>(regionHeight - 1) * rowStride + 3 * regionWidth;
  if (pictureBytes < kSmallPicture) {
    // The taps read pixels 8 bytes at a time, and never past the picture;
    // a picture of fewer bytes is drawn from padded copies.
    uint8_t first[2 * kSmallPicture] = {}, second[2 * kSmallPicture] = {}, out[2 * kSmallPicture] = {};
    const auto rows = [&](uint8_t* to, const uint8_t* from, int32_t rowBegin, int32_t rowEnd) {
      for (int32_t y = rowBegin; y < rowEnd; ++y)
        std::memcpy(to + y * rowStride, from + y * rowStride, static_cast<size_t>(3 * regionWidth));
    };
    rows(first + kSmallPicture, firstImage, 0, regionHeight);
    rows(second + kSmallPicture, secondImage, 0, regionHeight);
    RenderFrame(first + kSmallPicture, second + kSmallPicture, out + kSmallPicture, regionWidth, regionHeight,
                rowStride, peelPercent, curlDegrees, peelCorner, shadow, rowFrom, rowTo);
    rows(output, out + kSmallPicture, rowFrom, rowTo);
    return;
  }
  RenderFrame(firstImage, secondImage, output, regionWidth, regionHeight, rowStride, peelPercent, curlDegrees,
              peelCorner, shadow, rowFrom, rowTo);
}

void RenderSmoothPeel(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                      int32_t regionWidth, int32_t regionHeight, int32_t rowStride,
                      float peelPercent, float curlDegrees, int32_t peelCorner, float shadow) {
  RenderSmoothPeelRows(firstImage, secondImage, output, regionWidth, regionHeight, rowStride,
                       peelPercent, curlDegrees, peelCorner, shadow, 0, regionHeight);
}

}  // namespace mirol
