// Small clips made by the ffmpeg tool as a user would make them, and read
// back with ffmpeg and ffprobe, for the join tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace tool_test {

namespace fs = std::filesystem;

// Runs a program found on PATH with args in folder; returns its exit status
// and what it wrote to standard output.
inline int RunProgram(const std::vector<std::string>& args, const fs::path& folder, std::vector<uint8_t>* out = nullptr) {
  static int serial = 0;
  const std::string base =
      (fs::temp_directory_path() / ("mirol-prog-" + std::to_string(getpid()) + "-" + std::to_string(serial++))).string();
  std::vector<std::string> all = args;
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  const int status = Wait(pid);
  if (out != nullptr) *out = ReadBytes(base + ".out");
  fs::remove(base + ".out");
  return status;
}

// Makes a clip with the ffmpeg tool from its arguments after "-y".
inline void MakeClip(const fs::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  ASSERT_EQ(RunProgram(all, folder), 0) << args.back();
}

// Every frame of a video decoded to rgb24 (or another raw format) by ffmpeg.
inline std::vector<std::vector<uint8_t>> DecodeFrames(const fs::path& file, int width, int height,
                                               const std::string& pixels = "rgb24") {
  std::vector<uint8_t> raw;
  EXPECT_EQ(RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-fps_mode", "passthrough", "-f",
                        "rawvideo", "-pix_fmt", pixels, "-"},
                       file.parent_path(), &raw),
            0);
  const size_t frameBytes =
      pixels == "rgb24" ? static_cast<size_t>(width) * height * 3 : static_cast<size_t>(width) * height * 3 / 2;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes)
    frames.emplace_back(raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + frameBytes));
  EXPECT_EQ(raw.size() % frameBytes, 0u);
  return frames;
}

// The sound of a video as mono float samples at 48000 Hz.
inline std::vector<float> DecodeSound(const fs::path& file) {
  std::vector<uint8_t> raw;
  EXPECT_EQ(RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-vn", "-ac", "1", "-ar", "48000",
                        "-f", "f32le", "-"},
                       file.parent_path(), &raw),
            0);
  std::vector<float> samples(raw.size() / 4);
  std::memcpy(samples.data(), raw.data(), samples.size() * 4);
  return samples;
}

// key=value lines of ffprobe for one stream ("v:0", "a:0").
inline std::string Probe(const fs::path& file, const std::string& stream, const std::string& entries) {
  std::vector<uint8_t> raw;
  RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
              "stream=" + entries, "-of", "default=noprint_wrappers=1", file.string()},
             file.parent_path(), &raw);
  return std::string(raw.begin(), raw.end());
}

// Amplitude of the tone at frequency Hz in samples [from, to) (Goertzel).
inline double Tone(const std::vector<float>& s, double frequency, size_t from, size_t to) {
  const double w = 2 * M_PI * frequency / 48000.0, c = 2 * std::cos(w);
  double a = 0, b = 0;
  for (size_t i = from; i < to && i < s.size(); ++i) {
    const double n = s[i] + c * a - b;
    b = a;
    a = n;
  }
  const double power = a * a + b * b - c * a * b;
  return 2 * std::sqrt(std::max(0.0, power)) / static_cast<double>(to - from);
}

}  // namespace tool_test
