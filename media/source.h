// One input file read once: its streams, what they show (size, orientation,
// sample aspect, nominal rate, colour), their real lengths from their
// timestamps, and their packets handed to the decoders that ask for them
// (inside media/ only).
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace media {

struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// How a stored picture is turned to be shown: clockwise quarter turns, then
// mirrored left to right when flip is set.
struct Orientation {
  int quarterTurns = 0;  // 0 to 3
  bool flip = false;
  bool swapsSides() const { return quarterTurns % 2 == 1; }
};

// Reads the display matrix into quarter turns and a flip, as players turn
// the frames; false for a matrix that is no quarter turn (kept as stored).
bool OrientationOf(const int32_t matrix[9], Orientation& orientation);

// What the video stream of an input shows and how long it lasts.
struct VideoFacts {
  int stream = -1;
  int width = 0, height = 0;  // as stored
  Orientation orientation;
  AVRational rate{25, 1};     // nominal frames a second
  AVRational aspect{1, 1};    // sample aspect ratio, as stored
  AVRational timeBase{1, 1};
  int64_t startPts = 0, endPts = 0;  // the first frame's time and the last one's end
  bool interlaced = false;
  double Seconds() const { return static_cast<double>(endPts - startPts) * av_q2d(timeBase); }
};

class Source {
 public:
  Source() = default;
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Opens path (or, with io, reads through it; the caller keeps io), finds
  // its streams and keeps the video stream and the best audio stream (or
  // only the one of them wanted: -1 for none, -2 for the best). stop, when
  // given, cuts a blocking read short. Returns "" or one line naming path.
  std::string Open(const std::string& path, const std::atomic<bool>* stop, int videoStream = -2,
                   int audioStream = -2, AVIOContext* io = nullptr);

  AVFormatContext* Format() const { return fmt_; }
  int VideoStream() const { return video_; }
  int AudioStream() const { return audio_; }
  // Whether the input can be read again from its start (a file, not a pipe).
  bool Seekable() const { return seekable_; }
  // The name of a file with only a cover picture for video, else "".
  bool OnlyCoverPicture() const { return coverOnly_; }

  // Works out what the video stream shows, its length included: from the
  // timestamps of its packets near the end (read through to the end when the
  // container cannot seek there or names no length). Reads packets, so only
  // before the first Read. Returns "" or the reason.
  std::string Measure(VideoFacts& facts);

  // The next packet of stream index into packet: 0, AVERROR_EOF or an error.
  // Packets of the other kept stream read meanwhile wait for it, up to a
  // bound; past it the input is refused as too badly interleaved. The
  // pictures and the sound of a pipe read from two threads at once.
  int Read(int index, AVPacket* packet, std::string& error);

  // Positions stream index (the only one kept) so that the next Read gives
  // its packet shown at pts, to within tolerance: sought by dts where the
  // container indexes decoding times (AV_NOPTS_VALUE: by pts), read on from
  // there, and from the start when the seek lands past it. Returns "" or
  // the reason.
  std::string SeekTo(int index, int64_t pts, int64_t dts, int64_t tolerance = 0);
  // Seeks stream index to the last keyframe at or before timestamp.
  // Returns "" or the reason.
  std::string Seek(int index, int64_t timestamp);

 private:
  AVFormatContext* fmt_ = nullptr;
  std::string name_;
  int video_ = -1, audio_ = -1;
  bool seekable_ = false, coverOnly_ = false, ended_ = false;
  std::deque<PacketPtr> waiting_[2];  // video, audio
  size_t waitingBytes_ = 0;
  std::mutex reading_;
};

}  // namespace media
