// Writing 8-bit RGB PNG files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// How hard the encoder works: zlib's level and the row filters it may pick.
//   fast     level 1, no row filter: the quickest to write, the largest files
//   default  level 3, the Sub and Up filters: fast, and much smaller
//   best     level 9, every filter chosen row by row: the smallest, the slowest
enum class PngCompression { kFast, kDefault, kBest };

// The compression named fast, default or best; false for any other name.
bool PngCompressionNamed(const std::string& name, PngCompression& compression);

// Encodes width x height pixels of 3 bytes, row r starting r * rowStride
// bytes after rgb, as an 8-bit RGB PNG into out. On failure returns false
// with the reason in error.
bool WritePng(std::FILE* out, const uint8_t* rgb, int32_t width, int32_t height, size_t rowStride,
              std::string& error, PngCompression compression = PngCompression::kDefault);
