/*
 * Turns a request and two source views into drawn rows, either by copying a source or by handing
 * the peel to a renderer. DrawFrame passes its whole height to DrawFrameRows, which checks the
 * shapes, picks the renderer, clamps the rows and asks PlanFrame what the frame shows. Only a plan
 * of kPeel reaches the renderer; the other kinds end in CopyRows. No state is kept between calls.
 */
#include "frame.h"

#include <algorithm>
#include <cstring>

#include "render_peel.h"

namespace mirol {
namespace {

// The renderers' PeelCorner for each Corner: the mirroring of the stored
// frame that brings the corner to the renderers' own, top-right.
int32_t PeelCornerOf(Corner corner) {
  switch (corner) {
    case Corner::kTopRight: return kPeelAsStored;
    case Corner::kBottomRight: return kPeelMirrorRows;
    case Corner::kTopLeft: return kPeelMirrorColumns;
    case Corner::kBottomLeft: return kPeelMirrorBoth;
    case Corner::kNone: break;
  }
  // 0 lies outside the renderers' corners 1 to 4, and PlanFrame reads it as a plan to copy the
  // outgoing image.
  return 0;
}

#include "opaque_pixels.h"

// Rows [rowFrom, rowTo) of a source copied into the output; 4-byte pixels
// with their alpha byte set to 255. A source that is the output itself (a
// host drawing in place) keeps its colour bytes.
void CopyRows(const SourceView& from, const FrameView& to, int32_t rowFrom, int32_t rowTo) {
  const size_t pixels = static_cast<size_t>(to.width);
  for (int32_t y = rowFrom; y < rowTo; ++y) {
    // Widened before the multiplication, so the product is not formed in 32 bits.
    const ptrdiff_t at = static_cast<ptrdiff_t>(y) * to.rowStride;
    // Pixels of 4 bytes are rewritten even in place, because their alpha must still become 255;
    // for other sizes a copy onto itself is skipped, as memcpy must not be given overlapping
    // ranges.
    if (to.pixelBytes == 4)
      CopyOpaque(from.pixels + at, to.pixels + at, pixels);
    else if (from.pixels != to.pixels)
      std::memcpy(to.pixels + at, from.pixels + at, pixels * static_cast<size_t>(to.pixelBytes));
  }
}

template <class A, class B>
bool SameShape(const A& a, const B& b) {
  return a.width == b.width && a.height == b.height && a.rowStride == b.rowStride &&
         a.pixelBytes == b.pixelBytes;
}

}  // namespace

FramePlan PlanFrame(const PeelRequest& request) {
  FramePlan plan;
  const float progress = request.progress;
  uint32_t progressBits;
  // The mask below drops the sign bit, so both zeros match, and the negated comparison also
  // catches NaN, which compares false with everything.
  std::memcpy(&progressBits, &progress, sizeof progressBits);
  // Outside 0..1 the renderers would be handed a percent they cannot draw.
  if ((progressBits & 0x7FFFFFFFu) == 0 || !(progress > 0.0f)) {
    plan.kind = FramePlan::kFirstSource;
    return plan;
  }
  if (progressBits == 0x3F800000u || progress > 1.0f) {
    plan.kind = FramePlan::kSecondSource;
    return plan;
  }
  plan.reversed = request.reverse;
  // Progress 0.25 gives 25 percent and a curl of 95 degrees; reversed, it gives 75 percent and 145
  // degrees.
  plan.peelPercent = progress * 100.0f;
  if (plan.reversed) plan.peelPercent = 100.0f - plan.peelPercent;
  plan.curlDegrees = plan.peelPercent + 70.0f;
  plan.peelCorner = PeelCornerOf(request.corner);
  plan.kind = plan.peelCorner == 0 ? FramePlan::kOutgoing : FramePlan::kPeel;
  return plan;
}

bool DrawFrameRows(const PeelRequest& request, const SourceView& first, const SourceView& second,
                   const FrameView& output, int32_t firstRow, int32_t rowCount,
                   const Renderers& renderers) {
  if (!SameShape(first, output) || !SameShape(second, output)) return false;
  const int32_t pixelBytes = output.pixelBytes;
  const bool exact = request.style == Style::kExact;
  const PeelRenderer draw = pixelBytes == 1 ? (!exact          ? nullptr
                                               : request.chroma ? renderers.exactChroma
                                                                : renderers.exactLuma)
                            : pixelBytes == 3 ? (exact ? renderers.exactRgb : renderers.smoothRgb)
                            : pixelBytes == 4 ? (exact ? renderers.exactRgba : renderers.smoothRgba)
                                              : nullptr;
  if (draw == nullptr) return false;
  // Tested after the renderer is chosen, so an unsupported pixel size returns false even for an
  // empty frame.
  if (output.width <= 0 || output.height <= 0) return true;
  const int32_t rowFrom = std::max(0, firstRow);
  // The sum is formed in 64 bits so that a large rowCount cannot overflow. With firstRow -2 and
  // rowCount 5, rows 0 to 2 remain.
  const int32_t rowTo = static_cast<int32_t>(
      std::min<int64_t>(output.height, static_cast<int64_t>(firstRow) + std::max(0, rowCount)));

  const FramePlan plan = PlanFrame(request);
  const SourceView& outgoing = plan.reversed ? second : first;
  const SourceView& incoming = plan.reversed ? first : second;
  switch (plan.kind) {
    case FramePlan::kFirstSource: CopyRows(first, output, rowFrom, rowTo); return true;
    case FramePlan::kSecondSource: CopyRows(second, output, rowFrom, rowTo); return true;
    case FramePlan::kOutgoing: CopyRows(outgoing, output, rowFrom, rowTo); return true;
    case FramePlan::kPeel: break;
  }
  // Reached only by a peel, so the copied frames above accept any band in the exact style too.
  if (exact && !(rowFrom == 0 && rowTo == output.height)) return false;
  if (rowFrom < rowTo) draw(plan, request, outgoing.pixels, incoming.pixels, output, rowFrom, rowTo);
  return true;
}

bool DrawFrame(const PeelRequest& request, const SourceView& first, const SourceView& second,
               const FrameView& output, const Renderers& renderers) {
  return DrawFrameRows(request, first, second, output, 0, output.height, renderers);
}

}  // namespace mirol
