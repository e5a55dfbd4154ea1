// The smooth style's row loop with AVX-512 (this file is compiled with
// -mavx2 and -mavx512f, vl, bw, dq and vbmi), chosen at run time where the
// processor has them all. Nothing here runs before that choice.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "smooth_filter.h"

namespace mirol {
namespace smooth {
namespace avx512 {
// Internal to this build: its own copy of every helper, for its own
// instruction set.
namespace {

#include "smooth_lanes.h"
#include "smooth_avx2_policy.h"

// With AVX-512 the pixels are drawn sixteen at a time, in registers of 64
// bytes; the rest as under AVX2.
struct Avx512 {
  static constexpr int kGroupLanes = 16;
  // Comparisons as the processor's lane masks, one bit a lane: the compiler
  // turns some combinations of vector comparisons of sixteen lanes into
  // code lane by lane.
  template <int kPredicate>
  static inline __mmask16 Compare(F16 a, float b) {
    return _mm512_cmp_ps_mask((__m512)a, _mm512_set1_ps(b), kPredicate);
  }
  template <int kPredicate>
  static inline __mmask8 Compare(F8 a, float b) {
    return _mm256_cmp_ps_mask((__m256)a, _mm256_set1_ps(b), kPredicate);
  }
  template <class F>
  static inline auto Below(F a, float b) {
    return Compare<_CMP_LT_OQ>(a, b);
  }
  template <class F>
  static inline auto Above(F a, float b) {
    return Compare<_CMP_GT_OQ>(a, b);
  }
  template <class F>
  static inline auto AtLeast(F a, float b) {
    return Compare<_CMP_GE_OQ>(a, b);
  }
  template <class F>
  static inline auto AtMost(F a, float b) {
    return Compare<_CMP_LE_OQ>(a, b);
  }
  // Masks combined with &, | and ~ come as whole numbers: lane i in bit i.
  static inline I16 Pick(uint32_t m, I16 yes, I16 no) {
    return (I16)_mm512_mask_blend_epi32(static_cast<__mmask16>(m), (__m512i)no, (__m512i)yes);
  }
  static inline F16 Pick(uint32_t m, F16 yes, F16 no) {
    return (F16)_mm512_mask_blend_ps(static_cast<__mmask16>(m), (__m512)no, (__m512)yes);
  }
  static inline I8 Pick(uint32_t m, I8 yes, I8 no) {
    return (I8)_mm256_mask_blend_epi32(static_cast<__mmask8>(m), (__m256i)no, (__m256i)yes);
  }
  static inline F8 Pick(uint32_t m, F8 yes, F8 no) {
    return (F8)_mm256_mask_blend_ps(static_cast<__mmask8>(m), (__m256)no, (__m256)yes);
  }
  static inline uint32_t LaneBits(__mmask16 m) { return m; }
  static inline uint32_t LaneBits(__mmask8 m) { return m; }
  static inline F8 Sqrt(F8 a) { return Avx2::Sqrt(a); }
  static inline Shorts16 MulHighRound(Shorts16 a, Shorts16 b) {
    return Avx2::MulHighRound(a, b);
  }
  static inline uint32_t LaneBits(I8 mask) { return Avx2::LaneBits(mask); }
  static inline Shorts16 MulAddBytePairs(Bytes32 a, Bytes32 b) {
    return Avx2::MulAddBytePairs(a, b);
  }
  static inline I8 MulAddShortPairs(Shorts16 a, Shorts16 b) {
    return Avx2::MulAddShortPairs(a, b);
  }
  static inline Bytes32 SubtractFloored(Bytes32 a, Bytes32 b) {
    return Avx2::SubtractFloored(a, b);
  }
  static inline Bytes32 PackBytes(Shorts16 a, Shorts16 b) { return Avx2::PackBytes(a, b); }
  static inline I8 Broadcast(int32_t x) { return Avx2::Broadcast(x); }
  static inline Words4 LoadPairs(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2,
                                                     const uint8_t* p3, ptrdiff_t offset) {
    return Avx2::LoadPairs(p0, p1, p2, p3, offset);
  }
  static inline F16 Sqrt(F16 a) {
    return (F16)_mm512_mask_sqrt_ps((__m512)a, 0xffff, (__m512)a);
  }
  static inline uint32_t LaneBits(I16 mask) {
    return static_cast<uint32_t>(_mm512_movepi32_mask((__m512i)mask));
  }
  static inline Shorts32 MulAddBytePairs(Bytes64 a, Bytes64 b) {
    return (Shorts32)_mm512_maddubs_epi16((__m512i)a, (__m512i)b);
  }
  static inline I16 MulAddShortPairs(Shorts32 a, Shorts32 b) {
    return (I16)_mm512_madd_epi16((__m512i)a, (__m512i)b);
  }
  static inline Shorts32 MulHighRound(Shorts32 a, Shorts32 b) {
    return (Shorts32)_mm512_mulhrs_epi16((__m512i)a, (__m512i)b);
  }
  static inline Bytes64 SubtractFloored(Bytes64 a, Bytes64 b) {
    return (Bytes64)_mm512_subs_epu8((__m512i)a, (__m512i)b);
  }
};

#include "smooth_points.h"
#include "smooth_rows_impl.h"

}  // namespace
}  // namespace avx512

__attribute__((flatten)) void RenderRowsAvx512(const Frame& f, Workspace& w) { avx512::RenderRowsOf<avx512::Avx512>(f, w); }

}  // namespace smooth
}  // namespace mirol
