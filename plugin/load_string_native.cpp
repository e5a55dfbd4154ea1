/*
 * Looks a text up by id among compiled-in constants and copies it out, cut to the caller's buffer.
 */
#include <cstring>

#include "effect_texts.h"
#include "load_string.h"

namespace {

const char* TextFor(uint32_t id) {
  switch (id) {
    case IDS_EFFECT_NAME: return TEXT_EFFECT_NAME;
    case IDS_GROUP_NAME: return TEXT_GROUP_NAME;
    case IDS_DESCRIPTION: return TEXT_DESCRIPTION;
    // An unknown id leaves the caller an empty, terminated string.
    default: return "";
  }
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void LoadEffectString(uint32_t id, char* buffer, int32_t bufferSize) {
  if (buffer == nullptr || bufferSize <= 0) return;
  const char* text = TextFor(id);
  size_t length = std::strlen(text);
  const size_t room = static_cast<size_t>(bufferSize) - 1;
  if (length > room) {
    // text[length] is the first byte dropped: with room 4 and a three-byte character at 2 to 4,
    // length backs up to 2.
    length = room;
    while (length > 0 && IsContinuationByte(text[length])) --length;  // keep whole characters
  }
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}
