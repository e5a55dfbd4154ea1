// The two reals the frame entry hands to the renderer, both single precision.
#pragma once

#include <cstdint>

struct PeelArguments {
  float peelPercent;
  float curlDegrees;
  bool reversed;  // sources trade roles
};

// For a progress strictly between 0 and 1: the percent is progress * 100 in
// single precision; played backwards it is 100 less that, rounded again.
inline PeelArguments PeelArgumentsFor(float progress, uint8_t reverseFlag) {
  PeelArguments a;
  a.peelPercent = progress * 100.0f;
  a.reversed = (reverseFlag & 1) != 0;
  if (a.reversed) a.peelPercent = 100.0f - a.peelPercent;
  a.curlDegrees = a.peelPercent + 70.0f;
  return a;
}
