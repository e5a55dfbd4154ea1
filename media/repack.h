// Copied video packets in the form the output's stream takes them (inside
// media/ only): H.264 with its parameter sets before each keyframe, in
// start-code form, so that each copied stretch carries its own into the
// output (FFmpeg's h264_mp4toannexb for an input that keeps them in its
// header, dump_extra for one already in start-code form); VP9 as it is.
#pragma once

extern "C" {
#include <libavcodec/bsf.h>
}

#include <string>

#include "output.h"

namespace media {

class Repack {
 public:
  Repack() = default;
  ~Repack();
  Repack(const Repack&) = delete;
  Repack& operator=(const Repack&) = delete;

  // For packets of a stream with parameters par, timed in timeBase.
  // Returns "" or the reason.
  std::string Open(const AVCodecParameters* par, AVRational timeBase);
  // The stream's parameters as the packets come out (H.264: its header's
  // parameter sets in start-code form).
  const AVCodecParameters* Parameters() const { return bsf_->par_out; }
  // Sends packet (nullptr: the end) and hands each one that comes out to
  // take. Returns "" or the reason.
  std::string Filter(AVPacket* packet, const TakePacket& take);

 private:
  AVBSFContext* bsf_ = nullptr;
};

}  // namespace media
