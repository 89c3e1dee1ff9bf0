/*
 * Tests two git helpers against real inputs: CountUserBranches on branch-listing text, and
 * GitHubRepo on a scratch repository made with the git command, whose origin URL is changed
 * between checks.
 */
#include "git/history.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/fsx.h"
#include "support/testenv.h"

namespace {

using testenv::MustRun;

TEST(CountUserBranches, MatchesNameSlashOrDashAfterRemotePrefix) {
  // Three lines count: the user name followed by a slash, the name followed by a dash, and the
  // same after a remotes/origin/ prefix. A line that has the name only inside another user's
  // branch does not count.
  EXPECT_EQ(
      git::CountUserBranches("vasco", "* vasco/login\n  vasco-fix\n  remotes/origin/vasco/login\n  alice/vasco-x\n"),
      3);
  // Neither a HEAD alias, a longer name with no separator, nor the name with nothing after it
  // counts, so the total is 0.
  EXPECT_EQ(git::CountUserBranches("vasco", "  remotes/origin/HEAD -> origin/main\n  vascobis\n  remotes/vasco\n"), 0);
  EXPECT_EQ(git::CountUserBranches("vasco", ""), 0);
}

TEST(GitHubRepo, OnlyForGitHubOrigins) {
  testenv::Sandbox sandbox;
  std::string projects = sandbox.path("opt/projects");
  std::string repo = projects + "/r";
  (void)platform::fsx::MkdirAll(repo, 0755);
  MustRun({"git", "init", "-q", "-b", "main", repo});
  // A repository with no remote at all yields an empty result.
  EXPECT_EQ(git::GitHubRepo(repo), "");
  const std::pair<const char*, const char*> cases[] = {
      {"git@github.com:acme/web.git", "acme/web"},
      {"https://github.com/acme/web", "acme/web"},
      {"http://github.com/acme/web.git", "acme/web"},
      {"https://gitlab.com/acme/web.git", ""},
      {"git@gitlab.com:acme/web.git", ""},
      {"/srv/git/web.git", ""},
  };
  // Origin is added once with a placeholder URL so that each case can switch it with set-url; only
  // GitHub URLs, over SSH or HTTP(S) with or without .git, give owner/name.
  MustRun({"git", "remote", "add", "origin", "x"}, repo);
  for (auto [url, want] : cases) {
    MustRun({"git", "remote", "set-url", "origin", url}, repo);
    EXPECT_EQ(git::GitHubRepo(repo), want) << url;
  }
  // A path with no repository also yields an empty result.
  EXPECT_EQ(git::GitHubRepo(projects + "/missing"), "");
}

}  // namespace
