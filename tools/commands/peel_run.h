// The steps the rendering commands share: reading the two pictures, writing
// frames as PNG files, filling a contact sheet, and taking back what a
// failed or interrupted run wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command.h"
#include "contact_sheet.h"
#include "fit.h"
#include "frame_pattern.h"
#include "image.h"
#include "output_files.h"
#include "render_frames.h"

// The pictures a command peels between, as given on its command line.
struct PictureInputs {
  std::vector<std::string> names;  // FIRST and SECOND, or none for the built-in pair
  bool ignoreOrientation = false;  // show the pixels as stored, whatever EXIF says
  media::Fit fit = media::Fit::kPad;  // how SECOND is fitted to FIRST's size
};
// FIRST and SECOND (positional), --ignore-orientation and --fit.
void AddPictureInputs(CLI::App& app, PictureInputs& inputs);
// --fit pad|crop|stretch.
CLI::Option* AddFitOption(CLI::App& app, media::Fit& fit, const std::string& description);

// FIRST and SECOND from the command line, turned upright by their EXIF
// orientation unless told not to, SECOND fitted to FIRST's size, or the
// built-in pair when both are left out. Returns 0 or the exit status after reporting.
int LoadPair(const PictureInputs& inputs, Image& first, Image& second);

// Why the positional arguments are not a pair (or none): "" when they are.
std::string InputsError(const PictureInputs& inputs);

// Why a PNG picture should not be written under this name ("" when it ends
// in .png, in any case): PNG data under another extension misleads every
// program that goes by the name.
std::string PngNameError(const std::string& name);

// Writes one frame's rows to a raw rgb24 stream.
bool WriteRawFrame(std::FILE* out, const SourceFrames& s, const uint8_t* frame, std::string& error);

// Writes a PNG file through files (see output_files.h).
bool WritePngFile(OutputFiles& files, const std::string& path, const uint8_t* rgb, int32_t width, int32_t height,
                  size_t rowStride, PngCompression compression, std::string& error);

// An output that is one of the run's inputs is refused as a usage error,
// any other name that cannot be written as a failure. Returns 0 or the exit
// status after reporting.
int CheckOutputName(const std::string& command, const OutputFiles& files, const std::string& name);

// Every name the pattern gives for count frames must be free to write (as
// CheckOutputName); then what a killed run left beside them is cleared away.
int CheckFrameNames(const std::string& command, OutputFiles& files, const FramePattern& pattern, int32_t count);

// Renders count frames into the files that pattern names. Returns "" or the
// failure; the caller takes back the files.
std::string RenderToFiles(const SourceFrames& sources, const RunOptions& o, int32_t count, const FramePattern& pattern,
                          OutputFiles& files);

// Renders the sheet's frames into a new sheet picture.
std::string RenderSheet(const SourceFrames& sources, const RunOptions& o, const SheetLayout& layout, Image& sheet);

// Takes back what the run wrote and reports why it stopped: interrupted
// (status 128 + the signal) or the failure.
int FailAndTakeBack(OutputFiles& files, const std::string& error);

// Puts every file of a finished run into place. Returns 0 or the exit status.
int CommitFiles(OutputFiles& files);

// The help's paragraph on what pictures are read and written.
extern const char kPictureNotes[];
