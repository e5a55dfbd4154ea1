// The pictures of one video input as players show them: decoded, a corrupt
// packet concealed as ffmpeg conceals it, interlaced frames deinterlaced,
// turned upright by the display matrix, and picked by timestamp for each
// output time (inside media/ only).
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <functional>
#include <memory>
#include <string>

#include "source.h"
#include "timeline.h"

struct AVCodecContext;
struct AVFilterGraph;
struct AVFilterContext;

namespace media {

struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
inline FramePtr NewFrame() { return FramePtr(av_frame_alloc()); }

// Called once per input with a note for the user ("corrupt video data at
// 1.20 s concealed").
using NoteHook = std::function<void(const std::string&)>;

class PictureStream {
 public:
  PictureStream() = default;
  ~PictureStream();
  PictureStream(const PictureStream&) = delete;
  PictureStream& operator=(const PictureStream&) = delete;

  // Decodes facts.stream of source; upright turns the frames by
  // facts.orientation. Returns "" or the reason, naming name.
  std::string Open(std::shared_ptr<Source> source, const VideoFacts& facts, bool upright, const std::string& name,
                   NoteHook note);

  // Decodes from the keyframe shown at pts (dts its decoding time, or
  // AV_NOPTS_VALUE) rather than from the start; before the first FrameAt.
  // Returns "" or the reason.
  std::string StartAt(int64_t pts, int64_t dts);

  // The frame showing at frame j of the output clock at rate, counted from
  // the input's first frame: the last one whose time is not after it (the
  // last frame once the input has ended). nullptr with error on a failure.
  const AVFrame* FrameAt(int64_t j, Rational rate, std::string& error);

 private:
  // The next shown frame into frame; false at the end (error empty) or on a
  // failure.
  bool Next(AVFrame* frame, std::string& error);
  bool Decoded(AVFrame* frame, std::string& error);
  std::string Filters(const AVFrame* first);

  std::shared_ptr<Source> source_;
  VideoFacts facts_;
  bool upright_ = true;
  std::string name_;
  NoteHook note_;
  AVCodecContext* codec_ = nullptr;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext *in_ = nullptr, *out_ = nullptr;
  int graphWidth_ = 0, graphHeight_ = 0, graphFormat_ = -1;
  bool filtered_ = false, decoderDone_ = false, graphDone_ = false, concealed_ = false;
  double lastSeconds_ = 0;
  PacketPtr packet_{av_packet_alloc()};
  FramePtr decoded_ = NewFrame();
  FramePtr current_ = NewFrame(), pending_ = NewFrame();
  bool haveCurrent_ = false, havePending_ = false, ended_ = false;
};

// The text of a time in an input, for messages: "at 1.20 s".
std::string At(double seconds);

}  // namespace media
