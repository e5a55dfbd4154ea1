// libFuzzer target for the command-line tool's picture loading: any bytes
// through LoadImageMemory, as a PNG or JPEG file would reach it. AddressSanitizer
// stops any read or write outside a buffer; the target checks that every
// outcome is clean: a picture within the size limit whose pixel buffer
// holds exactly its pixels, or a one-line reason. A picture's EXIF block
// goes through the orientation reading and the turn upright as well.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "image_load.h"
#include "orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const LoadResult result = LoadImageMemory(data, size);
  if (result.ok()) {
    const Image& image = result.image;
    const bool sized = image.width >= 1 && image.height >= 1 && image.width <= kMaxPictureSide &&
                       image.height <= kMaxPictureSide &&
                       image.rgb.size() == static_cast<size_t>(image.width) * image.height * 3;
    if (!sized) {
      std::fprintf(stderr, "picture of %dx%d with %zu bytes of pixels\n", image.width, image.height,
                   image.rgb.size());
      std::abort();
    }
    const int orientation = ExifOrientation(result.exif);
    const Image upright = Upright(image, orientation);
    const bool turned = orientation >= 5 ? upright.width == image.height && upright.height == image.width
                                         : upright.width == image.width && upright.height == image.height;
    if (orientation < 1 || orientation > 8 || !turned || upright.rgb.size() != image.rgb.size()) {
      std::fprintf(stderr, "orientation %d turned %dx%d into %dx%d\n", orientation, image.width, image.height,
                   upright.width, upright.height);
      std::abort();
    }
  } else if (result.error.find('\n') != std::string::npos) {
    std::fprintf(stderr, "reason over several lines: %s\n", result.error.c_str());
    std::abort();
  }
  return 0;
}
