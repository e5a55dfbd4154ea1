/*
 * Runs a whole input held in memory through opening, measuring, decoding and packet indexing, and
 * reports what came out. ReadMemory and SeekMemory let libavformat treat the bytes as a file, with
 * the position kept in the Memory inside each MemoryIo. ReadInputFromMemory builds a new MemoryIo
 * for each pass, so each starts at byte 0: one for measuring, one that pictures and sound share
 * for decoding, and one for each index. The first failure ends the run with its reason, and result
 * keeps what was filled in until then.
 */
#include "memory_input.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "pictures.h"
#include "sound.h"
#include "source.h"
#include "stream_index.h"

namespace media {

namespace {

struct Memory {
  const uint8_t* data;
  size_t size, at = 0;
};

int ReadMemory(void* opaque, uint8_t* buffer, int size) {
  Memory& m = *static_cast<Memory*>(opaque);
  if (m.at >= m.size) return AVERROR_EOF;
  // A request past the end is cut short: with size 100 and at 90, asking for 4096 copies 10 bytes,
  // and the next call reports the end of the file.
  const size_t n = std::min(static_cast<size_t>(size), m.size - m.at);
  std::memcpy(buffer, m.data + m.at, n);
  m.at += n;
  return static_cast<int>(n);
}

// Moves the read position or, for AVSEEK_SIZE, reports the size without moving. The end itself is
// a valid target: with size 100, SEEK_END and offset 0 gives 100, where the next read finds the
// end, while offset 1 gives 101 and is refused with at unchanged.
int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
  Memory& m = *static_cast<Memory*>(opaque);
  if (whence & AVSEEK_SIZE) return static_cast<int64_t>(m.size);
  int64_t to = offset;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: to += static_cast<int64_t>(m.at); break;
    case SEEK_END: to += static_cast<int64_t>(m.size); break;
    default: return AVERROR(EINVAL);
  }
  if (to < 0 || to > static_cast<int64_t>(m.size)) return AVERROR(EINVAL);
  m.at = static_cast<size_t>(to);
  return to;
}

// An AVIOContext over the bytes, freed with its buffer.
struct MemoryIo {
  Memory memory;
  AVIOContext* io = nullptr;
  MemoryIo(const uint8_t* data, size_t size) : memory{data, size} {
    const int ioSize = 4096;
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioSize));
    // The context keeps the address of memory, so a MemoryIo must stay where it was built for as
    // long as io is used.
    if (buffer != nullptr) io = avio_alloc_context(buffer, ioSize, 0, &memory, ReadMemory, nullptr, SeekMemory);
    // Without a context nothing owns the buffer yet; av_free takes null, so this covers both
    // failed allocations.
    if (io == nullptr) av_free(buffer);
  }
  ~MemoryIo() {
    // Freed through io, not through the constructor's pointer, because libavformat may have
    // replaced the buffer; avio_context_free does not free it.
    if (io != nullptr) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

}  // namespace

std::string ReadInputFromMemory(const uint8_t* data, size_t size, const MemoryInputLimits& limits,
                                MemoryInputResult& result) {
  result = MemoryInputResult();
  VideoFacts facts;
  int audioStream = -1;
  {
    // Declared before source so that it is destroyed after it; the same order holds for again
    // below.
    MemoryIo probe(data, size);
    if (probe.io == nullptr) return "out of memory";
    Source source;
    if (const std::string why = source.Open("input", nullptr, -2, -2, probe.io); !why.empty()) return why;
    if (source.VideoStream() < 0) return "input: no video stream";
    if (const std::string why = source.Measure(facts); !why.empty()) return why;
    audioStream = source.AudioStream();
  }
  const bool swapped = facts.orientation.swapsSides();
  // A quarter turn exchanges the sides: 1920x1080 as stored is reported as 1080x1920.
  result.width = swapped ? facts.height : facts.width;
  result.height = swapped ? facts.width : facts.height;
  result.seconds = facts.Seconds();
  result.audio = audioStream >= 0;

  // Read again from the start, pictures and sound from one opening.
  MemoryIo again(data, size);
  if (again.io == nullptr) return "out of memory";
  auto source = std::make_shared<Source>();
  if (const std::string why = source->Open("input", nullptr, facts.stream, audioStream, again.io); !why.empty())
    return why;
  PictureStream pictures;
  if (const std::string why = pictures.Open(source, facts, true, "input", nullptr); !why.empty()) return why;
  const Rational rate{facts.rate.num, facts.rate.den};
  std::string error;
  for (int64_t j = 0; j < limits.frames; ++j) {
    const AVFrame* f = pictures.FrameAt(j, rate, error);
    if (f == nullptr) return error;
    if (f->width <= 0 || f->height <= 0 || f->data[0] == nullptr) return "input: a frame without pictures";
    ++result.frames;
  }
  // What a join could copy of it, read through its packets again.
  {
    // This pass needs its own position, because source goes on reading through again for the sound
    // below.
    MemoryIo index(data, size);
    if (index.io == nullptr) return "out of memory";
    int64_t frames = 0;
    if (!SecondsToFrames(facts.Seconds(), rate, frames)) frames = kMostOutputFrames;
    VideoIndex video;
    if (const std::string why = IndexVideo("input", facts, rate, frames, nullptr, video, index.io); !why.empty())
      return why;
    result.keyframes = static_cast<int64_t>(video.cuts.keyframes.size());
  }
  if (audioStream >= 0) {
    MemoryIo index(data, size);
    if (index.io == nullptr) return "out of memory";
    SoundIndex sound;
    // The first picture's time in seconds: a startPts of 1800 in a time base of 1/90000 gives
    // 0.02.
    const double videoStart = static_cast<double>(facts.startPts) * av_q2d(facts.timeBase);
    if (const std::string why = IndexSound("input", audioStream, videoStart, 48000, 1024, nullptr, sound, index.io);
        !why.empty())
      return why;
    result.soundPackets = sound.packets;
  }
  if (audioStream >= 0) {
    SoundStream sound;
    if (const std::string why = sound.Open(source, static_cast<double>(facts.startPts) * av_q2d(facts.timeBase), 48000,
                                           "input", nullptr);
        !why.empty())
      return why;
    for (int64_t s = 0; s < limits.samples; ++s) {
      float l = 0, r = 0;
      if (!sound.Next(l, r, error)) return error;
      ++result.samples;
    }
  }
  return "";
}

}  // namespace media
