/*
 * Draws one frame of the smooth style into the record's rectangle. One region offset and one row
 * stride serve the output and both sources. ChooseFrame settles what the frame shows, which then
 * becomes either a row copy of a single source or a RenderSmoothPeel call.
 */
#include "smooth_effect.h"

#include <cstring>

#include "copy_rows.h"
#include "frame_choice.h"
#include "smooth_render.h"

void ApplySmoothEffect(uint32_t hostContext, const ApplyParams* params, float shadow) {
  if (hostContext == 0) return;
  const int32_t regionWidth = params->regionWidth;
  const int32_t regionHeight = params->regionHeight;
  const int32_t rowStride = RowStrideOf(params->frameFormat->frameWidth);
  // Three bytes per pixel, multiplied as ptrdiff_t rather than int32_t: a region at (10, 2) with a
  // stride of 960 starts at byte 30 + 1920 = 1950.
  const ptrdiff_t regionOffset = 3 * static_cast<ptrdiff_t>(params->regionX) +
                                 static_cast<ptrdiff_t>(params->regionY) * rowStride;
  uint8_t* const output = params->outputPixels + regionOffset;
  const uint8_t* const firstSource = params->firstSourcePixels + regionOffset;
  const uint8_t* const secondSource = params->secondSourcePixels + regionOffset;

  // The frame entry's decisions: at or below 0 (and NaN) the first picture,
  // at or above 1 the second, without a corner the outgoing image.
  const FrameChoice choice =
      ChooseFrame(params->progress, params->reverseFlag, params->optionFlags);
  const PeelArguments& peel = choice.peel;
  // The swap reaches only the outgoing and peel cases; the two end cases copy the unswapped
  // sources.
  const uint8_t* const firstImage = peel.reversed ? secondSource : firstSource;
  const uint8_t* const secondImage = peel.reversed ? firstSource : secondSource;
  switch (choice.kind) {
    case FrameChoice::kFirstSource:
      CopyRows(output, firstSource, regionWidth, regionHeight, rowStride);
      return;
    case FrameChoice::kSecondSource:
      CopyRows(output, secondSource, regionWidth, regionHeight, rowStride);
      return;
    case FrameChoice::kOutgoing:
      CopyRows(output, firstImage, regionWidth, regionHeight, rowStride);
      return;
    case FrameChoice::kPeel:
      mirol::RenderSmoothPeel(firstImage, secondImage, output, regionWidth, regionHeight,
                              rowStride, peel.peelPercent, peel.curlDegrees, choice.peelCorner,
                              shadow);
      return;
  }
}
