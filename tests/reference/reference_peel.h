// Plain per-pixel reference of the page peel, used by the tests as the
// yardstick for the library: every frame the library draws must match the
// one drawn here byte for byte.
//
// The code favours being easy to check over being fast: each pixel is
// addressed afresh through its corner offset, every value is formed in the
// same grouping as the library's contract states, and nothing is carried from
// one pixel to the next.
#pragma once

#include <cstdint>

namespace reference {

// One call of the frame entry, with the host record's fields as plain values.
struct ApplyCall {
  uint32_t hostContext;          // 0 => return 1, touch nothing
  uint8_t* outputFrame;          // first byte of the output frame
  const uint8_t* firstFrame;     // first byte of the first source frame
  const uint8_t* secondFrame;    // first byte of the second source frame
  int32_t frameWidth;            // full frame width in pixels (rowStride derived from it)
  uint32_t optionFlags;
  uint8_t reverseFlag;
  uint32_t progressBits;         // IEEE single bit pattern of progress
  int32_t regionX, regionY, regionWidth, regionHeight;
};

// The whole frame entry: end frames, reverse option, pre-fill, corner choice,
// then one RenderPeel call. Returns 1 on every path.
int32_t Apply(const ApplyCall& call);

// One frame of the peel drawn into an output region that already holds the
// outgoing image. Same arguments and result as mirol::RenderPeel.
int32_t RenderPeel(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                   int32_t regionWidth, int32_t regionHeight, int32_t bytesPerPixel,
                   int32_t backFaceMode, float peelPercent, float curlDegrees,
                   int32_t rowStride, int32_t peelCorner);

}  // namespace reference
