// A frame drawn in the smooth style through its host-record entry, as the
// tool and the frei0r transition call it: whole frame as the rectangle.
#pragma once

#include <cstdint>

#include "frames.h"
#include "host_records.h"
#include "smooth_effect.h"

namespace testing_frames {

inline Frame SmoothApplied(const Frame& first, const Frame& second, float progress,
                           uint32_t cornerBit, bool reverse, float shadow) {
  Frame out(first.width, first.height);
  FrameFormat format{};
  format.frameWidth = first.width;
  ApplyParams p{};
  p.outputPixels = out.bytes.data();
  p.frameFormat = &format;
  p.firstSourcePixels = first.bytes.data();
  p.secondSourcePixels = second.bytes.data();
  p.optionFlags = cornerBit;
  p.reverseFlag = reverse ? 1 : 0;
  p.progress = progress;
  p.regionWidth = first.width;
  p.regionHeight = first.height;
  ApplySmoothEffect(1, &p, shadow);
  return out;
}

}  // namespace testing_frames
