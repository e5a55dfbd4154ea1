// The pace of the transition: CSS timing functions applied to each frame's
// progress before it is drawn.
#pragma once

#include <string>

// A cubic Bezier timing curve from (0, 0) to (1, 1) through the control
// points (x1, y1) and (x2, y2), x1 and x2 from 0 to 1; linear draws each
// frame at its own progress.
struct Easing {
  bool linear = true;
  double x1 = 0.0, y1 = 0.0, x2 = 1.0, y2 = 1.0;
};

// "linear", "ease", "ease-in", "ease-out", "ease-in-out" (the CSS curves)
// or "cubic-bezier:X1,Y1,X2,Y2" (or "cubic-bezier(X1,Y1,X2,Y2)"). Returns ""
// or why the text names no timing function.
std::string ParseEasing(const std::string& text, Easing& easing);

// The eased progress at progress t from 0 to 1: 0 and 1 stay exactly
// themselves, a linear curve gives t itself; a curve whose y leaves 0..1
// gives values beyond them (the frame interface draws those as the end
// frames).
float Eased(const Easing& easing, float t);
