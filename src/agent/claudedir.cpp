#include "agent/claudedir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "agent/mcp.h"
#include "platform/fsx.h"
#include "platform/places.h"

namespace agent {

namespace fsx = platform::fsx;

namespace {

std::string claudeDir(const std::string& home) { return fsx::Join({home, ".claude"}); }

// The developer's folder, made when missing; empty for a name that cannot be one.
std::string developerDir(const std::string& home, const std::string& accountName) {
  if (!ValidAccountFolderName(accountName)) return {};
  std::string dir = fsx::Join({home, ".claude-users", accountName});
  (void)fsx::MkdirAll(dir, 0700);
  return dir;
}

// A name beside ~/.claude for the link made before it is renamed over: one
// per call, since a launcher's commands run on threads of one process.
std::string asideName(const std::string& link) {
  static std::atomic<unsigned> calls{0};
  return link + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(calls.fetch_add(1));
}

}  // namespace

bool ValidAccountFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string SwitchClaudeDir(const std::string& accountName) {
  const std::string home = fsx::HomeDir();
  const std::string link = claudeDir(home);
  // The team's real folder stays, and no developer folder is made beside it.
  if (fsx::IsDirNoFollow(link)) return link;
  const std::string dir = developerDir(home, accountName);
  if (!dir.empty()) {
    // Build the new link beside the old one and rename it over, so another
    // session loop never finds ~/.claude missing.
    (void)fsx::ReplaceSymlink(dir, link, link + ".tmp-" + std::to_string(::getpid()));
  }
  return link;
}

void ClaimClaudeDir(const std::string& accountName) {
  const std::string home = fsx::HomeDir();
  const std::string link = claudeDir(home);
  if (fsx::ExistsNoFollow(link)) return;
  const std::string dir = developerDir(home, accountName);
  // Whatever another process made there meanwhile stays: the link is only
  // made where nothing is.
  if (!dir.empty()) (void)fsx::Symlink(dir, link);
}

ClaudeDirPoint PointClaudeDir(const std::string& accountName) {
  if (!ValidAccountFolderName(accountName)) return ClaudeDirPoint::Untouched;
  const std::string home = fsx::HomeDir();
  const std::string link = claudeDir(home);
  const std::string own = fsx::Join({home, ".claude-users", accountName});
  // Twice at most: a link made by another launcher between the look and the
  // making is looked at once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto st = fsx::Lstat(link);
    if (!st) {
      if (st.error().code != ENOENT) return ClaudeDirPoint::Untouched;
      if (developerDir(home, accountName).empty()) return ClaudeDirPoint::Untouched;
      if (fsx::Symlink(own, link)) return ClaudeDirPoint::Own;
      continue;
    }
    if (S_ISDIR(st->st_mode)) return ClaudeDirPoint::Shared;
    if (!S_ISLNK(st->st_mode)) return ClaudeDirPoint::Untouched;
    if (fsx::ReadLink(link).value_or(std::string()) == own) {
      (void)developerDir(home, accountName);
      return ClaudeDirPoint::Own;
    }
    if (developerDir(home, accountName).empty()) return ClaudeDirPoint::Untouched;
    // Renamed over the old link: nobody finds ~/.claude missing meanwhile,
    // and a folder put there since is not replaced (a rename onto a folder
    // fails).
    if (fsx::ReplaceSymlink(own, link, asideName(link))) return ClaudeDirPoint::Own;
    return fsx::IsDirNoFollow(link) ? ClaudeDirPoint::Shared : ClaudeDirPoint::Untouched;
  }
  return ClaudeDirPoint::Untouched;
}

namespace {

// The developer's own folder, made when missing: none while ~/.claude is a
// real folder, for a name that cannot be a folder, or when the folder is not
// a folder of its own, reached without following a link below the home
// folder (the global file is written there and nowhere else).
std::optional<std::string> ownFolder(const std::string& home, const std::string& accountName) {
  if (home.empty() || fsx::IsDirNoFollow(claudeDir(home))) return std::nullopt;
  const std::string dir = developerDir(home, accountName);
  if (dir.empty()) return std::nullopt;
  auto homeFd = fsx::OpenDir(home, /*followLinks=*/true);
  if (!homeFd) return std::nullopt;
  auto users = fsx::OpenDirAt(homeFd->get(), ".claude-users");
  if (!users) return std::nullopt;
  if (!fsx::OpenDirAt(users->get(), accountName)) return std::nullopt;
  return dir;
}

[[nodiscard]] platform::Result<std::vector<std::string>> syncGlobalFile(const std::string& home,
                                                                        const std::string& dir) {
  return syncMCPClaudeToDeveloperPaths(fsx::Join({home, ".claude.json"}), fsx::Join({dir, ".claude.json"}),
                                       fsx::Join({dir, ".korvel-mcp-managed.json"}));
}

}  // namespace

platform::Result<std::vector<std::string>> SyncClaudeGlobalFile(const std::string& accountName) {
  const std::string home = fsx::HomeDir();
  auto dir = ownFolder(home, accountName);
  if (!dir) return std::vector<std::string>{};
  return syncGlobalFile(home, *dir);
}

std::string ClaudeFolderOf(const std::string& accountName) {
  const std::string home = fsx::HomeDir();
  if (!accountName.empty()) {
    if (auto dir = ownFolder(home, accountName)) return *dir;
  }
  return claudeDir(home);
}

std::string ClaudeFileFailureLine(const std::string& accountName, const platform::Error& e) {
  return "warn: sync MCP ~/.claude.json→~/.claude-users/" + accountName + "/.claude.json failed: " + e.message;
}

std::optional<std::string> ClaudeConfigDir(const std::string& accountName, const ClaudeFileWarn& warn,
                                           const ClaudeFileNote& note) {
  const std::string home = fsx::HomeDir();
  auto dir = ownFolder(home, accountName);
  if (!dir) return std::nullopt;
  // Claude Code still starts with a file that could not be brought up to
  // date: it then lacks a server, it loses nothing.
  auto synced = syncGlobalFile(home, *dir);
  if (!synced && warn) warn(synced.error());
  if (synced && note)
    for (const auto& line : *synced) note(line);
  return dir;
}

std::vector<std::string> ClaudeEnv(const std::string& accountName, const ClaudeFileWarn& warn,
                                   const ClaudeFileNote& note) {
  auto dir = ClaudeConfigDir(accountName, warn, note);
  if (!dir) return {};
  return {"CLAUDE_CONFIG_DIR=" + *dir};
}

}  // namespace agent
