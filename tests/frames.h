// Frames and calls shared by the tests: 24-bit frames with rows padded to 4
// bytes, the host record built around them, and a call of the library's
// entry next to the same call of the plain reference.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "host_records.h"
#include "reference_peel.h"

namespace testing_frames {

inline int32_t RowStrideFor(int32_t frameWidth) { return 4 * ((3 * frameWidth + 3) / 4); }

struct Frame {
  int32_t width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bytes;

  Frame() = default;
  Frame(int32_t w, int32_t h) : width(w), height(h), stride(RowStrideFor(w)) {
    bytes.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
  }
  uint8_t* at(int32_t column, int32_t row) {
    return bytes.data() + static_cast<ptrdiff_t>(row) * stride + 3 * column;
  }
  void Randomize(std::mt19937& rng) {
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  }
  void Fill(uint8_t value) { std::fill(bytes.begin(), bytes.end(), value); }
};

inline uint32_t BitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
inline float FloatOf(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// Everything a frame-entry call needs apart from the frames themselves.
struct Call {
  uint32_t hostContext = 1;
  uint32_t optionFlags = 0x10;
  uint8_t reverseFlag = 0;
  uint32_t progressBits = 0x3F000000;  // 0.5
  int32_t regionX = 0, regionY = 0, regionWidth = 0, regionHeight = 0;
};

// Calls the library's zkDLLApplyEffect through a real host record.
inline int32_t ApplyLibrary(const Call& c, Frame& output, const Frame& first, const Frame& second) {
  FrameFormat format{0xDEADBEEFu, output.width};
  ApplyParams p;
  std::memset(&p, 0xA5, sizeof p);  // host data the entry must not need
  p.outputPixels = output.bytes.data();
  p.frameFormat = &format;
  p.firstSourcePixels = first.bytes.data();
  p.secondSourcePixels = second.bytes.data();
  p.optionFlags = c.optionFlags;
  p.reverseFlag = c.reverseFlag;
  p.progress = FloatOf(c.progressBits);
  p.regionX = c.regionX;
  p.regionY = c.regionY;
  p.regionWidth = c.regionWidth;
  p.regionHeight = c.regionHeight;
  return zkDLLApplyEffect(c.hostContext, &p);
}

inline int32_t ApplyReference(const Call& c, Frame& output, const Frame& first,
                              const Frame& second) {
  reference::ApplyCall r{c.hostContext, output.bytes.data(), first.bytes.data(),
                         second.bytes.data(), output.width, c.optionFlags, c.reverseFlag,
                         c.progressBits, c.regionX, c.regionY, c.regionWidth, c.regionHeight};
  return reference::Apply(r);
}

// Index of the first differing byte, or -1 when equal.
inline long FirstDifference(const Frame& a, const Frame& b) {
  for (size_t i = 0; i < a.bytes.size(); ++i)
    if (a.bytes[i] != b.bytes[i]) return static_cast<long>(i);
  return -1;
}

}  // namespace testing_frames
