// Block lettering for the built-in pictures and the contact sheet's labels:
// a 5 x 7 pixel face with capitals, digits and a little punctuation, drawn
// at any whole-number scale.
#pragma once

#include <cstdint>
#include <string>

#include "image.h"

struct Color {
  uint8_t r, g, b;
};

// Width in pixels of text at scale: 6 * scale per character less the last gap.
int32_t TextWidth(const std::string& text, int32_t scale);
constexpr int32_t TextHeight(int32_t scale) { return 7 * scale; }

// Draws text with its top-left corner at (x, y); lower case is drawn as
// capitals, characters outside the face as blanks, pixels outside the image
// are skipped.
void DrawText(Image& image, int32_t x, int32_t y, const std::string& text, int32_t scale, Color color);
