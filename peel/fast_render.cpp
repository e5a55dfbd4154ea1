#include "fast_render.h"

#include <algorithm>
#include <cmath>

#include "band_kernel.h"
#include "peel_pixel.h"

namespace MIROL_PEEL_NAMESPACE {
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
  uint8_t* output;
  ptrdiff_t rowOffset;

  // Copies logical columns [from, to) of this row from one image.
  void Run(const uint8_t* image, int32_t from, int32_t to) const {
    if (from >= to) return;
    const int32_t storedFrom = layout.mirrorColumns ? layout.regionWidth - to : from;
    const ptrdiff_t at = rowOffset + static_cast<ptrdiff_t>(storedFrom) * MIROL_PIXEL_BYTES;
#if MIROL_PIXEL_BYTES == 4
    CopyPixels(output + at, image + at, static_cast<size_t>(to - from));
#elif MIROL_PIXEL_BYTES == 1
    std::memcpy(output + at, image + at, static_cast<size_t>(to - from));
#else
    std::memcpy(output + at, image + at, static_cast<size_t>(to - from) * 3);
#endif
  }
};

// Where the back face begins in a row's band [from, to): every column below
// the returned outsideTo surely has its back-face point outside the sheet,
// every column from insideFrom on surely inside. Probes a group at the
// guess, widens, then halves the gap between the two.
struct BackFaceSplit {
  int32_t outsideTo, insideFrom;
};

BackFaceSplit FindBackFace(const BandCall& band, const BandRow& row, int32_t from, int32_t to,
                           int32_t guess) {
  BackFaceSplit s{from, to};
  auto probe = [&](int32_t x0) {
    x0 = std::max(from, std::min(x0, to - kBandLanes));
    const int32_t n = std::min(kBandLanes, to - x0);
    const uint32_t lanes = (1u << n) - 1;
    const BackFaceStatus st = ProbeBackFace(band, row, x0);
    const uint32_t outside = st.outside & lanes, inside = st.inside & lanes;
    if (outside) s.outsideTo = std::max(s.outsideTo, x0 + 32 - __builtin_clz(outside));
    if (inside) s.insideFrom = std::min(s.insideFrom, x0 + __builtin_ctz(inside));
    return outside != 0 || inside != 0;
  };
  guess = std::max(from, std::min(guess, to - 1));
  probe(guess - kBandLanes / 2);
  for (int32_t step = kBandLanes; s.outsideTo == from && guess - step / 2 > from; step *= 2) {
    probe(guess - step);
  }
  for (int32_t step = kBandLanes; s.insideFrom == to && guess + step / 2 < to; step *= 2) {
    probe(guess + step);
  }
  while (s.insideFrom - s.outsideTo > 2 * kBandLanes) {
    if (!probe((s.outsideTo + s.insideFrom) / 2 - kBandLanes / 2)) break;
  }
  // Cannot happen, since the back face's point moves one way along the row;
  // should it, nothing is taken as settled.
  if (s.insideFrom < s.outsideTo) s = {from, to};
  return s;
}

// Where in a row's front face [from, to) the sheet pixels surely lie inside
// the square and the region: from the first such lane found probing from the
// left to the last found probing from the right, at doubling distances.
// Between two such lanes every lane is one (the front face's column rises
// and its row falls along the row). Empty (from == to) where none is found.
struct FrontInside {
  int32_t from, to;
};

FrontInside FindFrontInside(const BandCall& band, const BandRow& row, int32_t from, int32_t to) {
  if (to - from < kBandLanes) return {from, from};
  int32_t first = -1, last = -1;
  for (int32_t step = 0;; step = step == 0 ? kBandLanes : 2 * step) {
    const int32_t x0 = std::min(from + step, to - kBandLanes);
    const uint32_t bits = ProbeFrontInside(band, row, x0);
    if (bits != 0) {
      first = x0 + __builtin_ctz(bits);
      break;
    }
    if (x0 == to - kBandLanes) return {from, from};
  }
  for (int32_t step = 0;; step = step == 0 ? kBandLanes : 2 * step) {
    const int32_t x0 = std::max(to - kBandLanes - step, from);
    const uint32_t bits = ProbeFrontInside(band, row, x0);
    if (bits != 0) {
      last = x0 + 31 - __builtin_clz(bits);
      break;
    }
    if (x0 == from) break;
  }
  if (last < first) return {from, from};
  return {first, last + 1};
}

// A row's runs, in logical columns: the curl band [bandFrom, bandTo), where
// -2 curlRadius <= foldDistance <= 0; within it, from frontFrom on,
// foldDistance >= -curlRadius, so that the front face may be tried; and the
// first pass's uncovered run [uncovered, width).
struct RowRuns {
  int32_t uncovered, bandFrom, bandTo, frontFrom;
};

RowRuns FindRowRuns(const PeelGeometry& g, int32_t width, double rowTerm, double bracket) {
  const int32_t bandStart = std::max(g.peelStartColumn, 0);
  const double bandLimit = -2.0 * g.curlRadius;
  RowRuns r;
  r.uncovered = FirstTrue(0, width, PredictColumn(g, bracket, 0.0) + 1,
                          [&](int32_t x) { return Uncovered(g, rowTerm, x); });
  r.bandFrom = FirstTrue(bandStart, width, PredictColumn(g, bracket, bandLimit) + 1, [&](int32_t x) {
    return !(FoldDistance(g, bracket, x) < bandLimit);
  });
  r.bandTo = FirstTrue(r.bandFrom, width, r.uncovered,
                       [&](int32_t x) { return FoldDistance(g, bracket, x) > 0.0; });
  r.frontFrom = FirstTrue(r.bandFrom, r.bandTo, PredictColumn(g, bracket, -g.curlRadius) + 1,
                          [&](int32_t x) { return !(FoldDistance(g, bracket, x) < -g.curlRadius); });
  return r;
}

// A row's parts of the band, in column order: the front face, the part of it
// whose sheet pixels surely lie inside, the front face again, the undecided
// split, the back face. Part k is [cut[k], cut[k + 1]).
constexpr int kParts = 5;
constexpr BandPart kPartOf[kParts] = {BandPart::kFront, BandPart::kFrontInside, BandPart::kFront,
                                      BandPart::kAny, BandPart::kBack};
struct BandCuts {
  int32_t cut[kParts + 1];
};

// Draws the band in tiles of a few rows by a few dozen columns: the sheet
// points a tile reads lie close together in the outgoing image, so they stay
// in the cache, where a whole row's would not. Rows wait here until a stripe
// of them is complete (or Flush), and each tile is planned whole before any
// of it is drawn, so that its sheet pixels are fetched while the rest is
// worked out.
class BandTiler {
 public:
  explicit BandTiler(const BandCall& band) : band_(band) {}

  void Add(const BandRow& row, const BandCuts& cuts) {
    pending_[pendingCount_++] = {row, cuts};
    if (pendingCount_ == kStripeRows) Flush();
  }

  void Flush() {
    int32_t from = band_.width, to = 0;
    for (int32_t i = 0; i < pendingCount_; ++i) {
      from = std::min(from, pending_[i].cuts.cut[0]);
      to = std::max(to, pending_[i].cuts.cut[kParts]);
    }
    for (int32_t tile = from; tile < to; tile += kTileColumns) {
      const int32_t tileEnd = std::min(to, tile + kTileColumns);
      int32_t planned = 0;
      for (int32_t i = 0; i < pendingCount_; ++i) {
        const int32_t* cut = pending_[i].cuts.cut;
        for (int k = 0; k < kParts; ++k) {
          const int32_t a = std::max(cut[k], tile), b = std::min(cut[k + 1], tileEnd);
          if (a < b) planned += PlanBand(band_, pending_[i].row, kPartOf[k], a, b, plan_ + planned);
        }
      }
      DrawPlanned(band_, plan_, planned);
    }
    pendingCount_ = 0;
  }

 private:
  static constexpr int32_t kStripeRows = 16, kTileColumns = 64;
  struct PendingRow {
    BandRow row;
    BandCuts cuts;
  };
  const BandCall& band_;
  PendingRow pending_[kStripeRows];
  // A row's parts within a tile take at most kTileColumns / kBandLanes + kParts groups.
  PlannedGroup plan_[kStripeRows * (kTileColumns / kBandLanes + kParts)];
  int32_t pendingCount_ = 0;
};

}  // namespace

void RenderRows(const PeelGeometry& g, const CornerLayout& layout, int32_t backFaceMode,
                const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                bool started, bool fillOutgoing, BandKernel kernel) {
  const int32_t width = layout.regionWidth, height = layout.regionHeight;
  if (width <= 0 || height <= 0) return;
  // Rows 0..lastRow are walked by both passes; the rest keep the outgoing image.
  const int32_t lastRow = started ? std::min(g.peelRows, height - 1) : -1;
  // The lanes draw whole frames with the back of the sheet shaded; other
  // calls go pixel by pixel through the band.
  BandCall band{};
  if (started && fillOutgoing && backFaceMode != 0) {
    band = MakeBandCall(g, layout, firstImage, secondImage, output, kernel);
  }
  BandTiler tiler(band);
  int32_t lastSplit = -1, lastStep = 0;

  for (int32_t y = 0; y < height; ++y) {
    const RowWriter row{layout, output,
                        static_cast<ptrdiff_t>(layout.mirrorRows ? height - 1 - y : y) * layout.rowStride};
    if (y > lastRow) {
      if (fillOutgoing) row.Run(firstImage, 0, width);
      continue;
    }
    const double rowPos = RowPos(g, y);
    const double bracket = CurlBracket(g, rowPos);
    const RowRuns r = FindRowRuns(g, width, UncoverRowTerm(g, rowPos), bracket);

    // Outside the band, and where the band shows neither face: the outgoing
    // image before the uncovered run, the incoming one from it on.
    auto runs = [&](int32_t from, int32_t to) {
      if (from >= to) return;
      const int32_t split = std::min(std::max(r.uncovered, from), to);
      if (fillOutgoing) row.Run(firstImage, from, split);
      row.Run(secondImage, split, to);
    };
    runs(0, r.bandFrom);
    if (band.usable && r.bandFrom < r.bandTo) {
      const BandRow bandRow{BandEAtZero(g, band, bracket), rowPos, bracket, y, r.frontFrom, r.uncovered,
                            row.rowOffset};
      const int32_t guess = lastSplit < 0 ? r.bandFrom + (r.bandTo - r.bandFrom) / 2 : lastSplit + lastStep;
      const BackFaceSplit split = FindBackFace(band, bandRow, r.bandFrom, r.bandTo, guess);
      // Left of the split the back face is outside: nothing on the flat side
      // of the axis line, the front face beyond it.
      const int32_t flatTo = std::min(split.outsideTo, r.frontFrom);
      runs(r.bandFrom, flatTo);
      const FrontInside inside = FindFrontInside(band, bandRow, flatTo, split.outsideTo);
      tiler.Add(bandRow, {{flatTo, inside.from, inside.to, split.outsideTo, split.insideFrom, r.bandTo}});
      if (lastSplit >= 0) lastStep = split.insideFrom - lastSplit;
      lastSplit = split.insideFrom;
    } else {
      for (int32_t x = r.bandFrom; x < r.bandTo; ++x) {
        const CurlResult c = DecideCurlPixel(g, backFaceMode, width, height, rowPos, bracket, x, y);
        WriteBandPixel(c, layout, firstImage, secondImage, output, x, y, r.uncovered, fillOutgoing);
      }
    }
    runs(r.bandTo, width);
  }
  tiler.Flush();
}

}  // namespace mirol
