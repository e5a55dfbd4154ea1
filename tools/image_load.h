// Reading PNG and JPEG pictures into 8-bit RGB.
//
// Any 8- or 16-bit PNG (gray, palette, RGB, with or without alpha; 1, 2 and
// 4-bit gray and palette too) and any baseline or progressive gray, YCbCr or
// RGB JPEG, and CMYK JPEG (plain or Adobe's inverted) composed to RGB:
// R = (255 - C) * (255 - K) / 255, rounded, and likewise G from M and B
// from Y. 16-bit samples are scaled to 8 bits with rounding; alpha (or a
// transparency chunk) is composited over black: value * alpha / 255, rounded.
// Pictures wider or taller than kMaxPictureSide are refused before their
// pixels are allocated. Truncated or corrupt data is an error, never a
// partly gray picture.
//
// Both functions are plain data in, data out, and safe to call on any bytes:
// they are the entry points a fuzz target drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

struct LoadResult {
  Image image;
  // The picture's EXIF block as found: a JPEG APP1 payload ("Exif\0\0" then
  // the TIFF data) or a PNG eXIf chunk (the TIFF data alone); empty if none.
  // The pixels are as stored; orientation.h turns them upright.
  std::vector<uint8_t> exif;
  std::string error;  // empty on success; otherwise the reason, without the file name
  bool ok() const { return error.empty(); }
};

// Decodes a whole PNG or JPEG file held in memory; the format is told by its
// signature.
LoadResult LoadImageMemory(const uint8_t* data, size_t size);

// Reads the file at path and decodes it. The error names no file: callers
// put the path in front.
LoadResult LoadImageFile(const std::string& path);
