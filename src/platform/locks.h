#pragma once
// Locks between processes: one taken on a state file while it is read and
// replaced, and one a running process holds for as long as it lives.
#include <string>

#include "platform/error.h"
#include "platform/fsx.h"

namespace platform::fsx {

// An advisory exclusive lock held for the object's lifetime. It locks a side
// file (path + ".lock") rather than the file itself, because atomic replaces
// swap the file's inode under any lock taken on it.
class FileLock {
 public:
  [[nodiscard]] static Result<FileLock> Acquire(const std::string& path);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A lock file holding its holder's pid, on which the holder keeps an
// exclusive flock for as long as it lives. The file appears only complete
// and already locked (written beside it, then linked into place), so a lock
// whose flock can be taken has lost its holder (killed, crashed, or never
// was one: a file written by hand) and is taken over. A taken-over file is
// rewritten, so one that is not a regular file of one name only (a hard
// link to another file) is refused. Errors read "<shown>: <cause>".
class PidLock {
 public:
  enum class State { Held, Busy };
  PidLock() = default;
  PidLock(const PidLock&) = delete;
  PidLock& operator=(const PidLock&) = delete;
  ~PidLock() { Release(); }
  // Takes `name` in the folder (kept open until Release); `shown` is the
  // lock's path for messages.
  [[nodiscard]] Result<State> Acquire(UniqueFd dir, const std::string& name, const std::string& shown);
  // Removes the lock file when it is still this lock's, and lets it go.
  void Release();

 private:
  UniqueFd dir_;
  UniqueFd fd_;
  std::string name_;
};

}  // namespace platform::fsx
