#include "agent/managed_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/fsx.h"

namespace agent {

namespace fsx = platform::fsx;
using platform::Fail;
using platform::Failf;
using platform::Result;
using platform::Status;

namespace {

[[nodiscard]] Result<std::string> realPath(const std::string& path) {
  auto resolved = fsx::RealPath(path);
  if (!resolved) return Failf("resolve {}: {}", path, std::strerror(resolved.error().code));
  return resolved;
}

bool inside(const std::string& path, const std::string& root) {
  if (root == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// The file itself, or the folder a dangling link's file would be made in.
bool ownedByCurrentUser(const std::string& target) {
  auto st = fsx::StatFollowing(target);
  if (!st) st = fsx::StatFollowing(fsx::Dir(target));
  return st && st->st_uid == ::geteuid();
}

}  // namespace

Result<std::string> resolveManagedPath(const std::string& path, const std::string& allowedRoot, bool followOwnLinks) {
  if (!fsx::IsSymlink(path)) return path;

  std::string target;
  if (auto full = realPath(path)) {
    target = *full;
  } else {
    // A dangling link: resolve the folder it points into and keep the file name.
    auto read = fsx::ReadLink(path);
    if (!read) return std::unexpected(read.error());
    std::string link = std::move(*read);
    if (link.empty() || link.front() != '/') link = fsx::Join({fsx::Dir(path), link});
    auto dir = realPath(fsx::Dir(link));
    if (!dir) return std::unexpected(dir.error());
    target = fsx::Join({*dir, fsx::Base(link)});
    if (fsx::IsSymlink(target)) return Failf("refusing to write {}: it links through a chain of dangling links", path);
  }
  auto root = realPath(allowedRoot.empty() ? fsx::Dir(path) : allowedRoot);
  if (!root) return std::unexpected(root.error());
  if (!inside(target, *root) && !(followOwnLinks && ownedByCurrentUser(target))) {
    return Failf("refusing to write {}: it is a link to {}, outside {}", path, target, *root);
  }
  return target;
}

Status WriteManagedFile(const std::string& path, std::string_view data, const ManagedWrite& how) {
  auto target = resolveManagedPath(path, how.allowedRoot, how.followOwnLinks);
  if (!target) return std::unexpected(target.error());
  // A file that already holds exactly this is left as it is: the launch and
  // then its session loop write the same blocks moments apart, and every
  // replace waits for the disk twice.
  if (!how.forceMode) {
    if (auto held = fsx::ReadRegular(*target, data.size()); held && *held == data) return {};
  }
  mode_t mode = how.newMode;
  if (how.forceMode) {
    mode = *how.forceMode;
    // Narrow an existing file first, so its content is never readable
    // under the old mode once it holds the new data.
    (void)fsx::Chmod(*target, mode);
  }
  auto w = fsx::WriteFileAtomic(*target, data, mode);
  if (!w) return w;
  if (how.forceMode) {
    if (auto changed = fsx::Chmod(*target, *how.forceMode); !changed) return changed;
  }
  return {};
}

}  // namespace agent
