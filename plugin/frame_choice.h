// What a frame shows, settled from the call's progress, reverse flag and
// option flags before any pixel is touched: one of the sources copied whole,
// or the peel drawn. These are the frame entry's decisions, in the order it
// takes them, for the frei0r transition, which draws RGBA frames without the
// entry; the entry keeps its own code, so that the module's stays as it is,
// and the frei0r tests hold both to the reference's frames.
#pragma once

#include <cstdint>
#include <cstring>

#include "corner_names.h"
#include "peel_arguments.h"

struct FrameChoice {
  enum Kind : uint8_t {
    kFirstSource,   // the first source as it is
    kSecondSource,  // the second source as it is
    kOutgoing,      // the outgoing image (the second source when reversed)
    kPeel,          // the peel from peelCorner
  } kind;
  PeelArguments peel;  // kOutgoing and kPeel: the sources' roles and the renderer's reals
  int32_t peelCorner;  // kPeel: 1 to 4
};

inline FrameChoice ChooseFrame(float progress, uint8_t reverseFlag, uint32_t optionFlags) {
  FrameChoice c{};
  // The end frames are decided on the bit pattern: +0.0 and -0.0 are the
  // first frame, exactly +1.0 the last.
  uint32_t progressBits;
  std::memcpy(&progressBits, &progress, sizeof progressBits);
  // Outside 0..1 the renderer would be handed a percent it cannot draw, so a
  // progress below 0 or NaN counts as the first frame and above 1 as the last.
  if ((progressBits & 0x7FFFFFFFu) == 0 || !(progress > 0.0f)) {
    c.kind = FrameChoice::kFirstSource;
    return c;
  }
  if (progressBits == 0x3F800000u || progress > 1.0f) {
    c.kind = FrameChoice::kSecondSource;
    return c;
  }
  c.peel = PeelArgumentsFor(progress, reverseFlag);
  // Without a corner the whole frame shows the outgoing image.
  c.peelCorner = PeelCornerOf(optionFlags);
  c.kind = c.peelCorner == 0 ? FrameChoice::kOutgoing : FrameChoice::kPeel;
  return c;
}
