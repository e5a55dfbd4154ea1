// One of the shared random calls of render_cases.h as the test frames and
// call record of frames.h: the output frame holds the case's starting bytes.
#pragma once

#include "frames.h"
#include "render_cases.h"

namespace testing_frames {

struct CaseFrames {
  Frame output, first, second;
  Call call;
};

inline CaseFrames FramesOf(const render_cases::RenderCase& c) {
  CaseFrames f{Frame(c.frameWidth, c.frameHeight), Frame(c.frameWidth, c.frameHeight),
               Frame(c.frameWidth, c.frameHeight), Call{}};
  f.output.bytes = c.output;
  f.first.bytes = c.first;
  f.second.bytes = c.second;
  f.call.hostContext = c.hostContext;
  f.call.optionFlags = c.optionFlags;
  f.call.reverseFlag = c.reverseFlag;
  f.call.progressBits = c.progressBits;
  f.call.regionX = c.regionX;
  f.call.regionY = c.regionY;
  f.call.regionWidth = c.regionWidth;
  f.call.regionHeight = c.regionHeight;
  return f;
}

}  // namespace testing_frames
