/*
 * Splits a printf-style pattern into literal text and one integer conversion, writes the name of a
 * frame number, and reads a number back from a name. ParseFramePattern fills the FramePattern that
 * FormatFrameName and MatchFrameName work from; there is no other shared state. MatchFrameName
 * leaves the final decision to FormatFrameName, so a change in how names are written also changes
 * which names match.
 */
#include "frame_pattern.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kLargestField = 255;

// Reads decimal digits at text[at...]; false when the value passes the limit.
bool ReadField(const std::string& text, size_t& at, int& value) {
  // Having no digits is no error and gives 0, so "%d" gets width 0 and "%.d" gets precision 0.
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at] - '0');
    // Tested after each digit, so value never passes 2559 and a long run of digits cannot overflow
    // it.
    if (value > kLargestField) return false;
    ++at;
  }
  return true;
}

// Parses the conversion starting at text[at] == '%'; at ends past it.
std::string ParseConversion(const std::string& text, size_t& at, FramePattern& p) {
  const size_t start = at++;
  // Flags may come in any order and repeat. A leading 0 is taken here, before the width is read:
  // "%04d" sets zeroPad and then width 4.
  for (; at < text.size() && std::strchr("-+ #0", text[at]) != nullptr; ++at) {
    switch (text[at]) {
      case '-': p.leftAlign = true; break;
      case '+': p.plusSign = true; break;
      case ' ': p.spaceSign = true; break;
      case '#': p.alternate = true; break;
      case '0': p.zeroPad = true; break;
    }
  }
  if (at < text.size() && text[at] == '*') return "a '*' width needs a value the pattern cannot have";
  if (!ReadField(text, at, p.width)) return "its width is larger than " + std::to_string(kLargestField);
  if (at < text.size() && text[at] == '.') {
    ++at;
    if (at < text.size() && text[at] == '*') return "a '*' precision needs a value the pattern cannot have";
    // Reached only after a '.', so a pattern without one keeps -1, which FormatFrameName tells
    // apart from an explicit 0.
    if (!ReadField(text, at, p.precision))
      return "its precision is larger than " + std::to_string(kLargestField);
  }
  // The two-letter forms come first; otherwise "%hhd" would lose one h and the other would be
  // taken for the conversion.
  for (const char* length : {"hh", "ll", "h", "l", "j", "z", "t"}) {
    if (text.compare(at, std::strlen(length), length) == 0) {
      at += std::strlen(length);
      break;
    }
  }
  if (at >= text.size()) return "it ends inside a conversion ('" + text.substr(start) + "')";
  const char c = text[at++];
  if (std::strchr("diuoxX", c) == nullptr)
    return "'" + text.substr(start, at - start) + "' is not an integer conversion";
  p.conversion = c;
  return "";
}

}  // namespace

// Clears pattern first, and may leave it partly filled when it returns an error. "out/%03d.png"
// gives prefix "out/", zeroPad, width 3 and suffix ".png".
std::string ParseFramePattern(const std::string& text, FramePattern& pattern) {
  pattern = FramePattern{};
  int conversions = 0;
  std::string* literal = &pattern.prefix;
  for (size_t at = 0; at < text.size();) {
    if (text[at] != '%') {
      literal->push_back(text[at++]);
      continue;
    }
    // Handled before conversions are counted, so "100%%_%d" holds just one and its prefix is
    // "100%_".
    if (at + 1 < text.size() && text[at + 1] == '%') {
      literal->push_back('%');
      at += 2;
      continue;
    }
    if (++conversions > 1) return "it holds more than one conversion; it needs exactly one, such as %04d";
    const std::string error = ParseConversion(text, at, pattern);
    if (!error.empty()) return error;
    literal = &pattern.suffix;
  }
  if (conversions == 0) return "it holds no frame-number conversion such as %04d";
  return "";
}

// Builds the digits first, then the sign or base prefix, then the padding. For 255 under "%#06x"
// these are "ff", "0x" and two zeros, giving "0x00ff".
std::string FormatFrameName(const FramePattern& p, uint32_t number) {
  const unsigned base = p.conversion == 'o' ? 8 : (p.conversion == 'x' || p.conversion == 'X') ? 16 : 10;
  const char* digitsOf = p.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string digits;
  // Zero yields no digits here; the minimum below supplies them.
  for (uint32_t n = number; n != 0; n /= base) digits.insert(digits.begin(), digitsOf[n % base]);
  // An explicit precision of 0 prints no digit for 0; otherwise at least one.
  const size_t minimumDigits = p.precision >= 0 ? static_cast<size_t>(p.precision) : 1;
  if (digits.size() < minimumDigits) digits.insert(0, minimumDigits - digits.size(), '0');
  // Octal marks its base with a leading zero, added only if precision has not already put one
  // there: 8 becomes "010".
  if (p.alternate && p.conversion == 'o' && (digits.empty() || digits[0] != '0')) digits.insert(0, "0");

  std::string lead;  // sign or base prefix, written before any zero padding
  if (p.conversion == 'd' || p.conversion == 'i') {
    if (p.plusSign) lead = "+";
    else if (p.spaceSign) lead = " ";
  }
  if (p.alternate && number != 0 && p.conversion == 'x') lead = "0x";
  if (p.alternate && number != 0 && p.conversion == 'X') lead = "0X";

  std::string field = lead + digits;
  const size_t width = static_cast<size_t>(p.width);
  if (field.size() < width) {
    const size_t pad = width - field.size();
    // Left alignment overrides zero padding, and so does a given precision. Zeros go between lead
    // and digits: 42 under "%+05d" becomes "+0042", not "00+42".
    if (p.leftAlign) field.append(pad, ' ');
    else if (p.zeroPad && p.precision < 0) field = lead + std::string(pad, '0') + digits;
    else field.insert(0, pad, ' ');
  }
  return p.prefix + field + p.suffix;
}

bool MatchFrameName(const FramePattern& p, const std::string& name, uint32_t count, uint32_t& number) {
  // The length test keeps prefix and suffix from sharing characters and the subtraction below from
  // wrapping: "a" does not match "a%da".
  if (name.size() < p.prefix.size() + p.suffix.size() || name.compare(0, p.prefix.size(), p.prefix) != 0 ||
      name.compare(name.size() - p.suffix.size(), p.suffix.size(), p.suffix) != 0)
    return false;
  std::string field = name.substr(p.prefix.size(), name.size() - p.prefix.size() - p.suffix.size());
  // Read the number loosely (padding, sign, base prefix), then accept it only
  // when formatting it gives back exactly this name.
  field.erase(std::remove(field.begin(), field.end(), ' '), field.end());
  if (!field.empty() && field[0] == '+') field.erase(0, 1);
  const int base = p.conversion == 'o' ? 8 : (p.conversion == 'x' || p.conversion == 'X') ? 16 : 10;
  if (base == 16 && field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) field.erase(0, 2);
  if (field.empty()) field = "0";  // precision 0 writes no digit for 0
  if (field.size() > 12) return false;
  uint64_t value = 0;
  for (char c : field) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    // Letter case is not checked here: "FF" under "%x" reads as 255, but is written back as "ff"
    // and so refused.
    if (digit >= base) return false;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  // count is 32 bits wide, so any value below it survives the narrowing.
  if (value >= count) return false;
  number = static_cast<uint32_t>(value);
  // Under "frame_%04d" the name "frame_7" reads as 7 but is written as "frame_0007", so it is
  // refused. number is already set by then, so it means something only when the result is true.
  return FormatFrameName(p, number) == name;
}
