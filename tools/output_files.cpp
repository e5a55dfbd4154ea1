#include "output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <map>
#include <set>

namespace {

std::string Reason(int error) { return std::strerror(error); }

std::atomic<unsigned> g_serial{0};

// Puts from in place of to without ever replacing an existing to.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two errors mean the flag or the call is unsupported. Any other, EEXIST above all,
  // is a real answer that Finish reads from errno.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link fails just the same on an
  // existing name.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

// The NAME of ".NAME.KIND-PID-N" for a file named base: base itself, or,
// where the side name could pass the file system's 255 bytes, the first
// whole characters of base and "~" with a hash of all of it, so that side
// names of different files stay different.
std::string SideBase(const std::string& base) {
  // ".", ".part" (the longer kind), and "-PID-N" of at most ten digits each.
  constexpr size_t kRoom = 255 - (1 + 5 + 1 + 10 + 1 + 10);
  if (base.size() <= kRoom) return base;
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : base) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  size_t keep = kRoom - 17;
  while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;  // not inside a character
  return base.substr(0, keep) + "~" + hex;
}

// ".NAME.KIND-PID-N" beside path.
std::string SideName(const std::string& path, const char* kind) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + SideBase(base) + "." + kind + "-" + std::to_string(getpid()) + "-" +
         std::to_string(g_serial.fetch_add(1));
}

bool AllDigits(const std::string& text) {
  // Ten digits hold any 32-bit number, which bounds what strtol is given.
  return !text.empty() && text.size() <= 10 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads ".NAME.KIND-PID-N" into NAME, KIND and PID; false for any other name.
bool ParseSideName(const std::string& entry, std::string& base, std::string& kind, long& pid) {
  if (entry.size() < 2 || entry[0] != '.') return false;
  const size_t lastDash = entry.find_last_of('-');
  if (lastDash == std::string::npos || !AllDigits(entry.substr(lastDash + 1))) return false;
  const size_t pidDash = entry.find_last_of('-', lastDash - 1);
  if (pidDash == std::string::npos || pidDash == 0) return false;
  const std::string pidText = entry.substr(pidDash + 1, lastDash - pidDash - 1);
  if (!AllDigits(pidText)) return false;
  for (const char* k : {"part", "old"}) {
    const std::string tail = std::string(".") + k;
    if (pidDash > tail.size() && entry.compare(pidDash - tail.size(), tail.size(), tail) == 0) {
      base = entry.substr(1, pidDash - tail.size() - 1);
      kind = k;
      pid = std::strtol(pidText.c_str(), nullptr, 10);
      return !base.empty();
    }
  }
  return false;
}

bool ProcessGone(long pid) {
  // kill treats 0 and negative numbers as process groups, so they are kept away from it. This
  // process's own files never count as left behind.
  if (pid <= 0 || pid == static_cast<long>(getpid())) return false;
  // Signal 0 only asks whether the process exists. Failing with EPERM means it does, under another
  // user, so ESRCH alone counts as gone.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as taking the name.
  return lstat(path.c_str(), &st) == 0;
}

// Holds off the signals that end a run while files are being swapped.
struct SignalsHeld {
  sigset_t previous;
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
  }
  // Puts back the earlier mask instead of unblocking the signals, so when Commit calls Rollback,
  // the inner holder's end leaves them blocked for the outer one.
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

OutputFiles::~OutputFiles() {
  if (!committed_) Rollback();
}

void OutputFiles::AddInputs(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat st;
    // Standard input has no identity to compare, and a path that cannot be examined is passed over
    // here.
    if (path == "-" || stat(path.c_str(), &st) != 0) continue;
    inputs_.push_back({st.st_dev, st.st_ino, path});
  }
}

std::string OutputFiles::InputAt(const std::string& path) const {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "";
  // Compares device and inode, not spelling, so an input reached through a symbolic or hard link
  // is still recognised.
  for (const Identity& input : inputs_)
    if (input.device == st.st_dev && input.inode == st.st_ino) return input.path;
  return "";
}

std::string OutputFiles::Check(const std::string& path) const {
  const std::string folder = FolderOf(path);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return "folder " + folder + " does not exist";
    return "folder " + folder + ": " + Reason(errno);
  }
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (path.empty() || path.back() == '/') return "names a folder, not a file";
  // lstat looks at the name itself, so a symbolic link to a folder is not taken for a folder but
  // for something --force may replace.
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (!force_) return "already exists (use --force to replace it)";
  } else if (errno != ENOENT) {
    return Reason(errno);
  }
  return "";
}

void OutputFiles::RemoveStale(const std::vector<std::string>& folders,
                              const std::function<bool(const std::string&)>& isOurs) {
  RemoveStaleOf(folders, [&](const std::string& path) { return isOurs(path) ? path : std::string(); });
}

void OutputFiles::RemoveStaleOf(const std::vector<std::string>& folders,
                                const std::function<std::string(const std::string&)>& finalOf) {
  for (const std::string& folder : folders) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) continue;
    std::vector<std::string> entries;
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') entries.push_back(e->d_name);
    }
    closedir(dir);
    const std::string prefix = folder == "." ? "" : folder == "/" ? "/" : folder + "/";
    for (const std::string& entry : entries) {
      std::string base, kind;
      long pid = 0;
      if (!ParseSideName(entry, base, kind, pid)) continue;
      const std::string final = finalOf(prefix + base);
      if (final.empty() || !ProcessGone(pid)) continue;
      const std::string side = prefix + entry;
      // A killed replacement that had moved the old file aside and not yet
      // put the new one in: the old file goes back.
      if (kind == "old" && !Exists(final) && std::rename(side.c_str(), final.c_str()) == 0) continue;
      unlink(side.c_str());
    }
  }
}

void OutputFiles::RemoveStale(const std::vector<std::string>& paths) {
  // Each path under the name its side names carry (shortened when long).
  std::map<std::string, std::string> bySide;
  std::set<std::string> folders;
  for (const std::string& path : paths) {
    folders.insert(FolderOf(path));
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    bySide[folder + SideBase(slash == std::string::npos ? path : path.substr(slash + 1))] = path;
  }
  RemoveStaleOf(std::vector<std::string>(folders.begin(), folders.end()), [&](const std::string& side) {
    const auto at = bySide.find(side);
    return at == bySide.end() ? std::string() : at->second;
  });
}

int OutputFiles::Create(const std::string& path, std::string& temporary, std::string& error) {
  temporary = SideName(path, "part");
  // O_EXCL refuses any existing name, links included, so nothing already there is overwritten. The
  // umask trims 0666, giving the output the usual permissions of a new file.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = Reason(errno);
    return -1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  writing_.push_back({path, temporary});
  return fd;
}

// For writers that open the file by name themselves: it leaves an empty temporary, and the caller
// then ends with Finish or Abandon for the same path.
bool OutputFiles::Begin(const std::string& path, std::string& temporary, std::string& error) {
  const int fd = Create(path, temporary, error);
  if (fd < 0) return false;
  close(fd);
  return true;
}

void OutputFiles::Abandon(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto at = std::find_if(writing_.begin(), writing_.end(), [&](const Pending& p) { return p.path == path; });
  // A path that is not being written is ignored, so a call after Finish does no harm to the
  // finished file.
  if (at == writing_.end()) return;
  unlink(at->temporary.c_str());
  writing_.erase(at);
}

bool OutputFiles::Finish(const std::string& path, std::string& error) {
  Pending done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = std::find_if(writing_.begin(), writing_.end(), [&](const Pending& p) { return p.path == path; });
    if (at == writing_.end()) {
      error = "was not being written";
      return false;
    }
    done = *at;
    writing_.erase(at);
  }
  // A free name is taken at once; an existing file is replaced only at
  // Commit, so that it keeps its content should the run fail.
  if (RenameNoReplace(done.temporary, path)) {
    std::lock_guard<std::mutex> lock(mutex_);
    created_.push_back(path);
    return true;
  }
  // Saved at once, because later calls may change errno.
  const int why = errno;
  if (why == EEXIST && force_) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.push_back(done);
    return true;
  }
  // The entry has already left writing_, so Rollback would no longer find this temporary; it has
  // to go here.
  unlink(done.temporary.c_str());
  error = why == EEXIST ? "already exists (use --force to replace it)" : Reason(why);
  return false;
}

bool OutputFiles::Write(const std::string& path, const std::function<bool(std::FILE*, std::string&)>& fill,
                        std::string& error) {
  std::string temporary;
  // Written through the descriptor that created the file, never reopened
  // by name.
  const int fd = Create(path, temporary, error);
  if (fd < 0) return false;
  std::FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    error = Reason(errno);
    close(fd);
    Abandon(path);
    return false;
  }
  std::string reason;
  const bool filled = fill(out, reason);
  int writeError = 0;
  // Buffered data may fail only at the flush, so success of fill alone proves little. EIO stands
  // in when errno is 0, since a writeError of 0 would pass as success.
  if (std::fflush(out) != 0 || std::ferror(out)) writeError = errno != 0 ? errno : EIO;
  // Runs whatever happened before, as it also releases the descriptor; an earlier error is kept
  // over the one from closing.
  if (std::fclose(out) != 0 && writeError == 0) writeError = errno;
  if (!filled || writeError != 0) {
    error = !filled ? reason : Reason(writeError);
    Abandon(path);
    return false;
  }
  return Finish(path, error);
}

// error doubles as the loop's failure mark, so it must be empty on entry. Signals are held off
// during the swaps so that one cannot end the process between two renames.
bool OutputFiles::Commit(std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  SignalsHeld held;
  for (const Pending& p : held_) {
    Replaced r{p.path, SideName(p.path, "old"), true};
    // A hard link backs up the old file while its name stays in place, so the rename below
    // replaces it in one step. Where linking fails, the old file is moved aside instead and the
    // name is briefly free.
    if (link(p.path.c_str(), r.backup.c_str()) != 0) {
      r.linked = false;
      if (errno == ENOENT) {
        // The old file went away meanwhile: the new one simply takes its name.
        if (!RenameNoReplace(p.temporary, p.path)) {
          error = p.path + ": " + Reason(errno);
          break;
        }
        created_.push_back(p.path);
        continue;
      }
      if (std::rename(p.path.c_str(), r.backup.c_str()) != 0) {
        error = p.path + ": " + Reason(errno);
        break;
      }
    }
    // Listed before the new file moves in, so that if that rename fails after the old file was
    // moved aside, Rollback can put it back.
    replaced_.push_back(r);
    if (std::rename(p.temporary.c_str(), p.path.c_str()) != 0) {
      error = p.path + ": " + Reason(errno);
      break;
    }
  }
  if (!error.empty()) {
    // Rollback takes the same non-recursive mutex and would deadlock. It is locked again
    // afterwards because the lock_guard unlocks it on return.
    mutex_.unlock();
    Rollback();
    mutex_.lock();
    return false;
  }
  // Backups go only after every swap has worked; until then they are what Rollback restores from.
  for (const Replaced& r : replaced_) unlink(r.backup.c_str());
  held_.clear();
  replaced_.clear();
  writing_.clear();
  created_.clear();
  committed_ = true;
  return true;
}

void OutputFiles::Rollback() {
  std::lock_guard<std::mutex> lock(mutex_);
  SignalsHeld held;
  // Temporaries that Commit has already renamed no longer exist under these names, so their unlink
  // fails harmlessly.
  for (const Pending& p : writing_) unlink(p.temporary.c_str());
  for (const Pending& p : held_) unlink(p.temporary.c_str());
  for (const std::string& path : created_) unlink(path.c_str());
  // Newest first: each old file goes back over what replaced it.
  for (auto r = replaced_.rbegin(); r != replaced_.rend(); ++r) std::rename(r->backup.c_str(), r->path.c_str());
  // Emptying the lists makes a second call do nothing, as when the destructor runs after a failed
  // Commit.
  writing_.clear();
  held_.clear();
  created_.clear();
  replaced_.clear();
}
