// The smooth style of the page peel: the same fold line, curl radius,
// corners and timing as the exact renderer, but every output pixel shows the
// effect averaged over the pixel's area instead of taken at one point, and
// the lifted sheet casts a soft shadow on the uncovered picture.
//
// Averaged over the area means: the frame the exact renderer would draw at a
// much higher resolution, from sources enlarged by pixel replication, box
// filtered down to the region's size. The renderer gets there without the
// large frame: where a pixel lies wholly on one picture it copies it, where
// it lies wholly on one face of the curl it filters the sheet over the
// pixel's footprint, and only pixels that a boundary crosses are sampled at
// several points.
//
// Buffers as for RenderPeel (render_peel.h): pixels of pixelBytes bytes, 3
// colour bytes or those and an alpha byte that is never read and is written
// as 255 (the colour bytes come out as with 3), rows rowStride bytes apart,
// the three regions sharing rowStride; firstImage and secondImage are only
// read, output is only written, and every pixel of the output region is
// written once. The output region need not hold anything.
#pragma once

#include <cstdint>

#include "frame.h"

namespace mirol {

// One frame of the smooth peel. peelPercent, curlDegrees and peelCorner as
// for RenderPeel (0 < peelPercent <= 100, curlDegrees = peelPercent + 70,
// peelCorner 1 to 4); shadow from 0 to 1, clamped.
void RenderSmoothPeel(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                      int32_t regionWidth, int32_t regionHeight, int32_t rowStride,
                      float peelPercent, float curlDegrees, int32_t peelCorner, float shadow,
                      int32_t pixelBytes = 3);

// Stored rows firstRow .. firstRow + rowCount - 1 of the frame RenderSmoothPeel
// draws, the same bytes, and only those rows of the output written (rows
// outside the region are left out): separate calls for separate rows may run
// at once on the same frames.
void RenderSmoothPeelRows(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                          int32_t regionWidth, int32_t regionHeight, int32_t rowStride,
                          float peelPercent, float curlDegrees, int32_t peelCorner, float shadow,
                          int32_t firstRow, int32_t rowCount, int32_t pixelBytes = 3);

}  // namespace mirol
