// A small frei0r host for the tests: the built mirol_peel.so opened with
// dlopen and its interface resolved by name, as an editor opens it, and the
// frame the transition must draw, rendered by the plain reference.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <frei0r.h>
}

#include "frames.h"

namespace frei0r_host {

struct Plugin {
  void* handle = nullptr;
  std::string error;  // why opening failed, empty when every function was found
  int (*init)() = nullptr;
  void (*deinit)() = nullptr;
  void (*get_plugin_info)(f0r_plugin_info_t*) = nullptr;
  void (*get_param_info)(f0r_param_info_t*, int) = nullptr;
  f0r_instance_t (*construct)(unsigned int, unsigned int) = nullptr;
  void (*destruct)(f0r_instance_t) = nullptr;
  void (*set_param_value)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*get_param_value)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*,
                  uint32_t*) = nullptr;

  explicit Plugin(const std::string& path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
};

// The build's mirol_peel.so, opened once per test program.
const Plugin& PeelPlugin();

// The optionFlags bit that a corner name stands for, 0 for any other name.
uint32_t CornerBit(const std::string& name);

// The frame the transition must draw from two inputs of `channels` (3 or 4)
// bytes per pixel, tightly packed, top row first: their first three bytes as
// a 24-bit frame, rendered whole by the reference at the given single-
// precision progress.
testing_frames::Frame ReferenceFrame(const uint8_t* first, const uint8_t* second, int channels,
                                     int32_t width, int32_t height, float progress,
                                     uint32_t cornerBit, bool reverse);

// The same frame in the smooth style with the given shadow, drawn by the
// smooth renderer linked into the test.
testing_frames::Frame SmoothFrame(const uint8_t* first, const uint8_t* second, int channels,
                                  int32_t width, int32_t height, float progress,
                                  uint32_t cornerBit, bool reverse, float shadow);

// Empty when the first three bytes of every pixel of `got` (channels bytes
// per pixel, packed) equal the reference frame and, with four channels,
// every alpha byte is 255; otherwise where and how the first pixel differs.
std::string CompareWithReference(const uint8_t* got, int channels,
                                 const testing_frames::Frame& want);

}  // namespace frei0r_host
