// The contact sheet: frames of the transition side by side in a grid on a
// dark ground, each labelled with its number and progress. Frames wider or
// taller than kSheetCellSide are shrunk by a whole factor (box average) so
// the sheet stays a size a person can look at; smaller frames are placed
// pixel for pixel.
#pragma once

#include <cstdint>
#include <string>

#include "image.h"

constexpr int32_t kSheetCellSide = 640;
constexpr int32_t kSheetGap = 8;          // around and between cells
constexpr int32_t kSheetLabelHeight = 20; // below each cell

struct SheetLayout {
  int32_t frames = 0, columns = 0, rows = 0;
  int32_t shrink = 1;  // each cell pixel averages shrink x shrink frame pixels
  int32_t cellWidth = 0, cellHeight = 0;
  int32_t width = 0, height = 0;
};

// Lays out `frames` frames of frameWidth x frameHeight in at most `columns`
// columns. Returns "" or why no such sheet can be made (larger than
// kMaxPictureSide on a side).
std::string PlanSheet(int32_t frameWidth, int32_t frameHeight, int32_t frames, int32_t columns,
                      SheetLayout& layout);

// The empty sheet, ground colour only.
Image BlankSheet(const SheetLayout& layout);

// Puts frame k (rows rowStride bytes apart) with its label into its cell.
// Cells do not overlap, so different frames may be placed at once.
void PlaceFrame(Image& sheet, const SheetLayout& layout, int32_t k, float progress, const uint8_t* frame,
                int32_t frameWidth, int32_t frameHeight, int32_t rowStride);
