#include "output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::string Reason(int error) { return std::strerror(error); }

// Puts from in place of to without ever replacing an existing to.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link fails just the same on an
  // existing name.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

void Forget(std::vector<std::string>& names, const std::string& name) {
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string CheckOutputPath(const std::string& path, bool force) {
  const std::string folder = FolderOf(path);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return "folder " + folder + " does not exist";
    return "folder " + folder + ": " + Reason(errno);
  }
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (path.empty() || path.back() == '/') return "names a folder, not a file";
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (!force) return "already exists (use --force to replace it)";
  } else if (errno != ENOENT) {
    return Reason(errno);
  }
  return "";
}

bool WriteOutputFile(OutputFiles& files, const std::string& path,
                     const std::function<bool(std::FILE*, std::string&)>& fill, std::string& error) {
  static std::atomic<unsigned> serial{0};
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string temporary = folder + "." + base + ".part-" + std::to_string(getpid()) + "-" +
                                std::to_string(serial.fetch_add(1));
  {
    std::lock_guard<std::mutex> lock(files.mutex);
    files.pending.push_back(temporary);
  }
  auto fail = [&](const std::string& reason) {
    unlink(temporary.c_str());
    std::lock_guard<std::mutex> lock(files.mutex);
    Forget(files.pending, temporary);
    error = reason;
    return false;
  };
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = Reason(errno);
    std::lock_guard<std::mutex> lock(files.mutex);
    Forget(files.pending, temporary);
    return false;
  }
  std::FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    close(fd);
    return fail(Reason(errno));
  }
  std::string reason;
  const bool filled = fill(out, reason);
  int writeError = 0;
  if (std::fflush(out) != 0 || std::ferror(out)) writeError = errno != 0 ? errno : EIO;
  if (std::fclose(out) != 0 && writeError == 0) writeError = errno;
  if (!filled) return fail(reason);
  if (writeError != 0) return fail(Reason(writeError));
  const bool placed = files.force ? std::rename(temporary.c_str(), path.c_str()) == 0
                                  : RenameNoReplace(temporary, path);
  if (!placed) {
    if (errno == EEXIST) return fail("already exists (use --force to replace it)");
    return fail(Reason(errno));
  }
  std::lock_guard<std::mutex> lock(files.mutex);
  Forget(files.pending, temporary);
  files.finished.push_back(path);
  return true;
}

void RemoveOutputFiles(OutputFiles& files) {
  std::lock_guard<std::mutex> lock(files.mutex);
  for (const std::string& name : files.pending) unlink(name.c_str());
  for (const std::string& name : files.finished) unlink(name.c_str());
  files.pending.clear();
  files.finished.clear();
}
