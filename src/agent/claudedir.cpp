#include "agent/claudedir.h"

#include <unistd.h>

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

}  // namespace

bool ValidAccountFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string SwitchClaudeDir(const std::string& accountName) {
  const std::string home = fsx::HomeDir();
  const std::string link = claudeDir(home);
  const std::string dir = developerDir(home, accountName);
  if (!dir.empty() && !fsx::IsDirNoFollow(link)) {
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

}  // namespace agent
