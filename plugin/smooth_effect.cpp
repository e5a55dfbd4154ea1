#include "smooth_effect.h"

#include <cstring>

#include "frame_choice.h"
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

  // The frame entry's decisions: at or below 0 (and NaN) the first picture,
  // at or above 1 the second, without a corner the outgoing image.
  const FrameChoice choice =
      ChooseFrame(params->progress, params->reverseFlag, params->optionFlags);
  const PeelArguments& peel = choice.peel;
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
