// The renderer row by row: each row's uncovered run and curl band are found
// by search with the exact per-pixel tests, runs are copied whole, and only
// the band's pixels are decided one by one.
#pragma once

#include "band_kernel.h"
#include "render_peel.h"

namespace MIROL_PEEL_NAMESPACE {

// Draws the region. started is false for a peel rectangle without a column
// (nothing is drawn). With fillOutgoing, every pixel no pass draws is taken
// from firstImage; without it, such pixels are left as they are.
// kernel chooses the build of the band's lanes (the tests try each).
void RenderRows(const PeelGeometry& g, const CornerLayout& layout, int32_t backFaceMode,
                const uint8_t* firstImage, const uint8_t* secondImage, uint8_t* output,
                bool started, bool fillOutgoing, BandKernel kernel = BandKernel::kBest);

}  // namespace mirol
