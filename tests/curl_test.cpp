// The curl pass and the back of the sheet, on worked pixels and frames.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "frames.h"
#include "render_peel.h"

using testing_frames::Frame;

namespace {

// A source whose every stored pixel names its own logical position, so the
// output shows where each pixel was taken from. byte2 tells the images apart.
void Label(Frame& f, const mirol::CornerLayout& layout, uint8_t tag) {
  for (int32_t y = 0; y < f.height; ++y)
    for (int32_t x = 0; x < f.width; ++x) {
      uint8_t* p = f.bytes.data() + mirol::CornerOffset(layout, x, y);
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(tag | (x >> 8));
    }
}

std::array<uint8_t, 3> PixelAt(const Frame& f, const mirol::CornerLayout& layout, int32_t x,
                               int32_t y) {
  const uint8_t* p = f.bytes.data() + mirol::CornerOffset(layout, x, y);
  return {p[0], p[1], p[2]};
}

enum class Shows { Untouched, First, Second, Back };

TEST(CurlPass, ClassificationOfWorkedPixelsForEveryCorner) {
  // 320 x 240, peelPercent 30, curlDegrees 100. Expected source pixel and,
  // for the back face, backShade = trunc(40 * |curlCosine|).
  const struct {
    int32_t x, y;
    Shows shows;
    int32_t fromX, fromY, backShade;
  } rows[] = {
      {217, 36, Shows::Untouched, 0, 0, 0},   // uncovered side: the first pass's
      {99, 124, Shows::Untouched, 0, 0, 0},   // flat sheet
      {194, 65, Shows::Back, 283, 26, 25},    // curlCosine 0.63407
      {142, 67, Shows::Untouched, 0, 0, 0},   // flat side of the axis line
      {195, 101, Shows::First, 195, 100, 0},  // rising front
      {276, 144, Shows::First, 291, 137, 0},
      {167, 2, Shows::Second, 167, 2, 0},     // past the sheet's edge
      {146, 1, Shows::First, 146, 1, 0},      // edge strip
      {309, 185, Shows::Untouched, 0, 0, 0},
  };
  const int32_t w = 320, h = 240;
  const mirol::PeelGeometry g = mirol::SetUpPeel(w, h, 30.0f, 100.0f);
  EXPECT_EQ(g.peelRows, 196);
  EXPECT_EQ(g.peelStartColumn, 57);
  EXPECT_EQ(g.peelColumns, 263);
  EXPECT_NEAR(g.curlRadius, 0.4317567, 5e-8);
  for (int32_t corner = 1; corner <= 4; ++corner) {
    const mirol::CornerLayout layout = mirol::MakeCornerLayout(corner, w, h, Frame(w, h).stride);
    Frame first(w, h), second(w, h), output(w, h);
    Label(first, layout, 0x40);
    Label(second, layout, 0x80);
    output.Fill(0xEE);
    mirol::CurlPass(g, layout, 1, first.bytes.data(), second.bytes.data(), output.bytes.data());
    for (const auto& r : rows) {
      SCOPED_TRACE(testing::Message() << "corner " << corner << " pixel " << r.x << "," << r.y);
      const auto got = PixelAt(output, layout, r.x, r.y);
      switch (r.shows) {
        case Shows::Untouched:
          EXPECT_EQ(got, (std::array<uint8_t, 3>{0xEE, 0xEE, 0xEE}));
          break;
        case Shows::First:
          EXPECT_EQ(got, PixelAt(first, layout, r.fromX, r.fromY));
          break;
        case Shows::Second:
          EXPECT_EQ(got, PixelAt(second, layout, r.fromX, r.fromY));
          break;
        case Shows::Back: {
          auto want = PixelAt(first, layout, r.fromX, r.fromY);
          for (auto& b : want) b = b > r.backShade ? static_cast<uint8_t>(b - r.backShade) : 0;
          EXPECT_EQ(got, want);
          break;
        }
      }
    }
  }
}

// 320 x 240 at peelPercent 25, curlDegrees 95: a source pixel with chosen
// bytes at the mapped position, read back at the written position.
struct BackCase {
  int32_t x, y, mappedX, mappedY;
  std::array<uint8_t, 3> source, written;
};

void ExpectBackFace(const BackCase& c, int32_t corner) {
  const int32_t w = 320, h = 240;
  Frame first(w, h), second(w, h), output(w, h);
  const mirol::CornerLayout layout = mirol::MakeCornerLayout(corner, w, h, first.stride);
  std::memcpy(first.bytes.data() + mirol::CornerOffset(layout, c.mappedX, c.mappedY), c.source.data(), 3);
  output = first;
  mirol::RenderPeel(first.bytes.data(), second.bytes.data(), output.bytes.data(), w, h, 3, 1, 25.0f,
                    95.0f, first.stride, corner);
  EXPECT_EQ(PixelAt(output, layout, c.x, c.y), c.written)
      << "corner " << corner << " pixel " << c.x << "," << c.y;
}

TEST(BackFace, WorkedPixelsAndTheirShades) {
  const BackCase cases[] = {
      // just behind the fold line: backShade 39; a byte equal to it gives 0
      {241, 62, 266, 51, {200, 30, 39}, {161, 0, 0}},
      // beyond the axis line: backShade 2, 255 stays well above 0
      {180, 61, 318, 1, {255, 2, 3}, {253, 0, 1}},
      // over the axis line: backShade 0, copied unchanged
      {183, 60, 316, 2, {7, 0, 255}, {7, 0, 255}},
  };
  for (const BackCase& c : cases) ExpectBackFace(c, 1);
}

TEST(BackFace, StoredPositionsForEachCorner) {
  const int32_t w = 320, h = 240;
  // Logical (241, 62) reads logical (266, 51). Expected stored (column, row)
  // written and read for corners 1..4.
  const struct { int32_t corner, writeCol, writeRow, readCol, readRow; } rows[] = {
      {1, 241, 62, 266, 51}, {3, 78, 62, 53, 51}, {2, 78, 177, 53, 188}, {4, 241, 177, 266, 188}};
  for (const auto& r : rows) {
    Frame first(w, h), second(w, h), output(w, h);
    std::memcpy(first.at(r.readCol, r.readRow), "\xC8\x64\x32", 3);  // 200, 100, 50
    output = first;
    mirol::RenderPeel(first.bytes.data(), second.bytes.data(), output.bytes.data(), w, h, 3, 1,
                      25.0f, 95.0f, first.stride, r.corner);
    const uint8_t* p = output.at(r.writeCol, r.writeRow);
    EXPECT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), (std::array<uint8_t, 3>{161, 61, 11}))
        << "corner " << r.corner;
  }
}

// Renders with backFaceMode 1 and 0 on a first image whose byte1 is the row
// and byte2 is 200: only back-layer pixels differ between the two modes
// (the mapped row lies above the pixel), and byte2 reveals backShade.
struct BackLayer {
  int pixels = 0, firstRow = -1, lastRow = -1;
  std::set<int> shades;
};

BackLayer FindBackLayer(int32_t w, int32_t h, float peelPercent, int32_t corner) {
  Frame first(w, h), second(w, h);
  const mirol::CornerLayout layout = mirol::MakeCornerLayout(corner, w, h, first.stride);
  Label(first, layout, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) first.bytes[static_cast<size_t>(mirol::CornerOffset(layout, x, y) + 2)] = 200;
  second.Fill(3);
  Frame shaded = first, plain = first;
  const float curl = peelPercent + 70.0f;
  mirol::RenderPeel(first.bytes.data(), second.bytes.data(), shaded.bytes.data(), w, h, 3, 1,
                    peelPercent, curl, first.stride, corner);
  mirol::RenderPeel(first.bytes.data(), second.bytes.data(), plain.bytes.data(), w, h, 3, 0,
                    peelPercent, curl, first.stride, corner);
  BackLayer b;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const auto s = PixelAt(shaded, layout, x, y), p = PixelAt(plain, layout, x, y);
      if (s == p) continue;
      EXPECT_EQ(p, PixelAt(first, layout, x, y)) << "mode 0 keeps the pixel's own outgoing image";
      ++b.pixels;
      if (b.firstRow < 0) b.firstRow = y;
      b.lastRow = y;
      b.shades.insert(200 - s[2]);
    }
  return b;
}

TEST(BackFace, WholeFrameFigures) {
  for (int32_t corner = 1; corner <= 4; ++corner) {
    const BackLayer b = FindBackLayer(320, 240, 25.0f, corner);
    EXPECT_EQ(b.pixels, 2731) << "corner " << corner;
    EXPECT_EQ(b.firstRow, 13);
    EXPECT_EQ(b.lastRow, 127);
    EXPECT_EQ(b.shades.size(), 40u);
    EXPECT_EQ(*b.shades.begin(), 0);
    EXPECT_EQ(*b.shades.rbegin(), 39);
  }
}

TEST(BackFace, TinyRegions) {
  // One pixel wide or one row high never shows the back layer.
  for (float pct : {20.0f, 50.0f, 73.0f, 99.0f}) {
    EXPECT_EQ(FindBackLayer(1, 9, pct, 1).pixels, 0);
    EXPECT_EQ(FindBackLayer(9, 1, pct, 1).pixels, 0);
  }
  // 2 x 2 at 73 / 143: logical (0, 1) shows logical (0, 0) with backShade 15.
  Frame first(2, 2), second(2, 2);
  std::memcpy(first.at(0, 0), "\x64\x0F\x14", 3);  // 100, 15, 20
  Frame output = first;
  mirol::RenderPeel(first.bytes.data(), second.bytes.data(), output.bytes.data(), 2, 2, 3, 1, 73.0f,
                    143.0f, first.stride, 1);
  EXPECT_EQ(output.at(0, 1)[0], 85);
  EXPECT_EQ(output.at(0, 1)[1], 0);
  EXPECT_EQ(output.at(0, 1)[2], 5);
}

}  // namespace
