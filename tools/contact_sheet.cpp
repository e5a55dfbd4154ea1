/*
 * Works out the geometry of a grid of frames and paints the frames into it. PlanSheet turns the
 * frame size and the counts into a SheetLayout, which BlankSheet and PlaceFrame then follow
 * without checking it again, so it must have returned "" first. BlankSheet makes the picture, and
 * PlaceFrame averages one frame down into its cell and letters the strip below.
 */
#include "contact_sheet.h"

#include <algorithm>
#include <cstdio>

#include "lettering.h"

namespace {

const Color kGround{28, 28, 30};
const Color kLabel{200, 200, 204};

// Rounds up, for a >= 0 and b > 0: 13 frames in 4 columns need (13 + 3) / 4 = 4 rows, where plain
// division would lose the last one.
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

// Counts and frame sides must be at least 1, as they end up as divisors. For 12 frames of
// 1920x1080 in 4 columns, shrink is max(3, 2) = 3, cells are 640x360, and the sheet is 4 * 640 + 5
// * 8 = 2600 wide and 3 * 380 + 4 * 8 = 1172 high. On refusal the layout is only partly filled.
std::string PlanSheet(int32_t frameWidth, int32_t frameHeight, int32_t frames, int32_t columns,
                      SheetLayout& layout) {
  layout.frames = frames;
  // More columns than frames would only add empty ground on the right.
  layout.columns = std::min(columns, frames);
  layout.rows = static_cast<int32_t>(CeilDiv(frames, layout.columns));
  layout.shrink = static_cast<int32_t>(
      std::max(CeilDiv(frameWidth, kSheetCellSide), CeilDiv(frameHeight, kSheetCellSide)));
  layout.cellWidth = static_cast<int32_t>(CeilDiv(frameWidth, layout.shrink));
  layout.cellHeight = static_cast<int32_t>(CeilDiv(frameHeight, layout.shrink));
  const int64_t width = int64_t{layout.columns} * layout.cellWidth + int64_t{layout.columns + 1} * kSheetGap;
  const int64_t height =
      int64_t{layout.rows} * (layout.cellHeight + kSheetLabelHeight) + int64_t{layout.rows + 1} * kSheetGap;
  if (width > kMaxPictureSide || height > kMaxPictureSide)
    return "a sheet of " + std::to_string(frames) + " frames in " + std::to_string(layout.columns) +
           " columns would be " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels, more than " + std::to_string(kMaxPictureSide) + " on a side; use fewer frames or change --columns";
  layout.width = static_cast<int32_t>(width);
  layout.height = static_cast<int32_t>(height);
  return "";
}

Image BlankSheet(const SheetLayout& layout) {
  Image sheet(layout.width, layout.height);
  // Cells left over in the last row keep this colour, as do the gaps.
  for (size_t i = 0; i < sheet.rgb.size(); i += 3) {
    sheet.rgb[i] = kGround.r;
    sheet.rgb[i + 1] = kGround.g;
    sheet.rgb[i + 2] = kGround.b;
  }
  return sheet;
}

// k counts from 0. With 4 columns of 640x360 cells, frame 5 lands in column 1, row 1, at left 8 +
// 648 = 656 and top 8 + 388 = 396.
void PlaceFrame(Image& sheet, const SheetLayout& layout, int32_t k, float progress, const uint8_t* frame,
                int32_t frameWidth, int32_t frameHeight, int32_t rowStride) {
  const int32_t column = k % layout.columns, row = k / layout.columns;
  const int32_t left = kSheetGap + column * (layout.cellWidth + kSheetGap);
  const int32_t top = kSheetGap + row * (layout.cellHeight + kSheetLabelHeight + kSheetGap);
  const int32_t s = layout.shrink;
  for (int32_t cy = 0; cy < layout.cellHeight; ++cy) {
    // The last block may be cut short: 1000 rows shrunk by 3 give 334 cell rows, the last
    // averaging row 999 alone. Cell sizes are rounded up, so no block is empty.
    const int32_t y0 = cy * s, y1 = std::min(frameHeight, y0 + s);
    for (int32_t cx = 0; cx < layout.cellWidth; ++cx) {
      const int32_t x0 = cx * s, x1 = std::min(frameWidth, x0 + s);
      unsigned sum[3] = {0, 0, 0};
      for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* p = frame + static_cast<size_t>(y) * static_cast<size_t>(rowStride) + static_cast<size_t>(x0) * 3;
        for (int32_t x = x0; x < x1; ++x, p += 3) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      const unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      uint8_t* out = sheet.at(left + cx, top + cy);
      // Adding half the count rounds to nearest: a sum of 14 over 9 pixels gives 2, not 1.
      for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>((sum[i] + count / 2) / count);
    }
  }
  // The longest label that fits the cell: number and progress, or less.
  char value[32];
  std::snprintf(value, sizeof value, "%.3f", static_cast<double>(progress));
  const std::string number = std::to_string(k);
  // Tried from longest to shortest; a cell too narrow even for the number gets no label.
  for (const std::string& label : {"FRAME " + number + "  " + value, number + "  " + value, number}) {
    if (TextWidth(label, 2) <= layout.cellWidth) {
      DrawText(sheet, left, top + layout.cellHeight + (kSheetLabelHeight - TextHeight(2)) / 2, label, 2, kLabel);
      break;
    }
  }
}
