/*
 * Turns an --easing argument into a cubic Bezier curve and evaluates it for a frame's progress.
 * ParseEasing writes the Easing only when the text is valid. Eased then solves the curve's x for
 * the progress and returns its y there; that search relies on x1 and x2 lying in 0 to 1, which
 * ParseEasing enforces.
 */
#include "easing.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// The curve's coordinate at parameter s, one axis: control values a and b.
double Bezier(double a, double b, double s) {
  const double r = 1.0 - s;
  // The end points 0 and 1 are built in, so the first term vanishes. With a = 0.42, b = 0.58 and s
  // = 0.5 this gives 0.1575 + 0.2175 + 0.125 = 0.5.
  return 3.0 * r * r * s * a + 3.0 * r * s * s * b + s * s * s;
}

double BezierSlope(double a, double b, double s) {
  const double r = 1.0 - s;
  return 3.0 * r * r * a + 6.0 * r * s * (b - a) + 3.0 * s * s * (1.0 - b);
}

bool ParseNumber(const std::string& text, double& value) {
  if (text.empty() || text.size() > 64) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  // strtod skips leading blanks and stops at trailing text, so both are refused here; errno
  // catches values out of range such as 1e999.
  return errno == 0 && *end == '\0' && std::isfinite(value) && !std::isspace(static_cast<unsigned char>(text[0]));
}

}  // namespace

std::string ParseEasing(const std::string& text, Easing& e) {
  struct Named {
    const char* name;
    double x1, y1, x2, y2;
  };
  static const Named kNamed[] = {{"ease", 0.25, 0.1, 0.25, 1.0},
                                 {"ease-in", 0.42, 0.0, 1.0, 1.0},
                                 {"ease-out", 0.0, 0.0, 0.58, 1.0},
                                 {"ease-in-out", 0.42, 0.0, 0.58, 1.0}};
  const std::string kinds =
      "--easing must be linear, ease, ease-in, ease-out, ease-in-out or cubic-bezier:X1,Y1,X2,Y2";
  if (text == "linear") {
    e = Easing{};
    return "";
  }
  for (const Named& n : kNamed)
    if (text == n.name) {
      e = Easing{false, n.x1, n.y1, n.x2, n.y2};
      return "";
    }
  const std::string prefix = "cubic-bezier";
  if (text.compare(0, prefix.size(), prefix) != 0) return kinds + ", not '" + text + "'";
  std::string rest = text.substr(prefix.size());
  if (!rest.empty() && rest[0] == ':') {
    rest.erase(0, 1);
  } else if (rest.size() >= 2 && rest.front() == '(' && rest.back() == ')') {
    rest = rest.substr(1, rest.size() - 2);
  } else {
    return kinds + ", not '" + text + "'";
  }
  double v[4];
  size_t from = 0;
  for (int i = 0; i < 4; ++i) {
    // The fourth number takes all that is left, so a fifth would leave a comma in its text.
    const size_t comma = i < 3 ? rest.find(',', from) : rest.size();
    if (comma == std::string::npos || !ParseNumber(rest.substr(from, comma - from), v[i]))
      return "--easing cubic-bezier takes four numbers X1,Y1,X2,Y2, not '" + text + "'";
    from = comma + 1;
  }
  if (!(v[0] >= 0.0 && v[0] <= 1.0 && v[2] >= 0.0 && v[2] <= 1.0))
    return "--easing cubic-bezier's X1 and X2 must be from 0 to 1, not '" + text + "'";
  e = Easing{false, v[0], v[1], v[2], v[3]};
  return "";
}

float Eased(const Easing& e, float t) {
  // The negated tests also send NaN straight back.
  if (e.linear || !(t > 0.0f) || !(t < 1.0f)) return t;
  // The curve's x rises from 0 to 1 with its parameter (x1, x2 in 0..1):
  // Newton's steps from a guess, kept inside a bracket that halves when a
  // step would leave it.
  const double x = t;
  double lo = 0.0, hi = 1.0, s = x;
  for (int i = 0; i < 64; ++i) {
    const double err = Bezier(e.x1, e.x2, s) - x;
    if (std::fabs(err) < 1e-12) break;
    if (err < 0.0) lo = s;
    else hi = s;
    const double slope = BezierSlope(e.x1, e.x2, s);
    double next = slope > 1e-9 ? s - err / slope : 0.5 * (lo + hi);
    // With x1 = x2 = 0 and t = 0.125, the first step goes to 2.75, outside the bracket, so the
    // midpoint of 0.125 and 1, 0.5625, is used.
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    s = next;
  }
  return static_cast<float>(Bezier(e.y1, e.y2, s));
}
