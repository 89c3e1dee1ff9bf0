#include "tui/dbg.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "config/config.h"
#include "platform/clock.h"

namespace tui {

namespace {

// Never destroyed: background tasks may still log while the process exits.
struct LogFile {
  std::mutex mu;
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

}  // namespace

void dbgLine(std::string_view message) {
  std::string line = "[tui] " + platform::FormatLocal(platform::Now(), "%H:%M:%S") + " ";
  line.append(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');

  auto& f = logFile();
  std::lock_guard lock(f.mu);
  // Opened at first use rather than at start, so modes that never log leave
  // no file behind; reopened when the location moves (tests redirect it).
  const std::string& path = config::DebugLogPath();
  if (f.fd < 0 || f.path != path) {
    if (f.fd >= 0) ::close(f.fd);
    // A shared /tmp name: never follow a link planted there.
    f.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    f.path = path;
  }
  writeAll(f.fd >= 0 ? f.fd : STDERR_FILENO, line);
}

}  // namespace tui
