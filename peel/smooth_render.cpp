// The smooth style's entries: the frame's constants (smooth_filter.h), the
// choice of the row loop's build, once per process, and pictures too small
// for the pairs' reads (10) drawn from padded copies.
#include "smooth_render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "render_peel.h"
#include "smooth_filter.h"
#include "smooth_testing.h"

// AddressSanitizer keeps the frames of its stacks for use after return
// 32-byte aligned, and the AVX-512 code keeps 64-byte registers on its
// stack: under it the AVX2 code is the best.
#if defined(__SANITIZE_ADDRESS__)
#define MIROL_SMOOTH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIROL_SMOOTH_ASAN 1
#endif
#endif

namespace mirol {

namespace {

// Builds of the row loop: on x86-64, AVX2 and AVX-512 besides the portable
// one (MIROL_SMOOTH_X86, set by CMake), each run only where the processor
// has what it was compiled for.
bool HasAvx2() {
#if defined(MIROL_SMOOTH_X86)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

bool HasAvx512() {
#if defined(MIROL_SMOOTH_X86) && !defined(MIROL_SMOOTH_ASAN)
  static const bool has = HasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has;
#else
  return false;
#endif
}

SmoothCode BestCode() {
  return HasAvx512() ? SmoothCode::kAvx512 : HasAvx2() ? SmoothCode::kAvx2 : SmoothCode::kPortable;
}

// Logical row y copied whole from the first picture; 4-byte pixels with
// their alpha byte written as 255.
void CopyRowOf(const smooth::Frame& f, int32_t y) {
  const int32_t lo = f.stepX > 0 ? 0 : f.width - 1;
  const ptrdiff_t at = static_cast<ptrdiff_t>(f.base) + static_cast<ptrdiff_t>(lo) * f.stepX +
                       static_cast<ptrdiff_t>(y) * f.stepY;
  if (f.pixelBytes == 3) {
    std::memcpy(f.output + at, f.first + at, static_cast<size_t>(f.width) * 3);
    return;
  }
  for (int32_t x = 0; x < f.width; ++x) {
    std::memcpy(f.output + at + 4 * x, f.first + at + 4 * x, 3);
    f.output[at + 4 * x + 3] = 255;
  }
}

// The tap tables and the pairs' last corner for a frame whose sheet is
// placed, and its rows drawn with the build `code`.
void DrawPlacedFrame(SmoothCode code, smooth::Frame& f) {
  const auto single = [](double value) { return static_cast<float>(value); };
  f.lastPairU = single(std::max(0.0, f.width - 1.002));
  f.lastPairV = single(std::max(0.0, f.height - 1.002));
  f.lastFixedX = static_cast<int32_t>(f.lastPairU * smooth::kFixedOne);
  f.lastFixedY = static_cast<int32_t>(f.lastPairV * smooth::kFixedOne);
  smooth::MakeLineTaps(f);
  smooth::Workspace w(f.width);
  switch (code) {
#if defined(MIROL_SMOOTH_X86)
    case SmoothCode::kAvx512: smooth::RenderRowsAvx512(f, w); return;
    case SmoothCode::kAvx2: smooth::RenderRowsAvx2(f, w); return;
#endif
    default: smooth::RenderRowsPortable(f, w); return;
  }
}

// Draws stored rows [rowFrom, rowTo) of the frame with the row loop's
// build `code`, which runs on this processor: the corner's geometry, or
// with aim the aimed one (smooth_render.h).
void RenderFrame(SmoothCode code, int32_t pixelBytes, const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                 int32_t regionWidth, int32_t regionHeight, int32_t rowStride, float peelPercent,
                 float curlDegrees, int32_t peelCorner, float shadow, int32_t rowFrom,
                 int32_t rowTo, const SmoothAim* aim) {
  smooth::AimedSheet aimed{};
  if (aim != nullptr) {
    aimed = smooth::AimSheet(*aim, regionWidth, regionHeight, peelPercent, curlDegrees, peelCorner);
    peelCorner = aimed.peelCorner;
  }
  const CornerLayout layout = MakeCornerLayout(peelCorner, regionWidth, regionHeight, rowStride);
  const PeelGeometry g = SetUpPeel(regionWidth, regionHeight, peelPercent, curlDegrees);
  smooth::Frame f{};
  f.width = regionWidth;
  f.pixelBytes = pixelBytes;
  f.height = regionHeight;
  // Logical rows run from the peel's corner: from the bottom when mirrored.
  f.rowFrom = layout.mirrorRows ? regionHeight - rowTo : rowFrom;
  f.rowTo = layout.mirrorRows ? regionHeight - rowFrom : rowTo;
  f.first = firstImage;
  f.second = secondImage;
  f.output = output;
  f.stepX = layout.mirrorColumns ? -pixelBytes : pixelBytes;
  f.stepY = layout.mirrorRows ? -rowStride : rowStride;
  f.base = (layout.mirrorColumns ? (regionWidth - 1) * pixelBytes : 0) +
           (layout.mirrorRows ? (regionHeight - 1) * rowStride : 0);
  // A pair's right pixel is stepX on, or the same pixel in a region one
  // pixel wide.
  const int32_t pairRight = regionWidth > 1 ? f.stepX : 0;
  f.pairDown = regionHeight > 1 ? f.stepY : 0;
  f.rightFirst = pairRight < 0;
  f.pairBase = f.base + std::min(pairRight, 0);
  f.lastPairStart = (regionHeight - 1) * rowStride + pixelBytes * regionWidth - 8;
  const float strength = std::isnan(shadow) ? 0.0f : std::max(0.0f, std::min(1.0f, shadow));
  if (aim != nullptr) {
    smooth::PlaceAimedSheet(f, aimed, strength);
    DrawPlacedFrame(code, f);
    return;
  }

  // The peel rectangle before the exact renderer truncates it to whole pixels.
  f.bottom = (0.01 * g.peelExtent) * regionHeight;
  f.left = (g.peelExtent * -0.01 + 1.0) * regionWidth;
  f.right = regionWidth;
  const double halfWidth = 0.5 * (f.right - f.left), halfHeight = 0.5 * f.bottom;
  if (!(halfWidth > 0.0) || !(halfHeight > 0.0) || !(g.curlRadius > 0.0)) {
    // A peel that has not started yet.
    for (int32_t y = f.rowFrom; y < f.rowTo; ++y) CopyRowOf(f, y);
    return;
  }
  f.radius = g.curlRadius;
  f.band = 2.0 * g.curlRadius;
  f.shadowed = strength > 0.0f;
  f.shadow = smooth::ShadowCurveFor(g.curlRadius, strength);
  // foldDistance = colPos sinFold + (1 - rowPos) cosFold - sinFold.
  f.fdU = g.sinFold / halfWidth;
  f.fdV = -g.cosFold / halfHeight;
  f.fdAt0 = -f.left * f.fdU - 2.0 * g.sinFold + 2.0 * g.cosFold;
  const auto single = [](double value) { return static_cast<float>(value); };
  f.rules = smooth::PointRules{single(f.fdU),         single(f.fdV),
                       single(f.fdAt0),       single(f.left),
                       single(f.right),       single(f.bottom),
                       single((1.0 - kEdgeStrip) * halfHeight),
                       single(regionWidth),   single(regionHeight),
                       single(f.radius),      single(1.0 / g.curlRadius),
                       single(f.band),        single(g.sinFold * halfWidth),
                       single(-g.cosFold * halfHeight), single(f.right)};
  DrawPlacedFrame(code, f);
}

}  // namespace

// Pictures of fewer bytes than this are drawn from padded copies.
constexpr ptrdiff_t kSmallPicture = 8;

namespace {

void RenderRowsWith(SmoothCode code, int32_t pixelBytes, const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                    int32_t regionWidth, int32_t regionHeight, int32_t rowStride, float peelPercent,
                    float curlDegrees, int32_t peelCorner, float shadow, int32_t firstRow, int32_t rowCount,
                    const SmoothAim* aim = nullptr) {
  if (regionWidth <= 0 || regionHeight <= 0) return;
  const int32_t rowFrom = std::max(0, firstRow);
  const int32_t rowTo = static_cast<int32_t>(
      std::min<int64_t>(regionHeight, static_cast<int64_t>(firstRow) + std::max(0, rowCount)));
  if (rowFrom >= rowTo) return;
  const ptrdiff_t pictureBytes = static_cast<ptrdiff_t>(regionHeight - 1) * rowStride + pixelBytes * regionWidth;
  if (pictureBytes < kSmallPicture) {
    // The taps read pixels 8 bytes at a time, and never past the picture;
    // a picture of fewer bytes is drawn from padded copies.
    uint8_t first[2 * kSmallPicture] = {}, second[2 * kSmallPicture] = {}, out[2 * kSmallPicture] = {};
    const auto rows = [&](uint8_t* to, const uint8_t* from, int32_t rowBegin, int32_t rowEnd) {
      for (int32_t y = rowBegin; y < rowEnd; ++y)
        std::memcpy(to + y * rowStride, from + y * rowStride, static_cast<size_t>(pixelBytes * regionWidth));
    };
    rows(first + kSmallPicture, firstImage, 0, regionHeight);
    rows(second + kSmallPicture, secondImage, 0, regionHeight);
    RenderFrame(code, pixelBytes, first + kSmallPicture, second + kSmallPicture, out + kSmallPicture, regionWidth, regionHeight,
                rowStride, peelPercent, curlDegrees, peelCorner, shadow, rowFrom, rowTo, aim);
    rows(output, out + kSmallPicture, rowFrom, rowTo);
    return;
  }
  RenderFrame(code, pixelBytes, firstImage, secondImage, output, regionWidth, regionHeight, rowStride, peelPercent,
              curlDegrees, peelCorner, shadow, rowFrom, rowTo, aim);
}

}  // namespace

void RenderSmoothPeelRows(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                          int32_t regionWidth, int32_t regionHeight, int32_t rowStride,
                          float peelPercent, float curlDegrees, int32_t peelCorner, float shadow,
                          int32_t firstRow, int32_t rowCount, int32_t pixelBytes) {
  RenderRowsWith(BestCode(), pixelBytes, firstImage, secondImage, output, regionWidth, regionHeight, rowStride,
                 peelPercent, curlDegrees, peelCorner, shadow, firstRow, rowCount);
}

bool SmoothCodeRuns(SmoothCode code) {
  switch (code) {
    case SmoothCode::kBest:
    case SmoothCode::kPortable: return true;
    case SmoothCode::kAvx2: return HasAvx2();
    case SmoothCode::kAvx512: return HasAvx512();
  }
  return false;
}

bool RenderSmoothPeelRowsWith(SmoothCode code, const uint8_t* firstImage, const uint8_t* secondImage,
                              uint8_t* output, int32_t regionWidth, int32_t regionHeight, int32_t rowStride,
                              float peelPercent, float curlDegrees, int32_t peelCorner, float shadow,
                              int32_t firstRow, int32_t rowCount, int32_t pixelBytes) {
  if (!SmoothCodeRuns(code)) return false;
  RenderRowsWith(code == SmoothCode::kBest ? BestCode() : code, pixelBytes, firstImage, secondImage, output, regionWidth,
                 regionHeight, rowStride, peelPercent, curlDegrees, peelCorner, shadow, firstRow, rowCount);
  return true;
}

void RenderSmoothAimedRows(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                           int32_t regionWidth, int32_t regionHeight, int32_t rowStride, float peelPercent,
                           float curlDegrees, int32_t peelCorner, float shadow, const SmoothAim& aim,
                           int32_t firstRow, int32_t rowCount, int32_t pixelBytes) {
  RenderRowsWith(BestCode(), pixelBytes, firstImage, secondImage, output, regionWidth, regionHeight, rowStride,
                 peelPercent, curlDegrees, peelCorner, shadow, firstRow, rowCount, &aim);
}

bool RenderSmoothAimedRowsWith(SmoothCode code, const uint8_t* firstImage, const uint8_t* secondImage,
                               uint8_t* output, int32_t regionWidth, int32_t regionHeight, int32_t rowStride,
                               float peelPercent, float curlDegrees, int32_t peelCorner, float shadow,
                               const SmoothAim& aim, int32_t firstRow, int32_t rowCount, int32_t pixelBytes) {
  if (!SmoothCodeRuns(code)) return false;
  RenderRowsWith(code == SmoothCode::kBest ? BestCode() : code, pixelBytes, firstImage, secondImage, output,
                 regionWidth, regionHeight, rowStride, peelPercent, curlDegrees, peelCorner, shadow, firstRow,
                 rowCount, &aim);
  return true;
}

void RenderSmoothPeel(const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                      int32_t regionWidth, int32_t regionHeight, int32_t rowStride,
                      float peelPercent, float curlDegrees, int32_t peelCorner, float shadow,
                      int32_t pixelBytes) {
  RenderSmoothPeelRows(firstImage, secondImage, output, regionWidth, regionHeight, rowStride,
                       peelPercent, curlDegrees, peelCorner, shadow, 0, regionHeight, pixelBytes);
}


}  // namespace mirol
