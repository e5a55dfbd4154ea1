// The page peel drawn on frames in the layouts MLT hands a transition: the
// drawing half of the native MLT transition, with no MLT type in it, so that
// the tests can drive it on frames of their own.
//
// Layouts (MLT's, rows top first, no padding between rows unless a plane's
// stride says so):
//   kRgb      3 bytes a pixel, R G B.
//   kRgba     4 bytes a pixel, R G B A.
//   kYuv422   packed 4:2:2, Y0 U Y1 V for each pair of pixels (even width).
//   kYuv420p  three planes: Y at full size, then U and V, each
//             chromaWidth x chromaHeight samples (MLT's own sizes for them).
//
// RGB and RGBA frames are drawn by the exact renderer (or the smooth style)
// straight on MLT's buffers: the exact style's colour bytes are those of the
// frame entry's 24-bit frame, and every alpha byte written is 255 (the inputs'
// alpha is never read).
//
// YUV frames: each plane is drawn on its own, at its own resolution, with the
// same peel (fold line, curl, corner and timing are all set by the plane's
// size in the same way, so the chroma planes' peel lies where the luma's does,
// to within a chroma sample). The exact style draws each plane with the
// renderer built for planes (plane_peel.h; 4:2:2 split into planes and joined
// again). The smooth style draws 3-byte pixels, so each sample is turned into
// one and back:
//   luma:   the pixel (Y, 0, 0), the result's first byte.
//   chroma: the pixel (C - 128 above neutral, 128 - C below it, 0), the
//           result 128 + first byte - second byte.
// Both give the exact style the same samples. The renderers only copy bytes,
// average them with weights that sum to one (the smooth style), multiply them
// by the shadow's factor, or darken the back of the sheet by lowering each
// byte by the curl's shade s (0 to 40 levels) and flooring it at 0, which the
// plane renderer does to luma and, towards 128, to chroma. So, relative to
// the RGB frame:
//   - copied and averaged samples are the same operations on Y, U and V;
//   - the back of the sheet: Y drops by s levels, floored at 0 (the RGB frame
//     drops R, G and B by s, floored at 0; on limited-range video s levels of
//     luma are a little more than s levels of RGB, and values below 16 show as
//     black), and U and V move s levels towards neutral, stopping at 128, so
//     the colour greys as it darkens instead of shifting hue (lowering U and V
//     themselves would tint it green);
//   - the smooth style's shadow scales Y, and U and V around 128, by its
//     factor, as scaling R, G and B scales the colour.
//
// Every output byte is written; the output must overlap neither input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame.h"

namespace mirol_mlt {

enum class Layout : uint8_t { kRgb, kRgba, kYuv422, kYuv420p };

// One frame: `width` x `height` pixels in `layout`. Packed layouts use
// plane[0] and stride[0] (bytes from one row to the next); kYuv420p uses all
// three planes, the chroma planes chromaWidth x chromaHeight samples.
struct Picture {
  Layout layout = Layout::kRgb;
  int32_t width = 0, height = 0;
  int32_t chromaWidth = 0, chromaHeight = 0;  // kYuv420p only
  uint8_t* plane[3] = {nullptr, nullptr, nullptr};
  int32_t stride[3] = {0, 0, 0};
};

// What one frame shows, as the frame interface takes it (frame.h): progress
// in single precision, 0 the outgoing picture, 1 the incoming one; rollback
// is the reverse option (the incoming picture rolls down over the outgoing
// one).
struct PeelFrame {
  float progress = 0.0f;
  mirol::Corner corner = mirol::kDefaultCorner;
  bool rollback = false;
  bool smooth = false;
  float shadow = mirol::kDefaultShadow;  // the smooth style's, 0 to 1
  // The smooth style aimed (frame.h's PeelRequest): the fold travelling at
  // angle degrees, the curl's radius a fraction of the diagonal (0: the
  // corner's curl). Each plane of YUV video takes the picture's geometry.
  bool aimed = false;
  float angle = 0.0f;
  float radius = 0.0f;
};

// Runs job(0) .. job(count - 1), in any order and possibly at once, and
// returns when all are done.
using JobRunner = void (*)(int count, void (*job)(int index, void* context), void* context);
void RunInTurn(int count, void (*job)(int index, void* context), void* context);

// Working frames kept from one frame to the next, so that a frame costs no
// allocation once the first of its size is drawn. One Scratch serves one
// frame at a time.
struct Scratch {
  std::vector<uint8_t> frames[3][3];  // per plane: outgoing, incoming, output
  std::vector<uint8_t> rows;          // 4:2:2 rows split into planes
  std::vector<uint8_t> planar[3];     // 4:2:2 frames split into planes, exact style
};

// Whether frames of this size can be drawn in this layout (the renderer's
// limits; kYuv422 also needs an even width).
bool CanDraw(Layout layout, int32_t width, int32_t height);

// Draws the frame into `output`; all three pictures share layout and size.
// Returns false when working memory could not be had; `output` then holds the
// outgoing picture.
bool DrawPeel(const PeelFrame& frame, const Picture& outgoing, const Picture& incoming,
              const Picture& output, Scratch& scratch, JobRunner runner = RunInTurn);

}  // namespace mirol_mlt
