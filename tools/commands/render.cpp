// mirol render: the transition's frames as PNG files or a raw rgb24 stream.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>

#include "peel_run.h"
#include "picture_io.h"
#include "progress_bar.h"

namespace {

// A frames value of 0 cannot be typed, as --frames starts at 2, so it tells Render that the option
// was left out. The at field stays text: empty means not given, and the closing message repeats it
// as the user wrote it.
struct RenderOptions {
  PictureInputs inputs;
  std::string output;
  int32_t frames = 0;  // 0: not given, 25 frames
  std::string at;      // --at P: one frame at progress P instead
  bool nut = false;    // --format nut: the stream as rawvideo in NUT
  RunOptions run;
};

// P from 0 to 1, read straight into single precision (the progress the
// frame entry takes), so that no rounding through double comes between.
bool ParseProgress(const std::string& text, float& progress) {
  // strtof skips leading white space by itself, so " 0.5" has to be refused here.
  if (text.empty() || text.size() > 64 || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const float value = std::strtof(text.c_str(), &end);
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well. The *end test refuses trailing characters, as in "0.5x".
  if (*end != '\0' || !(value >= 0.0f && value <= 1.0f)) return false;
  progress = value == 0.0f ? 0.0f : value;  // -0 is 0
  return true;
}

// One frame at progress p, to the named PNG file or as raw rgb24.
int RenderOneFrame(const SourceFrames& sources, const RenderOptions& o, float p, OutputFiles& files) {
  // Draws directly into one buffer, with no progress bar or worker jobs. The buffer holds
  // FrameBytes() bytes, laid out in rows of rowStride.
  std::vector<uint8_t> frame(sources.FrameBytes());
  RenderFrame(sources, o.run.peel, p, frame.data());
  std::string error;
  if (o.output == "-") {
    if (!WriteRawFrame(stdout, sources, frame.data(), error)) return Fail(error);
    // fwrite may only have filled the buffer, so a full disk or a closed pipe can first show up in
    // this flush. Nothing was written through files, so there is nothing to take back.
    if (std::fflush(stdout) != 0) return Fail(std::string("standard output: ") + std::strerror(errno));
    return kSuccess;
  }
  // g_stop is tested even after a successful write, so an interrupt during the single frame is
  // noticed. The error is then empty, which FailAndTakeBack allows for by looking at the flag
  // first.
  if (!WritePngFile(files, o.output, frame.data(), sources.width, sources.height,
                    static_cast<size_t>(sources.rowStride), o.run.png, error) ||
      g_stop)
    return FailAndTakeBack(files, error);
  if (const int status = CommitFiles(files)) return status;
  if (!o.run.quiet)
    std::fprintf(stderr, "mirol: wrote the frame at progress %s, %dx%d: %s\n", o.at.c_str(), sources.width,
                 sources.height, o.output.c_str());
  return kSuccess;
}

// Raw rgb24 frames, in order, to standard output: bare, or in a NUT stream
// at 25 frames a second that names its size and format.
int RenderToStream(const SourceFrames& sources, const RenderOptions& o, int32_t count) {
  // Static because stdout goes on using the buffer after this function returns, up to the flush at
  // exit; a local array would be gone by then. setvbuf has to come before any output on the
  // stream.
  static char buffer[1 << 20];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  ProgressBar progress;
  progress.Start(count, !o.run.quiet);
  std::string error;
  media::RawFrameStream nut;
  if (o.nut) {
    error = nut.Open(stdout, sources.width, sources.height, media::Rational{25, 1});
    if (!error.empty()) return Fail("standard output: " + error);
  }
  // The true asks for frames in order. Bare rgb24 carries no frame numbers, so a reader can tell
  // frames apart only by their position.
  bool ok = RenderFrames(
      sources, o.run.peel, count, JobsOf(o.run), true, g_stop, progress,
      [&](int32_t, const uint8_t* frame, std::string& why) {
        // WriteRawFrame already puts "standard output:" into its message. The NUT writer's
        // messages get that prefix here, so both forms read alike.
        if (!o.nut) return WriteRawFrame(stdout, sources, frame, why);
        why = nut.Write(frame, sources.rowStride);
        if (!why.empty()) why = "standard output: " + why;
        return why.empty();
      },
      error);
  if (ok && o.nut) {
    // Closed before the flush below, so that whatever closing writes is covered by the same check.
    error = nut.Close();
    ok = error.empty();
    if (!ok) error = "standard output: " + error;
  }
  if (ok && std::fflush(stdout) != 0) {
    ok = false;
    error = std::string("standard output: ") + std::strerror(errno);
  }
  if (!ok) {
    progress.Abandon();
    // The comma operator prints the note and then returns the status. Unlike FailAndTakeBack it
    // does not claim that nothing was kept, as bytes already sent down the stream cannot be
    // recalled.
    if (g_stop) return std::fprintf(stderr, "mirol: interrupted\n"), InterruptedStatus();
    return Fail(error);
  }
  progress.Finish();
  if (!o.run.quiet)
    std::fprintf(stderr, "mirol: wrote %d frames of raw rgb24%s, %dx%d, to standard output\n", count,
                 o.nut ? " in NUT" : "", sources.width, sources.height);
  return kSuccess;
}

// Settles everything that can be judged from the options alone before loading a picture, so usage
// errors appear at once. After that the output names are checked, the frames are rendered along
// one of three paths (one frame, a stream or numbered files), and files are committed last.
int Render(const RenderOptions& o) {
  const std::string inputs = InputsError(o.inputs);
  if (!inputs.empty()) return Usage("render", inputs);
  const bool one = !o.at.empty();
  float at = 0.0f;
  if (one && o.frames != 0) return Usage("render", "--at renders one frame; leave out --frames");
  if (one) ParseProgress(o.at, at);  // checked when read
  const int32_t count = o.frames != 0 ? o.frames : 25;
  if (o.output.empty())
    return Usage("render", one ? "say where the frame goes with -o FRAME.png (or -o - for raw rgb24)"
                               : "say where the frames go with -o PATTERN (or -o - for raw rgb24)");
  const bool toStream = o.output == "-";
  if (o.nut && !toStream) return Usage("render", "--format is for the stream of -o -; frame files are PNG");
  FramePattern pattern;
  // Only a numbered run reads the output as a pattern. With --at it is a plain file name and needs
  // no integer conversion.
  if (!toStream && !one) {
    const std::string why = ParseFramePattern(o.output, pattern);
    if (!why.empty()) return Usage("render", "pattern '" + o.output + "': " + why);
  }
  if (!toStream) {
    // Also works on a pattern, whose extension is still its last four characters.
    const std::string why = PngNameError(o.output);
    if (!why.empty()) return Usage("render", why);
  } else if (isatty(STDOUT_FILENO)) {
    return Usage("render", "raw frames are not written to a terminal; pipe them into a program or a file");
  }

  Image first, second;
  if (const int status = LoadPair(o.inputs, first, second)) return status;
  OutputFiles files(o.run.force);
  files.AddInputs(o.inputs.names);
  if (!toStream) {
    if (one) {
      if (const int status = CheckOutputName("render", files, o.output)) return status;
      // CheckFrameNames does this clearing itself for a numbered run, so only the single-frame
      // path calls it here.
      files.RemoveStale({o.output});
    } else if (const int status = CheckFrameNames("render", files, pattern, count)) {
      return status;
    }
  }
  const SourceFrames sources = MakeSourceFrames(first, second);
  // Rendering uses only sources from here on, so the decoded pictures are released before the
  // frame buffers are allocated. This requires that sources keeps no pointer into first or second.
  first = Image();
  second = Image();
  // No output of this run exists before this point, so nothing earlier needs taking back on an
  // interrupt.
  CatchInterrupts();
  if (one) return RenderOneFrame(sources, o, at, files);
  if (toStream) return RenderToStream(sources, o, count);

  const std::string error = RenderToFiles(sources, o.run, count, pattern, files);
  // RenderToFiles leaves its files uncommitted when it fails, so the roll-back has to happen here.
  if (!error.empty()) return FailAndTakeBack(files, error);
  if (const int status = CommitFiles(files)) return status;
  if (!o.run.quiet)
    std::fprintf(stderr, "mirol: wrote %d frames, %dx%d: %s .. %s\n", count, sources.width, sources.height,
                 FormatFrameName(pattern, 0).c_str(), FormatFrameName(pattern, static_cast<uint32_t>(count - 1)).c_str());
  return kSuccess;
}

}  // namespace

void AddRenderCommand(Commands& commands) {
  // Shared with the callback, because the parser writes into these fields after this function has
  // returned.
  auto o = std::make_shared<RenderOptions>();
  CLI::App& app = commands.Add(
      {"render", "render [FIRST SECOND] -o PATTERN [OPTIONS]", "write the frames as PNG files (or raw rgb24)",
       "Renders N frames of the transition from FIRST to SECOND. Frame k (from 0)\n"
       "is drawn at progress k / (N - 1): frame 0 is FIRST, frame N - 1 is SECOND.\n"
       "With --at P it renders the one frame at progress P instead, for example\n"
       "mirol render a.png b.png --at 0.5 -o middle.png\n"
       "Without FIRST and SECOND the built-in pictures are used.\n",
       kPictureNotes},
      [o] { return Render(*o); });
  AddTextOption(app, "-o,--output", o->output, "PATTERN",
                "file names with one integer conversion, as in\n"
                "out/frame_%04d.png (with --at: the file name, as in\n"
                "frame.png); '-o -' writes raw rgb24 frames to\n"
                "standard output instead, for example:\n"
                "mirol render a.png b.png -o - | ffmpeg -f rawvideo -pix_fmt rgb24 -s WxH -r 25 -i - out.mp4");
  // At least 2, because progress is k / (N - 1) and a single frame would divide by zero; --at
  // serves that case.
  AddWholeOption(app, "--frames", o->frames, 2, kMostFrames, "N", "number of frames, at least 2 (default 25)");
  app.add_option("--at", o->at, "render only the frame at progress P, from 0 (FIRST)\nto 1 (SECOND)")
      ->type_name("P")
      ->check(CLI::Validator(
          [](std::string& text) {
            // The parsed number is dropped and the text kept, so Render parses it again and can
            // rely on its being valid.
            float p;
            return ParseProgress(text, p) ? std::string() : "--at must be a number from 0 to 1, not '" + text + "'";
          },
          ""));
  app.add_option("--format", o->nut,
                 "with -o -: raw (the default; bare rgb24 frames) or nut\n(rawvideo rgb24 in a NUT stream at 25 fps, which\nffmpeg reads with -i - alone)")
      ->type_name("F")
      ->transform(CLI::Validator(
          [](std::string& text) {
            if (text != "raw" && text != "nut") return "--format must be raw or nut, not '" + text + "'";
            // The option is bound to the bool nut, so the word is turned into the "1" or "0" that
            // CLI11 converts to a bool. "raw" gives the same value as leaving the option out.
            text = text == "nut" ? "1" : "0";
            return std::string();
          },
          ""));
  AddRunOptions(app, o->run);
  AddPngCompressionOption(app, o->run.png);
  AddPictureInputs(app, o->inputs);
}
