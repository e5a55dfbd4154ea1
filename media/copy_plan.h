// Which stretches of a join are copied from the inputs' compressed streams
// and which are encoded: plain data from the timeline and from where each
// input's streams can be cut, worked out before anything is decoded.
//
// Pictures: an input's packets can be copied between two of its keyframes
// that cut cleanly (no frame before one in decoding order is shown after
// it, none after it shown before it), outside its transitions. The frames
// from the last such keyframe at or before a transition's start to the
// first one at or after its end are encoded, the transition's own frames
// among them.
//
// Sound: copied packets must fall on the output's one grid of
// frameSamples-sample frames, so an input whose frames lie off the grid is
// encoded; a copy keeps a frame's distance from each crossfade, since a
// decoder overlaps each frame with the one before it.
#pragma once

#include <cstdint>
#include <vector>

#include "timeline.h"

namespace media {

// Where one input's pictures can be cut, in its own frames from its first
// shown frame.
struct VideoCuts {
  bool copyable = false;
  std::vector<int64_t> keyframes;  // clean cuts, ascending
  // Whether its packets from each clean cut on are exactly its frames up to
  // its last shown one, so that a copy may run to the stream's end.
  bool toEnd = false;
};

// Output frames [first, end) of one input (for a copy) or of the inputs
// the timeline shows there (encoded).
struct VideoSpan {
  bool copy = false;
  int input = -1;  // the input copied from; -1 for an encoded span
  int64_t first = 0, end = 0;
  bool operator==(const VideoSpan& o) const {
    return copy == o.copy && input == o.input && first == o.first && end == o.end;
  }
};

// The spans in order, covering [0, timeline.total) without gaps. An input
// that is not copyable, or has no clean cut outside its transitions, is
// encoded whole.
std::vector<VideoSpan> PlanVideo(const Timeline& timeline, const std::vector<VideoCuts>& cuts);

// Where one input's sound can be cut: its packets, each frameSamples long
// and following on without gaps, from `first` to `end` in output-rate
// samples counted from its first shown video frame (its sample 0, where the
// mix places it).
struct SoundCuts {
  bool copyable = false;
  int64_t first = 0, end = 0;
};

// Output packets with timestamps [from, to) in samples, in steps of
// frameSamples: copied from input `input` (their timestamps there shifted
// by where the input starts), or encoded from the mix.
struct SoundSpan {
  bool copy = false;
  int input = -1;
  int64_t from = 0, to = 0;
  bool operator==(const SoundSpan& o) const {
    return copy == o.copy && input == o.input && from == o.from && to == o.to;
  }
};

struct SoundPlan {
  int64_t step = 1024;  // the samples of each frame
  // The first packet's timestamp: the encoder's priming frame, before
  // sample 0 (whose samples the container skips).
  int64_t firstPacket = 0;
  // The samples of the output, FrameToSample(timeline.total): the last
  // encoded span runs to them.
  int64_t samples = 0;
  std::vector<SoundSpan> spans;
};

// Copies the sound of the inputs whose frames fall on one grid (the grid
// that copies the most), encodes the rest. A span from one of the inputs'
// samples to the next: the first span starts at firstPacket, the last ends
// at samples rounded up to a whole frame.
SoundPlan PlanSound(const Timeline& timeline, Rational frameRate, int64_t sampleRate, int64_t frameSamples,
                    const std::vector<SoundCuts>& cuts);

// The output sample at which input i's sample 0 plays.
int64_t InputStartSample(const Timeline& timeline, Rational frameRate, int64_t sampleRate, size_t i);

}  // namespace media
