// The Python module's native half, mirol._mirol: NumPy arrays in and out of
// the frame interface (frame.h), and the tool's join run (join_run.h).
//
// The Python half (mirol/__init__.py) checks every argument and gives the
// user's errors; this half checks again what it relies on, so that a call
// made to it directly fails with ValueError instead of touching memory it
// should not.
//
// Arrays. A frame is an H x W x P array of uint8 (P 3 for RGB, 4 for RGBA)
// with any strides, negative ones included. The renderers want the three
// frames of a call to share one row stride with the pixels of a row side by
// side, and the output apart from both sources; arrays laid out so are used
// where they are, any other is copied into a packed frame first (a source)
// or drawn into one and copied out (the output). A C-contiguous output
// with C-contiguous sources, the common case, costs no copy.
//
// RGBA. The renderers draw the colour bytes of 4-byte pixels and write
// every alpha byte as 255. The alpha each output pixel should have is that
// of the picture it shows, at the sheet point it shows: that is drawn by a
// second pass through the renderer, in the same style without the
// shadow (which darkens colour, not coverage), over frames whose pixels
// carry the sources' alpha A as (64 + A / 2, 255, 64 + 128 (A & 1)). The
// back of the sheet's darkening subtracts one number of levels, at most 40,
// from each byte, so no byte reaches the floor at 0 and the darkening is
// 255 less the second byte; A is 2 (first - 64) + (third - 64) / 128 with
// the darkening added back to both. The exact renderer only copies or
// darkens pixels, so A comes back exactly; the smooth one averages bytes
// linearly, so it comes back as the pixel's average alpha within a level
// or two of rounding.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "easing.h"
#include "frame.h"
#include "join_run.h"
#include "render_frames.h"

namespace py = pybind11;

namespace {

// One H x W x P array as the renderers may see it.
struct ArrayLayout {
  uint8_t* data = nullptr;
  int64_t height = 0, width = 0, pixelBytes = 0;
  int64_t rowStride = 0, pixelStride = 0, byteStride = 0;  // a dimension of size 1 counts as packed
  const uint8_t* low = nullptr;  // the first and one past the last byte it spans
  const uint8_t* high = nullptr;

  // Rows of side-by-side pixels with a positive row stride within the
  // renderers' offsets.
  bool RowsDirect() const {
    return byteStride == 1 && pixelStride == pixelBytes && rowStride >= width * pixelBytes &&
           rowStride <= mirol::kMaxFrameBytes / std::max<int64_t>(height, 1);
  }
  bool Overlaps(const ArrayLayout& other) const { return low < other.high && other.low < high; }
  const uint8_t* At(int64_t y, int64_t x) const { return data + y * rowStride + x * pixelStride; }
};

ArrayLayout LayoutOf(const py::array& a) {
  if (a.ndim() != 3 || a.itemsize() != 1) throw py::value_error("a frame is an H x W x 3 or H x W x 4 uint8 array");
  ArrayLayout l;
  l.data = static_cast<uint8_t*>(const_cast<void*>(a.data()));
  l.height = a.shape(0);
  l.width = a.shape(1);
  l.pixelBytes = a.shape(2);
  l.rowStride = l.height == 1 ? l.width * l.pixelBytes : a.strides(0);
  l.pixelStride = l.width == 1 ? l.pixelBytes : a.strides(1);
  l.byteStride = l.pixelBytes == 1 ? 1 : a.strides(2);
  // The bytes it spans, from each dimension's first and last index.
  int64_t low = 0, high = 0;
  for (int d = 0; d < 3; ++d) {
    if (a.shape(d) == 0) return l;  // spans nothing
    const int64_t reach = (a.shape(d) - 1) * a.strides(d);
    (reach < 0 ? low : high) += reach;
  }
  l.low = l.data + low;
  l.high = l.data + high + 1;
  return l;
}

// A frame of packed rows (rowStride bytes apart) owned here.
struct PackedFrame {
  std::vector<uint8_t> bytes;
  int64_t rowStride = 0;
};

// Copies an array's pixels into rows rowStride bytes apart.
void CopyIn(const ArrayLayout& from, uint8_t* to, int64_t rowStride) {
  const int64_t rowBytes = from.width * from.pixelBytes;
  for (int64_t y = 0; y < from.height; ++y) {
    uint8_t* row = to + y * rowStride;
    if (from.byteStride == 1 && from.pixelStride == from.pixelBytes) {
      std::memcpy(row, from.At(y, 0), static_cast<size_t>(rowBytes));
      continue;
    }
    for (int64_t x = 0; x < from.width; ++x) {
      const uint8_t* pixel = from.At(y, x);
      for (int64_t c = 0; c < from.pixelBytes; ++c) row[x * from.pixelBytes + c] = pixel[c * from.byteStride];
    }
  }
}

// Copies packed rows into an array's pixels.
void CopyOut(const uint8_t* from, int64_t rowStride, const ArrayLayout& to) {
  const int64_t rowBytes = to.width * to.pixelBytes;
  for (int64_t y = 0; y < to.height; ++y) {
    const uint8_t* row = from + y * rowStride;
    uint8_t* target = to.data + y * to.rowStride;
    if (to.byteStride == 1 && to.pixelStride == to.pixelBytes) {
      std::memmove(target, row, static_cast<size_t>(rowBytes));
      continue;
    }
    for (int64_t x = 0; x < to.width; ++x)
      for (int64_t c = 0; c < to.pixelBytes; ++c)
        target[x * to.pixelStride + c * to.byteStride] = row[x * to.pixelBytes + c];
  }
}

mirol::SourceView SourceOf(const uint8_t* pixels, const ArrayLayout& l, int64_t rowStride, int32_t pixelBytes) {
  return {pixels, static_cast<int32_t>(l.width), static_cast<int32_t>(l.height), static_cast<int32_t>(rowStride),
          pixelBytes};
}

// Frames the alpha pass draws with, kept by each thread from one call to
// the next, so that a run of frames of one size allocates them once.
struct AlphaFrames {
  std::vector<uint8_t> first, second, drawn;
};
thread_local AlphaFrames t_alphaFrames;

// The alpha of each pixel the frame shows (see the top of this file), drawn
// into the alpha bytes of output; all three views of 4-byte pixels.
void DrawAlpha(const mirol::PeelRequest& request, const mirol::SourceView& first, const mirol::SourceView& second,
               const mirol::FrameView& output) {
  const int32_t width = output.width, height = output.height;
  const auto copyAlpha = [&](const mirol::SourceView& from) {
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* pixel = from.pixels + static_cast<ptrdiff_t>(y) * from.rowStride;
      uint8_t* target = output.pixels + static_cast<ptrdiff_t>(y) * output.rowStride;
      for (int32_t x = 0; x < width; ++x) target[4 * x + 3] = pixel[4 * x + 3];
    }
  };
  // A frame that is one picture as it is has that picture's alpha.
  const mirol::FramePlan plan = mirol::PlanFrame(request);
  if (plan.kind == mirol::FramePlan::kFirstSource) return copyAlpha(first);
  if (plan.kind == mirol::FramePlan::kSecondSource) return copyAlpha(second);
  if (plan.kind == mirol::FramePlan::kOutgoing) return copyAlpha(plan.reversed ? second : first);
  // Opaque pictures (video decoded to RGBA, most pictures) show an opaque
  // frame, which the renderer has drawn already: the alpha pass is needed
  // only once a pixel of either picture is not opaque.
  const auto opaque = [&](const mirol::SourceView& from) {
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* pixel = from.pixels + static_cast<ptrdiff_t>(y) * from.rowStride + 3;
      uint8_t all = 255;
      for (int32_t x = 0; x < width; ++x) all &= pixel[4 * x];
      if (all != 255) return false;
    }
    return true;
  };
  if (opaque(first) && opaque(second)) return;

  // The coded frames are 4-byte pixels too, whose fourth byte the renderer
  // neither reads nor keeps.
  const int32_t stride = 4 * width;
  const size_t frameBytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  AlphaFrames& frames = t_alphaFrames;
  for (std::vector<uint8_t>* v : {&frames.first, &frames.second, &frames.drawn})
    if (v->size() < frameBytes) v->resize(frameBytes);
  // Pixels as words, a byte of each in place (the first byte lowest), so
  // that the loops run as vector code.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
  constexpr bool kLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  const auto word = [](uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
    return kLittle ? b0 | b1 << 8 | b2 << 16 | b3 << 24 : b3 | b2 << 8 | b1 << 16 | b0 << 24;
  };
  const auto byteOf = [](uint32_t w, int i) { return (kLittle ? w >> (8 * i) : w >> (24 - 8 * i)) & 0xFF; };
  const auto encode = [&](const mirol::SourceView& from, uint8_t* to) {
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* pixels = from.pixels + static_cast<ptrdiff_t>(y) * from.rowStride;
      uint8_t* coded = to + static_cast<ptrdiff_t>(y) * stride;
      for (int32_t x = 0; x < width; ++x) {
        uint32_t p;
        std::memcpy(&p, pixels + 4 * x, 4);
        const uint32_t a = byteOf(p, 3);
        const uint32_t c = word(64 + (a >> 1), 255, 64 + ((a & 1) << 7), 0);
        std::memcpy(coded + 4 * x, &c, 4);
      }
    }
  };
  encode(first, frames.first.data());
  encode(second, frames.second.data());
  mirol::PeelRequest alphaRequest = request;
  alphaRequest.shadow = 0.0f;
  const mirol::SourceView firstCoded{frames.first.data(), width, height, stride, 4};
  const mirol::SourceView secondCoded{frames.second.data(), width, height, stride, 4};
  mirol::DrawFrame(alphaRequest, firstCoded, secondCoded, {frames.drawn.data(), width, height, stride, 4});
  const uint32_t colourBytes = word(255, 255, 255, 0);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* coded = frames.drawn.data() + static_cast<ptrdiff_t>(y) * stride;
    uint8_t* pixels = output.pixels + static_cast<ptrdiff_t>(y) * output.rowStride;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t c, p;
      std::memcpy(&c, coded + 4 * x, 4);
      std::memcpy(&p, pixels + 4 * x, 4);
      // The halves back together: 2 (first + shade - 64) + (third +
      // shade - 64) / 128, rounded.
      const int32_t shade = 255 - static_cast<int32_t>(byteOf(c, 1));
      int32_t a = (256 * (static_cast<int32_t>(byteOf(c, 0)) + shade - 64) +
                   (static_cast<int32_t>(byteOf(c, 2)) + shade - 64) + 64) >> 7;
      a = a < 0 ? 0 : a > 255 ? 255 : a;
      p = (p & colourBytes) | word(0, 0, 0, static_cast<uint32_t>(a));
      std::memcpy(pixels + 4 * x, &p, 4);
    }
  }
}

// The timing curve mirol.easing gave: None for linear, else its four
// numbers.
Easing EasingOf(const py::object& curve) {
  Easing e;
  if (curve.is_none()) return e;
  const auto v = curve.cast<std::vector<double>>();
  if (v.size() != 4 || !(v[0] >= 0.0 && v[0] <= 1.0 && v[2] >= 0.0 && v[2] <= 1.0) || !std::isfinite(v[1]) ||
      !std::isfinite(v[3]))
    throw py::value_error("an easing curve is four numbers, X1 and X2 from 0 to 1");
  return Easing{false, v[0], v[1], v[2], v[3]};
}

// The smooth style's aim: an angle in degrees taken modulo 360 in double,
// so that any finite angle fits the request's single precision, or none.
void AimOf(const py::object& angle, double radius, mirol::PeelRequest& request) {
  request.aimed = !angle.is_none();
  if (request.aimed) request.angle = static_cast<float>(std::fmod(angle.cast<double>(), 360.0));
  request.radius = static_cast<float>(radius);
}

// mirol._peel: one frame of first and second into out, all three of one
// shape, uint8.
void Peel(const py::array& first, const py::array& second, const py::array& out, float progress, int corner,
          bool reverse, bool smooth, float shadow, const py::object& angle, double radius,
          const py::object& easing) {
  for (const py::array* a : {&first, &second, &out})
    if (a->dtype().kind() != 'u' || a->itemsize() != 1 || a->ndim() != 3 || (a->shape(2) != 3 && a->shape(2) != 4))
      throw py::value_error("frames must be H x W x 3 or H x W x 4 uint8 arrays");
  for (int d = 0; d < 3; ++d)
    if (first.shape(d) != out.shape(d) || second.shape(d) != out.shape(d))
      throw py::value_error("first, second and out must have the same shape");
  if (!out.writeable()) throw py::value_error("out is read-only");
  if (corner < 0 || corner > static_cast<int>(mirol::Corner::kNone)) throw py::value_error("no such corner");
  const ArrayLayout a = LayoutOf(first), b = LayoutOf(second), o = LayoutOf(out);
  if (o.height == 0 || o.width == 0) return;
  const int32_t pixelBytes = static_cast<int32_t>(o.pixelBytes);
  if (!mirol::FrameWithinRenderer(o.width, o.height, pixelBytes))
    throw py::value_error("frames of " + std::to_string(o.width) + "x" + std::to_string(o.height) +
                          " are more than the renderer can address");

  mirol::PeelRequest request;
  request.progress = Eased(EasingOf(easing), progress);
  request.reverse = reverse;
  request.corner = static_cast<mirol::Corner>(corner);
  request.style = smooth ? mirol::Style::kSmooth : mirol::Style::kExact;
  request.shadow = shadow;
  AimOf(angle, radius, request);

  py::gil_scoped_release unlocked;
  // The output is drawn where it is when its rows can be; the sources are
  // used where they are when their rows match its stride and it does not
  // write over them; everything else goes through packed frames.
  const bool outDirect = o.RowsDirect();
  const int64_t stride = outDirect ? o.rowStride : o.width * o.pixelBytes;
  const size_t frameBytes = static_cast<size_t>(stride * (o.height - 1) + o.width * o.pixelBytes);
  PackedFrame packed[3];
  const uint8_t* sources[2];
  const ArrayLayout* layouts[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    const ArrayLayout& s = *layouts[i];
    if (s.RowsDirect() && s.rowStride == stride && !(outDirect && s.Overlaps(o))) {
      sources[i] = s.data;
    } else {
      packed[i].bytes.resize(frameBytes);
      CopyIn(s, packed[i].bytes.data(), stride);
      sources[i] = packed[i].bytes.data();
    }
  }
  uint8_t* target = o.data;
  if (!outDirect) {
    packed[2].bytes.resize(frameBytes);
    target = packed[2].bytes.data();
  }
  const mirol::SourceView firstView = SourceOf(sources[0], o, stride, pixelBytes);
  const mirol::SourceView secondView = SourceOf(sources[1], o, stride, pixelBytes);
  const mirol::FrameView outView{target, static_cast<int32_t>(o.width), static_cast<int32_t>(o.height),
                                 static_cast<int32_t>(stride), pixelBytes};
  mirol::DrawFrame(request, firstView, secondView, outView);
  if (pixelBytes == 4) DrawAlpha(request, firstView, secondView, outView);
  if (!outDirect) CopyOut(target, stride, o);
}

// The outcome as (kind, message) or ("done", facts).
py::tuple Join(const std::vector<std::string>& inputs, const std::string& output, const py::dict& options,
              const py::object& progress) {
  JoinSettings s;
  s.inputs = inputs;
  s.output = output;
  s.codec = options["codec"].cast<std::string>();
  s.preset = options["preset"].cast<std::string>();
  s.fps = options["fps"].cast<std::string>();
  const std::string fit = options["fit"].cast<std::string>();
  if (!media::ParseFit(fit, s.fit)) throw py::value_error("fit must be pad, crop or stretch, not '" + fit + "'");
  s.duration = options["duration"].cast<double>();
  s.offset = options["offset"].cast<double>();
  s.still = options["still"].cast<double>();
  s.crf = options["crf"].cast<int32_t>();
  s.ignoreOrientation = options["ignore_orientation"].cast<bool>();
  s.reencode = options["reencode"].cast<bool>();
  s.force = options["force"].cast<bool>();
  s.jobs = options["jobs"].cast<int>();
  s.peel.corner = static_cast<mirol::Corner>(options["corner"].cast<int>());
  s.peel.reverse = options["reverse"].cast<bool>();
  s.peel.smooth = options["smooth"].cast<bool>();
  s.peel.shadow = options["shadow"].cast<float>();
  mirol::PeelRequest aim;
  AimOf(options["angle"], options["radius"].cast<double>(), aim);
  s.peel.aimed = aim.aimed;
  s.peel.angle = aim.angle;
  s.peel.radius = aim.radius;
  s.peel.easing = EasingOf(options["easing"]);
  const py::object note = options["note"];

  // The callbacks run with the interpreter's lock taken again; an exception
  // from one (a KeyboardInterrupt from Ctrl-C among them) stops the run,
  // which then takes back what it wrote, and is raised once it has.
  std::atomic<bool> stop{false};
  std::exception_ptr raised;
  int64_t total = 0, done = 0;
  const auto call = [&](const std::function<void()>& body) {
    py::gil_scoped_acquire locked;
    if (raised) return;
    try {
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      body();
    } catch (...) {
      raised = std::current_exception();
      stop = true;
    }
  };
  JoinEvents events;
  events.stop = &stop;
  events.start = [&](int64_t frames) { total = frames; };
  events.frameDone = [&] {
    ++done;
    call([&] {
      if (!progress.is_none()) progress(done, total);
    });
  };
  events.note = [&](const std::string& text) {
    call([&] {
      if (!note.is_none()) note(text);
    });
  };
  JoinOutcome outcome;
  {
    py::gil_scoped_release unlocked;
    outcome = RunJoin(s, events);
  }
  if (raised) std::rethrow_exception(raised);
  switch (outcome.kind) {
    case JoinOutcome::kUsage:
      return py::make_tuple("usage", outcome.message);
    case JoinOutcome::kFailure:
      return py::make_tuple("failure", outcome.message);
    case JoinOutcome::kStopped:
      return py::make_tuple("stopped", "interrupted; nothing was kept");
    case JoinOutcome::kDone:
      break;
  }
  py::dict facts;
  const media::OutputFacts& f = outcome.facts;
  facts["frames"] = outcome.frames;
  facts["width"] = f.width;
  facts["height"] = f.height;
  facts["fps"] = py::make_tuple(f.frameRate.num, f.frameRate.den);
  facts["container"] = f.container;
  facts["video_codec"] = f.videoCodec;
  facts["audio_codec"] = f.audioCodec.empty() ? py::object(py::none()) : py::object(py::str(f.audioCodec));
  facts["copied_frames"] = outcome.report.copiedFrames;
  facts["copied_samples"] = outcome.report.copiedSamples;
  facts["note"] = f.note;
  return py::make_tuple("done", facts);
}

}  // namespace

PYBIND11_MODULE(_mirol, m) {
  m.doc() = "MIROL's native half: the frame interface and the join run. Use the mirol package.";
  m.attr("__version__") = MIROL_VERSION;
  m.attr("most_frame_bytes") = mirol::kMaxFrameBytes;
  m.def("peel", &Peel, py::arg("first").noconvert(), py::arg("second").noconvert(), py::arg("out").noconvert(),
        py::arg("progress"), py::arg("corner"), py::arg("reverse"), py::arg("smooth"), py::arg("shadow"),
        py::arg("angle"), py::arg("radius"), py::arg("easing"),
        "Draws one frame into out; arguments already checked by mirol.peel.");
  m.def(
      "easing",
      [](const std::string& text) -> py::object {
        Easing e;
        const std::string why = ParseEasing(text, e);
        if (!why.empty()) throw py::value_error(why);
        if (e.linear) return py::none();
        return py::make_tuple(e.x1, e.y1, e.x2, e.y2);
      },
      "The timing curve a name gives (the tool's --easing): None for linear, else (x1, y1, x2, y2).");
  m.def(
      "within_renderer",
      [](int64_t width, int64_t height, int32_t pixelBytes) {
        return mirol::FrameWithinRenderer(width, height, pixelBytes);
      },
      "Whether a frame of that size is one the renderers address.");
  m.def(
      "frame_progress", [](int32_t k, int32_t count) { return FrameProgress(k, count); },
      "Frame k of count's progress, the single-precision quotient k / (count - 1).");
  m.def("join", &Join, py::arg("inputs"), py::arg("output"), py::arg("options"), py::arg("progress"),
        "Runs the tool's join; arguments already checked by mirol.join.");
  py::dict corners;
  for (const mirol::CornerName& c : mirol::kCornerNames) corners[py::str(c.name)] = static_cast<int>(c.corner);
  m.attr("corners") = corners;
}
