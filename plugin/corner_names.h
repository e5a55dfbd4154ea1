// The four peel corners by the names the command-line tool and the frei0r
// transition give them, as seen on a top-down picture (row 0 at the top),
// with the optionFlags bit each selects, in the order the frame entry tests
// the bits.
#pragma once

#include <cstdint>

#include "host_records.h"
#include "render_peel.h"

struct CornerName {
  const char* name;
  uint32_t bit;
};

constexpr CornerName kCornerNames[] = {
    {"top-right", kPeelFromTopRight},
    {"bottom-right", kPeelFromBottomRight},
    {"top-left", kPeelFromTopLeft},
    {"bottom-left", kPeelFromBottomLeft},
};

// The renderer's peelCorner for the corner a call's optionFlags choose: the
// first corner bit set, in the order above, as the mirroring of the stored
// frame that brings that corner to the renderer's own (top-right); 0 when no
// bit is set. Internal to each file that includes it, as it was to the frame
// entry, so that the module's code stays as it was.
static inline int32_t PeelCornerOf(uint32_t optionFlags) {
  if (optionFlags & kPeelFromTopRight) return mirol::kPeelAsStored;
  if (optionFlags & kPeelFromBottomRight) return mirol::kPeelMirrorRows;
  if (optionFlags & kPeelFromTopLeft) return mirol::kPeelMirrorColumns;
  if (optionFlags & kPeelFromBottomLeft) return mirol::kPeelMirrorBoth;
  return 0;
}
