/*
 * Decodes the inputs, draws the transitions between neighbours and encodes pictures and sound into
 * one container through FFmpeg. Inputs are added first; Prepare then settles encoders, size, clock
 * and colour in the shared State, and Write does the whole job from that State. For each output
 * frame Write asks the timeline what shows, moves that input's decoder forward, and either encodes
 * the frame directly or queues it for the render threads. Sound follows the pictures, up to the
 * end of each frame written. Decoders are read forward without seeking, so output frames have to
 * be asked for in rising order.
 */
#include "join.h"

#include "convert.h"
#include "host_records.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace media {

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

std::string At(double seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "at %.2f s", seconds);
  return text;
}

// Freeing a frame drops its reference to the pixel buffers; buffers shared with another frame live
// on until the last reference goes.
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
FramePtr NewFrame() { return FramePtr(av_frame_alloc()); }

struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// The frame's own tags and height decide, so an untagged frame is judged by its own size and not
// by the output's.
Colour ColourOfFrame(const AVFrame* f) {
  return ColourOf(static_cast<AVPixelFormat>(f->format), f->colorspace, f->color_range, f->height);
}

// Length of a video stream in seconds: the stream's own duration, else the
// container's per-stream DURATION tag (Matroska), else the whole file's.
double StreamSeconds(const AVFormatContext* fmt, const AVStream* st) {
  // Durations count ticks of the stream's time base: 250 ticks of 1/25 s are 10 seconds.
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return static_cast<double>(st->duration) * av_q2d(st->time_base);
  if (const AVDictionaryEntry* tag = av_dict_get(st->metadata, "DURATION", nullptr, 0)) {
    int h = 0, m = 0;
    double s = 0;
    // "00:01:30.5" gives 90.5 seconds; text of another shape fails the scan and falls through to
    // the file's duration.
    if (std::sscanf(tag->value, "%d:%d:%lf", &h, &m, &s) == 3) return h * 3600.0 + m * 60.0 + s;
  }
  if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) return static_cast<double>(fmt->duration) / AV_TIME_BASE;
  // Zero means unknown, which AddVideo turns into an error.
  return 0;
}

// A decoder over one stream of its own opening of a file.
struct Decoding {
  std::string name;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* codec = nullptr;
  // Negative when Open found no usable stream; codec is then null and Stream and Next must not be
  // called.
  int stream = -1;
  // ended is set once the decoder has handed out its last frame, which tells a finished stream
  // from one that can still deliver.
  bool flushed = false, ended = false;
  double lastSeconds = 0;  // where decoding got to, for messages
  PacketPtr packet{av_packet_alloc()};

  // Both calls accept null pointers, so this also cleans up after an Open that stopped half way.
  ~Decoding() {
    avcodec_free_context(&codec);
    avformat_close_input(&fmt);
  }

  // Returns "" or the reason. With wanted false a missing stream is no error, so the caller has to
  // look at stream as well.
  std::string Open(const std::string& path, AVMediaType type, bool wanted) {
    name = path;
    int r = avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
    if (r < 0) return path + ": " + AvError(r);
    r = avformat_find_stream_info(fmt, nullptr);
    if (r < 0) return path + ": " + AvError(r);
    const AVCodec* decoder = nullptr;
    // This picks the stream and its decoder together; a stream whose type exists but has no
    // decoder comes back negative too.
    stream = av_find_best_stream(fmt, type, -1, -1, &decoder, 0);
    if (stream < 0) {
      if (!wanted) return "";
      if (stream == AVERROR_DECODER_NOT_FOUND) return path + ": no decoder for its video";
      return path + ": no video stream";
    }
    // Lets the demuxer drop the packets of other streams early; Next still compares stream_index,
    // as discarding is only a request.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
      if (static_cast<int>(i) != stream) fmt->streams[i]->discard = AVDISCARD_ALL;
    codec = avcodec_alloc_context3(decoder);
    if (codec == nullptr) return path + ": out of memory";
    // The parameters carry the codec's setup data from the container, which the decoder needs
    // before it is opened.
    r = avcodec_parameters_to_context(codec, fmt->streams[stream]->codecpar);
    if (r >= 0) {
      // Zero lets FFmpeg choose the number of decoding threads.
      codec->thread_count = 0;
      r = avcodec_open2(codec, decoder, nullptr);
    }
    if (r < 0) return path + ": cannot decode its " + av_get_media_type_string(type) + ": " + AvError(r);
    return "";
  }

  AVStream* Stream() const { return fmt->streams[stream]; }

  // The next decoded frame into frame; false at the end (error empty) or on
  // an error.
  bool Next(AVFrame* frame, std::string& error) {
    // Frames are taken out before another packet goes in, so a packet that yields several frames
    // loses none, and a decoder that delays its output simply gets fed again.
    for (;;) {
      int r = avcodec_receive_frame(codec, frame);
      if (r == 0) {
        const int64_t pts = frame->best_effort_timestamp;
        // A frame without a timestamp keeps the previous time, so messages still point near the
        // right place.
        if (pts != AV_NOPTS_VALUE) lastSeconds = static_cast<double>(pts) * av_q2d(Stream()->time_base);
        return true;
      }
      // The end leaves error as it was; callers tell it from a failure by an empty error.
      if (r == AVERROR_EOF) {
        ended = true;
        return false;
      }
      if (r != AVERROR(EAGAIN)) {
        error = name + ": " + At(lastSeconds) + ": " + AvError(r);
        return false;
      }
      r = av_read_frame(fmt, packet.get());
      if (r == AVERROR_EOF) {
        // The null packet starts draining: frames the decoder held back for reordering still come
        // out before it reports its end.
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (r < 0) {
        error = name + ": " + At(lastSeconds) + ": " + AvError(r);
        return false;
      }
      // For a packet of another stream r keeps the 0 or positive result of the read, so the checks
      // below pass it over.
      if (packet->stream_index == stream) r = avcodec_send_packet(codec, packet.get());
      // The decoder holds its own reference to what it needs, so ours is dropped before the next
      // read fills the packet.
      av_packet_unref(packet.get());
      if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA) {
        error = name + ": " + At(lastSeconds) + ": " + AvError(r);
        return false;
      }
      // Corrupt data stops the run with its place in the file instead of leaving a gap in the
      // pictures.
      if (r == AVERROR_INVALIDDATA) {
        error = name + ": " + At(lastSeconds) + ": corrupt " + av_get_media_type_string(codec->codec_type) + " data";
        return false;
      }
    }
  }
};

// The pictures of one input: for a video, the frame showing at each output
// time (the last one whose timestamp is not after it); for a still, always
// the same.
struct VideoInput {
  // Either still or decoding is set. For a video, current is the frame showing and pending the
  // next one, decoded ahead because its timestamp decides how long current stays.
  InputFacts facts;
  FramePtr still;
  std::unique_ptr<Decoding> decoding;
  FramePtr current = NewFrame(), pending = NewFrame();
  bool haveCurrent = false, havePending = false;
  // In ticks of the stream's time base; frame 0 of this input's clock falls on it.
  int64_t startPts = 0;
  // Counts the frames taken from the decoder, as a fallback clock for frames without timestamps.
  int64_t decoded = 0;
  Converter converter;  // for its frames outside the transitions
  FramePtr stillShown;  // a still in the output's form, made once

  // Takes the decoder's best estimate first, then the plain timestamp, and last a time worked out
  // from the frame count and the average rate.
  int64_t PtsOf(const AVFrame* f) const {
    if (f->best_effort_timestamp != AV_NOPTS_VALUE) return f->best_effort_timestamp;
    if (f->pts != AV_NOPTS_VALUE) return f->pts;
    const AVStream* st = decoding->Stream();
    // The inverted frame rate is the length of a frame, so the count is rescaled from frames to
    // ticks.
    return startPts + av_rescale_q(decoded, av_inv_q(st->avg_frame_rate), st->time_base);
  }

  // The frame at frame j of the output clock counted from this input's
  // start; nullptr with error on a failure.
  const AVFrame* FrameAt(int64_t j, Rational rate, std::string& error) {
    if (still) return still.get();
    // From here on j must not fall from call to call, since frames already passed are gone. The
    // returned frame belongs to this input and may be replaced by the next call; a caller who
    // needs it longer takes a reference.
    const AVStream* st = decoding->Stream();
    // With 25 frames a second and a time base of 1/90000, j = 10 lies 36000 ticks after the start.
    // Rounding to nearest matters for coarse time bases: at 30 frames a second in milliseconds,
    // frame 2 is 66.67 and becomes 67, as a stream with rounded stamps has it; cutting to 66 would
    // show frame 1 again.
    const int64_t target = startPts + av_rescale_q_rnd(j, AVRational{static_cast<int>(rate.den), static_cast<int>(rate.num)},
                                                       st->time_base, AV_ROUND_NEAR_INF);
    if (!haveCurrent) {
      if (!decoding->Next(current.get(), error)) {
        // An empty error means the stream ended before its first frame.
        if (error.empty()) error = facts.name + ": no video frames";
        return nullptr;
      }
      haveCurrent = true;
      ++decoded;
    }
    // With frames at 0, 40 and 80 and a target of 60, the frame at 40 becomes current, the one at
    // 80 stays pending, and 40 is returned.
    for (;;) {
      if (!havePending) {
        // After the end current is left alone, so times past the last frame repeat that frame.
        if (decoding->ended) break;
        if (!decoding->Next(pending.get(), error)) {
          if (!error.empty()) return nullptr;
          break;
        }
        havePending = true;
        ++decoded;
      }
      if (PtsOf(pending.get()) > target) break;
      // Swapping the pointers avoids a copy; the frame shown before is then released so that
      // pending is empty for the next decode.
      std::swap(current, pending);
      av_frame_unref(pending.get());
      havePending = false;
    }
    return current.get();
  }
};

// The sound of one input at the output's rate, stereo, planar float,
// read sample after sample from the start of its video; silence where it
// has none.
struct AudioInput {
  // Null for an input without sound, which Next then answers with silence.
  std::unique_ptr<Decoding> decoding;
  SwrContext* swr = nullptr;
  // Resampled samples, both channels equally long; at is the next one to hand out, and those
  // before it are used up.
  std::vector<float> left, right;
  size_t at = 0;
  int64_t skip = 0;  // samples before the video's start still to drop
  // Stays true until Open has succeeded, so Fill decodes nothing before that.
  bool done = true;
  FramePtr frame = NewFrame();

  ~AudioInput() { swr_free(&swr); }

  // The file is opened again apart from the picture decoder, so sound and pictures can be read at
  // different positions without queueing each other's packets.
  std::string Open(const std::string& path, double videoStart, int rate) {
    decoding = std::make_unique<Decoding>();
    std::string why = decoding->Open(path, AVMEDIA_TYPE_AUDIO, false);
    if (!why.empty()) return why;
    // No sound that can be decoded is not a failure; the input just stays silent.
    if (decoding->stream < 0) {
      decoding.reset();
      return "";
    }
    AVCodecContext* c = decoding->codec;
    AVChannelLayout in = c->ch_layout;
    // Some streams give a channel count without a layout; the resampler needs one, so the usual
    // layout for that count is assumed.
    if (in.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&in, c->ch_layout.nb_channels);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLTP, rate, &in, c->sample_fmt, c->sample_rate, 0, nullptr) <
            0 ||
        swr_init(swr) < 0)
      return path + ": cannot resample its sound";
    const AVStream* st = decoding->Stream();
    const double audioStart = st->start_time != AV_NOPTS_VALUE ? static_cast<double>(st->start_time) * av_q2d(st->time_base) : 0.0;
    // At 48000 samples a second, sound starting 0.5 s after the video gives a lead of 24000 zeros;
    // sound starting 0.02 s before it gives -960, so 960 samples are to be dropped.
    const int64_t lead = std::llround((audioStart - videoStart) * rate);
    if (lead > 0) {
      left.assign(static_cast<size_t>(lead), 0.0f);
      right.assign(static_cast<size_t>(lead), 0.0f);
    } else {
      skip = -lead;
    }
    done = false;
    return "";
  }

  // Resamples count samples to the end of the buffers. Null data with a count of 0 draws out what
  // the resampler still holds.
  bool Append(const uint8_t** data, int count, std::string& error) {
    // An upper bound: the buffers grow to it and are cut back to what really came.
    const int room = swr_get_out_samples(swr, count);
    if (room < 0) return false;
    const size_t base = left.size();
    left.resize(base + static_cast<size_t>(room));
    right.resize(base + static_cast<size_t>(room));
    // Taken after the resize, which may move the vectors' memory.
    uint8_t* out[2] = {reinterpret_cast<uint8_t*>(left.data() + base), reinterpret_cast<uint8_t*>(right.data() + base)};
    const int got = swr_convert(swr, out, room, data, count);
    if (got < 0) {
      error = decoding->name + ": " + At(decoding->lastSeconds) + ": " + AvError(got);
      return false;
    }
    left.resize(base + static_cast<size_t>(got));
    right.resize(base + static_cast<size_t>(got));
    return true;
  }

  // Makes at least count samples ready (fewer only at the end).
  bool Fill(size_t count, std::string& error) {
    // One decoded frame may yield fewer samples than asked for, or none, so this repeats until
    // enough are unread.
    while (!done && left.size() - at < count) {
      // The buffers are emptied once everything in them is used, which keeps them from growing
      // with the length of the sound.
      if (at > 0 && at == left.size()) {
        left.clear();
        right.clear();
        at = 0;
      }
      if (!decoding->Next(frame.get(), error)) {
        if (!error.empty()) return false;
        done = true;
        if (!Append(nullptr, 0, error)) return false;  // what the resampler still holds
        break;
      }
      if (!Append(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples, error)) return false;
      av_frame_unref(frame.get());
      // The drop may span several frames: with 1500 to skip and 1024 samples ready, all 1024 go
      // and 476 remain for the next round.
      while (skip > 0 && at < left.size()) {
        const size_t drop = std::min(static_cast<size_t>(skip), left.size() - at);
        at += drop;
        skip -= static_cast<int64_t>(drop);
      }
    }
    return true;
  }

  // The next sample, or silence.
  bool Next(float& l, float& r, std::string& error) {
    if (decoding == nullptr) {
      l = r = 0;
      return true;
    }
    if (at >= left.size()) {
      if (at > 0 && at == left.size() && left.size() > 1 << 16) {
        left.clear();
        right.clear();
        at = 0;
      }
      // 4096 is how far to read ahead at each refill; near the end fewer may come.
      if (!Fill(4096, error)) return false;
    }
    if (at < left.size()) {
      l = left[at];
      r = right[at];
      ++at;
    } else {
      // Past the end of its sound an input is silent, so the mix can run on to the timeline's
      // length.
      l = r = 0;
    }
    return true;
  }
};

// The file extension selects the muxer, the default entry of kCodecs and the audio encoder.
// videoCodec must match a name in kCodecs, while audioCodec is an FFmpeg encoder name.
const struct {
  const char* extension;
  const char* format;
  const char* videoCodec;
  const char* audioCodec;
} kContainers[] = {
    {".mp4", "mp4", "h264", "aac"},
    {".mov", "mov", "h264", "aac"},
    {".mkv", "matroska", "h264", "aac"},
    {".webm", "webm", "vp9", "libopus"},
};

// pixels is the form in which frames reach the encoder. A mostCrf of -1 marks a codec without a
// quality setting; ffv1 gets RGB, so no chroma is thinned out.
const struct {
  const char* name;
  const char* encoder;
  AVPixelFormat pixels;
  int defaultCrf, mostCrf;
} kCodecs[] = {
    {"h264", "libx264", AV_PIX_FMT_YUV420P, 18, 51},
    {"vp9", "libvpx-vp9", AV_PIX_FMT_YUV420P, 31, 63},
    {"ffv1", "ffv1", AV_PIX_FMT_BGR0, -1, -1},
};

const char* const kX264Presets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                    "medium",    "slow",      "slower",   "veryslow", "placebo"};

bool EndsWith(const std::string& text, const std::string& end) {
  // Without this test the subtraction below would wrap around for a text shorter than the ending.
  if (text.size() < end.size()) return false;
  // Just the text is lowered, so ".MP4" matches ".mp4" but the ending itself must be given in
  // lower case.
  std::string tail = text.substr(text.size() - end.size());
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == end;
}

// Writes through the C stream the output file was opened as.
int WritePacket(void* opaque, uint8_t* data, int size) {
  std::FILE* file = static_cast<std::FILE*>(opaque);
  // A short write is an error even when errno was not set; EIO then stands in, since returning
  // AVERROR(0) would look like success.
  if (std::fwrite(data, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size))
    return AVERROR(errno != 0 ? errno : EIO);
  return size;
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
  std::FILE* file = static_cast<std::FILE*>(opaque);
  // With AVSEEK_SIZE the question is the file's size and not a move, so the position is put back
  // afterwards.
  if (whence & AVSEEK_SIZE) {
    const off_t here = ftello(file);
    if (fseeko(file, 0, SEEK_END) != 0) return AVERROR(errno);
    const off_t size = ftello(file);
    fseeko(file, here, SEEK_SET);
    return size;
  }
  // AVSEEK_FORCE is FFmpeg's own flag and means nothing to fseeko, so it is masked off.
  if (fseeko(file, offset, whence & ~AVSEEK_FORCE) != 0) return AVERROR(errno);
  return ftello(file);
}

// All sound is resampled to this rate before mixing; Opus accepts it, while 44100 would be
// refused.
constexpr int kSampleRate = 48000;

}  // namespace

// The level is global to the process. Failures still reach the caller as returned text.
void QuietLibraries() { av_log_set_level(AV_LOG_QUIET); }

struct Joiner::State {
  // facts and inputs run in parallel: the same index means the same input, in the order added.
  std::vector<InputFacts> facts;
  std::vector<std::unique_ptr<VideoInput>> inputs;
  OutputChoice choice;
  OutputFacts out;
  const AVOutputFormat* format = nullptr;
  const AVCodec* videoEncoder = nullptr;
  const AVCodec* audioEncoder = nullptr;
  AVPixelFormat pixels = AV_PIX_FMT_NONE;
  // The matrix and range the encoder is told, and into which frames are converted; the two must
  // agree or colours shift.
  Colour colour;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  // The shape of one pixel; it stays square when there are only stills.
  AVRational aspect{1, 1};
  int crf = -1;
  std::string preset;

  ~State() = default;
};

Joiner::Joiner() : state_(std::make_unique<State>()) {}
// Defined here because destroying the State needs its full type.
Joiner::~Joiner() = default;

const std::vector<InputFacts>& Joiner::Inputs() const { return state_->facts; }

// On a failure nothing is added; the half-built input and its decoder go away with the local
// pointer.
std::string Joiner::AddVideo(const std::string& path) {
  auto input = std::make_unique<VideoInput>();
  input->decoding = std::make_unique<Decoding>();
  const std::string why = input->decoding->Open(path, AVMEDIA_TYPE_VIDEO, true);
  if (!why.empty()) return why;
  const AVStream* st = input->decoding->Stream();
  const AVCodecParameters* par = st->codecpar;
  InputFacts& f = input->facts;
  f.name = path;
  f.width = par->width;
  f.height = par->height;
  if (f.width <= 0 || f.height <= 0) return path + ": its video has no size";
  AVRational rate = st->avg_frame_rate;
  // The average rate is preferred, then the stream's base rate, then 25 frames a second, so later
  // divisions by the rate are not by zero.
  if (rate.num <= 0 || rate.den <= 0) rate = st->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
  f.frameRate = {rate.num, rate.den};
  // The container's pixel shape goes before the codec's; an unknown one counts as square.
  AVRational sar = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
  f.aspect = {sar.num, sar.den};
  f.seconds = StreamSeconds(input->decoding->fmt, st);
  if (f.seconds <= 0) return path + ": cannot tell how long its video lasts";
  input->startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  // This asks whether a sound stream exists, not whether it can be decoded; one without a decoder
  // counts as sound here and is silent in the mix.
  f.audio = av_find_best_stream(input->decoding->fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
  state_->facts.push_back(f);
  state_->inputs.push_back(std::move(input));
  return "";
}

// rgb must hold width * height * 3 bytes, rows from the top without padding; its size is not
// checked.
void Joiner::AddStill(const std::string& name, int width, int height, std::vector<uint8_t> rgb) {
  auto input = std::make_unique<VideoInput>();
  input->facts.name = name;
  input->facts.still = true;
  input->facts.width = width;
  input->facts.height = height;
  FramePtr frame = NewFrame();
  frame->format = AV_PIX_FMT_RGB24;
  frame->width = width;
  frame->height = height;
  frame->color_range = AVCOL_RANGE_JPEG;
  if (av_frame_get_buffer(frame.get(), 0) >= 0) {
    // Copied row by row because the frame's rows may be padded: linesize can be larger than 3 *
    // width.
    for (int y = 0; y < height; ++y)
      std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                  rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3, static_cast<size_t>(width) * 3);
  }
  input->still = std::move(frame);
  state_->facts.push_back(input->facts);
  state_->inputs.push_back(std::move(input));
}

namespace {

// The container and encoder an output choice names.
struct Encoding {
  const AVOutputFormat* format = nullptr;
  const AVCodec* videoEncoder = nullptr;
  // Just a name: the encoder is looked up in Prepare when some input has sound, so silent output
  // does not depend on it.
  const char* audioEncoder = nullptr;
  AVPixelFormat pixels = AV_PIX_FMT_NONE;
  int crf = -1;
  std::string preset, container, videoCodec;
};

// Checks the container, codec, quality and preset in that order and returns the first reason
// found. On a failure e may be partly filled and must not be used.
std::string ChooseEncoding(const OutputChoice& choice, Encoding& e) {
  const char* defaultCodec = nullptr;
  for (const auto& c : kContainers)
    if (EndsWith(choice.path, c.extension)) {
      e.format = av_guess_format(c.format, nullptr, nullptr);
      e.container = c.format;
      defaultCodec = c.videoCodec;
      e.audioEncoder = c.audioCodec;
    }
  if (e.format == nullptr)
    return "cannot tell the container from '" + choice.path + "': name it .mp4, .mov, .mkv or .webm";
  // A found container has set defaultCodec as well, so it is not null here.
  const std::string codec = choice.codec.empty() ? defaultCodec : choice.codec;
  const auto* known = std::find_if(std::begin(kCodecs), std::end(kCodecs), [&](const auto& c) { return codec == c.name; });
  if (known == std::end(kCodecs)) return "--codec must be h264, vp9 or ffv1, not '" + codec + "'";
  e.videoEncoder = avcodec_find_encoder_by_name(known->encoder);
  if (e.videoEncoder == nullptr) return "this FFmpeg has no " + std::string(known->encoder) + " encoder";
  // FFmpeg answers 1 for yes, 0 for no and a negative value when it cannot tell; just a clear yes
  // is accepted.
  if (avformat_query_codec(e.format, e.videoEncoder->id, FF_COMPLIANCE_NORMAL) != 1)
    return codec + " video cannot go into " + e.container + " (" + choice.path + ")";
  // Tested before the upper limit, whose message would otherwise read "from 0 to -1" for ffv1.
  if (choice.crf >= 0 && known->mostCrf < 0) return "--crf is for h264 and vp9, not " + codec;
  if (choice.crf > known->mostCrf) return "--crf for " + codec + " must be from 0 to " + std::to_string(known->mostCrf);
  // A negative crf means that none was chosen.
  e.crf = choice.crf >= 0 ? choice.crf : known->defaultCrf;
  if (!choice.preset.empty()) {
    if (codec != "h264") return "--preset is for h264 only";
    if (std::find(std::begin(kX264Presets), std::end(kX264Presets), choice.preset) == std::end(kX264Presets))
      return "--preset must be one of ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow, "
             "placebo, not '" + choice.preset + "'";
  }
  // Stored whatever the codec, but Write passes it on for H.264 alone.
  e.preset = choice.preset.empty() ? "medium" : choice.preset;
  e.pixels = known->pixels;
  e.videoCodec = codec;
  return "";
}

}  // namespace

// Needs no input and keeps nothing, so a bad choice can be refused before any file is opened.
std::string CheckOutputChoice(const OutputChoice& choice) {
  Encoding e;
  return ChooseEncoding(choice, e);
}

// At least one input must have been added, since the lead falls back to the first one. facts is
// written on success, while the State may already be changed on a failure.
std::string Joiner::Prepare(const OutputChoice& choice, OutputFacts& facts) {
  State& s = *state_;
  s.choice = choice;
  OutputFacts out;
  Encoding e;
  if (const std::string why = ChooseEncoding(choice, e); !why.empty()) return why;
  s.format = e.format;
  s.videoEncoder = e.videoEncoder;
  s.pixels = e.pixels;
  s.crf = e.crf;
  s.preset = e.preset;
  out.container = e.container;
  out.videoCodec = e.videoCodec;
  const char* audioEncoder = e.audioEncoder;
  const std::string& codec = e.videoCodec;

  // The first video sets the clock, size, aspect and colour; stills only
  // give 25 frames a second at the first picture's size.
  const auto firstVideo = std::find_if(s.inputs.begin(), s.inputs.end(), [](const auto& in) { return !in->still; });
  const VideoInput& lead = firstVideo != s.inputs.end() ? **firstVideo : *s.inputs.front();
  out.width = lead.facts.width;
  out.height = lead.facts.height;
  out.frameRate = lead.still ? Rational{25, 1} : lead.facts.frameRate;
  if (!lead.still) s.aspect = AVRational{static_cast<int>(lead.facts.aspect.num), static_cast<int>(lead.facts.aspect.den)};
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(s.pixels);
  const int stepX = 1 << d->log2_chroma_w, stepY = 1 << d->log2_chroma_h;
  // 4:2:0 has steps of 2, so 1921x1081 becomes 1920x1080, and PlaceFrame later cuts that one pixel
  // instead of scaling. A side of 1 would become 0 and is refused. BGR0 has steps of 1 and keeps
  // any size.
  if (out.width % stepX != 0 || out.height % stepY != 0) {
    const int w = out.width / stepX * stepX, h = out.height / stepY * stepY;
    if (w == 0 || h == 0)
      return std::to_string(out.width) + "x" + std::to_string(out.height) + " is too small for " + codec;
    out.note = "the size " + std::to_string(out.width) + "x" + std::to_string(out.height) + " is cut to " +
               std::to_string(w) + "x" + std::to_string(h) + " for " + codec +
               " (4:2:0 needs even sides; --codec ffv1 keeps every pixel)";
    out.width = w;
    out.height = h;
  }
  if (IsRgb(s.pixels)) {
    s.colour = Colour{AVCOL_SPC_RGB, true};
  } else if (lead.still) {
    // Guessed from the height after the cut, as a player sees only the output's size.
    s.colour = Colour{GuessMatrix(out.height), false};
  } else {
    const AVCodecParameters* par = lead.decoding->Stream()->codecpar;
    const Colour in = ColourOf(static_cast<AVPixelFormat>(par->format), par->color_space, par->color_range, out.height);
    // Keeping the lead video's own matrix and range lets its frames pass through unconverted when
    // size and format agree too; an RGB source has no YUV matrix to keep, so one is guessed.
    s.colour = in.matrix == AVCOL_SPC_RGB ? Colour{GuessMatrix(out.height), false} : in;
    if (in.matrix != AVCOL_SPC_RGB) {
      s.primaries = par->color_primaries;
      s.transfer = par->color_trc;
    }
  }
  // Without any sound audioEncoder stays null, and Write then makes no audio stream.
  const bool anyAudio = std::any_of(s.facts.begin(), s.facts.end(), [](const InputFacts& f) { return f.audio; });
  if (anyAudio) {
    s.audioEncoder = avcodec_find_encoder_by_name(audioEncoder);
    if (s.audioEncoder == nullptr) return "this FFmpeg has no " + std::string(audioEncoder) + " encoder";
    out.audioCodec = s.audioEncoder->id == AV_CODEC_ID_OPUS ? "opus" : "aac";
  }
  // Write works from this copy, so what the caller does with facts has no effect on it.
  s.out = out;
  facts = out;
  return "";
}

namespace {

struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

// One transition frame to make: the two source frames (held by reference)
// and where it goes.
struct TransitionTask {
  // n is the frame's number in the output, step its place within the transition.
  int64_t n = 0, step = 0;
  FramePtr first = NewFrame(), second = NewFrame();
  // Filled by a render thread together with error; the encoding thread reads both after the
  // threads have been joined.
  FramePtr result;
  std::string error;
};

// What a render thread keeps from frame to frame.
struct Worker {
  // One converter for each direction, because each keeps a single scaler that would be rebuilt
  // whenever the sizes or formats alternate. a, b and out hold RGB24 pictures of the output's
  // size.
  Converter first, second, back;
  std::vector<uint8_t> a, b, out;
};

}  // namespace

// Prepare must have succeeded first. file stays the caller's to close, and a failure leaves it
// partly written. Inputs are consumed on the way, as their decoders do not go back to the start.
bool Joiner::Write(std::FILE* file, const Timeline& timeline, const RunHooks& hooks, std::string& error) {
  State& s = *state_;
  const std::string& path = s.choice.path;
  const Rational rate = s.out.frameRate;
  // The length of one frame: 30000/1001 frames a second give 1001/30000 s.
  const AVRational frameTime{static_cast<int>(rate.den), static_cast<int>(rate.num)};
  const int width = s.out.width, height = s.out.height;
  auto fail = [&](const std::string& why) {
    error = why;
    return false;
  };
  auto failAt = [&](int64_t n, const std::string& why) {
    return fail(path + ": " + At(static_cast<double>(n) * av_q2d(frameTime)) + ": " + why);
  };

  // The container, over the file already opened.
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, s.format, nullptr, path.c_str()) < 0 || oc == nullptr)
    return fail(path + ": cannot set up the container");
  // With custom output the muxer does not free pb, so it is freed here on each way out. The buffer
  // is reached through pb because FFmpeg may have replaced the one first given.
  struct ContainerCloser {
    AVFormatContext* oc;
    ~ContainerCloser() {
      if (oc->pb != nullptr) {
        av_freep(&oc->pb->buffer);
        avio_context_free(&oc->pb);
      }
      avformat_free_context(oc);
    }
  } closer{oc};
  const int ioSize = 1 << 16;
  auto* ioBuffer = static_cast<unsigned char*>(av_malloc(ioSize));
  // Opened for writing, with no read function. The seek function lets muxers such as mp4 go back
  // and fill in sizes.
  oc->pb = avio_alloc_context(ioBuffer, ioSize, 1, file, nullptr, WritePacket, SeekFile);
  if (oc->pb == nullptr) return fail(path + ": out of memory");
  // Tells FFmpeg that pb belongs to the caller.
  oc->flags |= AVFMT_FLAG_CUSTOM_IO;

  // The video encoder.
  CodecPtr venc(avcodec_alloc_context3(s.videoEncoder));
  venc->width = width;
  venc->height = height;
  venc->pix_fmt = s.pixels;
  // With one tick per frame, a frame's timestamp is simply its number.
  venc->time_base = frameTime;
  venc->framerate = AVRational{static_cast<int>(rate.num), static_cast<int>(rate.den)};
  venc->sample_aspect_ratio = s.aspect;
  venc->colorspace = static_cast<AVColorSpace>(s.colour.matrix);
  venc->color_range = s.colour.full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  venc->color_primaries = s.primaries;
  venc->color_trc = s.transfer;
  venc->thread_count = 0;
  if (s.videoEncoder->id == AV_CODEC_ID_H264) {
    av_opt_set(venc->priv_data, "crf", std::to_string(s.crf).c_str(), 0);
    av_opt_set(venc->priv_data, "preset", s.preset.c_str(), 0);
  } else if (s.videoEncoder->id == AV_CODEC_ID_VP9) {
    // For libvpx a bit rate of 0 makes crf a pure quality target; with another rate it would also
    // act as a limit.
    venc->bit_rate = 0;
    av_opt_set(venc->priv_data, "crf", std::to_string(s.crf).c_str(), 0);
    av_opt_set(venc->priv_data, "row-mt", "1", 0);
    av_opt_set(venc->priv_data, "cpu-used", "4", 0);
  } else if (s.videoEncoder->id == AV_CODEC_ID_FFV1) {
    // Version 3 of the FFV1 format, which splits pictures into slices that can be coded in
    // parallel.
    venc->level = 3;
  }
  // Such containers keep the codec's headers once in their own header and not in the packets; the
  // encoder must know before it is opened.
  if (s.format->flags & AVFMT_GLOBALHEADER) venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int r = avcodec_open2(venc.get(), s.videoEncoder, nullptr);
  if (r < 0) return fail(path + ": cannot start the " + s.out.videoCodec + " encoder: " + AvError(r));
  AVStream* vs = avformat_new_stream(oc, nullptr);
  // Copied after opening, since the encoder makes its header data then.
  if (vs == nullptr || avcodec_parameters_from_context(vs->codecpar, venc.get()) < 0)
    return fail(path + ": out of memory");
  // A wish only: writing the header may set another time base, which encode allows for.
  vs->time_base = venc->time_base;
  vs->avg_frame_rate = venc->framerate;
  vs->sample_aspect_ratio = s.aspect;

  // The audio encoder and each input's sound.
  CodecPtr aenc;
  AVStream* as = nullptr;
  std::vector<std::unique_ptr<AudioInput>> sounds;
  // Used when the encoder reports no fixed frame size.
  int audioFrame = 1024;
  bool packedAudio = false;
  if (s.audioEncoder != nullptr) {
    aenc.reset(avcodec_alloc_context3(s.audioEncoder));
    // Interleaved samples are assumed until planar float turns up in the encoder's list: FFmpeg's
    // own aac takes planar, libopus interleaved.
    packedAudio = true;
    for (const AVSampleFormat* f = s.audioEncoder->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == AV_SAMPLE_FMT_FLTP) packedAudio = false;
    aenc->sample_fmt = packedAudio ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
    aenc->sample_rate = kSampleRate;
    aenc->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    aenc->bit_rate = s.audioEncoder->id == AV_CODEC_ID_OPUS ? 128000 : 192000;
    // One tick per sample, so timestamps are sample counts.
    aenc->time_base = AVRational{1, kSampleRate};
    if (s.format->flags & AVFMT_GLOBALHEADER) aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(aenc.get(), s.audioEncoder, nullptr);
    if (r < 0) return fail(path + ": cannot start the " + s.out.audioCodec + " encoder: " + AvError(r));
    if (aenc->frame_size > 0) audioFrame = aenc->frame_size;
    as = avformat_new_stream(oc, nullptr);
    if (as == nullptr || avcodec_parameters_from_context(as->codecpar, aenc.get()) < 0)
      return fail(path + ": out of memory");
    as->time_base = aenc->time_base;
    // Silent inputs and stills get an entry too, so an index into sounds is the same as one into
    // inputs.
    for (const auto& in : s.inputs) {
      auto sound = std::make_unique<AudioInput>();
      if (!in->still && in->facts.audio) {
        const AVStream* st = in->decoding->Stream();
        // The sound is lined up with the video's own start, the moment FrameAt counts from, so
        // both stay in step.
        const double videoStart = st->start_time != AV_NOPTS_VALUE ? static_cast<double>(st->start_time) * av_q2d(st->time_base) : 0.0;
        const std::string why = sound->Open(in->facts.name, videoStart, kSampleRate);
        if (!why.empty()) return fail(why);
      }
      sounds.push_back(std::move(sound));
    }
  }

  // Both streams must be complete by now, and packets can be written only after this.
  r = avformat_write_header(oc, nullptr);
  if (r < 0) return fail(path + ": cannot write the container's header: " + AvError(r));

  PacketPtr packet(av_packet_alloc());
  // Sends frame (nullptr: the end) and writes every packet that comes out.
  auto encode = [&](AVCodecContext* enc, AVStream* st, AVFrame* frame, double seconds) -> bool {
    int e = avcodec_send_frame(enc, frame);
    if (e < 0) return fail(path + ": " + At(seconds) + ": encoding: " + AvError(e));
    for (;;) {
      e = avcodec_receive_packet(enc, packet.get());
      // EAGAIN means the encoder wants more input, EOF that it is drained after a null frame;
      // neither is a failure.
      if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return true;
      if (e < 0) return fail(path + ": " + At(seconds) + ": encoding: " + AvError(e));
      // A timestamp of 3 in 1/25 s becomes 1536 in 1/12800 s.
      av_packet_rescale_ts(packet.get(), enc->time_base, st->time_base);
      packet->stream_index = st->index;
      // Takes over the packet's data and leaves it blank for reuse; packets are held back until
      // they can be written in time order across both streams.
      e = av_interleaved_write_frame(oc, packet.get());
      if (e < 0) return fail(path + ": " + At(seconds) + ": writing: " + AvError(e));
    }
  };

  // Sound up to output sample `until`, in the encoder's frames; the last
  // frame may be short when the encoder allows it, else it is padded.
  int64_t samplesDone = 0;
  FramePtr audio = NewFrame();
  auto writeSound = [&](int64_t until, bool last) -> bool {
    if (aenc == nullptr) return true;
    while (samplesDone < until) {
      int count = static_cast<int>(std::min<int64_t>(audioFrame, until - samplesDone));
      // A part of a frame waits for the next call. With frames of 1024 and until at 1920, one
      // frame is written and 896 samples wait; at 3840 two more bring the count to 3072.
      if (count < audioFrame && !last) return true;
      const bool small = (s.audioEncoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0 ||
                         (s.audioEncoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
      // Padding samples keep the zeros they start with, as the loop reads sound for the first
      // count samples only.
      const int frameSamples = count < audioFrame && !small ? audioFrame : count;
      // The encoder may still hold the last buffer, so a new one is allocated each time; the
      // release also resets the fields, which are therefore set again.
      av_frame_unref(audio.get());
      audio->format = aenc->sample_fmt;
      audio->sample_rate = kSampleRate;
      av_channel_layout_copy(&audio->ch_layout, &aenc->ch_layout);
      audio->nb_samples = frameSamples;
      if (av_frame_get_buffer(audio.get(), 0) < 0) return fail(path + ": out of memory");
      float* planeL = reinterpret_cast<float*>(audio->data[0]);
      float* planeR = packedAudio ? nullptr : reinterpret_cast<float*>(audio->data[1]);
      for (int i = 0; i < frameSamples; ++i) {
        float l = 0, rr = 0;
        if (i < count) {
          // Each Next uses up a sample, so every output sample is visited once and in order;
          // reading one twice would shift that input's sound against its pictures.
          const Heard h = HeardAt(timeline, rate, kSampleRate, samplesDone + i);
          float al, ar;
          if (!sounds[static_cast<size_t>(h.first)]->Next(al, ar, error)) return false;
          l = al * h.firstGain;
          rr = ar * h.firstGain;
          // During an overlap the following input sounds as well, and its sample is added to the
          // first one's, each with its own gain.
          if (h.both) {
            if (!sounds[static_cast<size_t>(h.first) + 1]->Next(al, ar, error)) return false;
            l += al * h.secondGain;
            rr += ar * h.secondGain;
          }
        }
        // Interleaved sound has both channels in one plane: sample 3 goes to places 6 and 7.
        if (packedAudio) {
          planeL[2 * i] = l;
          planeL[2 * i + 1] = rr;
        } else {
          planeL[i] = l;
          planeR[i] = rr;
        }
      }
      audio->pts = samplesDone;
      const double seconds = static_cast<double>(samplesDone) / kSampleRate;
      // Counts real samples without the padding, so the loop ends at until.
      samplesDone += count;
      if (!encode(aenc.get(), as, audio.get(), seconds)) return false;
    }
    return true;
  };

  // Output frame n from one input's frame outside a transition: the decoded
  // frame itself when it already has the output's form, else converted.
  auto plainFrame = [&](VideoInput& in, const AVFrame* src, int64_t n, std::string& why) -> FramePtr {
    FramePtr f = NewFrame();
    const Colour srcColour = ColourOfFrame(src);
    // A still is converted for its first plain frame; later ones share that result by reference.
    if (in.stillShown != nullptr) {
      av_frame_ref(f.get(), in.stillShown.get());
    } else if (src->format == s.pixels && src->width == width && src->height == height &&
               (IsRgb(s.pixels) || srcColour == s.colour)) {
      // Shares the decoder's pixels without copying; the fields set below belong to the new frame
      // alone.
      av_frame_ref(f.get(), src);
    } else {
      f->format = s.pixels;
      f->width = width;
      f->height = height;
      if (av_frame_get_buffer(f.get(), 0) < 0) {
        why = "out of memory";
        return nullptr;
      }
      why = in.converter.Run(src->data, src->linesize, src->width, src->height, static_cast<AVPixelFormat>(src->format),
                             srcColour, f->data, f->linesize, width, height, s.pixels, s.colour, s.choice.fit);
      if (!why.empty()) return nullptr;
      if (in.still != nullptr) {
        in.stillShown = NewFrame();
        av_frame_ref(in.stillShown.get(), f.get());
      }
    }
    f->pts = n;
    // A decoded frame still carries its old picture type, which an encoder could take as an order;
    // this leaves the choice to the encoder.
    f->pict_type = AV_PICTURE_TYPE_NONE;
    f->sample_aspect_ratio = s.aspect;
    f->colorspace = static_cast<AVColorSpace>(s.colour.matrix);
    f->color_range = s.colour.full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    return f;
  };

  // Transition frames, made on the render threads a batch at a time and
  // encoded in order.
  const int jobs = std::max(1, hooks.jobs);
  // Two frames per thread even out differing drawing times and bound the memory: 4 jobs hold at
  // most 8 transition frames.
  const size_t batchSize = static_cast<size_t>(2 * jobs);
  const int rowStride = RowStrideOf(width);
  const size_t frameBytes = static_cast<size_t>(rowStride) * static_cast<size_t>(height);
  std::vector<Worker> workers(static_cast<size_t>(jobs));
  std::vector<std::unique_ptr<TransitionTask>> batch;
  auto makeTransition = [&](Worker& w, TransitionTask& t) {
    // Allocated at a worker's first frame and reused after that, as the output's size does not
    // change during a run.
    if (w.a.size() != frameBytes) {
      w.a.assign(frameBytes, 0);
      w.b.assign(frameBytes, 0);
      w.out.assign(frameBytes, 0);
    }
    const int lines[4] = {rowStride, 0, 0, 0};
    uint8_t* const a[4] = {w.a.data(), nullptr, nullptr, nullptr};
    uint8_t* const b[4] = {w.b.data(), nullptr, nullptr, nullptr};
    const Colour rgb{AVCOL_SPC_RGB, true};
    t.error = w.first.Run(t.first->data, t.first->linesize, t.first->width, t.first->height,
                          static_cast<AVPixelFormat>(t.first->format), ColourOfFrame(t.first.get()), a, lines, width,
                          height, AV_PIX_FMT_RGB24, rgb, s.choice.fit);
    if (t.error.empty())
      t.error = w.second.Run(t.second->data, t.second->linesize, t.second->width, t.second->height,
                             static_cast<AVPixelFormat>(t.second->format), ColourOfFrame(t.second.get()), b, lines,
                             width, height, AV_PIX_FMT_RGB24, rgb, s.choice.fit);
    if (!t.error.empty()) return;
    // Called on several threads at once, each with its own buffers, so the hook must not rely on
    // frame order or on unguarded shared data.
    hooks.draw(w.a.data(), w.b.data(), w.out.data(), width, height, rowStride, t.step, timeline.transitionFrames);
    t.result = NewFrame();
    t.result->format = s.pixels;
    t.result->width = width;
    t.result->height = height;
    if (av_frame_get_buffer(t.result.get(), 0) < 0) {
      t.error = "out of memory";
      return;
    }
    const uint8_t* const o[4] = {w.out.data(), nullptr, nullptr, nullptr};
    // Both sizes are equal, so the placement covers the whole picture whatever the fit.
    t.error = w.back.Run(o, lines, width, height, AV_PIX_FMT_RGB24, rgb, t.result->data, t.result->linesize, width,
                         height, s.pixels, s.colour, Fit::kStretch);
    t.result->pts = t.n;
    t.result->sample_aspect_ratio = s.aspect;
    t.result->colorspace = static_cast<AVColorSpace>(s.colour.matrix);
    t.result->color_range = s.colour.full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  };
  auto runBatch = [&]() -> bool {
    if (batch.empty()) return true;
    // Threads draw task numbers from this counter, so each task is handled by one thread and needs
    // no lock, and a quick thread just takes more of them.
    std::atomic<size_t> next{0};
    auto work = [&](Worker& w) {
      for (size_t i; (i = next.fetch_add(1)) < batch.size();) makeTransition(w, *batch[i]);
    };
    // The calling thread works as worker 0, so one thread fewer is started, and a batch of one
    // starts none.
    const size_t threads = std::min(workers.size(), batch.size());
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work, std::ref(workers[t]));
    work(workers[0]);
    // After this the results are complete and may be read; the encoders are used from the calling
    // thread alone.
    for (std::thread& t : pool) t.join();
    for (auto& t : batch) {
      if (!t->error.empty()) return failAt(t->n, t->error);
      if (!encode(venc.get(), vs, t->result.get(), static_cast<double>(t->n) * av_q2d(frameTime))) return false;
      // n + 1 is the end of frame n, so the sound keeps up with the pictures and the muxer need
      // not hold back much of either stream.
      if (!writeSound(FrameToSample(t->n + 1, rate, kSampleRate), false)) return false;
      if (hooks.frameDone) hooks.frameDone();
    }
    batch.clear();
    return true;
  };

  for (int64_t n = 0; n < timeline.total; ++n) {
    // Looked at once per output frame, so a stop can wait for the batch being drawn.
    if (hooks.stop != nullptr && *hooks.stop) return fail("interrupted");
    const Shown shown = ShownAt(timeline, n);
    VideoInput& first = *s.inputs[static_cast<size_t>(shown.first)];
    const AVFrame* a = first.FrameAt(shown.firstFrame, rate, error);
    if (a == nullptr) return false;
    if (!shown.transition) {
      // Queued transition frames come earlier in the output and have to reach the encoder first.
      if (!runBatch()) return false;
      std::string why;
      FramePtr f = plainFrame(first, a, n, why);
      if (f == nullptr) return failAt(n, why);
      if (!encode(venc.get(), vs, f.get(), static_cast<double>(n) * av_q2d(frameTime))) return false;
      if (!writeSound(FrameToSample(n + 1, rate, kSampleRate), false)) return false;
      if (hooks.frameDone) hooks.frameDone();
      continue;
    }
    // A transition needs a following input, so the timeline must not report one for the last.
    VideoInput& second = *s.inputs[static_cast<size_t>(shown.first) + 1];
    auto task = std::make_unique<TransitionTask>();
    task->n = n;
    task->step = shown.step;
    // The reference keeps the pixels alive after the decoder has moved on, as later frames are
    // fetched before this one is drawn.
    if (av_frame_ref(task->first.get(), a) < 0) return failAt(n, "out of memory");
    const AVFrame* b = second.FrameAt(shown.secondFrame, rate, error);
    if (b == nullptr) return false;
    if (av_frame_ref(task->second.get(), b) < 0) return failAt(n, "out of memory");
    batch.push_back(std::move(task));
    // Steps count from 0. With 10 steps and batches of 8, the batch runs after step 7 and again
    // after step 9.
    if (batch.size() >= batchSize || shown.step + 1 == timeline.transitionFrames)
      if (!runBatch()) return false;
  }
  if (!runBatch()) return false;
  // The null frame makes the encoder hand out the pictures it held back for reordering or
  // lookahead.
  if (!encode(venc.get(), vs, nullptr, static_cast<double>(timeline.total) * av_q2d(frameTime))) return false;
  // Now the last, possibly short, frame of sound may go out; the audio encoder is drained after
  // it.
  if (!writeSound(FrameToSample(timeline.total, rate, kSampleRate), true)) return false;
  if (aenc != nullptr && !encode(aenc.get(), as, nullptr, static_cast<double>(samplesDone) / kSampleRate)) return false;
  // Writes what the container keeps for its end, such as an index, so all packets must have been
  // handed over before.
  r = av_write_trailer(oc);
  if (r < 0) return fail(path + ": cannot finish the container: " + AvError(r));
  avio_flush(oc->pb);
  // A failed write may show up only here, because FFmpeg collects output in its buffer. The C
  // stream can still hold bytes of its own, so the caller's flush or close has to be checked too.
  if (oc->pb->error < 0) return fail(path + ": " + AvError(oc->pb->error));
  return true;
}

}  // namespace media
