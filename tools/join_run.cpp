#include "join_run.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "image_load.h"
#include "orientation.h"
#include "output_files.h"

namespace {

// The largest transition at which every k / (N - 1) is formed from exact
// single-precision operands.
constexpr int64_t kMostTransitionFrames = 16777217;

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

JoinOutcome Usage(const std::string& message) {
  JoinOutcome outcome;
  outcome.kind = JoinOutcome::kUsage;
  outcome.message = message;
  return outcome;
}

JoinOutcome Failure(const std::string& message) {
  JoinOutcome outcome;
  outcome.kind = JoinOutcome::kFailure;
  outcome.message = message;
  return outcome;
}
JoinOutcome Stopped(bool tookBack = false) {
  JoinOutcome outcome;
  outcome.kind = JoinOutcome::kStopped;
  outcome.tookBack = tookBack;
  return outcome;
}

}  // namespace

JoinOutcome RunJoin(const JoinSettings& o, const JoinEvents& events) {
  const auto stopped = [&] { return events.stop != nullptr && events.stop->load(); };
  if (o.inputs.size() < 2) return Usage("join needs at least two inputs");
  if (o.output.empty()) return Usage("say where the video goes with -o OUT.mp4");
  if (o.offset >= 0 && o.inputs.size() != 2) return Usage("--offset is for two inputs only");
  media::OutputChoice choice;
  choice.fit = o.fit;
  choice.path = o.output;
  choice.codec = o.codec;
  choice.crf = o.crf;
  choice.preset = o.preset;
  choice.reencode = o.reencode;
  if (!o.fps.empty() && !media::ParseFrameRate(o.fps, choice.frameRate))
    return Usage("--fps must be a frame rate from 0.001 to 1000, such as 25, 29.97 or 30000/1001, not '" + o.fps +
                 "'");
  // The output's form first: a wrong extension or codec is a usage error
  // before any input is read.
  media::QuietLibraries();
  if (const std::string why = media::CheckOutputChoice(choice); !why.empty()) return Usage(why);

  media::Joiner joiner;
  for (const std::string& name : o.inputs) {
    if (stopped()) return Stopped();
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
      if (const std::string why = joiner.AddStill(name, load); !why.empty()) return Failure(why);
    } else if (const std::string why = joiner.AddVideo(name, !o.ignoreOrientation, events.stop); !why.empty()) {
      return stopped() ? Stopped() : Failure(why);
    }
  }
  JoinOutcome done;
  media::OutputFacts& facts = done.facts;
  if (const std::string why = joiner.Prepare(choice, facts); !why.empty()) return Usage(why);

  // Every length in frames, checked: a number too large for the output's
  // clock is refused with its name, never wrapped round.
  const std::string most = std::to_string(media::kMostOutputFrames) + " frames";
  std::vector<media::TimelineInput> lengths;
  for (const media::InputFacts& f : joiner.Inputs()) {
    media::TimelineInput t;
    t.name = f.name;
    t.seconds = f.still ? o.still : f.seconds;
    if (!media::SecondsToFrames(t.seconds, facts.frameRate, t.frames))
      return f.still ? Usage("--still is too long: the output would last more than " + most)
                     : Failure(f.name + ": too long to join: it would last more than " + most);
    lengths.push_back(t);
  }
  int64_t transitionFrames = 0, offsetFrames = -1;
  if (!media::SecondsToFrames(o.duration, facts.frameRate, transitionFrames) ||
      transitionFrames > kMostTransitionFrames)
    return Usage("--duration is too long: a transition lasts at most " + std::to_string(kMostTransitionFrames) +
                 " frames");
  if (o.offset >= 0 && !media::SecondsToFrames(o.offset, facts.frameRate, offsetFrames))
    return Usage("--offset is too long: the output would last more than " + most);
  media::Timeline timeline;
  if (const std::string why = media::PlanTimeline(lengths, transitionFrames, offsetFrames, timeline); !why.empty())
    return Usage(why);

  OutputFiles files(o.force);
  files.AddInputs(o.inputs);
  if (const std::string input = files.InputAt(o.output); !input.empty())
    return Usage("output " + o.output + " is the same file as input " + input + "; it would be lost");
  if (const std::string why = files.Check(o.output); !why.empty()) return Failure(o.output + ": " + why);
  files.RemoveStale({o.output});
  if (!facts.note.empty() && events.note) events.note(facts.note);

  if (stopped()) return Stopped();
  if (events.start) events.start(timeline.total);
  media::RunHooks hooks;
  hooks.jobs = o.jobs;
  hooks.stop = events.stop;
  hooks.frameDone = [&] {
    if (events.frameDone) events.frameDone();
  };
  hooks.note = [&](const std::string& note) {
    if (events.note) events.note(note);
  };
  // Each transition frame is drawn through the frame interface in the chosen
  // style, as render draws it.
  const PeelChoice peel = o.peel;
  hooks.draw = [peel](const uint8_t* first, const uint8_t* second, uint8_t* out, int width, int height, int,
                      int64_t step, int64_t steps) {
    RenderFrameOf(first, second, width, height, peel,
                  FrameProgress(static_cast<int32_t>(step), static_cast<int32_t>(steps)), out);
  };
  std::string error;
  const bool ok = files.Write(
      o.output,
      [&](std::FILE* file, std::string& why) { return joiner.Write(file, timeline, hooks, why, &done.report); },
      error);
  if (!ok) {
    files.Rollback();
    if (stopped()) return Stopped(true);
    // The joiner's messages name the file they are about (an input that
    // fails part-way, or the output); a bare reason is the output's.
    bool named = error.compare(0, o.output.size() + 1, o.output + ":") == 0;
    for (const std::string& input : o.inputs) named = named || error.compare(0, input.size() + 1, input + ":") == 0;
    return Failure(named ? error : o.output + ": " + error);
  }
  if (stopped()) {
    files.Rollback();
    return Stopped(true);
  }
  if (!files.Commit(error)) return Failure(error);
  done.frames = timeline.total;
  return done;
}
