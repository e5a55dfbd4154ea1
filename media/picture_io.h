// Still pictures through FFmpeg's libraries: fitting one into another size,
// and a stream of raw RGB frames that describes itself (NUT).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fit.h"
#include "timeline.h"

namespace media {

// An 8-bit RGB picture (rows of 3 * width bytes) scaled into width x height
// by fit, black where it does not reach. Returns "" or the reason.
std::string FitPicture(const std::vector<uint8_t>& rgb, int sourceWidth, int sourceHeight, int width, int height,
                       Fit fit, std::vector<uint8_t>& out);

// rawvideo rgb24 frames in a NUT stream written to a pipe or file, which
// ffmpeg reads without being told the size or format.
class RawFrameStream {
 public:
  RawFrameStream();
  ~RawFrameStream();
  RawFrameStream(const RawFrameStream&) = delete;
  RawFrameStream& operator=(const RawFrameStream&) = delete;

  // Starts the stream on out: its header, for frames of width x height at
  // frameRate. Returns "" or the reason.
  std::string Open(std::FILE* out, int width, int height, Rational frameRate);
  // One frame whose rows lie rowStride bytes apart.
  std::string Write(const uint8_t* frame, int rowStride);
  // The stream's end.
  std::string Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace media
