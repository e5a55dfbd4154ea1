/*
 * Start resets the counters and draws the empty bar, Step counts frames under the mutex, and
 * Finish or Abandon ends the display. Once shown is false, those three calls return without
 * printing.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>
#include <string>

void ProgressBar::Start(int32_t frames, bool wanted) {
  shown = wanted && isatty(STDERR_FILENO) == 1;
  total = frames;
  done = 0;
  start = lastDrawn = std::chrono::steady_clock::now();
  if (shown) Draw();
}

void ProgressBar::Step() {
  if (!shown) return;
  std::lock_guard<std::mutex> lock(mutex);
  ++done;
  const auto now = std::chrono::steady_clock::now();
  // The last frame skips the 100 ms limit, so the bar still reaches its full state.
  if (done < total && now - lastDrawn < std::chrono::milliseconds(100)) return;
  lastDrawn = now;
  Draw();
}

void ProgressBar::Finish() {
  if (!shown) return;
  std::lock_guard<std::mutex> lock(mutex);
  Draw();
  std::fputc('\n', stderr);
  shown = false;
}

void ProgressBar::Abandon() {
  if (!shown) return;
  std::lock_guard<std::mutex> lock(mutex);
  std::fputs("\r\033[K", stderr);
  shown = false;
}

void ProgressBar::Draw() {
  constexpr int kCells = 30;
  // The product is taken in 64 bits so that large frame counts cannot overflow. 45 of 90 frames
  // fill 15 cells; a total of zero fills all 30.
  const int filled = total > 0 ? static_cast<int>(int64_t{kCells} * done / total) : kCells;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kCells - filled), '.');
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rate = seconds > 0 && done > 0 ? done / seconds : 0.0;
  char left[32] = "--:--";
  if (rate > 0) {
    const long remaining = static_cast<long>((total - done) / rate + 0.5);
    std::snprintf(left, sizeof left, "%ld:%02ld", remaining / 60, remaining % 60);
  }
  // The trailing escape clears leftovers of a longer previous line.
  std::fprintf(stderr, "\r[%s] %d/%d frames  %.1f fps  %s left\033[K", bar.c_str(), done, total, rate, left);
  std::fflush(stderr);
}
