#include <cstring>

#include "frame_choice.h"
#include "host_records.h"
#include "render_peel.h"

namespace {

// Copies the rectangle's rows, 3 * regionWidth bytes each; the rest of every
// row, alignment bytes included, is left alone.
void CopyRows(uint8_t* to, const uint8_t* from, int32_t regionWidth, int32_t regionHeight,
              int32_t rowStride) {
  const size_t rowBytes = regionWidth > 0 ? static_cast<size_t>(regionWidth) * 3 : 0;
  for (int32_t r = 0; r < regionHeight; ++r) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(r) * rowStride;
    std::memcpy(to + at, from + at, rowBytes);
  }
}

}  // namespace

extern "C" int32_t MIROL_CALL zkDLLApplyEffect(uint32_t hostContext, const ApplyParams* params) {
  if (hostContext == 0) return 1;

  const int32_t regionWidth = params->regionWidth;
  const int32_t regionHeight = params->regionHeight;
  const int32_t frameWidth = params->frameFormat->frameWidth;
  const int32_t rowStride = 4 * ((3 * frameWidth + 3) / 4);
  const ptrdiff_t regionOffset =
      3 * static_cast<ptrdiff_t>(params->regionX) + static_cast<ptrdiff_t>(params->regionY) * rowStride;
  uint8_t* const output = params->outputPixels + regionOffset;
  const uint8_t* const firstSource = params->firstSourcePixels + regionOffset;
  const uint8_t* const secondSource = params->secondSourcePixels + regionOffset;

  const FrameChoice choice = ChooseFrame(params->progress, params->reverseFlag, params->optionFlags);
  if (choice.kind == FrameChoice::kFirstSource) {
    CopyRows(output, firstSource, regionWidth, regionHeight, rowStride);
    return 1;
  }
  if (choice.kind == FrameChoice::kSecondSource) {
    CopyRows(output, secondSource, regionWidth, regionHeight, rowStride);
    return 1;
  }
  const uint8_t* const firstImage = choice.peel.reversed ? secondSource : firstSource;
  const uint8_t* const secondImage = choice.peel.reversed ? firstSource : secondSource;

  // Every pixel no pass draws shows the outgoing image. Without a corner
  // that is the whole frame; otherwise the renderer fills those pixels as
  // it goes, so no byte is written twice.
  if (choice.kind == FrameChoice::kOutgoing) {
    CopyRows(output, firstImage, regionWidth, regionHeight, rowStride);
    return 1;
  }
  mirol::RenderPeelFrame(firstImage, secondImage, output, regionWidth, regionHeight, 3, 1,
                         choice.peel.peelPercent, choice.peel.curlDegrees, rowStride,
                         choice.peelCorner);
  return 1;
}
