// The frame's tap tables (smooth_filter.h, 4 to 6), made once per call.
#include <algorithm>
#include <cmath>
#include <vector>

#include "smooth_filter.h"

namespace mirol {
namespace smooth {
namespace {

// Appends a list of taps, padded with taps of weight 0 at the pixel's
// centre to a whole number of lane groups.
void AddList(PointTable& table, const std::vector<float>& du, const std::vector<float>& dv,
             const std::vector<float>& weight) {
  table.start.push_back(static_cast<int32_t>(table.du.size()));
  const size_t padded = (du.size() + kLanes - 1) / kLanes * kLanes;
  table.size.push_back(static_cast<int32_t>(padded));
  double total = 0.0;
  for (size_t i = 0; i < padded; ++i) {
    table.du.push_back(i < du.size() ? du[i] : 0.5f);
    table.dv.push_back(i < du.size() ? dv[i] : 0.5f);
    table.weight.push_back(i < du.size() ? static_cast<float>(std::lround(weight[i] * kTapWeight)) : 0.0f);
    total += static_cast<double>(table.weight.back());
  }
  table.inverseTotal.push_back(total > 0.0 ? static_cast<float>(1.0 / (total * kPairWeight)) : 0.0f);
}

// The second moment of the density on [-1/2, 1/2] that is flat up to
// |a| = b and falls linearly to 0 at 1/2 (b from 0, a triangle, to 1/2, flat).
double TrapezoidSpread(double b) {
  const double h = 0.5;
  if (h - b < 1e-9) return 1.0 / 12.0;
  // Twice the flat part's and the sloping part's moments, over the area.
  const double flatPart = b * b * b / 3.0;
  const double slopePart = (h * h * h * h / 12.0 - h * b * b * b / 3.0 + b * b * b * b / 4.0) / (h - b);
  return 2.0 * (flatPart + slopePart) / (h + b);
}

}  // namespace

// The taps for n up to kMostLineTaps: n taps along the fold's normal
// through the pixel's centre, evenly in foldDistance, and foldDistance is
// fdU u + fdV v for every pixel alike, so their positions and weights are the
// frame's, not the pixel's. A tap's weight is the density of foldDistance
// over the pixel's square: a trapezoid, flat in the middle.
void MakeLineTaps(Frame& f) {
  const double au = std::fabs(f.fdU), av = std::fabs(f.fdV);
  const double reach = au + av;
  const double flat = 0.5 * std::fabs(au - av);
  const double scale = reach / (f.fdU * f.fdU + f.fdV * f.fdV);
  f.alongDown = static_cast<float>(0.5 * scale * (f.fdU + f.fdV));
  f.alongUp = static_cast<float>(0.5 * scale * (f.fdU - f.fdV));
  f.footprint2 = static_cast<float>(reach * scale);
  InterpolatedTaps& t = f.interpolated;
  t = InterpolatedTaps{};
  for (int n = 0; n <= kMostLineTaps; ++n) {
    std::vector<float> du, dv, weights;
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
      const double at = (i + 0.5) / n - 0.5;
      const double along = std::fabs(at) * reach;
      const double weight = std::max(0.0, along <= flat ? 1.0 : (0.5 * reach - along) / (0.5 * reach - flat));
      const double u = at * scale * f.fdU, v = at * scale * f.fdV;
      du.push_back(static_cast<float>(0.5 + u));
      dv.push_back(static_cast<float>(0.5 + v));
      weights.push_back(static_cast<float>(weight));
      if (n <= kMostInterpolatedTaps) {
        const int k = n * kMostInterpolatedTaps + i;
        t.at[k] = static_cast<float>(at);
        t.weight[k] = static_cast<int32_t>(std::lround(weight * kTapWeight));
        total += static_cast<double>(t.weight[k]);
      }
    }
    if (n <= kMostInterpolatedTaps && total > 0.0) {
      t.inverseTotal[n] = static_cast<float>(1.0 / (total * kPairWeight));
      // The interpolated taps are spread so that their second moment is
      // the trapezoid's: a few taps sampled at their midpoints would come
      // out narrower.
      double spread = 0.0;
      for (int i = 0; i < n; ++i) {
        const int k = n * kMostInterpolatedTaps + i;
        spread += t.weight[k] * static_cast<double>(t.at[k]) * t.at[k];
      }
      spread /= total;
      if (spread > 0.0) {
        const double widen = std::sqrt(TrapezoidSpread(std::min(0.5, flat / reach)) / spread);
        for (int i = 0; i < n; ++i) t.at[n * kMostInterpolatedTaps + i] *= static_cast<float>(widen);
      }
    }
    AddList(f.lineTaps, du, dv, weights);
  }
  std::vector<float> du, dv, weights;
  for (int i = 0; i < kEdgeSamples; ++i) {
    // Rows in the order 0, 5, 2, 7, 4, 1, 6, 3 of eight: spread over the square.
    du.push_back(static_cast<float>((i + 0.5) / kEdgeSamples));
    dv.push_back(static_cast<float>((i * 5 % kEdgeSamples + 0.5) / kEdgeSamples));
    weights.push_back(1.0f);
  }
  AddList(f.grids, du, dv, weights);
  du.clear(), dv.clear(), weights.clear();
  for (int j = 0; j < kFineGrid; ++j)
    for (int i = 0; i < kFineGrid; ++i) {
      du.push_back(static_cast<float>((i + 0.5) / kFineGrid));
      dv.push_back(static_cast<float>((j + 0.5) / kFineGrid));
      weights.push_back(1.0f);
    }
  AddList(f.grids, du, dv, weights);
}

}  // namespace smooth
}  // namespace mirol
