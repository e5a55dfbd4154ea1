// mirol join: video clips and still pictures into one video, with a peel
// between each consecutive pair drawn by the module's own frame entry.
#include "join_command.h"

#include <signal.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corner_names.h"
#include "image_load.h"
#include "join.h"
#include "output_files.h"
#include "progress_bar.h"
#include "render_frames.h"

namespace {

constexpr int kFailure = 1;
// Covers more than bad syntax: a Prepare or PlanTimeline refusal, where the inputs and options do
// not fit together, returns it too.
constexpr int kUsage = 2;
// The largest transition at which every k / (N - 1) is formed from exact
// single-precision operands.
constexpr int64_t kMostTransitionFrames = 16777217;

// Set by the signal handler, handed to the joiner through hooks.stop, and read again after a
// failed write to tell an interruption from an error.
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

// The first signal only sets the flag, so the run can stop and clean up. SA_RESETHAND then
// restores the default action, so a second signal of the same kind ends the process at once.
// SA_RESTART lets interrupted reads and writes resume instead of failing with EINTR.
void CatchInterrupts() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // With SIGPIPE ignored, writing to a closed pipe fails with EPIPE, an ordinary error that leaves
  // the cleanup code a chance to run.
  signal(SIGPIPE, SIG_IGN);
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "mirol: %s (see 'mirol join --help')\n", message.c_str());
  return kUsage;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "mirol: %s\n", message.c_str());
  return kFailure;
}

// Goes by the name alone, in any letter case, and decides between LoadImageFile and AddVideo.
// Something must precede the extension: "a.PNG" is a picture, while ".png" is not, its length of 4
// not being more than 4.
bool IsPicture(const std::string& name) {
  std::string lower = name;
  // Taking the character as unsigned char matters: tolower is undefined for the negative values
  // that non-ASCII bytes have where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* end : {".png", ".jpg", ".jpeg"}) {
    const size_t n = std::strlen(end);
    if (lower.size() > n && lower.compare(lower.size() - n, n, end) == 0) return true;
  }
  return false;
}

// Units are decimal: 999 gives "999 bytes", 1500 gives "1.5 kB" and 2340000 gives "2.3 MB".
std::string Size(long long bytes) {
  char text[32];
  if (bytes >= 1000000) std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  else if (bytes >= 1000) std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
  else std::snprintf(text, sizeof text, "%lld bytes", bytes);
  return text;
}

const char kDescription[] =
    "Joins video clips and still pictures into one video with a page peel\n"
    "between each consecutive pair. Each transition lasts --duration seconds\n"
    "and starts that long before its first input ends (or at --offset, two\n"
    "inputs only); the output is the first input up to the transition, the\n"
    "transition, then the next input from --duration seconds in, and so on.\n"
    "The output takes the first video's frame rate, size and aspect (25 frames\n"
    "a second and the first picture's size when all inputs are pictures);\n"
    "other sizes are fitted by --fit, other frame rates resampled. Sound is\n"
    "crossfaded over each transition. The container comes from OUT's\n"
    "extension: .mp4, .mov, .mkv or .webm.\n";

}  // namespace

// Works from the cheapest check to the dearest: options, output form, reading the inputs, the
// timeline, the output path, and only then rendering. Returns 0 on success or help, kUsage,
// kFailure, or 130 when interrupted.
int JoinCommand(int argc, char** argv, int defaultJobs) {
  CLI::App app(kDescription, "mirol join");
  std::vector<std::string> inputs;
  std::string output, corner = "top-left", codec, preset, fitName = "pad";
  // An offset of -1 means the option was not given. Its check admits no negative number, so a user
  // cannot type the marker; crf below works the same way.
  double duration = 1, offset = -1, still = 3;
  int crf = -1, jobs = defaultJobs;
  bool reverse = false, force = false, quiet = false;
  app.add_option("inputs", inputs, "video files (anything FFmpeg reads) or pictures (PNG, JPEG), two or more")
      ->required();
  app.add_option("-o,--output", output, "the video to write")->required();
  app.add_option("--duration", duration, "each transition's length in seconds (default 1)")
      ->check(CLI::PositiveNumber);
  app.add_option("--offset", offset, "where the transition starts in the first input, in seconds (two inputs only)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--corner", corner, "where the peel starts: top-left (the default), top-right, bottom-left or bottom-right");
  app.add_flag("--reverse", reverse, "play the peel backwards with the pictures' roles swapped");
  app.add_option("--codec", codec, "h264 (default; mp4, mov, mkv), vp9 (default for webm) or ffv1 (lossless RGB)");
  // Only negatives are refused here, because the upper limit depends on the codec.
  app.add_option("--crf", crf, "quality: h264 0 to 51 (default 18), vp9 0 to 63 (default 31)")->check(CLI::NonNegativeNumber);
  app.add_option("--preset", preset, "x264 speed preset for h264 (default medium)");
  app.add_option("--still", still, "how long each picture shows, transitions included (default 3)")
      ->check(CLI::PositiveNumber);
  app.add_option("--fit", fitName, "pad (default), crop or stretch: how inputs of another size are fitted");
  app.add_option("-j,--jobs", jobs, "render transitions on J threads (default: one per processor)")
      ->check(CLI::Range(1, 1024));
  app.add_flag("-f,--force", force, "replace OUT if it exists");
  app.add_flag("-q,--quiet", quiet, "no progress bar or summary");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CLI11 reports --help by an exception derived from ParseError, so this handler has to stand
    // before the general one or help would come out as a usage error.
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    return Usage(e.what());
  }

  if (inputs.size() < 2) return Usage("join needs at least two inputs");
  if (offset >= 0 && inputs.size() != 2) return Usage("--offset is for two inputs only");
  PeelChoice peel;
  peel.reverse = reverse;
  const auto* named = std::find_if(std::begin(kCornerNames), std::end(kCornerNames),
                                   [&](const CornerName& c) { return corner == c.name; });
  if (named == std::end(kCornerNames))
    return Usage("--corner must be top-left, top-right, bottom-left or bottom-right, not '" + corner + "'");
  peel.cornerBit = named->bit;
  media::OutputChoice choice;
  if (!media::ParseFit(fitName, choice.fit)) return Usage("--fit must be pad, crop or stretch, not '" + fitName + "'");
  choice.path = output;
  choice.codec = codec;
  choice.crf = crf;
  choice.preset = preset;

  media::QuietLibraries();
  media::Joiner joiner;
  media::OutputFacts facts;
  // The output's form first: a wrong extension or codec is a usage error
  // before any input is read.
  if (const std::string why = media::CheckOutputChoice(choice); !why.empty()) return Usage(why);
  for (const std::string& name : inputs) {
    if (IsPicture(name)) {
      LoadResult loaded = LoadImageFile(name);
      // LoadImageFile leaves the file name out of its error, so it is added here; AddVideo's
      // reason is printed as it comes.
      if (!loaded.ok()) return Fail(name + ": " + loaded.error);
      joiner.AddStill(name, loaded.image.width, loaded.image.height, std::move(loaded.image.rgb));
    } else {
      const std::string why = joiner.AddVideo(name);
      if (!why.empty()) return Fail(why);
    }
  }
  // Has to follow the last added input and precede the timeline: it fills facts, whose frame rate
  // turns every length below from seconds into frames.
  if (const std::string why = joiner.Prepare(choice, facts); !why.empty()) return Usage(why);

  std::vector<media::TimelineInput> lengths;
  for (const media::InputFacts& f : joiner.Inputs()) {
    media::TimelineInput t;
    t.name = f.name;
    // A picture has no length of its own, so it takes the --still value, which counts the
    // transitions it is part of.
    t.seconds = f.still ? still : f.seconds;
    t.frames = media::SecondsToFrames(t.seconds, facts.frameRate);
    lengths.push_back(t);
  }
  const int64_t transitionFrames = media::SecondsToFrames(duration, facts.frameRate);
  // The cap also keeps the frame counts within int32_t, which the casts in hooks.draw rely on.
  if (transitionFrames > kMostTransitionFrames) return Usage("--duration is too long");
  const int64_t offsetFrames = offset >= 0 ? media::SecondsToFrames(offset, facts.frameRate) : -1;
  media::Timeline timeline;
  if (const std::string why = media::PlanTimeline(lengths, transitionFrames, offsetFrames, timeline); !why.empty())
    return Usage(why);
  // The total is narrowed to int32_t for the progress bar, so this test must stay ahead of that
  // cast.
  if (timeline.total > INT32_MAX) return Usage("the output would be too long");

  // Asked before rendering starts, so that an output that already exists is reported at once and
  // not after a long encode.
  if (const std::string why = CheckOutputPath(output, force); !why.empty()) return Fail(output + ": " + why);
  if (!facts.note.empty() && !quiet) std::fprintf(stderr, "mirol: note: %s\n", facts.note.c_str());

  // Installed only now: up to here no output has been started, so the default action of ending the
  // process leaves nothing to clean up.
  CatchInterrupts();
  ProgressBar progress;
  progress.Start(static_cast<int32_t>(timeline.total), !quiet);
  media::RunHooks hooks;
  hooks.jobs = jobs;
  hooks.stop = &g_stop;
  // This hook and the draw hook capture locals by reference, so progress and peel must outlive the
  // joiner.Write call that uses them.
  hooks.frameDone = [&] { progress.Step(); };
  // The exact style: each transition frame is one call of the frame entry.
  hooks.draw = [&](const uint8_t* first, const uint8_t* second, uint8_t* out, int width, int height, int,
                   int64_t step, int64_t steps) {
    RenderFrameOf(first, second, width, height, peel,
                  FrameProgress(static_cast<int32_t>(step), static_cast<int32_t>(steps)), out);
  };
  OutputFiles files;
  files.force = force;
  std::string error;
  const bool ok = WriteOutputFile(
      files, output, [&](std::FILE* file, std::string& why) { return joiner.Write(file, timeline, hooks, why); },
      error);
  if (!ok) {
    progress.Abandon();
    // Comes before either message, so the output is already taken back when "nothing was kept" is
    // printed.
    RemoveOutputFiles(files);
    // Tested before the error text, because an interrupted write also comes back as a failure. The
    // status 130 is the shell's 128 + 2 for SIGINT, and SIGTERM and SIGHUP give it here too.
    if (g_stop) {
      std::fprintf(stderr, "mirol: interrupted; nothing was kept\n");
      return 130;
    }
    // Some errors already begin with the output path; the test keeps it from being printed twice.
    return Fail(error.find(output) == 0 ? error : output + ": " + error);
  }
  progress.Finish();
  if (!quiet) {
    struct stat st;
    // The video is finished by now, so a failing stat only makes the summary say 0 bytes and does
    // not fail the run.
    const long long bytes = stat(output.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    // Frames times den / num: 300 frames at 30000/1001 give 300 * 1001 / 30000 = 10.01 seconds.
    const double seconds = static_cast<double>(timeline.total) * static_cast<double>(facts.frameRate.den) /
                           static_cast<double>(facts.frameRate.num);
    std::fprintf(stderr, "mirol: wrote %s: %.2f s, %lld frames, %dx%d %s%s%s, %s\n", output.c_str(), seconds,
                 static_cast<long long>(timeline.total), facts.width, facts.height, facts.videoCodec.c_str(),
                 facts.audioCodec.empty() ? "" : " + ", facts.audioCodec.c_str(), Size(bytes).c_str());
  }
  return 0;
}
