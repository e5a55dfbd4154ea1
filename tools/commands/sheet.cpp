// mirol sheet: one PNG picture of frames of the transition in a grid.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image_save.h"
#include "peel_run.h"

namespace {

struct SheetOptions {
  PictureInputs inputs;
  std::string output;
  // The defaults give 12 frames in 4 columns, so 3 rows. The help texts in AddSheetCommand repeat
  // both numbers by hand and have to change with them.
  int32_t frames = 12;
  int32_t columns = 4;
  RunOptions run;
};

// Runs the command from the cheapest check to the dearest: options first, then loading, planning,
// rendering and writing. Each step that fails returns its status at once.
int Sheet(const SheetOptions& o) {
  const std::string inputs = InputsError(o.inputs);
  if (!inputs.empty()) return Usage("sheet", inputs);
  if (o.output.empty()) return Usage("sheet", "say where the sheet goes with -o SHEET.png");
  const bool toStream = o.output == "-";
  if (toStream && isatty(STDOUT_FILENO))
    return Usage("sheet", "a PNG picture is not written to a terminal; pipe it into a program or a file");
  if (!toStream) {
    const std::string why = PngNameError(o.output);
    if (!why.empty()) return Usage("sheet", why);
  }

  Image first, second;
  if (const int status = LoadPair(o.inputs, first, second)) return status;
  SheetLayout layout;
  // The plan needs the size of the loaded pictures, and comes before the output name is used, so a
  // grid that is too large leaves that name untouched.
  const std::string tooLarge = PlanSheet(first.width, first.height, o.frames, o.columns, layout);
  if (!tooLarge.empty()) return Fail(tooLarge);
  OutputFiles files(o.run.force);
  files.AddInputs(o.inputs.names);
  if (!toStream) {
    if (const int status = CheckOutputName("sheet", files, o.output)) return status;
    files.RemoveStale({o.output});
  }
  const SourceFrames sources = MakeSourceFrames(first, second);
  // Gives up the loaded pixels before the sheet is rendered, since a picture of 16384x16384 takes
  // 768 MiB. From here on the rendering can use only what sources holds.
  first = Image();
  second = Image();
  CatchInterrupts();
  Image sheet;
  std::string error = RenderSheet(sources, o.run, layout, sheet);
  if (error.empty()) {
    const size_t rowBytes = static_cast<size_t>(sheet.width) * 3;
    if (toStream) {
      // stdio buffers its output, so a full disk may show only at the flush. In that case error is
      // still empty and errno gives the reason.
      if (!WritePng(stdout, sheet.rgb.data(), sheet.width, sheet.height, rowBytes, error, o.run.png) || std::fflush(stdout) != 0)
        error = "standard output: " + (error.empty() ? std::string(std::strerror(errno)) : error);
    } else {
      WritePngFile(files, o.output, sheet.rgb.data(), sheet.width, sheet.height, rowBytes, o.run.png, error);
    }
  }
  if (!error.empty()) return FailAndTakeBack(files, error);
  if (const int status = CommitFiles(files)) return status;
  // The message goes to stderr because stdout may be carrying the picture.
  if (!o.run.quiet)
    std::fprintf(stderr, "mirol: wrote a sheet of %d frames, %dx%d: %s\n", layout.frames, layout.width, layout.height,
                 toStream ? "standard output" : o.output.c_str());
  return kSuccess;
}

}  // namespace

void AddSheetCommand(Commands& commands) {
  // Shared, because the options must outlive this function: the lambda's copy keeps them alive
  // until the command runs.
  auto o = std::make_shared<SheetOptions>();
  CLI::App& app = commands.Add(
      {"sheet", "sheet [FIRST SECOND] -o SHEET.png [OPTIONS]", "write a contact sheet of frames in a grid",
       "Writes one PNG picture of K frames of the transition in a grid, each\n"
       "labelled with its number and progress k / (K - 1). Frames larger than\n" +
           std::to_string(kSheetCellSide) +
           " pixels on a side are shrunk by a whole factor. Without FIRST and\n"
           "SECOND the built-in pictures are used.\n",
       kPictureNotes},
      [o] { return Sheet(*o); });
  AddTextOption(app, "-o,--output", o->output, "SHEET.png", "the picture to write ('-' for standard output)");
  // At least 2, because progress is k / (K - 1) and a single frame would divide by zero.
  AddWholeOption(app, "--frames", o->frames, 2, kMostFrames, "K", "number of frames, at least 2 (default 12)");
  AddWholeOption(app, "--columns", o->columns, 1, kMostFrames, "C", "frames per row (default 4)");
  AddRunOptions(app, o->run);
  AddPngCompressionOption(app, o->run.png);
  AddPictureInputs(app, o->inputs);
}
