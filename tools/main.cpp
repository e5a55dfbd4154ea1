// mirol: renders the page-peel transition from the command line by hosting
// the effect module exactly as a video editor does.
#include <signal.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "contact_sheet.h"
#include "corner_names.h"
#include "frame_pattern.h"
#include "host_records.h"
#include "image_load.h"
#include "image_save.h"
#include "output_files.h"
#include "pictures.h"
#include "progress_bar.h"
#include "render_frames.h"
#include "render_peel.h"

#ifndef MIROL_VERSION
#define MIROL_VERSION "unknown"
#endif

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;
// The largest frame count at which every k / (N - 1) is formed from exact
// single-precision operands.
constexpr int32_t kMostFrames = 16777217;
constexpr int kMostJobs = 1024;

std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};

void OnSignal(int signal) {
  g_signal = signal;
  g_stop = true;
}

// A first Ctrl-C lets the run stop after the frames in hand and take back
// what it wrote; a second one ends the process at once.
void CatchInterrupts() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a closed pipe shows up as a write error instead
}

int Usage(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "mirol: %s (see 'mirol %s--help')\n", message.c_str(),
               command.empty() ? "" : (command + " ").c_str());
  return kUsage;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "mirol: %s\n", message.c_str());
  return kFailure;
}

int DefaultJobs() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// ---- Options ----

enum Allowed : unsigned {
  kOutputOption = 1u << 0,
  kFramesOption = 1u << 1,
  kColumnsOption = 1u << 2,
  kCornerOption = 1u << 3,
  kReverseOption = 1u << 4,
  kJobsOption = 1u << 5,
  kForceOption = 1u << 6,
  kQuietOption = 1u << 7,
};

struct Options {
  std::vector<std::string> inputs;
  std::string output;
  bool haveOutput = false;
  int32_t frames = 0;  // 0: the command's default
  int32_t columns = 4;
  PeelChoice peel;
  int jobs = 0;
  bool force = false, quiet = false, help = false;
};

const char* CornerNameOf(uint32_t bit) {
  for (const CornerName& c : kCornerNames)
    if (c.bit == bit) return c.name;
  return "?";
}

// Whole decimal number from low to high; no sign, no spaces.
bool ParseWhole(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  if (text.empty() || text.size() > 12) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= low && value <= high;
}

// Reads argv[first...] for a command. Returns "" or the usage error.
std::string ParseOptions(int argc, char** argv, int first, unsigned allowed, Options& o) {
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      continue;
    }
    // --name=value, --name value, -o value, -ovalue
    std::string name = arg, value;
    bool inlineValue = false;
    if (arg.compare(0, 2, "--") == 0) {
      const size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
        inlineValue = true;
      }
    } else if (arg.size() > 2) {
      name = arg.substr(0, 2);
      value = arg.substr(2);
      inlineValue = true;
    }
    if (name == "-o") name = "--output";
    if (name == "-j") name = "--jobs";
    if (name == "-f") name = "--force";
    if (name == "-q") name = "--quiet";
    const struct { const char* name; unsigned flag; bool takesValue; } known[] = {
        {"--output", kOutputOption, true}, {"--frames", kFramesOption, true},  {"--columns", kColumnsOption, true},
        {"--corner", kCornerOption, true}, {"--reverse", kReverseOption, false}, {"--jobs", kJobsOption, true},
        {"--force", kForceOption, false},  {"--quiet", kQuietOption, false}};
    const auto* option = std::find_if(std::begin(known), std::end(known), [&](const auto& k) { return name == k.name; });
    if (option == std::end(known) || !(allowed & option->flag)) return "unknown option '" + arg + "'";
    if (!option->takesValue) {
      if (inlineValue) return "option " + name + " takes no value";
      if (name == "--reverse") o.peel.reverse = true;
      if (name == "--force") o.force = true;
      if (name == "--quiet") o.quiet = true;
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) return "option " + name + " needs a value";
      value = argv[++i];
    }
    int64_t number = 0;
    if (name == "--output") {
      if (value.empty()) return "option --output needs a value";
      o.output = value;
      o.haveOutput = true;
    } else if (name == "--frames") {
      if (!ParseWhole(value, 2, kMostFrames, number))
        return "--frames must be a whole number from 2 to " + std::to_string(kMostFrames) + ", not '" + value + "'";
      o.frames = static_cast<int32_t>(number);
    } else if (name == "--columns") {
      if (!ParseWhole(value, 1, kMostFrames, number))
        return "--columns must be a whole number of at least 1, not '" + value + "'";
      o.columns = static_cast<int32_t>(number);
    } else if (name == "--jobs") {
      if (!ParseWhole(value, 1, kMostJobs, number))
        return "--jobs must be a whole number from 1 to " + std::to_string(kMostJobs) + ", not '" + value + "'";
      o.jobs = static_cast<int>(number);
    } else if (name == "--corner") {
      const auto* corner = std::find_if(std::begin(kCornerNames), std::end(kCornerNames),
                                        [&](const CornerName& c) { return value == c.name; });
      if (corner == std::end(kCornerNames))
        return "--corner must be top-left, top-right, bottom-left or bottom-right, not '" + value + "'";
      o.peel.cornerBit = corner->bit;
    }
  }
  if (o.jobs == 0) o.jobs = DefaultJobs();
  return "";
}

// ---- Inputs ----

// FIRST and SECOND from the command line, or the built-in pair when both are
// left out. Returns 0 or the exit status after reporting.
int LoadPair(const Options& o, Image& first, Image& second) {
  if (o.inputs.empty()) {
    first = TestCard(kBuiltInWidth, kBuiltInHeight);
    second = GriddedGradient(kBuiltInWidth, kBuiltInHeight);
    return 0;
  }
  const std::string names[2] = {o.inputs[0], o.inputs[1]};
  Image* images[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    LoadResult loaded = names[i] == "-" ? LoadResult{} : LoadImageFile(names[i]);
    if (names[i] == "-") loaded.error = "reading a picture from standard input is not supported";
    if (!loaded.ok()) return Fail(names[i] + ": " + loaded.error);
    *images[i] = std::move(loaded.image);
  }
  if (first.width != second.width || first.height != second.height)
    return Fail(names[1] + ": picture is " + std::to_string(second.width) + "x" + std::to_string(second.height) +
                " but " + names[0] + " is " + std::to_string(first.width) + "x" + std::to_string(first.height) +
                "; both must have the same size");
  if (!mirol::FrameWithinRenderer(first.width, first.height))
    return Fail(names[0] + ": picture is " + std::to_string(first.width) + "x" + std::to_string(first.height) +
                ", more than the renderer can address");
  return 0;
}

std::string InputsError(const Options& o) {
  if (o.inputs.size() == 1) return "give both FIRST and SECOND, or neither for the built-in pictures";
  if (o.inputs.size() > 2) return "unexpected argument '" + o.inputs[2] + "'";
  return "";
}

// ---- Writing ----

bool WriteRawFrame(std::FILE* out, const SourceFrames& s, const uint8_t* frame, std::string& error) {
  const size_t rowBytes = static_cast<size_t>(s.width) * 3;
  for (int32_t y = 0; y < s.height; ++y) {
    if (std::fwrite(frame + static_cast<size_t>(y) * static_cast<size_t>(s.rowStride), 1, rowBytes, out) != rowBytes) {
      error = std::string("standard output: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool WritePngFile(OutputFiles& files, const std::string& path, const uint8_t* rgb, int32_t width, int32_t height,
                  size_t rowStride, std::string& error) {
  std::string reason;
  const bool ok = files.Write(
      path, [&](std::FILE* out, std::string& why) { return WritePng(out, rgb, width, height, rowStride, why); },
      reason);
  if (!ok) error = path + ": " + reason;
  return ok;
}

// Renders count frames into the files that pattern names. Returns "" or the
// failure; the caller takes back the files.
std::string RenderToFiles(const SourceFrames& sources, const Options& o, int32_t count, const FramePattern& pattern,
                          OutputFiles& files) {
  ProgressBar progress;
  progress.Start(count, !o.quiet);
  std::string error;
  const bool ok = RenderFrames(
      sources, o.peel, count, o.jobs, false, g_stop, progress,
      [&](int32_t k, const uint8_t* frame, std::string& why) {
        return WritePngFile(files, FormatFrameName(pattern, static_cast<uint32_t>(k)), frame, sources.width,
                            sources.height, static_cast<size_t>(sources.rowStride), why);
      },
      error);
  if (ok) progress.Finish();
  else progress.Abandon();
  return ok ? "" : error;
}

// An output that is one of the inputs is refused as a usage error, any
// other name that cannot be written as a failure. Returns 0 or the exit
// status after reporting.
int CheckOutputName(const std::string& command, const OutputFiles& files, const std::string& name) {
  const std::string input = files.InputAt(name);
  if (!input.empty())
    return Usage(command, "output " + name + " is the same file as input " + input + "; it would be lost");
  const std::string why = files.Check(name);
  if (!why.empty()) return Fail(name + ": " + why);
  return 0;
}

// Every name the pattern gives for count frames must be free to write; then
// what a killed run left beside them is cleared away.
int CheckFrameNames(const std::string& command, OutputFiles& files, const FramePattern& pattern, int32_t count) {
  std::vector<std::string> folders;
  for (int32_t k = 0; k < count; ++k) {
    const std::string name = FormatFrameName(pattern, static_cast<uint32_t>(k));
    if (const int status = CheckOutputName(command, files, name)) return status;
    const std::string folder = FolderOf(name);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  files.RemoveStale(folders, [&](const std::string& name) {
    uint32_t k = 0;
    return MatchFrameName(pattern, name, static_cast<uint32_t>(count), k);
  });
  return 0;
}

// Renders the sheet's frames into a new sheet picture.
std::string RenderSheet(const SourceFrames& sources, const Options& o, const SheetLayout& layout, Image& sheet) {
  sheet = BlankSheet(layout);
  ProgressBar progress;
  progress.Start(layout.frames, !o.quiet);
  std::string error;
  const bool ok = RenderFrames(
      sources, o.peel, layout.frames, o.jobs, false, g_stop, progress,
      [&](int32_t k, const uint8_t* frame, std::string&) {
        PlaceFrame(sheet, layout, k, FrameProgress(k, layout.frames), frame, sources.width, sources.height,
                   sources.rowStride);
        return true;
      },
      error);
  if (ok) progress.Finish();
  else progress.Abandon();
  return ok ? "" : error;
}

// The status of a run ended by a signal: 128 + its number, as a shell
// reports a process the signal ended.
int InterruptedStatus() { return 128 + (g_signal != 0 ? g_signal.load() : SIGINT); }

int FailAndTakeBack(OutputFiles& files, const std::string& error) {
  files.Rollback();
  if (g_stop) {
    std::fprintf(stderr, "mirol: interrupted; nothing was kept\n");
    return InterruptedStatus();
  }
  return Fail(error);
}

// Puts every file of a finished run into place. Returns 0 or the exit status.
int CommitFiles(OutputFiles& files) {
  std::string error;
  if (g_stop) return FailAndTakeBack(files, "interrupted");
  if (!files.Commit(error)) return Fail(error);
  return 0;
}

// ---- Commands ----

const char kMainHelp[] =
    "Usage: mirol COMMAND [OPTIONS]\n"
    "\n"
    "Renders the MIROL page-peel transition from one picture to another by\n"
    "calling the effect module's own frame entry.\n"
    "\n"
    "Commands:\n"
    "  render FIRST SECOND -o PATTERN   write the frames as PNG files (or raw rgb24)\n"
    "  sheet FIRST SECOND -o SHEET.png  write a contact sheet of frames in a grid\n"
    "  info                             show the effect's name, group, description and options\n"
    "  demo [-o DIR]                    render the built-in pictures to DIR (default: demo)\n"
    "\n"
    "'mirol COMMAND --help' describes each command. Without FIRST and SECOND,\n"
    "render and sheet use the built-in pictures.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure, 2 on a usage error.\n";

const char kPictureNotes[] =
    "Pictures are PNG (8 or 16 bits; gray, palette or RGB; with or without\n"
    "alpha) or JPEG (gray or colour). 16-bit samples are rounded to 8 bits and\n"
    "alpha is composited over black. Both pictures must have the same size, at\n"
    "most 16384 pixels on a side. Frames are written as 8-bit RGB PNG.\n";

const char kPeelOptions[] =
    "  --corner C     where the peel starts: top-left (the default), top-right,\n"
    "                 bottom-left or bottom-right\n"
    "  --reverse      play the peel backwards with the pictures' roles swapped\n"
    "  -j, --jobs J   render on J threads (default: one per processor)\n"
    "  -q, --quiet    no progress bar or summary\n"
    "  -f, --force    replace files that already exist\n";

// The options of every command that renders.
constexpr unsigned kRunOptions =
    kOutputOption | kFramesOption | kCornerOption | kReverseOption | kJobsOption | kForceOption | kQuietOption;

// Reads a command's options. Returns -1 to go on, or the exit status once
// its help has been shown or a usage error reported.
int ReadCommandLine(const std::string& command, int argc, char** argv, unsigned allowed, const std::string& help,
                    Options& o) {
  const std::string usage = ParseOptions(argc, argv, 2, allowed, o);
  if (o.help) {
    std::fputs(help.c_str(), stdout);
    return 0;
  }
  if (!usage.empty()) return Usage(command, usage);
  return -1;
}

int RenderCommand(int argc, char** argv) {
  const std::string help = std::string(
        "Usage: mirol render [FIRST SECOND] -o PATTERN [OPTIONS]\n"
        "\n"
        "Renders N frames of the transition from FIRST to SECOND. Frame k (from 0)\n"
        "is drawn at progress k / (N - 1): frame 0 is FIRST, frame N - 1 is SECOND.\n"
        "Without FIRST and SECOND the built-in pictures are used.\n"
        "\n"
        "  -o PATTERN     file names with one integer conversion, as in\n"
        "                 out/frame_%04d.png; '-o -' writes raw rgb24 frames to\n"
        "                 standard output instead, for example:\n"
        "                 mirol render a.png b.png -o - | ffmpeg -f rawvideo -pix_fmt rgb24 -s WxH -r 25 -i - out.mp4\n"
        "  --frames N     number of frames, at least 2 (default 25)\n"
        ) + kPeelOptions + "\n" + kPictureNotes;
  Options o;
  if (const int status = ReadCommandLine("render", argc, argv, kRunOptions, help, o); status >= 0) return status;
  const std::string inputs = InputsError(o);
  if (!inputs.empty()) return Usage("render", inputs);
  if (!o.haveOutput) return Usage("render", "say where the frames go with -o PATTERN (or -o - for raw rgb24)");
  const int32_t count = o.frames != 0 ? o.frames : 25;
  const bool toStream = o.output == "-";
  FramePattern pattern;
  if (!toStream) {
    const std::string why = ParseFramePattern(o.output, pattern);
    if (!why.empty()) return Usage("render", "pattern '" + o.output + "': " + why);
  } else if (isatty(STDOUT_FILENO)) {
    return Usage("render", "raw frames are not written to a terminal; pipe them into a program or a file");
  }

  Image first, second;
  if (const int status = LoadPair(o, first, second)) return status;
  OutputFiles files(o.force);
  files.AddInputs(o.inputs);
  if (!toStream) {
    if (const int status = CheckFrameNames("render", files, pattern, count)) return status;
  }
  const SourceFrames sources = MakeSourceFrames(first, second);
  first = Image();
  second = Image();
  CatchInterrupts();

  if (toStream) {
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    ProgressBar progress;
    progress.Start(count, !o.quiet);
    std::string error;
    bool ok = RenderFrames(
        sources, o.peel, count, o.jobs, true, g_stop, progress,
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
    if (!o.quiet)
      std::fprintf(stderr, "mirol: wrote %d frames of raw rgb24, %dx%d, to standard output\n", count, sources.width,
                   sources.height);
    return 0;
  }

  const std::string error = RenderToFiles(sources, o, count, pattern, files);
  if (!error.empty()) return FailAndTakeBack(files, error);
  if (const int status = CommitFiles(files)) return status;
  if (!o.quiet)
    std::fprintf(stderr, "mirol: wrote %d frames, %dx%d: %s .. %s\n", count, sources.width, sources.height,
                 FormatFrameName(pattern, 0).c_str(), FormatFrameName(pattern, static_cast<uint32_t>(count - 1)).c_str());
  return 0;
}

int SheetCommand(int argc, char** argv) {
  const std::string help =
      "Usage: mirol sheet [FIRST SECOND] -o SHEET.png [OPTIONS]\n"
      "\n"
      "Writes one PNG picture of K frames of the transition in a grid, each\n"
      "labelled with its number and progress k / (K - 1). Frames larger than\n" +
      std::to_string(kSheetCellSide) +
      " pixels on a side are shrunk by a whole factor. Without FIRST and\n"
      "SECOND the built-in pictures are used.\n"
      "\n"
      "  -o SHEET.png   the picture to write ('-' for standard output)\n"
      "  --frames K     number of frames, at least 2 (default 12)\n"
      "  --columns C    frames per row (default 4)\n" +
      kPeelOptions + "\n" + kPictureNotes;
  Options o;
  if (const int status = ReadCommandLine("sheet", argc, argv, kRunOptions | kColumnsOption, help, o); status >= 0)
    return status;
  const std::string inputs = InputsError(o);
  if (!inputs.empty()) return Usage("sheet", inputs);
  if (!o.haveOutput) return Usage("sheet", "say where the sheet goes with -o SHEET.png");
  const bool toStream = o.output == "-";
  if (toStream && isatty(STDOUT_FILENO))
    return Usage("sheet", "a PNG picture is not written to a terminal; pipe it into a program or a file");

  Image first, second;
  if (const int status = LoadPair(o, first, second)) return status;
  SheetLayout layout;
  const std::string tooLarge = PlanSheet(first.width, first.height, o.frames != 0 ? o.frames : 12, o.columns, layout);
  if (!tooLarge.empty()) return Fail(tooLarge);
  OutputFiles files(o.force);
  files.AddInputs(o.inputs);
  if (!toStream) {
    if (const int status = CheckOutputName("sheet", files, o.output)) return status;
    files.RemoveStale({o.output});
  }
  const SourceFrames sources = MakeSourceFrames(first, second);
  first = Image();
  second = Image();
  CatchInterrupts();
  Image sheet;
  std::string error = RenderSheet(sources, o, layout, sheet);
  if (error.empty()) {
    if (toStream) {
      if (!WritePng(stdout, sheet.rgb.data(), sheet.width, sheet.height, static_cast<size_t>(sheet.width) * 3, error) ||
          std::fflush(stdout) != 0)
        error = "standard output: " + (error.empty() ? std::string(std::strerror(errno)) : error);
    } else {
      WritePngFile(files, o.output, sheet.rgb.data(), sheet.width, sheet.height, static_cast<size_t>(sheet.width) * 3,
                   error);
    }
  }
  if (!error.empty()) return FailAndTakeBack(files, error);
  if (const int status = CommitFiles(files)) return status;
  if (!o.quiet)
    std::fprintf(stderr, "mirol: wrote a sheet of %d frames, %dx%d: %s\n", layout.frames, layout.width, layout.height,
                 toStream ? "standard output" : o.output.c_str());
  return 0;
}

int InfoCommand(int argc, char** argv) {
  const char* help =
        "Usage: mirol info\n"
        "\n"
        "Shows what the effect module tells a host about itself: the effect's\n"
        "name, group and description, the corners it offers and its other\n"
        "option values.\n";
  Options o;
  if (const int status = ReadCommandLine("info", argc, argv, 0, help, o); status >= 0) return status;
  if (!o.inputs.empty()) return Usage("info", "unexpected argument '" + o.inputs[0] + "'");

  std::array<uint8_t, 512> record{};
  zkDLLGetEffInfo(record.data());
  auto text = [&](size_t offset, size_t size) {
    const char* start = reinterpret_cast<const char*>(record.data() + offset);
    return std::string(start, strnlen(start, size));
  };
  auto value = [&](size_t offset) {
    return uint32_t{record[offset]} | uint32_t{record[offset + 1]} << 8 | uint32_t{record[offset + 2]} << 16 |
           uint32_t{record[offset + 3]} << 24;
  };
  std::printf("Name:         %s\n", text(EffectInfo::kEffectName, EffectInfo::kEffectNameSize).c_str());
  std::printf("Group:        %s\n", text(EffectInfo::kGroupName, EffectInfo::kGroupNameSize).c_str());
  std::printf("Description:  %s\n", text(EffectInfo::kDescription, EffectInfo::kDescriptionSize).c_str());
  const uint32_t offered = value(0xC8);
  std::printf("Corners:      0x%02X =", offered);
  const char* separator = " ";
  for (const CornerName& c : kCornerNames) {
    if (!(offered & c.bit)) continue;
    std::printf("%s%s (0x%02X)", separator, c.name, c.bit);
    separator = ", ";
  }
  std::printf("\n");
  std::printf("Default:      0x%02X = %s\n", value(0xCC), CornerNameOf(value(0xCC)));
  std::printf("Values:      ");
  for (size_t offset : {0xC4, 0xC8, 0xCC, 0xD0, 0xD4, 0xD8, 0xDC, 0xF8, 0x108})
    std::printf(" [0x%zX] %u", offset, value(offset));
  std::printf("\n");
  return 0;
}

int DemoCommand(int argc, char** argv) {
  const std::string help = std::string(
        "Usage: mirol demo [-o DIR] [OPTIONS]\n"
        "\n"
        "Renders the transition between the built-in pictures, a test card and a\n"
        "gridded gradient, into DIR (default: demo, made if missing):\n"
        "first.png and second.png (the two pictures), frame_000.png and on (the\n"
        "frames) and sheet.png (a contact sheet of 12 frames).\n"
        "\n"
        "  -o DIR         where to write (default: demo)\n"
        "  --frames N     number of frames, at least 2 (default 25)\n"
        ) + kPeelOptions;
  Options o;
  if (const int status = ReadCommandLine("demo", argc, argv, kRunOptions, help, o); status >= 0) return status;
  if (!o.inputs.empty()) return Usage("demo", "unexpected argument '" + o.inputs[0] + "'");
  std::string folder = o.haveOutput ? o.output : "demo";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const int32_t count = o.frames != 0 ? o.frames : 25;

  bool madeFolder = false;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    if (mkdir(folder.c_str(), 0777) != 0) return Fail(folder + ": cannot make the folder (" + std::strerror(errno) + ")");
    madeFolder = true;
  } else if (!S_ISDIR(st.st_mode)) {
    return Fail(folder + ": not a folder");
  }
  auto give_up = [&](OutputFiles& files, const std::string& error) {
    const int status = FailAndTakeBack(files, error);
    if (madeFolder) rmdir(folder.c_str());
    return status;
  };

  OutputFiles files(o.force);
  FramePattern pattern;
  ParseFramePattern(folder + "/frame_%0" + std::to_string(std::max<size_t>(3, std::to_string(count - 1).size())) + "d.png",
                    pattern);
  const std::string firstName = folder + "/first.png", secondName = folder + "/second.png",
                    sheetName = folder + "/sheet.png";
  for (const std::string& name : {firstName, secondName, sheetName}) {
    const std::string why = files.Check(name);
    if (!why.empty()) return give_up(files, name + ": " + why);
  }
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
  if (!WritePngFile(files, firstName, first.rgb.data(), first.width, first.height, tight, error) ||
      !WritePngFile(files, secondName, second.rgb.data(), second.width, second.height, tight, error))
    return give_up(files, error);
  error = RenderToFiles(sources, o, count, pattern, files);
  if (!error.empty()) return give_up(files, error);
  SheetLayout layout;
  PlanSheet(sources.width, sources.height, 12, 4, layout);
  Image sheet;
  Options sheetOptions = o;
  sheetOptions.quiet = true;
  error = RenderSheet(sources, sheetOptions, layout, sheet);
  if (error.empty())
    WritePngFile(files, sheetName, sheet.rgb.data(), sheet.width, sheet.height, static_cast<size_t>(sheet.width) * 3,
                 error);
  if (!error.empty()) return give_up(files, error);
  if (const int status = CommitFiles(files)) {
    if (madeFolder) rmdir(folder.c_str());
    return status;
  }

  std::printf("Frames:         %s .. %s (%d frames, %dx%d, peeling from the %s corner%s)\n",
              FormatFrameName(pattern, 0).c_str(), FormatFrameName(pattern, static_cast<uint32_t>(count - 1)).c_str(),
              count, sources.width, sources.height, CornerNameOf(o.peel.cornerBit), o.peel.reverse ? ", reversed" : "");
  std::printf("Contact sheet:  %s\n", sheetName.c_str());
  std::printf("Pictures:       %s, %s\n", firstName.c_str(), secondName.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "render") return RenderCommand(argc, argv);
  if (command == "sheet") return SheetCommand(argc, argv);
  if (command == "info") return InfoCommand(argc, argv);
  if (command == "demo") return DemoCommand(argc, argv);
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(kMainHelp, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("mirol %s\n", MIROL_VERSION);
    return 0;
  }
  if (command.empty()) {
    std::fputs(kMainHelp, stderr);
    return kUsage;
  }
  return Usage("", "unknown command '" + command + "'");
}
