// The smooth style's row loop for any processor: the policy's operations
// written lane by lane, for the compiler to vectorize as the target allows.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "smooth_filter.h"

namespace mirol {
namespace smooth {
namespace portable {
// Internal to this build: its own copy of every helper, for its own
// instruction set.
namespace {

#include "smooth_lanes.h"

// What the processor gives beyond the vector extensions: the square root,
// a rounded 16-bit multiply, a comparison's lanes as bits, weighed sums of
// pairs of bytes and of shorts, a floored byte subtraction and packing
// shorts into bytes. Portable: lane by lane; the results are the same bits
// either way.
struct Portable : VectorMasks {
  // Pixels drawn at once: a group of eight, or (with AVX-512) sixteen.
  static constexpr int kGroupLanes = 8;
  static F8 Sqrt(F8 a) {
    F8 r;
    for (int i = 0; i < kLanes; ++i) r[i] = std::sqrt(a[i]);
    return r;
  }
  // (a[i] b[i] + 2^14) >> 15 in lane i, for a[i] b[i] >= 0.
  static Shorts16 MulHighRound(Shorts16 a, Shorts16 b) {
    Shorts16 r;
    for (int i = 0; i < 16; ++i) r[i] = static_cast<int16_t>((a[i] * b[i] + 16384) >> 15);
    return r;
  }
  // The lanes set in a comparison's result, as bits (lane i in bit i).
  static uint32_t LaneBits(I8 mask) {
    uint32_t bits = 0;
    for (int i = 0; i < kLanes; ++i) bits |= (mask[i] != 0 ? 1u : 0u) << i;
    return bits;
  }
  // Pairs of bytes weighed and summed: a[2i] b[2i] + a[2i+1] b[2i+1] in
  // 16-bit lane i, a unsigned, b signed, the sums within 16 bits.
  static Shorts16 MulAddBytePairs(Bytes32 a, Bytes32 b) {
    Shorts16 r;
    for (int i = 0; i < 16; ++i)
      r[i] = static_cast<int16_t>(a[2 * i] * static_cast<int8_t>(b[2 * i]) +
                                  a[2 * i + 1] * static_cast<int8_t>(b[2 * i + 1]));
    return r;
  }
  // Pairs of 16-bit lanes weighed and summed into 32-bit lane i.
  static I8 MulAddShortPairs(Shorts16 a, Shorts16 b) {
    I8 r;
    for (int i = 0; i < kLanes; ++i) r[i] = a[2 * i] * b[2 * i] + a[2 * i + 1] * b[2 * i + 1];
    return r;
  }
  // a - b in each byte, floored at 0.
  static Bytes32 SubtractFloored(Bytes32 a, Bytes32 b) { return a - (a < b ? a : b); }
  static I8 Broadcast(int32_t x) { return SplatI(x); }
  // Bytes from whole numbers 0 to 255: the lanes of a group whose four
  // numbers are in the halves of part[k] (lane k in the low half, lane k + 4
  // in the high one), lane by lane, four bytes each.
  static Bytes32 PackLanes(I8 a, I8 b, I8 c, I8 d) {
    const I8* part[4] = {&a, &b, &c, &d};
    Bytes32 r;
    for (int h = 0; h < 2; ++h)
      for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j) r[16 * h + 4 * k + j] = static_cast<uint8_t>((*part[k])[4 * h + j]);
    return r;
  }
  // The 8 bytes at p0 + offset, p1 + offset, p2 + offset and p3 + offset.
  static Words4 LoadPairs(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, const uint8_t* p3,
                          ptrdiff_t offset) {
    uint64_t w[4];
    std::memcpy(&w[0], p0 + offset, 8);
    std::memcpy(&w[1], p1 + offset, 8);
    std::memcpy(&w[2], p2 + offset, 8);
    std::memcpy(&w[3], p3 + offset, 8);
    return Words4{w[0], w[1], w[2], w[3]};
  }
  // The 16 lanes of a and then of b (each from 0 to 255) as bytes.
  static Bytes32 PackBytes(Shorts16 a, Shorts16 b) {
    Bytes32 r;
    for (int i = 0; i < 16; ++i) r[i] = static_cast<uint8_t>(a[i]), r[16 + i] = static_cast<uint8_t>(b[i]);
    return r;
  }
};

#include "smooth_points.h"
#include "smooth_rows_impl.h"

}  // namespace
}  // namespace portable

__attribute__((flatten)) void RenderRowsPortable(const Frame& f, Workspace& w) { portable::RenderRowsOf<portable::Portable>(f, w); }

}  // namespace smooth
}  // namespace mirol
