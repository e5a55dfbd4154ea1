// Files a run writes: each goes to a temporary name beside its final one and
// is renamed only once complete, an existing file is replaced only when the
// user forced it, and a run that fails takes back everything it wrote.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct OutputFiles {
  bool force = false;
  std::mutex mutex;
  std::vector<std::string> pending;   // temporary names being written now
  std::vector<std::string> finished;  // final names this run created or replaced
};

// Why path cannot be written, or "" when it can: its folder must exist and be
// a folder, and the file must not exist unless force is set.
std::string CheckOutputPath(const std::string& path, bool force);

// Writes path through fill, which gets the open temporary file. Safe to call
// from several threads at once for different paths.
bool WriteOutputFile(OutputFiles& files, const std::string& path,
                     const std::function<bool(std::FILE*, std::string&)>& fill, std::string& error);

// Removes every temporary and every finished file of the run.
void RemoveOutputFiles(OutputFiles& files);

// The folder part of path ("." when it has none).
std::string FolderOf(const std::string& path);
