// mirol join: video clips and still pictures into one video, with a peel
// between each consecutive pair drawn by the module's own frame entry.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "peel_run.h"
#include "image_load.h"
#include "join.h"
#include "orientation.h"
#include "output_files.h"
#include "progress_bar.h"
#include "render_frames.h"

namespace {

// The largest transition at which every k / (N - 1) is formed from exact
// single-precision operands.
constexpr int64_t kMostTransitionFrames = kMostFrames;

struct JoinOptions {
  std::vector<std::string> inputs;
  std::string output, codec, preset;
  media::Fit fit = media::Fit::kPad;
  double duration = 1, offset = -1, still = 3;
  int32_t crf = -1;
  std::string fps;  // "": the first video's rate
  bool ignoreOrientation = false, reencode = false;
  RunOptions run;
};

// A number of seconds, above zero (or from zero with zeroAllowed).
CLI::Option* AddSecondsOption(CLI::App& app, const std::string& name, double& value, bool zeroAllowed,
                              const std::string& description) {
  return app.add_option(name, value, description)
      ->type_name("SEC")
      ->check(CLI::Validator(
          [=](std::string& text) {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            const bool ok = !text.empty() && *end == '\0' && std::isfinite(v) && (zeroAllowed ? v >= 0 : v > 0);
            return ok ? std::string()
                      : name + " must be a number of seconds" + (zeroAllowed ? ", 0 or more" : " above 0") +
                            ", not '" + text + "'";
          },
          ""));
}

// A name with a frame number pattern (img%03d.png) is an image sequence,
// which FFmpeg reads as a video, as ffmpeg does.
bool IsSequence(const std::string& name) {
  for (size_t at = name.find('%'); at != std::string::npos; at = name.find('%', at + 1)) {
    size_t i = at + 1;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    if (i < name.size() && name[i] == 'd') return true;
  }
  return false;
}

bool IsPicture(const std::string& name) {
  if (IsSequence(name)) return false;
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* end : {".png", ".jpg", ".jpeg"}) {
    const size_t n = std::strlen(end);
    if (lower.size() > n && lower.compare(lower.size() - n, n, end) == 0) return true;
  }
  return false;
}

// A length for the summary: 2.40 s, 9m58s or 1h02m03s (whole seconds,
// rounded down, from a minute up).
std::string Length(double seconds) {
  char text[48];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
  }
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
  if (o.inputs.size() < 2) return Usage("join", "join needs at least two inputs");
  if (o.output.empty()) return Usage("join", "say where the video goes with -o OUT.mp4");
  if (o.offset >= 0 && o.inputs.size() != 2) return Usage("join", "--offset is for two inputs only");
  media::OutputChoice choice;
  choice.fit = o.fit;
  choice.path = o.output;
  choice.codec = o.codec;
  choice.crf = o.crf;
  choice.preset = o.preset;
  choice.reencode = o.reencode;
  if (!o.fps.empty() && !media::ParseFrameRate(o.fps, choice.frameRate))
    return Usage("join", "--fps must be a frame rate from 0.001 to 1000, such as 25, 29.97 or 30000/1001, not '" +
                             o.fps + "'");
  // The output's form first: a wrong extension or codec is a usage error
  // before any input is read.
  media::QuietLibraries();
  if (const std::string why = media::CheckOutputChoice(choice); !why.empty()) return Usage("join", why);

  // From here a first Ctrl-C stops the run, also while an input (a pipe
  // with nothing written to it yet, say) keeps it waiting.
  CatchInterrupts();
  // Without SA_RESTART, so that the signal also ends a wait in the kernel
  // (opening a pipe no one writes to yet); FFmpeg's own reads retry, and
  // stop there through the interrupt callback.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action;
    if (sigaction(signal, nullptr, &action) == 0) {
      action.sa_flags &= ~SA_RESTART;
      sigaction(signal, &action, nullptr);
    }
  }
  media::Joiner joiner;
  for (const std::string& name : o.inputs) {
    if (g_stop) return InterruptedStatus();
    if (IsPicture(name)) {
      // Loaded now for its size and again when it shows, so that pictures
      // cost memory only while they show.
      const bool exif = !o.ignoreOrientation;
      media::LoadStill load = [name, exif](std::vector<uint8_t>& rgb, int& width, int& height) -> std::string {
        LoadResult loaded = LoadImageFile(name);
        if (!loaded.ok()) return loaded.error;
        Image upright = exif ? Upright(std::move(loaded.image), ExifOrientation(loaded.exif)) : std::move(loaded.image);
        width = upright.width;
        height = upright.height;
        rgb = std::move(upright.rgb);
        return "";
      };
      if (const std::string why = joiner.AddStill(name, load); !why.empty()) return Fail(why);
    } else if (const std::string why = joiner.AddVideo(name, !o.ignoreOrientation, &g_stop); !why.empty()) {
      return g_stop ? InterruptedStatus() : Fail(why);
    }
  }
  media::OutputFacts facts;
  if (const std::string why = joiner.Prepare(choice, facts); !why.empty()) return Usage("join", why);

  // Every length in frames, checked: a number too large for the output's
  // clock is refused with its name, never wrapped round.
  const std::string most = std::to_string(media::kMostOutputFrames) + " frames";
  std::vector<media::TimelineInput> lengths;
  for (const media::InputFacts& f : joiner.Inputs()) {
    media::TimelineInput t;
    t.name = f.name;
    t.seconds = f.still ? o.still : f.seconds;
    if (!media::SecondsToFrames(t.seconds, facts.frameRate, t.frames))
      return f.still ? Usage("join", "--still is too long: the output would last more than " + most)
                     : Fail(f.name + ": too long to join: it would last more than " + most);
    lengths.push_back(t);
  }
  int64_t transitionFrames = 0, offsetFrames = -1;
  if (!media::SecondsToFrames(o.duration, facts.frameRate, transitionFrames) ||
      transitionFrames > kMostTransitionFrames)
    return Usage("join", "--duration is too long: a transition lasts at most " +
                             std::to_string(kMostTransitionFrames) + " frames");
  if (o.offset >= 0 && !media::SecondsToFrames(o.offset, facts.frameRate, offsetFrames))
    return Usage("join", "--offset is too long: the output would last more than " + most);
  media::Timeline timeline;
  if (const std::string why = media::PlanTimeline(lengths, transitionFrames, offsetFrames, timeline); !why.empty())
    return Usage("join", why);

  OutputFiles files(o.run.force);
  files.AddInputs(o.inputs);
  if (const int status = CheckOutputName("join", files, o.output)) return status;
  files.RemoveStale({o.output});
  if (!facts.note.empty() && !o.run.quiet) std::fprintf(stderr, "mirol: note: %s\n", facts.note.c_str());

  if (g_stop) return InterruptedStatus();
  ProgressBar progress;
  progress.Start(static_cast<int32_t>(timeline.total), !o.run.quiet);
  media::RunHooks hooks;
  hooks.jobs = JobsOf(o.run);
  hooks.stop = &g_stop;
  hooks.frameDone = [&] { progress.Step(); };
  const bool quiet = o.run.quiet;
  hooks.note = [quiet](const std::string& note) {
    if (!quiet) std::fprintf(stderr, "mirol: note: %s\n", note.c_str());
  };
  // Each transition frame is drawn through the frame interface in the chosen
  // style (--style, --shadow), as render draws it.
  const PeelChoice peel = o.run.peel;
  hooks.draw = [peel](const uint8_t* first, const uint8_t* second, uint8_t* out, int width, int height, int,
                      int64_t step, int64_t steps) {
    RenderFrameOf(first, second, width, height, peel,
                  FrameProgress(static_cast<int32_t>(step), static_cast<int32_t>(steps)), out);
  };
  std::string error;
  media::WriteReport report;
  const bool ok = files.Write(
      o.output, [&](std::FILE* file, std::string& why) { return joiner.Write(file, timeline, hooks, why, &report); },
      error);
  if (!ok) {
    progress.Abandon();
    // The joiner's messages name the file they are about (an input that
    // fails part-way, or the output); a bare reason is the output's.
    bool named = error.compare(0, o.output.size() + 1, o.output + ":") == 0;
    for (const std::string& input : o.inputs) named = named || error.compare(0, input.size() + 1, input + ":") == 0;
    return FailAndTakeBack(files, named ? error : o.output + ": " + error);
  }
  if (const int status = CommitFiles(files)) {
    progress.Abandon();
    return status;
  }
  progress.Finish();
  if (!o.run.quiet) {
    struct stat st;
    const long long bytes = stat(o.output.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    const double seconds = static_cast<double>(timeline.total) * static_cast<double>(facts.frameRate.den) /
                           static_cast<double>(facts.frameRate.num);
    // How much of the inputs' compressed streams went in as they were.
    std::string copied;
    if (report.copiedFrames > 0) {
      const double frameSeconds = static_cast<double>(facts.frameRate.den) / static_cast<double>(facts.frameRate.num);
      copied = "; copied " + Length(static_cast<double>(report.copiedFrames) * frameSeconds) + " of " +
               Length(seconds) + " of the video";
    }
    if (report.copiedSamples > 0 && facts.sampleRate > 0)
      copied += (copied.empty() ? "; copied " : " and ") +
                Length(static_cast<double>(report.copiedSamples) / facts.sampleRate) + " of the sound";
    std::fprintf(stderr, "mirol: wrote %s: %.2f s, %lld frames, %dx%d %s%s%s, %s%s\n", o.output.c_str(), seconds,
                 static_cast<long long>(timeline.total), facts.width, facts.height, facts.videoCodec.c_str(),
                 facts.audioCodec.empty() ? "" : " + ", facts.audioCodec.c_str(), Size(bytes).c_str(), copied.c_str());
  }
  return kSuccess;
}

}  // namespace

void AddJoinCommand(Commands& commands) {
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
  app.add_option("inputs", o->inputs, "video files or pictures, two or more")->type_name("INPUT");
  AddTextOption(app, "-o,--output", o->output, "OUT", "the video to write (.mp4, .mov, .mkv or .webm)");
  AddSecondsOption(app, "--duration", o->duration, false, "each transition's length in seconds (default 1)");
  AddSecondsOption(app, "--offset", o->offset, true,
                   "where the transition starts in the first input,\nin seconds (two inputs only)");
  app.add_option("--codec", o->codec,
                 "h264 (default for .mp4, .mov, .mkv), vp9 (default\nfor .webm) or ffv1 (lossless RGB)")
      ->type_name("NAME");
  AddWholeOption(app, "--crf", o->crf, 0, 63, "N", "quality: h264 0 to 51 (default 18), vp9 0 to 63\n(default 31)");
  app.add_option("--preset", o->preset, "x264's speed preset for h264 (default medium)")->type_name("NAME");
  AddSecondsOption(app, "--still", o->still, false, "how long each picture shows, transitions\nincluded (default 3)");
  AddFitOption(app, o->fit,
               "how an input of another size is fitted: pad\n(default; black bars), crop or stretch");
  AddTextOption(app, "--fps", o->fps, "R",
                "the output's frame rate, e.g. 25, 29.97 or 30000/1001\n(default: the first video's nominal rate)");
  app.add_flag("--reencode", o->reencode,
               "decode and encode every frame, even where the inputs'\npackets could be copied as they are");
  app.add_flag("--ignore-orientation", o->ignoreOrientation,
               "take pictures and videos as stored, whatever their\nEXIF orientation or display matrix says");
  AddRunOptions(app, o->run);
}
