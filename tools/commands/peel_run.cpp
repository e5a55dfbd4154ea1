/*
 * Takes a command from its picture arguments to finished PNG files. InputsError has to pass before
 * LoadPair, which reads the names by index and on success leaves two images of equal size.
 * CheckFrameNames checks the output names, RenderToFiles writes the frames through OutputFiles,
 * and the run ends in CommitFiles or, after a failure, FailAndTakeBack. Rendering, committing and
 * taking back share the stop flag g_stop.
 */
#include "peel_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image_load.h"
#include "image_save.h"
#include "orientation.h"
#include "picture_io.h"
#include "pictures.h"
#include "progress_bar.h"
#include "frame.h"

void AddPictureInputs(CLI::App& app, PictureInputs& inputs) {
  app.add_option("pictures", inputs.names);
  app.add_flag("--ignore-orientation", inputs.ignoreOrientation,
               "show the pictures' pixels as stored, without turning\nthem by their EXIF orientation");
  AddFitOption(app, inputs.fit,
               "how SECOND is fitted to FIRST's size when they differ:\npad (default; scaled to fit, black bars), crop\n(scaled to fill, centred) or stretch");
}

// The transform runs on the option's text before CLI11 converts it. An empty return accepts the
// text; anything else is the error shown. CLI11 reads an enum from its integer value, so the
// mode's name is replaced by that number.
CLI::Option* AddFitOption(CLI::App& app, media::Fit& fit, const std::string& description) {
  return app.add_option("--fit", fit, description)
      ->type_name("MODE")
      ->transform(CLI::Validator(
          [](std::string& text) {
            media::Fit f;
            if (!media::ParseFit(text, f)) return "--fit must be pad, crop or stretch, not '" + text + "'";
            text = std::to_string(static_cast<int>(f));
            return std::string();
          },
          ""));
}

int LoadPair(const PictureInputs& inputs, Image& first, Image& second) {
  if (inputs.names.empty()) {
    first = TestCard(kBuiltInWidth, kBuiltInHeight);
    second = GriddedGradient(kBuiltInWidth, kBuiltInHeight);
    return 0;
  }
  const std::string names[2] = {inputs.names[0], inputs.names[1]};
  Image* images[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    LoadResult loaded = names[i] == "-" ? LoadResult{} : LoadImageFile(names[i]);
    if (names[i] == "-") loaded.error = "reading a picture from standard input is not supported";
    if (!loaded.ok()) return Fail(names[i] + ": " + loaded.error);
    const int orientation = inputs.ignoreOrientation ? 1 : ExifOrientation(loaded.exif);
    *images[i] = Upright(std::move(loaded.image), orientation);
  }
  // Sizes are looked at only after turning, since a quarter turn swaps them: 4000x3000 stored
  // becomes 3000x4000. FIRST alone is tested because SECOND takes its size below.
  if (!mirol::FrameWithinRenderer(first.width, first.height))
    return Fail(names[0] + ": picture is " + std::to_string(first.width) + "x" + std::to_string(first.height) +
                ", more than the renderer can address");
  if (first.width != second.width || first.height != second.height) {
    // FitPicture reads second while it fills this buffer, so the result is built apart and moved
    // in only on success.
    Image fitted(first.width, first.height);
    const std::string why =
        media::FitPicture(second.rgb, second.width, second.height, first.width, first.height, inputs.fit, fitted.rgb);
    if (!why.empty()) return Fail(names[1] + ": " + why);
    second = std::move(fitted);
  }
  return 0;
}

std::string InputsError(const PictureInputs& inputs) {
  if (inputs.names.size() == 1) return "give both FIRST and SECOND, or neither for the built-in pictures";
  if (inputs.names.size() > 2) return "unexpected argument '" + inputs.names[2] + "'";
  return "";
}

std::string PngNameError(const std::string& name) {
  // A name under four characters is taken whole, as size() - 4 would wrap around; it cannot equal
  // the four-character ending.
  std::string end = name.size() >= 4 ? name.substr(name.size() - 4) : name;
  // Lowers ASCII letters only, whatever the locale: shot.PNG ends in .png here.
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (end == ".png") return "";
  return "'" + name + "' does not end in .png; the output is written as PNG";
}

bool WriteRawFrame(std::FILE* out, const SourceFrames& s, const uint8_t* frame, std::string& error) {
  // Only the pixels go out, not the padding up to rowStride: a row 5 pixels wide sends 15 bytes
  // even when rows lie 16 apart.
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
                  size_t rowStride, PngCompression compression, std::string& error) {
  std::string reason;
  const bool ok = files.Write(
      path,
      [&](std::FILE* out, std::string& why) { return WritePng(out, rgb, width, height, rowStride, why, compression); },
      reason);
  if (!ok) error = path + ": " + reason;
  return ok;
}

int CheckOutputName(const std::string& command, const OutputFiles& files, const std::string& name) {
  const std::string input = files.InputAt(name);
  if (!input.empty())
    return Usage(command, "output " + name + " is the same file as input " + input + "; it would be lost");
  const std::string why = files.Check(name);
  if (!why.empty()) return Fail(name + ": " + why);
  return 0;
}

int CheckFrameNames(const std::string& command, OutputFiles& files, const FramePattern& pattern, int32_t count) {
  std::vector<std::string> folders;
  for (int32_t k = 0; k < count; ++k) {
    const std::string name = FormatFrameName(pattern, static_cast<uint32_t>(k));
    // The first refused name returns before RemoveStale is reached, so nothing is removed for a
    // pattern that cannot be used.
    if (const int status = CheckOutputName(command, files, name)) return status;
    const std::string folder = FolderOf(name);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  // Only names of frames 0 to count - 1 match: with 10 frames, number 9 does and number 10 does
  // not. The number found in k is not needed.
  files.RemoveStale(folders, [&](const std::string& name) {
    uint32_t k = 0;
    return MatchFrameName(pattern, name, static_cast<uint32_t>(count), k);
  });
  return 0;
}

std::string RenderToFiles(const SourceFrames& sources, const RunOptions& o, int32_t count, const FramePattern& pattern,
                          OutputFiles& files) {
  ProgressBar progress;
  progress.Start(count, !o.quiet);
  std::string error;
  const bool ok = RenderFrames(
      sources, o.peel, count, JobsOf(o), false, g_stop, progress,
      [&](int32_t k, const uint8_t* frame, std::string& why) {
        return WritePngFile(files, FormatFrameName(pattern, static_cast<uint32_t>(k)), frame, sources.width,
                            sources.height, static_cast<size_t>(sources.rowStride), o.png, why);
      },
      error);
  if (ok) progress.Finish();
  else progress.Abandon();
  return ok ? "" : error;
}

std::string RenderSheet(const SourceFrames& sources, const RunOptions& o, const SheetLayout& layout, Image& sheet) {
  // The sheet gets its full size before rendering starts, because the callback places frames
  // straight into its pixels. After a failure it may hold only some of them.
  sheet = BlankSheet(layout);
  ProgressBar progress;
  progress.Start(layout.frames, !o.quiet);
  std::string error;
  const bool ok = RenderFrames(
      sources, o.peel, layout.frames, JobsOf(o), false, g_stop, progress,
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

int FailAndTakeBack(OutputFiles& files, const std::string& error) {
  files.Rollback();
  // A stop request outranks the error passed in: that text is dropped and the status tells of the
  // signal.
  if (g_stop) {
    std::fprintf(stderr, "mirol: interrupted; nothing was kept\n");
    return InterruptedStatus();
  }
  return Fail(error);
}

int CommitFiles(OutputFiles& files) {
  std::string error;
  // A signal may come after the last frame was rendered; this check takes the files back instead
  // of putting them in place.
  if (g_stop) return FailAndTakeBack(files, "interrupted");
  if (!files.Commit(error)) return Fail(error);
  return 0;
}

// The header's extern declaration gives this const array external linkage; without it the name
// would be local to this file. The 16384 repeats kMaxPictureSide and has to change with it.
const char kPictureNotes[] =
    "Pictures are PNG (8 or 16 bits; gray, palette or RGB; with or without\n"
    "alpha) or JPEG (gray, colour or CMYK). 16-bit samples are rounded to 8\n"
    "bits, alpha is composited over black and CMYK is composed to RGB. Pictures\n"
    "are turned upright by their EXIF orientation, as image viewers show them.\n"
    "Each is at most 16384 pixels on a side; frames take FIRST's size, and a\n"
    "SECOND of another size is fitted by --fit. Frames are written as 8-bit\n"
    "RGB PNG; the names must end in .png.\n";
