// mirol info: what the effect module tells a host about itself.
#include <array>
#include <cstdio>
#include <cstring>

#include "command.h"
#include "corner_names.h"
#include "host_records.h"

namespace {

int Info() {
  std::array<uint8_t, 512> record{};
  zkDLLGetEffInfo(record.data());
  auto text = [&](size_t offset, size_t size) {
    const char* start = reinterpret_cast<const char*>(record.data() + offset);
    return std::string(start, strnlen(start, size));
  };
  auto value = [&](size_t offset) {
    return uint32_t{record[offset]} | uint32_t{record[offset + 1]} << 8 | uint32_t{record[offset + 2]} << 16 |
           uint32_t{record[offset + 3]} << 24;
  };
  std::printf("Name:         %s\n", text(EffectInfo::kEffectName, EffectInfo::kEffectNameSize).c_str());
  std::printf("Group:        %s\n", text(EffectInfo::kGroupName, EffectInfo::kGroupNameSize).c_str());
  std::printf("Description:  %s\n", text(EffectInfo::kDescription, EffectInfo::kDescriptionSize).c_str());
  const uint32_t offered = value(0xC8);
  std::printf("Corners:      0x%02X =", offered);
  const char* separator = " ";
  for (const CornerName& c : kCornerNames) {
    if (!(offered & c.bit)) continue;
    std::printf("%s%s (0x%02X)", separator, c.name, c.bit);
    separator = ", ";
  }
  std::printf("\n");
  std::printf("Default:      0x%02X = %s\n", value(0xCC), CornerNameOf(value(0xCC)));
  std::printf("Values:      ");
  for (size_t offset : {0xC4, 0xC8, 0xCC, 0xD0, 0xD4, 0xD8, 0xDC, 0xF8, 0x108})
    std::printf(" [0x%zX] %u", offset, value(offset));
  std::printf("\n");
  return kSuccess;
}

}  // namespace

void AddInfoCommand(Commands& commands) {
  commands.Add({"info", "info", "show the effect's name, group, description and options",
                "Shows what the effect module tells a host about itself: the effect's\n"
                "name, group and description, the corners it offers and its other\n"
                "option values.\n",
                ""},
               [] { return Info(); });
}
