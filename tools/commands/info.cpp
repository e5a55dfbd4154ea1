// mirol info: what the effect module tells a host about itself.
#include <array>
#include <cstdio>
#include <cstring>

#include "command.h"
#include "frame.h"
// The module's own record: `mirol info` shows what the module tells its host.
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
  // The corner bits a value holds, by name: "top-right, bottom-left".
  auto cornersIn = [](uint32_t bits) {
    std::string names;
    for (const mirol::CornerName& c : mirol::kCornerNames)
      if (bits & OptionBitOf(c.corner)) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names.empty() ? std::string("none") : names;
  };
  // The name of the corner one bit selects ("?" for any other value).
  auto CornerNameOf = [](uint32_t bit) {
    for (const mirol::CornerName& c : mirol::kCornerNames)
      if (OptionBitOf(c.corner) == bit) return c.name;
    return "?";
  };
  const uint32_t offered = value(EffectInfo::kOfferedCorners);
  std::printf("Corners:      0x%02X =", offered);
  const char* separator = " ";
  for (const mirol::CornerName& c : mirol::kCornerNames) {
    const uint32_t bit = OptionBitOf(c.corner);
    if (!(offered & bit)) continue;
    std::printf("%s%s (0x%02X)", separator, c.name, bit);
    separator = ", ";
  }
  std::printf("\n              the corners the peel can start from (mirol's --corner)\n");
  const uint32_t defaultCorner = value(EffectInfo::kDefaultCorner);
  std::printf("Default:      0x%02X = %s, the corner a host selects first\n", defaultCorner, CornerNameOf(defaultCorner));
  // The nine values the module stores, where the host reads them. Three are
  // the corner options; the meaning of the others is the host's own.
  std::printf("\nValues the module gives the host:\n");
  std::printf("  offset  value  meaning\n");
  for (const EffectInfo::OptionValue& option : EffectInfo::kOptionValues) {
    const size_t offset = option.offset;
    const uint32_t v = value(offset);
    std::string meaning;
    if (offset == EffectInfo::kOfferedCorners) meaning = "the corners offered: " + cornersIn(v);
    else if (offset == EffectInfo::kDefaultCorner) meaning = std::string("the default corner: ") + CornerNameOf(v);
    else if (offset == EffectInfo::kDefaultCornerCopy) meaning = std::string("the default corner, second copy: ") + CornerNameOf(v);
    else meaning = "fixed, read by the host alone; the peel does not use it";
    char number[16];
    std::snprintf(number, sizeof number, "0x%zX", offset);
    std::printf("  %-6s %6u  %s\n", number, v, meaning.c_str());
  }
  // What the tool adds to the module's peel.
  std::printf(
      "\nBeyond the module (mirol's own options, for render, sheet, demo and join):\n"
      "  --style smooth  each pixel averaged over its area, a soft shadow (--shadow S)\n"
      "  --angle DEG     smooth style: the fold travels at DEG degrees (0 rightwards,\n"
      "                  90 downwards, 180 leftwards, 270 upwards) instead of from the corner\n"
      "  --radius R      smooth style: a constant curl radius, R of the diagonal (0 < R <= 0.5)\n"
      "  --easing NAME   the pace: linear, ease, ease-in, ease-out, ease-in-out or\n"
      "                  cubic-bezier:X1,Y1,X2,Y2, in either style\n");
  return kSuccess;
}

}  // namespace

void AddInfoCommand(Commands& commands) {
  commands.Add({"info", "info", "show the effect's name, group, description and options",
                "Shows what the effect module tells a host about itself: the effect's\n"
                "name, group and description, the corners it offers and its other\n"
                "option values; then the peel's options the tool adds (the smooth\n"
                "style, its angle and radius, the easing).\n",
                ""},
               [] { return Info(); });
}
