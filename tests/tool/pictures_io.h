// Pictures for and from the tool's tests, through paths of their own: PNG
// files made with libpng's writer in any colour type and depth, JPEG files
// made and read with libjpeg, and the tool's PNG output decoded with zlib
// alone, so nothing here shares code with the tool's loader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool_test {

struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom, no padding
};

// Decodes an 8-bit RGB, non-interlaced PNG with zlib; returns "" or why not.
std::string DecodeRgbPng(const std::vector<uint8_t>& file, Picture& picture);

// A PNG as libpng writes it. samples holds every channel of every pixel in
// order (gray; gray+alpha; RGB; RGBA; or palette index), each at most
// 2^bitDepth - 1.
struct PngContent {
  int32_t width = 0, height = 0;
  int colorType = 2;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  std::vector<uint16_t> samples;
  std::vector<uint8_t> palette;  // 3 bytes an entry
  std::vector<uint8_t> transparency;  // tRNS alphas for palette entries
  bool interlaced = false;
};
std::vector<uint8_t> EncodePng(const PngContent& content);

// A plain 8-bit RGB PNG of the picture.
std::vector<uint8_t> EncodeRgbPng(const Picture& picture);

// components 1 (gray) or 3 (RGB) bytes a pixel.
std::vector<uint8_t> EncodeJpeg(int32_t width, int32_t height, int components, const std::vector<uint8_t>& pixels,
                                int quality);
// Decodes to RGB with the library's defaults.
Picture DecodeJpeg(const std::vector<uint8_t>& file);

}  // namespace tool_test
