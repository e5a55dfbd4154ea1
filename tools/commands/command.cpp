/*
 * Turns a command line into the run of one command, with the tool's own wording for help and usage
 * errors on top of CLI11. Commands are registered with Commands::Add before Run; parsing then
 * fills the variables that the option helpers bound by reference, so those must outlive the parse.
 * Checks refuse bad text by returning a message, which reaches Run as an exception and is reworded
 * by UsageMessage. Only after a faultless parse does Run call the command's stored function, whose
 * status it returns. Apart from this, the signal handler leaves its mark in two atomics, from
 * which InterruptedStatus takes the exit status.
 */
#include "command.h"

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <thread>

#include "frame.h"

#ifndef MIROL_VERSION
// Joined to a string literal in the constructor of Commands, so a definition given by the build
// must be a quoted literal too.
#define MIROL_VERSION "unknown"
#endif

// Set by the signal handler and not cleared in this file: once a stop is asked for, it stays asked
// for.
std::atomic<bool> g_stop{false};

namespace {

// The last signal caught, or 0 while there has been none.
std::atomic<int> g_signal{0};

// Runs in signal context, where locking, allocating and printing are not allowed, so it does no
// more than store to atomics.
void OnSignal(int signal) {
  // Stored before g_stop, so that code which sees the stop also finds the signal's number.
  g_signal = signal;
  g_stop = true;
}

// Whole decimal number from low to high; no sign, no spaces.
bool ParseWhole(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  // Twelve digits reach at most 999999999999, which fits int64_t, so the loop below cannot
  // overflow. Leading zeros count towards the twelve.
  if (text.empty() || text.size() > 12) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // The range is checked last, so value may hold a partial or out-of-range number when the result
  // is false.
  return value >= low && value <= high;
}

// The option's longest name, as the messages call it: "--frames".
std::string LongName(const CLI::Option& option) {
  const auto& names = option.get_lnames();
  return names.empty() ? option.get_name() : "--" + names.front();
}

// Lays out one option line: the names in a column, the description beside
// it (or below it when the names are long), continuation lines indented.
std::string OptionLine(const std::string& names, const std::string& description) {
  // "--version" makes a line of 11 characters and gets 13 spaces, so its description starts after
  // column 24. Names of 22 characters or more leave no room for a space and push the description
  // to the next line.
  constexpr size_t kColumn = 24;
  std::string line = "  " + names;
  if (line.size() + 1 > kColumn) line += "\n" + std::string(kColumn, ' ');
  else line += std::string(kColumn - line.size(), ' ');
  for (char c : description) {
    line += c;
    if (c == '\n') line += std::string(kColumn, ' ');
  }
  return line + "\n";
}

std::string OptionsOf(const CLI::App& app) {
  std::string text;
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_positional()) continue;
    std::string names;
    for (const std::string& s : option->get_snames()) names += "-" + s + ", ";
    for (const std::string& l : option->get_lnames()) names += "--" + l + ", ";
    // Cuts the last ", ": "-j, --jobs, " becomes "-j, --jobs". Positionals were skipped above, so
    // there is at least one name to cut from.
    names.resize(names.size() - 2);
    if (option->get_type_size() != 0 && !option->get_type_name().empty()) names += " " + option->get_type_name();
    text += OptionLine(names, option->get_description());
  }
  return text;
}

// An option name as typed: "reverse" becomes "--reverse".
std::string Dashed(const std::string& name) {
  if (name.empty() || name[0] == '-') return name;
  return (name.size() == 1 ? "-" : "--") + name;
}

// The tool's words for the parser's own complaints.
std::string UsageMessage(const CLI::ParseError& error) {
  // The cases below recognise the library's English wording, so another release of it may change
  // which one applies. Text that fits none is passed on unchanged.
  const std::string what = error.what();
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
    // "NAME: message": the message names the option itself.
    const size_t colon = what.find(": ");
    return colon == std::string::npos ? what : what.substr(colon + 2);
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // "... arguments to --output, got 0" or "--reverse was given a disallowed flag override"
    const size_t flag = what.find(" was given a disallowed flag override");
    if (flag != std::string::npos) return "option " + Dashed(what.substr(0, flag)) + " takes no value";
    const size_t to = what.find(" to ");
    // The search starts at " to ", so a comma earlier in the message is not taken for the end of
    // the option's name.
    const size_t comma = what.find(',', to == std::string::npos ? 0 : to);
    if (to != std::string::npos && comma != std::string::npos)
      return "option " + Dashed(what.substr(to + 4, comma - to - 4)) + " needs a value";
  }
  // "--output: 1 required PATTERN missing": the option ends the line.
  const size_t colon = what.find(": ");
  // Finding " required " first means the text has at least 10 characters, so size() - 8 cannot
  // wrap below zero.
  if (colon != std::string::npos && what.find(" required ") != std::string::npos &&
      what.compare(what.size() - 8, 8, " missing") == 0)
    return "option " + Dashed(what.substr(0, colon)) + " needs a value";
  return what;
}

}  // namespace

// Follows the shell's convention for a process ended by a signal: SIGINT (2) gives 130, SIGTERM
// (15) gives 143. kInterrupted serves when the stop came without a signal.
int InterruptedStatus() { return g_signal != 0 ? 128 + g_signal.load() : kInterrupted; }

void CatchInterrupts() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  // SA_RESETHAND restores the default action after the first delivery, so a second Ctrl-C ends the
  // process even if the work does not react to g_stop. SA_RESTART resumes interrupted system calls
  // where the system allows it, instead of failing them with EINTR.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // Writing to a pipe whose reader has gone then fails with EPIPE, which the writer can report,
  // instead of killing the process. Programs started from here inherit the ignored signal.
  signal(SIGPIPE, SIG_IGN);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "mirol: %s\n", message.c_str());
  return kFailure;
}

int Usage(const std::string& command, const std::string& message) {
  // The command's name brings its own trailing space: "render" gives 'mirol render --help', an
  // empty name gives 'mirol --help'.
  std::fprintf(stderr, "mirol: %s (see 'mirol %s--help')\n", message.c_str(),
               command.empty() ? "" : (command + " ").c_str());
  return kUsage;
}

// ---- Options ----

CLI::Option* AddWholeOption(CLI::App& app, const std::string& names, int32_t& value, int32_t low, int32_t high,
                            const std::string& typeName, const std::string& description) {
  CLI::Option* option = app.add_option(names, value, description)->type_name(typeName);
  const std::string name = LongName(*option);
  // With low at 1 and high at kMostFrames or more, the message leaves out the upper limit, but the
  // check still applies it.
  const std::string range = high >= kMostFrames && low == 1 ? "of at least " + std::to_string(low)
                                                            : "from " + std::to_string(low) + " to " + std::to_string(high);
  // The check runs during the parse, long after this function has returned, so it captures copies.
  // It sees the text as typed, before conversion, and an empty result means accepted.
  option->check(CLI::Validator(
      [=](std::string& text) {
        int64_t number = 0;
        if (ParseWhole(text, low, high, number)) return std::string();
        return name + " must be a whole number " + range + ", not '" + text + "'";
      },
      ""));
  return option;
}

CLI::Option* AddTextOption(CLI::App& app, const std::string& names, std::string& value, const std::string& typeName,
                           const std::string& description) {
  CLI::Option* option = app.add_option(names, value, description)->type_name(typeName);
  const std::string name = LongName(*option);
  // Catches a value that is present but empty, as in --output "", with the same words UsageMessage
  // uses for a missing one.
  option->check(CLI::Validator(
      [=](std::string& text) { return text.empty() ? "option " + name + " needs a value" : std::string(); }, ""));
  return option;
}

// Options write straight into o, and the final callback keeps a reference to it, so o must stay in
// place until the parse is over. Rules that involve several options wait for that callback, since
// options may come in any order.
void AddRunOptions(CLI::App& app, RunOptions& o) {
  app.add_option("--corner", o.peel.corner,
                 "where the peel starts: top-left (the default), top-right,\nbottom-left or bottom-right")
      ->type_name("C")
      ->transform(CLI::Validator(
          [](std::string& text) {
            for (const mirol::CornerName& c : mirol::kCornerNames)
              if (text == c.name) {
                // The name is replaced by its enumerator's number, which the library then converts
                // into the field. A number typed by the user is refused, because only names are
                // compared.
                text = std::to_string(static_cast<int>(c.corner));
                return std::string();
              }
            return "--corner must be top-left, top-right, bottom-left or bottom-right, not '" + text + "'";
          },
          ""));
  app.add_flag("--reverse", o.peel.reverse, "play the peel backwards with the pictures' roles swapped");
  app.add_option("--style", o.peel.smooth,
                 "exact (the default: the effect module's frames, pixel for\n"
                 "pixel) or smooth (edges and sheet averaged over each pixel,\n"
                 "and a soft shadow under the lifted sheet)")
      ->type_name("STYLE")
      ->transform(CLI::Validator(
          [](std::string& text) {
            if (text != "exact" && text != "smooth")
              return "--style must be exact or smooth, not '" + text + "'";
            // Rewritten to a form that converts to the boolean field.
            text = text == "smooth" ? "1" : "0";
            return std::string();
          },
          ""));
  app.add_option("--shadow", o.peel.shadow,
                 "strength of the shadow in the smooth style, 0 (none) to 1\n(default 0.5); the exact style has none")
      ->type_name("S")
      ->transform(CLI::Validator(
          [](std::string& text) {
            char* end = nullptr;
            errno = 0;
            // Empty text never reaches strtod, and the test below stops before looking at end,
            // which is still null then. The range test is written as a negation so that "nan",
            // which strtod accepts, fails it as well.
            const double v = text.empty() ? -1.0 : std::strtod(text.c_str(), &end);
            if (text.empty() || errno != 0 || *end != '\0' || !(v >= 0.0 && v <= 1.0))
              return "--shadow must be a number from 0 to 1, not '" + text + "'";
            return std::string();
          },
          ""));
  // A real number, finite, read in full.
  const auto number = [](const std::string& text, double& value) {
    // strtod would skip leading white space, so it is refused here.
    if (text.empty() || text.size() > 64 || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan"; isfinite turns them away.
    return errno == 0 && *end == '\0' && std::isfinite(value);
  };
  CLI::Option* angle =
      app.add_option("--angle", o.angle,
                     "smooth style: the direction the fold line travels in,\n"
                     "degrees with x to the right and y downwards (0 rightwards,\n"
                     "90 downwards, 180 leftwards, 270 upwards; taken modulo\n"
                     "360), instead of the corner's; not with --corner")
          ->type_name("DEG")
          ->check(CLI::Validator(
              [number](std::string& text) {
                double v = 0.0;
                if (!number(text, v)) return "--angle must be a number of degrees, not '" + text + "'";
                return std::string();
              },
              ""));
  CLI::Option* radius =
      app.add_option("--radius", o.peel.radius,
                     "smooth style: the curl's radius as a fraction of the\n"
                     "picture's diagonal, above 0 and at most 0.5, constant over\n"
                     "the transition (default: the module's curl, which grows\n"
                     "with the peel); alone, the peel keeps the corner's direction")
          ->type_name("R")
          ->check(CLI::Validator(
              [number](std::string& text) {
                double v = 0.0;
                // The cast refuses values such as 1e-60, which are above 0 as a double but become
                // 0 in single precision.
                if (!number(text, v) || !(v > 0.0 && v <= 0.5) || !(static_cast<float>(v) > 0.0f))
                  return "--radius must be a number above 0 and at most 0.5, not '" + text + "'";
                return std::string();
              },
              ""));
  app.add_option("--easing", o.easing,
                 "the pace, applied to every frame's progress: linear (the\n"
                 "default), ease, ease-in, ease-out, ease-in-out (CSS's\n"
                 "timing functions) or cubic-bezier:X1,Y1,X2,Y2 (X1 and X2\n"
                 "from 0 to 1); either style")
      ->type_name("NAME")
      ->check(CLI::Validator(
          [](std::string& text) {
            // Parsed into a throwaway just for the error message; the final callback parses the
            // stored text again into the request.
            Easing e;
            return ParseEasing(text, e);
          },
          ""));
  CLI::Option* corner = app.get_option("--corner");
  CLI::Option* style = app.get_option("--style");
  // Runs once the options have been converted. The option pointers belong to app and tell by their
  // counts what was actually typed, which the fields' values alone cannot.
  app.final_callback([&o, angle, radius, corner, style] {
    o.peel.aimed = angle->count() > 0;
    // Taken modulo 360 in double, so that any finite angle fits the
    // request's single precision.
    o.peel.angle = static_cast<float>(std::fmod(o.angle, 360.0));
    // fmod keeps the sign, so in the line above 725 becomes 5 and -450 becomes -90. An empty
    // easing means the option was not given, and the request keeps its own default.
    if (!o.easing.empty()) ParseEasing(o.easing, o.peel.easing);
    // Typing --corner top-left counts as well, although it is the default.
    if (o.peel.aimed && corner->count() > 0)
      throw CLI::ValidationError("--angle", "--angle and --corner do not go together: the angle sets the direction");
    // Smooth has to be asked for on the command line; a field that was already true does not
    // suffice. When both options are present, --angle is the one named. The messages repeat the
    // option's name because UsageMessage strips the prefix the exception adds.
    if ((angle->count() > 0 || radius->count() > 0) && (style->count() == 0 || !o.peel.smooth))
      throw CLI::ValidationError(angle->count() > 0 ? "--angle" : "--radius",
                                 std::string(angle->count() > 0 ? "--angle" : "--radius") +
                                     " is the smooth style's: add --style smooth");
  });
  AddWholeOption(app, "-j,--jobs", o.jobs, 1, kMostJobs, "J", "render on J threads (default: one per processor)");
  app.add_flag("-q,--quiet", o.quiet, "no progress bar or summary");
  app.add_flag("-f,--force", o.force, "replace files that already exist");
}

void AddPngCompressionOption(CLI::App& app, PngCompression& compression) {
  app.add_option("--png-compression", compression,
                 "how hard PNG files are compressed: fast (zlib level 1, no\n"
                 "row filter), default (level 3, Sub and Up filters) or best\n"
                 "(level 9, every filter): fast writes frames quickest, best\n"
                 "makes the smallest files")
      ->type_name("LEVEL")
      ->transform(CLI::Validator(
          [](std::string& text) {
            // As with --corner, the level's name is exchanged for its enumerator's number before
            // conversion.
            PngCompression c;
            if (!PngCompressionNamed(text, c))
              return "--png-compression must be fast, default or best, not '" + text + "'";
            text = std::to_string(static_cast<int>(c));
            return std::string();
          },
          ""));
}

int JobsOf(const RunOptions& o) {
  if (o.jobs > 0) return o.jobs;
  cpu_set_t set;
  // Counts the processors this process may run on, so a restriction by taskset or a container's
  // cpuset is respected. Should the call fail, the standard library's count is used, which may be
  // 0 when unknown, hence the minimum of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// ---- Commands ----

Commands::Commands() : root_("", "mirol") {
  root_.set_help_flag("-h,--help", "show this help");
  root_.set_version_flag("--version", "mirol " MIROL_VERSION, "show the version");
  root_.require_subcommand(1);
  // A repeated option takes its last value; a flag never takes one.
  root_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->disable_flag_override();
  // A subcommand copies its parent's option defaults when it is created, so this call and those in
  // Add must come after the defaults are set.
  CLI::App& help = *root_.add_subcommand("help", "show a command's help");
  help.add_option("command", helpTopic_);
  // Surplus words are let through so that Run can report them itself.
  help.allow_extras();
}

CLI::App& Commands::Add(const CommandTexts& texts, RunCommand run) {
  CLI::App* app = root_.add_subcommand(texts.name, texts.summary);
  app->allow_extras();  // reported in Run, in the tool's words
  // The order of registration is the order in the main help. Entries are held by pointer, so they
  // stay where they are when the vector grows.
  entries_.push_back(std::unique_ptr<Entry>(new Entry{texts, app, std::move(run)}));
  return *app;
}

const Commands::Entry* Commands::Find(const std::string& name) const {
  for (const auto& e : entries_)
    if (e->texts.name == name) return e.get();
  return nullptr;
}

// A command counts as parsed as soon as its name is met, so Run can name it even when one of its
// options fails. The result is null for help, which the constructor adds to root_ but not to
// entries_.
const Commands::Entry* Commands::Chosen() const {
  for (const auto& e : entries_)
    if (e->app->parsed()) return e.get();
  return nullptr;
}

std::string Commands::MainHelp() const {
  std::string text =
      "Usage: mirol COMMAND [OPTIONS]\n"
      "\n"
      "Renders the MIROL page-peel transition from one picture to another by\n"
      "calling the effect module's own frame entry.\n"
      "\n"
      "Commands:\n";
  // Each command's synopsis without its [OPTIONS], and its summary.
  std::vector<std::string> synopses;
  size_t width = 0;
  for (const auto& e : entries_) {
    std::string synopsis = e->texts.synopsis;
    const size_t options = synopsis.find(" [OPTIONS]");
    // 10 is the length of " [OPTIONS]" with its leading space, so what follows closes up: "render
    // [OPTIONS] FIRST" becomes "render FIRST".
    if (options != std::string::npos) synopsis.erase(options, 10);
    width = std::max(width, synopsis.size());
    synopses.push_back(synopsis);
  }
  // The longest synopsis is followed by three spaces and shorter ones by more, which lines up the
  // summaries.
  for (size_t i = 0; i < entries_.size(); ++i)
    text += "  " + synopses[i] + std::string(width + 3 - synopses[i].size(), ' ') + entries_[i]->texts.summary + "\n";
  text +=
      "\n"
      "'mirol help COMMAND' (or 'mirol COMMAND --help') describes each command.\n"
      "Without FIRST and SECOND, render and sheet use the built-in pictures.\n"
      "\n"
      "Options:\n" +
      OptionLine("-h, --help", "show this help") + OptionLine("--version", "show the version") +
      "\n"
      "Exit status: 0 on success, 1 on a failure, 2 on a usage error.\n";
  return text;
}

std::string Commands::HelpOf(const Entry& e) const {
  std::string text = "Usage: mirol " + e.texts.synopsis + "\n\n" + e.texts.about + "\n";
  text += OptionsOf(*e.app);
  // Notes are appended as they stand, so their text must end with its own newline.
  if (!e.texts.notes.empty()) text += "\n" + e.texts.notes;
  return text;
}

int Commands::Run(int argc, char** argv) {
  // Without arguments the help is a usage error and goes to stderr; help that was asked for goes
  // to stdout with success.
  if (argc < 2) {
    std::fputs(MainHelp().c_str(), stderr);
    return kUsage;
  }
  try {
    root_.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // Null for the tool's own --help and for that of the help command; both show the main help.
    const Entry* chosen = Chosen();
    std::fputs(chosen != nullptr ? HelpOf(*chosen).c_str() : MainHelp().c_str(), stdout);
    return kSuccess;
  } catch (const CLI::CallForVersion& version) {
    std::printf("%s\n", version.what());
    return kSuccess;
  } catch (const CLI::ParseError& error) {
    const Entry* chosen = Chosen();
    if (chosen == nullptr && !root_.get_subcommand("help")->parsed()) {
      // Nothing matched a command: the first word is unknown.
      const std::string first = argv[1];
      // A lone "-" is treated as a word, not as an option.
      return Usage("", first.size() > 1 && first[0] == '-' ? "unknown option '" + first + "'"
                                                           : "unknown command '" + first + "'");
    }
    return Usage(chosen != nullptr ? chosen->texts.name : "", UsageMessage(error));
  }

  // Handled before Chosen() is used below, which would give null for this command.
  const CLI::App* help = root_.get_subcommand("help");
  if (help->parsed()) {
    const std::vector<std::string> extra = help->remaining();
    if (!extra.empty()) return Usage("", "unexpected argument '" + extra.front() + "'");
    if (helpTopic_.empty()) {
      std::fputs(MainHelp().c_str(), stdout);
      return kSuccess;
    }
    const Entry* topic = Find(helpTopic_);
    if (topic == nullptr) return Usage("", "unknown command '" + helpTopic_ + "'");
    std::fputs(HelpOf(*topic).c_str(), stdout);
    return kSuccess;
  }

  // Cannot be null: the parse throws unless a subcommand was given, and help has already returned.
  const Entry* chosen = Chosen();
  const std::vector<std::string> extra = chosen->app->remaining();
  // Add lets unknown words through the parse, so they are refused here, before the command starts
  // any work. Only the first one is named.
  if (!extra.empty()) {
    const std::string& first = extra.front();
    return Usage(chosen->texts.name, first.size() > 1 && first[0] == '-' ? "unknown option '" + first + "'"
                                                                        : "unexpected argument '" + first + "'");
  }
  return chosen->run();
}
