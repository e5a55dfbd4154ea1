#include "fit.h"

#include <algorithm>
#include <cmath>

namespace media {

// An unknown name leaves fit as it was.
bool ParseFit(const std::string& name, Fit& fit) {
  if (name == "pad") fit = Fit::kPad;
  else if (name == "crop") fit = Fit::kCrop;
  else if (name == "stretch") fit = Fit::kStretch;
  else return false;
  return true;
}

namespace {

// value rounded down to a multiple of step, at least step.
int Snap(int value, int step) { return std::max(step, value / step * step); }

// An inner length of the given scale, centred in outer, snapped to step.
void Centre(int length, int outer, int step, int& at, int& size) {
  // The limit to outer matters when outer is smaller than one step, since Snap returns at least a
  // step.
  size = std::min(outer, Snap(length, step));
  at = (outer - size) / 2 / step * step;
}

}  // namespace

Placement PlaceFrame(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight, Fit fit, int sourceStepX,
                     int sourceStepY, int targetStepX, int targetStepY, double sourceAspect, double frameAspect) {
  Placement p;
  p.source = {0, 0, sourceWidth, sourceHeight};
  p.target = {0, 0, frameWidth, frameHeight};
  const int dw = sourceWidth - frameWidth, dh = sourceHeight - frameHeight;
  if (!(sourceAspect > 0) || !(frameAspect > 0)) sourceAspect = frameAspect = 1;
  if (dw >= 0 && dw <= 1 && dh >= 0 && dh <= 1 && sourceAspect == frameAspect) {
    p.source.width = frameWidth;
    p.source.height = frameHeight;
    return p;
  }
  // Scales in displayed units: the source's displayed width is
  // sourceWidth * sourceAspect, the frame's frameWidth * frameAspect.
  const double sx = static_cast<double>(frameWidth) * frameAspect / (static_cast<double>(sourceWidth) * sourceAspect),
               sy = static_cast<double>(frameHeight) / sourceHeight;
  // Horizontal lengths from source pixels to frame pixels and back.
  const double across = sourceAspect / frameAspect;
  if (fit == Fit::kPad) {
    const double s = std::min(sx, sy);
    Centre(static_cast<int>(std::lround(sourceWidth * across * s)), frameWidth, targetStepX, p.target.x,
           p.target.width);
    Centre(static_cast<int>(std::lround(sourceHeight * s)), frameHeight, targetStepY, p.target.y, p.target.height);
  } else if (fit == Fit::kCrop) {
    const double s = std::max(sx, sy);
    Centre(static_cast<int>(std::lround(frameWidth / (across * s))), sourceWidth, sourceStepX, p.source.x,
           p.source.width);
    Centre(static_cast<int>(std::lround(frameHeight / s)), sourceHeight, sourceStepY, p.source.y, p.source.height);
  }
  return p;
}

}  // namespace media
