// Reading and writing 8-bit PNG pictures for the tests that drive a real host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace png_files {

// A picture as tightly packed rows of 3 (RGB) or 4 (RGBA) bytes per pixel,
// top row first.
struct Picture {
  int32_t width = 0, height = 0, channels = 0;
  std::vector<uint8_t> bytes;
};

// Writes an RGB or RGBA picture; returns an error message, empty on success.
std::string Write(const std::string& path, const Picture& picture);

// Reads a PNG as RGB, or as RGBA when the file carries alpha. Returns an
// error message, empty on success.
std::string Read(const std::string& path, Picture& picture);

}  // namespace png_files
