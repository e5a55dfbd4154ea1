#include "soundtrack.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <atomic>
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

// A long encoded span goes in pieces of this many frames (about ten
// seconds at 48 kHz), each on a thread of its own, seamed as at a copy.
constexpr int64_t kPieceFrames = 470;

struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

}  // namespace

Soundtrack::Soundtrack(const OutputSettings& settings, const Timeline& timeline, Rational frameRate, SoundPlan plan,
                       std::vector<Copied> copied, Mixer::OpenSound open, const std::atomic<bool>* stop,
                       bool shareable)
    : settings_(settings),
      timeline_(timeline),
      frameRate_(frameRate),
      plan_(std::move(plan)),
      copied_(std::move(copied)),
      stop_(stop),
      open_(open),
      shareable_(shareable),
      mixer_(timeline, frameRate, settings.sampleRate, open) {}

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

// Samples [feedFrom, feedTo) of mixer's sound to a fresh encoder, handing
// the packets timed in [keepFrom, keepTo) to keep, in order.
std::string Soundtrack::EncodeRange(Mixer& mixer, int64_t feedFrom, int64_t feedTo, int64_t keepFrom, int64_t keepTo,
                                    const std::function<std::string(PacketPtr)>& keep) {
  AVCodecContext* raw = nullptr;
  const std::string opened = OpenAudioEncoder(settings_, raw);
  std::unique_ptr<AVCodecContext, CodecDeleter> encoder(raw);
  if (!opened.empty()) return opened;
  const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
  const bool smallLast = (settings_.audioEncoder->capabilities &
                          (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
  const bool packed = encoder->sample_fmt == AV_SAMPLE_FMT_FLT;
  const int64_t step = frameSize;
  FramePtr frame = NewFrame();
  PacketPtr scratch(av_packet_alloc());
  if (frame == nullptr || scratch == nullptr) return settings_.path + ": out of memory";
  const std::string& path = settings_.path;
  const double rate = settings_.sampleRate;
  std::vector<float> left, right;
  auto take = [&](AVPacket* p) -> std::string {
    if (p->pts < keepFrom || p->pts >= keepTo) return "";
    PacketPtr kept(av_packet_clone(p));
    if (kept == nullptr) return path + ": out of memory";
    return keep(std::move(kept));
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
    left.assign(static_cast<size_t>(samples), 0.0f);
    right.assign(static_cast<size_t>(samples), 0.0f);
    std::string error;
    if (!mixer.Mix(at, count, left.data(), right.data(), error)) return error;
    float* planeL = reinterpret_cast<float*>(frame->data[0]);
    if (packed) {
      for (int i = 0; i < samples; ++i) {
        planeL[2 * i] = left[static_cast<size_t>(i)];
        planeL[2 * i + 1] = right[static_cast<size_t>(i)];
      }
    } else {
      std::memcpy(planeL, left.data(), static_cast<size_t>(samples) * sizeof(float));
      std::memcpy(frame->data[1], right.data(), static_cast<size_t>(samples) * sizeof(float));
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

// One encoded span: from a few frames before it (where the mix is asked
// for them the first time) to a few after it, and a long one in pieces on
// threads of their own, each with its own mix, put together in order.
// Alone in the plan, the span is the whole of the sound from sample 0,
// every packet kept, in one piece.
std::string Soundtrack::EncodeSpan(size_t k) {
  const SoundSpan& span = plan_.spans[k];
  const auto put = [this](PacketPtr p) { return Put(std::move(p)); };
  if (plan_.spans.size() == 1) return EncodeRange(mixer_, 0, plan_.samples, INT64_MIN, INT64_MAX, put);
  const bool first = k == 0, last = k + 1 == plan_.spans.size();
  const int64_t step = plan_.step;
  // The output's first span keeps its encoder's priming frame, which a
  // plan with copies has only for an encoder that primes with one frame.
  const int64_t feedFrom = first ? span.from + step : std::max(span.from - kLeadIn * step, fedUntil_);
  const int64_t keepTo = last ? INT64_MAX : span.to;
  auto feedEnd = [&](int64_t to) { return last && to >= span.to ? plan_.samples : to + kLeadOut * step; };
  const int64_t pieceLength = kPieceFrames * step;
  const int64_t pieces = shareable_ ? (span.to - span.from) / pieceLength : 0;
  const int64_t workers =
      std::min<int64_t>(pieces, std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2));
  if (pieces < 3 || workers < 2) {
    fedUntil_ = feedEnd(span.to);
    return EncodeRange(mixer_, feedFrom, fedUntil_, span.from, keepTo, put);
  }
  // Piece p keeps [from + p * length, from + (p + 1) * length), the last
  // one to the span's end.
  struct Piece {
    std::vector<PacketPtr> packets;
    std::string error;
    bool done = false;
  };
  std::vector<Piece> made(static_cast<size_t>(pieces));
  std::mutex pieceMutex;
  std::condition_variable pieceDone;
  int64_t next = 0, consumed = 0;
  bool failed = false;
  auto fail = [&] {
    {
      const std::lock_guard<std::mutex> lock(pieceMutex);
      failed = true;
    }
    pieceDone.notify_all();
  };
  // The next piece to make, once it is few enough ahead of the ones put
  // out that memory stays bounded; -1 when there is none.
  auto take = [&]() -> int64_t {
    std::unique_lock<std::mutex> lock(pieceMutex);
    pieceDone.wait(lock, [&] { return failed || next >= pieces || next < consumed + 2 * workers; });
    return failed || next >= pieces ? -1 : next++;
  };
  auto work = [&] {
    for (int64_t p = take(); p >= 0; p = take()) {
      const int64_t from = span.from + p * pieceLength, to = p + 1 == pieces ? span.to : from + pieceLength;
      Mixer mixer(timeline_, frameRate_, settings_.sampleRate, open_);
      std::vector<PacketPtr> packets;
      std::string why;
      try {
        why = EncodeRange(mixer, p == 0 ? feedFrom : from - kLeadIn * step, feedEnd(to), from,
                          p + 1 == pieces ? keepTo : to, [&](PacketPtr packet) {
                            packets.push_back(std::move(packet));
                            return std::string();
                          });
      } catch (const std::bad_alloc&) {
        why = settings_.path + ": out of memory";
      }
      {
        const std::lock_guard<std::mutex> lock(pieceMutex);
        if (!why.empty()) failed = true;
        made[static_cast<size_t>(p)].packets = std::move(packets);
        made[static_cast<size_t>(p)].error = why;
        made[static_cast<size_t>(p)].done = true;
      }
      pieceDone.notify_all();
    }
  };
  std::vector<std::thread> threads;
  std::string why;
  try {
    for (int64_t w = 0; w < workers; ++w) threads.emplace_back(work);
  } catch (const std::exception&) {
    fail();
    why = settings_.path + ": cannot start the sound's threads";
  }
  // The pieces' packets in order, as each is done; on a failure the
  // threads stop after the pieces they are on.
  for (int64_t p = 0; p < pieces && why.empty(); ++p) {
    Piece& piece = made[static_cast<size_t>(p)];
    {
      std::unique_lock<std::mutex> lock(pieceMutex);
      pieceDone.wait(lock, [&] { return piece.done; });
    }
    why = piece.error;
    for (PacketPtr& packet : piece.packets)
      if (why.empty()) why = Put(std::move(packet));
    piece.packets.clear();
    if (!why.empty()) {
      fail();
    } else {
      {
        const std::lock_guard<std::mutex> lock(pieceMutex);
        ++consumed;
      }
      pieceDone.notify_all();
    }
  }
  for (std::thread& t : threads) t.join();
  fedUntil_ = feedEnd(span.to);
  return why;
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
    const int64_t want = expected(k);
    if (r < 0 || packet->pts == AV_NOPTS_VALUE || packet->pts > want + tolerance || packet->pts < want - tolerance)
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
