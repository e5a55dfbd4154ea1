// Pictures that cost gigabytes or minutes unless the loader bounds them, run
// through the real tool: each is refused with one line, or loaded for about
// what its pixels need. Peak memory is the child's own maximum resident set.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "hostile_pictures.h"
#include "pictures_io.h"
#include "run_tool.h"

using namespace tool_test;
namespace fs = std::filesystem;

namespace {


struct Measured {
  int status = -1;
  std::string err;
  long peakBytes = 0;
  double seconds = 0;
};

// Runs mirol (through prefix, e.g. prlimit, when given) and waits for it
// with wait4, for its peak memory. The figure is never below the test's own
// resident size when it spawned the child (the kernel carries it across the
// exec), so it is an upper bound: the test stays far below 64 MiB.
Measured RunMeasured(const std::vector<std::string>& args, const fs::path& folder,
                     const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> all = prefix;
  for (const char* word : {MIROL_TOOL_LAUNCHER MIROL_BINARY}) all.push_back(word);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const fs::path errPath = fs::temp_directory_path() / ("mirol-hostile-" + std::to_string(getpid()) + ".err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  Measured m;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  int wstatus = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &wstatus, 0, &usage) == pid) {
    m.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    m.peakBytes = usage.ru_maxrss * 1024;
  }
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto err = ReadBytes(errPath);
  m.err.assign(err.begin(), err.end());
  fs::remove(errPath);
  return m;
}

constexpr long kMiB = 1 << 20;

// One file of each kind of hostile input: refused with its reason, or
// loaded, and in either case within twice the decoded pixels plus 64 MiB.
TEST(HostileInputs, CostAboutWhatThePictureNeeds) {
  ScratchFolder folder;
  fs::create_directory(folder.path / "out");
  const struct {
    const char* file;
    std::function<std::vector<uint8_t>()> make;
    int status;
    std::string message;  // the start of the one line after "mirol: FILE: "; "" on success
    long pixelBytes;      // of the decoded picture
  } cases[] = {
      // 1.7 MB of text chunks (and an ICC profile, and unknown chunks) that
      // inflate to 900 MB.
      {"text.png", [] { return MetadataBombPng(120, 7500000); }, 0, "", 8 * 8 * 3},
      // 640 scans over 1024 x 1024 in about 40 KB.
      {"scans.jpg", [] { return ManyScansJpeg(1024, 63); }, 1, "JPEG picture of more than 100 scans refused", 0},
      // 640 arithmetic-coded scans over 16384 x 16384 in 11.6 KB (made by
      // ManyScansJpeg(16384, 63) with arithmetic coding, a minute's work):
      // refused before its hundredth scan, after a scan and a half, as the
      // scans pass over its pixels far more often than 11.6 KB can hold. The
      // decoder holds the picture's blocks meanwhile, two bytes a sample.
      {"scans_16384.jpg", [] { return ReadBytes(MIROL_IMAGE_CORPUS "/many_scans_16384.jpg"); }, 1,
       "JPEG picture refused: its scans pass over its pixels more often than its data accounts for",
       2L * 16384 * 16384},
      {"lying.png", [] { return LyingHeaderPng(16384, 16384); }, 1,
       "truncated PNG (far too little data for a 16384x16384 picture)", 0},
      {"lying.jpg", [] { return LyingHeaderJpeg(16384, 16384); }, 1,
       "truncated JPEG (far too little data for a 16384x16384 picture)", 0},
      {"/dev/zero", nullptr, 1, "not a PNG or JPEG image", 0},
      // A sparse file just over the cap, a PNG by its first bytes.
      {"huge.png",
       [] { return std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }, 1,
       "file of 512 MiB; the largest picture file read is 512 MiB", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.make) {
      WriteBytes(folder.path / c.file, c.make());
      if (std::string(c.file) == "huge.png") fs::resize_file(folder.path / c.file, (uintmax_t{512} << 20) + 1);
    }
    const Measured run = RunMeasured({"render", c.file, c.file, "-o", "out/f_%d.png", "--frames", "2", "--quiet", "--force"},
                                     folder.path);
    std::printf("  %-10s %9ju bytes: status %d, peak %ld MiB, %.2f s\n", c.file,
                c.make ? static_cast<uintmax_t>(fs::file_size(folder.path / c.file)) : uintmax_t{0}, run.status,
                run.peakBytes / kMiB, run.seconds);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err.rfind(std::string("mirol: ") + c.file + ": " + c.message, 0), 0u) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    if (kMemoryIsTheTools) {
      EXPECT_LE(run.peakBytes, 2 * c.pixelBytes + 64 * kMiB);
    }
  }
}

// Memory running out is reported, not an abort: the address space is capped
// below what two 4096 x 4096 pictures and their frames take.
TEST(HostileInputs, OutOfMemoryIsAFailureNotACrash) {
  if (!kMemoryIsTheTools) GTEST_SKIP() << "the sanitizers and the emulator reserve more address space than the cap leaves";
  ScratchFolder folder;
  fs::create_directory(folder.path / "out");
  PngContent flat;  // gray, 8 bits
  flat.width = flat.height = 4096;
  flat.colorType = 0;
  flat.samples.assign(size_t{4096} * 4096, 77);
  WriteBytes(folder.path / "big.png", EncodePng(flat));
  // The tool's libraries (FFmpeg's, libavfilter's with them) take about 240
  // MiB of address space before anything is loaded; the pictures need more
  // than the 60 MiB left.
  const Measured run =
      RunMeasured({"render", "big.png", "big.png", "-o", "out/f_%d.png", "--frames", "2", "--quiet"}, folder.path,
                  {"prlimit", "--as=" + std::to_string(300 * kMiB), "--"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("out of memory"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"big.png", "out"}));
}

}  // namespace
