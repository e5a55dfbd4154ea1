// How a frame goes from any host to either renderer.
//
// Every host (the module's entries, the frei0r and MLT transitions, the
// command-line tool and its join, the benchmarks, the fuzzers) describes its
// frames as FrameViews and the frame it wants as a PeelRequest, and calls
// DrawFrame. DrawFrame settles what needs no geometry, in this order:
//   1. progress exactly 0 (either sign), below 0 or NaN: the first source;
//      exactly 1 or above: the second source (decided on the bit pattern, so
//      -0.0 is the first frame and only +1.0 exactly is the last);
//   2. reverse: the peel runs backwards with the sources' roles swapped, its
//      percent 100 less progress * 100, rounded again in single precision;
//   3. no corner: the whole frame shows the outgoing image;
//   4. otherwise the chosen style draws the peel from the corner:
//        exact   render_peel.h, the module's frame, defined to the byte;
//        smooth  smooth_render.h, each pixel averaged over its area, a shadow.
// The end frames and the outgoing image are copied; nothing else is drawn.
//
// Buffers. A view's pixels point to the first byte of its first stored row;
// stored row r begins r * rowStride bytes after it, pixel k of a row
// k * pixelBytes bytes into the row. A pixel is
//   3 bytes: three colour bytes, moved and averaged as they are (the module's
//            B G R, a host's R G B: the renderers never tell them apart);
//   4 bytes: three colour bytes and an alpha byte that is never read and is
//            written as 255;
//   1 byte:  one sample of a plane of YUV video, luma or (PeelRequest::chroma)
//            chroma (plane_peel.h says how the back of the sheet darkens it).
// The three views of a call share width, height, rowStride and pixelBytes;
// the sources are only read, the output only written (every byte of its
// pixels, none of the bytes between rows), and the output overlaps neither
// source. Row 0 is the top of the picture as the corner names see it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirol {

template <class Byte>
struct PixelsView {
  Byte* pixels = nullptr;
  int32_t width = 0, height = 0;
  int32_t rowStride = 0;   // bytes from one stored row to the next
  int32_t pixelBytes = 3;  // 1, 3 or 4
};
using FrameView = PixelsView<uint8_t>;         // an output
using SourceView = PixelsView<const uint8_t>;  // a source, only read

enum class Style : uint8_t { kExact, kSmooth };

// The corner the peel starts from, as seen on the picture (row 0 at the
// top). The module's option bits name them in this order.
enum class Corner : uint8_t { kTopRight, kBottomRight, kTopLeft, kBottomLeft, kNone };

struct CornerName {
  const char* name;
  Corner corner;
};
constexpr CornerName kCornerNames[] = {
    {"top-right", Corner::kTopRight},
    {"bottom-right", Corner::kBottomRight},
    {"top-left", Corner::kTopLeft},
    {"bottom-left", Corner::kBottomLeft},
};
// The corner every host offers first.
constexpr Corner kDefaultCorner = Corner::kTopLeft;

// "?" for kNone.
constexpr const char* CornerNameOf(Corner corner) {
  for (const CornerName& c : kCornerNames)
    if (c.corner == corner) return c.name;
  return "?";
}

// Strength of the smooth style's shadow that hosts offer first.
constexpr float kDefaultShadow = 0.5f;

struct PeelRequest {
  float progress = 0.0f;  // 0 the first source .. 1 the second, single precision
  bool reverse = false;   // play backwards with the sources' roles swapped
  Corner corner = kDefaultCorner;
  Style style = Style::kExact;
  float shadow = kDefaultShadow;  // the smooth style's shadow, 0 (none) to 1, clamped
  bool chroma = false;            // 1-byte pixels only: the plane is chroma, not luma
  // The smooth style aimed (smooth_render.h): with `aimed` the fold line
  // travels at `angle` degrees (any finite value, taken modulo 360; x to the
  // right, y downwards) instead of from the corner, and a `radius` from 0
  // to 0.5 (a fraction of the diagonal, 0 excluded) holds the curl's radius
  // constant instead of the module's. Without either the frame is the
  // corner's, byte for byte; a radius alone peels in the corner's
  // direction. The exact style draws the module's fold and ignores both.
  bool aimed = false;
  float angle = 0.0f;
  float radius = 0.0f;  // 0 (or outside (0, 0.5], or NaN): the module's curl
  // The size of the picture that a plane of samples stands for (a chroma
  // plane of 4:2:2 video is half as wide as its picture), so that the aimed
  // geometry, laid out in the picture's own pixels, lands on the plane where
  // it lands on the others; 0 for a frame that is the picture itself.
  int32_t pictureWidth = 0, pictureHeight = 0;
};

// Whether a request asks the smooth style for the aimed geometry.
// An angle that is not finite aims nothing.
constexpr bool AimedRequest(const PeelRequest& r) {
  return (r.aimed && r.angle - r.angle == 0.0f) || (r.radius > 0.0f && r.radius <= 0.5f);
}

// What a frame shows, settled before any pixel is touched.
struct FramePlan {
  enum Kind : uint8_t {
    kFirstSource,   // the first source as it is
    kSecondSource,  // the second source as it is
    kOutgoing,      // the outgoing image: the first source, or the second when reversed
    kPeel,          // the peel drawn by the style
  } kind = kFirstSource;
  bool reversed = false;     // kOutgoing and kPeel: the sources trade roles
  float peelPercent = 0.0f;  // kPeel: the renderers' two reals
  float curlDegrees = 0.0f;
  int32_t peelCorner = 0;    // kPeel: the renderers' PeelCorner (render_peel.h), 1 to 4
};

FramePlan PlanFrame(const PeelRequest& request);

// A style's renderer for one pixel size: draws stored rows rowFrom..rowTo-1
// of the peel the plan settled, outgoing lifting off incoming.
using PeelRenderer = void (*)(const FramePlan& plan, const PeelRequest& request,
                              const uint8_t* outgoing, const uint8_t* incoming,
                              const FrameView& output, int32_t rowFrom, int32_t rowTo);

// The renderers DrawFrame may call; null where a host links none. Each table
// is defined in a file of its own, so that a host links only the renderers
// its table names: the module's entries name only the exact style's at 3
// bytes a pixel.
struct Renderers {
  PeelRenderer exactLuma, exactChroma, exactRgb, exactRgba;  // 1, 1, 3 and 4 bytes
  PeelRenderer smoothRgb, smoothRgba;                         // 3 and 4 bytes
};
extern const Renderers kEveryRenderer;  // frame_renderers.cpp
extern const Renderers kExactRgb;       // frame_exact_rgb.cpp

// Draws the requested frame into output. Returns false, writing nothing,
// when the views disagree (sizes, row strides, pixel sizes) or no renderer
// of the style draws pixels of that size (the smooth style draws 3 and 4).
// Views of no pixels (width or height 0 or below) are drawn as nothing.
bool DrawFrame(const PeelRequest& request, const SourceView& first, const SourceView& second,
               const FrameView& output, const Renderers& renderers = kEveryRenderer);

// Only stored rows firstRow .. firstRow + rowCount - 1 of the same frame
// (rows outside the frame left out), so that bands of one frame can be drawn
// at once on separate threads. The exact renderer draws whole frames only:
// with the exact style a peel is drawn only for the whole frame's rows
// (false for any other band).
bool DrawFrameRows(const PeelRequest& request, const SourceView& first, const SourceView& second,
                   const FrameView& output, int32_t firstRow, int32_t rowCount,
                   const Renderers& renderers = kEveryRenderer);

// The largest frame the renderers address: every byte offset into a frame,
// rowStride * rows of them, lies below 2^31, as the lanes hold them as signed
// 32-bit values.
constexpr int64_t kMaxFrameBytes = INT32_MAX;

// Rows of 3 * width bytes padded to a multiple of 4: the module's layout,
// which the tool and join use too.
constexpr int32_t PaddedRowStride(int32_t width) { return 4 * ((3 * width + 3) / 4); }

// Whether a frame of width x height pixels is within that limit: in the
// padded 24-bit layout, or with pixelBytes 4 in rows of 4 * width bytes.
// Every host the project owns refuses any other size before allocating a
// frame.
constexpr bool FrameWithinRenderer(int64_t width, int64_t height, int32_t pixelBytes = 3) {
  if (width < 1 || height < 1 || width > kMaxFrameBytes / pixelBytes || height > kMaxFrameBytes)
    return false;
  const int64_t rowStride = pixelBytes == 4 ? 4 * width : 4 * ((3 * width + 3) / 4);
  return rowStride <= kMaxFrameBytes / height;
}

}  // namespace mirol
