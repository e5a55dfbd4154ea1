#include "fast_render.h"

#include <algorithm>
#include <cmath>

#include "peel_pixel.h"

namespace mirol {
namespace {

// First x in [lo, hi) for which pred holds, or hi if none; pred must be
// false then true along x. The search starts at hint and widens from there,
// so a good hint costs two evaluations.
template <typename Pred>
int32_t FirstTrue(int32_t lo, int32_t hi, int32_t hint, Pred pred) {
  if (lo >= hi) return hi;
  hint = std::min(std::max(hint, lo), hi - 1);
  int32_t a, b;  // the answer lies in [a, b] and pred(b) holds
  if (pred(hint)) {
    a = lo;
    b = hint;
    for (int64_t step = 1;; step *= 2) {
      const int64_t probe = static_cast<int64_t>(b) - step;
      if (probe < lo) break;
      if (!pred(static_cast<int32_t>(probe))) {
        a = static_cast<int32_t>(probe) + 1;
        break;
      }
      b = static_cast<int32_t>(probe);
    }
  } else {
    a = hint + 1;
    for (int64_t step = 1;; step *= 2) {
      const int32_t probe = static_cast<int32_t>(std::min<int64_t>(hi - 1, hint + step));
      if (pred(probe)) {
        b = probe;
        break;
      }
      if (probe == hi - 1) return hi;
      a = probe + 1;
    }
  }
  while (a < b) {
    const int32_t mid = a + (b - a) / 2;
    if (pred(mid)) {
      b = mid;
    } else {
      a = mid + 1;
    }
  }
  return a;
}

// Where foldDistance reaches `level` along a row, by the straight-line form
// of colPos: a starting point for the exact search.
int32_t PredictColumn(const PeelGeometry& g, double bracket, double level) {
  const double colPos = (level - bracket) / g.sinFold;
  const double x = g.peelStartColumn + (colPos + 1.0) * 0.5 * (g.peelColumns - 1);
  if (!(x > -1e9)) return -1000000000;
  if (!(x < 1e9)) return 1000000000;
  return static_cast<int32_t>(std::floor(x));
}

struct RowWriter {
  const CornerLayout& layout;
  const uint8_t* firstImage;
  const uint8_t* secondImage;
  uint8_t* output;
  ptrdiff_t rowOffset;

  // Copies logical columns [from, to) of this row from one image.
  void Run(const uint8_t* image, int32_t from, int32_t to) const {
    if (from >= to) return;
    const int32_t storedFrom = layout.mirrorColumns ? layout.regionWidth - to : from;
    const ptrdiff_t at = rowOffset + static_cast<ptrdiff_t>(storedFrom) * layout.bytesPerPixel;
    std::memcpy(output + at, image + at, static_cast<size_t>(to - from) * 3);
  }
  uint8_t* Pixel(int32_t x) const {
    const int32_t stored = layout.mirrorColumns ? layout.regionWidth - 1 - x : x;
    return output + rowOffset + static_cast<ptrdiff_t>(stored) * layout.bytesPerPixel;
  }
};

}  // namespace

void RenderRows(const PeelGeometry& g, const CornerLayout& layout, int32_t backFaceMode,
                const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                bool started, bool fillOutgoing) {
  const int32_t width = layout.regionWidth, height = layout.regionHeight;
  if (width <= 0 || height <= 0) return;
  // Rows 0..lastRow are walked by both passes; the rest keep the outgoing image.
  const int32_t lastRow = started ? std::min(g.peelRows, height - 1) : -1;
  const int32_t bandStart = std::max(g.peelStartColumn, 0);
  const double bandLimit = -2.0 * g.curlRadius;
  int32_t hintUncovered = 0, hintBand = 0;

  for (int32_t y = 0; y < height; ++y) {
    const RowWriter row{layout, firstImage, secondImage, output,
                        static_cast<ptrdiff_t>(layout.mirrorRows ? height - 1 - y : y) * layout.rowStride};
    if (y > lastRow) {
      if (fillOutgoing) row.Run(firstImage, 0, width);
      continue;
    }
    const double rowPos = RowPos(g, y);
    const double rowTerm = -(rowPos * g.cosFold);
    const double bracket = CurlBracket(g, rowPos);

    // The uncovered run [uncovered, width) of the first pass.
    hintUncovered = PredictColumn(g, bracket, 0.0) + 1;
    const int32_t uncovered =
        FirstTrue(0, width, hintUncovered, [&](int32_t x) { return Uncovered(g, rowTerm, x); });
    // The curl band [bandFrom, bandTo): -2 curlRadius <= foldDistance <= 0.
    hintBand = PredictColumn(g, bracket, bandLimit) + 1;
    const int32_t bandFrom = FirstTrue(bandStart, width, hintBand, [&](int32_t x) {
      return !(FoldDistance(g, bracket, x) < bandLimit);
    });
    const int32_t bandTo = FirstTrue(bandFrom, width, uncovered, [&](int32_t x) {
      return FoldDistance(g, bracket, x) > 0.0;
    });

    // Outside the band: the outgoing image before the uncovered run, the
    // incoming one from it on.
    auto runs = [&](int32_t from, int32_t to) {
      const int32_t split = std::min(std::max(uncovered, from), to);
      if (fillOutgoing) row.Run(firstImage, from, split);
      row.Run(secondImage, split, to);
    };
    runs(0, bandFrom);
    for (int32_t x = bandFrom; x < bandTo; ++x) {
      const CurlResult r = DecideCurlPixel(g, backFaceMode, width, height, rowPos, bracket, x, y);
      if (r.kind != CurlResult::kNothing) {
        ApplyCurlResult(r, layout, firstImage, secondImage, row.Pixel(x));
      } else if (x >= uncovered) {
        CopyPixel(row.Pixel(x), secondImage + (row.Pixel(x) - output));
      } else if (fillOutgoing) {
        CopyPixel(row.Pixel(x), firstImage + (row.Pixel(x) - output));
      }
    }
    runs(bandTo, width);
  }
}

}  // namespace mirol
