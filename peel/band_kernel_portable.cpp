// The lane evaluation for any processor: SSE2 vectors on x86 (the 32-bit
// module included), NEON on 64-bit ARM, the compiler's generic vectors
// elsewhere; pixels are moved one by one. MulAdd is a multiply and a
// separate add here, on every processor: the build never fuses them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "band_kernel.h"
#include "band_kernel_testing.h"
#include "peel_pixel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace MIROL_PEEL_NAMESPACE {
namespace portable {

using F = float __attribute__((vector_size(32)));
using I = int32_t __attribute__((vector_size(32)));

inline F MulAdd(F a, F b, F c) { return a * b + c; }

// a where mask is set, else b.
inline I Select(I mask, I a, I b) { return (a & mask) | (b & ~mask); }
inline F Select(I mask, F a, F b) {
  return reinterpret_cast<F>(Select(mask, reinterpret_cast<I>(a), reinterpret_cast<I>(b)));
}

// The compiler would split most eight-lane operations into single lanes
// here; these do them as two halves, each one of the processor's own
// four-lane vectors (Half).
#if defined(__SSE2__) || defined(__aarch64__)
#if defined(__SSE2__)
using Half = __m128i;
#else
using Half = int32x4_t;
#endif
template <typename To, typename H = Half, typename From, typename Op>
inline To Halves(From a, From b, Op op) {
  H x[2], y[2], r[2];
  std::memcpy(x, &a, sizeof a);
  std::memcpy(y, &b, sizeof b);
  r[0] = op(x[0], y[0]);
  r[1] = op(x[1], y[1]);
  To out;
  std::memcpy(&out, r, sizeof out);
  return out;
}
#endif
#if defined(__SSE2__)
inline F Sqrt(F v) {
  return Halves<F, __m128>(v, v, [](__m128 x, __m128) { return _mm_sqrt_ps(x); });
}
inline I Less(F a, F b) {
  return Halves<I>(a, b, [](__m128i x, __m128i y) {
    return _mm_castps_si128(_mm_cmplt_ps(_mm_castsi128_ps(x), _mm_castsi128_ps(y)));
  });
}
inline I Greater(I a, I b) { return Halves<I>(a, b, _mm_cmpgt_epi32); }
inline I Equal(I a, I b) { return Halves<I>(a, b, _mm_cmpeq_epi32); }
inline I Truncate(F v) {
  return Halves<I>(v, v, [](__m128i x, __m128i) { return _mm_cvttps_epi32(_mm_castsi128_ps(x)); });
}
inline F ToFloat(I v) {
  return Halves<F>(v, v, [](__m128i x, __m128i) { return _mm_castps_si128(_mm_cvtepi32_ps(x)); });
}
#elif defined(__aarch64__)
inline F Sqrt(F v) {
  return Halves<F, float32x4_t>(v, v, [](float32x4_t x, float32x4_t) { return vsqrtq_f32(x); });
}
inline I Less(F a, F b) {
  return Halves<I>(a, b, [](int32x4_t x, int32x4_t y) {
    return vreinterpretq_s32_u32(vcltq_f32(vreinterpretq_f32_s32(x), vreinterpretq_f32_s32(y)));
  });
}
inline I Greater(I a, I b) {
  return Halves<I>(a, b, [](int32x4_t x, int32x4_t y) { return vreinterpretq_s32_u32(vcgtq_s32(x, y)); });
}
inline I Equal(I a, I b) {
  return Halves<I>(a, b, [](int32x4_t x, int32x4_t y) { return vreinterpretq_s32_u32(vceqq_s32(x, y)); });
}
inline I Truncate(F v) {
  return Halves<I>(v, v, [](int32x4_t x, int32x4_t) { return vcvtq_s32_f32(vreinterpretq_f32_s32(x)); });
}
inline F ToFloat(I v) {
  return Halves<F>(v, v, [](int32x4_t x, int32x4_t) { return vreinterpretq_s32_f32(vcvtq_f32_s32(x)); });
}
#else
inline F Sqrt(F v) {
  for (int j = 0; j < 8; ++j) v[j] = std::sqrt(v[j]);
  return v;
}
inline I Less(F a, F b) { return a < b; }
inline I Greater(I a, I b) { return a > b; }
inline I Equal(I a, I b) { return a == b; }
inline I Truncate(F v) { return __builtin_convertvector(v, I); }
inline F ToFloat(I v) { return __builtin_convertvector(v, F); }
#endif

inline uint32_t LaneBits(I mask) {
#if defined(__SSE2__)
  __m128 halves[2];
  std::memcpy(halves, &mask, sizeof mask);
  return static_cast<uint32_t>(_mm_movemask_ps(halves[0]) | (_mm_movemask_ps(halves[1]) << 4));
#elif defined(__aarch64__)
  // Each lane's top bit moved to bit j of its half, then the half summed.
  uint32x4_t halves[2];
  std::memcpy(halves, &mask, sizeof mask);
  const int32x4_t place = {0, 1, 2, 3};
  return vaddvq_u32(vshlq_u32(vshrq_n_u32(halves[0], 31), place)) |
         (vaddvq_u32(vshlq_u32(vshrq_n_u32(halves[1], 31), place)) << 4);
#else
  uint32_t bits = 0;
  for (int j = 0; j < 8; ++j) bits |= static_cast<uint32_t>(mask[j] & 1) << j;
  return bits;
#endif
}

inline void StorePixels(const BandCall& c, const BandRow& row, int32_t x0, int32_t n, I offset,
                        I shade, I /*lastColumn*/) {
  uint8_t* const rowOut = c.output + row.rowOffset;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t x = x0 + j;
    const int32_t stored = c.layout.mirrorColumns ? c.width - 1 - x : x;
    ShadeBackFace(rowOut + static_cast<ptrdiff_t>(stored) * MIROL_PIXEL_BYTES, c.firstImage + offset[j], shade[j]);
  }
}

#include "band_kernel_impl.h"

}  // namespace portable
}  // namespace mirol
