/*
 * Opens the built plug-in through dlopen and gives the tests frames to judge its output by. A
 * Plugin resolves the entry points and initialises the library, or leaves the reason in error,
 * which callers must check before calling through the pointers. SmoothFrame and ReferenceFrame
 * repack both inputs as 24-bit frames and render them with the smooth or the reference renderer;
 * CompareWithReference then checks packed output against such a frame, pixel by pixel.
 */
#include "frei0r_host.h"

#include "smooth_effect.h"

#include <dlfcn.h>

#include <cstring>
#include <sstream>

namespace frei0r_host {
namespace {

// F is deduced from the pointer field passed in, so each lookup is cast to that field's own
// signature. Only the first missing name is kept; later failures leave error as it is.
template <typename F>
void Resolve(void* handle, const char* name, F*& function, std::string& error) {
  function = reinterpret_cast<F*>(dlsym(handle, name));
  if (!function && error.empty()) error = std::string("missing ") + name;
}

}  // namespace

Plugin::Plugin(const std::string& path) {
  // RTLD_NOW makes unresolved functions fail here, not at their first call; RTLD_LOCAL keeps the
  // library's symbols out of lookups by objects loaded later.
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    error = dlerror();
    return;
  }
  Resolve(handle, "f0r_init", init, error);
  Resolve(handle, "f0r_deinit", deinit, error);
  Resolve(handle, "f0r_get_plugin_info", get_plugin_info, error);
  Resolve(handle, "f0r_get_param_info", get_param_info, error);
  Resolve(handle, "f0r_construct", construct, error);
  Resolve(handle, "f0r_destruct", destruct, error);
  Resolve(handle, "f0r_set_param_value", set_param_value, error);
  Resolve(handle, "f0r_get_param_value", get_param_value, error);
  Resolve(handle, "f0r_update2", update2, error);
  // A library lacking one of the functions is not initialised, though it stays open until the
  // destructor.
  if (error.empty()) init();
}

Plugin::~Plugin() {
  if (!handle) return;
  if (deinit) deinit();
  // The code of deinit lives in the library, so unloading has to come last.
  dlclose(handle);
}

const Plugin& PeelPlugin() {
  static const Plugin plugin(MIROL_PEEL_PLUGIN);
  return plugin;
}

uint32_t CornerBit(const std::string& name) {
  if (name == "top-right") return 0x10;
  if (name == "bottom-right") return 0x20;
  if (name == "top-left") return 0x40;
  if (name == "bottom-left") return 0x80;
  return 0;
}

namespace {

// The first three bytes of each packed pixel as a 24-bit frame.
testing_frames::Frame Packed24(const uint8_t* pixels, int channels, int32_t width, int32_t height) {
  testing_frames::Frame f(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      std::memcpy(f.at(x, y), pixels + (static_cast<size_t>(y) * width + x) * channels, 3);
  return f;
}

}  // namespace

testing_frames::Frame SmoothFrame(const uint8_t* first, const uint8_t* second, int channels,
                                  int32_t width, int32_t height, float progress,
                                  uint32_t cornerBit, bool reverse, float shadow) {
  testing_frames::Frame a = Packed24(first, channels, width, height);
  testing_frames::Frame b = Packed24(second, channels, width, height);
  testing_frames::Frame out(width, height);
  FrameFormat format{};
  format.frameWidth = width;
  ApplyParams p{};
  p.outputPixels = out.bytes.data();
  p.frameFormat = &format;
  p.firstSourcePixels = a.bytes.data();
  p.secondSourcePixels = b.bytes.data();
  p.optionFlags = cornerBit;
  p.reverseFlag = reverse ? 1 : 0;
  p.progress = progress;
  p.regionWidth = width;
  p.regionHeight = height;
  ApplySmoothEffect(1, &p, shadow);
  return out;
}

testing_frames::Frame ReferenceFrame(const uint8_t* first, const uint8_t* second, int channels,
                                     int32_t width, int32_t height, float progress,
                                     uint32_t cornerBit, bool reverse) {
  testing_frames::Frame a = Packed24(first, channels, width, height);
  testing_frames::Frame b = Packed24(second, channels, width, height);
  testing_frames::Frame out(width, height);
  testing_frames::Call call;
  call.optionFlags = cornerBit;
  call.reverseFlag = reverse ? 1 : 0;
  call.progressBits = testing_frames::BitsOf(progress);
  call.regionWidth = width;
  call.regionHeight = height;
  testing_frames::ApplyReference(call, out, a, b);
  return out;
}

std::string CompareWithReference(const uint8_t* got, int channels,
                                 const testing_frames::Frame& want) {
  for (int32_t y = 0; y < want.height; ++y)
    for (int32_t x = 0; x < want.width; ++x) {
      // got has no row padding, while want steps by its stride. With four channels and width 37,
      // pixel (0, 1) starts at byte 148 in got but at 112 in want, whose 111-byte rows are padded
      // to 112.
      const uint8_t* g = got + (static_cast<size_t>(y) * want.width + x) * channels;
      const uint8_t* w = want.bytes.data() + static_cast<size_t>(y) * want.stride + 3 * x;
      // With three channels g[3] must not be read: it is the next pixel's first byte, or past the
      // end at the last pixel.
      const bool opaque = channels == 3 || g[3] == 255;
      if (g[0] != w[0] || g[1] != w[1] || g[2] != w[2] || !opaque) {
        std::ostringstream s;
        s << "pixel (" << x << ", " << y << "): expected " << int(w[0]) << ',' << int(w[1]) << ','
          << int(w[2]);
        if (channels == 4) s << ",255";
        s << " got " << int(g[0]) << ',' << int(g[1]) << ',' << int(g[2]);
        if (channels == 4) s << ',' << int(g[3]);
        return s.str();
      }
    }
  return {};
}

}  // namespace frei0r_host
