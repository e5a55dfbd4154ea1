// A whole `mirol join` run, from settings already read to the video in
// place: the inputs opened, the output settled, the timeline planned, the
// file written under a temporary name and put into place, or everything the
// run wrote taken back. The tool's join command and the Python module's
// mirol.join both run it, so that they take the same settings and fail with
// the same one-line messages; each reports them in its own way.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fit.h"
#include "join.h"
#include "render_frames.h"

struct JoinSettings {
  std::vector<std::string> inputs;
  std::string output, codec, preset;
  media::Fit fit = media::Fit::kPad;
  double duration = 1;  // seconds, above 0
  double offset = -1;   // seconds from 0; below 0: the first input's end less duration
  double still = 3;     // seconds, above 0
  int32_t crf = -1;     // -1: the codec's default
  std::string fps;      // "": the first video's rate
  bool ignoreOrientation = false, reencode = false, force = false;
  PeelChoice peel;
  int jobs = 1;
};

struct JoinEvents {
  // Once the output's frames are counted, before any is written.
  std::function<void(int64_t total)> start;
  // After each output frame is encoded, from the writing thread.
  std::function<void()> frameDone;
  // A note for the user ("" never), once per input and kind.
  std::function<void(const std::string&)> note;
  // Set from elsewhere to stop the run; it then takes back what it wrote.
  const std::atomic<bool>* stop = nullptr;
};

struct JoinOutcome {
  enum Kind { kDone, kUsage, kFailure, kStopped } kind = kDone;
  std::string message;  // kUsage and kFailure: one line, without "mirol: "
  bool tookBack = false;  // kStopped: part of the output was written and is removed again
  // kDone: what was written, for the summary.
  media::OutputFacts facts;
  media::WriteReport report;
  int64_t frames = 0;
};

// Runs the join. Never throws for what the inputs or settings hold.
JoinOutcome RunJoin(const JoinSettings& settings, const JoinEvents& events);
