// The exact renderer built for RGBA frames (the peel_rgba library), for the
// frei0r transition: RenderPeelAndFill as render_peel.h describes it, with
// bytesPerPixel 4 and rows of 4 * width bytes or more. The colour bytes come
// out as the 3-byte renderer draws them; every alpha byte written is 255.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirol_rgba {

int32_t RenderPeelAndFill(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                        int32_t regionWidth, int32_t regionHeight, int32_t bytesPerPixel,
                        int32_t backFaceMode, float peelPercent, float curlDegrees,
                        int32_t rowStride, int32_t peelCorner);

// n 4-byte pixels stored side by side, copied with their alpha byte set to
// 255 (the regions must not overlap), or set to 255 where they are.
void CopyOpaquePixels(const uint8_t* from, uint8_t* to, size_t n);
void SetOpaquePixels(uint8_t* pixels, size_t n);

}  // namespace mirol_rgba
