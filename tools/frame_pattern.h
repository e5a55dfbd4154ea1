// File-name patterns for numbered frames, in the printf style users know
// ("out/frame_%04d.png"), read and expanded here: the user's text is never
// handed to printf as a format.
#pragma once

#include <cstdint>
#include <string>

struct FramePattern {
  std::string prefix, suffix;  // the literal text around the number, "%%" already made "%"
  bool leftAlign = false, zeroPad = false, plusSign = false, spaceSign = false, alternate = false;
  int width = 0;
  int precision = -1;   // -1: none given
  char conversion = 'd';  // d, i, u, o, x or X
};

// Reads a pattern that holds exactly one integer conversion: flags "-+ #0",
// a width and a precision in digits (at most 255 each), an optional length
// modifier (ignored: frame numbers are never negative), then d, i, u, o, x
// or X. Returns "" on success, else why the pattern is refused.
std::string ParseFramePattern(const std::string& text, FramePattern& pattern);

// The pattern with number in place of its conversion, as printf would write it.
std::string FormatFrameName(const FramePattern& pattern, uint32_t number);

// Whether name is the pattern's name of a frame below count, and which.
bool MatchFrameName(const FramePattern& pattern, const std::string& name, uint32_t count, uint32_t& number);
