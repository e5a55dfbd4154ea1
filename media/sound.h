// The sound of one input at the output's rate, stereo, read sample after
// sample from the start of the input's video: each decoded frame placed by
// its own timestamp (so a late start, a gap or an encoder's pre-skip lands
// where players put it), the resampler set up anew whenever the stream's
// layout, rate or format changes, and silence made on the fly where the
// input has none (inside media/ only).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pictures.h"
#include "source.h"

struct AVCodecContext;
struct SwrContext;

namespace media {

class SoundStream {
 public:
  SoundStream() = default;
  ~SoundStream();
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;

  // Decodes the audio stream of source; videoStart is the time (in seconds)
  // of the input's first video frame, sample 0. Returns "" or the reason.
  std::string Open(std::shared_ptr<Source> source, double videoStart, int rate, const std::string& name,
                   NoteHook note);

  // The next sample into l and r (silence before the sound starts, in its
  // gaps and after its end). False with error on a failure.
  bool Next(float& l, float& r, std::string& error);

  // Sample `index` (not before the next one): what comes before it is
  // skipped, by seeking when far ahead and the source is the sound's own
  // (AllowSeeking), else by decoding through it.
  bool SampleAt(int64_t index, float& l, float& r, std::string& error);
  void AllowSeeking() { seekable_ = true; }

 private:
  bool Decode(std::string& error);
  bool SkipTo(int64_t index, std::string& error);
  void Seek(int64_t index);
  bool Convert(const AVFrame* frame, std::string& error);
  std::string SetUp(const AVFrame* frame);

  std::shared_ptr<Source> source_;
  std::string name_;
  NoteHook note_;
  AVCodecContext* codec_ = nullptr;
  SwrContext* swr_ = nullptr;
  int rate_ = 48000, stream_ = -1;
  AVRational timeBase_{1, 1};
  double videoStart_ = 0;
  // The resampler's input as set up: rate, format and layout.
  int inRate_ = 0, inFormat_ = -1;
  AVChannelLayout inLayout_{};
  // Samples [bufferStart, bufferStart + left.size()) of the input's sound
  // are in left and right; position is the next one Next gives.
  std::vector<float> left_, right_;
  int64_t bufferStart_ = 0, position_ = 0;
  bool placed_ = false, done_ = false, concealed_ = false, seekable_ = false;
  double lastSeconds_ = 0;
  PacketPtr packet_{av_packet_alloc()};
  FramePtr frame_ = NewFrame();
};

}  // namespace media
