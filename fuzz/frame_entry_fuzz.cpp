// libFuzzer target for the frame entry, zkDLLApplyEffect, called the way a
// host calls it: a record on the heap, three frames each in a heap block of
// exactly its own size, so AddressSanitizer stops any access past a frame.
//
// The input chooses the whole call (missing bytes read as zero):
//   0      rectangle width, 0..64         1      rectangle height, 0..64
//   2, 3   columns left of and right of the rectangle, 0..8 each
//   4, 5   rows above and below it, 0..8 each
//   6..9   progress, any 32-bit pattern (little-endian)
//   10..13 optionFlags                    14     reverse byte
//   15..18 host context                   19     host bytes of the record
//   20     frame contents: random, all 0, all 255 or a ramp
//   21, 22 64 more columns, and rows, for each step: below 128 no step,
//          else 0..16 steps ((byte - 128) % 17), so a rectangle reaches
//          1088 x 1088 and any narrow or flat shape, while half the inputs
//          stay small and quick in each direction
//   23..   seed of the random contents
//
// After the call the target checks that the result is 1, that neither
// source changed, that no output byte outside the rectangle changed, and
// that the output equals the plain reference's rendering of the same call.
// A failed check prints the call and aborts, which libFuzzer reports.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "host_records.h"
#include "reference_peel.h"

namespace {

using fuzz::FirstDifference;
using fuzz::Fill;
using fuzz::Frame;
using fuzz::InputBytes;

struct Call {
  int32_t frameWidth, frameHeight, rowStride;
  int32_t regionX, regionY, regionWidth, regionHeight;
  uint32_t progressBits, optionFlags, hostContext;
  uint8_t reverseFlag;
};

[[noreturn]] void Fail(const Call& c, const char* what, size_t byte) {
  std::fprintf(stderr,
               "frame entry: %s at byte %zu (row %zu, byte %zu of the row)\n"
               "  frame %dx%d, row stride %d, rectangle %d,%d %dx%d\n"
               "  progress 0x%08x, optionFlags 0x%08x, reverse 0x%02x, host context 0x%08x\n",
               what, byte, c.rowStride > 0 ? byte / static_cast<size_t>(c.rowStride) : 0,
               c.rowStride > 0 ? byte % static_cast<size_t>(c.rowStride) : byte, c.frameWidth,
               c.frameHeight, c.rowStride, c.regionX, c.regionY, c.regionWidth, c.regionHeight,
               c.progressBits, c.optionFlags, c.reverseFlag, c.hostContext);
  std::abort();
}

bool InRectangle(const Call& c, size_t byte) {
  const size_t stride = static_cast<size_t>(c.rowStride);
  const auto row = static_cast<int32_t>(byte / stride);
  const auto rowByte = static_cast<int32_t>(byte % stride);
  return row >= c.regionY && row < c.regionY + c.regionHeight && rowByte >= 3 * c.regionX &&
         rowByte < 3 * (c.regionX + c.regionWidth);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const InputBytes in(data, size);
  Call c;
  auto steps = [](uint8_t b) { return b < 128 ? 0 : (b - 128) % 17; };
  c.regionWidth = in.Byte(0) % 65 + 64 * steps(in.Byte(21));
  c.regionHeight = in.Byte(1) % 65 + 64 * steps(in.Byte(22));
  c.regionX = in.Byte(2) % 9;
  c.regionY = in.Byte(4) % 9;
  c.frameWidth = c.regionX + c.regionWidth + in.Byte(3) % 9;
  c.frameHeight = c.regionY + c.regionHeight + in.Byte(5) % 9;
  c.rowStride = 4 * ((3 * c.frameWidth + 3) / 4);
  c.progressBits = in.Word(6);
  c.optionFlags = in.Word(10);
  c.reverseFlag = in.Byte(14);
  c.hostContext = in.Word(15);

  const size_t frameBytes = static_cast<size_t>(c.rowStride) * static_cast<size_t>(c.frameHeight);
  Frame output(frameBytes), first(frameBytes), second(frameBytes);
  uint64_t state = in.HashFrom(23) | 1;
  for (Frame* f : {&output, &first, &second}) Fill(*f, in.Byte(20), state);
  const Frame outputBefore = output.Copy(), firstBefore = first.Copy(),
              secondBefore = second.Copy();

  // The host's record and frame-format header, each in a block of its own
  // size; the bytes the entry does not read hold host data.
  auto format = std::make_unique<FrameFormat>();
  std::memset(format.get(), in.Byte(19), sizeof *format);
  format->frameWidth = c.frameWidth;
  auto params = std::make_unique<ApplyParams>();
  std::memset(params.get(), in.Byte(19), sizeof *params);
  params->outputPixels = output.bytes.get();
  params->frameFormat = format.get();
  params->firstSourcePixels = first.bytes.get();
  params->secondSourcePixels = second.bytes.get();
  params->optionFlags = c.optionFlags;
  params->reverseFlag = c.reverseFlag;
  std::memcpy(&params->progress, &c.progressBits, sizeof params->progress);
  params->regionX = c.regionX;
  params->regionY = c.regionY;
  params->regionWidth = c.regionWidth;
  params->regionHeight = c.regionHeight;

  if (zkDLLApplyEffect(c.hostContext, params.get()) != 1) Fail(c, "result is not 1", 0);

  size_t at = FirstDifference(first.bytes.get(), firstBefore.bytes.get(), frameBytes);
  if (at != frameBytes) Fail(c, "first source changed", at);
  at = FirstDifference(second.bytes.get(), secondBefore.bytes.get(), frameBytes);
  if (at != frameBytes) Fail(c, "second source changed", at);
  for (size_t i = 0; i < frameBytes; ++i)
    if (output.bytes[i] != outputBefore.bytes[i] && !InRectangle(c, i))
      Fail(c, "output changed outside the rectangle", i);

  // The reference draws the same call on copies of the frames as they were.
  Frame expected = outputBefore.Copy();
  const reference::ApplyCall r{c.hostContext,          expected.bytes.get(),
                               firstBefore.bytes.get(), secondBefore.bytes.get(),
                               c.frameWidth,            c.optionFlags,
                               c.reverseFlag,           c.progressBits,
                               c.regionX,               c.regionY,
                               c.regionWidth,           c.regionHeight};
  reference::Apply(r);
  at = FirstDifference(output.bytes.get(), expected.bytes.get(), frameBytes);
  if (at != frameBytes) Fail(c, "output differs from the reference", at);
  return 0;
}
