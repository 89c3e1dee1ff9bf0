// Branch creation on real repositories: the push to a local bare origin, an
// empty repository, a failing push, a failing creation, the worktree
// fallback, and the SSH command git gets (through a fake ssh that serves
// the remote locally).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "gamification/gamification.h"
#include "git/git.h"
#include "launch/branch.h"
#include "platform/fsx.h"
#include "platform/term/testing.h"
#include "tui/git_fixture.h"
#include "support/screenhost.h"
#include "tui/branchinput.h"

namespace {

using platform::term::testing::Driver;
using ::testing::HasSubstr;
using tuitest::Git;

// Adds nothing to tuitest::GitProject: dir, remote, sandbox, MakeShop, RemoteHeads and LocalBranch
// all come from that base fixture.
class CreateBranch : public tuitest::GitProject {};

// The whole happy path in one call: the worktree sits where git::WorktreeDir says and holds the
// project's README, the remote gains the branch, the developer's account gets 15 XP, and the debug
// log names the project, the ready branch and the worktree.
TEST_F(CreateBranch, CreatesPushesAndOpensTheWorktree) {
  MakeShop();
  auto got = tui::createBranchWithSSH(dir, "ana/feat");
  ASSERT_TRUE(got.status.has_value()) << got.status.error().message;
  EXPECT_EQ(got.branch, "ana/feat");
  EXPECT_EQ(got.workDir, git::WorktreeDir(dir, "ana/feat"));
  EXPECT_TRUE(testenv::Exists(got.workDir + "/README.md"));
  EXPECT_TRUE(tuitest::Has(RemoteHeads(), "ana/feat"));
  EXPECT_EQ(gamification::GetUserStats("ana").xp, 15);
  std::string log = testenv::ReadFile(config::DebugLogPath());
  EXPECT_THAT(log, HasSubstr("createBranch: project=" + dir + " branch=ana/feat"));
  EXPECT_THAT(log, HasSubstr("createBranch: branch ready"));
  EXPECT_THAT(log, HasSubstr("createBranch: worktree at " + got.workDir));
}

TEST_F(CreateBranch, EmptyRepositoryGetsItsBaseBranchFirst) {
  remote = sandbox.path("remotes/empty.git");
  // A bare repository with main as its default branch but no commits, so the clone below has
  // nothing to branch from; creation must first make and push main, whose tip the last check finds
  // with the subject initial commit.
  Git(sandbox.root(), {"init", "-q", "--bare", "-b", "main", remote});
  dir = config::ProjectDir("empty");
  Git(sandbox.root(), {"clone", "-q", remote, dir});

  auto got = tui::createBranchWithSSH(dir, "ana/first");
  ASSERT_TRUE(got.status.has_value()) << got.status.error().message;
  EXPECT_EQ(got.workDir, git::WorktreeDir(dir, "ana/first"));
  auto heads = RemoteHeads();
  EXPECT_TRUE(tuitest::Has(heads, "main"));
  EXPECT_TRUE(tuitest::Has(heads, "ana/first"));
  EXPECT_EQ(Git(dir, {"log", "-1", "--format=%s", "main"}), "initial commit");
}

TEST_F(CreateBranch, AFailingPushIsReportedAndGivesNoXP) {
  MakeShop();
  // Only the push URL points at a repository that does not exist, so fetching from origin still
  // works and the failure comes from the push step; afterwards no local branch is left and no XP
  // is granted.
  Git(dir, {"remote", "set-url", "--push", "origin", sandbox.path("remotes/gone.git")});
  auto got = tui::createBranchWithSSH(dir, "ana/offline");
  ASSERT_FALSE(got.status.has_value());
  EXPECT_THAT(got.status.error().message, ::testing::StartsWith("creation branche: push: "));
  EXPECT_FALSE(LocalBranch("ana/offline"));
  EXPECT_FALSE(tuitest::Has(RemoteHeads(), "ana/offline"));
  EXPECT_EQ(gamification::GetUserStats("ana").xp, 0);
}

TEST_F(CreateBranch, AWorktreeFailureIsReportedWithoutXP) {
  MakeShop();
  // A plain file takes the place of the project's worktrees folder, so adding the worktree fails
  // while the new local branch is kept, unlike after a failed push.
  testenv::WriteFile(config::WorktreesDir("shop"), "in the way\n");
  auto got = tui::createBranchWithSSH(dir, "ana/feat");
  ASSERT_FALSE(got.status.has_value());
  EXPECT_THAT(got.status.error().message, HasSubstr("worktree add: "));
  EXPECT_TRUE(LocalBranch("ana/feat"));
  EXPECT_EQ(gamification::GetUserStats("ana").xp, 0);
  EXPECT_THAT(testenv::ReadFile(config::DebugLogPath()), HasSubstr("createBranch: worktree failed: worktree add: "));
}

// Through the screen: a folder that is no repository fails, the error shows
// under the field, and the typed name stays for another try.
TEST_F(CreateBranch, FailureShowsUnderTheField) {
  // The folder exists but holds no repository, so the git creation step itself fails.
  ASSERT_TRUE(platform::fsx::MkdirAll(config::ProjectDir("plain"), 0755));
  screentest::Host<tui::branchInputModel> h(tui::newBranchInput("ana", "plain"));
  Driver d(h);
  d.Start();
  d.Type("Fix");
  d.Key("enter");
  // The driver runs commands here, so the creation has finished by the time Key returns; the
  // screen has left its creating state and holds the error in status.
  EXPECT_FALSE(h.screen.creating);
  ASSERT_FALSE(h.screen.status.has_value());
  EXPECT_THAT(h.screen.status.error().message, ::testing::StartsWith("creation branche: "));
  EXPECT_THAT(d.View(), HasSubstr("✗ creation branche: "));
  EXPECT_THAT(d.View(), HasSubstr("ana/fix▊"));
  EXPECT_EQ(d.Count<tui::branchChosenMsg>(), 0u);
  EXPECT_THAT(testenv::ReadFile(config::DebugLogPath()), HasSubstr("createBranch: git create failed: "));
}

TEST_F(CreateBranch, ScreenHandsTheNewBranchOn) {
  MakeShop();
  screentest::Host<tui::branchInputModel> h(tui::newBranchInput("ana", "shop"));
  Driver d(h);
  d.Start();
  // Capitals are lowered and the space is dropped, giving citypages under the prefix.
  d.Type("City Pages");
  d.Key("enter");
  const auto* chosen = d.Last<tui::branchChosenMsg>();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->branch, "ana/citypages");
  EXPECT_EQ(chosen->workDir, git::WorktreeDir(dir, "ana/citypages"));
  EXPECT_FALSE(chosen->askOnly);
  EXPECT_TRUE(tuitest::Has(RemoteHeads(), "ana/citypages"));
}

TEST(GitHubKey, FirstPrivateGhKeyInNameOrder) {
  testenv::TempDir home;
  // An empty home directory and an empty path both give no key.
  EXPECT_EQ(launch::FindGitHubKey(home.path()), "");
  EXPECT_EQ(launch::FindGitHubKey(""), "");
  for (const char* f : {"gh-a.pub", "id_rsa", "gh-c", "gh-b key"})
    testenv::WriteFile(home / (std::string(".ssh/") + f), "k");
  // gh-a.pub is a public key and id_rsa lacks the gh- prefix, so of gh-b key and gh-c the first in
  // name order wins, its space kept.
  EXPECT_EQ(launch::FindGitHubKey(home.path()), home.path() + "/.ssh/gh-b key");
}

TEST(GitHubKey, SSHCommandChecksTheHostAndQuotesThePath) {
  // Inside the single-quoted path each quote becomes close quote, backslash quote, open quote, so
  // the shell running GIT_SSH_COMMAND rebuilds the path as one word.
  EXPECT_EQ(launch::GitSSHCommandEntry("/home/x/.ssh/gh-it's key"),
            "GIT_SSH_COMMAND=ssh -i '/home/x/.ssh/gh-it'\\''s key' -o IdentitiesOnly=yes "
            "-o StrictHostKeyChecking=accept-new");
}

// git runs GIT_SSH_COMMAND through a shell; the fake ssh records the words
// it receives and serves the remote from a local folder.
class CreateBranchOverSSH : public tuitest::GitProject {
 protected:
  void SetUp() override {
    GitProject::SetUp();
    MakeShop();
    std::string served = sandbox.path("served/org");
    ASSERT_TRUE(platform::fsx::MkdirAll(served, 0755));
    // A bare copy of the project is served at served/org/shop.git; the fake ssh runs the remote
    // command from FAKE_SSH_ROOT, where org/shop.git names this copy.
    Git(sandbox.root(), {"clone", "-q", "--bare", remote, served + "/shop.git"});
    // An SSH-style URL makes git reach origin through the ssh program, which the fake replaces.
    Git(dir, {"remote", "set-url", "origin", "git@github.com:org/shop.git"});
    env.Set("FAKE_SSH_ROOT", sandbox.path("served"));
    // The last word is the remote command, e.g. git-receive-pack 'org/shop.git'.
    fake.Add("ssh", 0, "", {}, "for last; do :; done\ncd \"$FAKE_SSH_ROOT\" && exec sh -c \"$last\"");
  }

  // Arguments of the most recent ssh call; if ssh was never called the expectation fails and an
  // empty list keeps later find calls valid.
  std::vector<std::string> KeyArgs() {
    auto calls = fake.Calls("ssh");
    EXPECT_FALSE(calls.empty());
    return calls.empty() ? std::vector<std::string>{} : calls.back().args;
  }
  // Branch names held by the served repository, one per output line.
  std::vector<std::string> ServedHeads() {
    return platform::text::Split(Git(sandbox.path("served/org/shop.git"), {"branch", "--format=%(refname:short)"}),
                                 "\n");
  }

  testenv::FakeBin fake;
};

TEST_F(CreateBranchOverSSH, UsesTheFirstGhKeyWithHostKeyChecking) {
  // The name holds a quote and a space, so finding it whole as the word after -i shows the quoting
  // survived the shell; the .pub file beside it is not picked.
  const std::string key = sandbox.home() + "/.ssh/gh-o'neil key";
  testenv::WriteFile(key, "private", 0600);
  testenv::WriteFile(key + ".pub", "public");

  auto got = tui::createBranchWithSSH(dir, "ana/ssh");
  ASSERT_TRUE(got.status.has_value()) << got.status.error().message;
  auto args = KeyArgs();
  auto i = std::find(args.begin(), args.end(), "-i");
  ASSERT_NE(i, args.end());
  ASSERT_NE(i + 1, args.end());
  EXPECT_EQ(*(i + 1), key);
  EXPECT_NE(std::find(args.begin(), args.end(), "StrictHostKeyChecking=accept-new"), args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "IdentitiesOnly=yes"), args.end());
  // accept-new still checks hosts already known and only accepts new ones; turning checking off
  // with no must not appear.
  EXPECT_EQ(std::find(args.begin(), args.end(), "StrictHostKeyChecking=no"), args.end());
  EXPECT_TRUE(tuitest::Has(ServedHeads(), "ana/ssh"));
}

TEST_F(CreateBranchOverSSH, PrefersTheAccountsOwnKey) {
  testenv::WriteFile(sandbox.home() + "/.ssh/gh-alice", "private", 0600);
  testenv::WriteFile(sandbox.home() + "/.ssh/id_ana", "private", 0600);
  config::AccountsFile accounts;
  accounts.accounts_null = false;
  config::Account ana;
  ana.name = "ana";
  ana.github_key = "id_ana";
  config::Account bob;
  bob.name = "bob";
  bob.github_key = "../outside";
  // The first account names a key inside ~/.ssh; the second names a path that climbs out of it.
  accounts.accounts = {ana, bob};
  ASSERT_TRUE(config::SaveAccounts(accounts).has_value());

  auto got = tui::createBranchWithSSH(dir, "ana/own", "ana");
  ASSERT_TRUE(got.status.has_value()) << got.status.error().message;
  auto args = KeyArgs();
  auto i = std::find(args.begin(), args.end(), "-i");
  ASSERT_NE(i, args.end());
  EXPECT_EQ(*(i + 1), sandbox.home() + "/.ssh/id_ana");

  // A key name that leaves ~/.ssh is not followed: the gh-* rule applies.
  got = tui::createBranchWithSSH(dir, "bob/own", "bob");
  ASSERT_TRUE(got.status.has_value()) << got.status.error().message;
  args = KeyArgs();
  i = std::find(args.begin(), args.end(), "-i");
  ASSERT_NE(i, args.end());
  EXPECT_EQ(*(i + 1), sandbox.home() + "/.ssh/gh-alice");
}

TEST_F(CreateBranchOverSSH, NoKeyLeavesTheEnvironmentAlone) {
  auto got = tui::createBranchWithSSH(dir, "ana/plain");
  ASSERT_TRUE(got.status.has_value()) << got.status.error().message;
  auto args = KeyArgs();
  // With no key file written, no -i reaches ssh and the push still goes through.
  EXPECT_EQ(std::find(args.begin(), args.end(), "-i"), args.end());
  EXPECT_TRUE(tuitest::Has(ServedHeads(), "ana/plain"));
}

}  // namespace
