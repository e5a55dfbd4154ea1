// mirol render: the transition's frames as PNG files or a raw rgb24 stream.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "peel_run.h"
#include "progress_bar.h"

namespace {

struct RenderOptions {
  std::vector<std::string> inputs;
  std::string output;
  int32_t frames = 25;
  RunOptions run;
};

// Raw rgb24 frames, in order, to standard output.
int RenderToStream(const SourceFrames& sources, const RenderOptions& o) {
  static char buffer[1 << 20];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  ProgressBar progress;
  progress.Start(o.frames, !o.run.quiet);
  std::string error;
  bool ok = RenderFrames(
      sources, o.run.peel, o.frames, JobsOf(o.run), true, g_stop, progress,
      [&](int32_t, const uint8_t* frame, std::string& why) { return WriteRawFrame(stdout, sources, frame, why); },
      error);
  if (ok && std::fflush(stdout) != 0) {
    ok = false;
    error = std::string("standard output: ") + std::strerror(errno);
  }
  if (!ok) {
    progress.Abandon();
    if (g_stop) return std::fprintf(stderr, "mirol: interrupted\n"), InterruptedStatus();
    return Fail(error);
  }
  progress.Finish();
  if (!o.run.quiet)
    std::fprintf(stderr, "mirol: wrote %d frames of raw rgb24, %dx%d, to standard output\n", o.frames, sources.width,
                 sources.height);
  return kSuccess;
}

int Render(const RenderOptions& o) {
  const std::string inputs = InputsError(o.inputs);
  if (!inputs.empty()) return Usage("render", inputs);
  if (o.output.empty()) return Usage("render", "say where the frames go with -o PATTERN (or -o - for raw rgb24)");
  const bool toStream = o.output == "-";
  FramePattern pattern;
  if (!toStream) {
    const std::string why = ParseFramePattern(o.output, pattern);
    if (!why.empty()) return Usage("render", "pattern '" + o.output + "': " + why);
  } else if (isatty(STDOUT_FILENO)) {
    return Usage("render", "raw frames are not written to a terminal; pipe them into a program or a file");
  }

  Image first, second;
  if (const int status = LoadPair(o.inputs, first, second)) return status;
  OutputFiles files(o.run.force);
  files.AddInputs(o.inputs);
  if (!toStream) {
    if (const int status = CheckFrameNames("render", files, pattern, o.frames)) return status;
  }
  const SourceFrames sources = MakeSourceFrames(first, second);
  first = Image();
  second = Image();
  CatchInterrupts();
  if (toStream) return RenderToStream(sources, o);

  const std::string error = RenderToFiles(sources, o.run, o.frames, pattern, files);
  if (!error.empty()) return FailAndTakeBack(files, error);
  if (const int status = CommitFiles(files)) return status;
  if (!o.run.quiet)
    std::fprintf(stderr, "mirol: wrote %d frames, %dx%d: %s .. %s\n", o.frames, sources.width, sources.height,
                 FormatFrameName(pattern, 0).c_str(),
                 FormatFrameName(pattern, static_cast<uint32_t>(o.frames - 1)).c_str());
  return kSuccess;
}

}  // namespace

void AddRenderCommand(Commands& commands) {
  auto o = std::make_shared<RenderOptions>();
  CLI::App& app = commands.Add(
      {"render", "render [FIRST SECOND] -o PATTERN [OPTIONS]", "write the frames as PNG files (or raw rgb24)",
       "Renders N frames of the transition from FIRST to SECOND. Frame k (from 0)\n"
       "is drawn at progress k / (N - 1): frame 0 is FIRST, frame N - 1 is SECOND.\n"
       "Without FIRST and SECOND the built-in pictures are used.\n",
       kPictureNotes},
      [o] { return Render(*o); });
  app.add_option("pictures", o->inputs);
  AddTextOption(app, "-o,--output", o->output, "PATTERN",
                "file names with one integer conversion, as in\n"
                "out/frame_%04d.png; '-o -' writes raw rgb24 frames to\n"
                "standard output instead, for example:\n"
                "mirol render a.png b.png -o - | ffmpeg -f rawvideo -pix_fmt rgb24 -s WxH -r 25 -i - out.mp4");
  AddWholeOption(app, "--frames", o->frames, 2, kMostFrames, "N", "number of frames, at least 2 (default 25)");
  AddRunOptions(app, o->run);
}
