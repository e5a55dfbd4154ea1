#include "smooth_effect.h"

#include <cstring>

#include "corner_names.h"
#include "peel_arguments.h"
#include "smooth_render.h"

namespace {

void CopyRows(uint8_t* to, const uint8_t* from, int32_t regionWidth, int32_t regionHeight,
              int32_t rowStride) {
  const size_t rowBytes = regionWidth > 0 ? static_cast<size_t>(regionWidth) * 3 : 0;
  for (int32_t r = 0; r < regionHeight; ++r) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(r) * rowStride;
    std::memcpy(to + at, from + at, rowBytes);
  }
}

}  // namespace

void ApplySmoothEffect(uint32_t hostContext, const ApplyParams* params, float shadow) {
  if (hostContext == 0) return;
  const int32_t regionWidth = params->regionWidth;
  const int32_t regionHeight = params->regionHeight;
  const int32_t rowStride = RowStrideOf(params->frameFormat->frameWidth);
  const ptrdiff_t regionOffset = 3 * static_cast<ptrdiff_t>(params->regionX) +
                                 static_cast<ptrdiff_t>(params->regionY) * rowStride;
  uint8_t* const output = params->outputPixels + regionOffset;
  const uint8_t* const firstSource = params->firstSourcePixels + regionOffset;
  const uint8_t* const secondSource = params->secondSourcePixels + regionOffset;

  // The end frames as the frame entry decides them: at or below 0 (and NaN)
  // the first picture, at or above 1 the second.
  const float progress = params->progress;
  if (!(progress > 0.0f)) {
    CopyRows(output, firstSource, regionWidth, regionHeight, rowStride);
    return;
  }
  if (progress >= 1.0f) {
    CopyRows(output, secondSource, regionWidth, regionHeight, rowStride);
    return;
  }
  const PeelArguments peel = PeelArgumentsFor(progress, params->reverseFlag);
  const uint8_t* const firstImage = peel.reversed ? secondSource : firstSource;
  const uint8_t* const secondImage = peel.reversed ? firstSource : secondSource;
  const int32_t peelCorner = PeelCornerOf(params->optionFlags);
  if (peelCorner == 0) {
    CopyRows(output, firstImage, regionWidth, regionHeight, rowStride);
    return;
  }
  mirol::RenderSmoothPeel(firstImage, secondImage, output, regionWidth, regionHeight, rowStride,
                          peel.peelPercent, peel.curlDegrees, peelCorner, shadow);
}
