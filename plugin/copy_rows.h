// Copying a rectangle between host frames of the same layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies the rectangle's rows, 3 * regionWidth bytes each; the rest of every
// row, alignment bytes included, is left alone.
inline void CopyRows(uint8_t* to, const uint8_t* from, int32_t regionWidth, int32_t regionHeight,
                     int32_t rowStride) {
  const size_t rowBytes = regionWidth > 0 ? static_cast<size_t>(regionWidth) * 3 : 0;
  for (int32_t r = 0; r < regionHeight; ++r) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(r) * rowStride;
    std::memcpy(to + at, from + at, rowBytes);
  }
}
