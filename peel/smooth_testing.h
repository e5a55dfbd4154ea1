// The smooth style's entry that only the tests call: the same frame drawn by
// a chosen build of the row loop, to hold each to the others' bytes.
#pragma once

#include <cstdint>

#include "smooth_render.h"

namespace mirol {

// The builds of the row loop: the one the processor runs best (the one the
// products use), the portable one, and on x86-64 the AVX2 and AVX-512 ones.
enum class SmoothCode : uint8_t { kBest, kPortable, kAvx2, kAvx512 };

// Whether the build is in the library and the processor runs it (kAvx512
// also not under AddressSanitizer, see smooth_render.cpp).
bool SmoothCodeRuns(SmoothCode code);

// RenderSmoothPeelRows (smooth_render.h) drawn by `code`; false, writing
// nothing, where SmoothCodeRuns(code) is false.
bool RenderSmoothPeelRowsWith(SmoothCode code, const uint8_t* firstImage, const uint8_t* secondImage,
                              uint8_t* output, int32_t regionWidth, int32_t regionHeight, int32_t rowStride,
                              float peelPercent, float curlDegrees, int32_t peelCorner, float shadow,
                              int32_t firstRow, int32_t rowCount, int32_t pixelBytes = 3);

// RenderSmoothAimedRows (smooth_render.h) drawn by `code`, likewise.
bool RenderSmoothAimedRowsWith(SmoothCode code, const uint8_t* firstImage, const uint8_t* secondImage,
                               uint8_t* output, int32_t regionWidth, int32_t regionHeight, int32_t rowStride,
                               float peelPercent, float curlDegrees, int32_t peelCorner, float shadow,
                               const SmoothAim& aim, int32_t firstRow, int32_t rowCount, int32_t pixelBytes = 3);

}  // namespace mirol
