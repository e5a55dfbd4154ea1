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
