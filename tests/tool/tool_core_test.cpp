// The tool's pieces that take outside input, called directly: frame-name
// patterns against the C library's own printf, and the picture loader on
// damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <regex>
#include <string>

#include "frame_pattern.h"
#include "image_load.h"
#include "pictures_io.h"

using namespace tool_test;

namespace {

TEST(FramePattern, ExpandsLikePrintf) {
  const char* patterns[] = {"f%d.png", "out/frame_%04d.png", "%i", "%u", "%-5d|", "%+d", "% d", "%+05d", "%.3d",
                            "%8.3d", "%-8.3d|", "%08.3d", "%.0d", "%#o", "%o", "%#x", "%#X", "%x", "%05X",
                            "%#010x", "100%% %d %%", "%ld", "%lld", "%zu", "%jd", "%- +#05d|"};
  for (const char* text : patterns) {
    FramePattern pattern;
    ASSERT_EQ(ParseFramePattern(text, pattern), "") << text;
    for (uint32_t number : {0u, 1u, 7u, 42u, 255u, 1000u, 123456u}) {
      char expected[128];
      // The pattern is a fixed text of this test, so handing it to printf is
      // safe here and gives the C library's own answer.
      const std::string t = text;
      if (t.find("ll") != std::string::npos) std::snprintf(expected, sizeof expected, text, static_cast<long long>(number));
      else if (t.find('l') != std::string::npos) std::snprintf(expected, sizeof expected, text, static_cast<long>(number));
      else if (t.find('z') != std::string::npos) std::snprintf(expected, sizeof expected, text, static_cast<size_t>(number));
      else if (t.find('j') != std::string::npos) std::snprintf(expected, sizeof expected, text, static_cast<intmax_t>(number));
      else std::snprintf(expected, sizeof expected, text, number);
      EXPECT_EQ(FormatFrameName(pattern, number), expected) << text << " with " << number;
      // And back: the name is frame `number`'s, and no other frame's.
      uint32_t k = ~0u;
      EXPECT_TRUE(MatchFrameName(pattern, expected, 200000, k) && k == number) << text << " with " << number;
      EXPECT_FALSE(MatchFrameName(pattern, expected, number, k)) << text << " with " << number;
      EXPECT_FALSE(MatchFrameName(pattern, std::string(expected) + "~", 200000, k)) << text;
    }
  }
  FramePattern padded;
  ASSERT_EQ(ParseFramePattern("out/f_%04d.png", padded), "");
  uint32_t k = 0;
  for (const char* other : {"out/f_1.png", "out/f_01234.png", "out/f_-001.png", "out/f_00x1.png", "f_0001.png"})
    EXPECT_FALSE(MatchFrameName(padded, other, 200000, k)) << other;
}

TEST(FramePattern, RefusesAnythingButOneIntegerConversion) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "no frame-number conversion"},       {"frame.png", "no frame-number conversion"},
      {"%%d.png", "no frame-number conversion"}, {"%d%d", "more than one conversion"},
      {"%d_%x", "more than one conversion"},    {"%s", "'%s' is not an integer conversion"},
      {"%f", "'%f' is not an integer conversion"}, {"%n", "'%n' is not an integer conversion"},
      {"%ls", "'%ls' is not an integer conversion"}, {"%p", "'%p' is not an integer conversion"},
      {"%c", "'%c' is not an integer conversion"}, {"%*d", "a '*' width"},
      {"%.*d", "a '*' precision"},              {"frame_%", "it ends inside a conversion"},
      {"frame_%04", "it ends inside a conversion"}, {"%1000d", "its width is larger than 255"},
      {"%.300d", "its precision is larger than 255"},
  };
  for (const auto& c : cases) {
    FramePattern pattern;
    const std::string why = ParseFramePattern(c.text, pattern);
    EXPECT_NE(why.find(c.reason), std::string::npos) << "'" << c.text << "' gave: " << why;
  }
}

// The reason the tool prints for a picture of the given kind (PNG or JPEG)
// that did not load: one line, in one of the loader's forms.
void ExpectReadableReason(const std::string& error, const std::string& kind, const std::string& context) {
  const std::regex forms("empty file|not a PNG or JPEG image|truncated " + kind + " \\(the file ends early\\)|corrupt " +
                         kind + " \\([^\n]+\\)|unsupported " + kind +
                         " layout|picture is [0-9]+x[0-9]+ pixels; the largest side allowed is [0-9]+");
  EXPECT_TRUE(std::regex_match(error, forms)) << "\"" << error << "\" for " << context;
}

// Every cut of a good file and many damaged copies: each loads or fails
// with a reason the user can read, and a cut file never loads.
TEST(LoadImageMemory, DamagedFilesFailCleanly) {
  std::mt19937 rng(11);
  Picture picture{21, 13, std::vector<uint8_t>(21 * 13 * 3)};
  for (auto& b : picture.rgb) b = static_cast<uint8_t>(rng() % 64 + 96);
  PngContent interlaced;
  interlaced.width = 21;
  interlaced.height = 13;
  interlaced.colorType = 6;  // RGBA
  interlaced.bitDepth = 16;
  interlaced.interlaced = true;
  for (int i = 0; i < 21 * 13 * 4; ++i) interlaced.samples.push_back(static_cast<uint16_t>(rng()));
  const struct { std::vector<uint8_t> file; std::string kind; } files[] = {
      {EncodeRgbPng(picture), "PNG"}, {EncodePng(interlaced), "PNG"}, {EncodeJpeg(21, 13, 3, picture.rgb, 80), "JPEG"}};
  for (const auto& [file, kind] : files) {
    const LoadResult whole = LoadImageMemory(file.data(), file.size());
    ASSERT_TRUE(whole.ok()) << whole.error;
    EXPECT_EQ(whole.image.width, 21);
    EXPECT_EQ(whole.image.height, 13);
    for (size_t cut = 0; cut < file.size(); ++cut) {
      const std::vector<uint8_t> part(file.begin(), file.begin() + cut);
      const LoadResult r = LoadImageMemory(part.data(), part.size());
      EXPECT_FALSE(r.ok()) << "cut at " << cut << " of " << file.size();
      if (cut == 0) {
        EXPECT_EQ(r.error, "empty file");
      }
      ExpectReadableReason(r.error, kind, kind + " cut at " + std::to_string(cut));
    }
    for (int trial = 0; trial < 400; ++trial) {
      std::vector<uint8_t> damaged = file;
      for (int flips = 1 + trial % 4; flips > 0; --flips) damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
      const LoadResult r = LoadImageMemory(damaged.data(), damaged.size());
      if (r.ok()) {
        EXPECT_EQ(r.image.rgb.size(), size_t{3} * r.image.width * r.image.height);
      } else {
        ExpectReadableReason(r.error, kind, kind + " damaged, trial " + std::to_string(trial));
      }
    }
  }
}

}  // namespace
