// mirol demo: the built-in pictures, their frames and a contact sheet in a folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "peel_run.h"
#include "pictures.h"

namespace {

// Writes a self-contained example of the effect: two generated pictures, the frames between them
// and a contact sheet, all in one folder. AddDemoCommand binds the options to a shared
// DemoOptions, and Demo later reads it. Demo settles the folder and checks every output name
// before it draws anything, then writes through one OutputFiles, which CommitFiles ends. A failure
// after the folder check also tries to remove the folder, but only if this run made it.
struct DemoOptions {
  std::string folder = "demo";
  int32_t frames = 25;
  RunOptions run;
};

int Demo(const DemoOptions& o) {
  // Trailing slashes go, so "demo/" gives "demo/first.png", while "/" alone stays as it is.
  std::string folder = o.folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const int32_t count = o.frames;

  bool madeFolder = false;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    if (mkdir(folder.c_str(), 0777) != 0) return Fail(folder + ": cannot make the folder (" + std::strerror(errno) + ")");
    madeFolder = true;
  } else if (!S_ISDIR(st.st_mode)) {
    return Fail(folder + ": not a folder");
  }
  // rmdir removes only an empty directory, so FailAndTakeBack has to come first.
  auto give_up = [&](OutputFiles& files, const std::string& error) {
    const int status = FailAndTakeBack(files, error);
    if (madeFolder) rmdir(folder.c_str());
    return status;
  };

  OutputFiles files(o.run.force);
  FramePattern pattern;
  // The number is as wide as the last index, but at least 3 digits: 25 frames end at
  // frame_024.png, 1001 frames at frame_1000.png.
  ParseFramePattern(folder + "/frame_%0" + std::to_string(std::max<size_t>(3, std::to_string(count - 1).size())) + "d.png",
                    pattern);
  const std::string firstName = folder + "/first.png", secondName = folder + "/second.png",
                    sheetName = folder + "/sheet.png";
  for (const std::string& name : {firstName, secondName, sheetName}) {
    const std::string why = files.Check(name);
    if (!why.empty()) return give_up(files, name + ": " + why);
  }
  // Any status but 0 is a refusal and is returned as it is, so only the folder is left to undo.
  if (const int status = CheckFrameNames("demo", files, pattern, count)) {
    if (madeFolder) rmdir(folder.c_str());
    return status;
  }
  files.RemoveStale({firstName, secondName, sheetName});

  const Image first = TestCard(kBuiltInWidth, kBuiltInHeight);
  const Image second = GriddedGradient(kBuiltInWidth, kBuiltInHeight);
  const SourceFrames sources = MakeSourceFrames(first, second);
  CatchInterrupts();
  std::string error;
  const size_t tight = static_cast<size_t>(kBuiltInWidth) * 3;
  if (!WritePngFile(files, firstName, first.rgb.data(), first.width, first.height, tight, o.run.png, error) ||
      !WritePngFile(files, secondName, second.rgb.data(), second.width, second.height, tight, o.run.png, error))
    return give_up(files, error);
  error = RenderToFiles(sources, o.run, count, pattern, files);
  if (!error.empty()) return give_up(files, error);
  SheetLayout layout;
  PlanSheet(sources.width, sources.height, 12, 4, layout);
  Image sheet;
  // A copy, so that quiet is forced for the sheet alone; o.run.quiet still decides about the
  // summary below.
  RunOptions sheetOptions = o.run;
  sheetOptions.quiet = true;
  error = RenderSheet(sources, sheetOptions, layout, sheet);
  // The result can be ignored here because the next line tests error, which covers both the
  // rendering and the writing.
  if (error.empty())
    WritePngFile(files, sheetName, sheet.rgb.data(), sheet.width, sheet.height, static_cast<size_t>(sheet.width) * 3,
                 o.run.png, error);
  if (!error.empty()) return give_up(files, error);
  if (const int status = CommitFiles(files)) {
    if (madeFolder) rmdir(folder.c_str());
    return status;
  }

  if (o.run.quiet) return kSuccess;
  char direction[64];
  if (o.run.peel.aimed)
    std::snprintf(direction, sizeof direction, "peeling at %g degrees", o.run.angle);
  else
    std::snprintf(direction, sizeof direction, "peeling from the %s corner", mirol::CornerNameOf(o.run.peel.corner));
  std::printf("Frames:         %s .. %s (%d frames, %dx%d, %s%s%s%s)\n", FormatFrameName(pattern, 0).c_str(),
              FormatFrameName(pattern, static_cast<uint32_t>(count - 1)).c_str(), count, sources.width,
              sources.height, direction, o.run.peel.reverse ? ", reversed" : "",
              o.run.peel.smooth ? ", smooth style" : "", o.run.peel.easing.linear ? "" : ", eased");
  std::printf("Contact sheet:  %s\n", sheetName.c_str());
  std::printf("Pictures:       %s, %s\n", firstName.c_str(), secondName.c_str());
  return kSuccess;
}

}  // namespace

void AddDemoCommand(Commands& commands) {
  // Shared because the parser fills these fields after this function has returned; the callback's
  // copy of the pointer keeps them alive until Demo runs.
  auto o = std::make_shared<DemoOptions>();
  CLI::App& app = commands.Add(
      {"demo", "demo [-o DIR] [OPTIONS]", "render the built-in pictures to DIR (default: demo)",
       "Renders the transition between the built-in pictures, a test card and a\n"
       "gridded gradient, into DIR (default: demo, made if missing):\n"
       "first.png and second.png (the two pictures), frame_000.png and on (the\n"
       "frames) and sheet.png (a contact sheet of 12 frames).\n",
       ""},
      [o] { return Demo(*o); });
  AddTextOption(app, "-o,--output", o->folder, "DIR", "where to write (default: demo)");
  // Two is the least because progress is k / (N - 1), which has no value for a single frame.
  AddWholeOption(app, "--frames", o->frames, 2, kMostFrames, "N", "number of frames, at least 2 (default 25)");
  AddRunOptions(app, o->run);
  AddPngCompressionOption(app, o->run.png);
}
