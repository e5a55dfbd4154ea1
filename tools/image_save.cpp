/*
 * Encodes rows of RGB bytes as a PNG through libpng and turns libpng's errors into a false return
 * with a reason. WritePng hands a PngWrite to Encode, which registers it as both libpng's I/O
 * pointer and its error pointer. A failed write in WriteData or FlushData calls png_error, which
 * lands in WriteError; that stores the message and jumps back into Encode, which frees the libpng
 * structs. WritePng then copies the message into error.
 */
#include "image_save.h"

#include <csetjmp>
#include <cerrno>
#include <cstring>
#include <vector>

#include <png.h>

namespace {

struct PngWrite {
  std::FILE* out;
  // A plain array rather than a string, so the message can be stored without allocating just
  // before the jump; longer text is cut to 255 characters.
  char message[256];
};

void WriteData(png_structp png, png_bytep data, png_size_t length) {
  auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, w->out) != length) png_error(png, std::strerror(errno));
}

void FlushData(png_structp png) {
  auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
  if (std::fflush(w->out) != 0) png_error(png, std::strerror(errno));
}

void WriteError(png_structp png, png_const_charp message) {
  auto* w = static_cast<PngWrite*>(png_get_error_ptr(png));
  std::snprintf(w->message, sizeof w->message, "%s", message);
  // libpng requires an error handler never to return, so control leaves by the jump to Encode's
  // setjmp.
  png_longjmp(png, 1);
}

// Without a handler of its own libpng would print warnings to stderr.
void WriteWarning(png_structp, png_const_charp) {}

bool Encode(PngWrite& w, const uint8_t* rgb, int32_t width, int32_t height, size_t rowStride,
            PngCompression compression) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, WriteError, WriteWarning);
  if (png == nullptr) {
    std::snprintf(w.message, sizeof w.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(w.message, sizeof w.message, "out of memory");
    return false;
  }
  // Both pointers are set before this point and not changed after it, so their values still hold
  // when a jump arrives. Keep objects with destructors out of the code below: the jump would skip
  // them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &w, WriteData, FlushData);
  // Frames are written by the dozen: by default a fast zlib level with two
  // cheap row filters keeps encoding from dominating the run at little cost
  // in size.
  switch (compression) {
    case PngCompression::kFast:
      png_set_compression_level(png, 1);
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
      break;
    case PngCompression::kDefault:
      png_set_compression_level(png, 3);
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
      break;
    case PngCompression::kBest:
      png_set_compression_level(png, 9);
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
      break;
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (int32_t y = 0; y < height; ++y)
    png_write_row(png, rgb + static_cast<size_t>(y) * rowStride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool PngCompressionNamed(const std::string& name, PngCompression& compression) {
  if (name == "fast") compression = PngCompression::kFast;
  else if (name == "default") compression = PngCompression::kDefault;
  else if (name == "best") compression = PngCompression::kBest;
  else return false;
  return true;
}

// The stream stays open and belongs to the caller, who must still flush it and check for errors,
// since bytes may remain buffered after true is returned.
bool WritePng(std::FILE* out, const uint8_t* rgb, int32_t width, int32_t height, size_t rowStride,
              std::string& error, PngCompression compression) {
  PngWrite w{out, {}};
  if (!Encode(w, rgb, width, height, rowStride, compression)) {
    error = w.message;
    return false;
  }
  return true;
}
