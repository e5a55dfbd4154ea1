#include "peel_frames.h"

#include <cstring>
#include <new>

#include "frame.h"
#include "plane_rows.h"
#include "rgba_peel.h"

namespace mirol_mlt {
namespace {

// Rows are packed and unpacked in this many bands at once; each plane is
// drawn on its own.
constexpr int kBands = 8;

// One plane's samples, rows `stride` bytes apart.
struct PlaneView {
  uint8_t* base;
  int32_t stride, width, height;
  bool chroma;

  uint8_t* Row(int32_t y) const { return base + static_cast<ptrdiff_t>(y) * stride; }
};

// Rows [from, to) of `rows` in band `band` of kBands.
void BandRows(int32_t rows, int band, int32_t& from, int32_t& to) {
  from = static_cast<int32_t>(static_cast<int64_t>(rows) * band / kBands);
  to = static_cast<int32_t>(static_cast<int64_t>(rows) * (band + 1) / kBands);
}

bool Reserve(std::vector<uint8_t>& frame, size_t bytes) {
  if (frame.size() >= bytes) return true;
  try {
    frame.resize(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

mirol::PeelRequest RequestOf(const PeelFrame& frame) {
  mirol::PeelRequest r;
  r.progress = frame.progress;
  r.reverse = frame.rollback;
  r.corner = frame.corner;
  r.style = frame.smooth ? mirol::Style::kSmooth : mirol::Style::kExact;
  r.shadow = frame.shadow;
  r.aimed = frame.aimed;
  r.angle = frame.angle;
  r.radius = frame.radius;
  return r;
}

// Stored rows [rowFrom, rowTo) of a 3- or 4-byte frame of the peel, in the
// chosen style, through the frame interface with the pictures' own roles (it
// swaps them for a rollback). The exact renderer draws whole frames only, so
// it is called for the first band alone, with the whole frame.
// A plane of YUV video names the picture it belongs to (pictureWidth and
// pictureHeight), for the aimed geometry.
void Render(const PeelFrame& frame, const uint8_t* first, const uint8_t* second, uint8_t* output,
            int32_t width, int32_t height, int32_t pixelBytes, int32_t rowFrom, int32_t rowTo,
            int32_t pictureWidth = 0, int32_t pictureHeight = 0) {
  const int32_t rowStride = pixelBytes * width;
  const mirol::SourceView a{first, width, height, rowStride, pixelBytes};
  const mirol::SourceView b{second, width, height, rowStride, pixelBytes};
  const mirol::FrameView out{output, width, height, rowStride, pixelBytes};
  if (frame.smooth) {
    mirol::PeelRequest request = RequestOf(frame);
    request.pictureWidth = pictureWidth;
    request.pictureHeight = pictureHeight;
    mirol::DrawFrameRows(request, a, b, out, rowFrom, rowTo - rowFrom);
  } else if (rowFrom == 0) {
    mirol::DrawFrame(RequestOf(frame), a, b, out);
  }
}

// A frame drawn through 3-byte working frames: the planes of YUV frames in
// the smooth style (or in the exact style where their strides differ).
struct Drawing {
  const PeelFrame* frame;
  const Picture* first;   // the outgoing picture
  const Picture* second;  // the incoming one
  const Picture* output;
  int32_t planes;
  PlaneView view[3];       // the output's planes (width and height of each)
  uint8_t* working[3][3];  // per plane: first, second, output, 3 * width bytes a row
  uint8_t* rows[kBands];   // per band: a 4:2:2 row split into planes
};

// The planes of a 4:2:0 picture, or of a 4:2:2 picture's sizes (its samples
// are split from the packed rows as they are packed).
void PlaneViews(const Picture& p, PlaneView views[3]) {
  if (p.layout == Layout::kYuv420p) {
    views[0] = {p.plane[0], p.stride[0], p.width, p.height, false};
    views[1] = {p.plane[1], p.stride[1], p.chromaWidth, p.chromaHeight, true};
    views[2] = {p.plane[2], p.stride[2], p.chromaWidth, p.chromaHeight, true};
  } else {
    views[0] = {nullptr, 0, p.width, p.height, false};
    views[1] = {nullptr, 0, p.width / 2, p.height, true};
    views[2] = {nullptr, 0, p.width / 2, p.height, true};
  }
}

uint8_t* WorkingRow(const Drawing& d, int plane, int which, int32_t y) {
  return d.working[plane][which] + static_cast<ptrdiff_t>(y) * 3 * d.view[plane].width;
}

void PackRow(const PlaneView& v, const uint8_t* samples, uint8_t* pixels) {
  if (v.chroma) {
    PackChromaRow(samples, pixels, static_cast<size_t>(v.width));
  } else {
    PackLumaRow(samples, pixels, static_cast<size_t>(v.width));
  }
}

void UnpackRow(const PlaneView& v, const uint8_t* pixels, uint8_t* samples) {
  if (v.chroma) {
    UnpackChromaRow(pixels, samples, static_cast<size_t>(v.width));
  } else {
    UnpackLumaRow(pixels, samples, static_cast<size_t>(v.width));
  }
}

void PackBand(int band, void* context) {
  const Drawing& d = *static_cast<const Drawing*>(context);
  const Layout layout = d.output->layout;
  for (int which = 0; which < 2; ++which) {
    const Picture& p = which == 0 ? *d.first : *d.second;
    if (layout == Layout::kYuv420p) {
      PlaneView v[3];
      PlaneViews(p, v);
      for (int plane = 0; plane < 3; ++plane) {
        int32_t from, to;
        BandRows(v[plane].height, band, from, to);
        for (int32_t y = from; y < to; ++y)
          PackRow(v[plane], v[plane].Row(y), WorkingRow(d, plane, which, y));
      }
    } else {
      int32_t from, to;
      BandRows(p.height, band, from, to);
      const int32_t half = p.width / 2;
      uint8_t* const split[3] = {d.rows[band], d.rows[band] + p.width,
                                 d.rows[band] + p.width + half};
      for (int32_t y = from; y < to; ++y) {
        SplitYuyvRow(p.plane[0] + static_cast<ptrdiff_t>(y) * 2 * p.width, split[0], split[1],
                     split[2], static_cast<size_t>(half));
        for (int plane = 0; plane < 3; ++plane)
          PackRow(d.view[plane], split[plane], WorkingRow(d, plane, which, y));
      }
    }
  }
}

// Render job k: band k / planes of plane k % planes in the smooth style;
// the exact style draws each plane whole in its first band's job, the
// first jobs handed out.
void RenderBand(int job, void* context) {
  const Drawing& d = *static_cast<const Drawing*>(context);
  const int plane = job % d.planes, band = job / d.planes;
  const PlaneView& v = d.view[plane];
  if (v.width <= 0 || v.height <= 0) return;
  int32_t from = 0, to = v.height;
  if (d.frame->smooth) BandRows(v.height, band, from, to);
  Render(*d.frame, d.working[plane][0], d.working[plane][1], d.working[plane][2], v.width, v.height, 3,
         from, to, d.output->width, d.output->height);
}

// An RGB or RGBA frame drawn in place, band by band (smooth) or whole
// (exact).
struct RgbDrawing {
  const PeelFrame* frame;
  const uint8_t *first, *second;  // outgoing and incoming
  uint8_t* output;
  int32_t width, height, pixelBytes;
};

void RenderRgbBand(int band, void* context) {
  const RgbDrawing& d = *static_cast<const RgbDrawing*>(context);
  int32_t from, to;
  BandRows(d.height, band, from, to);
  Render(*d.frame, d.first, d.second, d.output, d.width, d.height, d.pixelBytes, from, to);
}

void UnpackBand(int band, void* context) {
  const Drawing& d = *static_cast<const Drawing*>(context);
  const Picture& p = *d.output;
  if (p.layout == Layout::kYuv420p) {
    for (int plane = 0; plane < 3; ++plane) {
      int32_t from, to;
      BandRows(d.view[plane].height, band, from, to);
      for (int32_t y = from; y < to; ++y)
        UnpackRow(d.view[plane], WorkingRow(d, plane, 2, y), d.view[plane].Row(y));
    }
  } else {
    int32_t from, to;
    BandRows(p.height, band, from, to);
    const int32_t half = p.width / 2;
    uint8_t* const split[3] = {d.rows[band], d.rows[band] + p.width, d.rows[band] + p.width + half};
    for (int32_t y = from; y < to; ++y) {
      for (int plane = 0; plane < 3; ++plane)
        UnpackRow(d.view[plane], WorkingRow(d, plane, 2, y), split[plane]);
      JoinYuyvRow(split[0], split[1], split[2],
                  p.plane[0] + static_cast<ptrdiff_t>(y) * 2 * p.width, static_cast<size_t>(half));
    }
  }
}

// Sets up the working frames; false when the memory is not there.
bool Prepare(Drawing& d, Scratch& scratch) {
  const Picture& out = *d.output;
  d.planes = 3;
  PlaneViews(out, d.view);
  for (int plane = 0; plane < d.planes; ++plane) {
    const size_t bytes =
        3 * static_cast<size_t>(d.view[plane].width) * static_cast<size_t>(d.view[plane].height);
    for (int which = 0; which < 3; ++which) {
      if (!Reserve(scratch.frames[plane][which], bytes)) return false;
      d.working[plane][which] = scratch.frames[plane][which].data();
    }
  }
  if (out.layout == Layout::kYuv422) {
    const size_t rowBytes = 2 * static_cast<size_t>(out.width);
    if (!Reserve(scratch.rows, rowBytes * kBands)) return false;
    for (int band = 0; band < kBands; ++band) d.rows[band] = scratch.rows.data() + band * rowBytes;
  }
  return true;
}

// The exact style on YUV frames: each plane drawn straight by the renderer
// built for planes, 4:2:0 on the frames themselves, 4:2:2 split into planes
// first and joined after.
struct PlaneDrawing {
  const PeelFrame* frame;
  const Picture* first;   // the outgoing picture
  const Picture* second;  // the incoming one
  const Picture* output;
  PlaneView from[3], to[3], out[3];  // the outgoing and incoming planes and the output's
};

void PlanarViews(uint8_t* planar, int32_t width, int32_t height, PlaneView views[3]) {
  const int32_t half = width / 2;
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  views[0] = {planar, width, width, height, false};
  views[1] = {planar + luma, half, half, height, true};
  views[2] = {planar + luma + luma / 2, half, half, height, true};
}

void SplitBand(int band, void* context) {
  const PlaneDrawing& d = *static_cast<const PlaneDrawing*>(context);
  for (int which = 0; which < 2; ++which) {
    const Picture& p = which == 0 ? *d.first : *d.second;
    const PlaneView* v = which == 0 ? d.from : d.to;
    int32_t from, to;
    BandRows(p.height, band, from, to);
    for (int32_t y = from; y < to; ++y)
      SplitYuyvRow(p.plane[0] + static_cast<ptrdiff_t>(y) * 2 * p.width, v[0].Row(y), v[1].Row(y),
                   v[2].Row(y), static_cast<size_t>(p.width / 2));
  }
}

void JoinBand(int band, void* context) {
  const PlaneDrawing& d = *static_cast<const PlaneDrawing*>(context);
  const Picture& p = *d.output;
  int32_t from, to;
  BandRows(p.height, band, from, to);
  for (int32_t y = from; y < to; ++y)
    JoinYuyvRow(d.out[0].Row(y), d.out[1].Row(y), d.out[2].Row(y),
                p.plane[0] + static_cast<ptrdiff_t>(y) * 2 * p.width,
                static_cast<size_t>(p.width / 2));
}

void RenderExactPlane(int plane, void* context) {
  const PlaneDrawing& d = *static_cast<const PlaneDrawing*>(context);
  const PlaneView &a = d.from[plane], &b = d.to[plane], &o = d.out[plane];
  if (o.width <= 0 || o.height <= 0) return;
  mirol::PeelRequest request = RequestOf(*d.frame);
  request.chroma = plane != 0;
  mirol::DrawFrame(request, {a.base, o.width, o.height, o.stride, 1}, {b.base, o.width, o.height, o.stride, 1},
                   {o.base, o.width, o.height, o.stride, 1});
}

// A whole picture copied: RGBA made opaque.
void CopyPicture(const Picture& from, const Picture& to) {
  const size_t pixels = static_cast<size_t>(from.width) * static_cast<size_t>(from.height);
  switch (from.layout) {
    case Layout::kRgb: std::memcpy(to.plane[0], from.plane[0], 3 * pixels); return;
    case Layout::kRgba: mirol_rgba::CopyOpaquePixels(from.plane[0], to.plane[0], pixels); return;
    case Layout::kYuv422: std::memcpy(to.plane[0], from.plane[0], 2 * pixels); return;
    case Layout::kYuv420p: {
      PlaneView a[3], b[3];
      PlaneViews(from, a);
      PlaneViews(to, b);
      for (int i = 0; i < 3; ++i)
        for (int32_t y = 0; y < a[i].height; ++y)
          std::memcpy(b[i].Row(y), a[i].Row(y), static_cast<size_t>(a[i].width));
      return;
    }
  }
}

}  // namespace

void RunInTurn(int count, void (*job)(int index, void* context), void* context) {
  for (int i = 0; i < count; ++i) job(i, context);
}

bool CanDraw(Layout layout, int32_t width, int32_t height) {
  // Every frame the renderer draws is a 3- or 4-byte frame of at most this size.
  if (!mirol::FrameWithinRenderer(width, height, 4)) return false;
  return layout != Layout::kYuv422 || width % 2 == 0;
}

bool DrawPeel(const PeelFrame& frame, const Picture& outgoing, const Picture& incoming,
              const Picture& output, Scratch& scratch, JobRunner runner) {
  // The end frames and a frame without a corner are the pictures as they
  // are, whatever the layout.
  const mirol::FramePlan plan = mirol::PlanFrame(RequestOf(frame));
  switch (plan.kind) {
    case mirol::FramePlan::kFirstSource: CopyPicture(outgoing, output); return true;
    case mirol::FramePlan::kSecondSource: CopyPicture(incoming, output); return true;
    case mirol::FramePlan::kOutgoing:
      CopyPicture(plan.reversed ? incoming : outgoing, output);
      return true;
    case mirol::FramePlan::kPeel: break;
  }
  const Picture& first = outgoing;
  const Picture& second = incoming;
  const int32_t w = output.width, h = output.height;
  if (output.layout == Layout::kRgb || output.layout == Layout::kRgba) {
    const int32_t pixelBytes = output.layout == Layout::kRgb ? 3 : 4;
    RgbDrawing d{&frame, first.plane[0], second.plane[0], output.plane[0], w, h, pixelBytes};
    if (frame.smooth) {
      runner(kBands, RenderRgbBand, &d);
    } else {
      Render(frame, d.first, d.second, d.output, w, h, pixelBytes, 0, h);
    }
    return true;
  }
  if (!frame.smooth && (output.layout == Layout::kYuv420p || output.layout == Layout::kYuv422)) {
    PlaneDrawing d{};
    d.frame = &frame;
    d.first = &first;
    d.second = &second;
    d.output = &output;
    if (output.layout == Layout::kYuv420p) {
      PlaneViews(first, d.from);
      PlaneViews(second, d.to);
      PlaneViews(output, d.out);
      // The renderer's three regions share their row stride.
      for (int i = 0; i < 3; ++i)
        if (d.from[i].stride != d.out[i].stride || d.to[i].stride != d.out[i].stride) {
          d.from[i].stride = d.to[i].stride = d.out[i].stride = 0;
        }
    } else {
      const size_t bytes = 2 * static_cast<size_t>(w) * static_cast<size_t>(h);
      for (std::vector<uint8_t>& planar : scratch.planar)
        if (!Reserve(planar, bytes)) {
          CopyPicture(outgoing, output);
          return false;
        }
      PlanarViews(scratch.planar[0].data(), w, h, d.from);
      PlanarViews(scratch.planar[1].data(), w, h, d.to);
      PlanarViews(scratch.planar[2].data(), w, h, d.out);
      runner(kBands, SplitBand, &d);
    }
    if (d.out[0].stride != 0 && d.out[1].stride != 0 && d.out[2].stride != 0) {
      runner(3, RenderExactPlane, &d);
      if (output.layout == Layout::kYuv422) runner(kBands, JoinBand, &d);
      return true;
    }
    // Planes of different strides: through 3-byte frames, as the smooth style.
  }
  Drawing d{};
  d.frame = &frame;
  d.first = &first;
  d.second = &second;
  d.output = &output;
  if (!Prepare(d, scratch)) {
    // Without working memory the frame shows the outgoing picture.
    CopyPicture(outgoing, output);
    return false;
  }
  runner(kBands, PackBand, &d);
  runner(frame.smooth ? d.planes * kBands : d.planes, RenderBand, &d);
  runner(kBands, UnpackBand, &d);
  return true;
}

}  // namespace mirol_mlt
