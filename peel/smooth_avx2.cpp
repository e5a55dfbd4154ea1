// The smooth style's row loop with AVX2 (this file is compiled with -mavx2),
// chosen at run time where the processor has it: one register for each group
// of eight lanes. Nothing here runs before that choice.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "smooth_filter.h"

namespace mirol {
namespace smooth {
namespace avx2 {
// Internal to this build: its own copy of every helper, for its own
// instruction set.
namespace {

#include "smooth_lanes.h"
#include "smooth_avx2_policy.h"
#include "smooth_points.h"
#include "smooth_rows_impl.h"

}  // namespace
}  // namespace avx2

__attribute__((flatten)) void RenderRowsAvx2(const Frame& f, Workspace& w) { avx2::RenderRowsOf<avx2::Avx2>(f, w); }

}  // namespace smooth
}  // namespace mirol
