// The built-in pair of pictures: the demo's input and the default for render
// and sheet when no files are given. Both are drawn in code and lopsided on
// purpose (lettering, labelled corners, a lettered grid), so that the peel's
// starting corner, the mirrored back of the sheet and the displaced front of
// the curl are easy to tell apart.
#pragma once

#include "image.h"

constexpr int32_t kBuiltInWidth = 640;
constexpr int32_t kBuiltInHeight = 360;

// The outgoing picture: a test card with colour bars, a gray scale, fine
// stripes, "FIRST" across a circle and a label in each corner.
Image TestCard(int32_t width, int32_t height);

// The incoming picture: a four-colour gradient under a grid whose cells are
// lettered by column and numbered by row, with "SECOND" across the middle.
Image GriddedGradient(int32_t width, int32_t height);
