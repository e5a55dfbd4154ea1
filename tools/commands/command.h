// What every command of the mirol tool shares: exit statuses, the interrupt
// flag, error reporting, the help layout and the options read the same way
// by every command that renders.
//
// Adding a command is one more file: it defines AddNameCommand(Commands&),
// which calls commands.Add with the command's texts and what runs it, then
// declares its options on the CLI::App it gets back (render.cpp is the
// pattern). Its declaration goes at the end of this header, its call in
// main.cpp and its file in tools/CMakeLists.txt.
#pragma once

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image_save.h"
#include "render_frames.h"

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;
constexpr int kInterrupted = 130;  // as a shell reports a run ended by Ctrl-C

// The largest frame count at which every k / (N - 1) is formed from exact
// single-precision operands.
constexpr int32_t kMostFrames = 16777217;
constexpr int kMostJobs = 1024;

// Set by the first Ctrl-C (or SIGTERM, SIGHUP) once CatchInterrupts ran.
extern std::atomic<bool> g_stop;
// The status of a run that signal ended: 128 + its number, as a shell
// reports it (130 for Ctrl-C, 143 for SIGTERM).
int InterruptedStatus();

// A first Ctrl-C lets the run stop after the frames in hand and take back
// what it wrote; a second one ends the process at once. A closed pipe shows
// up as a write error instead of a signal.
void CatchInterrupts();

// "mirol: message" on standard error; returns kFailure.
int Fail(const std::string& message);
// "mirol: message (see 'mirol command --help')"; returns kUsage.
int Usage(const std::string& command, const std::string& message);

// What `mirol COMMAND --help` shows besides the options.
struct CommandTexts {
  std::string name;      // as typed: "render"
  std::string synopsis;  // the usage line after "Usage: mirol ", e.g. "render [FIRST SECOND] -o PATTERN [OPTIONS]"
  std::string summary;   // one line for the list of commands in `mirol --help`
  std::string about;     // paragraphs before the options
  std::string notes;     // paragraphs after the options (may be empty)
};

// Runs a command once its options are read; returns the exit status.
using RunCommand = std::function<int()>;

// The tool's commands and their parser.
class Commands {
 public:
  Commands();
  // Registers a command; declare its options on the returned parser. Its
  // unknown options and extra arguments are reported by Run as usage errors,
  // unless it takes arguments (then it reads them from a positional option).
  CLI::App& Add(const CommandTexts& texts, RunCommand run);
  // Parses argv and runs the chosen command; returns the exit status.
  int Run(int argc, char** argv);

 private:
  struct Entry {
    CommandTexts texts;
    CLI::App* app;
    RunCommand run;
  };
  std::string MainHelp() const;
  std::string HelpOf(const Entry& entry) const;
  const Entry* Find(const std::string& name) const;
  const Entry* Chosen() const;

  CLI::App root_;
  std::string helpTopic_;  // mirol help COMMAND
  std::vector<std::unique_ptr<Entry>> entries_;
};

// Option helpers: each adds one option with the tool's own error messages.

// A whole number from low to high, decimal digits only.
CLI::Option* AddWholeOption(CLI::App& app, const std::string& names, int32_t& value, int32_t low, int32_t high,
                            const std::string& typeName, const std::string& description);
// A value that must not be empty ("-o ''" is refused like a missing value).
CLI::Option* AddTextOption(CLI::App& app, const std::string& names, std::string& value, const std::string& typeName,
                           const std::string& description);

// The options of every command that renders the peel.
struct RunOptions {
  PeelChoice peel;
  double angle = 0.0;  // --angle as given, in degrees
  std::string easing;  // --easing as given ("" for linear)
  int jobs = 0;  // 0 until read: one per processor
  bool force = false, quiet = false;
  PngCompression png = PngCompression::kDefault;
};
// --corner, --reverse, --style, --shadow, --angle, --radius, --easing,
// -j/--jobs, -q/--quiet, -f/--force.
void AddRunOptions(CLI::App& app, RunOptions& options);
// --png-compression fast|default|best, for the commands that write PNG.
void AddPngCompressionOption(CLI::App& app, PngCompression& compression);
// The number of threads to render on: --jobs, or one per processor.
int JobsOf(const RunOptions& options);

void AddRenderCommand(Commands& commands);
void AddSheetCommand(Commands& commands);
void AddInfoCommand(Commands& commands);
void AddDemoCommand(Commands& commands);
void AddJoinCommand(Commands& commands);
