// The effect description through the library's exported entry.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "effect_info_record.h"
#include "effect_texts.h"
#include "host_records.h"
#include "load_string.h"

namespace {

TEST(EffectInfo, FillsTextsAndValuesAndNothingElse) {
  std::array<uint8_t, 300> record;
  // Several of the stored values are 0, so a nonzero fill is needed to show that they were really
  // written.
  record.fill(0xCC);
  ASSERT_EQ(zkDLLGetEffInfo(record.data()), 1);
  const uint8_t* r = record.data();
  EXPECT_STREQ(reinterpret_cast<const char*>(r + 0x2D), "翻頁-底片");
  EXPECT_STREQ(reinterpret_cast<const char*>(r + 0x00), "底片");
  EXPECT_STREQ(reinterpret_cast<const char*>(r + 0x41), "Va 被條狀地從表面除下，剝落到一角。");
  for (const auto& v : effect_info_record::kStoredValues)
    EXPECT_EQ(effect_info_record::Load32(r + v.offset), v.value) << "offset " << v.offset;

  // Host bytes: 25..44, 194..195, 224..247, 252..263, 268 on; and every text
  // field past its NUL.
  auto untouched = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) EXPECT_EQ(r[i], 0xCC) << "byte " << i;
  };
  // Runs from the first byte after the NUL through the host bytes that follow the field, up to the
  // next text at 0x2D = 45.
  untouched(0x00 + std::strlen(TEXT_GROUP_NAME) + 1, 45);
  untouched(0x2D + std::strlen(TEXT_EFFECT_NAME) + 1, 65);
  untouched(0x41 + std::strlen(TEXT_DESCRIPTION) + 1, 196);
  untouched(224, 248);
  untouched(252, 264);
  // The last stored value, at 264, takes four bytes, so host data resumes at 268.
  untouched(268, record.size());

  // A second call on an already filled record must change no byte.
  const auto once = record;
  ASSERT_EQ(zkDLLGetEffInfo(record.data()), 1);
  EXPECT_EQ(record, once);
  EXPECT_EQ(zkDLLGetEffInfo(nullptr), 1);
}

TEST(LoadEffectString, CutsLikeTheAnsiLoaderWithoutSplittingACharacter) {
  const std::string full = TEXT_EFFECT_NAME;  // 4 three-byte characters and a hyphen
  // The 13-byte text needs size 14 with its NUL, so the sizes cover both cut and complete results.
  for (int32_t size = 1; size <= 20; ++size) {
    char buffer[24];
    // A nonzero fill, so strlen stops early only at a NUL the loader wrote.
    std::memset(buffer, 0x7F, sizeof buffer);
    LoadEffectString(IDS_EFFECT_NAME, buffer, size);
    const size_t length = std::strlen(buffer);
    ASSERT_LT(length, static_cast<size_t>(size)) << "size " << size;
    EXPECT_EQ(full.compare(0, length, buffer), 0) << "a prefix, size " << size;
    // The longest prefix of whole characters that fits.
    size_t best = 0;
    // Byte offsets where a character ends: size 9 leaves room for 8 bytes, so the cut falls back
    // to 7.
    for (size_t cut : {0u, 3u, 6u, 7u, 10u, 13u})
      if (cut < static_cast<size_t>(size)) best = cut;
    EXPECT_EQ(length, best) << "size " << size;
    EXPECT_EQ(buffer[size], 0x7F) << "nothing beyond the buffer";
  }
}

}  // namespace
