// The library against the plain per-pixel reference, byte for byte, over
// random calls and whole frames.
#include <gtest/gtest.h>

#include "frames.h"
#include "render_peel.h"

using namespace testing_frames;

namespace {

// Progress values where the entry or the renderer changes behaviour.
const uint32_t kSpecialProgress[] = {
    0x00000000, 0x80000000, 0x3F800000, 0x3F7FFFFF, 0x3F800001, 0x7FC00000, 0xFFC00000,
    0x7F800000, 0xFF800000, 0x00000001, 0x80000001, 0x1E3CE508, 0x322BCC77, 0x3323D70A,
    0x3323D70B, 0x3DCCCCCD, 0x3E99999A, 0x3F000000, 0x3EBB7D8C /* 36.6 percent */,
};

// About a quarter of the draws come from the special table, a quarter are arbitrary 32-bit
// patterns (NaN, infinities and negatives among them), and half are ordinary values from 0 up to
// 1.
uint32_t RandomProgress(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return kSpecialProgress[rng() % std::size(kSpecialProgress)];
    case 1: return static_cast<uint32_t>(rng());  // any pattern at all
    default: return BitsOf(std::uniform_real_distribution<float>(0.0f, 1.0f)(rng));
  }
}

// n must be at least 1, since limit is the divisor below. With n = 300, about one draw in three
// spans 1..300 and the rest stay in 1..12.
int32_t Upto(std::mt19937& rng, int32_t n) {  // 1..n, small sizes more often
  const int32_t limit = rng() % 3 == 0 ? n : std::min<int32_t>(n, 12);
  return 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(limit));
}

// Both renderers start from the same random output bytes, so a pixel that one writes and the other
// leaves alone shows up as a difference. A failed ASSERT only leaves this helper, so callers wrap
// it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
void ExpectSameAsReference(const Call& call, std::mt19937& rng, int32_t frameWidth,
                           int32_t frameHeight) {
  Frame first(frameWidth, frameHeight), second(frameWidth, frameHeight), output(frameWidth, frameHeight);
  first.Randomize(rng);
  second.Randomize(rng);
  output.Randomize(rng);
  // Copied before either renderer runs, to prove afterwards that the sources were only read.
  const Frame firstBefore = first, secondBefore = second;
  Frame lib = output, ref = output;
  ApplyLibrary(call, lib, first, second);
  ApplyReference(call, ref, first, second);
  const long diff = FirstDifference(lib, ref);
  ASSERT_EQ(diff, -1) << "frame " << frameWidth << "x" << frameHeight << " rect " << call.regionX
                      << "," << call.regionY << " " << call.regionWidth << "x" << call.regionHeight
                      << " progress 0x" << std::hex << call.progressBits << " flags 0x"
                      << call.optionFlags << " reverse 0x" << int(call.reverseFlag)
                      << std::dec << " first differing byte " << diff;
  ASSERT_EQ(first.bytes, firstBefore.bytes);
  ASSERT_EQ(second.bytes, secondBefore.bytes);
}

TEST(ReferenceMatch, RandomCalls) {
  std::mt19937 rng(20261223);
  for (int i = 0; i < 3000; ++i) {
    const int32_t frameWidth = Upto(rng, 300), frameHeight = Upto(rng, 200);
    Call call;
    call.regionWidth = Upto(rng, frameWidth);
    call.regionHeight = Upto(rng, frameHeight);
    // The region is never wider than the frame, so the divisor is at least 1 and the rectangle
    // stays inside: frame 10 with region 7 gives offsets 0..3.
    call.regionX = static_cast<int32_t>(rng() % static_cast<uint32_t>(frameWidth - call.regionWidth + 1));
    call.regionY = static_cast<int32_t>(rng() % static_cast<uint32_t>(frameHeight - call.regionHeight + 1));
    call.progressBits = RandomProgress(rng);
    // Usually one corner bit, sometimes with the low four bits set too, which the reference
    // ignores. One call in eight takes any word, so several corner bits, or none, can occur.
    call.optionFlags = rng() % 8 == 0 ? static_cast<uint32_t>(rng()) : (0x10u << (rng() % 4)) | (rng() % 5 == 0 ? 0x0Fu : 0u);
    // The reference tests only bit 0, so arbitrary bytes check that a value such as 2 does not
    // count as reverse.
    call.reverseFlag = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % 2);
    call.hostContext = rng() % 50 == 0 ? 0u : static_cast<uint32_t>(rng() | 1u);
    ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(call, rng, frameWidth, frameHeight)) << "call " << i;
  }
}

TEST(ReferenceMatch, WholeFramesAtManyProgressValuesAndEveryCorner) {
  std::mt19937 rng(5);
  // Progress runs from 0.025 to 0.975, leaving out 0 and 1, where the reference merely copies a
  // source.
  for (int k = 1; k < 40; ++k) {
    for (uint32_t corner : {0x10u, 0x20u, 0x40u, 0x80u}) {
      Call call;
      call.regionWidth = 320;
      call.regionHeight = 240;
      call.progressBits = BitsOf(static_cast<float>(k) / 40.0f);
      call.optionFlags = corner;
      call.reverseFlag = static_cast<uint8_t>(k % 2);
      ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(call, rng, 320, 240));
    }
  }
}

TEST(ReferenceMatch, FullHdFramesAtTheBenchmarkedProgressValues) {
  std::mt19937 rng(1080);
  for (float progress : {0.05f, 0.15f, 0.25f, 0.36f, 0.5f, 0.75f, 0.95f}) {
    for (uint32_t corner : {0x10u, 0x20u, 0x40u, 0x80u}) {
      Call call;
      call.regionWidth = 1920;
      call.regionHeight = 1080;
      call.progressBits = BitsOf(progress);
      call.optionFlags = corner;
      ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(call, rng, 1920, 1080));
    }
  }
}

}  // namespace

namespace {

// The row-by-row renderer against the two passes run pixel by pixel, on
// regions of every shape, both back-face modes, with and without the pre-fill.
TEST(FastRenderer, MatchesThePlainPasses) {
  std::mt19937 rng(99);
  for (int i = 0; i < 2000; ++i) {
    const int32_t w = Upto(rng, 260), h = Upto(rng, 200);
    // Adds 0, 4 or 8 bytes beyond the usual stride, so rows must be stepped by the given stride
    // and not by one derived from w.
    const int32_t stride = RowStrideFor(w) + 4 * static_cast<int32_t>(rng() % 3);
    std::vector<uint8_t> first(static_cast<size_t>(stride) * h), second(first.size()), out(first.size());
    for (auto* v : {&first, &second, &out})
      for (auto& b : *v) b = static_cast<uint8_t>(rng());
    float pct;
    switch (rng() % 5) {
      case 0: pct = 100.0f; break;
      // Powers of two from 1 down to 2^-39 give very narrow peels. By the reference's formula, w =
      // 100 has three peel columns at 1 percent and a single one at 2^-39.
      case 1: pct = std::ldexp(1.0f, -static_cast<int>(rng() % 40)); break;
      default: pct = std::uniform_real_distribution<float>(0.0f, 100.0f)(rng);
    }
    const float curl = pct + 70.0f;
    const int32_t corner = 1 + static_cast<int32_t>(rng() % 4);
    const int32_t mode = static_cast<int32_t>(rng() % 4 == 0 ? 0 : 1);
    const mirol::PeelGeometry g = mirol::SetUpPeel(w, h, pct, curl);
    const mirol::CornerLayout layout = mirol::MakeCornerLayout(corner, w, h, stride);

    // Plain: pre-fill, then both passes pixel by pixel.
    std::vector<uint8_t> plain = out;
    // Only the 3 * w pixel bytes are copied; the rest of each row keeps its random content, which
    // the whole-buffer comparisons below also check.
    for (int32_t r = 0; r < h; ++r)
      std::memcpy(plain.data() + static_cast<size_t>(r) * stride, first.data() + static_cast<size_t>(r) * stride, 3 * static_cast<size_t>(w));
    std::vector<uint8_t> prefilled = plain;
    // Without a peel column the expected picture is just the pre-fill, matching the reference's
    // early return.
    if (g.peelColumns >= 1) {
      mirol::UncoverPass(g, layout, second.data(), plain.data());
      mirol::CurlPass(g, layout, mode, first.data(), second.data(), plain.data());
    }
    // RenderPeel draws over an outgoing image already in place, so it gets the pre-filled copy;
    // RenderPeelAndFill gets the raw random bytes and must lay down that image itself.
    std::vector<uint8_t> fast = prefilled, fused = out;
    mirol::RenderPeel(first.data(), second.data(), fast.data(), w, h, 3, mode, pct, curl, stride, corner);
    mirol::RenderPeelAndFill(first.data(), second.data(), fused.data(), w, h, 3, mode, pct, curl, stride, corner);
    ASSERT_EQ(fast, plain) << w << "x" << h << " percent " << pct << " corner " << corner << " mode " << mode;
    ASSERT_EQ(fused, plain) << w << "x" << h << " percent " << pct << " corner " << corner << " mode " << mode;
  }
}

}  // namespace
