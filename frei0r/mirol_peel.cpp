// The page peel as a frei0r transition (a two-input mixer).
//
// The style parameter picks the module's exact frame (the default, so that
// saved projects render as before) or the smooth style with its shadow. Both
// go through the frame interface (frame.h), which settles the frame as the
// module's entry does (the end frames, the reverse flag, the corner).
//
// Both styles draw the RGBA output straight from the RGBA inputs, four bytes
// a pixel: the colour bytes come out as the 24-bit frames of the module (the
// exact style) or of the smooth style would hold them, and every alpha byte
// is 255. The inputs' alpha is never read.
//
// A renderer's output must not overlap its sources, so an input the host
// also hands as the output is first copied to a frame of the instance's own,
// allocated when a host first draws in place.
//
// The peel needs the whole picture in one call. A host that cuts the frame
// into strips gets a separate peel per strip: MLT, with the transition's
// `threads` property set, constructs the instance for a strip's height and
// hands it each strip's rows, nothing that says where the strip lies in the
// frame, and calls it for all strips at once on the one instance. Those
// calls take turns here, as they share the instance's frames and its trace.
// frei0r.h declares the C interface without a linkage block of its own.
extern "C" {
#include <frei0r.h>
}

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "frame.h"

#define MIROL_F0R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum ParamIndex : int {
  kProgress = 0,
  kCorner = 1,
  kReverse = 2,
  kStyle = 3,
  kShadow = 4,
  kAngle = 5,
  kRadius = 6,
  kParamCount = 7
};

// The smooth style aimed, in frei0r's range 0..1 (0, the default, is as
// the corner for both): angle a above 0 is a * 360 degrees (1 is 0
// degrees, rightwards); radius r above 0 is r / 2 of the diagonal.
constexpr double kAngleScale = 360.0;
constexpr double kRadiusScale = 0.5;

// The style names, by whether the frame is smooth.
constexpr const char* kStyleNames[] = {"exact", "smooth"};

using mirol::kCornerNames;

// Row 0 of a frei0r frame is the top of the picture, as the corner names
// have it. The default is top-left.
constexpr size_t kDefaultCorner = 2;
static_assert(kCornerNames[kDefaultCorner].corner == mirol::kDefaultCorner, "the default corner");

struct PeelInstance {
  int32_t width = 0, height = 0;
  size_t pixels = 0;
  double progress = 0.0;
  size_t corner = kDefaultCorner;
  bool reverse = false;
  bool smooth = false;
  double shadow = mirol::kDefaultShadow;
  double angle = 0.0, radius = 0.0;  // frei0r's values, 0..1
  // A copy of an input that is also the output, pixels long: empty until
  // needed.
  std::vector<uint32_t> scratch;
  std::FILE* trace = nullptr;
  std::mutex busy;  // held through update2
};

// Makes frame hold `size` elements, once; false when the memory is not there.
template <class T>
bool Allocate(std::vector<T>& frame, size_t size) {
  if (frame.size() == size) return true;
  try {
    frame.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// frei0r hands progress as a double; the entry takes the single-precision
// value. Outside the float range the conversion is undefined, so anything at
// or beyond the ends is settled here the way the entry settles it: below 0
// or NaN is the first frame, above 1 the last.
float EntryProgress(double progress) {
  if (!(progress > 0.0)) return 0.0f;
  if (progress >= 1.0) return 1.0f;
  return static_cast<float>(progress);
}

// Whether two frames of `pixels` RGBA pixels share a byte.
bool Overlap(const uint32_t* a, const uint32_t* b, size_t pixels) {
  const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  const uintptr_t bytes = static_cast<uintptr_t>(pixels) * 4;
  return x < y + bytes && y < x + bytes;
}

mirol::PeelRequest RequestOf(const PeelInstance& p, float progress) {
  mirol::PeelRequest r;
  r.progress = progress;
  r.reverse = p.reverse;
  r.corner = kCornerNames[p.corner].corner;
  r.style = p.smooth ? mirol::Style::kSmooth : mirol::Style::kExact;
  r.shadow = static_cast<float>(p.shadow);
  r.aimed = p.angle > 0.0;
  r.angle = static_cast<float>(p.angle * kAngleScale);
  r.radius = static_cast<float>(p.radius * kRadiusScale);
  return r;
}

mirol::SourceView RgbaView(const PeelInstance& p, const uint32_t* frame) {
  return {reinterpret_cast<const uint8_t*>(frame), p.width, p.height, 4 * p.width, 4};
}

// The frame in either style, drawn in RGBA. False when memory for a copy of
// an input was not there; the output is then left as it is.
bool Draw(PeelInstance* p, const mirol::PeelRequest& request, const uint32_t* inframe1,
          const uint32_t* inframe2, uint32_t* outframe) {
  const size_t n = p->pixels;
  const mirol::FramePlan plan = mirol::PlanFrame(request);
  // A source that is the output itself is fine for a copy of that source:
  // it stays where it is, made opaque.
  const uint32_t* shown = plan.kind == mirol::FramePlan::kFirstSource    ? inframe1
                          : plan.kind == mirol::FramePlan::kSecondSource ? inframe2
                          : nullptr;
  const auto mustMove = [&](const uint32_t* input) {
    return Overlap(input, outframe, n) && !(input == outframe && shown == outframe);
  };
  const bool under1 = mustMove(inframe1), under2 = mustMove(inframe2);
  std::vector<uint32_t> another;
  if (under1 && under2 && inframe1 != inframe2) {
    // Two different inputs both under the output: no host does that on
    // purpose; it is served from a second copy made for the frame.
    if (!Allocate(another, n)) return false;
    std::memcpy(another.data(), inframe2, n * 4);
    inframe2 = another.data();
  }
  if (under1 || under2) {
    if (!Allocate(p->scratch, n)) return false;
    const uint32_t* under = under1 ? inframe1 : inframe2;
    std::memcpy(p->scratch.data(), under, n * 4);
    if (inframe1 == under) inframe1 = p->scratch.data();
    if (inframe2 == under) inframe2 = p->scratch.data();
  }
  const mirol::FrameView out{reinterpret_cast<uint8_t*>(outframe), p->width, p->height, 4 * p->width, 4};
  return mirol::DrawFrame(request, RgbaView(*p, inframe1), RgbaView(*p, inframe2), out);
}

// With MIROL_PEEL_TRACE naming a file, every update2 appends one line with
// the time and the parameters it rendered with, progress as the exact double
// the host passed (hexadecimal) and as the float the entry received.
std::FILE* OpenTrace() {
  const char* path = std::getenv("MIROL_PEEL_TRACE");
  return path && *path ? std::fopen(path, "a") : nullptr;
}

void TraceFrame(const PeelInstance& p, double time, float progress) {
  std::fprintf(p.trace,
               "time=%a progress=%a entry=%a corner=%s reverse=%d style=%s shadow=%g size=%dx%d angle=%g radius=%g\n",
               time, p.progress, static_cast<double>(progress), kCornerNames[p.corner].name,
               p.reverse ? 1 : 0, kStyleNames[p.smooth], p.shadow, p.width, p.height, p.angle, p.radius);
  std::fflush(p.trace);
}

}  // namespace

MIROL_F0R_EXPORT int f0r_init() { return 1; }

MIROL_F0R_EXPORT void f0r_deinit() {}

MIROL_F0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  info->name = "MIROL page peel";
  info->author = "MIROL";
  info->plugin_type = F0R_PLUGIN_TYPE_MIXER2;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = 3;
  info->minor_version = 0;
  info->num_params = kParamCount;
  info->explanation =
      "Page peel: the first input lifts from a corner along a straight fold, rolls over a "
      "cylinder and uncovers the second. Style exact draws the frame pixel for pixel as the "
      "effect module does; smooth averages each pixel's area and casts a soft shadow, and can "
      "be aimed in any direction (angle) with a curl of any radius. "
      "Needs the whole frame in one call, not strips. "
      "Only the colour channels are used: the inputs' alpha is ignored and the output's "
      "alpha is 255.";
}

MIROL_F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
  switch (index) {
    case kProgress:
      info->name = "progress";
      info->type = F0R_PARAM_DOUBLE;
      info->explanation = "Position in the transition: 0 shows the first input, 1 the second";
      break;
    case kCorner:
      info->name = "corner";
      info->type = F0R_PARAM_STRING;
      info->explanation =
          "Corner the page lifts from: top-left, top-right, bottom-left or bottom-right";
      break;
    case kReverse:
      info->name = "reverse";
      info->type = F0R_PARAM_BOOL;
      info->explanation = "Play backwards: the second input rolls down over the first";
      break;
    case kStyle:
      info->name = "style";
      info->type = F0R_PARAM_STRING;
      info->explanation =
          "exact (the effect module's frame, pixel for pixel) or smooth (anti-aliased edges, "
          "filtered sheet, a soft shadow)";
      break;
    case kShadow:
      info->name = "shadow";
      info->type = F0R_PARAM_DOUBLE;
      info->explanation =
          "Strength of the lifted sheet's shadow in the smooth style, 0 (none) to 1";
      break;
    case kAngle:
      info->name = "angle";
      info->type = F0R_PARAM_DOUBLE;
      info->explanation =
          "Smooth style: 0 peels from the corner; above 0, the direction the fold travels in, "
          "angle * 360 degrees (x right, y down: 0.25 downwards, 0.5 leftwards, 1 rightwards)";
      break;
    case kRadius:
      info->name = "radius";
      info->type = F0R_PARAM_DOUBLE;
      info->explanation =
          "Smooth style: 0 keeps the corner's curl, which grows with the peel; above 0, a "
          "constant curl radius of radius / 2 of the picture's diagonal";
      break;
    default:
      break;
  }
}

MIROL_F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  // Only frames the renderers can address in RGBA; this also keeps the
  // width, height and row stride within their signed 32-bit values.
  if (!mirol::FrameWithinRenderer(width, height, 4)) return nullptr;
  const int32_t w = static_cast<int32_t>(width);
  PeelInstance* p = new (std::nothrow) PeelInstance;
  if (!p) return nullptr;
  p->width = w;
  p->height = static_cast<int32_t>(height);
  p->pixels = static_cast<size_t>(width) * height;
  p->trace = OpenTrace();
  return p;
}

MIROL_F0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
  PeelInstance* p = static_cast<PeelInstance*>(instance);
  if (p && p->trace) std::fclose(p->trace);
  delete p;
}

MIROL_F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param,
                                          int index) {
  PeelInstance* p = static_cast<PeelInstance*>(instance);
  switch (index) {
    case kProgress:
      p->progress = *static_cast<const f0r_param_double*>(param);
      break;
    case kCorner: {
      // The host keeps the string; only its choice is kept here. A name that
      // is not a corner leaves the corner as it was.
      const char* name = *static_cast<const f0r_param_string*>(param);
      if (!name) break;
      for (size_t i = 0; i < sizeof kCornerNames / sizeof kCornerNames[0]; ++i)
        if (std::strcmp(name, kCornerNames[i].name) == 0) p->corner = i;
      break;
    }
    case kReverse:
      p->reverse = *static_cast<const f0r_param_bool*>(param) >= 0.5;
      break;
    case kStyle: {
      // As for the corner: a name that is not a style changes nothing.
      const char* name = *static_cast<const f0r_param_string*>(param);
      if (!name) break;
      for (size_t i = 0; i < 2; ++i)
        if (std::strcmp(name, kStyleNames[i]) == 0) p->smooth = i == 1;
      break;
    }
    case kShadow: {
      const double v = *static_cast<const f0r_param_double*>(param);
      if (v == v) p->shadow = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);  // NaN changes nothing
      break;
    }
    case kAngle:
    case kRadius: {
      const double v = *static_cast<const f0r_param_double*>(param);
      if (v == v) (index == kAngle ? p->angle : p->radius) = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
      break;
    }
    default:
      break;
  }
}

MIROL_F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param,
                                          int index) {
  const PeelInstance* p = static_cast<const PeelInstance*>(instance);
  switch (index) {
    case kProgress:
      *static_cast<f0r_param_double*>(param) = p->progress;
      break;
    case kCorner:
      // The plug-in's own copy, valid for as long as the plug-in is loaded;
      // the host reads it and must not write through it.
      *static_cast<f0r_param_string*>(param) = const_cast<char*>(kCornerNames[p->corner].name);
      break;
    case kReverse:
      *static_cast<f0r_param_bool*>(param) = p->reverse ? 1.0 : 0.0;
      break;
    case kStyle:
      *static_cast<f0r_param_string*>(param) = const_cast<char*>(kStyleNames[p->smooth]);
      break;
    case kShadow:
      *static_cast<f0r_param_double*>(param) = p->shadow;
      break;
    case kAngle:
      *static_cast<f0r_param_double*>(param) = p->angle;
      break;
    case kRadius:
      *static_cast<f0r_param_double*>(param) = p->radius;
      break;
    default:
      break;
  }
}

MIROL_F0R_EXPORT void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1,
                                  const uint32_t* inframe2, const uint32_t* /*inframe3*/,
                                  uint32_t* outframe) {
  PeelInstance* p = static_cast<PeelInstance*>(instance);
  const std::lock_guard<std::mutex> turn(p->busy);
  const float progress = EntryProgress(p->progress);
  const mirol::PeelRequest request = RequestOf(*p, progress);
  if (!Draw(p, request, inframe1, inframe2, outframe)) {
    // Without memory for a copy of an input the output shows the first input.
    const mirol::FrameView out{reinterpret_cast<uint8_t*>(outframe), p->width, p->height,
                               4 * p->width, 4};
    if (inframe1 == outframe || !Overlap(inframe1, outframe, p->pixels))
      mirol::DrawFrame(mirol::PeelRequest{}, RgbaView(*p, inframe1), RgbaView(*p, inframe2), out);
  }
  if (p->trace) TraceFrame(*p, time, progress);
}

// The frei0r interface asks every plug-in to export f0r_update; a mixer is
// never called through it, as it has only one input.
MIROL_F0R_EXPORT void f0r_update(f0r_instance_t, double, const uint32_t*, uint32_t*) {}
