#include <cstring>

#include "copy_rows.h"
#include "corner_names.h"
#include "host_records.h"
#include "peel_arguments.h"
#include "render_peel.h"

extern "C" int32_t MIROL_CALL zkDLLApplyEffect(uint32_t hostContext, const ApplyParams* params) {
  if (hostContext == 0) return 1;

  const int32_t regionWidth = params->regionWidth;
  const int32_t regionHeight = params->regionHeight;
  const int32_t frameWidth = params->frameFormat->frameWidth;
  const int32_t rowStride = RowStrideOf(frameWidth);
  const ptrdiff_t regionOffset =
      3 * static_cast<ptrdiff_t>(params->regionX) + static_cast<ptrdiff_t>(params->regionY) * rowStride;
  uint8_t* const output = params->outputPixels + regionOffset;
  const uint8_t* const firstSource = params->firstSourcePixels + regionOffset;
  const uint8_t* const secondSource = params->secondSourcePixels + regionOffset;

  // The end frames are decided on the bit pattern: +0.0 and -0.0 are the
  // first frame, exactly +1.0 the last.
  const float progress = params->progress;
  uint32_t progressBits;
  std::memcpy(&progressBits, &progress, sizeof progressBits);
  // Outside 0..1 the renderer would be handed a percent it cannot draw, so a
  // progress below 0 or NaN counts as the first frame and above 1 as the last.
  if ((progressBits & 0x7FFFFFFFu) == 0 || !(progress > 0.0f)) {
    CopyRows(output, firstSource, regionWidth, regionHeight, rowStride);
    return 1;
  }
  if (progressBits == 0x3F800000u || progress > 1.0f) {
    CopyRows(output, secondSource, regionWidth, regionHeight, rowStride);
    return 1;
  }

  const PeelArguments peel = PeelArgumentsFor(progress, params->reverseFlag);
  const uint8_t* const firstImage = peel.reversed ? secondSource : firstSource;
  const uint8_t* const secondImage = peel.reversed ? firstSource : secondSource;

  // Every pixel no pass draws shows the outgoing image. Without a corner
  // that is the whole frame; otherwise the renderer fills those pixels as
  // it goes, so no byte is written twice.
  const int32_t peelCorner = PeelCornerOf(params->optionFlags);
  if (peelCorner == 0) {
    CopyRows(output, firstImage, regionWidth, regionHeight, rowStride);
    return 1;
  }
  mirol::RenderPeelAndFill(firstImage, secondImage, output, regionWidth, regionHeight, 3, 1,
                           peel.peelPercent, peel.curlDegrees, rowStride, peelCorner);
  return 1;
}
