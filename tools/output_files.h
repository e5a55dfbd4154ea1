// Files a run writes, as one unit: either every file goes into place or the
// folder is left exactly as the run found it.
//
// How a command uses it (render's frames, a contact sheet, one video file):
//
//   OutputFiles files(force);
//   files.AddInputs({first, second});           // what the run reads
//   for each name:  files.InputAt(name)          // an input named as output: usage error
//                   why = files.Check(name);     // before anything is written
//   files.RemoveStale(names);                    // leftovers of a killed run
//   ... files.Write(name, fill, error)           // from any thread
//       or: files.Begin(name, temporary, error); write temporary by name;
//           files.Finish(name, error)            // for libraries that open by name
//   if all went well: files.Commit(error)        // replacements go in here
//   otherwise:        files.Rollback()           // also what the destructor does
//
// - Each file is written under a temporary name beside its final one,
//   ".NAME.part-PID-N", created exclusively.
// - A finished file whose name is free is renamed into place at once, never
//   over a file that appeared meanwhile. A finished file that replaces an
//   existing one (only with force) stays under its temporary name until
//   Commit, so the old file keeps its content until every file of the run is
//   complete.
// - Commit puts the replacements in; the old file of each is first kept as a
//   hard link ".NAME.old-PID-N" (moved there where the file system has no
//   links), so a failure half-way through can put every old file back.
//   Signals are held off while it runs.
// - Rollback removes every temporary and every file the run created, and
//   puts back what Commit had replaced.
// - RemoveStale removes ".NAME.part-PID-N" and ".NAME.old-PID-N" left beside
//   the given names by a run whose process no longer exists; an old file
//   whose final name is missing is put back instead.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class OutputFiles {
 public:
  explicit OutputFiles(bool force = false) : force_(force) {}
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  bool force() const { return force_; }

  // Notes the files the run reads, so that none is written over. Names that
  // do not exist (or are "-") are skipped.
  void AddInputs(const std::vector<std::string>& paths);
  // The input that path is the same file as (same device and inode; links
  // and symbolic links count), or "" when it is none.
  std::string InputAt(const std::string& path) const;

  // Why path cannot be written, or "" when it can: its folder must exist and
  // be a folder, and the file must not exist unless force is set.
  std::string Check(const std::string& path) const;

  // Removes what a killed run left beside these names (see above): the
  // given paths, or in the given folders every path isOurs accepts.
  void RemoveStale(const std::vector<std::string>& paths);
  void RemoveStale(const std::vector<std::string>& folders,
                   const std::function<bool(const std::string&)>& isOurs);

  // Writes path through fill, which gets the open temporary file and
  // returns false with a reason to give up. Safe to call from several
  // threads at once for different paths.
  bool Write(const std::string& path, const std::function<bool(std::FILE*, std::string&)>& fill,
             std::string& error);

  // The same in two steps, for writers that open files by name: Begin
  // creates the empty temporary and gives its name; Finish takes it as
  // complete; Abandon removes it.
  bool Begin(const std::string& path, std::string& temporary, std::string& error);
  bool Finish(const std::string& path, std::string& error);
  void Abandon(const std::string& path);

  // Puts the held replacements into place. On failure everything is taken
  // back, as by Rollback, and the reason is given.
  bool Commit(std::string& error);
  // Takes back everything the run wrote; the folder is as the run found it.
  void Rollback();

 private:
  struct Pending {
    std::string path, temporary;
  };
  struct Replaced {
    std::string path, backup;
    bool linked;  // the backup is a second link, not the moved original
  };
  struct Identity {
    dev_t device;
    ino_t inode;
    std::string path;
  };

  // RemoveStale with finalOf giving the final name of a side name's NAME
  // (as a path in its folder), "" for a name not the run's.
  void RemoveStaleOf(const std::vector<std::string>& folders,
                     const std::function<std::string(const std::string&)>& finalOf);

  // Creates the temporary for path exclusively and returns its open
  // descriptor (-1 with the reason in error).
  int Create(const std::string& path, std::string& temporary, std::string& error);

  bool force_;
  mutable std::mutex mutex_;
  std::vector<Identity> inputs_;
  std::vector<Pending> writing_;       // temporaries being written
  std::vector<Pending> held_;          // complete replacements waiting for Commit
  std::vector<std::string> created_;   // final names this run created
  std::vector<Replaced> replaced_;     // replacements Commit put in
  bool committed_ = false;
};

// The folder part of path ("." when it has none).
std::string FolderOf(const std::string& path);
