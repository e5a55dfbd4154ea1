// Joining video clips and still pictures into one video with a transition
// between each pair: decoding, fitting, colour conversion, encoding and
// muxing on FFmpeg's libraries. The transition frames themselves come from
// the caller, which draws them in the module's own frame layout.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fit.h"
#include "timeline.h"

namespace media {

// Keeps the libraries' own messages to real errors, so a user sees the
// tool's one line.
void QuietLibraries();

// What is known of an input once opened.
struct InputFacts {
  std::string name;
  bool still = false;
  int width = 0, height = 0;
  Rational frameRate{25, 1};  // video only
  Rational aspect{1, 1};      // sample aspect ratio
  double seconds = 0;         // video only
  bool audio = false;
};

struct OutputChoice {
  std::string path;     // the extension picks the container
  std::string codec;    // h264, vp9 or ffv1; "" for the container's default
  int crf = -1;         // -1: the codec's default
  std::string preset;   // h264 only; "" for medium
  Fit fit = Fit::kPad;
};

// What the output will be, once settled.
struct OutputFacts {
  int width = 0, height = 0;
  Rational frameRate{25, 1};
  std::string container, videoCodec, audioCodec;  // audioCodec "" without sound
  std::string note;  // e.g. a size rounded to even; "" when none
};

// Whether the output's extension, codec, --crf and --preset go together.
// Returns "" or a usage error.
std::string CheckOutputChoice(const OutputChoice& choice);

// Draws transition frame step of steps from two frames of width x height in
// the module's layout (rows of 3 * width bytes padded to rowStride) into out.
// Called from several threads at once.
using DrawTransition = std::function<void(const uint8_t* first, const uint8_t* second, uint8_t* out, int width,
                                          int height, int rowStride, int64_t step, int64_t steps)>;

struct RunHooks {
  DrawTransition draw;
  std::function<void()> frameDone;    // after each output frame is encoded
  const std::atomic<bool>* stop = nullptr;
  int jobs = 1;
};

class Joiner {
 public:
  Joiner();
  ~Joiner();
  Joiner(const Joiner&) = delete;
  Joiner& operator=(const Joiner&) = delete;

  // Opens a video file. Returns "" or one line naming the file.
  std::string AddVideo(const std::string& path);
  // A still picture, 8-bit RGB without row padding.
  void AddStill(const std::string& name, int width, int height, std::vector<uint8_t> rgb);
  const std::vector<InputFacts>& Inputs() const;

  // Settles the output from the inputs and the choice; sets up the encoders.
  // Returns "" or a usage error.
  std::string Prepare(const OutputChoice& choice, OutputFacts& facts);

  // Writes the whole video into out (seekable) along timeline, whose frames
  // are on the output's clock. Returns false with one line in error (naming
  // the file and the time in it when it fails part-way).
  bool Write(std::FILE* out, const Timeline& timeline, const RunHooks& hooks, std::string& error);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace media
