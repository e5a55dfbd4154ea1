/*
 * Moves rows of YUV samples into and out of 3-byte pixels, and splits or joins packed 4:2:2 rows.
 * The four pixel conversions test the processor on entry and go to an SSSE3 body or to the scalar
 * one, while the 4:2:2 pair needs only SSE2 and is compiled in without a test. Vector loops take
 * whole blocks and leave the remainder to the scalar functions, which therefore define the result
 * for every row length. Nothing is carried from one call to the next but the cached processor
 * test.
 */
#include "plane_rows.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Set only where the target attribute and __builtin_cpu_supports exist; without it the public
// functions below reduce to their scalar calls.
#define MIROL_ROWS_SSSE3 1
#endif

namespace mirol_mlt {

constexpr int kNeutral = 128;

namespace scalar {

void PackLumaRow(const uint8_t* samples, uint8_t* pixels, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    pixels[3 * i] = samples[i];
    pixels[3 * i + 1] = 0;
    pixels[3 * i + 2] = 0;
  }
}

void UnpackLumaRow(const uint8_t* pixels, uint8_t* samples, size_t n) {
  for (size_t i = 0; i < n; ++i) samples[i] = pixels[3 * i];
}

// At most one of the first two bytes is non-zero: 200 becomes (72, 0, 0), 100 becomes (0, 28, 0),
// and 128 becomes (0, 0, 0).
void PackChromaRow(const uint8_t* samples, uint8_t* pixels, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int c = samples[i];
    pixels[3 * i] = static_cast<uint8_t>(c > kNeutral ? c - kNeutral : 0);
    pixels[3 * i + 1] = static_cast<uint8_t>(c < kNeutral ? kNeutral - c : 0);
    pixels[3 * i + 2] = 0;
  }
}

// The sum is done in int, then narrowed: (0, 28, 0) gives 128 - 28 = 100. First bytes up to 127
// and second bytes up to 128 keep it within 0 to 255; outside that the cast would wrap where the
// SSSE3 form saturates, and the two would differ.
void UnpackChromaRow(const uint8_t* pixels, uint8_t* samples, size_t n) {
  for (size_t i = 0; i < n; ++i)
    samples[i] = static_cast<uint8_t>(kNeutral + pixels[3 * i] - pixels[3 * i + 1]);
}

void SplitYuyvRow(const uint8_t* packed, uint8_t* y, uint8_t* u, uint8_t* v, size_t pairs) {
  for (size_t i = 0; i < pairs; ++i) {
    y[2 * i] = packed[4 * i];
    u[i] = packed[4 * i + 1];
    y[2 * i + 1] = packed[4 * i + 2];
    v[i] = packed[4 * i + 3];
  }
}

void JoinYuyvRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* packed,
                 size_t pairs) {
  for (size_t i = 0; i < pairs; ++i) {
    packed[4 * i] = y[2 * i];
    packed[4 * i + 1] = u[i];
    packed[4 * i + 2] = y[2 * i + 1];
    packed[4 * i + 3] = v[i];
  }
}

}  // namespace scalar

#if defined(MIROL_ROWS_SSSE3)
namespace {

// Lets one function use SSSE3 while the rest of the file is built for the baseline processor, so
// functions marked with it may run only after HasSsse3 has said yes.
#define MIROL_SSSE3 __attribute__((target("ssse3")))

// Byte k of each 16-byte third of 48 pixel bytes takes sample kSpread[t][k]
// of 16 (-1: zero): sample i goes to byte 3 i.
alignas(16) constexpr int8_t kSpread[3][16] = {
    {0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5},
    {-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1},
    {-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1}};
// The same shifted one byte on: sample i goes to byte 3 i + 1.
alignas(16) constexpr int8_t kSpreadNext[3][16] = {
    {-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1},
    {5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10},
    {-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1}};
// Gathering byte 3 i (kGather) or 3 i + 1 (kGatherNext) of 48 pixel bytes
// into sample i: from each third, the samples that lie in it.
alignas(16) constexpr int8_t kGather[3][16] = {
    {0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13}};
alignas(16) constexpr int8_t kGatherNext[3][16] = {
    {1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14}};

// The aligned load faults on an address that is not a multiple of 16, so every table passed here
// must keep its alignas(16).
inline __m128i Mask(const int8_t (&m)[16]) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

// Writes exactly 48 bytes, 16 pixels. The two tables never fill the same byte, so OR merges them,
// and both leave each pixel's third byte zero.
MIROL_SSSE3 inline void StoreSpread(uint8_t* pixels, __m128i first, __m128i second) {
  for (int t = 0; t < 3; ++t) {
    const __m128i v = _mm_or_si128(_mm_shuffle_epi8(first, Mask(kSpread[t])),
                                   _mm_shuffle_epi8(second, Mask(kSpreadNext[t])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 16 * t), v);
  }
}

// The reverse of StoreSpread. Sample 6 has its first byte at 18, which is byte 2 of the second
// third, hence the 2 in kGather[1][6]. Each sample comes from one third and is zero in the others,
// so the ORs assemble it.
MIROL_SSSE3 inline void LoadGathered(const uint8_t* pixels, __m128i& first, __m128i& second) {
  first = second = _mm_setzero_si128();
  for (int t = 0; t < 3; ++t) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * t));
    first = _mm_or_si128(first, _mm_shuffle_epi8(v, Mask(kGather[t])));
    second = _mm_or_si128(second, _mm_shuffle_epi8(v, Mask(kGatherNext[t])));
  }
}

MIROL_SSSE3 void PackLumaSsse3(const uint8_t* samples, uint8_t* pixels, size_t n) {
  size_t i = 0;
  // Tested as a sum because n - 16 would wrap round for rows shorter than 16.
  for (; i + 16 <= n; i += 16)
    StoreSpread(pixels + 3 * i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)),
                _mm_setzero_si128());
  // With n = 35 two blocks cover 32 samples, and the last 3 go from sample 32 to pixel byte 96.
  scalar::PackLumaRow(samples + i, pixels + 3 * i, n - i);
}

MIROL_SSSE3 void UnpackLumaSsse3(const uint8_t* pixels, uint8_t* samples, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i first, second;
    LoadGathered(pixels + 3 * i, first, second);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), first);
  }
  scalar::UnpackLumaRow(pixels + 3 * i, samples + i, n - i);
}

MIROL_SSSE3 void PackChromaSsse3(const uint8_t* samples, uint8_t* pixels, size_t n) {
  // As a signed char 128 becomes -128, the same bits, which the unsigned byte operations read as
  // 128 again.
  const __m128i neutral = _mm_set1_epi8(static_cast<char>(kNeutral));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
    // Saturating subtraction stands in for the scalar comparisons: for c = 100 the first
    // difference stops at 0 and the second is 28.
    StoreSpread(pixels + 3 * i, _mm_subs_epu8(c, neutral), _mm_subs_epu8(neutral, c));
  }
  scalar::PackChromaRow(samples + i, pixels + 3 * i, n - i);
}

MIROL_SSSE3 void UnpackChromaSsse3(const uint8_t* pixels, uint8_t* samples, size_t n) {
  const __m128i neutral = _mm_set1_epi8(static_cast<char>(kNeutral));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i above, below;
    LoadGathered(pixels + 3 * i, above, below);
    // 128 + above stays within a byte and below is at most that sum, so
    // neither saturating step saturates.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i),
                     _mm_subs_epu8(_mm_adds_epu8(above, neutral), below));
  }
  scalar::UnpackChromaRow(pixels + 3 * i, samples + i, n - i);
}

bool HasSsse3() {
  // The processor is asked once, on the first call; initialising a local static is thread-safe, so
  // rows may be converted on several threads at once.
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

}  // namespace
#endif

void PackLumaRow(const uint8_t* samples, uint8_t* pixels, size_t n) {
#if defined(MIROL_ROWS_SSSE3)
  if (HasSsse3()) return PackLumaSsse3(samples, pixels, n);
#endif
  scalar::PackLumaRow(samples, pixels, n);
}

void UnpackLumaRow(const uint8_t* pixels, uint8_t* samples, size_t n) {
#if defined(MIROL_ROWS_SSSE3)
  if (HasSsse3()) return UnpackLumaSsse3(pixels, samples, n);
#endif
  scalar::UnpackLumaRow(pixels, samples, n);
}

void PackChromaRow(const uint8_t* samples, uint8_t* pixels, size_t n) {
#if defined(MIROL_ROWS_SSSE3)
  if (HasSsse3()) return PackChromaSsse3(samples, pixels, n);
#endif
  scalar::PackChromaRow(samples, pixels, n);
}

void UnpackChromaRow(const uint8_t* pixels, uint8_t* samples, size_t n) {
#if defined(MIROL_ROWS_SSSE3)
  if (HasSsse3()) return UnpackChromaSsse3(pixels, samples, n);
#endif
  scalar::UnpackChromaRow(pixels, samples, n);
}

void SplitYuyvRow(const uint8_t* packed, uint8_t* y, uint8_t* u, uint8_t* v, size_t pairs) {
  size_t i = 0;
#if defined(MIROL_ROWS_SSSE3)
  // SSE2: eight pairs, 32 bytes, at a time.
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (; i + 8 <= pairs; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + 4 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + 4 * i + 16));
    // Each 16-bit word holds a Y in its low byte. The pack saturates signed words, so the high
    // bytes must be cleared first or the Y values would be clamped.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * i),
                     _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
    // U V U V ... as 16-bit words, then U in the low bytes and V in the high.
    const __m128i uv = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    const __m128i uvWords = _mm_packus_epi16(_mm_and_si128(uv, low), _mm_srli_epi16(uv, 8));
    // Stores 8 bytes only, since a full store would run past this block's U samples; the shift in
    // the next store brings the V half down.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + i), uvWords);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + i), _mm_srli_si128(uvWords, 8));
  }
#endif
  // Takes the pairs left over, or the whole row when no vector loop was compiled and i is still 0.
  scalar::SplitYuyvRow(packed + 4 * i, y + 2 * i, u + i, v + i, pairs - i);
}

void JoinYuyvRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* packed,
                 size_t pairs) {
  size_t i = 0;
#if defined(MIROL_ROWS_SSSE3)
  for (; i + 8 <= pairs; i += 8) {
    const __m128i ys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * i));
    // Interleaves to U0 V0 U1 V1, so that interleaving Y with it below yields Y0 U0 Y1 V0; the low
    // half makes the first four pairs, the high half the other four.
    const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + i)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + 4 * i), _mm_unpacklo_epi8(ys, uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + 4 * i + 16), _mm_unpackhi_epi8(ys, uv));
  }
#endif
  scalar::JoinYuyvRow(y + 2 * i, u + i, v + i, packed + 4 * i, pairs - i);
}

}  // namespace mirol_mlt
