/*
 * Produces the output's sound one sample at a time. For each sample Mix asks HeardAt which input
 * or pair of inputs is heard and with what gains, and Sample opens an input's stream on first use.
 * first_ only moves forward, and inputs behind it are closed for good, so calls must go forward in
 * time.
 */
#include "mixer.h"

namespace media {

Mixer::Mixer(const Timeline& timeline, Rational frameRate, int sampleRate, OpenSound open)
    : timeline_(timeline), frameRate_(frameRate), sampleRate_(sampleRate), open_(std::move(open)) {
  streams_.resize(timeline.start.size());
  opened_.assign(timeline.start.size(), false);
}

bool Mixer::Sample(size_t input, int64_t index, float& l, float& r, std::string& error) {
  if (!opened_[input]) {
    // Set before opening, so a failed opening is not tried again.
    opened_[input] = true;
    if (const std::string why = open_(static_cast<int>(input), streams_[input]); !why.empty()) {
      error = why;
      return false;
    }
  }
  if (streams_[input] == nullptr) {
    l = r = 0;
    return true;
  }
  return streams_[input]->SampleAt(index, l, r, error);
}

bool Mixer::Mix(int64_t at, int count, float* left, float* right, std::string& error) {
  for (int k = 0; k < count; ++k) {
    if (at + k < 0) {
      left[k] = right[k] = 0;
      continue;
    }
    const Heard h = HeardAt(timeline_, frameRate_, sampleRate_, at + k, first_);
    // The inputs before are over: their files are closed.
    for (; first_ < h.first; ++first_) {
      streams_[static_cast<size_t>(first_)].reset();
      // Marked as opened so that Sample would give silence for a closed input and not open it
      // again.
      opened_[static_cast<size_t>(first_)] = true;
    }
    float l = 0, r = 0;
    if (!Sample(static_cast<size_t>(h.first), h.firstSample, l, r, error)) return false;
    // Kept before the second Sample call overwrites l and r. Samples 0.4 and 0.8 with gains 0.75
    // and 0.25 add up to 0.3 + 0.2 = 0.5.
    float outL = l * h.firstGain, outR = r * h.firstGain;
    if (h.both) {
      if (!Sample(static_cast<size_t>(h.first) + 1, h.secondSample, l, r, error)) return false;
      outL += l * h.secondGain;
      outR += r * h.secondGain;
    }
    left[k] = outL;
    right[k] = outR;
  }
  return true;
}

}  // namespace media
