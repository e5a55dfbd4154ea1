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
//
// Aimed. The smooth style also draws the peel in any direction, with a curl
// of any constant radius (SmoothAim). The sheet is then the whole outgoing
// picture, in picture coordinates (x to the right, y downwards, pixel
// (x, y) covering [x, x + 1) x [y, y + 1) of a W x H plane, D = sqrt(W^2 +
// H^2) its diagonal):
//   1. Direction of travel: d = (cos angle, sin angle), angle in degrees
//      taken modulo 360: 0 travels rightwards, 90 downwards. The fold line
//      is perpendicular to d. Along d a point lies at s = x dx + y dy;
//      sMin and sMax are the least and greatest s of the plane's corners.
//   2. Where the fold is: at progress p (peelPercent / 100) the fold line
//      is s = c, c = sMin + p (sMax - sMin): it enters through the plane's
//      first corner along d at progress 0 and leaves through the last at
//      progress 1, at an even pace (easing is the host's). foldDistance is
//      fd = c - s, in pixels: above 0 behind the fold (uncovered), below it
//      ahead.
//   3. The curl: a cylinder of radius r whose axis lies over fd = -r, so
//      that the curl band is -2 r < fd < 0, ahead of the fold; at progress 1
//      the fold, and the band ahead of it, have left the plane. r = R D for
//      a radius R (0 < R <= 0.5) constant over the transition; without one,
//      the module's curl: its radius at that progress measured in pixels
//      along its fold's normal, r = curlRadius h / sqrt(sin^2 / W^2 + cos^2
//      / H^2), h half the peel rectangle's extent and sin, cos the module's
//      fold (render_peel.h), so that it grows from 0 as today's.
//   4. Faces: a point of the band shows the back of the sheet at the point
//      moved r (a + q) - r - fd against d, a = acos(1 + fd / r), q the
//      effect's quarter turn, if that lies on the sheet (the plane,
//      closed): the outgoing picture there, mirrored across the fold by
//      the move and darkened by floor(40 min(|1 + fd / r|, 1)) levels, as the
//      module darkens it. Otherwise, ahead of the axis (fd < -r), its own
//      outgoing pixel; behind it the rising front, the point moved
//      r (q - a) - r - fd against d, if that lies on the sheet, else its own
//      outgoing pixel (the roll carries no hole where the sheet runs out).
//      fd >= 0: the incoming picture, ahead of the band the outgoing one.
//   5. Shadow: on the incoming picture, the curve of smooth_filter.h (7)
//      with r and fd in pixels: darkest at the fold, nothing from 2 r on.
//   6. Without an angle (a radius alone) d is the corner's own fold's
//      direction across this picture: from the top-right corner
//      (-H sin, W cos) normalized, mirrored for the others as the corner
//      mirrors the frame.
// Each pixel is that geometry averaged over its area, drawn by the same
// row loop (smooth_filter.h) in the layout that mirrors d to travel
// leftwards and downwards, the peel starting at the top right.
#pragma once

#include <cstdint>

#include "frame.h"

namespace mirol {

// The aimed geometry's choices: an angle (aimed) or the corner's
// direction, and a radius R or the module's curl (radius outside
// (0, 0.5]).
struct SmoothAim {
  bool aimed = false;
  double angle = 0.0;   // degrees, finite
  double radius = 0.0;  // a fraction of the diagonal
  // A pixel's width and height in the picture's own pixels: 1 for a
  // picture, 2 and 1 for a chroma plane of 4:2:2 video. The geometry is laid
  // out in the picture's pixels (W and H above the picture's, x and y its
  // coordinates), and each pixel of the frame covers sampleWidth x
  // sampleHeight of them.
  double sampleWidth = 1.0, sampleHeight = 1.0;
};

// The frame RenderSmoothPeelRows draws, aimed: the corner is used only
// without aim.aimed, for the direction (6).
void RenderSmoothAimedRows(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                           int32_t regionWidth, int32_t regionHeight, int32_t rowStride, float peelPercent,
                           float curlDegrees, int32_t peelCorner, float shadow, const SmoothAim& aim,
                           int32_t firstRow, int32_t rowCount, int32_t pixelBytes = 3);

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
