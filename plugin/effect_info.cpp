/*
 * Fills the host's effect description through raw byte offsets, first the three string-table texts
 * and then the option values from a constant table.
 */
#include <cstring>

#include "effect_texts.h"
#include "host_records.h"
#include "load_string.h"

namespace {

// Puts the low byte first whatever the build's byte order, so 0xF0 is stored as F0 00 00 00; the
// byte copy needs no alignment of the record.
void Store32(uint8_t* record, size_t offset, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  std::memcpy(record + offset, bytes, 4);
}

}  // namespace

extern "C" int32_t MIROL_CALL zkDLLGetEffInfo(void* effectInfo) {
  if (effectInfo == nullptr) return 1;
  uint8_t* const record = static_cast<uint8_t*>(effectInfo);
  LoadEffectString(IDS_EFFECT_NAME, reinterpret_cast<char*>(record + EffectInfo::kEffectName),
                   EffectInfo::kEffectNameSize);
  LoadEffectString(IDS_GROUP_NAME, reinterpret_cast<char*>(record + EffectInfo::kGroupName),
                   EffectInfo::kGroupNameSize);
  LoadEffectString(IDS_DESCRIPTION, reinterpret_cast<char*>(record + EffectInfo::kDescription),
                   EffectInfo::kDescriptionSize);
  // The last entry, 4 bytes at 0x108, ends at 0x10C, exactly kMinimumSize; the record's size is
  // not tested.
  for (const auto& v : EffectInfo::kOptionValues) Store32(record, v.offset, v.value);
  return 1;
}
