// Runs the built mirol binary as a user would, in a folder of the test's own.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

extern char** environ;

// Words run before the binary's path: the emulator's command in a cross build,
// the only build that sets them.
#ifdef MIROL_TOOL_LAUNCHER
#define MIROL_TOOL_EMULATED 1
#endif
#ifndef MIROL_TOOL_LAUNCHER
#define MIROL_TOOL_LAUNCHER
#endif

namespace tool_test {

// Under the sanitizers or the emulator, the process's memory is mostly
// theirs and says nothing of the tool's; its address space is theirs too.
#if defined(MIROL_SANITIZED) || defined(MIROL_TOOL_EMULATED)
constexpr bool kMemoryIsTheTools = false;
#else
constexpr bool kMemoryIsTheTools = true;
#endif

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder, removed with everything in it at the end of the test.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirol-test-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
  // Every name in the folder tree, relative to it, hidden files included.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
      names.insert(std::filesystem::relative(entry.path(), path).string());
    return names;
  }
};

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

// Spawns mirol with args in folder; stdin is /dev/null, stdout and stderr are
// captured through files (or stderr goes to stderrPath when given).
inline pid_t Spawn(const std::vector<std::string>& args, const std::filesystem::path& folder,
                   const std::string& outPath, const std::string& errPath) {
  std::vector<std::string> all = {MIROL_TOOL_LAUNCHER MIROL_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOCTTY, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline int Wait(pid_t pid) {
  int wstatus = 0;
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) return -1;
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// Runs mirol to completion. The captured output lives outside folder, so
// the folder holds only what mirol itself wrote.
inline Outcome RunMirol(const std::vector<std::string>& args, const std::filesystem::path& folder) {
  static int serial = 0;
  const std::string base = (std::filesystem::temp_directory_path() /
                            ("mirol-run-" + std::to_string(getpid()) + "-" + std::to_string(serial++)))
                               .string();
  Outcome run;
  run.status = Wait(Spawn(args, folder, base + ".out", base + ".err"));
  const auto out = ReadBytes(base + ".out"), err = ReadBytes(base + ".err");
  run.out.assign(out.begin(), out.end());
  run.err.assign(err.begin(), err.end());
  std::filesystem::remove(base + ".out");
  std::filesystem::remove(base + ".err");
  return run;
}

}  // namespace tool_test
