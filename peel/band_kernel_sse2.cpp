// The lane evaluation for any x86 processor with SSE2 (and elsewhere, with
// the compiler's generic vectors).
#include <cstring>

#include "band_kernel.h"
#include "peel_pixel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirol {
namespace sse2 {
namespace {

using F = float __attribute__((vector_size(32)));

inline F Sqrt(F v) {
#if defined(__SSE2__)
  __m128 halves[2];
  std::memcpy(halves, &v, sizeof v);
  halves[0] = _mm_sqrt_ps(halves[0]);
  halves[1] = _mm_sqrt_ps(halves[1]);
  std::memcpy(&v, halves, sizeof v);
  return v;
#else
  for (int j = 0; j < 8; ++j) v[j] = __builtin_sqrtf(v[j]);
  return v;
#endif
}

#include "band_kernel_impl.h"

}  // namespace

void ClassifyBandLanes(const BandCall& c, const BandRow& row, int32_t x0, BandLanes& out) {
  Classify(c, row, x0, out);
}
void BandLaneValues(const BandCall& c, const BandRow& row, int32_t x0, BandValues& out) {
  Values(c, row, x0, out);
}

}  // namespace sse2
}  // namespace mirol
