// The references the native MLT transition's frames are held to: the frame
// entry's frame by the plain reference, and a per-pixel YUV rendering built
// on it, for the drawing's tests and the tests in melt.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "frames.h"
#include "host_records.h"
#include "peel_frames.h"

namespace mlt_test {

using mirol_mlt::Layout;
using mirol_mlt::Picture;
using testing_frames::Frame;

struct PeelCase {
  int32_t width, height;
  const char* corner;
  float progress;
  bool rollback;
};

inline std::string Describe(const PeelCase& c) {
  std::ostringstream s;
  s << c.width << "x" << c.height << " " << c.corner << " progress " << c.progress
    << (c.rollback ? " rollback" : "");
  return s.str();
}

inline mirol::Corner CornerNamed(const char* name) {
  for (const mirol::CornerName& c : mirol::kCornerNames)
    if (std::strcmp(name, c.name) == 0) return c.corner;
  return mirol::Corner::kNone;
}

// What the frame interface settles for the case: the renderers' reals, the
// sources' roles and PeelCorner.
inline mirol::FramePlan PlanOf(const PeelCase& c) {
  mirol::PeelRequest request;
  request.progress = c.progress;
  request.reverse = c.rollback;
  request.corner = CornerNamed(c.corner);
  return mirol::PlanFrame(request);
}

// The module's option bit for the corner, for the reference's record.
inline uint32_t CornerBit(const char* name) { return OptionBitOf(CornerNamed(name)); }

// The frame entry's frame for two packed frames of 3 or 4 bytes a pixel, by
// the plain reference, as packed 3-byte rows.
inline std::vector<uint8_t> ReferenceRgb(const uint8_t* first, const uint8_t* second, int channels,
                                         const PeelCase& c) {
  Frame a(c.width, c.height), b(c.width, c.height), out(c.width, c.height);
  for (int32_t y = 0; y < c.height; ++y)
    for (int32_t x = 0; x < c.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * c.width + x) * channels;
      std::memcpy(a.at(x, y), first + at, 3);
      std::memcpy(b.at(x, y), second + at, 3);
    }
  testing_frames::Call call;
  call.optionFlags = CornerBit(c.corner);
  call.reverseFlag = c.rollback ? 1 : 0;
  call.progressBits = testing_frames::BitsOf(c.progress);
  call.regionWidth = c.width;
  call.regionHeight = c.height;
  testing_frames::ApplyReference(call, out, a, b);
  std::vector<uint8_t> packed(static_cast<size_t>(3) * c.width * c.height);
  for (int32_t y = 0; y < c.height; ++y)
    std::memcpy(packed.data() + static_cast<size_t>(3) * c.width * y, out.at(0, y),
                static_cast<size_t>(3) * c.width);
  return packed;
}

// The per-pixel YUV rendering: the reference renderer, run on probe frames
// whose pixels name their own place and picture, tells for each pixel of a
// plane which sample it shows and by how many levels the back of the sheet
// darkens it; the sample is then darkened by the YUV rule, luma towards 0 and
// chroma towards 128.
struct ProbeResult {
  bool outgoing;
  int32_t x, y, shade;
};

constexpr int kProbeBase = 41;  // above the deepest shade, so no probe byte floors at 0

inline std::vector<ProbeResult> Probe(int32_t w, int32_t h, const PeelCase& c) {
  EXPECT_LE(std::max(w, h), 255 - kProbeBase) << "probe frames name places in a byte";
  std::vector<uint8_t> outgoing(static_cast<size_t>(3) * w * h), incoming(outgoing.size());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* a = outgoing.data() + (static_cast<size_t>(y) * w + x) * 3;
      uint8_t* b = incoming.data() + (static_cast<size_t>(y) * w + x) * 3;
      a[0] = b[0] = static_cast<uint8_t>(x + kProbeBase);
      a[1] = b[1] = static_cast<uint8_t>(y + kProbeBase);
      a[2] = 255;  // the picture: 255 outgoing, 127 incoming, less the shade
      b[2] = 127;
    }
  PeelCase plane = c;
  plane.width = w;
  plane.height = h;
  const std::vector<uint8_t> drawn = ReferenceRgb(outgoing.data(), incoming.data(), 3, plane);
  std::vector<ProbeResult> result(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < result.size(); ++i) {
    const uint8_t* p = drawn.data() + 3 * i;
    const bool isOutgoing = p[2] > 191;
    const int32_t shade = (isOutgoing ? 255 : 127) - p[2];
    result[i] = {isOutgoing, p[0] + shade - kProbeBase, p[1] + shade - kProbeBase, shade};
  }
  return result;
}

inline uint8_t Darken(uint8_t v, int32_t shade, bool chroma) {
  if (!chroma) return static_cast<uint8_t>(std::max(0, v - shade));
  if (v > 128) return static_cast<uint8_t>(std::max(128, v - shade));
  return static_cast<uint8_t>(std::min(128, v + shade));
}

// One plane: samples at base[y * stride + x * step].
struct PlaneRef {
  const uint8_t* base;
  int32_t step, stride, width, height;
  uint8_t at(int32_t x, int32_t y) const {
    return base[static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x) * step];
  }
};

inline std::vector<PlaneRef> Planes(const Picture& p) {
  if (p.layout == Layout::kYuv420p)
    return {{p.plane[0], 1, p.stride[0], p.width, p.height},
            {p.plane[1], 1, p.stride[1], p.chromaWidth, p.chromaHeight},
            {p.plane[2], 1, p.stride[2], p.chromaWidth, p.chromaHeight}};
  return {{p.plane[0], 2, 2 * p.width, p.width, p.height},
          {p.plane[0] + 1, 4, 2 * p.width, p.width / 2, p.height},
          {p.plane[0] + 3, 4, 2 * p.width, p.width / 2, p.height}};
}

// Empty when planes 0 .. planes - 1 of `got` (Y, U, V) are the per-pixel
// rendering, else where the first sample differs.
inline std::string CompareYuv(const Picture& got, const Picture& outgoing, const Picture& incoming,
                              const PeelCase& c, int planes = 3) {
  const auto out = Planes(got), a = Planes(outgoing), b = Planes(incoming);
  const char* names[] = {"Y", "U", "V"};
  for (int plane = 0; plane < planes; ++plane) {
    const int32_t w = out[plane].width, h = out[plane].height;
    if (w == 0 || h == 0) continue;
    const std::vector<ProbeResult> probe = Probe(w, h, c);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const ProbeResult& r = probe[static_cast<size_t>(y) * w + x];
        const PlaneRef& from = r.outgoing ? a[plane] : b[plane];
        const uint8_t want = Darken(from.at(r.x, r.y), r.shade, plane > 0);
        if (out[plane].at(x, y) != want) {
          std::ostringstream s;
          s << names[plane] << " sample (" << x << ", " << y << "): expected " << int(want) << " ("
            << (r.outgoing ? "outgoing" : "incoming") << " (" << r.x << ", " << r.y << ") shade "
            << r.shade << ") got " << int(out[plane].at(x, y));
          return s.str();
        }
      }
  }
  return "";
}

}  // namespace mlt_test
