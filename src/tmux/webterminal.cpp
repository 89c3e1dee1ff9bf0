// The web-terminal target file: which tmux session a browser-based web
// terminal shows, read by the transfer service.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fsx.h"
#include "platform/proc.h"
#include "tmux/tmux.h"

namespace tmux {
namespace {

namespace fsx = platform::fsx;
namespace proc = platform::proc;

std::string tempDir() {
  std::string tmp = proc::Getenv("TMPDIR");
  return tmp.empty() ? "/tmp" : tmp;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A folder under the shared temporary directory can be planted by another
// user (or be a link to theirs): it must be a real folder we own, and private.
Status checkPrivateFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return platform::Failf("stat {}: {}", path, std::strerror(errno));
  if (S_ISLNK(st.st_mode)) return platform::Failf("{}: refusing a symbolic link", path);
  if (!S_ISDIR(st.st_mode)) return platform::Failf("{}: not a directory", path);
  if (st.st_uid != ::geteuid()) return platform::Failf("{}: not owned by the current user", path);
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
    return platform::Failf("chmod {}: {}", path, std::strerror(errno));
  return {};
}

bool usesTempFallback() {
  return proc::Getenv("ZOR_WEB_TERMINAL_TARGET_DIR").empty() && fsx::HomeDir().empty();
}

}  // namespace

bool ValidWebTerminalID(const std::string& id) { return !id.empty() && id.size() <= 64 && isSafeSessionToken(id); }

std::optional<std::string> WebTerminalTargetPath(const std::string& baseDir, const std::string& id) {
  if (baseDir.empty() || !ValidWebTerminalID(id)) return std::nullopt;
  return fsx::Join({baseDir, id});
}

std::string webTerminalTargetsDir() {
  if (std::string dir = proc::Getenv("ZOR_WEB_TERMINAL_TARGET_DIR"); !dir.empty()) return dir;
  if (std::string home = fsx::HomeDir(); !home.empty())
    return fsx::Join({home, ".config", "claude-code", "web-terminal-targets"});
  return fsx::Join({tempDir(), "claude-code", "web-terminal-targets"});
}

Status SaveWebTerminalTarget(const std::string& sessionName) {
  if (proc::Getenv("ZOR_WEB_TERMINAL") != "1") return {};
  std::string id = proc::Getenv("ZOR_WEB_TERMINAL_ID");
  if (!ValidWebTerminalID(id)) return platform::Failf("invalid web terminal id {}", platform::Quote(id));
  if (!ValidTmuxSessionName(sessionName))
    return platform::Failf("invalid tmux session name {}", platform::Quote(sessionName));

  std::string folder = webTerminalTargetsDir();
  const bool shared = usesTempFallback();
  if (auto s = fsx::MkdirAll(folder, 0700); !s) return s;
  if (shared) {
    for (const std::string& dir : {fsx::Dir(folder), folder}) {
      if (auto s = checkPrivateFolder(dir); !s) return s;
    }
  }
  auto path = WebTerminalTargetPath(folder, id);
  if (!path) return platform::Failf("invalid web terminal target path for {}", platform::Quote(id));

  // Everything below works relative to the folder opened once, so a folder
  // swapped after the checks cannot redirect the write.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (shared ? O_NOFOLLOW : 0)));
  if (dir.get() < 0) return platform::Failf("open {}: {}", folder, std::strerror(errno));
  std::string tmpName = fmt::format("{}.tmp.{}", id, ::getpid());
  std::string tmpPath = fmt::format("{}.tmp.{}", *path, ::getpid());
  // A leftover of an earlier failed save of this process is replaced; unlink
  // removes a planted link itself, never what it points to.
  ::unlinkat(dir.get(), tmpName.c_str(), 0);
  Fd out(::openat(dir.get(), tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return platform::Failf("open {}: {}", tmpPath, std::strerror(errno));

  std::string content = sessionName + "\n";
  size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(out.get(), content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::unlinkat(dir.get(), tmpName.c_str(), 0);
      return platform::Failf("write {}: {}", tmpPath, std::strerror(e));
    }
    written += static_cast<size_t>(n);
  }
  if (::renameat(dir.get(), tmpName.c_str(), dir.get(), id.c_str()) != 0) {
    int e = errno;
    ::unlinkat(dir.get(), tmpName.c_str(), 0);
    return platform::Failf("rename {} {}: {}", tmpPath, *path, std::strerror(e));
  }
  return {};
}

}  // namespace tmux
