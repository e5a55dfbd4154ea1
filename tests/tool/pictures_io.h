// Pictures for and from the tool's tests, through paths of their own: PNG
// files made with libpng's writer in any colour type and depth, JPEG files
// made and read with libjpeg, and the tool's PNG output decoded with zlib
// alone, so nothing here shares code with the tool's loader.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tool_test {

struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom, no padding
};

// Decodes an 8-bit RGB, non-interlaced PNG with zlib; returns "" or why not.
std::string DecodeRgbPng(const std::vector<uint8_t>& file, Picture& picture);

// How a PNG's pixel data was compressed: the zlib header's level field (0
// for zlib levels 0 and 1, 1 for 2 to 5, 2 for 6, 3 for 7 to 9) and the
// filter types its rows use.
struct PngEncoding {
  int zlibLevel = -1;
  std::set<int> rowFilters;
};
std::string InspectPng(const std::vector<uint8_t>& file, PngEncoding& encoding);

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
  std::vector<uint8_t> exif;  // TIFF data for an eXIf chunk, if any
};
std::vector<uint8_t> EncodePng(const PngContent& content);

// A plain 8-bit RGB PNG of the picture.
std::vector<uint8_t> EncodeRgbPng(const Picture& picture);

// A JPEG as libjpeg writes it: components 1 (gray), 3 (RGB) or 4 (CMYK,
// stored as given: an Adobe file's samples are the inverted inks).
struct JpegContent {
  int32_t width = 0, height = 0;
  int components = 3;
  std::vector<uint8_t> pixels;
  int quality = 90;
  bool adobe = false;  // CMYK: write an Adobe marker
  bool ycck = false;   // CMYK: stored as YCCK (with an Adobe marker)
  std::vector<uint8_t> app1;  // an APP1 payload to write, e.g. EXIF
};
std::vector<uint8_t> EncodeJpeg(const JpegContent& content);

// components 1 (gray) or 3 (RGB) bytes a pixel.
std::vector<uint8_t> EncodeJpeg(int32_t width, int32_t height, int components, const std::vector<uint8_t>& pixels,
                                int quality);
// An EXIF block holding only the orientation tag (1 to 8), made with
// libexif: the APP1 payload ("Exif\0\0" then the TIFF data) in Motorola
// (big-endian) or Intel byte order.
std::vector<uint8_t> ExifWithOrientation(int orientation, bool bigEndian);

// Decodes to RGB with the library's defaults.
Picture DecodeJpeg(const std::vector<uint8_t>& file);

}  // namespace tool_test
