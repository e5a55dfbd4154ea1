// mirol join: video clips and still pictures into one video, with a peel
// between each consecutive pair drawn by the module's own frame entry. The
// run itself is join_run.h's; this file reads its options and reports.
#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "peel_run.h"
#include "join.h"
#include "join_run.h"
#include "progress_bar.h"

namespace {

// Reads the options of the join command, hands them to RunJoin and turns its outcome into an exit
// status and a summary. AddJoinCommand binds the parser to a shared JoinOptions, whose settings go
// to the run and whose run part holds the options shared with the other rendering commands. Join
// merges the two into one JoinSettings, connects the interrupt flag, progress bar and notes
// through JoinEvents, and reports once RunJoin returns. Messages and the summary go to standard
// error.
struct JoinOptions {
  JoinSettings settings;
  RunOptions run;
};

// A number of seconds, above zero (or from zero with zeroAllowed).
CLI::Option* AddSecondsOption(CLI::App& app, const std::string& name, double& value, bool zeroAllowed,
                              const std::string& description) {
  // The check sees the text as typed and answers with an empty string to accept it or with the
  // message to show. It runs after this function has returned, so the lambda holds copies of name
  // and zeroAllowed, not references.
  return app.add_option(name, value, description)
      ->type_name("SEC")
      ->check(CLI::Validator(
          [=](std::string& text) {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it cannot use, so "2s" leaves end on the "s" and
            // is refused. Empty text would leave end on the terminator and needs its own test.
            // isfinite refuses "inf" and "nan", which strtod accepts, and numbers too large for a
            // double.
            const bool ok = !text.empty() && *end == '\0' && std::isfinite(v) && (zeroAllowed ? v >= 0 : v > 0);
            return ok ? std::string()
                      : name + " must be a number of seconds" + (zeroAllowed ? ", 0 or more" : " above 0") +
                            ", not '" + text + "'";
          },
          ""));
}

// A length for the summary: 2.40 s, 9m58s or 1h02m03s (whole seconds,
// rounded down, from a minute up).
std::string Length(double seconds) {
  char text[48];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
  }
  // The cast drops the fraction: 598.9 becomes 598 and prints as 9m58s. For 3723, 3723 / 3600 is
  // 1, 3723 / 60 % 60 is 2 and 3723 % 60 is 3, so it prints as 1h02m03s.
  const long long whole = static_cast<long long>(seconds);
  if (whole < 3600)
    std::snprintf(text, sizeof text, "%lldm%02llds", whole / 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lldh%02lldm%02llds", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

std::string Size(long long bytes) {
  char text[32];
  if (bytes >= 1000000)
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  else if (bytes >= 1000)
    std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
  else
    std::snprintf(text, sizeof text, "%lld bytes", bytes);
  return text;
}

int Join(const JoinOptions& o) {
  // From here a first Ctrl-C stops the run, also while an input (a pipe
  // with nothing written to it yet, say) keeps it waiting.
  CatchInterrupts();
  // Without SA_RESTART, so that the signal also ends a wait in the kernel
  // (opening a pipe no one writes to yet); FFmpeg's own reads retry, and
  // stop there through the interrupt callback.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // The current action is read, changed and put back, so the handler stays and only the flag
    // goes. This has to follow CatchInterrupts, which would otherwise install its own flags over
    // it.
    struct sigaction action;
    if (sigaction(signal, nullptr, &action) == 0) {
      action.sa_flags &= ~SA_RESTART;
      sigaction(signal, &action, nullptr);
    }
  }
  // The options are const, so the run gets a copy. The peel, force and jobs values were parsed
  // into the shared run options and have to be carried over; JobsOf also settles the thread count
  // when --jobs was not given.
  JoinSettings settings = o.settings;
  settings.peel = o.run.peel;
  settings.force = o.run.force;
  settings.jobs = JobsOf(o.run);
  const bool quiet = o.run.quiet;
  ProgressBar progress;
  // The callbacks refer to progress and quiet in this function, so events must not be used after
  // Join returns.
  JoinEvents events;
  events.stop = &g_stop;
  events.start = [&](int64_t total) { progress.Start(static_cast<int32_t>(total), !quiet); };
  events.frameDone = [&] { progress.Step(); };
  events.note = [quiet](const std::string& note) {
    if (!quiet) std::fprintf(stderr, "mirol: note: %s\n", note.c_str());
  };
  const JoinOutcome outcome = RunJoin(settings, events);
  // The bar is ended in one of two ways: abandoned here, before any error text is printed, or
  // finished below once the outcome is known to be kDone.
  if (outcome.kind != JoinOutcome::kDone) progress.Abandon();
  switch (outcome.kind) {
    case JoinOutcome::kUsage:
      return Usage("join", outcome.message);
    case JoinOutcome::kFailure:
      return Fail(outcome.message);
    case JoinOutcome::kStopped:
      // The line is printed only if the run did take its output back; the status tells of the
      // signal either way, for example 143 for SIGTERM.
      if (outcome.tookBack) std::fprintf(stderr, "mirol: interrupted; nothing was kept\n");
      return InterruptedStatus();
    case JoinOutcome::kDone:
      break;
  }
  progress.Finish();
  if (!quiet) {
    const media::OutputFacts& facts = outcome.facts;
    const media::WriteReport& report = outcome.report;
    const std::string& output = settings.output;
    struct stat st;
    // The size is only for the summary, so a failed stat shows 0 bytes and does not turn a
    // finished run into a failure.
    const long long bytes = stat(output.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    // Frames divided by the rate, with the rate kept as a fraction: 300 frames at 30000/1001 last
    // 300 * 1001 / 30000 = 10.01 seconds.
    const double seconds = static_cast<double>(outcome.frames) * static_cast<double>(facts.frameRate.den) /
                           static_cast<double>(facts.frameRate.num);
    // How much of the inputs' compressed streams went in as they were.
    std::string copied;
    if (report.copiedFrames > 0) {
      const double frameSeconds = static_cast<double>(facts.frameRate.den) / static_cast<double>(facts.frameRate.num);
      copied = "; copied " + Length(static_cast<double>(report.copiedFrames) * frameSeconds) + " of " +
               Length(seconds) + " of the video";
    }
    // The rate is tested because it is the divisor. The sound follows the video with " and " or
    // opens the phrase itself: "; copied 8.00 s of 10.01 s of the video and 6.00 s of the sound".
    if (report.copiedSamples > 0 && facts.sampleRate > 0)
      copied += (copied.empty() ? "; copied " : " and ") +
                Length(static_cast<double>(report.copiedSamples) / facts.sampleRate) + " of the sound";
    std::fprintf(stderr, "mirol: wrote %s: %.2f s, %lld frames, %dx%d %s%s%s, %s%s\n", output.c_str(), seconds,
                 static_cast<long long>(outcome.frames), facts.width, facts.height, facts.videoCodec.c_str(),
                 facts.audioCodec.empty() ? "" : " + ", facts.audioCodec.c_str(), Size(bytes).c_str(), copied.c_str());
  }
  return kSuccess;
}

}  // namespace

void AddJoinCommand(Commands& commands) {
  // The parser writes into this object after the function has returned, and the callback's copy of
  // the pointer keeps it alive until Join reads it.
  auto o = std::make_shared<JoinOptions>();
  CLI::App& app = commands.Add(
      {"join", "join INPUT INPUT [INPUT...] -o OUT [OPTIONS]",
       "join video clips or pictures into one video with a peel between each pair",
       "Joins video clips and still pictures into one video with a page peel\n"
       "between each consecutive pair. Each transition lasts --duration seconds\n"
       "and starts that long before its first input ends (or at --offset, two\n"
       "inputs only): the output is the first input up to the transition, the\n"
       "transition, then the next input from --duration seconds in, and so on.\n"
       "Transition frame k of N (from 0) is drawn at progress k / (N - 1).\n"
       "For example: mirol join a.mp4 b.mp4 -o out.mp4\n"
       "         or: mirol join 1.jpg 2.jpg 3.jpg -o slideshow.mp4 --still 4\n",
       "Inputs are video files FFmpeg reads (also pipes, and image sequences\n"
       "named like img%03d.png), or PNG and JPEG pictures, shown as players show\n"
       "them: turned upright, deinterlaced, in their displayed shape. Each lasts\n"
       "as long as its frames' timestamps say.\n"
       "The output takes the first video's nominal frame rate (or --fps), size\n"
       "and aspect as shown (25 frames a second and the first picture's size\n"
       "when all inputs are pictures); inputs of another size are fitted by\n"
       "--fit, other frame rates resampled. Sound is crossfaded over each\n"
       "transition; an input without sound gives silence. The container comes\n"
       "from OUT's extension: .mp4, .mov, .mkv (h264 and AAC) or .webm (vp9 and\n"
       "Opus).\n"
       "Where the inputs are of the output's codec, size, rate and form, their\n"
       "packets are copied outside the transitions and only the spans from the\n"
       "keyframe before each transition to the one after it are encoded (AAC\n"
       "sound likewise, outside the crossfades); otherwise a note says why\n"
       "every frame is encoded. --reencode encodes every frame.\n"},
      [o] { return Join(*o); });
  app.add_option("inputs", o->settings.inputs, "video files or pictures, two or more")->type_name("INPUT");
  AddTextOption(app, "-o,--output", o->settings.output, "OUT", "the video to write (.mp4, .mov, .mkv or .webm)");
  AddSecondsOption(app, "--duration", o->settings.duration, false, "each transition's length in seconds (default 1)");
  // The one time option that may be 0, which starts the transition at the very beginning of the
  // first input; a length of 0 is refused for the others.
  AddSecondsOption(app, "--offset", o->settings.offset, true,
                   "where the transition starts in the first input,\nin seconds (two inputs only)");
  app.add_option("--codec", o->settings.codec,
                 "h264 (default for .mp4, .mov, .mkv), vp9 (default\nfor .webm) or ffv1 (lossless RGB)")
      ->type_name("NAME");
  // The range is that of vp9, the wider of the two, since the codec may not be known while options
  // are read; this check alone lets 55 through for h264 too.
  AddWholeOption(app, "--crf", o->settings.crf, 0, 63, "N", "quality: h264 0 to 51 (default 18), vp9 0 to 63\n(default 31)");
  app.add_option("--preset", o->settings.preset, "x264's speed preset for h264 (default medium)")->type_name("NAME");
  AddSecondsOption(app, "--still", o->settings.still, false, "how long each picture shows, transitions\nincluded (default 3)");
  AddFitOption(app, o->settings.fit,
               "how an input of another size is fitted: pad\n(default; black bars), crop or stretch");
  AddTextOption(app, "--fps", o->settings.fps, "R",
                "the output's frame rate, e.g. 25, 29.97 or 30000/1001\n(default: the first video's nominal rate)");
  app.add_flag("--reencode", o->settings.reencode,
               "decode and encode every frame, even where the inputs'\npackets could be copied as they are");
  app.add_flag("--ignore-orientation", o->settings.ignoreOrientation,
               "take pictures and videos as stored, whatever their\nEXIF orientation or display matrix says");
  // AddPngCompressionOption is not called, so run.png keeps its default here.
  AddRunOptions(app, o->run);
}
