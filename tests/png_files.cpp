/*
 * Moves pictures between PNG files and packed 8-bit RGB or RGBA bytes through libpng's simplified
 * API, returning an empty string on success and otherwise the path with libpng's message.
 */
#include "png_files.h"

#include <png.h>

#include <cstring>

namespace png_files {

std::string Write(const std::string& path, const Picture& picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = picture.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // The row stride of 0 tells libpng that rows follow each other without padding, so bytes must
  // hold width * height * channels values.
  if (!png_image_write_to_file(&image, path.c_str(), 0, picture.bytes.data(), 0, nullptr))
    return path + ": " + image.message;
  return {};
}

std::string Read(const std::string& path, Picture& picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return path + ": " + image.message;
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // Set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format; libpng then
  // converts grey or palette files to it.
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  picture.width = static_cast<int32_t>(image.width);
  picture.height = static_cast<int32_t>(image.height);
  picture.channels = alpha ? 4 : 3;
  picture.bytes.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, picture.bytes.data(), 0, nullptr)) {
    const std::string message = path + ": " + image.message;
    png_image_free(&image);
    return message;
  }
  return {};
}

}  // namespace png_files
