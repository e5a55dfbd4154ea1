/*
 * Turns the packets of one video input into the pictures an output clock asks for. FrameAt pulls
 * shown frames from Next, which pulls raw ones from Decoded, which reads a packet from the source
 * when the decoder has run dry. Next hands frames straight on until one needs turning or
 * deinterlacing; from then on they pass through the graph Filters builds. Open comes first, then
 * StartAt if wanted, then FrameAt with a j that does not fall, because passed frames are dropped.
 * Failures travel up as text in error; false with error empty means the end.
 */
#include "pictures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <cerrno>
#include <cstdio>

#include "av_error.h"

namespace media {

std::string At(double seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "at %.2f s", seconds);
  return text;
}

namespace {

// The filters that show a stored picture as facts say it is shown.
std::string TurnFilters(const Orientation& o) {
  // Rows are flip, columns the quarter turns clockwise. The second row equals the first one's turn
  // followed by a left-right mirror: for two turns, hflip,vflip and another hflip leave just
  // vflip. The mask wraps whole turns, so 5 picks the same entry as 1.
  static const char* const kTurns[2][4] = {
      {"", "transpose=clock", "hflip,vflip", "transpose=cclock"},
      {"hflip", "transpose=cclock_flip", "vflip", "transpose=clock_flip"},
  };
  return kTurns[o.flip ? 1 : 0][o.quarterTurns & 3];
}

}  // namespace

PictureStream::~PictureStream() {
  avfilter_graph_free(&graph_);
  avcodec_free_context(&codec_);
}

std::string PictureStream::Open(std::shared_ptr<Source> source, const VideoFacts& facts, bool upright,
                                const std::string& name, NoteHook note) {
  source_ = std::move(source);
  facts_ = facts;
  upright_ = upright;
  name_ = name;
  note_ = std::move(note);
  // These were allocated by the member initializers, which cannot report a failure themselves.
  if (packet_ == nullptr || decoded_ == nullptr || current_ == nullptr || pending_ == nullptr)
    return name + ": out of memory";
  const AVStream* st = source_->Format()->streams[facts.stream];
  const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
  if (decoder == nullptr) return name + ": no decoder for its video";
  codec_ = avcodec_alloc_context3(decoder);
  if (codec_ == nullptr) return name + ": out of memory";
  int r = avcodec_parameters_to_context(codec_, st->codecpar);
  if (r >= 0) {
    codec_->pkt_timebase = st->time_base;
    codec_->thread_count = 0;
    r = avcodec_open2(codec_, decoder, nullptr);
  }
  if (r < 0) return name + ": cannot decode its video: " + AvError(r);
  return "";
}

// Moves the source alone and leaves decoder and graph as they are, so it has to run before
// anything has been decoded.
std::string PictureStream::StartAt(int64_t pts, int64_t dts) { return source_->SeekTo(facts_.stream, pts, dts); }

// Asks the decoder for a frame first and reads a packet only on EAGAIN, since one packet may yield
// no frame or several. A false return with error empty means the decoder is drained.
bool PictureStream::Decoded(AVFrame* frame, std::string& error) {
  auto conceal = [&] {
    // lastSeconds_ is the time of the last decoded frame that had one, so the note points just
    // before the damage. concealed_ limits it to one note per stream.
    if (!concealed_ && note_) note_(name_ + ": corrupt video data " + At(lastSeconds_) + " concealed");
    concealed_ = true;
  };
  for (;;) {
    int r = avcodec_receive_frame(codec_, frame);
    if (r == 0) {
      frame->pts = frame->best_effort_timestamp;
      if (frame->pts != AV_NOPTS_VALUE) lastSeconds_ = static_cast<double>(frame->pts) * av_q2d(facts_.timeBase);
      return true;
    }
    if (r == AVERROR_EOF) {
      decoderDone_ = true;
      return false;
    }
    if (r == AVERROR(ENOMEM)) {
      error = name_ + ": " + At(lastSeconds_) + ": out of memory";
      return false;
    }
    if (r != AVERROR(EAGAIN)) {
      conceal();
      continue;
    }
    r = source_->Read(facts_.stream, packet_.get(), error);
    if (r == AVERROR_EOF) {
      // A null packet starts draining: the frames the decoder held back for reordering come out
      // before it reports AVERROR_EOF.
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    if (r < 0) {
      if (error.empty()) error = name_ + ": " + At(lastSeconds_) + ": " + AvError(r);
      return false;
    }
    r = avcodec_send_packet(codec_, packet_.get());
    av_packet_unref(packet_.get());
    // A packet the decoder cannot take is left out, its picture concealed
    // from the frames around it, as players and ffmpeg do.
    if (r == AVERROR(ENOMEM)) {
      error = name_ + ": " + At(lastSeconds_) + ": out of memory";
      return false;
    }
    if (r < 0 && r != AVERROR(EAGAIN)) conceal();
  }
}

std::string PictureStream::Filters(const AVFrame* first) {
  avfilter_graph_free(&graph_);
  graph_ = avfilter_graph_alloc();
  if (graph_ == nullptr) return "out of memory";
  graph_->nb_threads = 1;
  AVRational sar = first->sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = facts_.aspect;
  char args[256];
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", first->width,
                first->height, first->format, facts_.timeBase.num, facts_.timeBase.den, sar.num, sar.den);
  int r = avfilter_graph_create_filter(&in_, avfilter_get_by_name("buffer"), "in", args, nullptr, graph_);
  if (r >= 0) r = avfilter_graph_create_filter(&out_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_);
  if (r < 0) return "cannot set up its filters: " + AvError(r);
  // bwdif keeps one frame for each frame (send_frame) and deinterlaces only
  // the frames flagged interlaced.
  std::string chain = "bwdif=mode=send_frame:parity=auto:deint=interlaced";
  if (upright_) {
    const std::string turn = TurnFilters(facts_.orientation);
    if (!turn.empty()) chain += "," + turn;
  }
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  if (outputs == nullptr || inputs == nullptr) {
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    return "out of memory";
  }
  // The names are seen from outside the chain: the buffer source's output feeds the chain's open
  // input, and the chain's open output feeds the sink. They are av_strdup copies because
  // avfilter_inout_free frees them.
  outputs->name = av_strdup("in");
  outputs->filter_ctx = in_;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = out_;
  r = avfilter_graph_parse_ptr(graph_, chain.c_str(), &inputs, &outputs, nullptr);
  avfilter_inout_free(&outputs);
  avfilter_inout_free(&inputs);
  if (r >= 0) r = avfilter_graph_config(graph_, nullptr);
  if (r < 0) return "cannot set up its filters: " + AvError(r);
  // Remembered to compare with each later frame, as the buffer source was configured for just this
  // size and format.
  graphWidth_ = first->width;
  graphHeight_ = first->height;
  graphFormat_ = first->format;
  graphDone_ = false;
  return "";
}

bool PictureStream::Next(AVFrame* frame, std::string& error) {
  for (;;) {
    if (graph_ != nullptr) {
      const int r = av_buffersink_get_frame(out_, frame);
      if (r >= 0) {
        // bwdif counts in half the stream's ticks (it may make a frame of
        // each field): back on the stream's clock.
        if (frame->pts != AV_NOPTS_VALUE)
          frame->pts = av_rescale_q(frame->pts, av_buffersink_get_time_base(out_), facts_.timeBase);
        return true;
      }
      if (r == AVERROR_EOF) return false;
      if (r != AVERROR(EAGAIN)) {
        error = name_ + ": " + At(lastSeconds_) + ": " + AvError(r);
        return false;
      }
      // The graph has already been told of the end, so nothing more may be fed to it.
      if (graphDone_) return false;
    }
    if (decoderDone_ || !Decoded(decoded_.get(), error)) {
      // Without a graph no frame is held back, so the decoder's end is the stream's end.
      if (!error.empty() || graph_ == nullptr) return false;
      graphDone_ = true;
      // bwdif waits for the following frame before it gives one out; the null frame marks the end
      // and releases the last.
      if (const int r = av_buffersrc_add_frame(in_, nullptr); r < 0) {
        error = name_ + ": " + At(lastSeconds_) + ": " + AvError(r);
        return false;
      }
      continue;
    }
    const Orientation& o = facts_.orientation;
    const bool turned = upright_ && (o.quarterTurns != 0 || o.flip);
    // The short way is open only while no graph exists. Once there is one, progressive frames take
    // it too, or they would overtake those still inside.
    if (graph_ == nullptr && !turned && !facts_.interlaced && !decoded_->interlaced_frame) {
      // The move needs an empty destination, which is why FrameAt unrefs pending_ before it asks
      // for another frame.
      av_frame_move_ref(frame, decoded_.get());
      return true;
    }
    if (graph_ == nullptr || decoded_->width != graphWidth_ || decoded_->height != graphHeight_ ||
        decoded_->format != graphFormat_) {
      if (const std::string why = Filters(decoded_.get()); !why.empty()) {
        error = name_ + ": " + why;
        return false;
      }
    }
    const int r = av_buffersrc_add_frame(in_, decoded_.get());
    av_frame_unref(decoded_.get());
    if (r < 0) {
      error = name_ + ": " + At(lastSeconds_) + ": " + AvError(r);
      return false;
    }
  }
}

const AVFrame* PictureStream::FrameAt(int64_t j, Rational rate, std::string& error) {
  const AVRational frameTime{static_cast<int>(rate.den), static_cast<int>(rate.num)};
  // Rounded to the nearest tick to meet timestamps a container rounded itself: at 30 frames a
  // second in milliseconds, j = 2 is 66.67 and becomes 67. Cut down to 66, it would miss a frame
  // stamped 67 and show the one before.
  const int64_t target = facts_.startPts + av_rescale_q_rnd(j, frameTime, facts_.timeBase, AV_ROUND_NEAR_INF);
  if (!haveCurrent_) {
    if (!Next(current_.get(), error)) {
      if (error.empty()) error = name_ + ": no video frames";
      return nullptr;
    }
    haveCurrent_ = true;
  }
  while (!ended_) {
    if (!havePending_) {
      if (!Next(pending_.get(), error)) {
        if (!error.empty()) return nullptr;
        ended_ = true;
        break;
      }
      havePending_ = true;
    }
    // A frame without a time follows the one before.
    if (pending_->pts == AV_NOPTS_VALUE) pending_->pts = current_->pts;
    // With frames at 0, 40 and 80 and a target of 50, 40 becomes current and 80 stays pending for
    // a later call. A frame exactly on the target is taken.
    if (pending_->pts != AV_NOPTS_VALUE && pending_->pts > target) break;
    std::swap(current_, pending_);
    av_frame_unref(pending_.get());
    havePending_ = false;
  }
  // Still owned by current_: the caller may use it until the next FrameAt, which can swap it out
  // and unref it.
  return current_.get();
}

}  // namespace media
