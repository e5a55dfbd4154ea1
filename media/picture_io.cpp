/*
 * Scales single RGB pictures and writes raw RGB frames as a NUT stream to an open C stream.
 * FitPicture stands alone and hands the work to a Converter. RawFrameStream keeps its muxer in
 * State and must be used in order: one successful Open, a Write for each frame, then Close, which
 * writes the trailer. Frame times come from a counter, so frames follow each other without gaps.
 */
#include "picture_io.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cerrno>
#include <cstring>

#include "av_error.h"
#include "convert.h"

namespace media {

namespace {

int WritePacket(void* opaque, uint8_t* data, int size) {
  std::FILE* file = static_cast<std::FILE*>(opaque);
  if (std::fwrite(data, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size))
    return AVERROR(errno != 0 ? errno : EIO);
  return size;
}

}  // namespace

// Both pictures are tightly packed, three bytes a pixel, so rgb must hold sourceWidth *
// sourceHeight * 3 bytes; 4x2 pixels take 24.
std::string FitPicture(const std::vector<uint8_t>& rgb, int sourceWidth, int sourceHeight, int width, int height,
                       Fit fit, std::vector<uint8_t>& out) {
  // The scaler announces its choices on stderr; the tool speaks for itself.
  av_log_set_level(AV_LOG_QUIET);
  // Whatever out held is replaced with black, which stays wherever the converter draws nothing.
  out.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  const uint8_t* const src[4] = {rgb.data(), nullptr, nullptr, nullptr};
  const int srcLines[4] = {sourceWidth * 3, 0, 0, 0};
  uint8_t* const dst[4] = {out.data(), nullptr, nullptr, nullptr};
  const int dstLines[4] = {width * 3, 0, 0, 0};
  // The same full-range RGB on both sides, so no change of matrix or range is asked for.
  const Colour rgbColour{AVCOL_SPC_RGB, true};
  Converter converter;
  return converter.Run(src, srcLines, sourceWidth, sourceHeight, AV_PIX_FMT_RGB24, rgbColour, dst, dstLines, width,
                       height, AV_PIX_FMT_RGB24, rgbColour, fit);
}

struct RawFrameStream::State {
  AVFormatContext* oc = nullptr;
  AVStream* stream = nullptr;
  int width = 0, height = 0;
  int64_t next = 0;
  AVRational frameTime{1, 25};
  std::vector<uint8_t> tight;
  AVPacket* packet = av_packet_alloc();

  ~State() {
    av_packet_free(&packet);
    if (oc != nullptr) {
      if (oc->pb != nullptr) {
        // avformat_free_context does not free a custom pb or its buffer, so both go first.
        av_freep(&oc->pb->buffer);
        avio_context_free(&oc->pb);
      }
      avformat_free_context(oc);
    }
  }
};

RawFrameStream::RawFrameStream() : state_(std::make_unique<State>()) {}
RawFrameStream::~RawFrameStream() = default;

std::string RawFrameStream::Open(std::FILE* out, int width, int height, Rational frameRate) {
  State& s = *state_;
  // This setting holds for the whole process, not just for this stream.
  av_log_set_level(AV_LOG_QUIET);
  if (avformat_alloc_output_context2(&s.oc, nullptr, "nut", nullptr) < 0 || s.oc == nullptr)
    return "this FFmpeg cannot write NUT";
  const int ioSize = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(ioSize));
  // No seek callback is given, so out can also be a pipe.
  s.oc->pb = avio_alloc_context(buffer, ioSize, 1, out, nullptr, WritePacket, nullptr);
  if (s.oc->pb == nullptr) return "out of memory";
  s.oc->flags |= AVFMT_FLAG_CUSTOM_IO;
  s.stream = avformat_new_stream(s.oc, nullptr);
  if (s.stream == nullptr) return "out of memory";
  AVCodecParameters* par = s.stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_RAWVIDEO;
  par->format = AV_PIX_FMT_RGB24;
  // Raw video carries no header of its own; the tag is what tells a reader the pixel format.
  par->codec_tag = avcodec_pix_fmt_to_codec_tag(AV_PIX_FMT_RGB24);
  par->width = width;
  par->height = height;
  par->color_range = AVCOL_RANGE_JPEG;
  s.frameTime = AVRational{static_cast<int>(frameRate.den), static_cast<int>(frameRate.num)};
  s.stream->time_base = s.frameTime;
  s.stream->avg_frame_rate = AVRational{static_cast<int>(frameRate.num), static_cast<int>(frameRate.den)};
  s.width = width;
  s.height = height;
  s.tight.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  const int r = avformat_write_header(s.oc, nullptr);
  if (r < 0) return AvError(r);
  return "";
}

// Copies the rows together without padding, then writes them as one packet. frame points to the
// top row; a negative rowStride works for pictures stored bottom up, as the offset is computed
// signed.
std::string RawFrameStream::Write(const uint8_t* frame, int rowStride) {
  State& s = *state_;
  const size_t row = static_cast<size_t>(s.width) * 3;
  for (int y = 0; y < s.height; ++y)
    std::memcpy(s.tight.data() + static_cast<size_t>(y) * row, frame + static_cast<ptrdiff_t>(y) * rowStride, row);
  av_packet_unref(s.packet);
  // The packet only borrows tight, without a reference count, so its pointer is cleared again
  // after the write. The unref above also reset its times and flags, which is why they are set
  // anew for each frame.
  s.packet->data = s.tight.data();
  s.packet->size = static_cast<int>(s.tight.size());
  s.packet->stream_index = 0;
  s.packet->pts = s.packet->dts = s.next++;
  s.packet->duration = 1;
  s.packet->flags |= AV_PKT_FLAG_KEY;
  // The header may have given the stream another time base than the one asked for.
  av_packet_rescale_ts(s.packet, s.frameTime, s.stream->time_base);
  const int r = av_write_frame(s.oc, s.packet);
  s.packet->data = nullptr;
  s.packet->size = 0;
  if (r < 0) return AvError(r);
  return "";
}

// Flushes libavformat's buffer into the C stream and then checks pb->error for writes that failed
// unnoticed. Closing the C stream stays with the caller.
std::string RawFrameStream::Close() {
  State& s = *state_;
  int r = av_write_trailer(s.oc);
  if (r < 0) return AvError(r);
  avio_flush(s.oc->pb);
  if (s.oc->pb->error < 0) return AvError(s.oc->pb->error);
  return "";
}

}  // namespace media
