#include "join.h"

#include "av_error.h"
#include "convert.h"
#include "copy_plan.h"
#include "frame.h"
#include "mixer.h"
#include "output.h"
#include "pictures.h"
#include "render_pool.h"
#include "repack.h"
#include "sound.h"
#include "soundtrack.h"
#include "source.h"
#include "stream_index.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace media {

namespace {

// All sound is resampled to this rate before mixing; Opus accepts it, while 44100 would be
// refused.
constexpr int kSampleRate = 48000;

AVRational ToAv(Rational r) { return AVRational{static_cast<int>(r.num), static_cast<int>(r.den)}; }

// The frame's own tags and height decide, so an untagged frame is judged by its own size and not
// by the output's.
Colour ColourOfFrame(const AVFrame* f) {
  return ColourOf(static_cast<AVPixelFormat>(f->format), f->colorspace, f->color_range, f->height);
}

// One input of the join, and while it shows, what reads it.
struct Input {
  InputFacts facts;
  // A video: what it shows and how it is read.
  VideoFacts video;
  bool upright = true, pipe = false;
  int audioStream = -1;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int profile = FF_PROFILE_UNKNOWN, level = FF_LEVEL_UNKNOWN;
  const std::atomic<bool>* stop = nullptr;
  // A still: how its pixels are loaded.
  LoadStill load;
  // Where its compressed streams can be cut, when they are copied.
  VideoIndex index;
  SoundIndex sound;

  // While it shows. A pipe's one opening is shared by its pictures and its
  // sound (on the sound's own thread), and kept until both have it.
  std::mutex sharing;
  std::shared_ptr<Source> source;
  std::unique_ptr<PictureStream> pictures;
  bool soundTaken = false, closed = false;
  // The keyframe its pictures are next decoded from, or none: the start.
  const KeyPacket* startKey = nullptr;
  FramePtr still;       // the picture as RGB
  FramePtr stillShown;  // the picture in the output's form, made once
  Converter converter;  // for its frames outside the transitions

  double Aspect(const AVFrame* f) const {
    const AVRational sar = f->sample_aspect_ratio;
    if (sar.num > 0 && sar.den > 0) return av_q2d(sar);
    return static_cast<double>(facts.aspect.num) / static_cast<double>(facts.aspect.den);
  }

  void Close() {
    pictures.reset();
    still.reset();
    stillShown.reset();
    const std::lock_guard<std::mutex> lock(sharing);
    if (!pipe || soundTaken || !facts.audio) source.reset();
    closed = true;
  }
};

bool IsHdr(AVColorTransferCharacteristic t) { return t == AVCOL_TRC_SMPTE2084 || t == AVCOL_TRC_ARIB_STD_B67; }

}  // namespace

// The level is global to the process. Failures still reach the caller as returned text.
void QuietLibraries() { av_log_set_level(AV_LOG_QUIET); }

struct Joiner::State {
  std::vector<InputFacts> facts;
  std::vector<std::unique_ptr<Input>> inputs;
  OutputChoice choice;
  OutputFacts out;
  OutputSettings settings;
};

Joiner::Joiner() : state_(std::make_unique<State>()) {}
// Defined here because destroying the State needs its full type.
Joiner::~Joiner() = default;

const std::vector<InputFacts>& Joiner::Inputs() const { return state_->facts; }

std::string Joiner::AddVideo(const std::string& path, bool upright, const std::atomic<bool>* stop) {
  auto input = std::make_unique<Input>();
  auto source = std::make_shared<Source>();
  if (const std::string why = source->Open(path, stop); !why.empty()) return why;
  if (source->VideoStream() < 0)
    return path + (source->OnlyCoverPicture() ? ": no video stream, only a cover picture" : ": no video stream");
  const AVCodecParameters* par = source->Format()->streams[source->VideoStream()]->codecpar;
  if (avcodec_find_decoder(par->codec_id) == nullptr) return path + ": no decoder for its video";
  if (par->width <= 0 || par->height <= 0) return path + ": its video has no size";
  // An HDR picture would lose its range and colours in 8-bit SDR output.
  if (IsHdr(par->color_trc))
    return path + ": HDR video (" + av_color_transfer_name(par->color_trc) + " transfer, " +
           av_color_primaries_name(par->color_primaries) +
           " primaries) cannot be joined without losing its range: mirol join writes 8-bit SDR video";
  Input& in = *input;
  if (const std::string why = source->Measure(in.video); !why.empty()) return why;
  in.upright = upright;
  in.stop = stop;
  in.audioStream = source->AudioStream();
  in.format = static_cast<AVPixelFormat>(par->format);
  in.space = par->color_space;
  in.range = par->color_range;
  in.primaries = par->color_primaries;
  in.transfer = par->color_trc;
  in.codec = par->codec_id;
  in.profile = par->profile;
  in.level = par->level;
  InputFacts& f = in.facts;
  f.name = path;
  const bool swapped = upright && in.video.orientation.swapsSides();
  f.width = swapped ? par->height : par->width;
  f.height = swapped ? par->width : par->height;
  f.frameRate = {in.video.rate.num, in.video.rate.den};
  f.aspect = swapped ? Rational{in.video.aspect.den, in.video.aspect.num} : Rational{in.video.aspect.num, in.video.aspect.den};
  f.seconds = in.video.Seconds();
  if (!(f.seconds > 0)) return path + ": cannot tell how long its video lasts";
  f.audio = in.audioStream >= 0;
  // A file is opened again when it shows; a pipe keeps its one opening.
  in.pipe = !source->Seekable();
  if (in.pipe) in.source = std::move(source);
  state_->facts.push_back(f);
  state_->inputs.push_back(std::move(input));
  return "";
}

std::string Joiner::AddStill(const std::string& name, LoadStill load) {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  if (const std::string why = load(rgb, width, height); !why.empty()) return name + ": " + why;
  auto input = std::make_unique<Input>();
  input->facts.name = name;
  input->facts.still = true;
  input->facts.width = width;
  input->facts.height = height;
  input->load = std::move(load);
  state_->facts.push_back(input->facts);
  state_->inputs.push_back(std::move(input));
  return "";
}

bool ParseFrameRate(const std::string& text, Rational& rate) {
  AVRational r{0, 1};
  if (av_parse_video_rate(&r, text.c_str()) < 0 || r.num <= 0 || r.den <= 0) return false;
  if (av_q2d(r) > 1000 || av_q2d(r) < 0.001) return false;
  rate = {r.num, r.den};
  return true;
}

// Needs no input and keeps nothing, so a bad choice can be refused before any file is opened.
std::string CheckOutputChoice(const OutputChoice& choice) {
  Encoding e;
  return ChooseEncoding(choice, e);
}

std::string Joiner::Prepare(const OutputChoice& choice, OutputFacts& facts) {
  State& s = *state_;
  s.choice = choice;
  OutputFacts out;
  OutputSettings& os = s.settings;
  os = OutputSettings();
  os.path = choice.path;
  if (const std::string why = ChooseEncoding(choice, os.encoding); !why.empty()) return why;
  out.container = os.encoding.container;
  out.videoCodec = os.encoding.videoCodec;
  const std::string& codec = out.videoCodec;

  // The first video sets the clock, size, aspect and colour; stills only
  // give 25 frames a second at the first picture's size.
  const auto firstVideo = std::find_if(s.inputs.begin(), s.inputs.end(), [](const auto& in) { return !in->facts.still; });
  const Input& lead = firstVideo != s.inputs.end() ? **firstVideo : *s.inputs.front();
  out.width = lead.facts.width;
  out.height = lead.facts.height;
  out.frameRate = lead.facts.still ? Rational{25, 1} : lead.facts.frameRate;
  if (choice.frameRate.num > 0) out.frameRate = choice.frameRate;
  if (!lead.facts.still) os.aspect = ToAv(lead.facts.aspect);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(os.encoding.pixels);
  const int stepX = 1 << d->log2_chroma_w, stepY = 1 << d->log2_chroma_h;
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
  if (IsRgb(os.encoding.pixels)) {
    os.colour = Colour{AVCOL_SPC_RGB, true};
  } else if (lead.facts.still) {
    os.colour = Colour{GuessMatrix(out.height), false};
  } else {
    const Colour in = ColourOf(lead.format, lead.space, lead.range, out.height);
    os.colour = in.matrix == AVCOL_SPC_RGB ? Colour{GuessMatrix(out.height), false} : in;
    if (in.matrix != AVCOL_SPC_RGB) {
      os.primaries = lead.primaries;
      os.transfer = lead.transfer;
    }
  }
  const bool anyAudio = std::any_of(s.facts.begin(), s.facts.end(), [](const InputFacts& f) { return f.audio; });
  if (anyAudio) {
    os.audioEncoder = avcodec_find_encoder_by_name(os.encoding.audioEncoder);
    if (os.audioEncoder == nullptr) return "this FFmpeg has no " + std::string(os.encoding.audioEncoder) + " encoder";
    out.audioCodec = os.audioEncoder->id == AV_CODEC_ID_OPUS ? "opus" : "aac";
    out.sampleRate = kSampleRate;
    os.audioCodec = out.audioCodec;
  }
  os.width = out.width;
  os.height = out.height;
  os.frameRate = out.frameRate;
  os.sampleRate = kSampleRate;
  s.out = out;
  facts = out;
  return "";
}

namespace {

// What a render thread works in: the two inputs' frames and the drawn one
// in the module's layout, and their converters. One set for each thread,
// reused from frame to frame; only the drawn frames in the output's form
// wait for the encoder.
struct Slot {
  Converter first, second, back;
  std::vector<uint8_t> a, b, out;
  std::vector<uint8_t> storedA, storedB, storedOut;  // as stored, for turned clips
};

// Copies an RGB24 picture between its stored layout (storedWidth x
// storedHeight) and the one it shows in when turned by o (clockwise quarter
// turns, then mirrored left to right), either way; rows padded to the
// strides given.
void TurnPicture(uint8_t* stored, int storedWidth, int storedHeight, int storedStride, uint8_t* shown, int shownStride,
                 Orientation o, bool toShown) {
  const int shownWidth = o.swapsSides() ? storedHeight : storedWidth;
  const int shownHeight = o.swapsSides() ? storedWidth : storedHeight;
  for (int y = 0; y < shownHeight; ++y)
    for (int x = 0; x < shownWidth; ++x) {
      const int fx = o.flip ? shownWidth - 1 - x : x;  // before the mirror
      int sx = fx, sy = y;
      switch (o.quarterTurns & 3) {
        case 1: sx = y, sy = storedHeight - 1 - fx; break;
        case 2: sx = storedWidth - 1 - fx, sy = storedHeight - 1 - y; break;
        case 3: sx = storedWidth - 1 - y, sy = fx; break;
        default: break;
      }
      uint8_t* a = shown + static_cast<ptrdiff_t>(y) * shownStride + 3 * x;
      uint8_t* b = stored + static_cast<ptrdiff_t>(sy) * storedStride + 3 * sx;
      if (toShown)
        std::memcpy(a, b, 3);
      else
        std::memcpy(b, a, 3);
    }
}

// One transition frame to make: the two source frames (held by reference)
// and what comes out.
struct Transition {
  int64_t step = 0;
  FramePtr first = NewFrame(), second = NewFrame();
  double firstAspect = 1, secondAspect = 1;
  FramePtr result;
};

// An output frame on its way to the encoder, in order: made already, or
// being drawn on a render thread.
struct Pending {
  int64_t n = 0;
  FramePtr frame;
  std::shared_ptr<Transition> transition;
  std::shared_ptr<RenderPool::Ticket> ticket;
};

struct CodecParametersDeleter {
  void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

// What a run copies: the pictures' spans when their packets are copied
// (else all encoded, as one stream), and the sound's plan.
struct CopyPlan {
  bool pictures = false;
  std::vector<VideoSpan> spans;
  int64_t reorder = 0;  // the most places a packet comes after its frame
  // The encoded spans': the output's, at the first input's profile and
  // level, and as the inputs store their pictures: a turned clip keeps its
  // display matrix and its pictures are turned only to draw the
  // transitions.
  OutputSettings encoding;
  Orientation turn;
  std::vector<uint8_t> displayMatrix;  // the first input's, or empty
  std::unique_ptr<AVCodecParameters, CodecParametersDeleter> parameters;  // the output's video stream
  SoundPlan sound;
  std::vector<Soundtrack::Copied> soundFrom;  // by input
};

// One run of Joiner::Write: the frame loop over the stages, or, when the
// pictures are copied, spans of copied packets and spans of frames each
// through an encoder of its own. Each step returns "" or its reason, a line
// naming the file it is about.
class JoinRun {
 public:
  JoinRun(std::vector<std::unique_ptr<Input>>& inputs, const OutputSettings& os, const OutputChoice& choice,
          Rational rate, const Timeline& timeline, const RunHooks& hooks, const CopyPlan& copy)
      : inputs_(inputs),
        os_(os),
        path_(choice.path),
        fit_(choice.fit),
        rate_(rate),
        timeline_(timeline),
        hooks_(hooks),
        copy_(copy),
        frames_(copy.pictures ? copy.encoding : os),
        outAspect_(av_q2d(frames_.aspect) > 0 ? av_q2d(frames_.aspect) : 1.0) {}

  ~JoinRun() {
    // On a failure part-way, the frames on the render threads are finished
    // before what they draw with goes, and the sound's thread ends.
    for (Pending& p : queue_)
      if (p.ticket != nullptr) p.ticket->Wait();
    soundtrack_.reset();
    avcodec_free_context(&spanEncoder_);
  }

  std::string Run(std::FILE* file);
  int64_t CopiedFrames() const { return copiedFrames_; }
  int64_t CopiedSamples() const { return soundtrack_ != nullptr ? soundtrack_->CopiedSamples() : 0; }

 private:
  double SecondsOf(int64_t n) const {
    return static_cast<double>(n) * static_cast<double>(rate_.den) / static_cast<double>(rate_.num);
  }
  std::string At(int64_t n, const std::string& why) const { return path_ + ": " + media::At(SecondsOf(n)) + ": " + why; }

  std::string OpenSound(size_t i, std::unique_ptr<SoundStream>& sound);
  std::string DrainSound(int64_t untilFrame);
  std::string FrameOf(size_t i, int64_t j, const AVFrame*& frame);
  std::string StillFrame(Input& in);
  std::string PlainFrame(Input& in, const AVFrame* src, int64_t n, FramePtr& out);
  std::string Draw(Transition& t);
  std::string EncodeOldest();
  std::string EncodeFrames(int64_t first, int64_t end);
  std::string CopyFrames(const VideoSpan& span);
  std::string PutVideo(AVPacket* packet);

  std::vector<std::unique_ptr<Input>>& inputs_;
  const OutputSettings& os_;
  const std::string path_;
  const Fit fit_;
  const Rational rate_;
  const Timeline& timeline_;
  const RunHooks& hooks_;
  const CopyPlan& copy_;
  // What the output's frames are made in: the output's settings, or the
  // copied stream's when the pictures are copied.
  const OutputSettings& frames_;
  const double outAspect_;
  Output out_;
  std::unique_ptr<Soundtrack> soundtrack_;
  RenderPool pool_;
  size_t inFlight_ = 2;
  std::deque<Pending> queue_;
  size_t videoFirst_ = 0;  // inputs before it no longer show
  // With copied pictures: the current span's encoder, and the packets
  // written, whose decoding times follow from their count.
  AVCodecContext* spanEncoder_ = nullptr;
  PacketPtr packet_{av_packet_alloc()};
  int64_t written_ = 0, copiedFrames_ = 0;
};

// Each input's sound, opened when first heard (on the sound's thread): a
// file opened again for it alone, a pipe's one opening shared with its
// pictures.
std::string JoinRun::OpenSound(size_t i, std::unique_ptr<SoundStream>& sound) {
  Input& in = *inputs_[i];
  if (in.facts.still || !in.facts.audio) return "";
  std::shared_ptr<Source> source;
  if (in.pipe) {
    const std::lock_guard<std::mutex> lock(in.sharing);
    source = in.source;
    in.soundTaken = true;
    if (in.closed) in.source.reset();
    if (source == nullptr) return in.facts.name + ": its sound could not be read";
  } else {
    source = std::make_shared<Source>();
    if (const std::string why = source->Open(in.facts.name, in.stop, -1, in.audioStream); !why.empty()) return why;
  }
  sound = std::make_unique<SoundStream>();
  if (!in.pipe) sound->AllowSeeking();
  return sound->Open(source, static_cast<double>(in.video.startPts) * av_q2d(in.video.timeBase), kSampleRate,
                     in.facts.name, hooks_.note);
}

// The sound's packets up to the start of output frame untilFrame, so that
// the muxer holds little of either stream.
std::string JoinRun::DrainSound(int64_t untilFrame) {
  if (soundtrack_ == nullptr) return "";
  const int64_t until = untilFrame >= timeline_.total ? INT64_MAX : FrameToSample(untilFrame, rate_, kSampleRate);
  return soundtrack_->Drain(until, [this](AVPacket* p) {
    return out_.WriteAudio(p, static_cast<double>(p->pts) / kSampleRate);
  });
}

// A still picture as it shows, made when it first shows: fitted to the
// output once, straight from its pixels (a picture may be larger than
// FFmpeg's frames can be, 16384 x 16384), and only the output's size of it
// kept while it shows.
std::string JoinRun::StillFrame(Input& in) {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  if (const std::string why = in.load(rgb, w, h); !why.empty()) return in.facts.name + ": " + why;
  FramePtr frame = NewFrame();
  if (frame == nullptr) return in.facts.name + ": out of memory";
  frame->format = AV_PIX_FMT_RGB24;
  frame->width = os_.width;
  frame->height = os_.height;
  frame->color_range = AVCOL_RANGE_JPEG;
  frame->sample_aspect_ratio = os_.aspect;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return in.facts.name + ": out of memory";
  const uint8_t* const src[4] = {rgb.data(), nullptr, nullptr, nullptr};
  const int srcLines[4] = {w * 3, 0, 0, 0};
  const Colour rgbColour{AVCOL_SPC_RGB, true};
  if (const std::string why = in.converter.Run(src, srcLines, w, h, AV_PIX_FMT_RGB24, rgbColour, frame->data,
                                               frame->linesize, os_.width, os_.height, AV_PIX_FMT_RGB24, rgbColour,
                                               fit_, 1.0, outAspect_);
      !why.empty())
    return in.facts.name + ": " + why;
  in.still = std::move(frame);
  return "";
}

// The frame input i shows at its own frame j: a video's decoded frame (the
// input opened when it first shows), or the still picture.
std::string JoinRun::FrameOf(size_t i, int64_t j, const AVFrame*& frame) {
  Input& in = *inputs_[i];
  if (in.facts.still) {
    if (in.still == nullptr)
      if (const std::string why = StillFrame(in); !why.empty()) return why;
    frame = in.still.get();
    return "";
  }
  if (in.pictures == nullptr) {
    if (in.closed) return in.facts.name + ": shown again after its end";
    std::shared_ptr<Source> source;
    {
      const std::lock_guard<std::mutex> lock(in.sharing);
      source = in.source;
    }
    if (source == nullptr) {
      source = std::make_shared<Source>();
      if (const std::string why = source->Open(in.facts.name, in.stop, in.video.stream, -1); !why.empty()) return why;
    }
    if (in.pipe) {
      const std::lock_guard<std::mutex> lock(in.sharing);
      in.source = source;
    }
    in.pictures = std::make_unique<PictureStream>();
    const bool upright = in.upright && !(copy_.pictures && (copy_.turn.quarterTurns != 0 || copy_.turn.flip));
    if (const std::string why = in.pictures->Open(source, in.video, upright, in.facts.name, hooks_.note);
        !why.empty())
      return why;
    if (in.startKey != nullptr)
      if (const std::string why = in.pictures->StartAt(in.startKey->pts, in.startKey->dts); !why.empty()) return why;
  }
  std::string error;
  frame = in.pictures->FrameAt(j, rate_, error);
  return frame != nullptr ? "" : error;
}

// Output frame n from one input's frame outside a transition: the decoded
// frame itself when it already has the output's form, else converted.
std::string JoinRun::PlainFrame(Input& in, const AVFrame* src, int64_t n, FramePtr& f) {
  const AVPixelFormat pixels = os_.encoding.pixels;
  f = NewFrame();
  if (f == nullptr) return At(n, "out of memory");
  const Colour srcColour = ColourOfFrame(src);
  const double srcAspect = in.Aspect(src);
  if (in.stillShown != nullptr) {
    if (av_frame_ref(f.get(), in.stillShown.get()) < 0) return At(n, "out of memory");
  } else if (src->format == pixels && src->width == frames_.width && src->height == frames_.height &&
             srcAspect == outAspect_ && (IsRgb(pixels) || srcColour == os_.colour)) {
    if (av_frame_ref(f.get(), src) < 0) return At(n, "out of memory");
  } else {
    f->format = pixels;
    f->width = frames_.width;
    f->height = frames_.height;
    if (av_frame_get_buffer(f.get(), 0) < 0) return At(n, "out of memory");
    if (const std::string why = in.converter.Run(src->data, src->linesize, src->width, src->height,
                                                 static_cast<AVPixelFormat>(src->format), srcColour, f->data,
                                                 f->linesize, frames_.width, frames_.height, pixels, os_.colour, fit_,
                                                 srcAspect, outAspect_);
        !why.empty())
      return At(n, why);
    if (in.facts.still) {
      in.stillShown = NewFrame();
      if (in.stillShown == nullptr || av_frame_ref(in.stillShown.get(), f.get()) < 0) return At(n, "out of memory");
    }
  }
  // The frame may hold the decoder's picture by reference: only its own
  // properties are made the output's.
  f->pts = n;
  f->pict_type = AV_PICTURE_TYPE_NONE;
  f->sample_aspect_ratio = frames_.aspect;
  f->colorspace = static_cast<AVColorSpace>(os_.colour.matrix);
  f->color_range = os_.colour.full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  f->interlaced_frame = 0;
  return "";
}

// One transition frame, on a render thread: both frames to RGB in the
// module's layout, the caller's drawing, and back to the output's form.
std::string JoinRun::Draw(Transition& t) {
  // The module draws upright pictures; a turned clip copied as stored is
  // turned to draw and back.
  const Orientation turn = copy_.pictures ? copy_.turn : Orientation();
  const bool turned = turn.quarterTurns != 0 || turn.flip;
  const int width = os_.width, height = os_.height, rowStride = mirol::PaddedRowStride(width);
  const int storedWidth = frames_.width, storedHeight = frames_.height;
  const int storedStride = turned ? mirol::PaddedRowStride(storedWidth) : rowStride;
  const size_t frameBytes = static_cast<size_t>(rowStride) * static_cast<size_t>(height);
  const size_t storedBytes = static_cast<size_t>(storedStride) * static_cast<size_t>(storedHeight);
  // The pool's threads end with this run, and their sets with them. Each
  // buffer is sized on its own: running out of memory part-way through
  // leaves the others as they were, for the next frame to size again.
  thread_local Slot w;
  for (std::vector<uint8_t>* v : {&w.a, &w.b, &w.out})
    if (v->size() != frameBytes) v->assign(frameBytes, 0);
  if (turned)
    for (std::vector<uint8_t>* v : {&w.storedA, &w.storedB, &w.storedOut})
      if (v->size() != storedBytes) v->assign(storedBytes, 0);
  const int lines[4] = {storedStride, 0, 0, 0};
  uint8_t* const a[4] = {turned ? w.storedA.data() : w.a.data(), nullptr, nullptr, nullptr};
  uint8_t* const b[4] = {turned ? w.storedB.data() : w.b.data(), nullptr, nullptr, nullptr};
  const Colour rgb{AVCOL_SPC_RGB, true};
  std::string why = w.first.Run(t.first->data, t.first->linesize, t.first->width, t.first->height,
                                static_cast<AVPixelFormat>(t.first->format), ColourOfFrame(t.first.get()), a, lines,
                                storedWidth, storedHeight, AV_PIX_FMT_RGB24, rgb, fit_, t.firstAspect, outAspect_);
  if (why.empty())
    why = w.second.Run(t.second->data, t.second->linesize, t.second->width, t.second->height,
                       static_cast<AVPixelFormat>(t.second->format), ColourOfFrame(t.second.get()), b, lines,
                       storedWidth, storedHeight, AV_PIX_FMT_RGB24, rgb, fit_, t.secondAspect, outAspect_);
  if (!why.empty()) return why;
  if (turned) {
    TurnPicture(w.storedA.data(), storedWidth, storedHeight, storedStride, w.a.data(), rowStride, turn, true);
    TurnPicture(w.storedB.data(), storedWidth, storedHeight, storedStride, w.b.data(), rowStride, turn, true);
  }
  hooks_.draw(w.a.data(), w.b.data(), w.out.data(), width, height, rowStride, t.step, timeline_.transitionFrames);
  if (turned) TurnPicture(w.storedOut.data(), storedWidth, storedHeight, storedStride, w.out.data(), rowStride, turn, false);
  t.result = NewFrame();
  if (t.result == nullptr) return "out of memory";
  t.result->format = os_.encoding.pixels;
  t.result->width = storedWidth;
  t.result->height = storedHeight;
  if (av_frame_get_buffer(t.result.get(), 0) < 0) return "out of memory";
  const uint8_t* const o[4] = {turned ? w.storedOut.data() : w.out.data(), nullptr, nullptr, nullptr};
  why = w.back.Run(o, lines, storedWidth, storedHeight, AV_PIX_FMT_RGB24, rgb, t.result->data, t.result->linesize,
                   storedWidth, storedHeight, os_.encoding.pixels, os_.colour, Fit::kStretch);
  t.result->sample_aspect_ratio = frames_.aspect;
  t.result->colorspace = static_cast<AVColorSpace>(os_.colour.matrix);
  t.result->color_range = os_.colour.full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  return why;
}

// Encodes the oldest frame on its way (waiting for its thread when it is a
// transition frame), then the sound up to it.
std::string JoinRun::EncodeOldest() {
  Pending p = std::move(queue_.front());
  queue_.pop_front();
  if (p.ticket != nullptr) {
    if (const std::string& why = p.ticket->Wait(); !why.empty()) return At(p.n, why);
    p.frame = std::move(p.transition->result);
    p.frame->pts = p.n;
  }
  const double seconds = SecondsOf(p.n);
  if (spanEncoder_ != nullptr) {
    if (const std::string why = Encode(spanEncoder_, p.frame.get(), packet_.get(),
                                       [this](AVPacket* packet) { return PutVideo(packet); }, path_, seconds);
        !why.empty())
      return why;
  } else if (const std::string why = out_.Video(p.frame.get(), seconds); !why.empty()) {
    return why;
  }
  p.frame.reset();
  if (const std::string why = DrainSound(p.n + 1); !why.empty()) return why;
  if (hooks_.frameDone) hooks_.frameDone();
  return "";
}

// A packet of the copied pictures' stream, copied or from a span's encoder,
// timed in output frames: the k-th in decoding order is decoded at frame
// k less the deepest reordering, so that decoding times run on evenly
// across every seam.
std::string JoinRun::PutVideo(AVPacket* packet) {
  packet->dts = written_ - copy_.reorder;
  packet->duration = 1;
  if (packet->pts == AV_NOPTS_VALUE || packet->dts > packet->pts)
    return At(written_, "a packet decoded after it shows (reordered deeper than " + std::to_string(copy_.reorder) +
                            " frames)");
  ++written_;
  return out_.WriteVideo(packet, SecondsOf(packet->pts));
}

// Output frames [first, end) from the inputs' frames: in the frame loop's
// order, transition frames drawn on the render threads. With copied
// pictures the span has an encoder of its own, and its first input is
// decoded from the keyframe it starts at.
std::string JoinRun::EncodeFrames(int64_t first, int64_t end) {
  if (copy_.pictures) {
    if (const std::string why = OpenVideoEncoder(copy_.encoding, true, spanEncoder_); !why.empty()) return why;
    const Shown shown = ShownAt(timeline_, first);
    Input& in = *inputs_[static_cast<size_t>(shown.first)];
    in.startKey = nullptr;
    if (shown.firstFrame > 0) {
      const std::vector<int64_t>& keyframes = in.index.cuts.keyframes;
      const auto at = std::lower_bound(keyframes.begin(), keyframes.end(), shown.firstFrame);
      if (at == keyframes.end() || *at != shown.firstFrame) return At(first, "no keyframe to start from");
      in.startKey = &in.index.keys[static_cast<size_t>(at - keyframes.begin())];
      in.pictures.reset();
    }
  }
  for (int64_t n = first; n < end; ++n) {
    if (hooks_.stop != nullptr && *hooks_.stop) return "interrupted";
    const Shown shown = ShownAt(timeline_, n);
    for (; videoFirst_ < static_cast<size_t>(shown.first); ++videoFirst_) inputs_[videoFirst_]->Close();
    const size_t i = static_cast<size_t>(shown.first);
    const AVFrame* a = nullptr;
    if (const std::string why = FrameOf(i, shown.firstFrame, a); !why.empty()) return why;
    Pending p;
    p.n = n;
    if (!shown.transition) {
      if (const std::string why = PlainFrame(*inputs_[i], a, n, p.frame); !why.empty()) return why;
    } else {
      auto t = std::make_shared<Transition>();
      if (t->first == nullptr || t->second == nullptr) return At(n, "out of memory");
      t->step = shown.step;
      if (av_frame_ref(t->first.get(), a) < 0) return At(n, "out of memory");
      t->firstAspect = inputs_[i]->Aspect(a);
      const AVFrame* b = nullptr;
      if (const std::string why = FrameOf(i + 1, shown.secondFrame, b); !why.empty()) return why;
      if (av_frame_ref(t->second.get(), b) < 0) return At(n, "out of memory");
      t->secondAspect = inputs_[i + 1]->Aspect(b);
      p.transition = t;
      p.ticket = pool_.Submit([this, t] { return Draw(*t); });
    }
    queue_.push_back(std::move(p));
    // The oldest frames go out as soon as they are done, and always once
    // the most are on their way.
    while (!queue_.empty() && (queue_.size() >= inFlight_ || queue_.front().ticket == nullptr))
      if (const std::string why = EncodeOldest(); !why.empty()) return why;
  }
  while (!queue_.empty())
    if (const std::string why = EncodeOldest(); !why.empty()) return why;
  if (spanEncoder_ == nullptr) return "";
  const std::string flushed = Encode(spanEncoder_, nullptr, packet_.get(),
                                     [this](AVPacket* packet) { return PutVideo(packet); }, path_, SecondsOf(end));
  avcodec_free_context(&spanEncoder_);
  return flushed;
}

// Output frames [first, end) as one input's packets, from the keyframe they
// start at to the one after them (or the stream's end), each in the form
// the output takes.
std::string JoinRun::CopyFrames(const VideoSpan& span) {
  const size_t i = static_cast<size_t>(span.input);
  Input& in = *inputs_[i];
  for (; videoFirst_ < i; ++videoFirst_) inputs_[videoFirst_]->Close();
  // Decoding starts afresh after the copy.
  in.pictures.reset();
  const int64_t from = span.first - timeline_.start[i], to = span.end - timeline_.start[i];
  const std::vector<int64_t>& keyframes = in.index.cuts.keyframes;
  const auto at = std::lower_bound(keyframes.begin(), keyframes.end(), from);
  if (at == keyframes.end() || *at != from) return At(span.first, "no keyframe to copy from");
  const KeyPacket& start = in.index.keys[static_cast<size_t>(at - keyframes.begin())];
  const auto stopAt = std::lower_bound(keyframes.begin(), keyframes.end(), to);
  const KeyPacket* stop =
      stopAt != keyframes.end() && *stopAt == to ? &in.index.keys[static_cast<size_t>(stopAt - keyframes.begin())] : nullptr;
  if (stop == nullptr && !(in.index.cuts.toEnd && to == timeline_.end[i] - timeline_.start[i]))
    return At(span.end, "no keyframe to copy up to");

  Source source;
  if (const std::string why = source.Open(in.facts.name, in.stop, in.video.stream, -1); !why.empty()) return why;
  if (source.VideoStream() != in.video.stream) return in.facts.name + ": its video stream is gone";
  if (const std::string why = source.SeekTo(in.video.stream, start.pts, start.dts); !why.empty()) return why;
  const AVRational frameTime{static_cast<int>(rate_.den), static_cast<int>(rate_.num)};
  Repack repack;
  if (const std::string why = repack.Open(source.Format()->streams[in.video.stream]->codecpar, frameTime);
      !why.empty())
    return path_ + ": " + why;
  const TakePacket put = [&](AVPacket* p) {
    if (const std::string why = PutVideo(p); !why.empty()) return why;
    ++copiedFrames_;
    if (const std::string why = DrainSound(written_); !why.empty()) return why;
    if (hooks_.frameDone) hooks_.frameDone();
    return std::string();
  };
  const std::string changed = in.facts.name + ": its video is not as it was when first read";
  PacketPtr packet(av_packet_alloc());
  if (packet == nullptr) return At(span.first, "out of memory");
  std::string error;
  int64_t count = 0;
  for (;;) {
    if (hooks_.stop != nullptr && *hooks_.stop) return "interrupted";
    const int r = source.Read(in.video.stream, packet.get(), error);
    if (r == AVERROR_EOF) {
      if (stop != nullptr) return changed;
      break;
    }
    if (r < 0) return error.empty() ? in.facts.name + ": " + AvError(r) : error;
    if (stop != nullptr && packet->pts == stop->pts) break;
    const int64_t j = FrameOfPacket(packet->pts, in.video, rate_);
    if (j < from || j >= to || (packet->flags & AV_PKT_FLAG_DISCARD)) return changed;
    packet->pts = timeline_.start[i] + j;
    packet->dts = AV_NOPTS_VALUE;
    packet->duration = 1;
    packet->pos = -1;
    if (const std::string why = repack.Filter(packet.get(), put); !why.empty()) return why;
    ++count;
  }
  if (const std::string why = repack.Filter(nullptr, put); !why.empty()) return why;
  return count == to - from ? "" : changed;
}

std::string JoinRun::Run(std::FILE* file) {
  if (packet_ == nullptr) return path_ + ": out of memory";
  if (const std::string why = out_.Open(file, os_, copy_.pictures ? copy_.parameters.get() : nullptr,
                                       copy_.pictures ? &copy_.displayMatrix : nullptr);
      !why.empty())
    return why;
  if (out_.HasSound()) {
    soundtrack_ = std::make_unique<Soundtrack>(
        os_, timeline_, rate_, copy_.sound, copy_.soundFrom,
        [this](int i, std::unique_ptr<SoundStream>& sound) { return OpenSound(static_cast<size_t>(i), sound); },
        hooks_.stop, std::none_of(inputs_.begin(), inputs_.end(), [](const auto& in) { return in->pipe; }));
    if (const std::string why = soundtrack_->Start(); !why.empty()) return why;
  }
  // The render threads, started once, no more than the processors (more
  // would only wait, each with its own frames); at most `inFlight` output
  // frames on their way, whatever --jobs says, so memory stays bounded.
  const int jobs = std::max(1, hooks_.jobs);
  const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  inFlight_ = static_cast<size_t>(2 * std::min(jobs, processors));
  if (const std::string why = pool_.Start(std::min(jobs, processors)); !why.empty()) return path_ + ": " + why;

  if (!copy_.pictures) {
    if (const std::string why = EncodeFrames(0, timeline_.total); !why.empty()) return why;
    if (const std::string why = out_.Video(nullptr, SecondsOf(timeline_.total)); !why.empty()) return why;
  } else {
    for (const VideoSpan& span : copy_.spans)
      if (const std::string why = span.copy ? CopyFrames(span) : EncodeFrames(span.first, span.end); !why.empty())
        return why;
  }
  for (auto& in : inputs_) in->Close();
  if (const std::string why = DrainSound(timeline_.total); !why.empty()) return why;
  return out_.Finish();
}

}  // namespace

namespace {

std::string RateText(AVRational r) {
  char text[32];
  if (r.den == 1)
    std::snprintf(text, sizeof text, "%d", r.num);
  else
    std::snprintf(text, sizeof text, "%.5g", av_q2d(r));
  return text;
}

std::string ColourText(const Input& in) {
  return std::string(av_color_space_name(in.space)) + "/" + av_color_range_name(in.range) + "/" +
         av_color_primaries_name(in.primaries) + "/" + av_color_transfer_name(in.transfer);
}

// Why input in's pictures cannot be copied into the output as os makes it
// (lead: the first input, whose stream the output's takes), or "".
std::string WhyNotCopied(const Input& in, const Input& lead, const OutputSettings& os, AVRational rate) {
  const std::string& name = in.facts.name;
  if (in.facts.still) return name + " is a picture";
  if (in.pipe) return name + " is a pipe, which cannot be read twice";
  const AVCodecID codec = os.encoding.videoEncoder->id;
  if (in.codec != codec) return name + " is " + avcodec_get_name(in.codec) + " video, not " + os.encoding.videoCodec;
  if (in.format != AV_PIX_FMT_YUV420P && in.format != AV_PIX_FMT_YUVJ420P)
    return name + " is " + (in.format == AV_PIX_FMT_NONE ? "of no known form" : av_get_pix_fmt_name(in.format)) +
           ", not 8-bit 4:2:0";
  // Clips turned alike are copied as stored, their display matrix kept.
  const Orientation none, &o = in.upright ? in.video.orientation : none, &lo = lead.upright ? lead.video.orientation : none;
  if (o.quarterTurns != lo.quarterTurns || o.flip != lo.flip)
    return name + " is turned otherwise than " + lead.facts.name + " by its display matrix";
  if (in.video.interlaced) return name + " is interlaced";
  if (in.facts.width != os.width || in.facts.height != os.height)
    return name + " is " + std::to_string(in.facts.width) + "x" + std::to_string(in.facts.height) + ", the output " +
           std::to_string(os.width) + "x" + std::to_string(os.height) + " (--fit would change it)";
  const AVRational aspect = ToAv(in.facts.aspect);
  if (av_cmp_q(aspect, os.aspect) != 0)
    return name + "'s pixels are " + std::to_string(aspect.num) + ":" + std::to_string(aspect.den) +
           ", the output's " + std::to_string(os.aspect.num) + ":" + std::to_string(os.aspect.den);
  if (av_cmp_q(in.video.rate, rate) != 0)
    return name + " runs at " + RateText(in.video.rate) + " fps, the output at " + RateText(rate);
  if (in.format != lead.format || in.space != lead.space || in.range != lead.range || in.primaries != lead.primaries ||
      in.transfer != lead.transfer)
    return name + "'s colours (" + ColourText(in) + ") are not " + lead.facts.name + "'s (" + ColourText(lead) + ")";
  if (in.profile != lead.profile || in.level != lead.level) {
    auto form = [&](const Input& of) {
      const char* profile = avcodec_profile_name(codec, of.profile);
      std::string text = profile != nullptr ? profile : "of an unknown profile";
      if (of.level > 0) text += " at level " + std::to_string(of.level / 10) + "." + std::to_string(of.level % 10);
      return text;
    };
    return name + " is " + form(in) + ", " + lead.facts.name + " " + form(lead);
  }
  return "";
}

// What the run copies, read from the inputs' packets; hooks.note says why
// the pictures are encoded whole when they could have been copied.
std::string PlanCopies(std::vector<std::unique_ptr<Input>>& inputs, const OutputSettings& os,
                       const OutputChoice& choice, Rational rate, const Timeline& t, const RunHooks& hooks,
                       CopyPlan& plan) {
  const AVRational avRate = ToAv(rate);
  const AVCodecID codec = os.encoding.videoEncoder->id;
  plan.sound = PlanSound(t, rate, kSampleRate, 1024, {});
  if (choice.reencode) return "";
  if (codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_VP9) {
    std::string why;
    if (codec == AV_CODEC_ID_H264 && os.encoding.crf == 0)
      why = "--crf 0 is lossless, which the inputs' H.264 profile is not";
    for (size_t i = 0; i < inputs.size() && why.empty(); ++i) why = WhyNotCopied(*inputs[i], *inputs[0], os, avRate);
    std::vector<VideoCuts> cuts;
    for (size_t i = 0; i < inputs.size() && why.empty(); ++i) {
      Input& in = *inputs[i];
      int64_t frames = 0;
      if (!SecondsToFrames(in.facts.seconds, rate, frames)) frames = kMostOutputFrames;
      if (const std::string failed = IndexVideo(in.facts.name, in.video, rate, frames, in.stop, in.index);
          !failed.empty())
        return failed;
      why = in.index.why;
      cuts.push_back(in.index.cuts);
      plan.reorder = std::max(plan.reorder, in.index.reorder);
    }
    if (why.empty()) {
      plan.spans = PlanVideo(t, cuts);
      if (std::none_of(plan.spans.begin(), plan.spans.end(), [](const VideoSpan& s) { return s.copy; }))
        why = "no input has a keyframe outside its transitions";
    }
    if (why.empty()) {
      // The spans' encoder makes the stream the copied packets are of, and
      // its packets come after their frames by as many places as it
      // reorders them.
      const Input& lead = *inputs[0];
      plan.encoding = os;
      plan.encoding.profile = lead.profile;
      plan.encoding.level = lead.level;
      if (lead.upright) plan.turn = lead.video.orientation;
      plan.encoding.width = lead.video.width;
      plan.encoding.height = lead.video.height;
      plan.encoding.aspect = lead.video.aspect;
      AVCodecContext* probe = nullptr;
      const std::string opened = OpenVideoEncoder(plan.encoding, true, probe);
      if (probe != nullptr) plan.reorder = std::max<int64_t>(plan.reorder, probe->has_b_frames);
      avcodec_free_context(&probe);
      if (!opened.empty()) return opened;
      // The output's stream is the first input's, its parameter sets in
      // start-code form, and turned by its display matrix as it is.
      Source source;
      if (const std::string failed = source.Open(lead.facts.name, lead.stop, lead.video.stream, -1); !failed.empty())
        return failed;
      if (source.VideoStream() != lead.video.stream) return lead.facts.name + ": its video stream is gone";
      size_t matrixSize = 0;
      const uint8_t* matrix = av_stream_get_side_data(source.Format()->streams[lead.video.stream],
                                                      AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
      if (lead.upright && matrix != nullptr && matrixSize >= 9 * sizeof(int32_t))
        plan.displayMatrix.assign(matrix, matrix + 9 * sizeof(int32_t));
      Repack repack;
      if (const std::string failed = repack.Open(source.Format()->streams[lead.video.stream]->codecpar, av_inv_q(avRate));
          !failed.empty())
        return os.path + ": " + failed;
      plan.parameters.reset(avcodec_parameters_alloc());
      if (plan.parameters == nullptr || avcodec_parameters_copy(plan.parameters.get(), repack.Parameters()) < 0)
        return os.path + ": out of memory";
      plan.parameters->sample_aspect_ratio = plan.encoding.aspect;
      plan.pictures = true;
    } else if (hooks.note) {
      hooks.note("every frame is encoded: " + why);
    }
  }
  // The sound: copied where an input's AAC frames fall on the output's.
  if (os.audioEncoder == nullptr || os.audioEncoder->id != AV_CODEC_ID_AAC) return "";
  AVCodecContext* aac = nullptr;
  const std::string opened = OpenAudioEncoder(os, aac);
  const int frameSize = aac != nullptr ? aac->frame_size : 0, priming = aac != nullptr ? aac->initial_padding : 0;
  avcodec_free_context(&aac);
  if (!opened.empty()) return opened;
  if (frameSize != 1024 || priming != frameSize) return "";
  std::vector<SoundCuts> cuts(inputs.size());
  plan.soundFrom.assign(inputs.size(), Soundtrack::Copied());
  for (size_t i = 0; i < inputs.size(); ++i) {
    Input& in = *inputs[i];
    if (in.facts.still || in.pipe || in.audioStream < 0) continue;
    const double videoStart = static_cast<double>(in.video.startPts) * av_q2d(in.video.timeBase);
    if (const std::string failed =
            IndexSound(in.facts.name, in.audioStream, videoStart, kSampleRate, frameSize, in.stop, in.sound);
        !failed.empty())
      return failed;
    cuts[i] = in.sound.cuts;
    plan.soundFrom[i] = Soundtrack::Copied{in.facts.name, in.audioStream, in.sound};
  }
  plan.sound = PlanSound(t, rate, kSampleRate, frameSize, cuts);
  return "";
}

}  // namespace

bool Joiner::Write(std::FILE* file, const Timeline& timeline, const RunHooks& hooks, std::string& error,
                   WriteReport* report) {
  State& s = *state_;
  CopyPlan plan;
  error = PlanCopies(s.inputs, s.settings, s.choice, s.out.frameRate, timeline, hooks, plan);
  if (!error.empty()) return false;
  JoinRun run(s.inputs, s.settings, s.choice, s.out.frameRate, timeline, hooks, plan);
  error = run.Run(file);
  if (report != nullptr) {
    report->copiedFrames = run.CopiedFrames();
    report->copiedSamples = run.CopiedSamples();
  }
  return error.empty();
}

}  // namespace media
