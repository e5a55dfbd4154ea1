// Every renderer, for the hosts that offer both styles at every pixel size.
#include "frame.h"
#include "plane_peel.h"
#include "rgba_peel.h"
#include "smooth_render.h"

namespace mirol {

// Declared here because frame.h does not; the definition in frame_exact_rgb.cpp serves both
// tables, and the two signatures must stay the same.
void DrawExactRgb(const FramePlan& plan, const PeelRequest& request, const uint8_t* outgoing,
                  const uint8_t* incoming, const FrameView& out, int32_t rowFrom, int32_t rowTo);

namespace {

// The exact renderers of the other pixel sizes (rgba_peel.h, plane_peel.h)
// draw whole frames, as the 3-byte one does.
template <int32_t (*kRender)(const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t, int32_t,
                             int32_t, float, float, int32_t, int32_t)>
void DrawExact(const FramePlan& plan, const PeelRequest&, const uint8_t* outgoing,
               const uint8_t* incoming, const FrameView& out, int32_t, int32_t) {
  // The row range goes unused: DrawFrameRows lets an exact peel through only when it covers every
  // row.
  kRender(outgoing, incoming, out.pixels, out.width, out.height, out.pixelBytes, 1, plan.peelPercent,
          plan.curlDegrees, out.rowStride, plan.peelCorner);
}

void DrawSmooth(const FramePlan& plan, const PeelRequest& request, const uint8_t* outgoing,
                const uint8_t* incoming, const FrameView& out, int32_t rowFrom, int32_t rowTo) {
  if (AimedRequest(request)) {
    SmoothAim aim;
    // Worked out again because a valid radius alone also leads here. An infinite or NaN angle less
    // itself is NaN, not 0, so it leaves aimed false.
    aim.aimed = request.aimed && request.angle - request.angle == 0.0f;
    aim.angle = request.angle;
    aim.radius = request.radius;
    // Picture pixels per plane sample: a 1920-wide picture on a 960-wide plane gives 2.0. The
    // division is sound because DrawFrameRows returns early for a width or height of 0 or below.
    if (request.pictureWidth > 0) aim.sampleWidth = static_cast<double>(request.pictureWidth) / out.width;
    if (request.pictureHeight > 0) aim.sampleHeight = static_cast<double>(request.pictureHeight) / out.height;
    RenderSmoothAimedRows(outgoing, incoming, out.pixels, out.width, out.height, out.rowStride, plan.peelPercent,
                          plan.curlDegrees, plan.peelCorner, request.shadow, aim, rowFrom, rowTo - rowFrom,
                          out.pixelBytes);
    return;
  }
  // The row renderers take a first row and a count, not an end row, hence the subtraction.
  RenderSmoothPeelRows(outgoing, incoming, out.pixels, out.width, out.height, out.rowStride,
                       plan.peelPercent, plan.curlDegrees, plan.peelCorner, request.shadow, rowFrom,
                       rowTo - rowFrom, out.pixelBytes);
}

}  // namespace

// The order must follow the fields of Renderers: luma, chroma, RGB, RGBA, then the smooth pair.
// DrawSmooth fills both smooth places since it passes on the view's pixelBytes.
const Renderers kEveryRenderer = {DrawExact<mirol_luma::RenderPeelAndFill>,
                                  DrawExact<mirol_chroma::RenderPeelAndFill>, DrawExactRgb,
                                  DrawExact<mirol_rgba::RenderPeelAndFill>, DrawSmooth, DrawSmooth};

}  // namespace mirol
