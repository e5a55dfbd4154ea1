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
// Loading costs about what the picture itself needs, whatever the file
// claims or contains:
// - a file of more than kMostFileBytes is refused (a regular file by its
//   size, a stream once it passes that), and anything that does not start
//   like a PNG or JPEG after its first 8 bytes;
// - PNG chunks the tool does not use (text, ICC profiles, unknown chunks)
//   are skipped without being inflated or kept;
// - a JPEG of more than kMostJpegScans scans is refused, since every scan
//   is a pass over the whole picture, and so is one whose scans pass over
//   its pixels (scans times pixels), beyond the first pass, more than
//   kMostJpegWork or, for a larger file, kJpegWorkPerByte for each byte;
// - a picture whose file holds far too little data for its declared size
//   is refused as truncated before its pixels are allocated;
// - running out of memory is an error ("out of memory"), never an abort.
//
// Both functions are plain data in, data out, and safe to call on any bytes:
// they are the entry points a fuzz target drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

// The largest picture file read: a 16384 x 16384 picture stored with little
// compression fits.
constexpr uint64_t kMostFileBytes = uint64_t{512} << 20;
// The most scans a JPEG picture may have (a usual progressive one has 10).
constexpr int kMostJpegScans = 100;
// The most pixels a JPEG picture's scans may pass over beyond the first
// pass, scans times pixels: ten scans of 4096 x 4096 whatever the file, and
// kJpegWorkPerByte for each byte of a larger file (a usual progressive
// photo's ten scans over a bit a pixel are 80 a byte).
constexpr uint64_t kMostJpegWork = uint64_t{10} * 4096 * 4096;
constexpr uint64_t kJpegWorkPerByte = 1024;
// The largest PNG chunk read whole (the palette, the EXIF block).
constexpr size_t kMostPngChunkBytes = size_t{1} << 20;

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
