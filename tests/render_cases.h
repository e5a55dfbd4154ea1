// Deterministic frame-entry calls shared by the Windows test host and the
// native tests, so the 32-bit module and the native library can be handed
// the very same inputs and their output frames compared by digest.
//
// Only raw std::mt19937 outputs are used, never a std distribution: the
// engine's sequence is fixed for every standard library, distributions are
// not. Plain C++ with no platform headers; the 32-bit Windows host includes
// it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace render_cases {

struct RenderCase {
  uint32_t hostContext;
  uint32_t optionFlags;
  uint8_t reverseFlag;
  uint32_t progressBits;
  int32_t frameWidth, frameHeight, rowStride;
  int32_t regionX, regionY, regionWidth, regionHeight;
  // frameHeight rows of rowStride bytes each; output starts out random too,
  // so every byte the entry must not touch is visible in the digest.
  std::vector<uint8_t> output, first, second;
};

// Progress values at the edges of the frame entry's rules: both zeros, one,
// the largest value below one, the reversed percent's limit of 100 and the
// values beside it, worked values, the smallest subnormal, and values
// outside 0..1 (negative, above one, infinite, NaN).
constexpr uint32_t kSpecialProgress[] = {
    0x00000000, 0x80000000, 0x3F800000, 0x3F7FFFFF, 0x322BCC77, 0x3323D70A,
    0x3323D70B, 0x3DCCCCCD, 0x3E99999A, 0x3F000000, 0x00000001, 0x33800000,
    0x3C23D70A, 0xBF000000, 0x3F800001, 0x7F800000, 0x7FC00000, 0xFFC00000,
};

// One raw engine output; result_type is wider than 32 bits on some targets.
inline uint32_t Next(std::mt19937& rng) { return static_cast<uint32_t>(rng()); }

// A value in 0..bound-1 (bound >= 1) from one raw engine output.
inline int32_t Below(std::mt19937& rng, uint32_t bound) {
  return static_cast<int32_t>(Next(rng) % bound);
}

inline void FillRandom(std::mt19937& rng, std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const uint32_t r = Next(rng);
    for (size_t k = 0; k < 4 && i + k < bytes.size(); ++k)
      bytes[i + k] = static_cast<uint8_t>(r >> (8 * k));
  }
}

// Cases from kLargeCases on (kLargeCaseCount of them): whole frames of
// 1920x1080 and 3840x2160, where the lanes' values and their error bounds
// are largest, for each corner bit at progress 0.36 and 0.5.
constexpr uint32_t kLargeCases = 0x80000000u;
constexpr uint32_t kLargeCaseCount = 16;

inline RenderCase MakeLargeCase(uint32_t index) {
  const uint32_t k = index - kLargeCases;
  std::mt19937 rng(index);
  RenderCase c;
  c.hostContext = 1;
  c.optionFlags = 0x10u << ((k / 2) % 4);
  c.reverseFlag = 0;
  c.progressBits = k % 2 == 0 ? 0x3EB851ECu : 0x3F000000u;  // 0.36f, 0.5f
  c.frameWidth = k < 8 ? 1920 : 3840;
  c.frameHeight = k < 8 ? 1080 : 2160;
  c.rowStride = 4 * ((3 * c.frameWidth + 3) / 4);
  c.regionX = c.regionY = 0;
  c.regionWidth = c.frameWidth;
  c.regionHeight = c.frameHeight;
  const size_t frameBytes = static_cast<size_t>(c.rowStride) * static_cast<size_t>(c.frameHeight);
  for (auto* frame : {&c.output, &c.first, &c.second}) {
    frame->resize(frameBytes);
    FillRandom(rng, *frame);
  }
  return c;
}

// Case `index`: a cycle of six corner choices (each single corner bit,
// a random word, no corner bit), random reverse byte, random progress of
// four kinds (edge values, any pattern in (0, 1), any 32-bit pattern, even
// steps of 2^-24), frames from 1x1 up to 200x120 with every padding of the row
// stride, and a rectangle anywhere inside, the whole frame a quarter of the
// time.
inline RenderCase MakeCase(uint32_t index) {
  if (index >= kLargeCases) return MakeLargeCase(index);
  std::mt19937 rng(index);
  RenderCase c;

  c.hostContext = (index % 97 == 96) ? 0 : (Next(rng) | 1u);
  const uint32_t otherBits = Next(rng) & ~0xF0u;
  switch (index % 6) {
    case 0:
      c.optionFlags = 0x10 | otherBits;
      break;
    case 1:
      c.optionFlags = 0x20 | otherBits;
      break;
    case 2:
      c.optionFlags = 0x40 | otherBits;
      break;
    case 3:
      c.optionFlags = 0x80 | otherBits;
      break;
    case 4:
      c.optionFlags = Next(rng);
      break;
    default:
      c.optionFlags = otherBits;
      break;
  }
  c.reverseFlag = static_cast<uint8_t>(Next(rng));

  const uint32_t progressKind = Next(rng) % 8;
  if (progressKind == 0) {
    c.progressBits =
        kSpecialProgress[Next(rng) % (sizeof kSpecialProgress / sizeof kSpecialProgress[0])];
  } else if (progressKind <= 2) {
    c.progressBits = 1 + Next(rng) % 0x3F7FFFFFu;  // every bit pattern in (0, 1) alike
  } else if (progressKind == 3) {
    c.progressBits = Next(rng);  // any pattern: either sign, NaN payloads, subnormals, infinities
  } else {
    // Evenly spread values k / 2^24, exact in single precision.
    const float progress = static_cast<float>(Next(rng) >> 8) * 0x1p-24f;
    std::memcpy(&c.progressBits, &progress, 4);
  }

  switch (Next(rng) % 8) {
    case 0:
      c.frameWidth = 1 + Below(rng, 4);
      c.frameHeight = 1 + Below(rng, 4);
      break;
    case 7:
      c.frameWidth = 100 + Below(rng, 101);
      c.frameHeight = 60 + Below(rng, 61);
      break;
    default:
      c.frameWidth = 1 + Below(rng, 48);
      c.frameHeight = 1 + Below(rng, 40);
      break;
  }
  c.rowStride = 4 * ((3 * c.frameWidth + 3) / 4);
  if (Next(rng) % 4 == 0) {
    c.regionX = c.regionY = 0;
    c.regionWidth = c.frameWidth;
    c.regionHeight = c.frameHeight;
  } else {
    c.regionWidth = Below(rng, static_cast<uint32_t>(c.frameWidth) + 1);
    c.regionHeight = Below(rng, static_cast<uint32_t>(c.frameHeight) + 1);
    c.regionX = Below(rng, static_cast<uint32_t>(c.frameWidth - c.regionWidth) + 1);
    c.regionY = Below(rng, static_cast<uint32_t>(c.frameHeight - c.regionHeight) + 1);
  }

  const size_t frameBytes = static_cast<size_t>(c.rowStride) * static_cast<size_t>(c.frameHeight);
  for (auto* frame : {&c.output, &c.first, &c.second}) {
    frame->resize(frameBytes);
    FillRandom(rng, *frame);
  }
  return c;
}

// FNV-1a, 64 bits: the digest of an output frame.
inline uint64_t Fnv1a64(const uint8_t* bytes, size_t size) {
  uint64_t h = 0xCBF29CE484222325u;
  for (size_t i = 0; i < size; ++i) {
    h ^= bytes[i];
    h *= 0x100000001B3u;
  }
  return h;
}

}  // namespace render_cases
