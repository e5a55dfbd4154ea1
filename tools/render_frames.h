// Rendering the transition's frames through the frame interface (frame.h),
// over 24-bit frames in the module's layout (rows padded to 4 bytes), the
// whole frame at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "easing.h"
#include "frame.h"
#include "image.h"


// The two source frames in the host's layout; read by every render thread,
// written by none.
struct SourceFrames {
  int32_t width = 0, height = 0;
  int32_t rowStride = 0;  // 3 * width rounded up to a multiple of 4
  std::vector<uint8_t> first, second;
  size_t FrameBytes() const { return static_cast<size_t>(rowStride) * static_cast<size_t>(height); }
};

// Both pictures must have the same size.
SourceFrames MakeSourceFrames(const Image& first, const Image& second);

struct PeelChoice {
  mirol::Corner corner = mirol::kDefaultCorner;
  bool reverse = false;
  bool smooth = false;   // the smooth style instead of the module's exact frame
  float shadow = mirol::kDefaultShadow;  // the smooth style's shadow, 0 to 1
  // The smooth style aimed (frame.h's PeelRequest): an angle in degrees
  // instead of the corner's direction, a radius (a fraction of the
  // diagonal, 0 for the module's curl).
  bool aimed = false;
  float angle = 0.0f;
  float radius = 0.0f;
  Easing easing;  // applied to every frame's progress, in either style
};

// Frame k of count (count >= 2): progress is the single-precision quotient
// k / (count - 1), so frame 0 is exactly 0 and the last exactly 1.
float FrameProgress(int32_t k, int32_t count);

// One frame into output (FrameBytes() bytes), in the chosen style, at the
// eased progress.
void RenderFrame(const SourceFrames& sources, const PeelChoice& choice, float progress, uint8_t* output);
// The same over frames held elsewhere, in the same layout.
void RenderFrameOf(const uint8_t* first, const uint8_t* second, int32_t width, int32_t height,
                   const PeelChoice& choice, float progress, uint8_t* output);

// Renders frames 0 .. count-1 on `jobs` threads, each with its own output
// buffer, and passes every finished frame to deliver. With inOrder the
// deliveries come in frame order (for a stream); otherwise as frames finish,
// possibly at once from several threads. Stops at the first failed delivery
// or when stop becomes true; returns false then, with the reason in error.
using DeliverFrame = std::function<bool(int32_t k, const uint8_t* frame, std::string& error)>;
struct ProgressBar;
bool RenderFrames(const SourceFrames& sources, const PeelChoice& choice, int32_t count, int jobs,
                  bool inOrder, const std::atomic<bool>& stop, ProgressBar& progress,
                  const DeliverFrame& deliver, std::string& error);
