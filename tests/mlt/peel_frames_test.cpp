// The native MLT transition's drawing (mlt/peel_frames.h) on frames of MLT's
// layouts: RGB and RGBA in the exact style against the plain reference of
// the frame entry, YUV in the exact style against a per-pixel YUV rendering
// kept here, the smooth style against the smooth renderer, and the row
// helpers' vector code against their one-by-one forms.
#include "peel_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frames.h"
#include "plane_rows.h"
#include "smooth_render.h"
#include "yuv_reference.h"

namespace {

using mirol_mlt::Layout;
using mirol_mlt::Picture;
using testing_frames::Frame;
using namespace mlt_test;

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// A picture over bytes the test keeps: packed layouts in plane 0, 4:2:0 as
// three planes one after another.
struct Buffer {
  std::vector<uint8_t> bytes;
  Picture picture;

  // pad: bytes after each row of a 4:2:0 picture's planes.
  Buffer(Layout layout, int32_t w, int32_t h, int32_t cw = 0, int32_t ch = 0, int32_t pad = 0) {
    picture.layout = layout;
    picture.width = w;
    picture.height = h;
    const size_t pixels = static_cast<size_t>(w) * h;
    switch (layout) {
      case Layout::kRgb:
        bytes.resize(3 * pixels);
        picture.stride[0] = 3 * w;
        break;
      case Layout::kRgba:
        bytes.resize(4 * pixels);
        picture.stride[0] = 4 * w;
        break;
      case Layout::kYuv422:
        bytes.resize(2 * pixels);
        picture.stride[0] = 2 * w;
        break;
      case Layout::kYuv420p:
        bytes.resize(static_cast<size_t>(w + pad) * h + 2 * static_cast<size_t>(cw + pad) * ch);
        picture.chromaWidth = cw;
        picture.chromaHeight = ch;
        picture.stride[0] = w + pad;
        picture.stride[1] = picture.stride[2] = cw + pad;
        break;
    }
    picture.plane[0] = bytes.data();
    if (layout == Layout::kYuv420p) {
      picture.plane[1] = bytes.data() + static_cast<size_t>(w + pad) * h;
      picture.plane[2] = picture.plane[1] + static_cast<size_t>(cw + pad) * ch;
    }
  }
  void Randomize(std::mt19937& rng) {
    bytes = RandomBytes(rng, bytes.size());
    Rebase();
  }
  void Rebase() {
    const ptrdiff_t one = picture.plane[1] ? picture.plane[1] - picture.plane[0] : 0;
    const ptrdiff_t two = picture.plane[2] ? picture.plane[2] - picture.plane[0] : 0;
    picture.plane[0] = bytes.data();
    if (one) picture.plane[1] = bytes.data() + one;
    if (two) picture.plane[2] = bytes.data() + two;
  }
};

mirol_mlt::PeelFrame FrameFor(const PeelCase& c, bool smooth = false, float shadow = 0.5f) {
  mirol_mlt::PeelFrame f;
  f.progress = c.progress;
  f.corner = CornerNamed(c.corner);
  f.rollback = c.rollback;
  f.smooth = smooth;
  f.shadow = shadow;
  return f;
}

// Every corner, the end frames and the values next to them, odd sizes, and
// the peel played back.
std::vector<PeelCase> Cases() {
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {2, 3}, {37, 23}, {64, 36}, {101, 47}};
  const float progress[] = {0.0f, 1e-7f, 0.013f, 0.25f, 0.5f, 0.77f, 0.9999f, 1.0f};
  std::vector<PeelCase> cases;
  for (const auto& [w, h] : sizes)
    for (const mirol::CornerName& corner : mirol::kCornerNames)
      for (float p : progress)
        for (bool rollback : {false, true}) cases.push_back({w, h, corner.name, p, rollback});
  return cases;
}

// Where the first pixel differs, or "" when every pixel matches (alpha 255
// with four channels).
std::string ComparePixels(const uint8_t* got, int channels, const std::vector<uint8_t>& want,
                          int32_t w, int32_t h) {
  for (int32_t i = 0; i < w * h; ++i) {
    const uint8_t* g = got + static_cast<size_t>(i) * channels;
    const uint8_t* e = want.data() + static_cast<size_t>(i) * 3;
    if (std::memcmp(g, e, 3) != 0 || (channels == 4 && g[3] != 255)) {
      std::ostringstream s;
      s << "pixel (" << i % w << ", " << i / w << "): expected " << int(e[0]) << "," << int(e[1])
        << "," << int(e[2]) << " got " << int(g[0]) << "," << int(g[1]) << "," << int(g[2]);
      if (channels == 4) s << "," << int(g[3]);
      return s.str();
    }
  }
  return "";
}

TEST(MltPeelFrames, RgbAndRgbaExactFramesAreTheFrameEntrysFrames) {
  std::mt19937 rng(27);
  mirol_mlt::Scratch scratch;
  for (const PeelCase& c : Cases()) {
    SCOPED_TRACE(Describe(c));
    for (Layout layout : {Layout::kRgb, Layout::kRgba}) {
      const int channels = layout == Layout::kRgb ? 3 : 4;
      Buffer out(layout, c.width, c.height), first(layout, c.width, c.height),
          second(layout, c.width, c.height);
      first.Randomize(rng);
      second.Randomize(rng);
      out.Randomize(rng);  // every byte must be written
      const auto firstKept = first.bytes, secondKept = second.bytes;
      ASSERT_TRUE(
          mirol_mlt::DrawPeel(FrameFor(c), first.picture, second.picture, out.picture, scratch));
      EXPECT_EQ(ComparePixels(out.bytes.data(), channels,
                              ReferenceRgb(first.bytes.data(), second.bytes.data(), channels, c),
                              c.width, c.height),
                "")
          << channels << " bytes a pixel";
      EXPECT_EQ(first.bytes, firstKept);
      EXPECT_EQ(second.bytes, secondKept);
    }
  }
}

TEST(MltPeelFrames, YuvExactFramesAreThePerPixelYuvRendering) {
  std::mt19937 rng(422);
  mirol_mlt::Scratch scratch;
  for (const PeelCase& c : Cases()) {
    SCOPED_TRACE(Describe(c));
    // 4:2:0 with MLT's chroma sizes and with rounded-up ones, the output's
    // rows longer than the inputs' (drawn another way), and 4:2:2 packed (an
    // even width).
    struct Form {
      Layout layout;
      int32_t width, cw, ch, outputPad;
    } forms[] = {{Layout::kYuv420p, c.width, c.width / 2, c.height / 2, 0},
                 {Layout::kYuv420p, c.width, (c.width + 1) / 2, (c.height + 1) / 2, 0},
                 {Layout::kYuv420p, c.width, c.width / 2, c.height / 2, 3},
                 {Layout::kYuv422, c.width + c.width % 2, 0, 0, 0}};
    for (const Form& f : forms) {
      Buffer out(f.layout, f.width, c.height, f.cw, f.ch, f.outputPad),
          first(f.layout, f.width, c.height, f.cw, f.ch),
          second(f.layout, f.width, c.height, f.cw, f.ch);
      first.Randomize(rng);
      second.Randomize(rng);
      out.Randomize(rng);
      // Chroma at and next to neutral, where the rule turns.
      for (size_t i = 0; i < first.bytes.size(); i += 7)
        first.bytes[i] = static_cast<uint8_t>(127 + i % 3);
      PeelCase sized = c;
      sized.width = f.width;
      ASSERT_TRUE(mirol_mlt::DrawPeel(FrameFor(sized), first.picture, second.picture, out.picture,
                                      scratch));
      EXPECT_EQ(CompareYuv(out.picture, first.picture, second.picture, sized), "")
          << (f.layout == Layout::kYuv422 ? "yuv422" : "yuv420p") << " chroma " << f.cw << "x"
          << f.ch << " output rows padded by " << f.outputPad;
    }
  }
}

// The smooth style: RGB frames are the smooth renderer's, drawn in bands of
// rows on several jobs; RGBA frames the same colours, opaque.
void RunBackwards(int count, void (*job)(int, void*), void* context) {
  for (int i = count - 1; i >= 0; --i) job(i, context);
}

TEST(MltPeelFrames, SmoothRgbFramesAreTheSmoothRenderersFrames) {
  std::mt19937 rng(5);
  mirol_mlt::Scratch scratch;
  for (const PeelCase& c : Cases()) {
    if (c.progress <= 0.0f || c.progress >= 1.0f) continue;
    SCOPED_TRACE(Describe(c));
    Buffer first(Layout::kRgb, c.width, c.height), second(Layout::kRgb, c.width, c.height),
        out(Layout::kRgb, c.width, c.height);
    first.Randomize(rng);
    second.Randomize(rng);
    const mirol::FramePlan a = PlanOf(c);
    std::vector<uint8_t> want(first.bytes.size());
    const int32_t peelCorner = a.peelCorner;
    mirol::RenderSmoothPeel(a.reversed ? second.bytes.data() : first.bytes.data(),
                            a.reversed ? first.bytes.data() : second.bytes.data(), want.data(),
                            c.width, c.height, 3 * c.width, a.peelPercent, a.curlDegrees,
                            peelCorner, 0.8f);
    ASSERT_TRUE(mirol_mlt::DrawPeel(FrameFor(c, true, 0.8f), first.picture, second.picture,
                                    out.picture, scratch, RunBackwards));
    EXPECT_EQ(ComparePixels(out.bytes.data(), 3, want, c.width, c.height), "");

    Buffer firstRgba(Layout::kRgba, c.width, c.height),
        secondRgba(Layout::kRgba, c.width, c.height), outRgba(Layout::kRgba, c.width, c.height);
    firstRgba.Randomize(rng);  // alpha bytes that must not matter
    secondRgba.Randomize(rng);
    for (int32_t i = 0; i < c.width * c.height; ++i) {
      std::memcpy(&firstRgba.bytes[4 * static_cast<size_t>(i)],
                  &first.bytes[3 * static_cast<size_t>(i)], 3);
      std::memcpy(&secondRgba.bytes[4 * static_cast<size_t>(i)],
                  &second.bytes[3 * static_cast<size_t>(i)], 3);
    }
    ASSERT_TRUE(mirol_mlt::DrawPeel(FrameFor(c, true, 0.8f), firstRgba.picture, secondRgba.picture,
                                    outRgba.picture, scratch));
    EXPECT_EQ(ComparePixels(outRgba.bytes.data(), 4, want, c.width, c.height), "");
  }
}

// The smooth style on YUV: luma is what the smooth renderer makes of grey
// pictures of the same luma, and chroma only ever moves towards neutral, so
// grey stays grey and a colour darkens without changing hue.
TEST(MltPeelFrames, SmoothYuvDarkensColourTowardsGrey) {
  std::mt19937 rng(7);
  mirol_mlt::Scratch scratch;
  for (const PeelCase& c : Cases()) {
    if (c.progress <= 0.0f || c.progress >= 1.0f) continue;
    SCOPED_TRACE(Describe(c));
    const int32_t cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    Buffer first(Layout::kYuv420p, c.width, c.height, cw, ch),
        second(Layout::kYuv420p, c.width, c.height, cw, ch),
        out(Layout::kYuv420p, c.width, c.height, cw, ch);
    first.Randomize(rng);
    second.Randomize(rng);
    // One colour each side of neutral in each chroma plane: U above, V below.
    const size_t luma = static_cast<size_t>(c.width) * c.height,
                 chroma = static_cast<size_t>(cw) * ch;
    for (Buffer* b : {&first, &second}) {
      std::fill_n(b->bytes.begin() + static_cast<ptrdiff_t>(luma), chroma, uint8_t{200});
      std::fill_n(b->bytes.begin() + static_cast<ptrdiff_t>(luma + chroma), chroma, uint8_t{60});
    }
    ASSERT_TRUE(mirol_mlt::DrawPeel(FrameFor(c, true, 1.0f), first.picture, second.picture,
                                    out.picture, scratch));
    for (size_t i = 0; i < chroma; ++i) {
      ASSERT_TRUE(out.bytes[luma + i] >= 128 && out.bytes[luma + i] <= 200) << "U " << i;
      ASSERT_TRUE(out.bytes[luma + chroma + i] >= 60 && out.bytes[luma + chroma + i] <= 128)
          << "V " << i;
    }
    // Luma: the first byte of the smooth frame of grey pixels (Y, Y, Y).
    std::vector<uint8_t> greyFirst(3 * luma), greySecond(3 * luma), grey(3 * luma);
    for (size_t i = 0; i < luma; ++i) {
      std::fill_n(greyFirst.begin() + static_cast<ptrdiff_t>(3 * i), 3, first.bytes[i]);
      std::fill_n(greySecond.begin() + static_cast<ptrdiff_t>(3 * i), 3, second.bytes[i]);
    }
    const mirol::FramePlan a = PlanOf(c);
    mirol::RenderSmoothPeel(a.reversed ? greySecond.data() : greyFirst.data(),
                            a.reversed ? greyFirst.data() : greySecond.data(), grey.data(), c.width,
                            c.height, 3 * c.width, a.peelPercent, a.curlDegrees,
                            a.peelCorner, 1.0f);
    for (size_t i = 0; i < luma; ++i) ASSERT_EQ(out.bytes[i], grey[3 * i]) << "Y " << i;
  }
}

// Aimed (angle, radius): RGB and RGBA frames are the frame interface's
// aimed frames; on packed 4:2:2 the chroma planes, half as wide, take the
// picture's geometry, so that a chroma sample shows the picture its two
// luma pixels show.
TEST(MltPeelFrames, AimedFramesTakeThePicturesGeometryOnEveryPlane) {
  std::mt19937 rng(30);
  mirol_mlt::Scratch scratch;
  const struct {
    float angle, radius, progress;
  } cases[] = {{30.0f, 0.1f, 0.4f}, {200.0f, 0.05f, 0.6f}, {100.0f, 0.0f, 0.5f}, {315.0f, 0.2f, 0.3f}};
  constexpr int32_t w = 96, h = 54;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle << " radius " << c.radius);
    mirol_mlt::PeelFrame frame;
    frame.progress = c.progress;
    frame.smooth = true;
    frame.shadow = 0.0f;
    frame.aimed = true;
    frame.angle = c.angle;
    frame.radius = c.radius;
    Buffer first(Layout::kRgb, w, h), second(Layout::kRgb, w, h), out(Layout::kRgb, w, h);
    first.Randomize(rng);
    second.Randomize(rng);
    mirol::PeelRequest request;
    request.progress = c.progress;
    request.style = mirol::Style::kSmooth;
    request.shadow = 0.0f;
    request.aimed = true;
    request.angle = c.angle;
    request.radius = c.radius;
    std::vector<uint8_t> want(first.bytes.size());
    mirol::DrawFrame(request, {first.bytes.data(), w, h, 3 * w, 3}, {second.bytes.data(), w, h, 3 * w, 3},
                     {want.data(), w, h, 3 * w, 3});
    ASSERT_TRUE(mirol_mlt::DrawPeel(frame, first.picture, second.picture, out.picture, scratch, RunBackwards));
    EXPECT_EQ(ComparePixels(out.bytes.data(), 3, want, w, h), "");

    // One colour each: Y U V 200 200 60 lifting off 40 60 200.
    Buffer a(Layout::kYuv422, w, h), b(Layout::kYuv422, w, h), o(Layout::kYuv422, w, h);
    for (int32_t i = 0; i < w * h / 2; ++i) {
      const uint8_t one[4] = {200, 200, 200, 60}, two[4] = {40, 60, 40, 200};
      std::memcpy(&a.bytes[4 * static_cast<size_t>(i)], one, 4);
      std::memcpy(&b.bytes[4 * static_cast<size_t>(i)], two, 4);
    }
    ASSERT_TRUE(mirol_mlt::DrawPeel(frame, a.picture, b.picture, o.picture, scratch));
    int uncovered = 0, covered = 0;
    for (int32_t i = 0; i < w * h / 2; ++i) {
      const uint8_t* p = &o.bytes[4 * static_cast<size_t>(i)];
      if (p[0] == 40 && p[2] == 40) {
        ++uncovered;
        EXPECT_TRUE(p[1] == 60 && p[3] == 200) << "pair " << i << " uncovered, chroma " << +p[1] << " " << +p[3];
      } else if (p[0] == 200 && p[2] == 200) {
        ++covered;
        EXPECT_TRUE(p[1] == 200 && p[3] == 60) << "pair " << i << " covered, chroma " << +p[1] << " " << +p[3];
      }
    }
    EXPECT_GT(uncovered, 100);
    EXPECT_GT(covered, 100);
  }
}

// Bands of rows drawn on their own, in any order, give the whole frame's
// bytes and write nothing outside their rows.
TEST(MltPeelFrames, SmoothRowsDrawnApartAreTheWholeFrame) {
  std::mt19937 rng(11);
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {2, 1}, {5, 9}, {64, 36}, {129, 70}};
  for (const auto& [w, h] : sizes) {
    const int32_t stride = 3 * w + 5;
    const auto first = RandomBytes(rng, static_cast<size_t>(stride) * h);
    const auto second = RandomBytes(rng, first.size());
    for (float progress : {0.02f, 0.3f, 0.5f, 0.81f})
      for (int32_t corner = 1; corner <= 4; ++corner) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " progress " +
                     std::to_string(progress) + " corner " + std::to_string(corner));
        const mirol::FramePlan a = PlanOf({w, h, "top-right", progress, false});
        std::vector<uint8_t> whole(first.size(), 0x5A), banded(first.size(), 0x5A);
        mirol::RenderSmoothPeel(first.data(), second.data(), whole.data(), w, h, stride,
                                a.peelPercent, a.curlDegrees, corner, 0.5f);
        // Bands of 1 to 7 rows, from the bottom up; one band past the end.
        int32_t to = h;
        while (to > 0) {
          const int32_t rows = 1 + static_cast<int32_t>(rng() % 7), from = std::max(0, to - rows);
          std::vector<uint8_t> before = banded;
          mirol::RenderSmoothPeelRows(first.data(), second.data(), banded.data(), w, h, stride,
                                      a.peelPercent, a.curlDegrees, corner, 0.5f, from, to - from);
          for (int32_t y = 0; y < h; ++y) {
            if (y >= from && y < to) continue;
            ASSERT_TRUE(std::equal(before.begin() + static_cast<ptrdiff_t>(y) * stride,
                                   before.begin() + static_cast<ptrdiff_t>(y + 1) * stride,
                                   banded.begin() + static_cast<ptrdiff_t>(y) * stride))
                << "row " << y << " written by the band " << from << ".." << to;
          }
          to = from;
        }
        mirol::RenderSmoothPeelRows(first.data(), second.data(), banded.data(), w, h, stride,
                                    a.peelPercent, a.curlDegrees, corner, 0.5f, h, 3);
        EXPECT_EQ(banded, whole);
      }
  }
}

TEST(MltPlaneRows, VectorCodeGivesTheOneByOneBytes) {
  std::mt19937 rng(3);
  for (size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 100, 1920}) {
    SCOPED_TRACE(n);
    auto samples = RandomBytes(rng, n);
    for (size_t i = 0; i < n; i += 5) samples[i] = static_cast<uint8_t>(127 + i % 3);
    std::vector<uint8_t> a(3 * n + 1, 0xEE), b = a;
    mirol_mlt::PackLumaRow(samples.data(), a.data(), n);
    mirol_mlt::scalar::PackLumaRow(samples.data(), b.data(), n);
    EXPECT_EQ(a, b) << "luma";
    mirol_mlt::PackChromaRow(samples.data(), a.data(), n);
    mirol_mlt::scalar::PackChromaRow(samples.data(), b.data(), n);
    EXPECT_EQ(a, b) << "chroma";

    // Unpacking takes what the renderers leave: first bytes up to 127,
    // second up to 128.
    auto pixels = RandomBytes(rng, 3 * n);
    for (size_t i = 0; i < n; ++i) {
      pixels[3 * i] %= 128;
      pixels[3 * i + 1] %= 129;
    }
    std::vector<uint8_t> x(n + 1, 0xEE), y = x;
    mirol_mlt::UnpackLumaRow(pixels.data(), x.data(), n);
    mirol_mlt::scalar::UnpackLumaRow(pixels.data(), y.data(), n);
    EXPECT_EQ(x, y) << "luma back";
    mirol_mlt::UnpackChromaRow(pixels.data(), x.data(), n);
    mirol_mlt::scalar::UnpackChromaRow(pixels.data(), y.data(), n);
    EXPECT_EQ(x, y) << "chroma back";
    // A sample packed and unpacked is itself.
    mirol_mlt::PackChromaRow(samples.data(), a.data(), n);
    mirol_mlt::UnpackChromaRow(a.data(), x.data(), n);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), x.begin())) << "chroma round trip";

    // 4:2:2 rows of n pairs.
    const auto packed = RandomBytes(rng, 4 * n);
    std::vector<uint8_t> ys(2 * n), us(n), vs(n), ys2(2 * n), us2(n), vs2(n), joined(4 * n);
    mirol_mlt::SplitYuyvRow(packed.data(), ys.data(), us.data(), vs.data(), n);
    mirol_mlt::scalar::SplitYuyvRow(packed.data(), ys2.data(), us2.data(), vs2.data(), n);
    EXPECT_EQ(ys, ys2);
    EXPECT_EQ(us, us2);
    EXPECT_EQ(vs, vs2);
    mirol_mlt::JoinYuyvRow(ys.data(), us.data(), vs.data(), joined.data(), n);
    EXPECT_EQ(joined, packed);
  }
}

}  // namespace
