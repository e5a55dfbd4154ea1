// The lane evaluation with AVX2 and FMA, chosen at run time where the
// processor has them: the portable build's operations, some fused, and pixels
// gathered and stored eight at a time.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "band_kernel.h"
#include "band_kernel_testing.h"
#include "peel_pixel.h"

namespace MIROL_PEEL_NAMESPACE {
namespace avx2 {

using F = float __attribute__((vector_size(32)));
using I = int32_t __attribute__((vector_size(32)));

inline F MulAdd(F a, F b, F c) {
  return reinterpret_cast<F>(_mm256_fmadd_ps(reinterpret_cast<__m256>(a), reinterpret_cast<__m256>(b),
                                             reinterpret_cast<__m256>(c)));
}

inline F Sqrt(F v) { return reinterpret_cast<F>(_mm256_sqrt_ps(reinterpret_cast<__m256>(v))); }

// a where mask is set, else b.
inline F Select(I mask, F a, F b) {
  return reinterpret_cast<F>(_mm256_blendv_ps(reinterpret_cast<__m256>(b), reinterpret_cast<__m256>(a),
                                              reinterpret_cast<__m256>(mask)));
}
inline I Select(I mask, I a, I b) {
  return reinterpret_cast<I>(_mm256_blendv_ps(reinterpret_cast<__m256>(b), reinterpret_cast<__m256>(a),
                                              reinterpret_cast<__m256>(mask)));
}

inline I Less(F a, F b) { return a < b; }
inline I Greater(I a, I b) { return a > b; }
inline I Equal(I a, I b) { return a == b; }
inline I Truncate(F v) { return __builtin_convertvector(v, I); }
inline F ToFloat(I v) { return __builtin_convertvector(v, F); }

inline uint32_t LaneBits(I mask) {
  return static_cast<uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(mask)));
}

#if MIROL_PIXEL_BYTES == 4
// RGBA: each lane's word gathered whole, shaded, made opaque and stored in
// place, lanes in reverse order for mirrored columns.
inline void StorePixels(const BandCall& c, const BandRow& row, int32_t x0, int32_t n, I offset,
                        I shade, I /*lastColumn*/) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i wanted = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes);
  __m256i v = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(c.firstImage),
                                          reinterpret_cast<__m256i>(offset), wanted, 1);
  // The shade reaches the three colour bytes only; the alpha byte is set.
  const __m256i perByte =
      _mm256_mullo_epi32(reinterpret_cast<__m256i>(shade), _mm256_set1_epi32(0x010101));
  v = _mm256_or_si256(_mm256_subs_epu8(v, perByte), _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
  const bool mirrored = c.layout.mirrorColumns;
  // Stored word k of the run is lane k, or lane n - 1 - k for mirrored columns.
  if (mirrored) v = _mm256_permutevar8x32_epi32(v, _mm256_sub_epi32(_mm256_set1_epi32(n - 1), lanes));
  int* to = reinterpret_cast<int*>(c.output + row.rowOffset +
                                   static_cast<ptrdiff_t>(mirrored ? c.width - x0 - n : x0) * 4);
  if (n == kBandLanes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
  } else {
    _mm256_maskstore_epi32(to, wanted, v);
  }
}
#elif MIROL_PIXEL_BYTES == 1
// One-byte samples: stored one by one, since a gather of 4-byte words would
// read past the plane's last sample.
inline void StorePixels(const BandCall& c, const BandRow& row, int32_t x0, int32_t n, I offset,
                        I shade, I /*lastColumn*/) {
  uint8_t* const rowOut = c.output + row.rowOffset;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t x = x0 + j;
    const int32_t stored = c.layout.mirrorColumns ? c.width - 1 - x : x;
    ShadeBackFace(rowOut + stored, c.firstImage + offset[j], shade[j]);
  }
}
#else
inline void StorePixels(const BandCall& c, const BandRow& row, int32_t x0, int32_t n, I offset,
                        I shade, I lastColumn) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i wanted = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes);
  // A pixel in the last column is read from one byte earlier and shifted,
  // so that no byte after it is read.
  const __m256i last = reinterpret_cast<__m256i>(lastColumn);
  const __m256i at = _mm256_add_epi32(reinterpret_cast<__m256i>(offset), last);
  __m256i v = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(),
                                          reinterpret_cast<const int*>(c.firstImage), at, wanted, 1);
  v = _mm256_srlv_epi32(v, _mm256_and_si256(last, _mm256_set1_epi32(8)));
  const __m256i perByte =
      _mm256_mullo_epi32(reinterpret_cast<__m256i>(shade), _mm256_set1_epi32(0x010101));
  v = _mm256_subs_epu8(v, perByte);
  // Pack the eight 3-byte pixels into the low 24 bytes, in the order they
  // are stored: lane j left of lane j + 1, or right of it for mirrored columns.
  uint8_t* const rowOut = c.output + row.rowOffset;
  const bool mirrored = c.layout.mirrorColumns;
  const __m256i inLane =
      mirrored ? _mm256_setr_epi8(12, 13, 14, 8, 9, 10, 4, 5, 6, 0, 1, 2, -1, -1, -1, -1, 12, 13, 14,
                                  8, 9, 10, 4, 5, 6, 0, 1, 2, -1, -1, -1, -1)
               : _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4,
                                  5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i across = mirrored ? _mm256_setr_epi32(4, 5, 6, 0, 1, 2, 3, 3)
                                  : _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, inLane), across);
  uint8_t* to = rowOut + static_cast<ptrdiff_t>(mirrored ? c.width - x0 - n : x0) * 3;
  if (n == kBandLanes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 16), _mm256_extracti128_si256(v, 1));
  } else {
    alignas(32) uint8_t packed[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(packed), v);
    std::memcpy(to, packed + (mirrored ? 24 - 3 * n : 0), static_cast<size_t>(n) * 3);
  }
}

#endif

#include "band_kernel_impl.h"

}  // namespace avx2
}  // namespace mirol
