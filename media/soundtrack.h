// The output's sound, made on a thread of its own beside the pictures:
// each span of the plan either copied packet for packet from one input or
// encoded from the mix, and handed to the muxer in order (inside media/
// only).
//
// An encoded span between copied packets starts and ends on the copied
// frames' grid. A decoder overlaps each frame with the one before it, so a
// span's encoder is given the mix from a few frames before the first packet
// it keeps to a few after the last, and the packets outside the span are
// left out: the frames on both sides of each seam then hold the same sound
// (to within the encoder's own error).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "copy_plan.h"
#include "mixer.h"
#include "output.h"
#include "stream_index.h"

namespace media {

class Soundtrack {
 public:
  // Where input i's copied packets come from.
  struct Copied {
    std::string path;
    int stream = -1;
    SoundIndex index;
  };

  // shareable: each input's sound can be opened more than once at a time
  // (no pipes), so that a long encoded span goes in pieces on threads of
  // their own.
  Soundtrack(const OutputSettings& settings, const Timeline& timeline, Rational frameRate, SoundPlan plan,
             std::vector<Copied> copied, Mixer::OpenSound open, const std::atomic<bool>* stop, bool shareable);
  ~Soundtrack();
  Soundtrack(const Soundtrack&) = delete;
  Soundtrack& operator=(const Soundtrack&) = delete;

  // Starts the thread. Returns "" or why it could not start.
  std::string Start();

  // Hands every packet timed before sample `until` (INT64_MAX: all of
  // them) to write, in order, waiting for those not made yet. Returns "" or
  // the reason, the thread's own failure included.
  std::string Drain(int64_t until, const std::function<std::string(AVPacket*)>& write);

  // The output's samples that are copied.
  int64_t CopiedSamples() const;

 private:
  void Work();
  std::string Run();
  std::string EncodeSpan(size_t k);
  std::string EncodeRange(Mixer& mixer, int64_t feedFrom, int64_t feedTo, int64_t keepFrom, int64_t keepTo,
                          const std::function<std::string(PacketPtr)>& keep);
  std::string CopySpan(const SoundSpan& span);
  std::string Put(PacketPtr packet);

  const OutputSettings& settings_;
  const Timeline& timeline_;
  const Rational frameRate_;
  const SoundPlan plan_;
  const std::vector<Copied> copied_;
  const std::atomic<bool>* stop_;
  const Mixer::OpenSound open_;
  const bool shareable_;
  Mixer mixer_;
  int64_t fedUntil_ = INT64_MIN;  // the mix is read in order, each sample once

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PacketPtr> queue_;
  bool done_ = false, cancelled_ = false;
  std::string error_;
  std::thread thread_;
};

}  // namespace media
