// The exact style at 3 bytes a pixel alone: the module's table, so that the
// module links no other renderer.
#include "frame.h"
#include "render_peel.h"

namespace mirol {

void DrawExactRgb(const FramePlan& plan, const PeelRequest&, const uint8_t* outgoing,
                  const uint8_t* incoming, const FrameView& out, int32_t, int32_t) {
  RenderPeelAndFill(outgoing, incoming, out.pixels, out.width, out.height, 3, 1, plan.peelPercent,
                    plan.curlDegrees, out.rowStride, plan.peelCorner);
}

const Renderers kExactRgb = {nullptr, nullptr, DrawExactRgb, nullptr, nullptr, nullptr};

}  // namespace mirol
