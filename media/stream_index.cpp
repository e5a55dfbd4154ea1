#include "stream_index.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "av_error.h"

namespace media {

namespace {

// How far a frame's packet may come ahead of its place in showing order
// before the frames are taken as not following the clock.
constexpr int64_t kMostAhead = 64;

std::string RateText(Rational rate) {
  char text[32];
  if (rate.den == 1)
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(rate.num));
  else
    std::snprintf(text, sizeof text, "%.5g", static_cast<double>(rate.num) / static_cast<double>(rate.den));
  return text;
}

}  // namespace

int64_t FrameOfPacket(int64_t pts, const VideoFacts& facts, Rational rate) {
  // Times a file may give anything for: their difference must not overflow.
  constexpr int64_t kFar = int64_t{1} << 61;
  if (pts > kFar || pts < -kFar || facts.startPts > kFar || facts.startPts < -kFar) return INT64_MIN;
  const AVRational frameTime{static_cast<int>(rate.den), static_cast<int>(rate.num)};
  return av_rescale_q_rnd(pts - facts.startPts, facts.timeBase, frameTime,
                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

int NalLengthSize(const uint8_t* extradata, int size) {
  if (extradata == nullptr || size < 7 || extradata[0] != 1) return 0;
  return (extradata[4] & 3) + 1;
}

bool HoldsIdrPicture(const uint8_t* data, size_t size, int lengthSize) {
  constexpr int kIdr = 5;
  if (data == nullptr) return false;
  if (lengthSize > 0) {
    const size_t n = static_cast<size_t>(lengthSize);
    for (size_t at = 0; at + n < size;) {
      size_t length = 0;
      for (size_t k = 0; k < n; ++k) length = length << 8 | data[at + k];
      at += n;
      if (length == 0 || length > size - at) return false;
      if ((data[at] & 0x1f) == kIdr) return true;
      at += length;
    }
    return false;
  }
  for (size_t at = 0; at + 3 < size; ++at)
    if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 && (data[at + 3] & 0x1f) == kIdr) return true;
  return false;
}

std::string IndexVideo(const std::string& path, const VideoFacts& facts, Rational rate, int64_t frames,
                       const std::atomic<bool>* stop, VideoIndex& index, AVIOContext* io) {
  index = VideoIndex();
  Source source;
  if (const std::string why = source.Open(path, stop, facts.stream, -1, io); !why.empty()) return why;
  if (source.VideoStream() < 0) return path + ": its video stream is gone";
  const AVCodecParameters* par = source.Format()->streams[facts.stream]->codecpar;
  const bool h264 = par->codec_id == AV_CODEC_ID_H264;
  const int lengthSize = h264 ? NalLengthSize(par->extradata, par->extradata_size) : 0;
  const AVRational frameTime{static_cast<int>(rate.den), static_cast<int>(rate.num)};
  const AVRational tb = facts.timeBase;
  PacketPtr packet(av_packet_alloc());
  if (packet == nullptr) return path + ": out of memory";

  std::vector<bool> seen;  // the frames met, by their place on the clock
  int64_t shown = 0, maxBefore = INT64_MIN;
  bool regular = true, timed = true, cutShort = false, cutPartWay = false;
  std::vector<int64_t> keyFrames;
  std::vector<KeyPacket> keys;
  std::string error;
  for (;;) {
    if (stop != nullptr && *stop) return "interrupted";
    const int r = source.Read(facts.stream, packet.get(), error);
    if (r == AVERROR_EOF) break;
    if (r < 0) return error.empty() ? path + ": " + AvError(r) : error;
    const int64_t pts = packet->pts;
    if (pts == AV_NOPTS_VALUE) {
      timed = false;
      break;
    }
    // A keyframe with this packet after it but shown before it cuts no
    // cleanly: those shown after this one go.
    while (!keys.empty() && keys.back().pts > pts) {
      keys.pop_back();
      keyFrames.pop_back();
    }
    const bool discard = (packet->flags & AV_PKT_FLAG_DISCARD) != 0;
    // Frames an edit list leaves out after the first shown one (not those
    // before it that come after it in decoding order): at the end no copy
    // runs to the end; part-way, none is made.
    if (discard && shown > 0 && pts >= facts.startPts) cutShort = true;
    if (!discard && cutShort) cutPartWay = true;
    if (!discard) {
      const int64_t j = FrameOfPacket(pts, facts, rate);
      const int64_t back =
          j >= 0 && j <= frames + 1 ? facts.startPts + av_rescale_q_rnd(j, frameTime, tb, AV_ROUND_NEAR_INF) : pts;
      if (j < 0 || j > shown + kMostAhead || j > frames + 1 || pts - back > 1 || back - pts > 1) {
        regular = false;
      } else {
        const size_t at = static_cast<size_t>(j);
        if (seen.size() <= at) seen.resize(at + 1, false);
        if (seen[at]) regular = false;
        seen[at] = true;
        index.reorder = std::max(index.reorder, shown - j);
        const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0 && pts > maxBefore &&
                         (!h264 || HoldsIdrPicture(packet->data, static_cast<size_t>(packet->size), lengthSize));
        if (key) {
          keys.push_back({pts, packet->dts});
          keyFrames.push_back(j);
        }
      }
      ++shown;
    }
    maxBefore = std::max(maxBefore, pts);
    av_packet_unref(packet.get());
    if (!regular) break;
  }
  // Every frame met once, none missing.
  if (regular && static_cast<int64_t>(seen.size()) != shown) regular = false;
  if (!timed) {
    index.why = path + "'s frames carry no timestamps";
  } else if (cutPartWay) {
    index.why = path + "'s edit list leaves out frames part-way";
  } else if (!regular) {
    index.why = path + "'s frames are not evenly spaced at " + RateText(rate) + " fps";
  } else {
    index.cuts.copyable = !keyFrames.empty();
    index.cuts.keyframes = std::move(keyFrames);
    index.cuts.toEnd = shown == frames && !cutShort;
    index.keys = std::move(keys);
  }
  return "";
}

std::string IndexSound(const std::string& path, int stream, double videoStart, int sampleRate, int frameSamples,
                       const std::atomic<bool>* stop, SoundIndex& index, AVIOContext* io) {
  index = SoundIndex();
  Source source;
  if (const std::string why = source.Open(path, stop, -1, stream, io); !why.empty()) return why;
  if (source.AudioStream() < 0) return path + ": its sound stream is gone";
  const AVStream* st = source.Format()->streams[stream];
  const AVCodecParameters* par = st->codecpar;
  if (par->codec_id != AV_CODEC_ID_AAC || par->profile != FF_PROFILE_AAC_LOW || par->sample_rate != sampleRate ||
      par->ch_layout.nb_channels != 2 || par->extradata_size < 2 ||
      (par->frame_size != 0 && par->frame_size != frameSamples)) {
    index.why = path + "'s sound is not AAC-LC stereo at " + std::to_string(sampleRate) + " Hz";
    return "";
  }
  const AVRational tb = st->time_base;
  if (tb.num <= 0 || tb.den <= 0) return "";
  const AVRational samples{1, sampleRate};
  // The container's rounding of a timestamp, in samples.
  const int64_t tolerance = 1 + av_rescale_q(1, tb, samples);
  PacketPtr packet(av_packet_alloc());
  if (packet == nullptr) return path + ": out of memory";
  std::string error;
  int64_t first = 0, count = 0;
  bool leading = true;
  // Times a file may give anything for, kept where sums cannot overflow.
  constexpr int64_t kFar = int64_t{1} << 50;
  for (;;) {
    if (stop != nullptr && *stop) return "interrupted";
    const int r = source.Read(stream, packet.get(), error);
    if (r == AVERROR_EOF) break;
    if (r < 0) return error.empty() ? path + ": " + AvError(r) : error;
    const bool timed = packet->pts != AV_NOPTS_VALUE && packet->pts < kFar && packet->pts > -kFar &&
                       packet->duration < kFar && packet->duration > -kFar;
    const int64_t at = timed ? av_rescale_q(packet->pts, tb, samples) : 0;
    const int64_t length = packet->duration > 0 ? av_rescale_q(packet->duration, tb, samples) : frameSamples;
    size_t trimSize = 0;
    const bool trimmed = (packet->flags & AV_PKT_FLAG_DISCARD) != 0 ||
                         av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &trimSize) != nullptr;
    if (count == 0) {
      if (!timed) break;
      first = packet->pts;
    }
    // Frames after the first follow on without a gap or a trim; trims at
    // the start (the encoder's priming) stay with them.
    const int64_t expected = av_rescale_q(first, tb, samples) + count * frameSamples;
    const bool near = at < kFar && at > -kFar && expected < kFar && expected > -kFar && length < kFar && length > -kFar;
    const bool follows = timed && near && std::llabs(at - expected) <= tolerance &&
                         std::llabs(length - frameSamples) <= tolerance;
    av_packet_unref(packet.get());
    if (!follows || (trimmed && !leading)) break;
    leading = leading && trimmed;
    ++count;
  }
  if (count < 2) return "";
  index.firstPts = first;
  index.packets = count;
  // Placed as the mix places the first frame's samples: by its time less
  // the first video frame's.
  const double place = (static_cast<double>(first) * av_q2d(tb) - videoStart) * sampleRate;
  if (!std::isfinite(place) || std::fabs(place) > 1e15) return "";
  index.cuts.first = std::llround(place);
  index.cuts.end = index.cuts.first + count * frameSamples;
  index.cuts.copyable = true;
  return "";
}

}  // namespace media
