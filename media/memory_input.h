// Reading an input held in memory, through the same stages as a join reads
// a file: opening and measuring it, then decoding its pictures as shown and
// its sound, and reading its packets for what could be copied. For the fuzz
// target, and for whatever holds a file in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace media {

struct MemoryInputLimits {
  int64_t frames = 50;     // pictures decoded at most
  int64_t samples = 48000; // sound samples (at 48 kHz) read at most
};

struct MemoryInputResult {
  int width = 0, height = 0;  // as shown
  double seconds = 0;
  bool audio = false;
  int64_t frames = 0, samples = 0;  // decoded
  // What a join could copy of it, from its packets: its pictures' clean
  // keyframes, and its sound's packets that follow on (AAC at 48 kHz).
  int64_t keyframes = 0, soundPackets = 0;
};

// Returns "" or the reason (one line).
std::string ReadInputFromMemory(const uint8_t* data, size_t size, const MemoryInputLimits& limits,
                                MemoryInputResult& result);

}  // namespace media
