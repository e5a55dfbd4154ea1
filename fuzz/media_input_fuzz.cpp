// libFuzzer target for reading an input: any bytes opened from memory (a
// custom AVIOContext) and read through the join's own stages: finding the
// streams, measuring the video by its timestamps, decoding its pictures as
// shown and its sound. AddressSanitizer stops any read or write outside a
// buffer; libFuzzer's memory and time limits stop a file that makes them
// grow without bound; the target checks that an accepted input has a size
// and a length, and that a refusal is one line.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "join.h"
#include "memory_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  media::QuietLibraries();
  media::MemoryInputLimits limits;
  limits.frames = 8;
  limits.samples = 4800;
  media::MemoryInputResult result;
  const std::string why = media::ReadInputFromMemory(data, size, limits, result);
  if (why.empty()) {
    if (result.width <= 0 || result.height <= 0 || !(result.seconds > 0) || !std::isfinite(result.seconds) ||
        result.frames != limits.frames || (result.audio && result.samples != limits.samples)) {
      std::fprintf(stderr, "accepted %dx%d lasting %g s with %lld frames\n", result.width, result.height,
                   result.seconds, static_cast<long long>(result.frames));
      std::abort();
    }
  } else if (why.find('\n') != std::string::npos) {
    std::fprintf(stderr, "reason over several lines: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
