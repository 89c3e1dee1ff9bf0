#pragma once
// Creating a branch for a launch with the account's GitHub key: the branch
// is created and pushed with that key, then gets its worktree.
#include <string>

#include "platform/error.h"

namespace launch {

struct CreatedBranch {
  std::string branch;
  // The branch's worktree.
  std::string workDir;
  // Success, or why the branch could not be created.
  platform::Status status;
};

// Creates and pushes the branch with the GitHub SSH key, then its worktree,
// then the XP. A failed push or worktree is an error ("push: ...",
// "worktree: ...") and gives no XP; a worktree place git::CheckWorktreePlace
// refuses is that error before anything is created or pushed. The key is the file
// named by the account's `github_key` in ~/.ssh when the account `userName`
// has one there, else FindGitHubKey.
CreatedBranch CreateBranch(const std::string& projectDir, const std::string& branchName, const std::string& userName);

// The first "gh-*" file of home/.ssh in name order that does not end in
// ".pub"; empty when there is none.
std::string FindGitHubKey(const std::string& home);

// The key file of the account named userName: ~/.ssh/<github_key> when the
// account names a plain file that exists there; empty otherwise.
std::string AccountGitHubKey(const std::string& home, const std::string& userName);

// "GIT_SSH_COMMAND=ssh -i '<key>' -o IdentitiesOnly=yes -o StrictHostKeyChecking=accept-new".
std::string GitSSHCommandEntry(const std::string& keyPath);

}  // namespace launch
