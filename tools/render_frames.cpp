/*
 * Copies two pictures into row-padded buffers and draws the transition between them on several
 * threads. RenderFrames hands out frame numbers under one mutex; each worker draws without the
 * lock, through RenderFrame and RenderFrameOf, then delivers. Workers share a RenderState, whose
 * first recorded failure ends them all.
 */
#include "render_frames.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "progress_bar.h"

SourceFrames MakeSourceFrames(const Image& first, const Image& second) {
  SourceFrames s;
  s.width = first.width;
  s.height = first.height;
  s.rowStride = mirol::PaddedRowStride(s.width);
  // The zero fill settles the padding, which the row copies never reach: width 3 copies 9 bytes
  // into a 12-byte row and leaves 3 zeros.
  s.first.assign(s.FrameBytes(), 0);
  s.second.assign(s.FrameBytes(), 0);
  const size_t rowBytes = static_cast<size_t>(s.width) * 3;
  for (int32_t y = 0; y < s.height; ++y) {
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(s.rowStride);
    std::memcpy(s.first.data() + at, first.at(0, y), rowBytes);
    std::memcpy(s.second.data() + at, second.at(0, y), rowBytes);
  }
  return s;
}

float FrameProgress(int32_t k, int32_t count) {
  return static_cast<float>(k) / static_cast<float>(count - 1);
}

void RenderFrame(const SourceFrames& sources, const PeelChoice& choice, float progress, uint8_t* output) {
  RenderFrameOf(sources.first.data(), sources.second.data(), sources.width, sources.height, choice, progress, output);
}

void RenderFrameOf(const uint8_t* first, const uint8_t* second, int32_t width, int32_t height,
                   const PeelChoice& choice, float progress, uint8_t* output) {
  const int32_t rowStride = mirol::PaddedRowStride(width);
  mirol::PeelRequest request;
  // Easing happens here, so callers pass the plain quotient, not an eased value.
  request.progress = Eased(choice.easing, progress);
  request.reverse = choice.reverse;
  request.corner = choice.corner;
  request.style = choice.smooth ? mirol::Style::kSmooth : mirol::Style::kExact;
  request.shadow = choice.shadow;
  request.aimed = choice.aimed;
  request.angle = choice.angle;
  request.radius = choice.radius;
  mirol::DrawFrame(request, mirol::SourceView{first, width, height, rowStride, 3},
                   mirol::SourceView{second, width, height, rowStride, 3},
                   mirol::FrameView{output, width, height, rowStride, 3});
}

namespace {

// What the render threads share: the next frame to take, the next frame to
// deliver (in order mode) and the first failure.
struct RenderState {
  std::mutex mutex;
  std::condition_variable delivered;
  int32_t nextToTake = 0;
  int32_t nextToDeliver = 0;
  bool failed = false;
  std::string error;
};

}  // namespace

bool RenderFrames(const SourceFrames& sources, const PeelChoice& choice, int32_t count, int jobs,
                  bool inOrder, const std::atomic<bool>& stop, ProgressBar& progress,
                  const DeliverFrame& deliver, std::string& error) {
  RenderState state;
  auto worker = [&]() {
    std::vector<uint8_t> output(sources.FrameBytes());
    for (;;) {
      int32_t k;
      {
        std::lock_guard<std::mutex> lock(state.mutex);
        // Test and increment share one lock, so no frame is taken twice. Numbers go out in rising
        // order, so the frame due next always has a worker and the wait below ends.
        if (state.failed || state.nextToTake >= count || stop) return;
        k = state.nextToTake++;
      }
      RenderFrame(sources, choice, FrameProgress(k, count), output.data());
      if (inOrder) {
        std::unique_lock<std::mutex> lock(state.mutex);
        // Frame 3 finished early sleeps here until 2 is delivered. The turn, not the mutex, keeps
        // in-order deliveries apart, as deliver runs unlocked.
        state.delivered.wait(lock, [&] { return state.failed || state.nextToDeliver == k; });
        if (state.failed) return;
      }
      std::string reason;
      const bool ok = !stop && deliver(k, output.data(), reason);
      {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!ok && !state.failed) {
          state.failed = true;
          state.error = stop ? "interrupted" : reason;
        }
        if (inOrder) ++state.nextToDeliver;
      }
      // Waiters need different frame numbers, so waking just one could pick the wrong thread and
      // stall the rest.
      if (inOrder) state.delivered.notify_all();
      if (!ok) return;
      progress.Step();
    }
  };
  // The calling thread is also a worker: 8 jobs for 3 frames start two extra threads.
  const int threads = std::max(1, std::min(jobs, count));
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  // Workers that see stop before taking a frame leave without recording a failure, so it is
  // recorded here.
  if (!state.failed && stop) {
    state.failed = true;
    state.error = "interrupted";
  }
  if (state.failed) error = state.error;
  return !state.failed;
}
