#include "source.h"

extern "C" {
#include <libavutil/display.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "av_error.h"

namespace media {

namespace {

// Packets of one stream kept while the other one is read, at most.
constexpr size_t kMostWaitingBytes = size_t{128} << 20;

int Interrupted(void* opaque) { return static_cast<const std::atomic<bool>*>(opaque)->load() ? 1 : 0; }

bool Valid(AVRational r) { return r.num > 0 && r.den > 0; }

// Why a file could not be opened as video. A demuxer refusing a header it
// cannot read may say so with an unrelated system error ("Device or
// resource busy" for a bad y4m header); for a file that is there and
// readable, such an error is a header it could not read.
std::string OpenError(const std::string& path, int code) {
  if (code == AVERROR_EXIT) return path + ": interrupted";
  static const int kFileErrors[] = {ENOENT, EACCES, EISDIR, ENOTDIR, ELOOP, ENAMETOOLONG, ENOMEM, EIO, ENXIO,
                                    EMFILE, ENFILE, EPERM};
  bool fileError = code == AVERROR_INVALIDDATA || code == AVERROR_EOF;
  for (int e : kFileErrors) fileError = fileError || code == AVERROR(e);
  struct stat st;
  if (!fileError && code > -0x10000 && stat(path.c_str(), &st) == 0 && access(path.c_str(), R_OK) == 0)
    return path + ": " + AvError(AVERROR_INVALIDDATA);
  return path + ": " + AvError(code);
}

// The Matroska DURATION tag ("HH:MM:SS.nnnnnnnnn") in seconds; false when
// absent or not a length.
bool TaggedSeconds(const AVStream* st, double& seconds) {
  const AVDictionaryEntry* tag = av_dict_get(st->metadata, "DURATION", nullptr, 0);
  if (tag == nullptr) return false;
  long long h = 0, m = 0;
  double s = 0;
  if (std::sscanf(tag->value, "%9lld:%2lld:%lf", &h, &m, &s) != 3 || h < 0 || m < 0 || !(s >= 0)) return false;
  seconds = static_cast<double>(h) * 3600.0 + static_cast<double>(m) * 60.0 + s;
  return std::isfinite(seconds);
}

}  // namespace

bool OrientationOf(const int32_t matrix[9], Orientation& o) {
  // The angle players turn the picture by, clockwise, from 0 to 360; a
  // mirrored matrix reads as one of these with its mirror taken by the
  // signs of its terms, as players take it.
  double theta = -std::round(av_display_rotation_get(matrix));
  if (!std::isfinite(theta)) return false;
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  o = Orientation();
  auto near = [&](double angle) { return std::fabs(theta - angle) < 1.0; };
  if (near(90)) {
    o.quarterTurns = 1;
    o.flip = matrix[3] > 0;  // turned and mirrored: the rows become the columns
  } else if (near(180)) {
    // Mirrored left to right and top to bottom, or only one of them.
    const bool h = matrix[0] < 0, v = matrix[4] < 0;
    if (h && v) o.quarterTurns = 2;
    else if (h) o.flip = true;
    else if (v) o = Orientation{2, true};
  } else if (near(270)) {
    o.quarterTurns = 3;
    o.flip = matrix[3] < 0;
  } else if (near(0) || near(360)) {
    if (matrix[4] < 0) o = Orientation{2, true};  // upside down mirrored: flipped top to bottom
  } else {
    return false;
  }
  return true;
}

Source::~Source() {
  // With the caller's io the context must not free it.
  avformat_close_input(&fmt_);
}

std::string Source::Open(const std::string& path, const std::atomic<bool>* stop, int videoStream, int audioStream,
                         AVIOContext* io) {
  name_ = path;
  fmt_ = avformat_alloc_context();
  if (fmt_ == nullptr) return path + ": out of memory";
  if (stop != nullptr) fmt_->interrupt_callback = AVIOInterruptCB{Interrupted, const_cast<std::atomic<bool>*>(stop)};
  if (io != nullptr) {
    fmt_->pb = io;
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  // Only local files and pipes: a playlist or script among the inputs
  // (HLS, concat) must not make the tool fetch URLs or, read from memory,
  // open files of its own choosing.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", io != nullptr ? "none" : "file,pipe", 0);
  int r = avformat_open_input(&fmt_, io != nullptr ? "" : path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (r < 0) return OpenError(path, r);
  r = avformat_find_stream_info(fmt_, nullptr);
  if (r < 0) return OpenError(path, r);
  // An image sequence has no file of its own, and is read again by name.
  seekable_ = fmt_->pb == nullptr || (fmt_->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
  if (videoStream == -2) {
    // The real video: not a cover picture (a still the container attaches,
    // which it reports as a video stream at 90000 frames a second).
    int64_t best = -1;
    for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
      const AVStream* st = fmt_->streams[i];
      if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) {
        coverOnly_ = true;
        continue;
      }
      const int64_t score = static_cast<int64_t>(st->codecpar->width) * st->codecpar->height +
                            ((st->disposition & AV_DISPOSITION_DEFAULT) ? (int64_t{1} << 40) : 0);
      if (score > best) {
        best = score;
        videoStream = static_cast<int>(i);
      }
    }
    if (videoStream >= 0) coverOnly_ = false;
  }
  video_ = videoStream >= 0 && videoStream < static_cast<int>(fmt_->nb_streams) ? videoStream : -1;
  if (audioStream == -2) audioStream = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, video_, nullptr, 0);
  audio_ = audioStream >= 0 && audioStream < static_cast<int>(fmt_->nb_streams) ? audioStream : -1;
  for (unsigned i = 0; i < fmt_->nb_streams; ++i)
    if (static_cast<int>(i) != video_ && static_cast<int>(i) != audio_) fmt_->streams[i]->discard = AVDISCARD_ALL;
  return "";
}

std::string Source::Measure(VideoFacts& f) {
  const AVStream* st = fmt_->streams[video_];
  const AVCodecParameters* par = st->codecpar;
  f = VideoFacts();
  f.stream = video_;
  f.width = par->width;
  f.height = par->height;
  size_t size = 0;
  if (const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
      matrix != nullptr && size >= 9 * sizeof(int32_t)) {
    if (!OrientationOf(reinterpret_cast<const int32_t*>(matrix), f.orientation)) f.orientation = Orientation();
  }
  // The nominal rate: that of a variable-rate clip's timestamps, not their
  // average (27.3 for a phone clip of 30 and 24 frames a second).
  const AVRational nominal = st->r_frame_rate, average = st->avg_frame_rate;
  if (Valid(nominal) && av_q2d(nominal) <= 1000)
    f.rate = nominal;
  else if (Valid(average))
    f.rate = average;
  f.aspect = av_guess_sample_aspect_ratio(fmt_, const_cast<AVStream*>(st), nullptr);
  if (!Valid(f.aspect)) f.aspect = AVRational{1, 1};
  f.timeBase = st->time_base;
  if (!Valid(f.timeBase)) return name_ + ": its video has no time base";
  f.interlaced = par->field_order != AV_FIELD_PROGRESSIVE && par->field_order != AV_FIELD_UNKNOWN;
  f.startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;

  // What the container says: the stream's length, the file's, or the
  // Matroska tag, each of which may be an end time, absent or a lie.
  int64_t claimed = AV_NOPTS_VALUE;
  double tagged = 0;
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && st->duration < INT64_MAX / 4)
    claimed = f.startPts + st->duration;
  else if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0)
    claimed = av_rescale_q(fmt_->duration, AV_TIME_BASE_Q, f.timeBase) +
              (fmt_->start_time != AV_NOPTS_VALUE ? av_rescale_q(fmt_->start_time, AV_TIME_BASE_Q, f.timeBase) : 0);
  else if (TaggedSeconds(st, tagged) && tagged < 1e12)
    claimed = static_cast<int64_t>(tagged / av_q2d(f.timeBase));
  if (!seekable_) {
    if (claimed == AV_NOPTS_VALUE || claimed <= f.startPts)
      return name_ + ": cannot tell how long its video lasts (it names no length, and a pipe cannot be read twice)";
    f.endPts = claimed;
    return "";
  }

  // The truth: the timestamps of the last packets, read from a little before
  // the claimed end, or from the start when that finds none.
  const int64_t frameTicks = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(f.rate), f.timeBase));
  PacketPtr packet(av_packet_alloc());
  if (packet == nullptr) return name_ + ": out of memory";
  int64_t end = AV_NOPTS_VALUE;
  auto scan = [&] {
    int64_t seen = 0;
    while (av_read_frame(fmt_, packet.get()) >= 0) {
      if (packet->stream_index == video_) {
        const int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (t != AV_NOPTS_VALUE && t < INT64_MAX / 2) {
          const int64_t last = t + (packet->duration > 0 && packet->duration < INT32_MAX ? packet->duration : frameTicks);
          if (end == AV_NOPTS_VALUE || last > end) end = last;
          ++seen;
        }
      }
      av_packet_unref(packet.get());
    }
    return seen;
  };
  const int64_t margin = av_rescale_q(10, AVRational{1, 1}, f.timeBase);
  bool sought = false;
  if (claimed != AV_NOPTS_VALUE && claimed - margin > f.startPts)
    sought = av_seek_frame(fmt_, video_, claimed - margin, AVSEEK_FLAG_BACKWARD) >= 0;
  if (scan() == 0 && sought && av_seek_frame(fmt_, video_, f.startPts, AVSEEK_FLAG_BACKWARD) >= 0) scan();
  if (end == AV_NOPTS_VALUE || end <= f.startPts) return name_ + ": cannot tell how long its video lasts";
  f.endPts = end;
  return "";
}

int Source::Read(int index, AVPacket* packet, std::string& error) {
  const std::lock_guard<std::mutex> lock(reading_);
  const int slot = index == video_ ? 0 : 1;
  if (!waiting_[slot].empty()) {
    PacketPtr& front = waiting_[slot].front();
    waitingBytes_ -= static_cast<size_t>(front->size) + sizeof(AVPacket);
    av_packet_move_ref(packet, front.get());
    waiting_[slot].pop_front();
    return 0;
  }
  if (ended_) return AVERROR_EOF;
  for (;;) {
    const int r = av_read_frame(fmt_, packet);
    if (r == AVERROR_EOF) {
      ended_ = true;
      return r;
    }
    if (r < 0) return r;
    if (packet->stream_index == index) return 0;
    const int other = packet->stream_index == video_ ? 0 : packet->stream_index == audio_ ? 1 : -1;
    if (other >= 0 && other != slot) {
      PacketPtr kept(av_packet_alloc());
      if (kept == nullptr) {
        error = name_ + ": out of memory";
        return AVERROR(ENOMEM);
      }
      waitingBytes_ += static_cast<size_t>(packet->size) + sizeof(AVPacket);
      av_packet_move_ref(kept.get(), packet);
      waiting_[other].push_back(std::move(kept));
      if (waitingBytes_ > kMostWaitingBytes) {
        error = name_ + ": its video and sound lie too far apart to be read at once";
        return AVERROR(ENOMEM);
      }
    }
    av_packet_unref(packet);
  }
}

std::string Source::Seek(int index, int64_t timestamp) {
  const std::lock_guard<std::mutex> lock(reading_);
  for (auto& w : waiting_) w.clear();
  waitingBytes_ = 0;
  ended_ = false;
  const int r = av_seek_frame(fmt_, index, timestamp, AVSEEK_FLAG_BACKWARD);
  return r < 0 ? name_ + ": " + AvError(r) : "";
}

std::string Source::SeekTo(int index, int64_t pts, int64_t dts, int64_t tolerance) {
  const std::lock_guard<std::mutex> lock(reading_);
  for (auto& w : waiting_) w.clear();
  waitingBytes_ = 0;
  ended_ = false;
  const int slot = index == video_ ? 0 : 1;
  const AVStream* st = fmt_->streams[index];
  PacketPtr packet(av_packet_alloc());
  if (packet == nullptr) return name_ + ": out of memory";
  // 0: found and kept for the next Read; 1: passed or not there.
  auto readOn = [&](int64_t from) {
    if (av_seek_frame(fmt_, index, from, AVSEEK_FLAG_BACKWARD) < 0) return 1;
    while (av_read_frame(fmt_, packet.get()) >= 0) {
      if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE) {
        if (std::llabs(packet->pts - pts) <= tolerance) {
          waiting_[slot].push_back(std::move(packet));
          return 0;
        }
        // Nothing before the packet in decoding order is shown after it.
        if (packet->pts > pts + tolerance && (packet->flags & AV_PKT_FLAG_KEY)) break;
      }
      av_packet_unref(packet.get());
    }
    av_packet_unref(packet.get());
    return 1;
  };
  const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  const int64_t before = start - av_rescale_q(10, AVRational{1, 1}, st->time_base);
  if (readOn(dts != AV_NOPTS_VALUE ? dts : pts) == 0 || readOn(before) == 0) return "";
  char at[48];
  std::snprintf(at, sizeof at, "at %.2f s", static_cast<double>(pts) * av_q2d(st->time_base));
  return name_ + ": " + at + ": a packet read before is no longer there";
}

}  // namespace media
