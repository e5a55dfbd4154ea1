#include "sound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cerrno>
#include <cmath>

#include "av_error.h"

namespace media {

namespace {

// A frame's timestamp further than this from where the samples before it
// end is a jump (a gap, or a stream put together from parts): the sound
// after it is placed by its timestamp. Closer, the samples run on, so
// timestamps rounded by the container do not cut the sound into clicks.
constexpr double kJumpSeconds = 0.1;

}  // namespace

SoundStream::~SoundStream() {
  swr_free(&swr_);
  avcodec_free_context(&codec_);
  av_channel_layout_uninit(&inLayout_);
}

std::string SoundStream::Open(std::shared_ptr<Source> source, double videoStart, int rate, const std::string& name,
                              NoteHook note) {
  source_ = std::move(source);
  stream_ = source_->AudioStream();
  videoStart_ = videoStart;
  rate_ = rate;
  name_ = name;
  note_ = std::move(note);
  if (packet_ == nullptr || frame_ == nullptr) return name + ": out of memory";
  const AVStream* st = source_->Format()->streams[stream_];
  timeBase_ = st->time_base;
  const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
  if (decoder == nullptr) return name + ": no decoder for its sound";
  codec_ = avcodec_alloc_context3(decoder);
  if (codec_ == nullptr) return name + ": out of memory";
  int r = avcodec_parameters_to_context(codec_, st->codecpar);
  if (r >= 0) {
    codec_->pkt_timebase = st->time_base;
    r = avcodec_open2(codec_, decoder, nullptr);
  }
  if (r < 0) return name + ": cannot decode its sound: " + AvError(r);
  return "";
}

std::string SoundStream::SetUp(const AVFrame* frame) {
  swr_free(&swr_);
  av_channel_layout_uninit(&inLayout_);
  AVChannelLayout in{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&frame->ch_layout) == 0)
    av_channel_layout_default(&in, frame->ch_layout.nb_channels);
  else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0)
    return name_ + ": out of memory";
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  const int inRate = frame->sample_rate > 0 ? frame->sample_rate : codec_->sample_rate;
  int r = swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_FLTP, rate_, &in, static_cast<AVSampleFormat>(frame->format),
                              inRate, 0, nullptr);
  if (r >= 0) r = swr_init(swr_);
  if (r < 0) {
    av_channel_layout_uninit(&in);
    return name_ + ": cannot resample its sound (" + std::to_string(frame->ch_layout.nb_channels) + " channels at " +
           std::to_string(inRate) + " Hz)";
  }
  // Kept as the frame said it, to compare the next frames with.
  av_channel_layout_uninit(&in);
  if (av_channel_layout_copy(&inLayout_, &frame->ch_layout) < 0) return name_ + ": out of memory";
  inRate_ = frame->sample_rate;
  inFormat_ = frame->format;
  return "";
}

bool SoundStream::Convert(const AVFrame* frame, std::string& error) {
  if (swr_ == nullptr) return true;
  const int count = frame != nullptr ? frame->nb_samples : 0;
  const int room = swr_get_out_samples(swr_, count);
  if (room < 0) {
    error = name_ + ": " + At(lastSeconds_) + ": " + AvError(room);
    return false;
  }
  const size_t base = left_.size();
  left_.resize(base + static_cast<size_t>(room));
  right_.resize(base + static_cast<size_t>(room));
  uint8_t* out[2] = {reinterpret_cast<uint8_t*>(left_.data() + base), reinterpret_cast<uint8_t*>(right_.data() + base)};
  const int got = swr_convert(swr_, out, room, frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                              count);
  if (got < 0) {
    error = name_ + ": " + At(lastSeconds_) + ": " + AvError(got);
    return false;
  }
  left_.resize(base + static_cast<size_t>(got));
  right_.resize(base + static_cast<size_t>(got));
  return true;
}

bool SoundStream::Decode(std::string& error) {
  AVFrame* frame = frame_.get();
  for (;;) {
    int r = avcodec_receive_frame(codec_, frame);
    if (r == 0) break;
    if (r == AVERROR_EOF) {
      done_ = true;
      return Convert(nullptr, error);  // what the resampler still holds
    }
    if (r == AVERROR(ENOMEM)) {
      error = name_ + ": " + At(lastSeconds_) + ": out of memory";
      return false;
    }
    if (r == AVERROR(EAGAIN)) {
      r = source_->Read(stream_, packet_.get(), error);
      if (r == AVERROR_EOF) {
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (r < 0) {
        if (error.empty()) error = name_ + ": " + At(lastSeconds_) + ": " + AvError(r);
        return false;
      }
      r = avcodec_send_packet(codec_, packet_.get());
      av_packet_unref(packet_.get());
      if (r == AVERROR(ENOMEM)) {
        error = name_ + ": " + At(lastSeconds_) + ": out of memory";
        return false;
      }
      if (r >= 0 || r == AVERROR(EAGAIN)) continue;
    }
    // Corrupt sound is left out, as players leave it out.
    if (!concealed_ && note_) note_(name_ + ": corrupt sound data " + At(lastSeconds_) + " left out");
    concealed_ = true;
  }
  const int64_t pts = frame->best_effort_timestamp;
  if (pts != AV_NOPTS_VALUE) lastSeconds_ = static_cast<double>(pts) * av_q2d(timeBase_);
  // A stream whose layout, rate or format changes part-way (broadcasts put
  // together from parts): the samples of the old form first, then a
  // resampler for the new one.
  if (swr_ == nullptr || frame->sample_rate != inRate_ || frame->format != inFormat_ ||
      av_channel_layout_compare(&frame->ch_layout, &inLayout_) != 0) {
    if (!Convert(nullptr, error)) return false;
    if (const std::string why = SetUp(frame); !why.empty()) {
      error = why;
      av_frame_unref(frame);
      return false;
    }
  }
  if (pts != AV_NOPTS_VALUE) {
    const double at = (lastSeconds_ - videoStart_) * rate_;
    const int64_t delay = swr_get_delay(swr_, rate_);
    const int64_t expected = bufferStart_ + static_cast<int64_t>(left_.size()) + delay;
    if (std::isfinite(at) && std::fabs(at) < 9e15 &&
        (!placed_ || std::fabs(at - static_cast<double>(expected)) > kJumpSeconds * rate_)) {
      // Everything before has been read: the samples still to come start
      // at the frame's own time (less what the resampler holds back).
      bufferStart_ = std::llround(at) - delay - static_cast<int64_t>(left_.size());
      placed_ = true;
    }
  }
  placed_ = true;
  const bool ok = Convert(frame, error);
  av_frame_unref(frame);
  return ok;
}

void SoundStream::Seek(int64_t index) {
  // A tenth of a second early: the decoder's first frames after a seek
  // lack the frame before to overlap with, and fall before the sample.
  const double seconds = videoStart_ + (static_cast<double>(index) - rate_ / 10.0) / rate_;
  const double ticks = seconds / av_q2d(timeBase_);
  if (!std::isfinite(ticks) || std::fabs(ticks) > 9e15) return;
  if (!source_->Seek(stream_, static_cast<int64_t>(ticks)).empty()) return;
  avcodec_flush_buffers(codec_);
  swr_free(&swr_);
  left_.clear();
  right_.clear();
  placed_ = false;
  done_ = false;
}

bool SoundStream::SkipTo(int64_t index, std::string& error) {
  bool sought = false;
  while (position_ < index) {
    const int64_t end = bufferStart_ + static_cast<int64_t>(left_.size());
    if (index <= end || done_) {
      position_ = index;
      return true;
    }
    position_ = end;
    bufferStart_ = end;
    left_.clear();
    right_.clear();
    // More than a second on: sought once, then read on to it.
    if (seekable_ && !sought && index - position_ > rate_) {
      sought = true;
      Seek(index);
    }
    if (!Decode(error)) return false;
  }
  return true;
}

bool SoundStream::SampleAt(int64_t index, float& l, float& r, std::string& error) {
  if (index > position_ && !SkipTo(index, error)) return false;
  return Next(l, r, error);
}

bool SoundStream::Next(float& l, float& r, std::string& error) {
  while (!done_ && position_ >= bufferStart_ + static_cast<int64_t>(left_.size())) {
    bufferStart_ += static_cast<int64_t>(left_.size());
    left_.clear();
    right_.clear();
    if (!Decode(error)) return false;
  }
  const int64_t i = position_ - bufferStart_;
  if (i >= 0 && i < static_cast<int64_t>(left_.size())) {
    l = left_[static_cast<size_t>(i)];
    r = right_[static_cast<size_t>(i)];
  } else {
    l = r = 0;
  }
  ++position_;
  return true;
}

}  // namespace media
