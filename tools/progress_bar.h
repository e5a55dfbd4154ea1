// A progress bar on standard error: frames done of total, frames per second
// and time left, redrawn in place at most ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

struct ProgressBar {
  bool shown = false;
  int32_t total = 0;
  int32_t done = 0;
  std::chrono::steady_clock::time_point start, lastDrawn;
  std::mutex mutex;

  // Shown only when wanted and standard error is a terminal.
  void Start(int32_t frames, bool wanted);
  void Step();    // one more frame done; thread-safe
  void Finish();  // final state and a newline
  void Abandon(); // clears the line, leaving room for an error message

 private:
  void Draw();
};
