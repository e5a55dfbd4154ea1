// Picture conversion on libswscale (inside media/ only): formats, sizes,
// fitting and colour matrices in one step.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <string>

#include "fit.h"

struct SwsContext;

namespace media {

// A matrix (AVColorSpace) and a range: how YUV samples map to RGB.
struct Colour {
  int matrix = AVCOL_SPC_BT470BG;
  bool full = false;
  bool operator==(const Colour& o) const { return matrix == o.matrix && full == o.full; }
};

bool IsRgb(AVPixelFormat format);

// Players take an untagged matrix to be BT.709 for HD sizes and BT.601 below.
int GuessMatrix(int height);

Colour ColourOf(AVPixelFormat format, AVColorSpace space, AVColorRange range, int height);

// One scaler, kept from picture to picture while the formats stay the same.
class Converter {
 public:
  Converter() = default;
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // src in its own format and colour into dst planes of dstFormat, dstWidth x
  // dstHeight, fitted in displayed shape (srcAspect and dstAspect are the
  // two sides' sample aspect ratios); black where the source does not
  // reach. Returns "" or the reason.
  std::string Run(const uint8_t* const srcData[4], const int srcLinesize[4], int srcWidth, int srcHeight,
                  AVPixelFormat srcFormat, Colour srcColour, uint8_t* const dstData[4], const int dstLinesize[4],
                  int dstWidth, int dstHeight, AVPixelFormat dstFormat, Colour dstColour, Fit fit,
                  double srcAspect = 1, double dstAspect = 1);

 private:
  SwsContext* sws_ = nullptr;
};

}  // namespace media
