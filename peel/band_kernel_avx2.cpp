// The lane evaluation with AVX2, chosen at run time where the processor has it.
#include <immintrin.h>

#include <cstring>

#include "band_kernel.h"
#include "peel_pixel.h"

namespace mirol {
namespace avx2 {
namespace {

using F = float __attribute__((vector_size(32)));

inline F Sqrt(F v) {
  __m256 m;
  std::memcpy(&m, &v, sizeof v);
  m = _mm256_sqrt_ps(m);
  std::memcpy(&v, &m, sizeof v);
  return v;
}

#include "band_kernel_impl.h"

}  // namespace

void ClassifyBandLanes(const BandCall& c, const BandRow& row, int32_t x0, BandLanes& out) {
  Classify(c, row, x0, out);
}
void BandLaneValues(const BandCall& c, const BandRow& row, int32_t x0, BandValues& out) {
  Values(c, row, x0, out);
}

}  // namespace avx2
}  // namespace mirol
