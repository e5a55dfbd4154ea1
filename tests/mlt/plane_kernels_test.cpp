// The renderer built for YUV planes (one byte a pixel; compiled once for
// luma and once, with MIROL_CHROMA_PLANE, for chroma): the band's portable
// lanes and its AVX2 lanes draw the same bytes as the renderer's own choice,
// whose frames the per-pixel YUV rendering holds (peel_frames_test.cpp).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "band_kernel.h"
#include "fast_render.h"
#include "render_peel.h"

#if defined(MIROL_CHROMA_PLANE)
#define MIROL_PLANE_SUITE ChromaPlaneKernels
#else
#define MIROL_PLANE_SUITE LumaPlaneKernels
#endif

namespace {

namespace plane = MIROL_PEEL_NAMESPACE;

std::vector<uint8_t> Draw(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second,
                          int32_t w, int32_t h, int32_t stride, float percent, int32_t corner,
                          plane::BandKernel kernel) {
  std::vector<uint8_t> out(first.size(), 0x5A);
  const plane::PeelGeometry g = plane::SetUpPeel(w, h, percent, percent + 70.0f);
  plane::RenderRows(g, plane::MakeCornerLayout(corner, w, h, stride), 1, first.data(),
                    second.data(), out.data(), g.peelColumns >= 1, true, kernel);
  return out;
}

TEST(MIROL_PLANE_SUITE, EveryLaneBuildDrawsTheSameSamples) {
  std::vector<plane::BandKernel> kernels{plane::BandKernel::kPortable};
  if (plane::HasAvx2()) kernels.push_back(plane::BandKernel::kAvx2);
  std::mt19937 rng(81);
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1},   {7, 3},   {35, 20},
                                               {64, 36}, {97, 61}, {960, 540}};
  for (const auto& [w, h] : sizes) {
    const int32_t stride = w + 3;  // bytes after each row that must stay as they are
    std::vector<uint8_t> first(static_cast<size_t>(stride) * h), second(first.size());
    for (auto& b : first) b = static_cast<uint8_t>(rng());
    for (auto& b : second) b = static_cast<uint8_t>(rng());
    for (float percent : {0.5f, 13.0f, 36.0f, 50.0f, 77.0f, 99.9f})
      for (int32_t corner = 1; corner <= 4; ++corner) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " percent " +
                     std::to_string(percent) + " corner " + std::to_string(corner));
        const std::vector<uint8_t> want =
            Draw(first, second, w, h, stride, percent, corner, plane::BandKernel::kBest);
        std::vector<uint8_t> entry(first.size(), 0x5A);
        plane::RenderPeelAndFill(first.data(), second.data(), entry.data(), w, h, 1, 1, percent,
                                 percent + 70.0f, stride, corner);
        ASSERT_EQ(entry, want) << "the entry";
        for (plane::BandKernel kernel : kernels)
          ASSERT_EQ(Draw(first, second, w, h, stride, percent, corner, kernel), want)
              << (kernel == plane::BandKernel::kAvx2 ? "AVX2" : "portable") << " lanes";
      }
  }
}

}  // namespace
