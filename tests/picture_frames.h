// The tool's built-in pictures (pictures.h) as the tests' frames.
#pragma once

#include <cstring>

#include "frames.h"
#include "pictures.h"

inline testing_frames::Frame FrameOf(const Image& image) {
  testing_frames::Frame f(image.width, image.height);
  for (int32_t y = 0; y < image.height; ++y)
    std::memcpy(f.at(0, y), image.at(0, y), static_cast<size_t>(image.width) * 3);
  return f;
}
