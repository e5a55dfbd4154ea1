// Reading PNG and JPEG pictures into 8-bit RGB.
//
// Any 8- or 16-bit PNG (gray, palette, RGB, with or without alpha; 1, 2 and
// 4-bit gray and palette too) and any baseline or progressive gray, YCbCr or
// RGB JPEG. 16-bit samples are scaled to 8 bits with rounding; alpha (or a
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

#include "image.h"

struct LoadResult {
  Image image;
  std::string error;  // empty on success; otherwise the reason, without the file name
  bool ok() const { return error.empty(); }
};

// Decodes a whole PNG or JPEG file held in memory; the format is told by its
// signature.
LoadResult LoadImageMemory(const uint8_t* data, size_t size);

// Reads the file at path and decodes it. The error names no file: callers
// put the path in front.
LoadResult LoadImageFile(const std::string& path);
