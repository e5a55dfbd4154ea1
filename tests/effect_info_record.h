// An EffectInfo record in the tests: the host bytes it starts out with, and
// the nine 32-bit values the module stores. The pattern differs from byte to
// byte, so a stray write shows wherever it lands. Shared by the Windows test
// host and the native tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace effect_info_record {

constexpr size_t kRecordSize = 300;  // the 268 bytes the module knows, and more

constexpr uint8_t PatternAt(size_t offset) { return static_cast<uint8_t>(offset * 37 + 11); }

inline void FillPattern(uint8_t* record) {
  for (size_t i = 0; i < kRecordSize; ++i) record[i] = PatternAt(i);
}

struct StoredValue {
  size_t offset;
  uint32_t value;
};
constexpr StoredValue kStoredValues[] = {{196, 0}, {200, 240}, {204, 64}, {208, 64}, {212, 1},
                                         {216, 0}, {220, 1},   {248, 0},  {264, 40}};

inline uint32_t Load32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace effect_info_record
