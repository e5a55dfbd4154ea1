// Writing 8-bit RGB PNG files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Encodes width x height pixels of 3 bytes, row r starting r * rowStride
// bytes after rgb, as an 8-bit RGB PNG into out. On failure returns false
// with the reason in error.
bool WritePng(std::FILE* out, const uint8_t* rgb, int32_t width, int32_t height, size_t rowStride,
              std::string& error);
