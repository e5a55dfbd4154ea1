// The frame entry driven through a real host record: end frames, reverse,
// pre-fill, corner choice, rectangle placement, and the bytes it must leave.
#include <gtest/gtest.h>

#include "frame.h"
#include "frames.h"
#include "render_peel.h"

using namespace testing_frames;

namespace {

// The two reals the frame interface hands a renderer, single precision; the
// record's reverse byte (only bit 0 reverses) is the entry's, tested below.
TEST(FramePlan, WorkedValues) {
  const struct {
    uint32_t progressBits;
    bool reverse;
    double peelPercent, curlDegrees;
  } rows[] = {
      {0x3DCCCCCD, false, 10.0, 80.0},
      {0x3DCCCCCD, true, 90.0, 160.0},
      {0x3E99999A, false, 30.000001907348633, 100.0},
      {0x3E99999A, true, 70.0, 140.0},
      {0x3F000000, false, 50.0, 120.0},
      {0x3F000000, true, 50.0, 120.0},
      {0x3F7FFFFF, false, 99.99999237060547, 170.0},
      {0x3F7FFFFF, true, 7.62939453125e-06, 70.00000762939453},
      {0x322BCC77, true, 100.0, 170.0},  // 1e-8 reversed rounds back to 100
      {0x3323D70A, true, 100.0, 170.0},  // the last value that does
      {0x3323D70B, true, 99.99999237060547, 170.0},
  };
  for (const auto& r : rows) {
    mirol::PeelRequest request;
    request.progress = FloatOf(r.progressBits);
    request.reverse = r.reverse;
    const mirol::FramePlan a = mirol::PlanFrame(request);
    EXPECT_EQ(a.kind, mirol::FramePlan::kPeel);
    EXPECT_EQ(static_cast<double>(a.peelPercent), r.peelPercent) << std::hex << r.progressBits;
    EXPECT_EQ(static_cast<double>(a.curlDegrees), r.curlDegrees) << std::hex << r.progressBits;
    EXPECT_EQ(a.reversed, r.reverse);
  }
}

// Three frames of 23 x 17 pixels (rows padded) with random content, and a
// rectangle inside them away from every edge.
struct EntryFixture : ::testing::Test {
  std::mt19937 rng{2024};
  Frame first{23, 17}, second{23, 17}, output{23, 17};
  Call call;
  void SetUp() override {
    first.Randomize(rng);
    second.Randomize(rng);
    output.Randomize(rng);
    call.regionX = 3;
    call.regionY = 2;
    call.regionWidth = 16;
    call.regionHeight = 11;
  }
  bool InRegion(size_t byte) const {
    const int32_t row = static_cast<int32_t>(byte / static_cast<size_t>(output.stride));
    const int32_t col = static_cast<int32_t>(byte % static_cast<size_t>(output.stride)) / 3;
    return row >= call.regionY && row < call.regionY + call.regionHeight && col >= call.regionX &&
           col < call.regionX + call.regionWidth &&
           byte % static_cast<size_t>(output.stride) < static_cast<size_t>(3 * output.width);
  }
  // Runs the library and the reference on copies; both must agree, keep the
  // sources and every byte outside the rectangle. Returns the library frame.
  Frame Run() {
    const Frame firstBefore = first, secondBefore = second;
    Frame lib = output, ref = output;
    EXPECT_EQ(ApplyLibrary(call, lib, first, second), 1);
    EXPECT_EQ(ApplyReference(call, ref, first, second), 1);
    EXPECT_EQ(FirstDifference(lib, ref), -1) << "library and reference differ";
    EXPECT_EQ(first.bytes, firstBefore.bytes);
    EXPECT_EQ(second.bytes, secondBefore.bytes);
    for (size_t i = 0; i < lib.bytes.size(); ++i)
      if (!InRegion(i)) {
        EXPECT_EQ(lib.bytes[i], output.bytes[i]) << "outside byte " << i;
      }
    return lib;
  }
  // The rectangle of `got` holds exactly the rectangle of `want`.
  void ExpectRegionFrom(const Frame& got, const Frame& want) {
    for (size_t i = 0; i < got.bytes.size(); ++i)
      if (InRegion(i)) {
        ASSERT_EQ(got.bytes[i], want.bytes[i]) << "region byte " << i;
      }
  }
};

TEST_F(EntryFixture, EndFramesIgnoreReverseAndCorner) {
  const struct { uint32_t progressBits; bool showsSecond; } rows[] = {
      {0x00000000, false}, {0x80000000, false}, {0x3F800000, true},
      // outside 0..1: NaN and below 0 are the first frame, above 1 the last
      {0x7FC00000, false}, {0xFFC00001, false}, {0xBF800000, false}, {0x80000001, false},
      {0xFF800000, false}, {0x3F800001, true},  {0x7F800000, true},  {0x4B000000, true},
  };
  for (const auto& r : rows) {
    for (uint8_t reverse : {uint8_t{0}, uint8_t{1}}) {
      for (uint32_t flags : {0x00u, 0x10u, 0x80u, 0xF0u}) {
        SCOPED_TRACE(testing::Message() << std::hex << r.progressBits << " reverse " << int(reverse)
                                        << " flags " << flags);
        call.progressBits = r.progressBits;
        call.reverseFlag = reverse;
        call.optionFlags = flags;
        ExpectRegionFrom(Run(), r.showsSecond ? second : first);
      }
    }
  }
}

TEST_F(EntryFixture, WithoutACornerBitTheOutgoingImageIsLeft) {
  for (uint32_t flags : {0x00u, 0x0Fu, 0x100u, 0xFFFFFF0Fu}) {
    for (uint8_t reverse : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << " reverse " << int(reverse));
      call.optionFlags = flags;
      call.reverseFlag = reverse;
      call.progressBits = 0x3EC00000;  // 0.375
      ExpectRegionFrom(Run(), (reverse & 1) ? second : first);
    }
  }
}

TEST_F(EntryFixture, ZeroHostContextTouchesNothing) {
  call.hostContext = 0;
  for (uint32_t bits : {0x00000000u, 0x3F000000u, 0x3F800000u}) {
    call.progressBits = bits;
    Frame lib = output;
    EXPECT_EQ(ApplyLibrary(call, lib, first, second), 1);
    EXPECT_EQ(lib.bytes, output.bytes);
  }
}

TEST_F(EntryFixture, CornerBitsAreTestedInOrder) {
  call.progressBits = 0x3F000000;
  auto frameFor = [&](uint32_t flags) { call.optionFlags = flags; return Run().bytes; };
  EXPECT_EQ(frameFor(0xA0), frameFor(0x20));  // 0x20 before 0x80
  EXPECT_EQ(frameFor(0xF0), frameFor(0x10));
  EXPECT_EQ(frameFor(0xC0), frameFor(0x40));
  EXPECT_NE(frameFor(0x10), frameFor(0x20));
  EXPECT_NE(frameFor(0x40), frameFor(0x80));
}

TEST_F(EntryFixture, ReverseSwapsTheSourcesOnlyOnBitZero) {
  call.progressBits = 0x3E99999A;  // 0.3
  call.optionFlags = 0x40;
  call.reverseFlag = 0;
  const auto forward = Run().bytes;
  call.reverseFlag = 2;
  EXPECT_EQ(Run().bytes, forward);
  call.reverseFlag = 1;
  const Frame reversed = Run();
  EXPECT_NE(reversed.bytes, forward);
  // Reversed at 0.3 is the forward peel at 70 percent with the sources swapped.
  Frame direct = output;
  const int32_t offset = 3 * call.regionX + call.regionY * output.stride;
  ExpectRegionFrom(reversed, [&] {
    Call plain = call;
    plain.reverseFlag = 0;
    plain.progressBits = 0x3F800000;  // the second source's rectangle: the pre-fill
    ApplyLibrary(plain, direct, first, second);
    mirol::RenderPeel(second.bytes.data() + offset, first.bytes.data() + offset,
                      direct.bytes.data() + offset, call.regionWidth, call.regionHeight, 3, 1,
                      70.0f, 140.0f, output.stride, 3);
    return direct;
  }());
}

TEST_F(EntryFixture, ProgressTooSmallToPeelLeavesThePreFill) {
  call.optionFlags = 0x10;
  for (uint32_t bits : {0x1E3CE508u /* 1e-20 */, 0x00000001u /* smallest denormal */}) {
    call.progressBits = bits;
    call.reverseFlag = 0;
    ExpectRegionFrom(Run(), first);
  }
}

TEST_F(EntryFixture, EmptyRectanglesCopyNothing) {
  for (auto size : {std::pair<int32_t, int32_t>{0, 11}, {16, 0}, {0, 0}}) {
    call.regionWidth = size.first;
    call.regionHeight = size.second;
    for (uint32_t bits : {0x00000000u, 0x3F000000u, 0x3F800000u}) {
      call.progressBits = bits;
      Frame lib = output;
      EXPECT_EQ(ApplyLibrary(call, lib, first, second), 1);
      EXPECT_EQ(lib.bytes, output.bytes);
    }
  }
}

// Where the entry writes for a rectangle inside frames whose rows are padded
// to four bytes: the first byte of each of the rectangle's rows, worked by
// hand (stride = 3 * frameWidth rounded up to a multiple of 4).
TEST(EntryRectangle, RowStrideAndRegionOffset) {
  const struct {
    int32_t frameWidth, frameHeight, regionX, regionY, regionWidth, regionHeight;
    std::vector<size_t> rowStarts;
  } cases[] = {
      {5, 4, 1, 2, 2, 2, {35, 51}},     // stride 16: 3 + 2 * 16
      {4, 3, 1, 1, 2, 2, {15, 27}},     // stride 12, no padding
      {1, 3, 0, 1, 1, 2, {4, 8}},       // stride 4
      {2, 3, 1, 0, 1, 3, {3, 11, 19}},  // stride 8
      {7, 2, 6, 1, 1, 1, {42}},         // stride 24: 18 + 24, the row's last pixel
  };
  for (const auto& c : cases) {
    Frame first(c.frameWidth, c.frameHeight), second(c.frameWidth, c.frameHeight), output(c.frameWidth, c.frameHeight);
    first.Fill(0x11);
    Call call;
    call.progressBits = 0;
    call.regionX = c.regionX;
    call.regionY = c.regionY;
    call.regionWidth = c.regionWidth;
    call.regionHeight = c.regionHeight;
    ApplyLibrary(call, output, first, second);
    std::vector<size_t> written, want;
    for (size_t i = 0; i < output.bytes.size(); ++i)
      if (output.bytes[i]) written.push_back(i);
    for (size_t start : c.rowStarts)
      for (size_t i = 0; i < 3 * static_cast<size_t>(c.regionWidth); ++i) want.push_back(start + i);
    EXPECT_EQ(written, want) << "frame width " << c.frameWidth;
  }
}

}  // namespace
