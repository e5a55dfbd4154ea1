// The host's records and the module's two exported entries.
//
// The host owns every record and frame buffer; the module reads or fills them
// in place during a call and keeps no pointer to them afterwards. On 32-bit
// builds ApplyParams has exactly the host's byte offsets; on 64-bit builds the
// same fields keep their order with natural alignment (pointers 8 bytes,
// 4-byte host slots stay 4 bytes).
//
// What the frame entry requires and does not test (the host's
// responsibility): a valid record pointer and frame-format pointer; the
// three frame pointers valid for the rectangle with the row stride that
// frameWidth gives; frameWidth, regionX, regionY and regionWidth not
// negative; the rectangle inside all three frames; frames small enough that
// 3 * frameWidth + 3 and every byte offset into a frame fit a signed 32-bit
// integer; and an output frame that shares no byte with either source, as
// the sources are still read while the output is written. A null record, a
// rectangle reaching outside a frame, negative sizes or overlapping frames
// are not detected and lead to reads and writes the module cannot bound.
//
// Everything else in the record is taken as it comes: a zero hostContext
// (nothing is touched), any progress bit pattern (NaN, infinities and values
// outside 0..1 give an end frame), any optionFlags and reverse byte, host
// bytes of any value, and empty rectangles (regionWidth 0, regionHeight 0 or
// below: nothing is copied or drawn).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame.h"

#if defined(_WIN32)
#define MIROL_CALL __cdecl
#define MIROL_EXPORT  // exported by name and ordinal through MIROL.def
#else
#define MIROL_CALL
#define MIROL_EXPORT __attribute__((visibility("default")))
#endif

// Describes all three frames. Only frameWidth, the full width of every frame
// in pixels, is read; the frame height is never needed.
struct FrameFormat {
  uint32_t hostData0;
  int32_t frameWidth;
};
static_assert(offsetof(FrameFormat, frameWidth) == 4, "frameWidth at byte 4");

// Bytes from one row of a frame to the next: rows of 3 * frameWidth bytes,
// padded to a multiple of 4.
constexpr int32_t RowStrideOf(int32_t frameWidth) { return mirol::PaddedRowStride(frameWidth); }

// One frame to render. Frames are 3 bytes per pixel, row r at
// r * RowStrideOf(frameWidth) from the first byte.
struct ApplyParams {
  uint32_t hostData00;
  uint8_t* outputPixels;             // output frame, written inside the rectangle only
  const FrameFormat* frameFormat;
  const uint8_t* firstSourcePixels;  // outgoing image, shown at progress 0
  uint32_t hostData10;
  const uint8_t* secondSourcePixels; // incoming image, shown at progress 1
  uint32_t hostData18;
  uint32_t optionFlags;              // the corner bits below choose the peel corner
  uint8_t reverseFlag;               // bit 0: play backwards with the sources swapped
  uint8_t hostData21[19];
  float progress;                    // 0.0 first frame .. 1.0 last frame
  int32_t regionX;
  int32_t regionY;
  int32_t regionWidth;
  int32_t regionHeight;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(ApplyParams, outputPixels) == 0x04, "32-bit host layout");
static_assert(offsetof(ApplyParams, frameFormat) == 0x08, "32-bit host layout");
static_assert(offsetof(ApplyParams, firstSourcePixels) == 0x0C, "32-bit host layout");
static_assert(offsetof(ApplyParams, secondSourcePixels) == 0x14, "32-bit host layout");
static_assert(offsetof(ApplyParams, optionFlags) == 0x1C, "32-bit host layout");
static_assert(offsetof(ApplyParams, reverseFlag) == 0x20, "32-bit host layout");
static_assert(offsetof(ApplyParams, progress) == 0x34, "32-bit host layout");
static_assert(offsetof(ApplyParams, regionX) == 0x38, "32-bit host layout");
static_assert(offsetof(ApplyParams, regionY) == 0x3C, "32-bit host layout");
static_assert(offsetof(ApplyParams, regionWidth) == 0x40, "32-bit host layout");
static_assert(offsetof(ApplyParams, regionHeight) == 0x44, "32-bit host layout");
static_assert(sizeof(ApplyParams) == 0x48, "32-bit host layout");
#else
static_assert(offsetof(ApplyParams, outputPixels) == 0x08, "64-bit layout");
static_assert(offsetof(ApplyParams, frameFormat) == 0x10, "64-bit layout");
static_assert(offsetof(ApplyParams, firstSourcePixels) == 0x18, "64-bit layout");
static_assert(offsetof(ApplyParams, secondSourcePixels) == 0x28, "64-bit layout");
static_assert(offsetof(ApplyParams, optionFlags) == 0x34, "64-bit layout");
static_assert(offsetof(ApplyParams, reverseFlag) == 0x38, "64-bit layout");
static_assert(offsetof(ApplyParams, progress) == 0x4C, "64-bit layout");
static_assert(offsetof(ApplyParams, regionX) == 0x50, "64-bit layout");
static_assert(offsetof(ApplyParams, regionY) == 0x54, "64-bit layout");
static_assert(offsetof(ApplyParams, regionWidth) == 0x58, "64-bit layout");
static_assert(offsetof(ApplyParams, regionHeight) == 0x5C, "64-bit layout");
static_assert(sizeof(ApplyParams) == 0x60, "64-bit layout");
#endif

// The corner bits of optionFlags, by the corner of a top-down picture (row 0
// at the top) where the peel starts, tested in this order.
enum : uint32_t {
  kPeelFromTopRight = 0x10,
  kPeelFromBottomRight = 0x20,
  kPeelFromTopLeft = 0x40,
  kPeelFromBottomLeft = 0x80,
  kAllCornerBits = 0xF0,
  kDefaultCornerBit = kPeelFromTopLeft,  // the corner a host offers first
};

// The corner a call's optionFlags choose: the first corner bit set, in the
// order above; none without a corner bit.
constexpr mirol::Corner CornerOfOptionFlags(uint32_t optionFlags) {
  return optionFlags & kPeelFromTopRight      ? mirol::Corner::kTopRight
         : optionFlags & kPeelFromBottomRight ? mirol::Corner::kBottomRight
         : optionFlags & kPeelFromTopLeft     ? mirol::Corner::kTopLeft
         : optionFlags & kPeelFromBottomLeft  ? mirol::Corner::kBottomLeft
                                              : mirol::Corner::kNone;
}
static_assert(CornerOfOptionFlags(kDefaultCornerBit) == mirol::kDefaultCorner, "one default corner");

// The option bit of each corner, for the module's own record (EffectInfo).
constexpr uint32_t OptionBitOf(mirol::Corner corner) {
  switch (corner) {
    case mirol::Corner::kTopRight: return kPeelFromTopRight;
    case mirol::Corner::kBottomRight: return kPeelFromBottomRight;
    case mirol::Corner::kTopLeft: return kPeelFromTopLeft;
    case mirol::Corner::kBottomLeft: return kPeelFromBottomLeft;
    case mirol::Corner::kNone: break;
  }
  return 0;
}

// The host's effect description, written at fixed byte offsets (the same on
// every build) and never read. At least 268 bytes; bytes not listed here
// belong to the host and are left alone.
namespace EffectInfo {
constexpr size_t kGroupName = 0x00, kGroupNameSize = 25;      // string 102
constexpr size_t kEffectName = 0x2D, kEffectNameSize = 20;    // string 101
constexpr size_t kDescription = 0x41, kDescriptionSize = 129; // string 103
constexpr size_t kMinimumSize = 0x10C;
// Nine 32-bit option values: three are the corner options, the other six
// fixed values that only the host reads.
constexpr size_t kOfferedCorners = 0xC8;     // the corner bits the frame entry takes
constexpr size_t kDefaultCorner = 0xCC;      // the corner a host selects first
constexpr size_t kDefaultCornerCopy = 0xD0;  // the same, again
struct OptionValue {
  size_t offset;
  uint32_t value;
};
constexpr OptionValue kOptionValues[] = {
    {0xC4, 0},           {kOfferedCorners, kAllCornerBits}, {kDefaultCorner, kDefaultCornerBit},
    {kDefaultCornerCopy, kDefaultCornerBit}, {0xD4, 1}, {0xD8, 0}, {0xDC, 1}, {0xF8, 0}, {0x108, 40},
};
}  // namespace EffectInfo

extern "C" {

// Fills the host's EffectInfo record with the effect's name, group and
// description (NUL-terminated, cut to their fields) and nine fixed 32-bit
// values. A null pointer writes nothing. Returns 1 on every path.
MIROL_EXPORT int32_t MIROL_CALL zkDLLGetEffInfo(void* effectInfo);

// Renders one frame of the transition into the output rectangle. A zero
// hostContext touches nothing. Progress exactly 0 (either sign) copies the
// first source, exactly 1 the second; a progress below 0 or NaN is taken as
// the first frame and one above 1 as the last. Returns 1 on every path.
MIROL_EXPORT int32_t MIROL_CALL zkDLLApplyEffect(uint32_t hostContext, const ApplyParams* params);

}
