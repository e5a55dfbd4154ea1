// The four peel corners by the names the command-line tool and the frei0r
// transition give them, as seen on a top-down picture (row 0 at the top),
// with the optionFlags bit each selects, in the order the frame entry tests
// the bits.
#pragma once

#include <cstdint>

#include "host_records.h"

struct CornerName {
  const char* name;
  uint32_t bit;
};

constexpr CornerName kCornerNames[] = {
    {"top-right", kCornerBit1},
    {"bottom-right", kCornerBit4},
    {"top-left", kCornerBit3},
    {"bottom-left", kCornerBit2},
};

// The corner a call's optionFlags choose: the first direction bit set, in the
// order above; 0 when none is. Internal to each file that includes it, as it
// was to the frame entry, so that the module's code stays as it was.
static inline int32_t PeelCornerOf(uint32_t optionFlags) {
  if (optionFlags & kCornerBit1) return 1;
  if (optionFlags & kCornerBit4) return 4;
  if (optionFlags & kCornerBit3) return 3;
  if (optionFlags & kCornerBit2) return 2;
  return 0;
}
