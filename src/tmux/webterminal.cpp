// The web-terminal target file: which tmux session a browser-based web
// terminal shows, read by the transfer service.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fsx.h"
#include "platform/places.h"
#include "platform/proc.h"
#include "tmux/tmux.h"

namespace tmux {
namespace {

namespace fsx = platform::fsx;
namespace proc = platform::proc;

// A folder under the shared temporary directory can be planted by another
// user (or be a link to theirs): it is made or opened once, relative to its
// parent and without following a link, must be a folder we own, and is
// closed to others on that descriptor, so a folder swapped in after the
// check can neither be changed nor written into.
[[nodiscard]] Result<fsx::UniqueFd> openOwnFolderAt(int parent, const std::string& name, const std::string& path) {
  if (auto made = fsx::MkdirAt(parent, name, 0700); !made && made.error().code != EEXIST)
    return platform::Failf("mkdir {}: {}", path, std::strerror(made.error().code));
  auto fd = fsx::OpenDirAt(parent, name);
  if (!fd) {
    const int code = fd.error().code;
    if (code == ELOOP || code == ENOTDIR) {
      auto seen = fsx::StatAt(parent, name);
      if (seen && S_ISLNK(seen->st_mode)) return platform::Failf("{}: refusing a symbolic link", path);
      return platform::Failf("{}: not a directory", path);
    }
    return platform::Failf("open {}: {}", path, std::strerror(code));
  }
  auto st = fsx::Stat(fd->get());
  if (!st) return platform::Failf("stat {}: {}", path, std::strerror(st.error().code));
  if (st->st_uid != ::geteuid()) return platform::Failf("{}: not owned by the current user", path);
  if ((st->st_mode & 077) != 0) {
    if (auto changed = fsx::Chmod(fd->get(), 0700); !changed)
      return platform::Failf("chmod {}: {}", path, std::strerror(changed.error().code));
  }
  return std::move(*fd);
}

// The targets' folder: the configured or home one as it is, links and all
// (the user's own choice); the temporary one made private step by step.
[[nodiscard]] Result<fsx::UniqueFd> openTargetsFolder(const std::string& folder, bool shared) {
  if (!shared) {
    if (auto s = fsx::MkdirAll(folder, 0700); !s) return std::unexpected(s.error());
    auto dir = fsx::OpenDir(folder, true);
    if (!dir) return platform::Failf("open {}: {}", folder, std::strerror(dir.error().code));
    return dir;
  }
  const std::string mine = fsx::Dir(folder);
  const std::string base = fsx::Dir(mine);
  if (auto s = fsx::MkdirAll(base, 0700); !s) return std::unexpected(s.error());
  auto top = fsx::OpenDir(base, true);
  if (!top) return platform::Failf("open {}: {}", base, std::strerror(top.error().code));
  auto own = openOwnFolderAt(top->get(), fsx::Base(mine), mine);
  if (!own) return own;
  return openOwnFolderAt(own->get(), fsx::Base(folder), folder);
}

}  // namespace

bool ValidWebTerminalID(const std::string& id) { return !id.empty() && id.size() <= 64 && isSafeSessionToken(id); }

std::optional<std::string> WebTerminalTargetPath(const std::string& baseDir, const std::string& id) {
  if (baseDir.empty() || !ValidWebTerminalID(id)) return std::nullopt;
  return fsx::Join({baseDir, id});
}

fsx::StateDir webTerminalTargetsDir() {
  if (std::string dir = proc::Getenv("ZOR_WEB_TERMINAL_TARGET_DIR"); !dir.empty()) return {dir, false};
  return fsx::PrivateStateDir("web-terminal-targets");
}

Status SaveWebTerminalTarget(const std::string& sessionName) {
  if (proc::Getenv("ZOR_WEB_TERMINAL") != "1") return {};
  std::string id = proc::Getenv("ZOR_WEB_TERMINAL_ID");
  if (!ValidWebTerminalID(id)) return platform::Failf("invalid web terminal id {}", platform::Quote(id));
  if (!ValidTmuxSessionName(sessionName))
    return platform::Failf("invalid tmux session name {}", platform::Quote(sessionName));

  const fsx::StateDir folder = webTerminalTargetsDir();
  auto path = WebTerminalTargetPath(folder.path, id);
  if (!path) return platform::Failf("invalid web terminal target path for {}", platform::Quote(id));

  // Everything below works relative to the folder opened once, so a folder
  // swapped after the checks cannot redirect the write.
  auto dir = openTargetsFolder(folder.path, folder.shared);
  if (!dir) return std::unexpected(dir.error());
  std::string tmpName = fmt::format("{}.tmp.{}", id, ::getpid());
  std::string tmpPath = fmt::format("{}.tmp.{}", *path, ::getpid());
  // A leftover of an earlier failed save of this process is replaced; unlink
  // removes a planted link itself, never what it points to.
  (void)fsx::UnlinkAt(dir->get(), tmpName);
  auto out = fsx::OpenAt(dir->get(), tmpName, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!out) return platform::Failf("open {}: {}", tmpPath, std::strerror(out.error().code));

  std::string content = sessionName + "\n";
  if (auto w = fsx::WriteAll(out->get(), content, tmpPath); !w) {
    (void)fsx::UnlinkAt(dir->get(), tmpName);
    return w;
  }
  if (auto moved = fsx::RenameAt(dir->get(), tmpName, dir->get(), id); !moved) {
    (void)fsx::UnlinkAt(dir->get(), tmpName);
    return platform::Failf("rename {} {}: {}", tmpPath, *path, std::strerror(moved.error().code));
  }
  return {};
}

}  // namespace tmux
