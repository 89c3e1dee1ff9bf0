#include "platform/debuglog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/clock.h"

namespace platform::debuglog {

namespace {

// Never destroyed: background tasks may still log while the process exits.
struct LogFile {
  std::mutex mu;
  std::function<std::string()> where;
  int fd = -1;
  std::string path;
};

LogFile& logFile() {
  static auto* f = new LogFile;
  return *f;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Opened at first use rather than at start, so modes that never log leave
// no file behind; reopened when the location moves. Called under the lock.
int openAt(LogFile& f, int extraFlags) {
  const std::string path = f.where ? f.where() : std::string();
  if (path.empty()) return -1;
  if (f.fd >= 0 && f.path == path && extraFlags == 0) return f.fd;
  if (f.fd >= 0) ::close(f.fd);
  f.path = path;
  // A shared /tmp name: never follow a link planted there, never wait on a
  // FIFO, and never write to (or empty) a file that has another name too, a
  // hard link to someone's state file. Emptied only once that is checked.
  f.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (f.fd < 0) return -1;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1 ||
      ((extraFlags & O_TRUNC) != 0 && ::ftruncate(f.fd, 0) != 0)) {
    ::close(f.fd);
    f.fd = -1;
  }
  return f.fd;
}

void append(std::string_view bytes, bool orStandardError) {
  auto& f = logFile();
  std::lock_guard lock(f.mu);
  int fd = openAt(f, 0);
  if (fd < 0 && orStandardError) fd = STDERR_FILENO;
  if (fd >= 0) writeAll(fd, bytes);
}

}  // namespace

void SetPath(std::function<std::string()> where) {
  auto& f = logFile();
  std::lock_guard lock(f.mu);
  f.where = std::move(where);
}

void Restart() {
  auto& f = logFile();
  std::lock_guard lock(f.mu);
  (void)openAt(f, O_TRUNC);
}

void Write(std::string_view bytes) { append(bytes, false); }

void Line(std::string_view message) {
  std::string line = "[tui] " + FormatLocal(Now(), "%H:%M:%S") + " ";
  line.append(message);
  if (line.back() != '\n') line.push_back('\n');
  append(line, true);
}

}  // namespace platform::debuglog
