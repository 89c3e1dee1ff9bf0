#pragma once
// Writing a file the system shares with its users (CLAUDE.md, AGENTS.md,
// .env.local, the agents' configurations, .automator.json): always an atomic
// replace. An existing file keeps its mode unless the caller forces one (files
// holding tokens end up 0600). A symbolic link is written through only when
// its target lies inside `allowedRoot`; otherwise the write is refused, so a
// link placed in a work folder (repository content, not trusted) cannot
// redirect the write elsewhere. The user's own settings in the home folder
// may instead be kept as links into a dotfiles folder: there a link whose
// target belongs to the current user is followed wherever it lies. A
// regular file that already holds the data is not written again (unless a
// mode is forced).
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace agent {

struct ManagedWrite {
  mode_t newMode = 0644;            // mode of a file that does not exist yet
  std::optional<mode_t> forceMode;  // mode the file ends up with, new or not
  std::string allowedRoot;          // where a link's target may lie
  bool followOwnLinks = false;      // also follow a link to a file of the current user
};

[[nodiscard]] platform::Status WriteManagedFile(const std::string& path, std::string_view data,
                                                const ManagedWrite& how);

// The path a write to `path` lands on: path itself, or the resolved target of
// a symbolic link when that target lies inside allowedRoot, or (with
// followOwnLinks) belongs to the current user; a dangling link counts by the
// folder it points into.
[[nodiscard]] platform::Result<std::string> resolveManagedPath(const std::string& path, const std::string& allowedRoot,
                                                               bool followOwnLinks = false);

}  // namespace agent
