// The smooth style's row loop: for each row, the columns the sheet can
// reach are found, the rest copied (or shadowed) as runs; the pixels between
// are drawn a group at a time as smooth_filter.h states. Compiled once for
// each policy (smooth_portable.cpp, smooth_avx2.cpp, smooth_avx512.cpp),
// inside that build's own namespace, after smooth_lanes.h, the build's
// policy and smooth_points.h. The 16-lane parts are instantiated only for a
// policy whose groups are sixteen pixels.

template <int P>
inline void StorePixel(uint8_t* to, int32_t r, int32_t g, int32_t b) {
  to[0] = static_cast<uint8_t>(r);
  to[1] = static_cast<uint8_t>(g);
  to[2] = static_cast<uint8_t>(b);
  if constexpr (P == 4) to[3] = 255;
}

#include "opaque_pixels.h"

// n pixels of P bytes side by side copied; 4-byte pixels with their alpha
// byte, the fourth, written as 255.
template <int P>
inline void CopyPixels(uint8_t* to, const uint8_t* from, size_t n) {
  if constexpr (P == 3) {
    std::memcpy(to, from, n * 3);
  } else {
    CopyOpaque(from, to, n);
  }
}

template <class Isa>
void CopyRun(const Frame& f, const uint8_t* from, int32_t y, int32_t x0, int32_t x1) {
  // Logical columns x0..x1-1; stored, they run backwards when mirrored.
  if (x1 <= x0) return;
  const int32_t lo = f.stepX > 0 ? x0 : x1 - 1;
  const ptrdiff_t at = Offset(f, lo, y);
  CopyPixels<Isa::kPixelBytes>(f.output + at, from + at, static_cast<size_t>(x1 - x0));
}

// The shadow's factor in 1/32768 (32767 for none), and a byte times it,
// rounded: the same integers for one pixel and for sixteen.
inline int32_t ShadowSteps(float factor) { return static_cast<int32_t>(factor * 32767.0f + 0.5f); }
inline uint8_t Shadowed(uint8_t byte, int32_t steps) { return static_cast<uint8_t>((byte * steps + 16384) >> 15); }

// Under AVX-512 the shadowed pixels of 3 bytes are drawn 32 at a time, in
// registers of 64 bytes, to the same bytes; returns the first pixel left.
template <class Isa>
int32_t ShadowRun32(const Frame& f, int32_t y, int32_t x0, int32_t x1, float fdRow) {
  const float fdU = f.rules.fdU;
  const F16 centres = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f,
                       8.5f, 9.5f, 10.5f, 11.5f, 12.5f, 13.5f, 14.5f, 15.5f};
  const auto steps16 = [&](int32_t from) {
    const F16 factor = ShadowAt(f, fdRow + fdU * (static_cast<float>(from) + centres));
    return __builtin_convertvector(__builtin_convertvector(factor * 32767.0f + 0.5f, I16), Shorts16);
  };
  int32_t x = x0;
  for (; x + 32 <= x1; x += 32) {
    const Shorts16 low = steps16(x), high = steps16(x + 16);
    Shorts32 steps = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    // In storage order: mirrored rows of pixels run backwards.
    if (f.stepX < 0) steps = Shuffled<ReversedLanes<32>, 32>(steps, steps);
    const Shorts32 byByte[3] = {Shuffled<SpreadOverBytes<3, 0>, 32>(steps, steps),
                                Shuffled<SpreadOverBytes<3, 32>, 32>(steps, steps),
                                Shuffled<SpreadOverBytes<3, 64>, 32>(steps, steps)};
    const ptrdiff_t at = Offset(f, f.stepX > 0 ? x : x + 31, y);
    for (int k = 0; k < 3; ++k) {
      Bytes32 bytes;
      std::memcpy(&bytes, f.second + at + 32 * k, 32);
      const Shorts32 shaded = Isa::MulHighRound(__builtin_convertvector(bytes, Shorts32), byByte[k]);
      bytes = __builtin_convertvector(shaded, Bytes32);
      std::memcpy(f.output + at + 32 * k, &bytes, 32);
    }
  }
  return x;
}

// Whole pixels x0..x1-1 of row y of the incoming picture, shadowed by the
// factor at each centre's foldDistance, sixteen at a time in 16-bit lanes.
template <class Isa>
void ShadowRun(const Frame& f, int32_t y, int32_t x0, int32_t x1) {
  const float fdRow = static_cast<float>(f.fdV * (y + 0.5) + f.fdAt0);
  const float fdU = f.rules.fdU;
  const F8 centres = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f};
  int32_t x = x0;
  constexpr int P = Isa::kPixelBytes;
  if constexpr (Isa::kGroupLanes == 16 && P == 3) x = ShadowRun32<Isa>(f, y, x0, x1, fdRow);
  for (; x + 16 <= x1; x += 16) {
    // The factors eight at a time but with AVX-512: the compiler works a
    // choice between vectors of sixteen lanes out lane by lane without it.
    const F8 lowFd = fdRow + fdU * (static_cast<float>(x) + centres);
    const F8 highFd = fdRow + fdU * (static_cast<float>(x + 8) + centres);
    F16 factor;
    if constexpr (Isa::kGroupLanes == 16) {
      factor = ShadowAt(f, __builtin_shufflevector(lowFd, highFd, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                                   15));
    } else {
      const F8 low = ShadowAt(f, lowFd), high = ShadowAt(f, highFd);
      factor = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
    Shorts16 steps = __builtin_convertvector(__builtin_convertvector(factor * 32767.0f + 0.5f, I16), Shorts16);
    // In storage order: mirrored rows of pixels run backwards.
    if (f.stepX < 0) steps = Shuffled<ReversedLanes<16>, 16>(steps, steps);
    const ptrdiff_t at = Offset(f, f.stepX > 0 ? x : x + 15, y);
    if constexpr (P == 4) {
      // Four pixels to each 16 bytes; the alpha bytes written as 255.
      const Shorts16 byByte[4] = {
          Shuffled<SpreadOverBytes<4, 0>, 16>(steps, steps), Shuffled<SpreadOverBytes<4, 16>, 16>(steps, steps),
          Shuffled<SpreadOverBytes<4, 32>, 16>(steps, steps), Shuffled<SpreadOverBytes<4, 48>, 16>(steps, steps)};
      const Bytes16 alpha = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
      for (int k = 0; k < 4; ++k) {
        Bytes16 bytes;
        std::memcpy(&bytes, f.second + at + 16 * k, 16);
        const Shorts16 shaded = Isa::MulHighRound(__builtin_convertvector(bytes, Shorts16), byByte[k]);
        bytes = __builtin_convertvector(shaded, Bytes16) | alpha;
        std::memcpy(f.output + at + 16 * k, &bytes, 16);
      }
      continue;
    }
    const Shorts16 byByte[3] = {Shuffled<SpreadOverBytes<3, 0>, 16>(steps, steps),
                                Shuffled<SpreadOverBytes<3, 16>, 16>(steps, steps),
                                Shuffled<SpreadOverBytes<3, 32>, 16>(steps, steps)};
    const Bytes16 zero = {};
    Shorts16 shaded[3];
    for (int k = 0; k < 3; ++k) {
      Bytes16 bytes;
      std::memcpy(&bytes, f.second + at + 16 * k, 16);
      const Shorts16 words = (Shorts16)__builtin_shufflevector(bytes, zero, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5,
                                                               16, 6, 16, 7, 16, 8, 16, 9, 16, 10, 16, 11, 16, 12,
                                                               16, 13, 16, 14, 16, 15, 16);
      shaded[k] = Isa::MulHighRound(words, byByte[k]);
    }
    const Bytes32 head = Isa::PackBytes(shaded[0], shaded[1]), tail = Isa::PackBytes(shaded[2], shaded[2]);
    std::memcpy(f.output + at, &head, 32);
    std::memcpy(f.output + at + 32, &tail, 16);
  }
  for (; x < x1; ++x) {
    const int32_t steps = ShadowSteps(ShadowAt(f, fdRow + fdU * (static_cast<float>(x) + 0.5f)));
    const ptrdiff_t at = Offset(f, x, y);
    for (int k = 0; k < 3; ++k) f.output[at + k] = Shadowed(f.second[at + k], steps);
    if constexpr (P == 4) f.output[at + 3] = 255;
  }
}

// The corners (x, y), x from x0 to x1 - 1 (and up to a group's lanes less
// one beyond, worked out alike): a row of pixels' upper corners.
template <class Isa>
void ClassifyCorners(const Frame& f, int32_t y, int32_t x0, int32_t x1, Corners& row) {
  typedef typename Lanes<Isa::kGroupLanes>::F F;
  const PointRules& r = f.rules;
  const F v = F{} + static_cast<float>(y);
  const float fdAtRow = static_cast<float>(f.fdV * y + f.fdAt0);
  F lanes;
  for (int i = 0; i < Isa::kGroupLanes; ++i) lanes[i] = static_cast<float>(i);
  for (int32_t x = x0; x < x1; x += Isa::kGroupLanes) {
    const F u = static_cast<float>(x) + lanes;
    const F fd = fdAtRow + r.fdU * u;
    const Classified<F> c = Classify<Isa>(r, u, v, fd);
    std::memcpy(&row.kind[x], &c.kind, sizeof c.kind);
    std::memcpy(&row.su[x], &c.su, sizeof c.su);
    std::memcpy(&row.sv[x], &c.sv, sizeof c.sv);
    std::memcpy(&row.fd[x], &fd, sizeof fd);
  }
}

// Interleaves as the processor's unpack instructions do them, in each half
// of 16 bytes: the low (or high) 4 shorts of a and b alternately.
inline Shorts16 InterleaveLow(Shorts16 a, Shorts16 b) {
  return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 8, 24, 9, 25, 10, 26, 11, 27);
}
inline Shorts16 InterleaveHigh(Shorts16 a, Shorts16 b) {
  return __builtin_shufflevector(a, b, 4, 20, 5, 21, 6, 22, 7, 23, 12, 28, 13, 29, 14, 30, 15, 31);
}

// The 8 bytes at image + at: a pair of pixels, the one first in storage in
// the low 3 bytes. Pairs near the picture's end are read from the last 8
// bytes of the picture and shifted down.
inline uint64_t PairAt(const Frame& f, const uint8_t* image, int32_t at) {
  const int32_t from = std::min(at, f.lastPairStart);
  uint64_t word;
  std::memcpy(&word, image + from, 8);
  return word >> (8 * (at - from));
}

// Four lanes' pairs above and below, those of lanes 2 half, 2 half + 1,
// 2 half + 4 and 2 half + 5 (so that each half of 16 bytes holds lanes of
// the same half of an eight-lane vector), from the outgoing picture or, in
// the lanes of fromSecond, the incoming one. Offsets lie within the
// picture, so they are read as unsigned.
template <class Isa>
inline void Pairs(const Frame& f, I8 at, I8 fromSecond, bool anySecond, int half, bool nearEnd, Words4& above,
                  Words4& below) {
  const int lanes[4] = {2 * half, 2 * half + 1, 2 * half + 4, 2 * half + 5};
  if (!nearEnd) {
    const uint8_t* p[4];
    for (int k = 0; k < 4; ++k) {
      const int i = lanes[k];
      p[k] = (anySecond && fromSecond[i] != 0 ? f.second : f.first) + static_cast<uint32_t>(at[i]);
    }
    above = Isa::LoadPairs(p[0], p[1], p[2], p[3], 0);
    below = Isa::LoadPairs(p[0], p[1], p[2], p[3], f.pairDown);
    return;
  }
  uint64_t w[4], d[4];
  for (int k = 0; k < 4; ++k) {
    const int i = lanes[k];
    const uint8_t* image = anySecond && fromSecond[i] != 0 ? f.second : f.first;
    w[k] = PairAt(f, image, at[i]);
    d[k] = PairAt(f, image, at[i] + f.pairDown);
  }
  above = Words4{w[0], w[1], w[2], w[3]};
  below = Words4{d[0], d[1], d[2], d[3]};
}

// Sums of eight pixels' weighted bytes, whole numbers: lanes k and k + 4 of
// the group in the two halves of part[k], each pixel's four bytes (the
// fourth unused) in successive lanes.
struct PairSums {
  I8 part[4]{};
};

// Adds the bilinear blend of the four taps of Pairs(half): each tap's pairs
// above and below, then bytes minus darken (floored at 0). A pair's bytes
// are weighted by `horizontal` (as bytes: first pixel, second pixel, twice),
// then the two pairs' sums by `vertical` (as shorts: above, below).
template <class Isa, int half>
inline void AddPairs(PairSums& sums, Words4 above, Words4 below, Words4 darken, bool anyDarken,
                     I8 horizontal, I8 vertical) {
  // Each pair's bytes as first and second pixel's red, green, blue.
  const auto order = [](Words4 w) {
    return Shuffled<ChannelPairs<Isa::kPixelBytes>, 32>((Bytes32)w, (Bytes32)w);
  };
  Bytes32 up = order(above), down = order(below);
  if (anyDarken) {
    up = Isa::SubtractFloored(up, (Bytes32)darken);
    down = Isa::SubtractFloored(down, (Bytes32)darken);
  }
  constexpr int i = 2 * half;
  const Bytes32 weights = (Bytes32)__builtin_shufflevector(horizontal, horizontal, i, i, i + 1, i + 1, i + 4,
                                                           i + 4, i + 5, i + 5);
  const Shorts16 upSums = Isa::MulAddBytePairs(up, weights);
  const Shorts16 downSums = Isa::MulAddBytePairs(down, weights);
  constexpr int j = i + 1;
  sums.part[i] += Isa::MulAddShortPairs(
      InterleaveLow(upSums, downSums),
      (Shorts16)__builtin_shufflevector(vertical, vertical, i, i, i, i, i + 4, i + 4, i + 4, i + 4));
  sums.part[j] += Isa::MulAddShortPairs(
      InterleaveHigh(upSums, downSums),
      (Shorts16)__builtin_shufflevector(vertical, vertical, j, j, j, j, j + 4, j + 4, j + 4, j + 4));
}

// Interpolated pixels ask for the pairs this many rows below them ahead of
// time.
constexpr float kPrefetchRows = 16.0f;

// Positions (fx, fy) in 16.16 fixed point, clamped to the pictures' pairs.
template <class F, class I>
inline void ToFixedPoint(const Frame& f, F fx, F fy, I& px, I& py) {
  px = Truncate(Min(Max(fx, F{}), F{} + f.lastPairU) * kFixedOne);
  py = Truncate(Min(Max(fy, F{}), F{} + f.lastPairV) * kFixedOne);
}

// Taps at fixed-point positions (px, py) with weight `weight`: each lane's weights for its pair
// of pixels across (bytes: first pixel, second pixel, twice) and for its
// pairs above and below (shorts), and the offset of its upper pair.
template <class I>
struct TapWeights {
  I horizontal, vertical, above;
};
template <class I>
inline TapWeights<I> WeighTaps(const Frame& f, I px, I py, I weight) {
  const I ix = px >> kFractionBits, iy = py >> kFractionBits;
  // The right pixel's share in 1/127 (the place's fraction in 1/128), the
  // lower one's of weight.
  const I toRight = (px >> (kFractionBits - 7)) & 127;
  const I toBelow = ((py & 0xffff) * weight) >> kFractionBits;
  const I toLeft = kPairWeight - toRight;
  I horizontal = f.rightFirst ? toRight | (toLeft << 8) : toLeft | (toRight << 8);
  horizontal |= horizontal << 16;
  return TapWeights<I>{horizontal, (weight - toBelow) | (toBelow << 16), f.pairBase + iy * f.stepY + ix * f.stepX};
}

// The taps of eight lanes: the outgoing (or, in the lanes of fromSecond,
// the incoming) picture averaged over a source pixel's area centred half
// a pixel right of and below positions (px, py): for a picture enlarged by
// replication that is bilinear interpolation between pixel centres. Each
// byte is darkened by the lane's darken bytes (floored at 0); the result
// is added to sums times weight, a whole number up to kTapWeight. Positions
// lie within the pictures' pairs.
template <class Isa>
inline void AddTaps(const Frame& f, PairSums& sums, I8 px, I8 py, I8 weight, I8 darken, bool anyDarken,
                    I8 fromSecond, bool anySecond) {
  const TapWeights<I8> w = WeighTaps(f, px, py, weight);
  const I8 horizontal = w.horizontal, vertical = w.vertical, above = w.above;
  const bool nearEnd = Isa::LaneBits(above + std::max(f.pairDown, 0) > f.lastPairStart) != 0;
  const Words4 darkenPairs[2] = {(Words4)__builtin_shufflevector(darken, darken, 0, 0, 1, 1, 4, 4, 5, 5),
                                 (Words4)__builtin_shufflevector(darken, darken, 2, 2, 3, 3, 6, 6, 7, 7)};
  Words4 up, down;
  Pairs<Isa>(f, above, fromSecond, anySecond, 0, nearEnd, up, down);
  AddPairs<Isa, 0>(sums, up, down, darkenPairs[0], anyDarken, horizontal, vertical);
  Pairs<Isa>(f, above, fromSecond, anySecond, 1, nearEnd, up, down);
  AddPairs<Isa, 1>(sums, up, down, darkenPairs[1], anyDarken, horizontal, vertical);
}

// The eight pixels' bytes from their sums times inverse, rounded: 24
// bytes, lane 0 first.
template <class Isa>
inline Bytes32 PairBytes(const PairSums& sums, float inverse) {
  I8 v[4];
  for (int k = 0; k < 4; ++k) v[k] = Min(Truncate(ToFloat(sums.part[k]) * inverse + 0.5f), SplatI(255));
  // Lanes 0 to 7 of the group, four bytes each.
  const Bytes32 lanes = Isa::PackLanes(v[0], v[1], v[2], v[3]);
  if constexpr (Isa::kPixelBytes == 4) {
    return lanes | AlphaBytes<Bytes32>();
  } else {
    return Shuffled<PackedPixels<3, 8>, 32>(lanes, lanes);
  }
}

// The same taps sixteen lanes at a time (for a policy whose groups are
// sixteen pixels): sums of lanes k, k + 4, k + 8 and k + 12 in the four
// parts of 16 bytes of part[k].
struct PairSums16 {
  I16 part[4]{};
};

inline Shorts32 InterleaveLow(Shorts32 a, Shorts32 b) {
  return __builtin_shufflevector(a, b, 0, 32, 1, 33, 2, 34, 3, 35, 8, 40, 9, 41, 10, 42, 11, 43, 16, 48, 17, 49,
                                 18, 50, 19, 51, 24, 56, 25, 57, 26, 58, 27, 59);
}
inline Shorts32 InterleaveHigh(Shorts32 a, Shorts32 b) {
  return __builtin_shufflevector(a, b, 4, 36, 5, 37, 6, 38, 7, 39, 12, 44, 13, 45, 14, 46, 15, 47, 20, 52, 21, 53,
                                 22, 54, 23, 55, 28, 60, 29, 61, 30, 62, 31, 63);
}

// Eight lanes' pairs above and below: lanes 2 half + 4 c and 2 half + 4 c + 1
// in part c of 16 bytes.
template <class Isa>
inline void Pairs16(const Frame& f, I16 at, int half, bool nearEnd, Words8& above, Words8& below) {
  int lanes[8];
  for (int c = 0; c < 4; ++c) lanes[2 * c] = 2 * half + 4 * c, lanes[2 * c + 1] = 2 * half + 4 * c + 1;
  if (!nearEnd) {
    // Offsets from the two rows' starts, so that the reads need no
    // addresses of their own.
    uint32_t from[8];
    for (int k = 0; k < 8; ++k) from[k] = static_cast<uint32_t>(at[lanes[k]]);
    const auto four = [](const uint8_t* row, const uint32_t* offsets) {
      return Isa::LoadPairs(row + offsets[0], row + offsets[1], row + offsets[2], row + offsets[3], 0);
    };
    const uint8_t* const up = f.first;
    const uint8_t* const down = f.first + f.pairDown;
    above = __builtin_shufflevector(four(up, from), four(up, from + 4), 0, 1, 2, 3, 4, 5, 6, 7);
    below = __builtin_shufflevector(four(down, from), four(down, from + 4), 0, 1, 2, 3, 4, 5, 6, 7);
    return;
  }
  for (int k = 0; k < 8; ++k) {
    above[k] = PairAt(f, f.first, at[lanes[k]]);
    below[k] = PairAt(f, f.first, at[lanes[k]] + f.pairDown);
  }
}

template <class Isa, int half>
inline void AddPairs16(PairSums16& sums, Words8 above, Words8 below, Words8 darken, bool anyDarken, I16 horizontal,
                       I16 vertical) {
  const auto order = [](Words8 w) {
    return Shuffled<ChannelPairs<Isa::kPixelBytes>, 64>((Bytes64)w, (Bytes64)w);
  };
  Bytes64 up = order(above), down = order(below);
  if (anyDarken) {
    up = Isa::SubtractFloored(up, (Bytes64)darken);
    down = Isa::SubtractFloored(down, (Bytes64)darken);
  }
  constexpr int i = 2 * half;
  const Bytes64 weights = (Bytes64)__builtin_shufflevector(horizontal, horizontal, i, i, i + 1, i + 1, i + 4,
                                                           i + 4, i + 5, i + 5, i + 8, i + 8, i + 9, i + 9, i + 12,
                                                           i + 12, i + 13, i + 13);
  const Shorts32 upSums = Isa::MulAddBytePairs(up, weights);
  const Shorts32 downSums = Isa::MulAddBytePairs(down, weights);
  constexpr int j = i + 1;
  sums.part[i] += Isa::MulAddShortPairs(
      InterleaveLow(upSums, downSums),
      (Shorts32)__builtin_shufflevector(vertical, vertical, i, i, i, i, i + 4, i + 4, i + 4, i + 4, i + 8, i + 8,
                                        i + 8, i + 8, i + 12, i + 12, i + 12, i + 12));
  sums.part[j] += Isa::MulAddShortPairs(
      InterleaveHigh(upSums, downSums),
      (Shorts32)__builtin_shufflevector(vertical, vertical, j, j, j, j, j + 4, j + 4, j + 4, j + 4, j + 8, j + 8,
                                        j + 8, j + 8, j + 12, j + 12, j + 12, j + 12));
}

// AddTaps for sixteen lanes of the outgoing picture.
template <class Isa>
inline void AddTaps16(const Frame& f, PairSums16& sums, I16 px, I16 py, I16 weight, I16 darken, bool anyDarken) {
  const TapWeights<I16> w = WeighTaps(f, px, py, weight);
  const I16 horizontal = w.horizontal, vertical = w.vertical, above = w.above;
  const bool nearEnd = Isa::LaneBits(above + std::max(f.pairDown, 0) > f.lastPairStart) != 0;
  Words8 up, down;
  Pairs16<Isa>(f, above, 0, nearEnd, up, down);
  AddPairs16<Isa, 0>(sums, up, down,
                     (Words8)__builtin_shufflevector(darken, darken, 0, 0, 1, 1, 4, 4, 5, 5, 8, 8, 9, 9, 12, 12,
                                                     13, 13),
                     anyDarken, horizontal, vertical);
  Pairs16<Isa>(f, above, 1, nearEnd, up, down);
  AddPairs16<Isa, 1>(sums, up, down,
                     (Words8)__builtin_shufflevector(darken, darken, 2, 2, 3, 3, 6, 6, 7, 7, 10, 10, 11, 11, 14,
                                                     14, 15, 15),
                     anyDarken, horizontal, vertical);
}

// The sixteen pixels' bytes from their sums times inverse (the first eight
// lanes' in the first eight lanes of inverse, the others' in the others),
// rounded: 48 bytes, lane 0 first.
template <int P>
inline Bytes64 PairBytes16(const PairSums16& sums, F16 inverse) {
  Bytes16 b[4];
  for (int k = 0; k < 4; ++k) {
    I16 v = __builtin_convertvector(__builtin_convertvector(sums.part[k], F16) * inverse + 0.5f, I16);
    v = v < 255 ? v : 255;
    b[k] = __builtin_convertvector(v, Bytes16);
  }
  const Bytes32 b01 = __builtin_shufflevector(b[0], b[1], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  const Bytes32 b23 = __builtin_shufflevector(b[2], b[3], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  // Lane 4 c + k is in part c of b[k].
  const Bytes64 bytes = Shuffled<PackedPixels16<P>, 64>(b01, b23);
  if constexpr (P == 4) return bytes | AlphaBytes<Bytes64>();
  return bytes;
}

// Pixel (x, y) from points of a list of `table`, each classified on its own
// and weighted by its weight: the pixels that a boundary crosses and those
// whose sheet is compressed most.
template <class Isa>
void PointPixel(const Frame& f, int32_t x, int32_t y, const PointTable& table, int list) {
  const int32_t start = table.start[static_cast<size_t>(list)];
  const int32_t size = table.size[static_cast<size_t>(list)];
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  PairSums sums;
  for (int32_t i = start; i < start + size; i += kLanes) {
    const F8 u = fx + LoadF(&table.du[static_cast<size_t>(i)]);
    const F8 v = fy + LoadF(&table.dv[static_cast<size_t>(i)]);
    F8 weight = LoadF(&table.weight[static_cast<size_t>(i)]);
    const F8 fd = f.rules.fdU * u + f.rules.fdV * v + f.rules.fdAt0;
    const Classified<F8> c = Classify<Isa>(f.rules, u, v, fd);
    // The pictures' own pixels are taps at the pixel's centre.
    const I8 own = c.kind < kBack;
    const I8 second = c.kind == kOwnSecond;
    const F8 tapX = own ? SplatF(fx) : c.su - 0.5f, tapY = own ? SplatF(fy) : c.sv - 0.5f;
    const I8 darken = (c.kind == kBack ? BackShade(f, fd) : SplatI(0)) * 0x01010101;
    const bool anySecond = Isa::LaneBits(second) != 0;
    if (f.shadowed && anySecond) weight = second ? weight * ShadowAt(f, fd) + 0.5f : weight;
    I8 px, py;
    ToFixedPoint(f, tapX, tapY, px, py);
    AddTaps<Isa>(f, sums, px, py, Truncate(weight), darken, Isa::LaneBits(darken != 0) != 0, second, anySecond);
  }
  // The lanes' sums added up, in single precision: the whole numbers of
  // many taps may pass 32 bits.
  F8 total{};
  for (int k = 0; k < 4; ++k) total += ToFloat(sums.part[k]);
  const float scale = table.inverseTotal[static_cast<size_t>(list)];
  uint8_t bytes[3];
  for (int c = 0; c < 3; ++c)
    bytes[c] = static_cast<uint8_t>(std::min(255.0f, (total[c] + total[c + 4]) * scale + 0.5f));
  StorePixel<Isa::kPixelBytes>(f.output + Offset(f, x, y), bytes[0], bytes[1], bytes[2]);
}

// Eight or sixteen lanes' vector with the value for each group of eight.
template <class V, class T>
inline V ByEight(const T (&value)[2]) {
  if constexpr (sizeof(V) == 32) {
    return V{} + value[0];
  } else {
    typedef decltype(Low(V{})) Half;
    return Join(Half{} + value[0], Half{} + value[1]);
  }
}

// The largest lane of each group of eight.
template <class I>
inline void MostByEight(I count, int32_t (&most)[2]) {
  if constexpr (sizeof(I) == 32) {
    I highest = Max(count, __builtin_shufflevector(count, count, 4, 5, 6, 7, 0, 1, 2, 3));
    highest = Max(highest, __builtin_shufflevector(highest, highest, 2, 3, 0, 1, 6, 7, 4, 5));
    highest = Max(highest, __builtin_shufflevector(highest, highest, 1, 0, 3, 2, 5, 4, 7, 6));
    most[0] = most[1] = highest[0];
  } else {
    I highest = Max(count, __builtin_shufflevector(count, count, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10,
                                                   11));
    highest = Max(highest, __builtin_shufflevector(highest, highest, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15,
                                                   12, 13));
    highest = Max(highest, __builtin_shufflevector(highest, highest, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12,
                                                   15, 14));
    most[0] = highest[0], most[1] = highest[8];
  }
}

// A group's corners (smooth_filter.h, 4): each pixel's upper left corner's
// kind (kind) and those of the other three, and their sheet points.
template <class F, class I>
struct GroupCorners {
  I kind, kindTR, kindBL, kindBR;
  F tlU, trU, blU, brU, tlV, trV, blV, brV;
};

// The interpolated taps of the group's lanes in interpolatedBits (4): worked
// out into `later`, for DrawTaps to draw once the row's groups are planned.
template <class Isa, class F, class I>
void PlanInterpolatedTaps(const Frame& f, int32_t x, const GroupCorners<F, I>& c, const Corners& top,
                          const Corners& bottom, uint32_t interpolatedBits, GroupTaps& later) {
  constexpr int N = Isa::kGroupLanes;
  const I kind = c.kind;
  const F tlU = c.tlU, trU = c.trU, blU = c.blU, brU = c.brU;
  const F tlV = c.tlV, trV = c.trV, blV = c.blV, brV = c.brV;
  const F downU = brU - tlU, downV = brV - tlV, upU = trU - blU, upV = trV - blV;
  I laneNumber;
  for (int i = 0; i < N; ++i) laneNumber[i] = i;
  const I interpolated = -(((I{} + static_cast<int32_t>(interpolatedBits)) >> laneNumber) & 1);
  // Taps along the fold's normal, spaced evenly in foldDistance and
  // weighted by how much of the pixel's area lies at each foldDistance (a
  // trapezoid: the spread of fdU u + fdV v over the square). `whole` is
  // the sheet's change across the pixel along the normal; `extra`, that
  // less the tap's own width (squares of lengths add as spreads do).
  // Every pixel of a group of eight takes as many taps as the one that
  // needs most: the others are filtered finer than they need, at no
  // extra cost.
  const F none{};
  const F wholeU = (F)((I)(f.alongDown * downU + f.alongUp * upU) & interpolated);
  const F wholeV = (F)((I)(f.alongDown * downV + f.alongUp * upV) & interpolated);
  const F whole2 = wholeU * wholeU + wholeV * wholeV;
  const F extra2 = Max(whole2 - f.footprint2, none);
  const F extra = Isa::Sqrt(extra2);
  const F spacings = Min(extra * (1.0f / kTapSpacing), none + static_cast<float>(kMostInterpolatedTaps));
  I count = Truncate(spacings);
  count += (ToFloat(count) < spacings) & 1;
  count = extra <= kSingleTapWidth ? I{} + 1 : Max(count, I{} + 2);
  int32_t most[2];
  MostByEight(count, most);
  const int32_t steps = std::max(most[0], most[1]);
  // The sheet point at the centre (less half a pixel: the bilinear taps
  // start from the pixel above left) and the taps' line on the sheet: the
  // pixel's change along the normal, shortened from the whole width to
  // the extra one.
  const F startU = (F)((I)(0.25f * ((tlU + brU) + (trU + blU)) - 0.5f) & interpolated);
  const F startV = (F)((I)(0.25f * ((tlV + brV) + (trV + blV)) - 0.5f) & interpolated);
  F alongU{}, alongV{};
  if (steps > 1) {
    const F shorten = Isa::Sqrt(extra2 / Max(whole2, none + 1e-6f));
    alongU = wholeU * shorten;
    alongV = wholeV * shorten;
  }
  {
    // The rows some way below read the sheet near where these pixels'
    // sheet points are heading: asked for now, their pairs are at hand by
    // then. A prefetch only, at positions clamped to the picture, and for every
    // fourth lane: hints for more lanes measured slower.
    const F rowU = 0.5f * ((blU - tlU) + (brU - trU)), rowV = 0.5f * ((blV - tlV) + (brV - trV));
    I aheadX, aheadY;
    ToFixedPoint(f, startU + kPrefetchRows * rowU, startV + kPrefetchRows * rowV, aheadX, aheadY);
    const I ahead = f.pairBase + (aheadY >> kFractionBits) * f.stepY + (aheadX >> kFractionBits) * f.stepX;
    for (int i = 0; i < N; i += 4) {
      if (!(interpolatedBits >> i & 1)) continue;
      __builtin_prefetch(f.first + static_cast<uint32_t>(ahead[i]));
      __builtin_prefetch(f.first + static_cast<uint32_t>(ahead[i]) + f.pairDown);
    }
  }
  // The back face is darkened as at the pixel's centre.
  I darken{};
  if ((Isa::LaneBits(kind == kBack) & interpolatedBits) != 0) {
    const F centreFd = 0.5f * (LoadLanes<F>(&top.fd[x]) + LoadLanes<F>(&bottom.fd[x + 1]));
    darken = ((kind == kBack) & BackShade(f, centreFd)) * 0x01010101;
  }
  const bool anyDarken = Isa::LaneBits(darken != 0) != 0;
  const InterpolatedTaps& t = f.interpolated;
  // The taps step evenly from the first: their positions are fixed point,
  // stepped by adding; clamped only where one may pass the pictures'
  // pairs.
  const float firstAt[2] = {t.at[most[0] * kMostInterpolatedTaps], t.at[most[1] * kMostInterpolatedTaps]};
  const float spacing[2] = {kFixedOne / static_cast<float>(most[0]),
                            kFixedOne / static_cast<float>(most[1])};
  I px, py, stepX{}, stepY{};
  const F at = ByEight<F>(firstAt);
  ToFixedPoint(f, startU + at * alongU, startV + at * alongV, px, py);
  bool clamp = false;
  if (steps > 1) {
    const F between = ByEight<F>(spacing);
    stepX = Truncate(alongU * between), stepY = Truncate(alongV * between);
    const I lastX = px + (steps - 1) * stepX, lastY = py + (steps - 1) * stepY;
    clamp = Isa::LaneBits(Min(Min(Min(lastX, lastY) < 0, lastX > f.lastFixedX), lastY > f.lastFixedY)) != 0;
  }
  std::memcpy(later.px, &px, sizeof px);
  std::memcpy(later.py, &py, sizeof py);
  std::memcpy(later.stepX, &stepX, sizeof stepX);
  std::memcpy(later.stepY, &stepY, sizeof stepY);
  std::memcpy(later.darken, &darken, sizeof darken);
  later.x = x, later.bits = interpolatedBits, later.most[0] = most[0], later.most[1] = most[1];
  later.steps = steps, later.clamp = clamp, later.anyDarken = anyDarken;
}

// The group's other lanes, one by one (4 to 6): a pixel on one picture is
// copied or shadowed, one on a face where the sheet turns takes taps each
// classified, one that a boundary crosses is sampled on a grid.
template <class Isa, class F, class I>
void DrawLanesApart(const Frame& f, int32_t x, int32_t y, int lanes, const GroupCorners<F, I>& c, F span,
                    uint32_t uniformBits, uint32_t interpolatedBits, uint32_t present) {
  const I kind = c.kind, kindTR = c.kindTR, kindBL = c.kindBL, kindBR = c.kindBR;
  const F tlU = c.tlU, trU = c.trU, blU = c.blU, brU = c.brU;
  const F tlV = c.tlV, trV = c.trV, blV = c.blV, brV = c.brV;
  // Pixels that a boundary crosses are sampled on a grid, a finer one where
  // two of their corners on the same face lie further apart on the sheet
  // than kFineGridSpan.
  uint32_t fineBits = 0;
  if (uniformBits != present) {
    const auto apart = [](I kindA, F uA, F vA, I kindB, F uB, F vB) {
      return Isa::LaneBits(kindA == kindB) & Isa::LaneBits(kindA >= kBack) &
             Isa::LaneBits(Abs(uA - uB) + Abs(vA - vB) > kFineGridSpan);
    };
    fineBits = apart(kind, tlU, tlV, kindTR, trU, trV) | apart(kind, tlU, tlV, kindBL, blU, blV) |
               apart(kind, tlU, tlV, kindBR, brU, brV) | apart(kindTR, trU, trV, kindBL, blU, blV) |
               apart(kindTR, trU, trV, kindBR, brU, brV) | apart(kindBL, blU, blV, kindBR, brU, brV);
  }
  for (int i = 0; i < lanes; ++i) {
    if (interpolatedBits >> i & 1) continue;
    const int32_t at = x + i;
    if (uniformBits >> i & 1) {
      if (kind[i] == kOwnFirst) {
        CopyPixels<Isa::kPixelBytes>(f.output + Offset(f, at, y), f.first + Offset(f, at, y), 1);
      } else if (kind[i] == kOwnSecond) {
        ShadowRun<Isa>(f, y, at, at + 1);
      } else {
        // The sheet turns under the pixel: taps along the normal, each
        // classified.
        const int taps = std::min(kMostLineTaps, static_cast<int>(std::ceil(span[i] / kLineTapSpacing)) + 1);
        PointPixel<Isa>(f, at, y, f.lineTaps, taps);
      }
    } else {
      PointPixel<Isa>(f, at, y, f.grids, fineBits >> i & 1);
    }
  }
}

// The pixels x to x + N - 1 of row y (those below end), N the policy's
// group, with their corners in top and bottom: a group wholly on one picture
// is copied or shadowed as a run; otherwise the interpolated taps are only
// worked out, into `later`, and drawn by DrawTaps (returns whether there are
// any), and the other lanes are drawn one by one.
//
// Comparisons are combined as lane bits rather than as vectors: the
// compiler handles a mask of sixteen lanes well only straight from one
// comparison.
template <class Isa>
bool DrawPixels(const Frame& f, int32_t x, int32_t y, int32_t end, const Corners& top, const Corners& bottom,
                GroupTaps& later) {
  constexpr int N = Isa::kGroupLanes;
  typedef typename Lanes<N>::F F;
  typedef typename Lanes<N>::I I;
  const int lanes = std::min(N, end - x);
  const uint32_t present = (1u << lanes) - 1;
  GroupCorners<F, I> c;
  c.kind = LoadLanes<I>(&top.kind[x]);
  c.kindTR = LoadLanes<I>(&top.kind[x + 1]), c.kindBL = LoadLanes<I>(&bottom.kind[x]);
  c.kindBR = LoadLanes<I>(&bottom.kind[x + 1]);
  const I kind = c.kind;
  const uint32_t uniformBits =
      Isa::LaneBits(((kind ^ c.kindTR) | (kind ^ c.kindBL) | (kind ^ c.kindBR)) == 0) & present;
  if (uniformBits == present) {
    const uint32_t firstBits = Isa::LaneBits(kind == kOwnFirst) & present;
    if (firstBits == present) {
      CopyRun<Isa>(f, f.first, y, x, x + lanes);
      return false;
    }
    if ((Isa::LaneBits(kind == kOwnSecond) & present) == present) {
      ShadowRun<Isa>(f, y, x, x + lanes);
      return false;
    }
  }
  c.tlU = LoadLanes<F>(&top.su[x]), c.trU = LoadLanes<F>(&top.su[x + 1]);
  c.blU = LoadLanes<F>(&bottom.su[x]), c.brU = LoadLanes<F>(&bottom.su[x + 1]);
  c.tlV = LoadLanes<F>(&top.sv[x]), c.trV = LoadLanes<F>(&top.sv[x + 1]);
  c.blV = LoadLanes<F>(&bottom.sv[x]), c.brV = LoadLanes<F>(&bottom.sv[x + 1]);
  // The pixel's diagonals on the sheet: above left to below right, below
  // left to above right.
  const F span = Max(Abs(c.brU - c.tlU) + Abs(c.brV - c.tlV), Abs(c.trU - c.blU) + Abs(c.trV - c.blV));
  // Lanes past the row's end hold stale corners: they take no part.
  const uint32_t interpolatedBits =
      uniformBits & Isa::LaneBits(kind >= kBack) & Isa::LaneBits(span <= kInterpolatedSpan);
  if (interpolatedBits != 0) {
    PlanInterpolatedTaps<Isa>(f, x, c, top, bottom, interpolatedBits, later);
    if (interpolatedBits == present) return true;
  }
  DrawLanesApart<Isa>(f, x, y, lanes, c, span, uniformBits, interpolatedBits, present);
  return interpolatedBits != 0;
}

// The taps of a group that DrawPixels left for later, and its bytes stored.
template <class Isa>
void DrawTaps(const Frame& f, int32_t y, const GroupTaps& g) {
  constexpr int N = Isa::kGroupLanes;
  constexpr int P = Isa::kPixelBytes;
  typedef typename Lanes<N>::I I;
  const InterpolatedTaps& t = f.interpolated;
  // A group of eight with fewer taps than the other steps on with taps of
  // weight 0 (the table's entries past a count's taps).
  const int32_t table[2] = {g.most[0] * kMostInterpolatedTaps, g.most[1] * kMostInterpolatedTaps};
  const float inverse[2] = {t.inverseTotal[g.most[0]], t.inverseTotal[g.most[1]]};
  const auto weightAt = [&](int i) {
    const int32_t low = t.weight[table[0] + i];
    if constexpr (N == 8) {
      return Isa::Broadcast(low);
    } else {
      return Join(Isa::Broadcast(low), Isa::Broadcast(t.weight[table[1] + i]));
    }
  };
  I px = LoadLanes<I>(g.px), py = LoadLanes<I>(g.py);
  const I stepX = LoadLanes<I>(g.stepX), stepY = LoadLanes<I>(g.stepY), darken = LoadLanes<I>(g.darken);
  const I lowest{}, lastFixedX = lowest + f.lastFixedX, lastFixedY = lowest + f.lastFixedY;
  // The group's bytes, lane 0 first.
  typename std::conditional<N == 16, Bytes64, Bytes32>::type bytes;
  if constexpr (N == 16) {
    PairSums16 sums;
    for (int i = 0; i < g.steps; ++i) {
      if (g.clamp) px = Min(Max(px, lowest), lastFixedX), py = Min(Max(py, lowest), lastFixedY);
      AddTaps16<Isa>(f, sums, px, py, weightAt(i), darken, g.anyDarken);
      px += stepX, py += stepY;
    }
    bytes = PairBytes16<Isa::kPixelBytes>(sums, ByEight<F16>(inverse));
  } else {
    PairSums sums;
    for (int i = 0; i < g.steps; ++i) {
      if (g.clamp) px = Min(Max(px, lowest), lastFixedX), py = Min(Max(py, lowest), lastFixedY);
      AddTaps<Isa>(f, sums, px, py, weightAt(i), darken, g.anyDarken, I8{}, false);
      px += stepX, py += stepY;
    }
    bytes = PairBytes<Isa>(sums, inverse[0]);
  }
  const int32_t x = g.x;
  if (g.bits == (1u << N) - 1) {
    // A whole group: its bytes stored at once, the last lane first where
    // the row runs backwards in storage.
    if (f.stepX < 0) bytes = Shuffled<ReversedPixels<P, N>, sizeof bytes>(bytes, bytes);
    std::memcpy(f.output + Offset(f, f.stepX > 0 ? x : x + N - 1, y), &bytes, P * N);
    return;
  }
  for (int i = 0; i < N; ++i)
    if (g.bits >> i & 1)
      StorePixel<P>(f.output + Offset(f, x + i, y), bytes[P * i], bytes[P * i + 1], bytes[P * i + 2]);
}

// Lanes whose point may show anything but its own outgoing pixel: those from
// which the rising front or the incoming picture can show (foldDistance
// from -curlRadius on) and those whose back face's sheet point lies left
// of the square's right edge (backReach) and below its top. Along a row the
// back face's sheet point moves down, and left where backReach is the
// square's edge, so both hold from some column on.
template <class Isa>
inline I8 MayShowSheet(const PointRules& r, F8 u, F8 v, F8 fd) {
  const F8 back = BackOffset(r, CurlAngle<Isa>(r, fd), fd);
  return (fd >= -r.radius) | ((u + r.normalU * back <= r.backReach) & (v + r.normalV * back >= 0.0f));
}

// The first corner of row y from lo to hi that may show anything but its
// own outgoing pixel (hi + 1 if none), found eight columns at a time by
// narrowing the range.
template <class Isa>
int32_t FirstSheetCorner(const Frame& f, int32_t y, int32_t lo, int32_t hi) {
  const PointRules& r = f.rules;
  const F8 v = SplatF(static_cast<float>(y));
  const float fdAtRow = static_cast<float>(f.fdV * y + f.fdAt0);
  const F8 lanes = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
  for (;;) {
    const int32_t step = std::max(1, (hi - lo + kLanes) / kLanes);
    const F8 u = static_cast<float>(lo) + static_cast<float>(step) * lanes;
    const uint32_t bits = Isa::LaneBits(MayShowSheet<Isa>(r, u, v, fdAtRow + r.fdU * u));
    // Lanes past hi stand for hi.
    const int32_t sampled = std::min(kLanes, (hi - lo) / step + 1);
    const uint32_t inRange = bits & ((1u << sampled) - 1);
    if (step == 1) return inRange != 0 ? lo + __builtin_ctz(inRange) : std::min(hi + 1, lo + sampled);
    if (inRange == 0) {
      if (lo + (sampled - 1) * step >= hi) return hi + 1;
      lo += (sampled - 1) * step + 1;
      continue;
    }
    const int k = __builtin_ctz(inRange);
    if (k == 0) return lo;
    hi = lo + k * step;
    lo += (k - 1) * step + 1;
  }
}

// The first column from which a pixel's foldDistance, at its lowest, exceeds
// level; columns are clamped to 0..width.
int32_t FirstColumnAbove(const Frame& f, double level, double v) {
  const double x = std::floor((level - f.fdV * v - f.fdAt0) / f.fdU) + 1.0;
  return static_cast<int32_t>(std::max(0.0, std::min(static_cast<double>(f.width), x)));
}

// Draws the frame's rows with the working memory w, sized for the frame.
// The frame's constants are copied to a local of the loop's own: stores of
// pixels (bytes, which may alias anything) then leave them in registers.
template <class Isa>
void RenderRows(const Frame& frame, Workspace& w) {
  const Frame f = frame;
  Corners top = w.Row(0), bottom = w.Row(1);
  GroupTaps* const groups = w.groups.data();
  // Columns of `bottom` worked out for the previous row: its lower corners
  // are this row's upper ones.
  int32_t knownBegin = 0, knownEnd = 0;
  const double shadowReach = f.shadowed ? kShadowReach * f.radius : 0.0;
  for (int32_t y = f.rowFrom; y < f.rowTo; ++y) {
    if (y >= f.bottom) {
      CopyRun<Isa>(f, f.first, y, 0, f.width);
      continue;
    }
    // Columns left of the band: the pixel's highest foldDistance (at its
    // top-right corner) is below -band. Right of it: its lowest (bottom-left
    // corner) is above 0; a row that the peel rectangle's lower edge crosses
    // is worked out to its end. One column of margin each side.
    int32_t begin = FirstColumnAbove(f, -f.band, y) - 2;
    int32_t end = y + 1 > f.bottom ? f.width : FirstColumnAbove(f, 0.0, y + 1) + 1;
    int32_t shadowEnd = FirstColumnAbove(f, shadowReach, y + 1) + 1;
    begin = std::max(0, begin);
    end = std::min(f.width, std::max(end, begin));
    shadowEnd = std::min(f.width, std::max(shadowEnd, end));
    if (end > begin) {
      // Pixels whose corners all lie left of the first corner that may
      // show the sheet are the outgoing picture's; three columns of margin.
      const int32_t sheet =
          std::min(FirstSheetCorner<Isa>(f, y, begin, end), FirstSheetCorner<Isa>(f, y + 1, begin, end));
      begin = std::min(end, std::max(begin, sheet - 3));
    }
    CopyRun<Isa>(f, f.first, y, 0, begin);
    std::swap(top, bottom);
    if (end > begin) {
      // Corners begin..end: the upper ones that the previous row left out,
      // then all the lower ones.
      if (knownEnd <= begin || knownBegin > end) {
        ClassifyCorners<Isa>(f, y, begin, end + 1, top);
      } else {
        if (begin < knownBegin) ClassifyCorners<Isa>(f, y, begin, knownBegin, top);
        if (knownEnd < end + 1) ClassifyCorners<Isa>(f, y, knownEnd, end + 1, top);
      }
      ClassifyCorners<Isa>(f, y + 1, begin, end + 1, bottom);
      // Every group's taps are worked out before any is drawn: drawing then
      // starts from numbers at hand.
      size_t pending = 0;
      for (int32_t x = begin; x < end; x += Isa::kGroupLanes)
        if (DrawPixels<Isa>(f, x, y, end, top, bottom, groups[pending])) ++pending;
      for (size_t g = 0; g < pending; ++g) DrawTaps<Isa>(f, y, groups[g]);
      knownBegin = begin;
      knownEnd = end + 1;
    } else {
      knownBegin = knownEnd = 0;
    }
    ShadowRun<Isa>(f, y, end, shadowEnd);
    CopyRun<Isa>(f, f.second, y, shadowEnd, f.width);
  }
}

// The row loop for the frame's pixel size, with the build's policy.
template <class Policy>
void RenderRowsOf(const Frame& f, Workspace& w) {
  if (f.pixelBytes == 4) {
    RenderRows<Pixels<Policy, 4>>(f, w);
  } else {
    RenderRows<Pixels<Policy, 3>>(f, w);
  }
}
