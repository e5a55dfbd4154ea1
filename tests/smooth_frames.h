// A frame drawn in the smooth style through the frame interface (frame.h),
// as the tool and the frei0r transition draw it: the whole frame, with the
// corner named by the module's option bit.
#pragma once

#include <cstdint>

#include "frame.h"
#include "frames.h"
#include "host_records.h"

namespace testing_frames {

inline Frame SmoothApplied(const Frame& first, const Frame& second, float progress,
                           uint32_t cornerBit, bool reverse, float shadow) {
  Frame out(first.width, first.height);
  mirol::PeelRequest request;
  request.progress = progress;
  request.reverse = reverse;
  request.corner = CornerOfOptionFlags(cornerBit);
  request.style = mirol::Style::kSmooth;
  request.shadow = shadow;
  mirol::DrawFrame(request, {first.bytes.data(), first.width, first.height, first.stride, 3},
                   {second.bytes.data(), second.width, second.height, second.stride, 3},
                   {out.bytes.data(), out.width, out.height, out.stride, 3});
  return out;
}

// The renderers' reals for a progress, as the frame interface hands them over.
inline mirol::FramePlan PlanAt(float progress, bool reverse = false) {
  mirol::PeelRequest request;
  request.progress = progress;
  request.reverse = reverse;
  return mirol::PlanFrame(request);
}

}  // namespace testing_frames
