// A fixed set of frame-entry calls and the digest of each output frame, so
// that two builds of the library (x86 and ARM) can be compared frame by frame
// through a line of text each: the shared random calls of render_cases.h,
// then whole large frames (4K at every corner both ways, a rectangle inside
// one, very wide and very tall frames) where the band's values are largest.
// With checkReference every frame is also drawn by the plain reference and
// a line that differs from it is marked.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "frames.h"
#include "render_cases.h"

namespace frame_digests {

struct LargeFrame {
  int32_t width, height;
  float progress;
  uint32_t corner;
  uint8_t reverse;
  int32_t regionX, regionY, regionWidth, regionHeight;  // 0 x 0: the whole frame
};

constexpr LargeFrame kLargeFrames[] = {
    {3840, 2160, 0.05f, 0x10, 0, 0, 0, 0, 0},
    {3840, 2160, 0.36f, 0x20, 1, 0, 0, 0, 0},
    {3840, 2160, 0.5f, 0x40, 0, 0, 0, 0, 0},
    {3840, 2160, 0.75f, 0x80, 1, 0, 0, 0, 0},
    {3840, 2160, 0.95f, 0x10, 1, 0, 0, 0, 0},
    {3840, 2160, 0.42f, 0x80, 0, 517, 211, 2901, 1709},
    {8000, 300, 0.4f, 0x20, 0, 0, 0, 0, 0},
    {300, 6000, 0.6f, 0x40, 1, 0, 0, 0, 0},
};

inline std::string Line(const char* kind, uint32_t index, int32_t result, const testing_frames::Frame& output,
                        bool differs) {
  char line[96];
  std::snprintf(line, sizeof line, "%s %u %d %016llx%s", kind, index, result,
                static_cast<unsigned long long>(render_cases::Fnv1a64(output.bytes.data(), output.bytes.size())),
                differs ? " differs from the reference" : "");
  return line;
}

inline bool Differs(const testing_frames::Call& call, const testing_frames::Frame& output,
                    const testing_frames::Frame& before, const testing_frames::Frame& first,
                    const testing_frames::Frame& second) {
  testing_frames::Frame ref = before;
  testing_frames::ApplyReference(call, ref, first, second);
  return ref.bytes != output.bytes;
}

// `cases` random calls, then the large frames.
inline std::vector<std::string> Digests(uint32_t cases, bool checkReference) {
  using testing_frames::Call;
  using testing_frames::Frame;
  std::vector<std::string> lines;
  for (uint32_t index = 0; index < cases; ++index) {
    const render_cases::RenderCase c = render_cases::MakeCase(index);
    Frame output(c.frameWidth, c.frameHeight), first(c.frameWidth, c.frameHeight),
        second(c.frameWidth, c.frameHeight);
    output.bytes = c.output;
    first.bytes = c.first;
    second.bytes = c.second;
    const Frame before = output;
    Call call;
    call.hostContext = c.hostContext;
    call.optionFlags = c.optionFlags;
    call.reverseFlag = c.reverseFlag;
    call.progressBits = c.progressBits;
    call.regionX = c.regionX;
    call.regionY = c.regionY;
    call.regionWidth = c.regionWidth;
    call.regionHeight = c.regionHeight;
    const int32_t result = testing_frames::ApplyLibrary(call, output, first, second);
    lines.push_back(Line("case", index, result, output,
                         checkReference && Differs(call, output, before, first, second)));
  }
  uint32_t index = 0;
  for (const LargeFrame& f : kLargeFrames) {
    std::mt19937 rng(1000 + index);
    Frame output(f.width, f.height), first(f.width, f.height), second(f.width, f.height);
    for (Frame* frame : {&output, &first, &second}) render_cases::FillRandom(rng, frame->bytes);
    const Frame before = output;
    Call call;
    call.optionFlags = f.corner;
    call.reverseFlag = f.reverse;
    call.progressBits = testing_frames::BitsOf(f.progress);
    const bool whole = f.regionWidth == 0;
    call.regionX = f.regionX;
    call.regionY = f.regionY;
    call.regionWidth = whole ? f.width : f.regionWidth;
    call.regionHeight = whole ? f.height : f.regionHeight;
    const int32_t result = testing_frames::ApplyLibrary(call, output, first, second);
    lines.push_back(Line("large", index++, result, output,
                         checkReference && Differs(call, output, before, first, second)));
  }
  return lines;
}

}  // namespace frame_digests
