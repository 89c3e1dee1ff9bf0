/*
 * Creates a branch and its worktree for a developer, with git's SSH calls using that developer's
 * GitHub key. CreateBranch takes the key named in the account's settings, else the first "gh-"
 * private key found in ~/.ssh, and passes it to git through GIT_SSH_COMMAND in a copy of the
 * environment. Each step's failure is returned in the CreatedBranch's status rather than thrown.
 */
#include "launch/branch.h"

#include <vector>

#include "config/config.h"
#include "gamification/gamification.h"
#include "git/git.h"
#include "platform/debuglog.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "platform/places.h"
#include "platform/proc.h"
#include "platform/text.h"

namespace launch {

using platform::dbg;
namespace fsx = platform::fsx;
namespace text = platform::text;

// Returns the first entry ReadDir lists that starts with "gh-" and is not a ".pub" file; empty
// when home is empty or ~/.ssh cannot be read.
std::string FindGitHubKey(const std::string& home) {
  if (home.empty()) return {};
  const std::string dir = fsx::Join({home, ".ssh"});
  auto entries = fsx::ReadDir(dir);
  if (!entries) return {};
  for (const auto& e : *entries) {
    if (text::StartsWith(e.name, "gh-") && !text::EndsWith(e.name, ".pub")) return fsx::Join({dir, e.name});
  }
  return {};
}

std::string AccountGitHubKey(const std::string& home, const std::string& userName) {
  if (home.empty() || userName.empty()) return {};
  // The accounts file is read again on each call, so an edit to it counts at the next branch.
  const auto accounts = config::LoadAccounts();
  const config::Account* account = config::FindAccount(accounts.accounts, userName);
  if (account == nullptr) return {};
  const std::string& file = account->github_key;
  // Only a file directly in ~/.ssh.
  if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos) return {};
  std::string path = fsx::Join({home, ".ssh", file});
  return fsx::IsRegularFile(path) ? path : std::string();
}

// The path is shell-quoted because git hands GIT_SSH_COMMAND to a shell; IdentitiesOnly stops ssh
// from offering other keys first.
std::string GitSSHCommandEntry(const std::string& keyPath) {
  // accept-new: a host seen before must present the same key.
  return "GIT_SSH_COMMAND=ssh -i " + text::ShellQuote(keyPath) +
         " -o IdentitiesOnly=yes -o StrictHostKeyChecking=accept-new";
}

CreatedBranch CreateBranch(const std::string& projectDir, const std::string& branchName, const std::string& userName) {
  dbg("createBranch: project={} branch={}", projectDir, branchName);
  const std::string home = fsx::HomeDir();
  std::string key = AccountGitHubKey(home, userName);
  // With no usable account key, the first "gh-" key serves; with neither, git uses ssh's defaults.
  if (key.empty()) key = FindGitHubKey(home);

  std::vector<std::string> env = platform::proc::Environ();
  if (!key.empty()) env = platform::proc::MergeEnv(env, {GitSSHCommandEntry(key)});

  // A place the worktree cannot have (a link there, a folder git does not
  // know) is refused before the branch is made and pushed, not after.
  if (auto place = git::CheckWorktreePlace(projectDir, branchName); !place) {
    dbg("createBranch: worktree place refused: {}", place.error().message);
    CreatedBranch out;
    out.status = std::unexpected(place.error());
    return out;
  }

  if (auto st = git::CreateBranchWithEnv(projectDir, branchName, env); !st) {
    dbg("createBranch: git create failed: {}", st.error().message);
    CreatedBranch out;
    out.status = platform::Failf("creation branche: {}", st.error().message);
    return out;
  }
  dbg("createBranch: branch ready");

  auto folder = git::EnsureWorktree(projectDir, branchName);
  if (!folder) {
    dbg("createBranch: worktree failed: {}", folder.error().message);
    // The branch already exists here, so its name and the worktree folder it would use are still
    // returned with the error.
    return CreatedBranch{branchName, git::WorktreeDir(projectDir, branchName), std::unexpected(folder.error())};
  }
  dbg("createBranch: worktree at {}", *folder);
  (void)gamification::AddXP(text::SplitN(branchName, "/", 2).front(), 15, "branch created");
  return CreatedBranch{branchName, *folder, {}};
}

}  // namespace launch
