// Joining video clips and still pictures into one video with a transition
// between each pair, on FFmpeg's libraries, in stages each of its own unit:
// reading an input (source.h), its pictures upright and deinterlaced
// (pictures.h), its sound (sound.h) and the mix of them (mixer.h), the
// transition frames on long-lived render threads (render_pool.h), and the
// encoders and muxer (output.h). The transition frames themselves come from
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

// What is known of an input once opened: its pictures as shown (turned
// upright, in displayed shape).
struct InputFacts {
  std::string name;
  bool still = false;
  int width = 0, height = 0;
  Rational frameRate{25, 1};  // video only: the nominal rate
  Rational aspect{1, 1};      // sample aspect ratio
  double seconds = 0;         // video only: from its frames' timestamps
  bool audio = false;
};

struct OutputChoice {
  std::string path;     // the extension picks the container
  std::string codec;    // h264, vp9 or ffv1; "" for the container's default
  int crf = -1;         // -1: the codec's default
  std::string preset;   // h264 only; "" for medium
  Fit fit = Fit::kPad;
  Rational frameRate{0, 1};  // 0: the first video's nominal rate (25 for pictures only)
  // Every frame decoded and encoded, even where the inputs' packets could
  // be copied.
  bool reencode = false;
};

// What the output will be, once settled.
struct OutputFacts {
  int width = 0, height = 0;
  Rational frameRate{25, 1};
  std::string container, videoCodec, audioCodec;  // audioCodec "" without sound
  int sampleRate = 0;  // of the sound
  std::string note;  // e.g. a size rounded to even; "" when none
};

// A frame rate as ffmpeg reads one ("25", "29.97", "30000/1001", "ntsc"),
// from 0.001 to 1000 frames a second; false for anything else.
bool ParseFrameRate(const std::string& text, Rational& rate);

// Whether the output's extension, codec, --crf and --preset go together.
// Returns "" or a usage error.
std::string CheckOutputChoice(const OutputChoice& choice);

// Draws transition frame step of steps from two frames of width x height in
// the module's layout (rows of 3 * width bytes padded to rowStride) into out.
// Called from several threads at once.
using DrawTransition = std::function<void(const uint8_t* first, const uint8_t* second, uint8_t* out, int width,
                                          int height, int rowStride, int64_t step, int64_t steps)>;

// What Joiner::Write copied of the inputs' compressed streams rather than
// encode.
struct WriteReport {
  int64_t copiedFrames = 0;   // of the output's frames
  int64_t copiedSamples = 0;  // of the output's sound
};

struct RunHooks {
  DrawTransition draw;
  std::function<void()> frameDone;    // after each output frame is encoded
  std::function<void(const std::string&)> note;  // a note for the user, once per input and kind
  const std::atomic<bool>* stop = nullptr;
  int jobs = 1;
};

// Gives a still picture's 8-bit RGB pixels (rows of 3 * width bytes) and
// size. Returns "" or the reason.
using LoadStill = std::function<std::string(std::vector<uint8_t>& rgb, int& width, int& height)>;

class Joiner {
 public:
  Joiner();
  ~Joiner();
  Joiner(const Joiner&) = delete;
  Joiner& operator=(const Joiner&) = delete;

  // Opens a video file (or an image sequence, a name with a pattern such as
  // img%03d.png, as ffmpeg reads them) for its facts, then closes it again
  // until it shows; a pipe, which cannot be read twice, stays open. upright
  // turns its frames by its display matrix. stop cuts a blocking read short.
  // Returns "" or one line naming the file.
  std::string AddVideo(const std::string& path, bool upright = true, const std::atomic<bool>* stop = nullptr);
  // A still picture, loaded now for its size and again when it shows.
  // Returns "" or the reason, naming it.
  std::string AddStill(const std::string& name, LoadStill load);
  const std::vector<InputFacts>& Inputs() const;

  // Settles the output from the inputs and the choice; sets up the encoders.
  // Returns "" or a usage error.
  std::string Prepare(const OutputChoice& choice, OutputFacts& facts);

  // Writes the whole video into out (seekable) along timeline, whose frames
  // are on the output's clock. Where the inputs' compressed pictures are of
  // the output's own codec, size, rate and form, their packets are copied
  // outside the transitions, and only the frames from the keyframe before
  // each transition to the one after it are encoded; otherwise (or with
  // choice.reencode) every frame is, and hooks.note says why in one line.
  // The sound's packets are likewise copied outside the crossfades where
  // they fall on the output's frames of sound. Returns false with one line
  // in error (naming the file and the time in it when it fails part-way).
  bool Write(std::FILE* out, const Timeline& timeline, const RunHooks& hooks, std::string& error,
             WriteReport* report = nullptr);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace media
