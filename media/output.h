// The output file: its container and codecs chosen from the name and the
// options, the video and audio encoders, and the muxer writing through the
// C stream the file was opened as (inside media/ only).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <string>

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
};

class Output {
 public:
  Output() = default;
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Sets up the encoders and writes the container's header into file.
  // Returns "" or one line naming the output.
  std::string Open(std::FILE* file, const OutputSettings& settings);

  bool HasSound() const { return audio_ != nullptr; }
  // The sound frames the encoder takes: samples in each (the last one may be
  // shorter when smallLast), planar or interleaved float stereo.
  int AudioFrameSamples() const { return audioFrame_; }
  bool SmallLastAudioFrame() const { return smallLast_; }
  bool PackedAudio() const { return packedAudio_; }
  AVSampleFormat AudioFormat() const;

  // Encodes frame (nullptr: the end of the stream) and writes what comes
  // out; seconds is its time, for messages. Returns "" or the reason.
  std::string Video(AVFrame* frame, double seconds);
  std::string Audio(AVFrame* frame, double seconds);
  // The container's end. Returns "" or the reason.
  std::string Finish();

 private:
  std::string Encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame, double seconds);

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
