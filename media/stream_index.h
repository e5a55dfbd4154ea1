// What an input's compressed streams let a join copy, read from their
// packets without decoding them: where its pictures cut cleanly, whether
// its frames lie on the output's clock, how far its decoding order runs
// ahead of its showing order; and whether its sound's frames follow on
// without gaps (inside media/ only).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "copy_plan.h"
#include "source.h"

namespace media {

// A keyframe to find again: its timestamps in the stream's time base.
struct KeyPacket {
  int64_t pts = 0, dts = 0;  // dts: AV_NOPTS_VALUE when the container stores none
};

struct VideoIndex {
  VideoCuts cuts;
  std::vector<KeyPacket> keys;  // one for each of cuts.keyframes
  // The most places a packet comes after its frame's place in showing
  // order (2 for B-frames in a pyramid).
  int64_t reorder = 0;
  std::string why;  // why nothing of it can be copied, or ""
};

// Reads every video packet of path (stream facts.stream): frame j of the
// output's clock at rate is the packet whose timestamp is facts.startPts
// plus j frames, to within the container's rounding; frames is the input's
// length on that clock. Keyframes cut cleanly when no packet before one in
// decoding order shows after it and none after it shows before it, and,
// for H.264, when they start a new sequence (an IDR picture). With io the
// file is read through it (the caller keeps io). Returns "" or a failure
// reading the file.
std::string IndexVideo(const std::string& path, const VideoFacts& facts, Rational rate, int64_t frames,
                       const std::atomic<bool>* stop, VideoIndex& index, AVIOContext* io = nullptr);

struct SoundIndex {
  SoundCuts cuts;   // in samples at the stream's own rate from the first video frame
  int64_t firstPts = 0;  // the first packet's timestamp in the stream's time base
  int64_t packets = 0;   // how many follow on from it
  std::string why;
};

// Reads every packet of path's sound stream `stream` for a copy into
// output of frameSamples-sample frames at sampleRate: raw AAC-LC stereo at
// that rate whose packets follow on without gaps from the first, placed
// from videoStart (the first video frame's time, in seconds) as the mix
// places them. A trim in a later packet (an end cut by an edit list) ends
// what can be copied before it. Returns "" or a failure reading the file.
std::string IndexSound(const std::string& path, int stream, double videoStart, int sampleRate, int frameSamples,
                       const std::atomic<bool>* stop, SoundIndex& index, AVIOContext* io = nullptr);

// The frame of the output's clock at rate a packet timed pts (in the
// stream's time base) shows at, counted from facts.startPts, to the nearest;
// INT64_MIN for a time too far from the start to count.
int64_t FrameOfPacket(int64_t pts, const VideoFacts& facts, Rational rate);

// Whether an H.264 packet (NAL units with lengthSize-byte lengths, or with
// start codes when lengthSize is 0) holds an IDR picture.
bool HoldsIdrPicture(const uint8_t* data, size_t size, int lengthSize);

// The NAL length size an H.264 stream's extradata names: 1 to 4 for an
// avcC record, 0 for start codes (or none).
int NalLengthSize(const uint8_t* extradata, int size);

}  // namespace media
