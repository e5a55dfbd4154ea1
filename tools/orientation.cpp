/*
 * Reads the orientation tag out of an EXIF block with libexif and rearranges pixels to match it.
 * ExifOrientation falls back to 1 whenever the tag cannot be read, and Upright returns its input
 * unchanged for 1, so the result of one can go straight into the other.
 */
#include "orientation.h"

#include <cstring>

#include <libexif/exif-data.h>

int ExifOrientation(const std::vector<uint8_t>& exif) {
  static const uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  // Also guards the 6-byte memcmp below against reading past a short block.
  if (exif.size() < 8) return 1;
  // libexif reads an APP1 payload; give the bare TIFF data its header.
  std::vector<uint8_t> block;
  const bool hasHeader = std::memcmp(exif.data(), kHeader, 6) == 0;
  if (!hasHeader) block.assign(kHeader, kHeader + 6);
  block.insert(block.end(), exif.begin(), exif.end());

  ExifData* data = exif_data_new();
  if (data == nullptr) return 1;
  // Read the tags as they are: no repairs, no defaults filled in.
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data, block.data(), static_cast<unsigned int>(block.size()));
  int orientation = 1;
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data != nullptr &&
      entry->size >= 2) {
    // The bytes are in the byte order the TIFF data declares, and must be read before the unref
    // below frees the entry.
    const int value = exif_get_short(entry->data, exif_data_get_byte_order(data));
    if (value >= 1 && value <= 8) orientation = value;
  }
  exif_data_unref(data);
  return orientation;
}

Image Upright(Image stored, int orientation) {
  if (orientation < 2 || orientation > 8) return stored;
  const int32_t w = stored.width, h = stored.height;
  const bool swaps = orientation >= 5;
  Image shown(swaps ? h : w, swaps ? w : h);
  for (int32_t y = 0; y < shown.height; ++y) {
    for (int32_t x = 0; x < shown.width; ++x) {
      // The stored pixel that shows at (x, y).
      int32_t sx = x, sy = y;
      // Maps backwards, from shown to stored, so each shown pixel is filled exactly once. With a
      // stored 4 x 3 picture and orientation 6, the shown one is 3 x 4 and its (0, 0) reads stored
      // (0, 2): the bottom-left corner moves to the top left, a clockwise turn.
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
      }
      std::memcpy(shown.at(x, y), stored.at(sx, sy), 3);
    }
  }
  return shown;
}
