// What a run that writes files leaves behind when it fails, is interrupted,
// or is told to write over its own input: the folder as it was, every file
// with its old content. The real mirol binary, run as a user runs it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "output_files.h"
#include "pictures_io.h"
#include "run_tool.h"

using namespace tool_test;
namespace fs = std::filesystem;

namespace {

// Every file under root with its size and a digest of its content (the
// target for a symbolic link, nothing for a folder).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink()) {
      files[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      files[name] = "folder";
    } else {
      const std::vector<uint8_t> bytes = ReadBytes(entry.path());
      files[name] = std::to_string(bytes.size()) + " bytes, digest " +
                    std::to_string(std::hash<std::string>()(std::string(bytes.begin(), bytes.end())));
    }
  }
  return files;
}

std::vector<uint8_t> NoisePng(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (auto& b : p.rgb) b = static_cast<uint8_t>(rng());
  return EncodeRgbPng(p);
}

bool WaitFor(const fs::path& path, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct OutputFilesTest : ::testing::Test {
  ScratchFolder folder;
  void SetUp() override {
    WriteBytes(folder.path / "a.png", NoisePng(37, 23, 1));
    WriteBytes(folder.path / "b.png", NoisePng(37, 23, 2));
    fs::create_directory(folder.path / "out");
  }
};

// A re-render with --force into a folder holding an earlier render, ended by
// a signal once it has written replacements and new frames alike: the old
// frames keep their content, the new ones are gone.
TEST_F(OutputFilesTest, InterruptedReRenderLeavesTheEarlierRender) {
  const Outcome earlier = RunMirol({"render", "a.png", "b.png", "-o", "out/f_%05d.png", "--frames", "20"}, folder.path);
  ASSERT_EQ(earlier.status, 0) << earlier.err;
  const auto before = Snapshot(folder.path);
  const struct { int signal, status; } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    const pid_t pid = Spawn({"render", "b.png", "a.png", "-o", "out/f_%05d.png", "--frames", "20000", "--jobs", "1",
                             "--force", "--quiet"},
                            folder.path, "/dev/null", "/dev/null");
    ASSERT_GT(pid, 0);
    // Frame 30 is new; by then all twenty replacements are written too.
    const bool started = WaitFor(folder.path / "out/f_00030.png", std::chrono::seconds(30));
    kill(pid, c.signal);
    EXPECT_EQ(Wait(pid), c.status);
    ASSERT_TRUE(started);
    EXPECT_EQ(Snapshot(folder.path), before);
  }
}

// An output that is one of the inputs, by name, by a hard link or through a
// symbolic link, is refused before anything is written, --force or not.
TEST_F(OutputFilesTest, AnInputNamedAsOutputIsRefused) {
  WriteBytes(folder.path / "in0.png", ReadBytes(folder.path / "a.png"));
  fs::create_hard_link(folder.path / "b.png", folder.path / "out/f_1.png");
  fs::create_symlink("../a.png", folder.path / "out/sheet.png");
  const auto before = Snapshot(folder.path);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"render", "in0.png", "b.png", "-o", "in%d.png", "--force"},
       "mirol: output in0.png is the same file as input in0.png"},
      {{"render", "a.png", "./b.png", "-o", "out/f_%d.png", "--frames", "3", "--force"},
       "mirol: output out/f_1.png is the same file as input ./b.png"},
      {{"render", "a.png", "b.png", "-o", "out/f_%d.png", "--frames", "3"},
       "mirol: output out/f_1.png is the same file as input b.png"},
      {{"sheet", "a.png", "b.png", "-o", "out/sheet.png", "--force"},
       "mirol: output out/sheet.png is the same file as input a.png"},
      {{"render", "a.png", "b.png", "-o", "a.png", "--at", "0.5", "--force"},
       "mirol: output a.png is the same file as input a.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " -o " + c.args[4]);
    const Outcome run = RunMirol(c.args, folder.path);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    EXPECT_EQ(Snapshot(folder.path), before);
  }
}

// The disk filling up part-way through a --force re-render: a small tmpfs
// holding the pictures and an earlier render of bigger frames.
TEST_F(OutputFilesTest, FullDiskPartWayLeavesTheFolderAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const fs::path disk = folder.path / "disk";
  fs::create_directory(disk);
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
  struct Unmount {
    fs::path path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  // Noise hardly compresses: about 58 KB a frame.
  WriteBytes(disk / "a.png", NoisePng(160, 120, 3));
  WriteBytes(disk / "b.png", NoisePng(160, 120, 4));
  fs::create_directory(disk / "out");
  const Outcome earlier = RunMirol({"render", "a.png", "b.png", "-o", "out/f_%02d.png", "--frames", "4"}, disk);
  ASSERT_EQ(earlier.status, 0) << earlier.err;
  const auto before = Snapshot(disk);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("jobs ") + jobs);
    const Outcome run = RunMirol(
        {"render", "b.png", "a.png", "-o", "out/f_%02d.png", "--frames", "40", "--force", "--jobs", jobs}, disk);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    EXPECT_EQ(Snapshot(disk), before);
  }
  const Outcome sheet = RunMirol({"sheet", "b.png", "a.png", "-o", "out/f_00.png", "--force", "--frames", "120",
                                  "--columns", "12"},
                                 disk);
  EXPECT_EQ(sheet.status, 1) << sheet.err;
  EXPECT_EQ(Snapshot(disk), before);
}

// Temporaries a killed run left beside the names a run writes are cleared
// away; those of a live process or of other names are not.
TEST_F(OutputFilesTest, StaleTemporariesOfAKilledRunAreRemoved) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone), live = std::to_string(getpid());
  const std::vector<std::string> removed = {".f_1.png.part-" + dead + "-0", ".f_0.png.part-" + dead + "-17",
                                            ".f_2.png.old-" + dead + "-3", ".s.png.part-" + dead + "-1"};
  const std::vector<std::string> kept = {".f_1.png.part-" + live + "-0", ".f_3.png.part-" + dead + "-0",
                                         ".g_1.png.part-" + dead + "-0", ".f_1.png.part-x-0"};
  WriteBytes(folder.path / "out/f_2.png", {'o', 'l', 'd'});
  for (const auto& name : removed) WriteBytes(folder.path / "out" / name, {'x'});
  for (const auto& name : kept) WriteBytes(folder.path / "out" / name, {'x'});
  const Outcome run =
      RunMirol({"render", "a.png", "b.png", "-o", "out/f_%d.png", "--frames", "3", "--force", "--quiet"}, folder.path);
  ASSERT_EQ(run.status, 0) << run.err;
  const Outcome sheet = RunMirol({"sheet", "a.png", "b.png", "-o", "out/s.png", "--quiet"}, folder.path);
  ASSERT_EQ(sheet.status, 0) << sheet.err;
  std::set<std::string> want = {"a.png", "b.png", "out", "out/f_0.png", "out/f_1.png", "out/f_2.png", "out/s.png"};
  for (const auto& name : kept) want.insert("out/" + name);
  EXPECT_EQ(folder.Names(), want);
  EXPECT_NE(ReadBytes(folder.path / "out/f_2.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// The same rules for a writer that opens its file by name (a video muxer):
// the replacement stays aside until Commit; Rollback leaves the old file and
// removes the new one; Commit puts both in and leaves nothing else.
TEST(OutputFilesApi, AFileWrittenByNameIsHeldUntilCommit) {
  ScratchFolder folder;
  const std::string video = (folder.path / "clip.mkv").string(), fresh = (folder.path / "notes.txt").string();
  const std::vector<uint8_t> before = {'o', 'l', 'd'}, after = {'n', 'e', 'w'};
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    WriteBytes(video, before);
    OutputFiles files(true);
    std::string temporary, error;
    ASSERT_TRUE(files.Begin(video, temporary, error)) << error;
    EXPECT_EQ(fs::path(temporary).parent_path(), folder.path);
    WriteBytes(temporary, after);
    ASSERT_TRUE(files.Finish(video, error)) << error;
    ASSERT_TRUE(files.Write(fresh, [](std::FILE* f, std::string&) { return std::fputs("x", f) >= 0; }, error))
        << error;
    EXPECT_EQ(ReadBytes(video), before);
    EXPECT_TRUE(fs::exists(fresh));
    if (commit) {
      ASSERT_TRUE(files.Commit(error)) << error;
      EXPECT_EQ(ReadBytes(video), after);
      EXPECT_EQ(folder.Names(), (std::set<std::string>{"clip.mkv", "notes.txt"}));
      fs::remove(fresh);
    } else {
      files.Rollback();
      EXPECT_EQ(ReadBytes(video), before);
      EXPECT_EQ(folder.Names(), (std::set<std::string>{"clip.mkv"}));
    }
  }
}

}  // namespace
