// How a picture of one size is fitted into a frame of another: which part of
// the source is scaled into which part of the frame. Plain arithmetic.
#pragma once

#include <cstdint>
#include <string>

namespace media {

enum class Fit { kPad, kCrop, kStretch };

// "pad", "crop" or "stretch"; false for anything else.
bool ParseFit(const std::string& name, Fit& fit);

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Placement {
  Rect source;  // the part of the source picture used
  Rect target;  // where it goes in the frame; the rest is black
};

// pad: the whole source scaled to fit inside, aspect kept, centred, black
// bars; crop: scaled to fill the frame, aspect kept, the middle kept;
// stretch: the whole source over the whole frame. The aspect kept is the
// displayed one: each side's pixels are sourceAspect and frameAspect (their
// sample aspect ratios, width over height) as wide as they are high. A
// source of the frame's pixel shape at most one pixel larger each way (a
// frame rounded down to even sides) is cut at its right and bottom edges
// instead of scaled. Positions and sizes are multiples of sourceStep and
// targetStep (the chroma subsampling of each side), sizes at least one step.
Placement PlaceFrame(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight, Fit fit, int sourceStepX = 1,
                     int sourceStepY = 1, int targetStepX = 1, int targetStepY = 1, double sourceAspect = 1,
                     double frameAspect = 1);

}  // namespace media
