/*
 * Turns an output name and options into a checked Encoding, opens encoders from it, and muxes
 * packets into an already open C stream. ChooseEncoding comes first; Output::Open then builds the
 * container, its streams and its header. After that, pictures go through Video, or ready packets
 * through WriteVideo and WriteAudio, and all of these meet in Write, which converts their times to
 * the stream's clock. Finish must come last, since the destructor frees everything without
 * completing the container.
 */
#include "output.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "av_error.h"
#include "pictures.h"

namespace media {

namespace {

// The extensions are lower case because EndsWith lowers only the path. audioCodec is looked up as
// an encoder name, while videoCodec is a name from kCodecs.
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

// A mostCrf of -1 marks a codec without a crf setting.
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

// The message in ChooseEncoding spells out this same list, so the two must change together.
const char* const kX264Presets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                    "medium",    "slow",      "slower",   "veryslow", "placebo"};

// Compares without regard to case in text only, so end must be lower case: "Clip.MP4" ends with
// ".mp4". The lambda takes an unsigned char because std::tolower is undefined for negative values.
bool EndsWith(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  std::string tail = text.substr(text.size() - end.size());
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == end;
}

// Writes through the C stream the output file was opened as.
int WritePacket(void* opaque, uint8_t* data, int size) {
  std::FILE* file = static_cast<std::FILE*>(opaque);
  // A short write counts as a failure. When errno is 0, EIO stands in, since AVERROR(0) would be 0
  // and not look like an error.
  if (std::fwrite(data, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size))
    return AVERROR(errno != 0 ? errno : EIO);
  return size;
}

// Claims to have taken every byte, so a muxer being tried out sees a sink that works.
int DiscardPacket(void*, uint8_t*, int size) { return size; }
int64_t SeekNowhere(void*, int64_t offset, int whence) { return (whence & AVSEEK_SIZE) ? 0 : offset; }

// Seeks in the C stream, or measures it for AVSEEK_SIZE. Measuring goes to the end and back to
// where it was, because the muxer's next write must land at the old position.
int64_t SeekFile(void* opaque, int64_t offset, int whence) {
  std::FILE* file = static_cast<std::FILE*>(opaque);
  if (whence & AVSEEK_SIZE) {
    const off_t here = ftello(file);
    if (fseeko(file, 0, SEEK_END) != 0) return AVERROR(errno);
    const off_t size = ftello(file);
    fseeko(file, here, SEEK_SET);
    return size;
  }
  if (fseeko(file, offset, whence & ~AVSEEK_FORCE) != 0) return AVERROR(errno);
  return ftello(file);
}

// Frees a container and its custom I/O, also when Open stopped halfway. avformat_free_context
// leaves pb alone, so pb goes first, with the buffer it holds now, which may not be the one it was
// given. The pointer is reset, so a second call does nothing.
void FreeContainer(AVFormatContext*& oc) {
  if (oc == nullptr) return;
  if (oc->pb != nullptr) {
    av_freep(&oc->pb->buffer);
    avio_context_free(&oc->pb);
  }
  avformat_free_context(oc);
  oc = nullptr;
}

// Whether the muxer takes these codecs without writing anything: some pairs
// it names as supported and then refuses in its header (vp9 in mov, which
// it writes only as an experiment).
bool MuxerTakes(const AVOutputFormat* format, AVCodecID video, AVCodecID audio) {
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, format, nullptr, nullptr) < 0 || oc == nullptr) return false;
  const int ioSize = 4096;
  auto* buffer = static_cast<unsigned char*>(av_malloc(ioSize));
  oc->pb = buffer != nullptr ? avio_alloc_context(buffer, ioSize, 1, nullptr, nullptr, DiscardPacket, SeekNowhere) : nullptr;
  if (oc->pb == nullptr) av_free(buffer);
  oc->flags |= AVFMT_FLAG_CUSTOM_IO;
  bool ok = oc->pb != nullptr;
  AVStream* vs = ok ? avformat_new_stream(oc, nullptr) : nullptr;
  if (vs != nullptr) {
    // Plausible parameters, just enough for the muxer's own checks; no picture of this size is
    // ever made.
    vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    vs->codecpar->codec_id = video;
    vs->codecpar->width = 64;
    vs->codecpar->height = 64;
    vs->time_base = AVRational{1, 25};
  }
  AVStream* as = ok && audio != AV_CODEC_ID_NONE ? avformat_new_stream(oc, nullptr) : nullptr;
  if (as != nullptr) {
    as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    as->codecpar->codec_id = audio;
    as->codecpar->sample_rate = 48000;
    as->codecpar->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    as->time_base = AVRational{1, 48000};
  }
  // avformat_init_output runs the muxer's setup and its codec checks without a header being asked
  // for.
  ok = ok && vs != nullptr && avformat_init_output(oc, nullptr) >= 0;
  FreeContainer(oc);
  return ok;
}

}  // namespace

// Fills e step by step, so after an error it is only partly set. It expects a fresh Encoding: an
// unknown extension is recognised by e.format still being null, and defaultCodec is set only when
// an extension matches.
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
  const std::string codec = choice.codec.empty() ? defaultCodec : choice.codec;
  const auto* known = std::find_if(std::begin(kCodecs), std::end(kCodecs), [&](const auto& c) { return codec == c.name; });
  if (known == std::end(kCodecs)) return "--codec must be h264, vp9 or ffv1, not '" + codec + "'";
  e.videoEncoder = avcodec_find_encoder_by_name(known->encoder);
  if (e.videoEncoder == nullptr) return "this FFmpeg has no " + std::string(known->encoder) + " encoder";
  // A missing audio encoder is no error here: the muxer is then tried with video alone.
  const AVCodec* audio = avcodec_find_encoder_by_name(e.audioEncoder);
  // avformat_query_codec returns 1 for a codec the container can hold, 0 for one it cannot and a
  // negative value when it does not know; anything but 1 is refused. The query is cheap, and
  // MuxerTakes then catches pairs that pass it.
  if (avformat_query_codec(e.format, e.videoEncoder->id, FF_COMPLIANCE_NORMAL) != 1 ||
      !MuxerTakes(e.format, e.videoEncoder->id, audio != nullptr ? audio->id : AV_CODEC_ID_NONE))
    return codec + " video cannot go into " + e.container + " (" + choice.path + ")";
  // A negative crf means none was given. This test must come before the range test, where ffv1's
  // limit of -1 would turn --crf 0 into a message about a range from 0 to -1.
  if (choice.crf >= 0 && known->mostCrf < 0) return "--crf is for h264 and vp9, not " + codec;
  // The limit depends on the codec: 60 is refused for h264, whose limit is 51, and accepted for
  // vp9, whose limit is 63.
  if (choice.crf > known->mostCrf) return "--crf for " + codec + " must be from 0 to " + std::to_string(known->mostCrf);
  e.crf = choice.crf >= 0 ? choice.crf : known->defaultCrf;
  if (!choice.preset.empty()) {
    if (codec != "h264") return "--preset is for h264 only";
    if (std::find(std::begin(kX264Presets), std::end(kX264Presets), choice.preset) == std::end(kX264Presets))
      return "--preset must be one of ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow, "
             "placebo, not '" + choice.preset + "'";
  }
  // Set for each codec, but OpenVideoEncoder reads it for H.264 alone.
  e.preset = choice.preset.empty() ? "medium" : choice.preset;
  e.pixels = known->pixels;
  e.videoCodec = codec;
  return "";
}

// Frees any encoder already in video, so the same pointer can be opened again. After a failure the
// context may still be there, and the owner of the pointer must free it. Options and flags have to
// be set before avcodec_open2, which reads them.
std::string OpenVideoEncoder(const OutputSettings& s, bool inBand, AVCodecContext*& video) {
  const std::string& path = s.path;
  const Encoding& e = s.encoding;
  avcodec_free_context(&video);
  video = avcodec_alloc_context3(e.videoEncoder);
  if (video == nullptr) return path + ": out of memory";
  // Read after the calls above, not before: GCC 12 for arm64 kept both
  // halves of the rate in one vector register across them, of which a call
  // keeps only the lower half, and the encoder then saw no time base.
  const AVRational frameTime{static_cast<int>(s.frameRate.den), static_cast<int>(s.frameRate.num)};
  video->width = s.width;
  video->height = s.height;
  video->pix_fmt = e.pixels;
  video->time_base = frameTime;
  // The time base is one frame's duration and the rate its inverse: 30000/1001 frames a second
  // give a time base of 1001/30000. Frame times are therefore plain frame numbers.
  video->framerate = av_inv_q(frameTime);
  video->sample_aspect_ratio = s.aspect;
  video->colorspace = static_cast<AVColorSpace>(s.colour.matrix);
  video->color_range = s.colour.full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  video->color_primaries = s.primaries;
  video->color_trc = s.transfer;
  // Zero lets libavcodec choose the number of threads.
  video->thread_count = 0;
  if (e.videoEncoder->id == AV_CODEC_ID_H264) {
    // crf and preset are the encoder's private options, not fields of the context, so they are set
    // by name on priv_data.
    av_opt_set(video->priv_data, "crf", std::to_string(e.crf).c_str(), 0);
    av_opt_set(video->priv_data, "preset", e.preset.c_str(), 0);
    // The copied stream's profile and level, so that a decoder set up for
    // them takes the encoded spans too.
    const char* profile = s.profile == FF_PROFILE_H264_BASELINE || s.profile == FF_PROFILE_H264_CONSTRAINED_BASELINE
                              ? "baseline"
                          : s.profile == FF_PROFILE_H264_MAIN ? "main"
                          : s.profile == FF_PROFILE_H264_HIGH ? "high"
                                                              : nullptr;
    // Any other profile, FF_PROFILE_UNKNOWN included, leaves the choice to x264.
    if (profile != nullptr) av_opt_set(video->priv_data, "profile", profile, 0);
    // FF_LEVEL_UNKNOWN is negative and so is skipped; level 4.0 is written as 40.
    if (s.level > 0) video->level = s.level;
  } else if (e.videoEncoder->id == AV_CODEC_ID_VP9) {
    // With a bit rate of 0, libvpx works at constant quality and crf alone decides; a rate above 0
    // would also constrain the size.
    video->bit_rate = 0;
    av_opt_set(video->priv_data, "crf", std::to_string(e.crf).c_str(), 0);
    // Row-based threading and a faster search, which costs some compression.
    av_opt_set(video->priv_data, "row-mt", "1", 0);
    av_opt_set(video->priv_data, "cpu-used", "4", 0);
    if (s.profile >= 0) video->profile = s.profile;
  } else if (e.videoEncoder->id == AV_CODEC_ID_FFV1) {
    // FFV1 version 3 splits each frame into slices that can be coded in parallel.
    video->level = 3;
  }
  // This flag moves the parameter sets out of the packets into extradata, from which the muxer
  // writes its header. In-band spans must not have it, or their keyframes would come without
  // parameter sets.
  if (!inBand && (e.format->flags & AVFMT_GLOBALHEADER)) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int r = avcodec_open2(video, e.videoEncoder, nullptr);
  if (r < 0) return path + ": cannot start the " + e.videoCodec + " encoder: " + AvError(r);
  return "";
}

// Replaces any encoder already in audio, with the same ownership on failure as OpenVideoEncoder.
// The output is stereo at the settings' sample rate.
std::string OpenAudioEncoder(const OutputSettings& s, AVCodecContext*& audio) {
  const std::string& path = s.path;
  avcodec_free_context(&audio);
  audio = avcodec_alloc_context3(s.audioEncoder);
  if (audio == nullptr) return path + ": out of memory";
  // Planar float is taken if the encoder lists it, as FFmpeg's aac does; otherwise interleaved
  // float, as for libopus. Output passes the result on through PackedAudio and AudioFormat.
  bool packed = true;
  for (const AVSampleFormat* f = s.audioEncoder->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_FLTP) packed = false;
  audio->sample_fmt = packed ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
  audio->sample_rate = s.sampleRate;
  audio->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
  audio->bit_rate = s.audioEncoder->id == AV_CODEC_ID_OPUS ? 128000 : 192000;
  // Packet times count samples, which is the clock WriteAudio expects.
  audio->time_base = AVRational{1, s.sampleRate};
  if (s.encoding.format->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int r = avcodec_open2(audio, s.audioEncoder, nullptr);
  if (r < 0) return path + ": cannot start the " + s.audioCodec + " encoder: " + AvError(r);
  return "";
}

// One frame may yield no packet or several, because encoders hold pictures back, so the loop
// drains until the encoder wants more input (EAGAIN) or has ended (AVERROR_EOF). After a null
// frame the encoder accepts no more.
std::string Encode(AVCodecContext* encoder, AVFrame* frame, AVPacket* packet, const TakePacket& take,
                   const std::string& path, double seconds) {
  int e = avcodec_send_frame(encoder, frame);
  if (e < 0) return path + ": " + At(seconds) + ": encoding: " + AvError(e);
  for (;;) {
    e = avcodec_receive_packet(encoder, packet);
    if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return "";
    if (e < 0) return path + ": " + At(seconds) + ": encoding: " + AvError(e);
    const std::string why = take(packet);
    // Released before why is looked at, so packet is empty again on failure too. A take that wants
    // to keep the data must hold its own reference.
    av_packet_unref(packet);
    if (!why.empty()) return why;
  }
}

// Leaves the C stream open, as it belongs to the caller. Bytes still in the I/O buffer are
// dropped, not written.
Output::~Output() {
  av_packet_free(&packet_);
  avcodec_free_context(&video_);
  avcodec_free_context(&audio_);
  FreeContainer(oc_);
}

AVSampleFormat Output::AudioFormat() const { return audio_ != nullptr ? audio_->sample_fmt : AV_SAMPLE_FMT_NONE; }
int Output::AudioPriming() const { return audio_ != nullptr ? audio_->initial_padding : 0; }

// To be called once per object, with a file that stays open until Finish. With copied, no video
// encoder is opened and video_ stays null, so Video must not be called then.
std::string Output::Open(std::FILE* file, const OutputSettings& settings, const AVCodecParameters* copied,
                         const std::vector<uint8_t>* displayMatrix) {
  // Kept as a copy, since the later writes take their clocks and the path for messages from it.
  s_ = settings;
  const std::string& path = s_.path;
  const Encoding& e = s_.encoding;
  const AVRational frameTime{static_cast<int>(s_.frameRate.den), static_cast<int>(s_.frameRate.num)};
  packet_ = av_packet_alloc();
  if (packet_ == nullptr) return path + ": out of memory";
  if (avformat_alloc_output_context2(&oc_, e.format, nullptr, path.c_str()) < 0 || oc_ == nullptr)
    return path + ": cannot set up the container";
  const int ioSize = 1 << 16;
  auto* ioBuffer = static_cast<unsigned char*>(av_malloc(ioSize));
  if (ioBuffer == nullptr) return path + ": out of memory";
  oc_->pb = avio_alloc_context(ioBuffer, ioSize, 1, file, nullptr, WritePacket, SeekFile);
  if (oc_->pb == nullptr) {
    // Until a context holds it, the buffer has no owner; from then on FreeContainer frees it.
    av_free(ioBuffer);
    return path + ": out of memory";
  }
  // Tells libavformat that pb belongs to the caller, so it does not close it.
  oc_->flags |= AVFMT_FLAG_CUSTOM_IO;

  videoStream_ = avformat_new_stream(oc_, nullptr);
  if (videoStream_ == nullptr) return path + ": out of memory";
  if (copied == nullptr) {
    if (const std::string why = OpenVideoEncoder(s_, false, video_); !why.empty()) return why;
    // Only after opening, because avcodec_open2 fills in the extradata that the header needs.
    if (avcodec_parameters_from_context(videoStream_->codecpar, video_) < 0) return path + ": out of memory";
  } else {
    if (avcodec_parameters_copy(videoStream_->codecpar, copied) < 0) return path + ": out of memory";
    AVCodecParameters* par = videoStream_->codecpar;
    // Parameter sets at each keyframe, in the stream itself: MP4 says so
    // with its avc3 sample entry; Matroska takes them as they come.
    par->codec_tag = par->codec_id == AV_CODEC_ID_H264 && e.container != "matroska" && e.container != "webm"
                         ? MKTAG('a', 'v', 'c', '3')
                         : 0;
    // From here the settings override what the copied stream declared, so that the header
    // describes the output.
    par->field_order = AV_FIELD_PROGRESSIVE;
    par->color_space = static_cast<AVColorSpace>(s_.colour.matrix);
    par->color_range = s_.colour.full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    par->color_primaries = s_.primaries;
    par->color_trc = s_.transfer;
    // Zero means unknown, so the input's own bit rate is not carried into the header.
    par->bit_rate = 0;
    if (displayMatrix != nullptr && !displayMatrix->empty()) {
      // The side data belongs to the stream and is freed with it. It has to be in place before the
      // header is written below.
      uint8_t* matrix = av_stream_new_side_data(videoStream_, AV_PKT_DATA_DISPLAYMATRIX, displayMatrix->size());
      if (matrix == nullptr) return path + ": out of memory";
      std::memcpy(matrix, displayMatrix->data(), displayMatrix->size());
    }
  }
  // Only a wish: avformat_write_header may choose a finer time base, which is why Write reads it
  // from the stream each time.
  videoStream_->time_base = frameTime;
  videoStream_->avg_frame_rate = av_inv_q(frameTime);
  videoStream_->sample_aspect_ratio = copied != nullptr ? copied->sample_aspect_ratio : s_.aspect;

  if (s_.audioEncoder != nullptr) {
    // This encoder is never given a frame in this class. It supplies the header's parameters, the
    // frame size, the sample format and the priming, while the sound itself arrives as packets
    // through WriteAudio.
    if (const std::string why = OpenAudioEncoder(s_, audio_); !why.empty()) return why;
    packedAudio_ = audio_->sample_fmt == AV_SAMPLE_FMT_FLT;
    // A frame_size of 0 means the encoder takes frames of any length; audioFrame_ then keeps its
    // 1024.
    if (audio_->frame_size > 0) audioFrame_ = audio_->frame_size;
    // Either capability lets the last frame be shorter than the others.
    smallLast_ = (s_.audioEncoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0 ||
                 (s_.audioEncoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    audioStream_ = avformat_new_stream(oc_, nullptr);
    if (audioStream_ == nullptr || avcodec_parameters_from_context(audioStream_->codecpar, audio_) < 0)
      return path + ": out of memory";
    audioStream_->time_base = audio_->time_base;
  }
  // Must follow the setup of both streams, since none can be added once the header is written.
  const int r = avformat_write_header(oc_, nullptr);
  if (r < 0) return path + ": cannot write the container's header: " + AvError(r);
  return "";
}

// Converts the packet's times to the stream's clock: frame 3 at 1/25 becomes 1536 in a time base
// of 1/12800. The muxer takes over the packet's reference and may hold it back to order sound and
// video by dts, so a write error can surface at a later packet than the one that caused it.
std::string Output::Write(AVPacket* packet, AVRational from, AVStream* stream, double seconds) {
  av_packet_rescale_ts(packet, from, stream->time_base);
  packet->stream_index = stream->index;
  const int e = av_interleaved_write_frame(oc_, packet);
  if (e < 0) return s_.path + ": " + At(seconds) + ": writing: " + AvError(e);
  return "";
}

// Packets leave the encoder in its own time base and are written as they come. The time in
// messages is that of the frame sent, even when an earlier frame's packet fails.
std::string Output::Video(AVFrame* frame, double seconds) {
  return Encode(
      video_, frame, packet_, [&](AVPacket* p) { return Write(p, video_->time_base, videoStream_, seconds); }, s_.path,
      seconds);
}

// At 25 frames a second, a pts of 50 means two seconds.
std::string Output::WriteVideo(AVPacket* packet, double seconds) {
  const AVRational frameTime{static_cast<int>(s_.frameRate.den), static_cast<int>(s_.frameRate.num)};
  return Write(packet, frameTime, videoStream_, seconds);
}

std::string Output::WriteAudio(AVPacket* packet, double seconds) {
  // Without sound the packet is left untouched and still belongs to the caller.
  if (audioStream_ == nullptr) return "";
  return Write(packet, AVRational{1, s_.sampleRate}, audioStream_, seconds);
}

// Comes after the end of the stream has been sent through Video, or the last packet written. The
// trailer also writes out packets held for ordering; avio_flush then pushes the buffered bytes to
// the C stream, and pb->error shows a write that failed along the way. The C stream itself is
// neither flushed nor closed.
std::string Output::Finish() {
  const int r = av_write_trailer(oc_);
  if (r < 0) return s_.path + ": cannot finish the container: " + AvError(r);
  avio_flush(oc_->pb);
  if (oc_->pb->error < 0) return s_.path + ": " + AvError(oc_->pb->error);
  return "";
}

}  // namespace media
