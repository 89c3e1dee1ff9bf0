/*
 * Three kinds of exclusive lock built on flock, each lasting as long as its descriptor stays open.
 * FileLock blocks on a side file named after the path plus ".lock". PidLock puts a file holding
 * the process id under a name in a folder; the file is written and locked under a temporary name
 * and then linked into place, so the name never shows an empty file, and an existing file whose
 * lock is free is taken over. WaitedLock polls a lock on the path itself until a deadline. PidLock
 * and WaitedLock first release whatever the object held.
 */
#include "platform/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace platform::fsx {

Result<FileLock> FileLock::Acquire(const std::string& path) {
  std::string lockPath = path + ".lock";
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Failf("lock {}: {}", lockPath, std::strerror(errno));
  // An interrupted wait is retried; any other failure closes the descriptor so it does not leak.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    ::close(fd);
    return Failf("lock {}: {}", lockPath, std::strerror(e));
  }
  return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

// The self-move check keeps the object from closing its own descriptor, and with it dropping its
// lock.
FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Device and inode must match. With AT_SYMLINK_NOFOLLOW, a link planted at the name is not taken
// for the file it points to.
bool sameFile(int fd, int dir, const std::string& name) {
  struct stat a {};
  struct stat b {};
  return ::fstat(fd, &a) == 0 && ::fstatat(dir, name.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

Result<PidLock::State> PidLock::Acquire(UniqueFd dir, const std::string& name, const std::string& shown) {
  // The pid keeps temporary names apart between processes, and this counter keeps them apart
  // between threads and attempts of one process.
  static std::atomic<unsigned> counter{0};
  Release();
  dir_ = std::move(dir);
  name_ = name;
  const int d = dir_.get();
  std::string pidLine = fmt::format("{}\n", ::getpid());
  // A retry follows only when the existing file vanished or was swapped between steps; after five
  // such races the lock counts as busy.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string tmp = fmt::format("{}.{}.{}.tmp", name_, ::getpid(), counter++);
    int fd = ::openat(d, tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return Failf("{}: {}", shown, std::strerror(errno));
    bool ready = ::fchmod(fd, 0644) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                 ::write(fd, pidLine.data(), pidLine.size()) == static_cast<ssize_t>(pidLine.size());
    // linkat fails with EEXIST when the name exists, so only one creator can win. errno is saved
    // before unlinkat can overwrite it.
    int linked = ready ? ::linkat(d, tmp.c_str(), d, name_.c_str(), 0) : -1;
    int e = errno;
    ::unlinkat(d, tmp.c_str(), 0);
    if (linked == 0) {
      fd_ = UniqueFd(fd);
      return State::Held;
    }
    ::close(fd);
    if (!ready || e != EEXIST) return Failf("{}: {}", shown, std::strerror(e));
    // The lock exists: busy while its holder holds it.
    UniqueFd old(::openat(d, name_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!old.valid()) {
      if (errno == ENOENT) continue;  // released meanwhile
      return Failf("{}: {}", shown, std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Failf("{}: pas un fichier ordinaire", shown);
    // A failed non-blocking flock means a live holder, or any other flock error; both give Busy.
    if (::flock(old.get(), LOCK_EX | LOCK_NB) != 0) return State::Busy;
    if (!sameFile(old.get(), d, name_)) continue;  // removed or replaced between open and flock
    // Taken over, the file is emptied and rewritten: one that another name
    // leads to as well (a hard link to a state file) would lose its content.
    if (::fstat(old.get(), &st) != 0 || st.st_nlink > 1)
      return Failf("{}: lié plus d'une fois (lien physique), refusé", shown);
    if (::ftruncate(old.get(), 0) != 0 || ::pwrite(old.get(), pidLine.data(), pidLine.size(), 0) < 0)
      return Failf("{}: {}", shown, std::strerror(errno));
    fd_ = std::move(old);
    return State::Held;
  }
  return State::Busy;
}

void PidLock::Release() {
  if (fd_.valid()) {
    // The name is removed only while it is still this file, so a lock file someone else put there
    // stays.
    if (sameFile(fd_.get(), dir_.get(), name_)) ::unlinkat(dir_.get(), name_.c_str(), 0);
    fd_.reset();
  }
  dir_.reset();
}

Result<WaitedLock::State> WaitedLock::Acquire(const std::string& path, std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  Release();
  // O_NONBLOCK: a FIFO planted at the name must not hold the open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (!fd.valid()) return Failf("{}: {}", path, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Failf("{}: {}", path, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return Failf("{}: pas un fichier ordinaire", path);
  const auto deadline = Clock::now() + wait;
  auto pause = std::chrono::milliseconds(5);
  // Pauses run 5, 10, 20, 40, 80, then 100 ms each, each cut short by the time left before the
  // deadline.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Failf("{}: {}", path, std::strerror(errno));
    const auto now = Clock::now();
    if (now >= deadline) return State::Busy;
    // Polled rather than blocked on, so the wait has its bound; short at
    // first, as most holders are done within a few git calls.
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
  fd_ = std::move(fd);
  return State::Held;
}

}  // namespace platform::fsx
