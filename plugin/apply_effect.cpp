// The frame entry: the host's record turned into the frame interface's
// views and request (frame.h), drawn in the exact style by the only
// renderer the module links.
#include "frame.h"
#include "host_records.h"

extern "C" int32_t MIROL_CALL zkDLLApplyEffect(uint32_t hostContext, const ApplyParams* params) {
  if (hostContext == 0) return 1;

  const int32_t frameWidth = params->frameFormat->frameWidth;
  const int32_t rowStride = RowStrideOf(frameWidth);
  const ptrdiff_t regionOffset =
      3 * static_cast<ptrdiff_t>(params->regionX) + static_cast<ptrdiff_t>(params->regionY) * rowStride;
  const int32_t width = params->regionWidth, height = params->regionHeight;
  const mirol::SourceView first{params->firstSourcePixels + regionOffset, width, height, rowStride, 3};
  const mirol::SourceView second{params->secondSourcePixels + regionOffset, width, height, rowStride, 3};
  const mirol::FrameView output{params->outputPixels + regionOffset, width, height, rowStride, 3};
  mirol::PeelRequest request;
  request.progress = params->progress;
  request.reverse = (params->reverseFlag & 1) != 0;
  request.corner = CornerOfOptionFlags(params->optionFlags);
  request.style = mirol::Style::kExact;
  mirol::DrawFrame(request, first, second, output, mirol::kExactRgb);
  return 1;
}
