// The frame interface called from C++, for the Python module's benchmark
// (python_peel_bench.py): the same frames, the same requests, a loop of
// DrawFrame calls with nothing between them, loaded with ctypes so that
// both sides run in one process on the same arrays.
#include <cstdint>

#include "frame.h"

extern "C" __attribute__((visibility("default"))) int mirol_bench_draw(
    const uint8_t* first, const uint8_t* second, uint8_t* out, int32_t width, int32_t height, int32_t pixelBytes,
    const float* progresses, int32_t count, int32_t corner, int32_t smooth, float shadow) {
  const int32_t stride = width * pixelBytes;
  const mirol::SourceView a{first, width, height, stride, pixelBytes};
  const mirol::SourceView b{second, width, height, stride, pixelBytes};
  const mirol::FrameView o{out, width, height, stride, pixelBytes};
  mirol::PeelRequest request;
  request.corner = static_cast<mirol::Corner>(corner);
  request.style = smooth != 0 ? mirol::Style::kSmooth : mirol::Style::kExact;
  request.shadow = shadow;
  int drawn = 0;
  for (int32_t k = 0; k < count; ++k) {
    request.progress = progresses[k];
    drawn += mirol::DrawFrame(request, a, b, o) ? 1 : 0;
  }
  return drawn;
}
