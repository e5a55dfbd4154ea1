#include "soundtrack.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "av_error.h"
#include "pictures.h"

namespace media {

namespace {

// Packets made ahead of the muxer, at most: a few seconds of sound.
constexpr size_t kMostAhead = 256;

// Frames an encoder is given before the first packet it keeps after a
// copy: FFmpeg's AAC encoder settles on how it windows and quantizes the
// sound within six, and until then its frames overlap badly with the
// copied frame before them. And frames past the last one it keeps before
// a copy, so that the last one kept holds the sound the copy's first frame
// overlaps with.
constexpr int64_t kLeadIn = 8, kLeadOut = 2;

struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

}  // namespace

Soundtrack::Soundtrack(const OutputSettings& settings, const Timeline& timeline, Rational frameRate, SoundPlan plan,
                       std::vector<Copied> copied, Mixer::OpenSound open, const std::atomic<bool>* stop)
    : settings_(settings),
      timeline_(timeline),
      frameRate_(frameRate),
      plan_(std::move(plan)),
      copied_(std::move(copied)),
      stop_(stop),
      mixer_(timeline, frameRate, settings.sampleRate, std::move(open)) {}

Soundtrack::~Soundtrack() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::string Soundtrack::Start() {
  try {
    thread_ = std::thread([this] { Work(); });
  } catch (const std::exception&) {
    return settings_.path + ": cannot start the sound's thread";
  }
  return "";
}

int64_t Soundtrack::CopiedSamples() const {
  int64_t copied = 0;
  for (const SoundSpan& s : plan_.spans)
    if (s.copy) copied += std::max<int64_t>(0, std::min(s.to, plan_.samples) - std::max<int64_t>(s.from, 0));
  return copied;
}

void Soundtrack::Work() {
  std::string why;
  try {
    why = Run();
  } catch (const std::bad_alloc&) {
    why = settings_.path + ": out of memory";
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    error_ = why;
    done_ = true;
  }
  changed_.notify_all();
}

std::string Soundtrack::Put(PacketPtr packet) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return cancelled_ || queue_.size() < kMostAhead; });
  if (cancelled_) return "cancelled";
  queue_.push_back(std::move(packet));
  lock.unlock();
  changed_.notify_all();
  return "";
}

std::string Soundtrack::Drain(int64_t until, const std::function<std::string(AVPacket*)>& write) {
  for (;;) {
    PacketPtr packet;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return done_ || !queue_.empty(); });
      if (queue_.empty()) return error_;
      if (queue_.front()->pts >= until) return "";
      packet = std::move(queue_.front());
      queue_.pop_front();
    }
    changed_.notify_all();
    if (const std::string why = write(packet.get()); !why.empty()) return why;
  }
}

std::string Soundtrack::Run() {
  for (size_t k = 0; k < plan_.spans.size(); ++k) {
    const SoundSpan& span = plan_.spans[k];
    if (const std::string why = span.copy ? CopySpan(span) : EncodeSpan(k); !why.empty()) return why;
  }
  return "";
}

// Samples [feedFrom, feedTo) of the mix to a fresh encoder, keeping the
// packets timed in [keepFrom, keepTo): from a few frames before the span
// (where the mix is asked for them the first time) to a few after it.
// Alone in the plan, the span is the whole of the sound from sample 0,
// every packet kept.
std::string Soundtrack::EncodeSpan(size_t k) {
  const SoundSpan& span = plan_.spans[k];
  const bool whole = plan_.spans.size() == 1, first = k == 0, last = k + 1 == plan_.spans.size();
  AVCodecContext* raw = nullptr;
  const std::string opened = OpenAudioEncoder(settings_, raw);
  std::unique_ptr<AVCodecContext, CodecDeleter> encoder(raw);
  if (!opened.empty()) return opened;
  const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
  const bool smallLast = (settings_.audioEncoder->capabilities &
                          (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
  const bool packed = encoder->sample_fmt == AV_SAMPLE_FMT_FLT;
  const int64_t step = frameSize;
  int64_t feedFrom = 0, feedTo = plan_.samples, keepFrom = INT64_MIN, keepTo = INT64_MAX;
  if (!whole) {
    feedFrom = first ? span.from + encoder->initial_padding : std::max(span.from - kLeadIn * step, fedUntil_);
    feedTo = last ? plan_.samples : span.to + kLeadOut * step;
    fedUntil_ = feedTo;
    keepFrom = span.from;
    keepTo = last ? INT64_MAX : span.to;
  }
  FramePtr frame = NewFrame();
  PacketPtr scratch(av_packet_alloc());
  if (frame == nullptr || scratch == nullptr) return settings_.path + ": out of memory";
  const std::string& path = settings_.path;
  const double rate = settings_.sampleRate;
  auto take = [&](AVPacket* p) -> std::string {
    if (p->pts < keepFrom || p->pts >= keepTo) return "";
    PacketPtr kept(av_packet_clone(p));
    if (kept == nullptr) return path + ": out of memory";
    return Put(std::move(kept));
  };
  for (int64_t at = feedFrom; at < feedTo;) {
    if (stop_ != nullptr && *stop_) return "interrupted";
    const int count = static_cast<int>(std::min<int64_t>(step, feedTo - at));
    const int samples = count < step && !smallLast ? frameSize : count;
    av_frame_unref(frame.get());
    frame->format = encoder->sample_fmt;
    frame->sample_rate = settings_.sampleRate;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (av_channel_layout_copy(&frame->ch_layout, &stereo) < 0) return path + ": out of memory";
    frame->nb_samples = samples;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return path + ": out of memory";
    left_.assign(static_cast<size_t>(samples), 0.0f);
    right_.assign(static_cast<size_t>(samples), 0.0f);
    std::string error;
    if (!mixer_.Mix(at, count, left_.data(), right_.data(), error)) return error;
    float* planeL = reinterpret_cast<float*>(frame->data[0]);
    if (packed) {
      for (int i = 0; i < samples; ++i) {
        planeL[2 * i] = left_[static_cast<size_t>(i)];
        planeL[2 * i + 1] = right_[static_cast<size_t>(i)];
      }
    } else {
      std::memcpy(planeL, left_.data(), static_cast<size_t>(samples) * sizeof(float));
      std::memcpy(frame->data[1], right_.data(), static_cast<size_t>(samples) * sizeof(float));
    }
    frame->pts = at;
    if (const std::string why = Encode(encoder.get(), frame.get(), scratch.get(), take, path,
                                       static_cast<double>(at) / rate);
        !why.empty())
      return why;
    at += count;
  }
  return Encode(encoder.get(), nullptr, scratch.get(), take, path, static_cast<double>(feedTo) / rate);
}

// The input's packets timed [from, to) on the output's clock, as they are.
std::string Soundtrack::CopySpan(const SoundSpan& span) {
  const Copied& c = copied_[static_cast<size_t>(span.input)];
  const int64_t step = plan_.step;
  const int sampleRate = settings_.sampleRate;
  const int64_t offset = InputStartSample(timeline_, frameRate_, sampleRate, static_cast<size_t>(span.input));
  const int64_t first = (span.from - offset - c.index.cuts.first) / step, count = (span.to - span.from) / step;
  auto source = std::make_unique<Source>();
  if (const std::string why = source->Open(c.path, stop_, -1, c.stream); !why.empty()) return why;
  if (source->AudioStream() != c.stream) return c.path + ": its sound stream is gone";
  const AVRational tb = source->Format()->streams[c.stream]->time_base;
  const AVRational samples{1, sampleRate};
  const int64_t tolerance = 1 + av_rescale_q(1, samples, tb);
  auto expected = [&](int64_t k) { return c.index.firstPts + av_rescale_q((first + k) * step, samples, tb); };
  if (const std::string why = source->SeekTo(c.stream, expected(0), AV_NOPTS_VALUE, tolerance); !why.empty())
    return why;
  std::string error;
  for (int64_t k = 0; k < count; ++k) {
    if (stop_ != nullptr && *stop_) return "interrupted";
    PacketPtr packet(av_packet_alloc());
    if (packet == nullptr) return settings_.path + ": out of memory";
    const int r = source->Read(c.stream, packet.get(), error);
    const double seconds = static_cast<double>(span.from + k * step) / sampleRate;
    if (r < 0 && !error.empty()) return error;
    if (r < 0 || std::llabs(packet->pts - expected(k)) > tolerance)
      return c.path + ": " + At(seconds) + ": its sound is not as it was when first read";
    av_packet_free_side_data(packet.get());
    packet->flags = AV_PKT_FLAG_KEY;
    packet->pts = packet->dts = span.from + k * step;
    packet->duration = step;
    packet->pos = -1;
    if (const std::string why = Put(std::move(packet)); !why.empty()) return why;
  }
  return "";
}

}  // namespace media
