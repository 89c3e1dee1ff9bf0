#pragma once
// Locks between processes: one taken on a state file while it is read and
// replaced, one a running process holds for as long as it lives, and one
// waited for a bounded time in a folder others write too.
#include <chrono>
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

// An advisory exclusive flock on the lock file at `path` itself, in a folder
// other processes write too (a repository's own folder): the file is opened
// without following a link and without blocking, must be a regular file, is
// created 0644 when missing and is neither read nor written. It is never
// removed: the kernel lets the lock go with its holder's last descriptor,
// also when the holder dies, so no file outlives a holder as a stale lock.
// The descriptor is closed on exec, so the programs the holder starts do
// not keep it. Separate acquisitions exclude each other, threads of one
// process included. Errors read "<path>: <cause>".
class WaitedLock {
 public:
  enum class State { Held, Busy };
  WaitedLock() = default;
  WaitedLock(WaitedLock&&) noexcept = default;
  WaitedLock& operator=(WaitedLock&&) noexcept = default;
  // Waits at most `wait` for the lock; Busy when another holder kept it
  // all that time.
  [[nodiscard]] Result<State> Acquire(const std::string& path, std::chrono::milliseconds wait);
  void Release() { fd_.reset(); }
  bool held() const { return fd_.valid(); }

 private:
  UniqueFd fd_;
};

}  // namespace platform::fsx
