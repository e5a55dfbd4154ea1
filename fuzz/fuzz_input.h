// What the frame fuzzers share: the input read as bytes, words and reals
// (missing bytes read as zero), frames each in a heap block of exactly its
// own size, so AddressSanitizer stops any access past one, their contents,
// and the first byte at which two frames differ.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace fuzz {

class InputBytes {
 public:
  InputBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte(size_t at) const { return at < size_ ? data_[at] : 0; }
  uint32_t Word(size_t at) const {
    return uint32_t{Byte(at)} | uint32_t{Byte(at + 1)} << 8 | uint32_t{Byte(at + 2)} << 16 |
           uint32_t{Byte(at + 3)} << 24;
  }
  // The word's bits as a float, whatever they are (NaNs and infinities too).
  float Real(size_t at) const {
    const uint32_t bits = Word(at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // FNV-1a over the bytes from `at` on.
  uint64_t HashFrom(size_t at) const {
    uint64_t h = 0xCBF29CE484222325u;
    for (size_t i = at; i < size_; ++i) h = (h ^ data_[i]) * 0x100000001B3u;
    return h;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// A frame in a heap block of exactly `size` bytes.
struct Frame {
  size_t size;
  std::unique_ptr<uint8_t[]> bytes;
  explicit Frame(size_t n) : size(n), bytes(new uint8_t[n]) {}
  Frame Copy() const {
    Frame copy(size);
    std::copy(bytes.get(), bytes.get() + size, copy.bytes.get());
    return copy;
  }
};

// Contents by mode % 4: random (xorshift64 from state), all 0, all 255 or a
// ramp.
inline void Fill(Frame& frame, uint8_t mode, uint64_t& state) {
  for (size_t i = 0; i < frame.size; ++i) {
    switch (mode % 4) {
      case 0:
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        frame.bytes[i] = static_cast<uint8_t>(state >> 24);
        break;
      case 1:
        frame.bytes[i] = 0;
        break;
      case 2:
        frame.bytes[i] = 255;
        break;
      default:
        frame.bytes[i] = static_cast<uint8_t>(i * 7 + (state & 0xFF));
        break;
    }
  }
}

// Index of the first byte that differs, or `size` when none does.
inline size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (a[i] != b[i]) return i;
  return size;
}

}  // namespace fuzz
