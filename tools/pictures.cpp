/*
 * Both pictures are painted straight into a new Image, layer over layer from back to front, so the
 * order of the drawing steps decides what stays visible. TestCard lays down a background, grid
 * lines and a ringed disc of bands, then its word and the corner blocks. GriddedGradient blends
 * lines and a panel over a gradient before it draws the labels and the word. Sizes follow from the
 * requested width and height, with minimums that keep cells and letters from shrinking to zero.
 * The helpers hold no state between calls.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "lettering.h"

namespace {

// Does no clipping of its own; callers keep x and y inside the image.
void Put(Image& image, int32_t x, int32_t y, Color c) {
  uint8_t* p = image.at(x, y);
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

// x1 and y1 are exclusive. The loops clip to the image, so a rectangle may reach past its edges.
void FillRect(Image& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Color c) {
  for (int32_t y = std::max(0, y0); y < std::min(image.height, y1); ++y)
    for (int32_t x = std::max(0, x0); x < std::min(image.width, x1); ++x) Put(image, x, y, c);
}

// Mixes c into the pixel at (x, y) by amount (0 to 1).
void Blend(Image& image, int32_t x, int32_t y, Color c, double amount) {
  uint8_t* p = image.at(x, y);
  const uint8_t to[3] = {c.r, c.g, c.b};
  // White at 0.75 over a channel of 100 gives 100 + 155 * 0.75 = 216.25, stored as 216. An amount
  // within 0 to 1 keeps the result between the two colours, so the cast cannot overflow.
  for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(std::lround(p[i] + (to[i] - p[i]) * amount));
}

uint8_t Mix(uint8_t a, uint8_t b, double t) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); }

// Each sixth of the wheel holds one channel at 255, one at 0 and ramps the third. For h = 0.25, s
// is 1.5, so sector 1 with f = 0.5 gives {127, 255, 0}.
Color Hue(double h) {  // h in [0, 1): fully saturated colour wheel
  const double s = h * 6.0;
  const int sector = static_cast<int>(s) % 6;
  const double f = s - std::floor(s);
  const uint8_t up = static_cast<uint8_t>(std::lround(255 * f)), down = static_cast<uint8_t>(255 - up);
  switch (sector) {
    case 0: return {255, up, 0};
    case 1: return {down, 255, 0};
    case 2: return {0, 255, up};
    case 3: return {0, down, 255};
    case 4: return {up, 0, 255};
    default: return {255, 0, down};
  }
}

void CenteredText(Image& image, int32_t cx, int32_t cy, const std::string& text, int32_t scale, Color c) {
  DrawText(image, cx - TextWidth(text, scale) / 2, cy - TextHeight(scale) / 2, text, scale, c);
}

}  // namespace

Image TestCard(int32_t width, int32_t height) {
  Image card(width, height);
  const int32_t cell = std::max(8, height / 9);  // grid square
  // Half of what is left over after whole cells goes before the first line, which centres the
  // grid. A width of 650 with 40-pixel cells leaves 10, so originX is 5.
  const int32_t originX = (width % cell) / 2, originY = (height % cell) / 2;
  const Color background{70, 72, 78}, line{205, 208, 214};
  FillRect(card, 0, 0, width, height, background);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // Adding cell keeps the left operand of % from going negative before the origin: with origin
      // 5 and cell 40, x = 0 gives 35, not -5.
      const int32_t gx = (x - originX + cell) % cell, gy = (y - originY + cell) % cell;
      if (gx < 2 || gy < 2) Put(card, x, y, line);
    }

  // The circle and its bands.
  const double cx = width / 2.0, cy = height / 2.0, radius = 0.44 * height;
  const Color bars[] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                        {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  const double left = cx - radius, span = 2 * radius;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Distances are measured from pixel centres, hence the 0.5.
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double distance = std::sqrt(dx * dx + dy * dy);
      if (distance > radius + 3) continue;
      if (distance > radius) {
        Put(card, x, y, {250, 250, 250});  // the ring
        continue;
      }
      const double u = (x + 0.5 - left) / span;  // 0..1 across the circle
      const double v = dy / radius;               // -1..1 down the circle
      // The bands are tested from top to bottom, so each branch needs only its lower limit; the
      // upper one is implied by the branches before it.
      if (v < -0.5) {
        Put(card, x, y, bars[std::min(7, static_cast<int>(u * 8))]);
      } else if (v < -0.2) {
        // Eleven equal steps run from black to white. Multiplying before dividing keeps the
        // integer levels spread out: step 5 gives 5 * 255 / 10 = 127.
        const uint8_t level = static_cast<uint8_t>(std::min(10, static_cast<int>(u * 11)) * 255 / 10);
        Put(card, x, y, {level, level, level});
      } else if (v < 0.25) {
        Put(card, x, y, {246, 246, 240});
      } else if (v < 0.55) {
        // Stripes that get finer to the right: 16, 8, 4 and 2 pixels a period.
        const int segment = std::min(3, static_cast<int>(u * 4));
        // The shift halves the period in each quarter of the circle. The phase comes from the
        // picture's own x, so stripes line up with whole pixels; at period 2, even columns are
        // dark and odd ones light.
        const int period = 16 >> segment;
        const bool dark = (x % period) < period / 2;
        Put(card, x, y, dark ? Color{20, 20, 20} : Color{235, 235, 235});
      } else {
        Put(card, x, y, Hue(std::min(0.999, u)));
      }
    }
  }
  // The light band runs from v = -0.2 to 0.25, so it is 0.45 * radius high with its middle at
  // 0.025, where the word is centred. At height 360 the radius is 158.4 and the scale comes to 4.
  const int32_t letters = std::max(1, static_cast<int32_t>(0.45 * radius * 0.45 / 7));
  CenteredText(card, static_cast<int32_t>(cx), static_cast<int32_t>(cy + 0.025 * radius), "FIRST", letters,
               {18, 18, 24});

  // A labelled block in each corner, one colour each.
  const struct { const char* label; bool right, bottom; Color color; } corners[] = {
      {"TL", false, false, {250, 200, 40}}, {"TR", true, false, {60, 200, 240}},
      {"BL", false, true, {240, 90, 160}},  {"BR", true, true, {110, 220, 90}}};
  const int32_t block = 2 * cell;
  for (const auto& c : corners) {
    const int32_t x0 = c.right ? width - block : 0, y0 = c.bottom ? height - block : 0;
    FillRect(card, x0, y0, x0 + block, y0 + block, c.color);
    CenteredText(card, x0 + block / 2, y0 + block / 2, c.label, std::max(1, block / 20), {20, 20, 20});
  }
  return card;
}

Image GriddedGradient(int32_t width, int32_t height) {
  Image picture(width, height);
  const Color topLeft{22, 52, 130}, topRight{118, 36, 140}, bottomLeft{16, 140, 128}, bottomRight{250, 168, 52};
  for (int32_t y = 0; y < height; ++y) {
    // Dividing by height - 1 makes the last row reach exactly 1, the pure bottom colours. A
    // picture one row high takes 0 instead of dividing by zero.
    const double v = height > 1 ? static_cast<double>(y) / (height - 1) : 0.0;
    for (int32_t x = 0; x < width; ++x) {
      const double u = width > 1 ? static_cast<double>(x) / (width - 1) : 0.0;
      const Color top{Mix(topLeft.r, topRight.r, u), Mix(topLeft.g, topRight.g, u), Mix(topLeft.b, topRight.b, u)};
      const Color bottom{Mix(bottomLeft.r, bottomRight.r, u), Mix(bottomLeft.g, bottomRight.g, u),
                         Mix(bottomLeft.b, bottomRight.b, u)};
      Put(picture, x, y, {Mix(top.r, bottom.r, v), Mix(top.g, bottom.g, v), Mix(top.b, bottom.b, v)});
    }
  }
  // Fine lines every fifth of a cell, bold lines round each lettered cell.
  const int32_t cell = std::max(10, width / 8 - width / 8 % 5);  // eight lettered columns
  const int32_t fine = cell / 5;
  const Color white{255, 255, 255};
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // The bold test comes first so that a pixel on both kinds of line is blended only once.
      if (x % cell < 2 || y % cell < 2) Blend(picture, x, y, white, 0.75);
      else if (x % fine == 0 || y % fine == 0) Blend(picture, x, y, white, 0.3);
    }
  const int32_t scale = std::max(1, height / 45);
  const int32_t textX = width / 2, textY = height / 2;
  // A dark panel behind the word keeps it clear of the grid and its labels.
  const int32_t panelLeft = textX - TextWidth("SECOND", scale) / 2 - 3 * scale;
  // Mirrors the left edge about the middle, so the margin is equal on both sides.
  const int32_t panelRight = width - panelLeft;
  const int32_t panelTop = textY - TextHeight(scale) / 2 - 2 * scale;
  const int32_t panelBottom = height - panelTop;
  // Clipped here because Blend does not clip, and in a small picture the word's panel can be wider
  // than the image.
  for (int32_t y = std::max(0, panelTop); y < std::min(height, panelBottom); ++y)
    for (int32_t x = std::max(0, panelLeft); x < std::min(width, panelRight); ++x)
      Blend(picture, x, y, {12, 14, 28}, 0.6);
  const int32_t labelScale = std::max(1, cell / 40);
  for (int32_t row = 0; row * cell < height; ++row)
    for (int32_t column = 0; column * cell < width && column < 26; ++column) {
      // The third column of the first row becomes "C1"; the loop stops at column 26 because the
      // letters end at Z.
      const std::string label = std::string(1, static_cast<char>('A' + column)) + std::to_string(row + 1);
      const int32_t x = column * cell + 3 * labelScale + 2, y = row * cell + 3 * labelScale + 2;
      // The label and panel overlap only if their ranges meet on both axes. Such labels are left
      // out whole, not cut at the panel's edge.
      const bool underPanel = x + TextWidth(label, labelScale) > panelLeft && x < panelRight &&
                              y + TextHeight(labelScale) > panelTop && y < panelBottom;
      if (!underPanel) DrawText(picture, x, y, label, labelScale, white);
    }
  // The dark copy goes first, shifted right and down, so the white word covers all but its shadow.
  // At scale 8 the shift is 5 pixels.
  CenteredText(picture, textX + scale / 2 + 1, textY + scale / 2 + 1, "SECOND", scale, {20, 24, 40});
  CenteredText(picture, textX, textY, "SECOND", scale, white);
  return picture;
}
