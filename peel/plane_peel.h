// The exact renderer built for planes of 8-bit YUV samples, one byte a pixel
// (the peel_luma and peel_chroma libraries), for the native MLT transition:
// RenderPeelAndFill as render_peel.h describes it, with bytesPerPixel 1 and
// rows of width bytes or more. Every sample is placed as the 3-byte renderer
// places its pixels; only the back of the sheet's darkening differs, as a
// sample has no channels:
//   luma   (mirol_luma):   the sample less the shade, floored at 0, as each
//                          colour byte of a 3-byte pixel;
//   chroma (mirol_chroma): the sample the shade's levels nearer neutral, 128,
//                          stopping there, so that the colour greys.
#pragma once

#include <cstdint>

namespace mirol_luma {

int32_t RenderPeelAndFill(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                          int32_t regionWidth, int32_t regionHeight, int32_t bytesPerPixel,
                          int32_t backFaceMode, float peelPercent, float curlDegrees,
                          int32_t rowStride, int32_t peelCorner);

}  // namespace mirol_luma

namespace mirol_chroma {

int32_t RenderPeelAndFill(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                          int32_t regionWidth, int32_t regionHeight, int32_t bytesPerPixel,
                          int32_t backFaceMode, float peelPercent, float curlDegrees,
                          int32_t rowStride, int32_t peelCorner);

}  // namespace mirol_chroma
