#pragma once
// Counts from a repository's history for the progress statistics.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace git {

// Non-merge commits of every ref whose author matches `author`; none when
// git fails. `ceiling` stops git from finding a repository above `dir`.
std::optional<int64_t> CountAuthorCommits(const std::string& dir, const std::string& author,
                                          const std::string& ceiling);
// `git branch -a` of the repository; none when git fails.
std::optional<std::string> BranchListing(const std::string& dir, const std::string& ceiling);
// Lines of `git branch -a` naming a branch of the user ("user/..." or "user-...").
int64_t CountUserBranches(const std::string& userName, std::string_view branchListing);
// "owner/name" of a GitHub origin, "" otherwise.
std::string GitHubRepo(const std::string& dir);

// A fingerprint of what the counts above read from the repository in `dir`:
// HEAD, every ref (loose, packed, of every worktree), the repository's
// configuration and the files that change what history is walked. Taken
// from the files themselves, without starting git. None when `dir/.git` is
// not a folder, or when a file on the way is a link, not a regular file,
// unreadable or too big: the counts must then be taken afresh.
std::optional<std::string> RefsKey(const std::string& dir);

}  // namespace git
