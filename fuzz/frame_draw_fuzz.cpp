// libFuzzer target for the frame interface, DrawFrame and DrawFrameRows, as
// the hosts other than the module call it: either style, 1, 3 or 4 bytes a
// pixel, any request (the aimed smooth style included), each frame in a heap
// block that ends with its last pixel, so AddressSanitizer stops any access
// past a frame.
//
// The input chooses the whole call (missing bytes read as zero):
//   0, 1   width and height, 0..64       2      bytes between rows, 0..15
//   3      pixel size: 1, 3 or 4 bytes (byte % 3)
//   4      bits: 0 smooth style, 1 reverse, 2 aimed, 3 chroma plane
//   5      corner, 0..4 (4: none)
//   6..9   progress, any 32-bit pattern (little-endian)
//   10..13 shadow, any pattern          14..17 angle, any pattern
//   18..21 radius, any pattern
//   22, 23 64 more columns, and rows, per step: below 128 no step, else
//          0..16 steps ((byte - 128) % 17), up to 1088 x 1088
//   24     where the frame is cut in two bands of rows
//   25     frame contents: random, all 0, all 255 or a ramp
//   26..   seed of the random contents
//
// After the call the target checks that DrawFrame took the call exactly when
// the style draws that pixel size, that neither source changed, that no byte
// between the output's rows changed, that 4-byte pixels came out opaque, and
// that the smooth style drawn as two bands of rows gives the whole frame's
// bytes. A failed check prints the call and aborts, which libFuzzer reports.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "frame.h"

namespace {

using fuzz::FirstDifference;
using fuzz::Fill;
using fuzz::Frame;
using fuzz::InputBytes;

struct Call {
  int32_t width, height, rowStride, pixelBytes, band;
  mirol::PeelRequest request;
};

[[noreturn]] void Fail(const Call& c, const char* what, size_t byte) {
  const mirol::PeelRequest& r = c.request;
  std::fprintf(stderr,
               "frame draw: %s at byte %zu\n"
               "  frame %dx%d, row stride %d, %d bytes a pixel, bands cut at row %d\n"
               "  %s style, progress %a, reverse %d, corner %d, shadow %a, chroma %d\n"
               "  aimed %d, angle %a, radius %a\n",
               what, byte, c.width, c.height, c.rowStride, c.pixelBytes, c.band,
               r.style == mirol::Style::kSmooth ? "smooth" : "exact", static_cast<double>(r.progress),
               r.reverse, static_cast<int>(r.corner), static_cast<double>(r.shadow), r.chroma, r.aimed,
               static_cast<double>(r.angle), static_cast<double>(r.radius));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const InputBytes in(data, size);
  Call c;
  auto steps = [](uint8_t b) { return b < 128 ? 0 : (b - 128) % 17; };
  c.width = in.Byte(0) % 65 + 64 * steps(in.Byte(22));
  c.height = in.Byte(1) % 65 + 64 * steps(in.Byte(23));
  const int32_t pixelSizes[] = {1, 3, 4};
  c.pixelBytes = pixelSizes[in.Byte(3) % 3];
  c.rowStride = c.width * c.pixelBytes + in.Byte(2) % 16;
  c.band = c.height > 0 ? in.Byte(24) % (c.height + 1) : 0;
  mirol::PeelRequest& r = c.request;
  const uint8_t bits = in.Byte(4);
  r.style = bits & 1 ? mirol::Style::kSmooth : mirol::Style::kExact;
  r.reverse = (bits & 2) != 0;
  r.aimed = (bits & 4) != 0;
  r.chroma = (bits & 8) != 0;
  r.corner = static_cast<mirol::Corner>(in.Byte(5) % 5);
  r.progress = in.Real(6);
  r.shadow = in.Real(10);
  r.angle = in.Real(14);
  r.radius = in.Real(18);

  const size_t rowBytes = static_cast<size_t>(c.width) * static_cast<size_t>(c.pixelBytes);
  // Each frame's block ends with its last pixel: nothing after it is addressable.
  const size_t frameBytes =
      c.width > 0 && c.height > 0 ? static_cast<size_t>(c.height - 1) * static_cast<size_t>(c.rowStride) + rowBytes
                                  : 0;
  Frame output(frameBytes), first(frameBytes), second(frameBytes);
  uint64_t state = in.HashFrom(26) | 1;
  for (Frame* f : {&output, &first, &second}) Fill(*f, in.Byte(25), state);
  const Frame outputBefore = output.Copy(), firstBefore = first.Copy(), secondBefore = second.Copy();

  const mirol::SourceView firstView{first.bytes.get(), c.width, c.height, c.rowStride, c.pixelBytes};
  const mirol::SourceView secondView{second.bytes.get(), c.width, c.height, c.rowStride, c.pixelBytes};
  const mirol::FrameView outputView{output.bytes.get(), c.width, c.height, c.rowStride, c.pixelBytes};
  const bool drawn = mirol::DrawFrame(r, firstView, secondView, outputView);
  const bool drawable = r.style == mirol::Style::kExact || c.pixelBytes != 1;
  if (drawn != drawable) Fail(c, drawn ? "took a pixel size the style does not draw" : "refused the call", 0);

  size_t at = FirstDifference(first.bytes.get(), firstBefore.bytes.get(), frameBytes);
  if (at != frameBytes) Fail(c, "first source changed", at);
  at = FirstDifference(second.bytes.get(), secondBefore.bytes.get(), frameBytes);
  if (at != frameBytes) Fail(c, "second source changed", at);
  if (!drawn) {
    at = FirstDifference(output.bytes.get(), outputBefore.bytes.get(), frameBytes);
    if (at != frameBytes) Fail(c, "a refused call wrote the output", at);
    return 0;
  }
  for (size_t i = 0; i < frameBytes; ++i) {
    const size_t rowByte = i % static_cast<size_t>(c.rowStride);
    if (rowByte >= rowBytes && output.bytes[i] != outputBefore.bytes[i])
      Fail(c, "a byte between the output's rows changed", i);
    if (c.pixelBytes == 4 && rowByte < rowBytes && rowByte % 4 == 3 && output.bytes[i] != 255)
      Fail(c, "a 4-byte pixel is not opaque", i);
  }

  // The smooth style draws any band of rows as the whole frame draws it.
  if (r.style == mirol::Style::kSmooth) {
    Frame banded = outputBefore.Copy();
    const mirol::FrameView bandedView{banded.bytes.get(), c.width, c.height, c.rowStride, c.pixelBytes};
    if (!mirol::DrawFrameRows(r, firstView, secondView, bandedView, 0, c.band) ||
        !mirol::DrawFrameRows(r, firstView, secondView, bandedView, c.band, c.height - c.band))
      Fail(c, "a band of rows was refused", 0);
    at = FirstDifference(banded.bytes.get(), output.bytes.get(), frameBytes);
    if (at != frameBytes) Fail(c, "two bands differ from the whole frame", at);
  }
  return 0;
}
