// The page peel as a native MLT 7 transition, `mirol_peel`: MLT's frames
// are drawn in the formats MLT hands them (rgb, rgba, yuv422, yuv420p), so
// that no frame is converted to RGBA and back for the peel.
// The drawing is peel_frames.h's; this file reads the properties, works out
// the frame's progress and hands MLT's buffers over.
//
// A video clip's frames are drawn in its decoder's own format (MLT's image
// format "none": yuv420p for most clips), other producers' in the format the
// transition is asked for; the b frame is asked for the same format and size
// as the a frame. A format the drawing does not take (yuv422p16, say) is
// asked for as yuv422, which MLT converts to.
// The result goes into a new image of the a frame; the frame's alpha mask is
// dropped, as the peel is opaque.
#include "transition_mirol_peel.h"

#include <framework/mlt.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "peel_frames.h"

namespace {

using mirol_mlt::Layout;

// Working frames kept from frame to frame, for as many frames as MLT draws
// at once, shared by every instance: a project of many transitions holds no
// more of them than it draws at a time.
struct ScratchPool {
  std::mutex lock;
  std::vector<std::unique_ptr<mirol_mlt::Scratch>> idle;

  std::unique_ptr<mirol_mlt::Scratch> Take() {
    {
      const std::lock_guard<std::mutex> hold(lock);
      if (!idle.empty()) {
        std::unique_ptr<mirol_mlt::Scratch> s = std::move(idle.back());
        idle.pop_back();
        return s;
      }
    }
    return std::unique_ptr<mirol_mlt::Scratch>(new (std::nothrow) mirol_mlt::Scratch);
  }
  void Give(std::unique_ptr<mirol_mlt::Scratch> s) {
    const std::lock_guard<std::mutex> hold(lock);
    try {
      idle.push_back(std::move(s));
    } catch (const std::bad_alloc&) {
      // Not kept: the next frame allocates its own.
    }
  }
};

ScratchPool& Pool() {
  static ScratchPool pool;
  return pool;
}

bool LayoutOf(mlt_image_format format, Layout& layout) {
  switch (format) {
    case mlt_image_rgb: layout = Layout::kRgb; return true;
    case mlt_image_rgba: layout = Layout::kRgba; return true;
    case mlt_image_yuv422: layout = Layout::kYuv422; return true;
    case mlt_image_yuv420p: layout = Layout::kYuv420p; return true;
    default: return false;
  }
}

// Whether MLT's buffer of this format and size is one the drawing takes.
// MLT sizes a yuv420p image as 3/2 bytes a pixel, with chroma planes of half
// the width and height; for an odd width or height that leaves the planes'
// layout unsettled, so such frames (like odd-width yuv422) are drawn as RGBA.
bool Drawable(mlt_image_format format, int width, int height, Layout& layout) {
  if (!LayoutOf(format, layout) || !mirol_mlt::CanDraw(layout, width, height)) return false;
  return layout != Layout::kYuv420p || (width % 2 == 0 && height % 2 == 0);
}

// MLT's buffer as a picture: packed rows, or for yuv420p the Y plane
// followed by the U and V planes (mlt_image_format_planes of MLT 7.12 puts
// the V plane at the wrong place, so the planes are laid out here).
mirol_mlt::Picture PictureOf(Layout layout, uint8_t* data, int width, int height) {
  mirol_mlt::Picture p;
  p.layout = layout;
  p.width = width;
  p.height = height;
  p.plane[0] = data;
  switch (layout) {
    case Layout::kRgb: p.stride[0] = 3 * width; break;
    case Layout::kRgba: p.stride[0] = 4 * width; break;
    case Layout::kYuv422: p.stride[0] = 2 * width; break;
    case Layout::kYuv420p: {
      const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
      p.chromaWidth = width / 2;
      p.chromaHeight = height / 2;
      p.stride[0] = width;
      p.stride[1] = p.stride[2] = p.chromaWidth;
      p.plane[1] = data + luma;
      p.plane[2] = p.plane[1] + luma / 4;
      break;
    }
  }
  return p;
}

// The corner by name; a name that is not a corner is the default.
mirol::Corner CornerOf(const char* name) {
  if (name)
    for (const mirol::CornerName& c : mirol::kCornerNames)
      if (std::strcmp(name, c.name) == 0) return c.corner;
  return mirol::kDefaultCorner;
}

int Runner(int /*id*/, int index, int /*jobs*/, void* cookie) {
  auto* call = static_cast<std::pair<void (*)(int, void*), void*>*>(cookie);
  call->first(index, call->second);
  return 0;
}

// The plane jobs on MLT's slice threads.
void RunOnSlices(int count, void (*job)(int index, void* context), void* context) {
  if (count == 1) {
    job(0, context);
    return;
  }
  std::pair<void (*)(int, void*), void*> call(job, context);
  mlt_slices_run_normal(count, Runner, &call);
}

}  // namespace

double MirolPeelProgress(mlt_transition transition, mlt_frame frame) {
  mlt_properties properties = MLT_TRANSITION_PROPERTIES(transition);
  const mlt_position position = mlt_transition_get_position(transition, frame);
  const mlt_position length = mlt_transition_get_length(transition);
  // keyframed=0 (what Kdenlive writes until the user turns keyframes on)
  // runs evenly whatever progress holds; unset, a progress that is set counts.
  const char* keyframed = mlt_properties_get(properties, "keyframed");
  const bool keyed = !keyframed || !*keyframed || mlt_properties_get_int(properties, "keyframed");
  const char* progress = mlt_properties_get(properties, "progress");
  if (keyed && progress && *progress)
    return mlt_properties_anim_get_double(properties, "progress", static_cast<int>(position),
                                          static_cast<int>(length));
  // Automatic: 0 at the transition's first frame, 1 at its last.
  if (length > 1) return static_cast<double>(position) / static_cast<double>(length - 1);
  if (length == 1) return 1.0;
  // No out point (always active): over the frame's producer, as MLT does.
  return mlt_transition_get_progress(transition, frame);
}

namespace {

// Where the clip of a transition's track lies against the transition, when
// the track is a playlist (as the two tracks of a mix on one of Kdenlive's
// tracks are): whether it starts and whether it ends within the transition.
struct ClipSpan {
  bool known = false;
  bool startsWithin = false, endsWithin = false;
};

ClipSpan SpanOf(mlt_transition transition, int track, mlt_position position) {
  ClipSpan span;
  // A tractor's transitions (and planted filters) feed each other in turn;
  // the first is fed by the tractor's multitrack.
  mlt_service service = MLT_TRANSITION_SERVICE(transition);
  for (int hops = 0;; ++hops) {
    service = mlt_service_producer(service);
    if (!service || hops > 100000) return span;
    const mlt_service_type type = mlt_service_identify(service);
    if (type == mlt_service_multitrack_type) break;
    if (type != mlt_service_transition_type && type != mlt_service_filter_type) return span;
  }
  auto multitrack = reinterpret_cast<mlt_multitrack>(service);
  if (track < 0 || track >= mlt_multitrack_count(multitrack)) return span;
  mlt_producer producer = mlt_multitrack_track(multitrack, track);
  if (!producer || mlt_service_identify(MLT_PRODUCER_SERVICE(producer)) != mlt_service_playlist_type)
    return span;
  auto playlist = reinterpret_cast<mlt_playlist>(producer);
  const int index = mlt_playlist_get_clip_index_at(playlist, position);
  mlt_playlist_clip_info info;
  if (index < 0 || mlt_playlist_is_blank(playlist, index) ||
      mlt_playlist_get_clip_info(playlist, &info, index) != 0 || info.frame_count < 1)
    return span;
  const mlt_position in = mlt_transition_get_in(transition);
  const mlt_position length = mlt_transition_get_length(transition);
  const int64_t first = static_cast<int64_t>(info.start) - in;  // from the transition's first frame
  const int64_t last = first + info.frame_count - 1;
  span.known = true;
  span.startsWithin = first >= 0 && first < length;
  span.endsWithin = last >= 0 && last < length;
  return span;
}

bool OutgoingIsB(mlt_transition transition, mlt_frame a_frame) {
  mlt_properties properties = MLT_TRANSITION_PROPERTIES(transition);
  const mlt_position position = mlt_frame_get_position(a_frame);
  const ClipSpan a = SpanOf(transition, mlt_properties_get_int(properties, "a_track"), position);
  const ClipSpan b = SpanOf(transition, mlt_properties_get_int(properties, "b_track"), position);
  if (a.known && b.known) {
    if (a.startsWithin != b.startsWithin) return a.startsWithin;
    if (a.endsWithin != b.endsWithin) return b.endsWithin;
  }
  return mlt_properties_get_int(properties, "reverse") != 0;
}

}  // namespace

bool MirolPeelOutgoingIsB(mlt_transition transition, mlt_frame a_frame) {
  return OutgoingIsB(transition, a_frame);
}

namespace {

int GetImage(mlt_frame a_frame, uint8_t** image, mlt_image_format* format, int* width, int* height,
             int /*writable*/) {
  mlt_frame b_frame = mlt_frame_pop_frame(a_frame);
  auto transition = static_cast<mlt_transition>(mlt_frame_pop_service(a_frame));
  mlt_properties properties = MLT_TRANSITION_PROPERTIES(transition);
  mlt_properties a_props = MLT_FRAME_PROPERTIES(a_frame);

  // The format to draw in. A frame whose producer names a YUV format for
  // its frames (a video clip's decoder) is asked for MLT's format none: its
  // samples as decoded (yuv420p for most clips), unconverted. Other producers
  // (pictures, titles, colours) are asked for the format the transition was
  // asked for, which they convert what they make to once and keep. Where that
  // is not a format the drawing takes: the one asked for, else yuv422, else
  // RGBA (odd sizes); a second request converts the image the frame holds.
  Layout layout;
  const auto hint = static_cast<mlt_image_format>(mlt_properties_get_int(a_props, "format"));
  const bool video = hint == mlt_image_yuv422 || hint == mlt_image_yuv420p;
  mlt_image_format own =
      video || !Drawable(*format, *width, *height, layout) ? mlt_image_none : *format;
  uint8_t* a_image = nullptr;
  int error = mlt_frame_get_image(a_frame, &a_image, &own, width, height, 0);
  if (error || !a_image) return error ? error : 1;
  if (!Drawable(own, *width, *height, layout)) {
    own = Drawable(*format, *width, *height, layout) ? *format : mlt_image_yuv422;
    if (!Drawable(own, *width, *height, layout)) own = mlt_image_rgba;
    const mlt_image_format wanted = own;
    error = mlt_frame_get_image(a_frame, &a_image, &own, width, height, 0);
    if (error || !a_image) return error ? error : 1;
    if (own != wanted || !Drawable(own, *width, *height, layout)) {
      mlt_log_error(MLT_TRANSITION_SERVICE(transition), "%s %dx%d frames cannot be peeled\n",
                    mlt_image_format_name(own), *width, *height);
      *format = own;
      *image = a_image;
      return 0;
    }
  }
  *format = own;
  *image = a_image;

  mlt_properties_pass_list(MLT_FRAME_PROPERTIES(b_frame), a_props,
                           "consumer_deinterlace, deinterlace_method, consumer_tff");
  uint8_t* b_image = nullptr;
  mlt_image_format b_format = own;
  int b_width = *width, b_height = *height;
  error = mlt_frame_get_image(b_frame, &b_image, &b_format, &b_width, &b_height, 0);
  if (error || !b_image || b_format != own || b_width != *width || b_height != *height) {
    mlt_log_error(MLT_TRANSITION_SERVICE(transition),
                  "the second frame came as %s %dx%d, not %s %dx%d: not peeled\n",
                  mlt_image_format_name(b_format), b_width, b_height, mlt_image_format_name(own),
                  *width, *height);
    return 0;
  }

  mirol_mlt::PeelFrame frame;
  const double progress = MirolPeelProgress(transition, a_frame);
  // The frame entry's progress is single precision; beyond the ends it is
  // the end frame (NaN the first).
  frame.progress = !(progress > 0.0) ? 0.0f : progress >= 1.0 ? 1.0f : static_cast<float>(progress);
  frame.corner = CornerOf(mlt_properties_get(properties, "corner"));
  frame.rollback = mlt_properties_get_int(properties, "rollback") != 0;
  const char* style = mlt_properties_get(properties, "style");
  frame.smooth = !style || std::strcmp(style, "exact") != 0;
  const char* shadow = mlt_properties_get(properties, "shadow");
  const double strength = shadow && *shadow ? mlt_properties_get_double(properties, "shadow")
                                            : static_cast<double>(mirol::kDefaultShadow);
  frame.shadow = strength == strength ? static_cast<float>(std::fmin(1.0, std::fmax(0.0, strength)))
                                      : mirol::kDefaultShadow;

  // Aimed: with `aim` set, or (unset) with an angle given; a radius above
  // 0 is held to 0.5 of the diagonal at most, NaN is none.
  const char* aim = mlt_properties_get(properties, "aim");
  const char* angle = mlt_properties_get(properties, "angle");
  const bool angled = angle && *angle;
  frame.aimed = aim && *aim ? mlt_properties_get_int(properties, "aim") != 0 : angled;
  const double degrees = angled ? mlt_properties_get_double(properties, "angle") : 0.0;
  frame.aimed = frame.aimed && std::isfinite(degrees);
  frame.angle = frame.aimed ? static_cast<float>(std::fmod(degrees, 360.0)) : 0.0f;
  const double radius = mlt_properties_get_double(properties, "radius");
  frame.radius = radius > 0.0 ? static_cast<float>(std::fmin(radius, 0.5)) : 0.0f;

  const bool reverse = OutgoingIsB(transition, a_frame);
  const int size = mlt_image_format_size(own, *width, *height, nullptr);
  auto* out = static_cast<uint8_t*>(mlt_pool_alloc(size));
  std::unique_ptr<mirol_mlt::Scratch> scratch = Pool().Take();
  if (!out || !scratch) {
    if (out) mlt_pool_release(out);
    mlt_log_error(MLT_TRANSITION_SERVICE(transition), "out of memory: not peeled\n");
    return 0;
  }
  const mirol_mlt::Picture a = PictureOf(layout, a_image, *width, *height);
  const mirol_mlt::Picture b = PictureOf(layout, b_image, *width, *height);
  const mirol_mlt::Picture o = PictureOf(layout, out, *width, *height);
  const bool drawn =
      mirol_mlt::DrawPeel(frame, reverse ? b : a, reverse ? a : b, o, *scratch, RunOnSlices);
  Pool().Give(std::move(scratch));
  if (!drawn) {
    mlt_pool_release(out);
    mlt_log_error(MLT_TRANSITION_SERVICE(transition), "out of memory: not peeled\n");
    return 0;
  }
  mlt_frame_set_image(a_frame, out, size, mlt_pool_release);
  mlt_frame_set_alpha(a_frame, nullptr, 0, nullptr);
  *image = out;
  return 0;
}

mlt_frame Process(mlt_transition transition, mlt_frame a_frame, mlt_frame b_frame) {
  mlt_frame_push_service(a_frame, transition);
  mlt_frame_push_frame(a_frame, b_frame);
  mlt_frame_push_get_image(a_frame, GetImage);
  return a_frame;
}

}  // namespace

mlt_transition MirolPeelInit(mlt_profile /*profile*/, mlt_service_type /*type*/, const char* /*id*/,
                             const char* /*arg*/) {
  mlt_transition transition = mlt_transition_new();
  if (!transition) return nullptr;
  mlt_properties properties = MLT_TRANSITION_PROPERTIES(transition);
  transition->process = Process;
  mlt_properties_set(properties, "corner", "top-left");
  mlt_properties_set(properties, "style", "smooth");
  mlt_properties_set_double(properties, "shadow", mirol::kDefaultShadow);
  mlt_properties_set_int(properties, "reverse", 0);
  mlt_properties_set_int(properties, "rollback", 0);
  // A video transition.
  mlt_properties_set_int(properties, "_transition_type", 1);
  return transition;
}
