// The output file: its container and codecs chosen from the name and the
// options, the video and audio encoders, and the muxer writing through the
// C stream the file was opened as (inside media/ only).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "convert.h"
#include "join.h"

namespace media {

// The container and encoders an output choice names.
struct Encoding {
  const AVOutputFormat* format = nullptr;
  const AVCodec* videoEncoder = nullptr;
  const char* audioEncoder = nullptr;  // its name
  AVPixelFormat pixels = AV_PIX_FMT_NONE;
  int crf = -1;
  std::string preset, container, videoCodec;
};

// Returns "" or a usage error.
std::string ChooseEncoding(const OutputChoice& choice, Encoding& e);

// Everything the encoders are set up with.
struct OutputSettings {
  std::string path;
  Encoding encoding;
  const AVCodec* audioEncoder = nullptr;  // nullptr: no sound
  std::string audioCodec;
  int width = 0, height = 0;
  Rational frameRate{25, 1};
  AVRational aspect{1, 1};
  Colour colour;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  int sampleRate = 48000;
  // Encoded spans between copied packets: the copied stream's profile and
  // level (FF_PROFILE_UNKNOWN, FF_LEVEL_UNKNOWN: the encoder's choice).
  int profile = FF_PROFILE_UNKNOWN, level = FF_LEVEL_UNKNOWN;
};

// Opens a video encoder as settings say. With inBand its parameter sets go
// into the stream at each keyframe, as in the copied packets it goes
// between, rather than into the container's header. Returns "" or one line
// naming the output.
std::string OpenVideoEncoder(const OutputSettings& settings, bool inBand, AVCodecContext*& encoder);
std::string OpenAudioEncoder(const OutputSettings& settings, AVCodecContext*& encoder);

// Sends frame (nullptr: the end of the stream) to encoder and hands each
// packet that comes out to take, in the encoder's time base. seconds is the
// frame's time, for messages. Returns "" or the reason.
using TakePacket = std::function<std::string(AVPacket*)>;
std::string Encode(AVCodecContext* encoder, AVFrame* frame, AVPacket* scratch, const TakePacket& take,
                   const std::string& path, double seconds);

class Output {
 public:
  Output() = default;
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Sets up the encoders and writes the container's header into file.
  // With copied, the video stream takes its parameters (sample aspect
  // included; as H.264 with its parameter sets in the stream: an avc3
  // sample entry in MP4) and its packets come through WriteVideo. Returns "" or one line naming the
  // output.
  // displayMatrix (nine 32-bit numbers, or empty) turns the copied
  // pictures as players show them.
  std::string Open(std::FILE* file, const OutputSettings& settings, const AVCodecParameters* copied = nullptr,
                   const std::vector<uint8_t>* displayMatrix = nullptr);

  bool HasSound() const { return audio_ != nullptr; }
  // The sound frames the encoder takes: samples in each (the last one may be
  // shorter when smallLast), planar or interleaved float stereo.
  int AudioFrameSamples() const { return audioFrame_; }
  bool SmallLastAudioFrame() const { return smallLast_; }
  bool PackedAudio() const { return packedAudio_; }
  AVSampleFormat AudioFormat() const;
  // The samples the sound encoder's first packet holds before the first
  // one given to it.
  int AudioPriming() const;

  // Encodes frame (nullptr: the end of the stream) and writes what comes
  // out; seconds is its time, for messages. Returns "" or the reason.
  std::string Video(AVFrame* frame, double seconds);
  // Writes a packet timed in frames of the output's clock (video) or in
  // samples (sound); seconds is its time, for messages.
  std::string WriteVideo(AVPacket* packet, double seconds);
  std::string WriteAudio(AVPacket* packet, double seconds);
  // The container's end. Returns "" or the reason.
  std::string Finish();

 private:
  std::string Write(AVPacket* packet, AVRational from, AVStream* stream, double seconds);

  OutputSettings s_;
  AVFormatContext* oc_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  AVStream *videoStream_ = nullptr, *audioStream_ = nullptr;
  AVPacket* packet_ = nullptr;
  int audioFrame_ = 1024;
  bool smallLast_ = false, packedAudio_ = false;
};

}  // namespace media
