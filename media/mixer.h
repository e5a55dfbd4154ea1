// The output's sound: each input's sound where the timeline shows it, and
// over each transition a straight crossfade from the outgoing input's sound
// into the incoming one's. Each input's sound is opened when first heard
// and closed once it is over, so only two are open at a time (inside media/
// only).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sound.h"
#include "timeline.h"

namespace media {

class Mixer {
 public:
  // Opens input i's sound into sound, or leaves it empty for silence.
  // Returns "" or the reason.
  using OpenSound = std::function<std::string(int input, std::unique_ptr<SoundStream>& sound)>;

  Mixer(const Timeline& timeline, Rational frameRate, int sampleRate, OpenSound open);

  // Output samples [at, at + count) into left and right; asked for in
  // order, each once, though not each one: what is passed over is skipped.
  // Samples before 0 are silence. False with error on a failure.
  bool Mix(int64_t at, int count, float* left, float* right, std::string& error);

 private:
  bool Sample(size_t input, int64_t index, float& l, float& r, std::string& error);

  const Timeline& timeline_;
  Rational frameRate_;
  int sampleRate_;
  OpenSound open_;
  std::vector<std::unique_ptr<SoundStream>> streams_;
  std::vector<bool> opened_;
  int first_ = 0;
};

}  // namespace media
