// The AVX2 policy of the smooth style's row loop: the processor's own
// instructions for the operations the vector extensions lack. For the
// builds compiled with AVX2 (smooth_avx2.cpp, and smooth_avx512.cpp, whose
// policy uses these for its eight-lane work); included inside the build's
// namespace, after smooth_lanes.h.

struct Avx2 : VectorMasks {
  static constexpr int kGroupLanes = 8;
  static inline F8 Sqrt(F8 a) { return (F8)_mm256_sqrt_ps((__m256)a); }
  static inline Shorts16 MulHighRound(Shorts16 a, Shorts16 b) {
    return (Shorts16)_mm256_mulhrs_epi16((__m256i)a, (__m256i)b);
  }
  static inline uint32_t LaneBits(I8 mask) {
    return static_cast<uint32_t>(_mm256_movemask_ps((__m256)mask));
  }
  static inline Shorts16 MulAddBytePairs(Bytes32 a, Bytes32 b) {
    return (Shorts16)_mm256_maddubs_epi16((__m256i)a, (__m256i)b);
  }
  static inline I8 MulAddShortPairs(Shorts16 a, Shorts16 b) {
    return (I8)_mm256_madd_epi16((__m256i)a, (__m256i)b);
  }
  static inline Bytes32 SubtractFloored(Bytes32 a, Bytes32 b) {
    return (Bytes32)_mm256_subs_epu8((__m256i)a, (__m256i)b);
  }
  static inline I8 Broadcast(int32_t x) { return (I8)_mm256_set1_epi32(x); }
  static inline Bytes32 PackLanes(I8 a, I8 b, I8 c, I8 d) {
    const __m256i ab = _mm256_packus_epi32((__m256i)a, (__m256i)b);
    const __m256i cd = _mm256_packus_epi32((__m256i)c, (__m256i)d);
    return (Bytes32)_mm256_packus_epi16(ab, cd);
  }
  // Each read on its own: the first into the low lane, the others broadcast
  // and blended in, which needs no shuffle.
  static inline Words4 LoadPairs(const uint8_t* p0, const uint8_t* p1,
                                                                 const uint8_t* p2, const uint8_t* p3,
                                                                 ptrdiff_t offset) {
    const __m256i a = _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + offset)));
    const __m256i b = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + offset)));
    const __m256i c = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p2 + offset)));
    const __m256i d = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p3 + offset)));
    return (Words4)_mm256_blend_epi32(_mm256_blend_epi32(a, b, 0x0c), _mm256_blend_epi32(c, d, 0xc0), 0xf0);
  }
  static inline Bytes32 PackBytes(Shorts16 a, Shorts16 b) {
    return (Bytes32)_mm256_permute4x64_epi64(_mm256_packus_epi16((__m256i)a, (__m256i)b), 0xd8);
  }
};
