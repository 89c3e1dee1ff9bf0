#include "git/git.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/proc.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace {

namespace fsx = platform::fsx;
namespace text = platform::text;
using git::BranchInfo;

const std::vector<std::string> kIdent = {"GIT_AUTHOR_NAME=Test", "GIT_AUTHOR_EMAIL=test@example.com",
                                         "GIT_COMMITTER_NAME=Test", "GIT_COMMITTER_EMAIL=test@example.com"};

std::string gitOut(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "git");
  return text::Trim(testenv::MustRun(args, dir, kIdent));
}

// The exit status of a git command, for checks that expect failure.
bool gitOk(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "git");
  platform::proc::Command c{.argv = args, .dir = dir};
  auto r = platform::proc::Run(c);
  return r && r->Success();
}

void commitFile(const std::string& dir, const std::string& file, const std::string& content) {
  testenv::WriteFile(dir + "/" + file, content);
  gitOut(dir, {"add", file});
  gitOut(dir, {"commit", "-q", "-m", "change " + file});
}

class GitTest : public ::testing::Test {
 protected:
  testenv::Sandbox sandbox;
  testenv::ScopedEnv env;
  std::string remote;  // bare repository, origin of the project
  std::string project;
  std::string peer;  // another developer's clone, to move the remote

  void SetUp() override {
    env.Set("GIT_SSH_COMMAND", std::nullopt);
    env.Set("GIT_SSH", std::nullopt);
    ASSERT_TRUE(fsx::MkdirAll(config::ProjectsDir(), 0755));
    ASSERT_TRUE(fsx::MkdirAll(sandbox.path("remotes"), 0755));
    remote = testenv::MakeBareRepo(sandbox.path("remotes"), "app");
    project = config::ProjectDir("app");
    gitOut(sandbox.root(), {"clone", "-q", remote, project});
    peer = sandbox.path("peer");
    gitOut(sandbox.root(), {"clone", "-q", remote, peer});
  }

  // A commit on the remote's main made by someone else.
  std::string pushToRemoteMain(const std::string& file) {
    gitOut(peer, {"pull", "-q", "--ff-only"});
    commitFile(peer, file, file + "\n");
    gitOut(peer, {"push", "-q", "origin", "main"});
    return gitOut(peer, {"rev-parse", "HEAD"});
  }
  // The branch merged with a merge commit into the remote's main, as a pull
  // request is; the project's own main and checkout stay where they were.
  void mergeIntoRemoteMain(const std::string& branch) {
    std::string tmp = sandbox.path("merger");
    gitOut(sandbox.root(), {"clone", "-q", remote, tmp});
    gitOut(tmp, {"fetch", "-q", project, branch});
    gitOut(tmp, {"merge", "-q", "--no-ff", "-m", "merge " + branch, "FETCH_HEAD"});
    gitOut(tmp, {"push", "-q", "origin", "main"});
    fsx::RemoveAll(tmp);
  }
  std::string rev(const std::string& ref) { return gitOut(project, {"rev-parse", ref}); }
  std::vector<std::string> remoteBranches() {
    return text::Split(gitOut(remote, {"branch", "--format=%(refname:short)"}), "\n");
  }
};

BranchInfo named(const std::vector<BranchInfo>& list, const std::string& name) {
  for (const auto& b : list)
    if (b.Name == name) return b;
  ADD_FAILURE() << "no branch " << name;
  return {};
}

std::vector<std::string> namesOf(const std::vector<BranchInfo>& list) {
  std::vector<std::string> out;
  for (const auto& b : list) out.push_back(b.Name);
  return out;
}

// ---- Listing ---------------------------------------------------------------

TEST_F(GitTest, ListsLocalBranchesWithAheadAndMergedThenRemoteOnlyOnes) {
  // vasco/work: two commits of its own.
  gitOut(project, {"checkout", "-q", "-b", "vasco/work"});
  commitFile(project, "a.txt", "a");
  commitFile(project, "b.txt", "b");
  // done: one commit, merged into the remote's main, which then moved on.
  gitOut(project, {"checkout", "-q", "-b", "done", "main"});
  commitFile(project, "c.txt", "c");
  mergeIntoRemoteMain("done");
  pushToRemoteMain("later.txt");
  // fresh: created from the base and not worked on (listed by --merged, yet not merged).
  gitOut(project, {"checkout", "-q", "main"});
  gitOut(project, {"fetch", "-q"});
  gitOut(project, {"merge", "-q", "--ff-only", "origin/main"});
  gitOut(project, {"branch", "fresh"});
  // shared: exists locally and on origin; remote-only: only on origin.
  gitOut(project, {"branch", "shared"});
  gitOut(project, {"push", "-q", "origin", "shared", "main:remote-only"});
  // Another remote's branches are never listed.
  gitOut(project, {"remote", "add", "other", remote});
  gitOut(project, {"fetch", "-q", "other"});
  gitOut(project, {"fetch", "-q", "origin"});

  auto list = git::ListBranches(project);
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ(namesOf(*list), (std::vector<std::string>{"done", "fresh", "main", "shared", "vasco/work", "remote-only"}));

  EXPECT_EQ(named(*list, "vasco/work").Ahead, 2);
  EXPECT_FALSE(named(*list, "vasco/work").IsMerged);
  EXPECT_TRUE(named(*list, "done").IsMerged);
  EXPECT_EQ(named(*list, "done").Ahead, 0);
  EXPECT_FALSE(named(*list, "fresh").IsMerged);
  auto main = named(*list, "main");
  EXPECT_TRUE(main.IsLocal);
  EXPECT_FALSE(main.IsMerged);
  EXPECT_EQ(main.Ahead, 0);
  auto remoteOnly = named(*list, "remote-only");
  EXPECT_TRUE(remoteOnly.IsRemote);
  EXPECT_FALSE(remoteOnly.IsLocal);
  EXPECT_TRUE(named(*list, "shared").IsLocal);
  EXPECT_FALSE(named(*list, "shared").IsRemote);
}

// A branch made from the base and never worked on is still its owner's, however
// far the base has moved on since; only work that reached the base by a merge
// counts as merged.
TEST_F(GitTest, OnlyWorkMergedIntoTheBaseIsMergedNotBranchesMadeFromIt) {
  const std::string start = rev("main");
  gitOut(project, {"branch", "fresh/old"});
  gitOut(project, {"checkout", "-q", "-b", "work/pr", "main"});
  commitFile(project, "p1.txt", "1");
  gitOut(project, {"branch", "side/part"});  // a part of the merged work
  commitFile(project, "p2.txt", "2");
  gitOut(project, {"checkout", "-q", "main"});
  mergeIntoRemoteMain("work/pr");
  gitOut(project, {"fetch", "-q"});
  gitOut(project, {"branch", "fresh/mid", "origin/main"});  // made right after the merge
  pushToRemoteMain("later.txt");
  gitOut(project, {"fetch", "-q"});
  gitOut(project, {"branch", "fresh/tip", "origin/main"});
  ASSERT_EQ(rev("main"), start);  // the merged rule reads origin's main, not the local one

  auto list = git::ListBranches(project);
  ASSERT_TRUE(list) << list.error().message;
  struct Case {
    std::string branch;
    bool merged;
  } cases[] = {
      {"fresh/old", false}, {"fresh/mid", false}, {"fresh/tip", false}, {"work/pr", true}, {"side/part", true}};
  for (const auto& c : cases) EXPECT_EQ(named(*list, c.branch).IsMerged, c.merged) << c.branch;
}

// Opening the branches page must stay cheap however many branches a project
// has: one listing, one walk for every count, then the merged rule's two.
TEST_F(GitTest, ListingEightBranchesRunsAtMostFourGits) {
  const std::string realPath = platform::proc::Getenv("PATH");
  for (int i = 0; i < 7; ++i) {
    gitOut(project, {"checkout", "-q", "-b", "dev/b" + std::to_string(i), "main"});
    if (i % 2 == 0) commitFile(project, "f" + std::to_string(i), "x");
  }
  gitOut(project, {"checkout", "-q", "main"});
  mergeIntoRemoteMain("dev/b0");
  pushToRemoteMain("later.txt");
  gitOut(project, {"fetch", "-q"});

  testenv::FakeBin bin;
  bin.Add("git", 0, "", {}, "PATH='" + realPath + "' exec git \"$@\"");
  auto list = git::ListBranches(project);
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 8u);
  EXPECT_TRUE(named(*list, "dev/b0").IsMerged);
  EXPECT_FALSE(named(*list, "dev/b2").IsMerged);
  EXPECT_EQ(named(*list, "dev/b2").Ahead, 1);
  EXPECT_EQ(named(*list, "dev/b1").Ahead, 0);
  EXPECT_LE(bin.Calls("git").size(), 4u);
}

// Every count read off the one walk equals git's own count against the
// local base: merges both ways, branches on branches, behind the base, and a
// history of its own.
TEST_F(GitTest, AheadCountsEqualGitsOwnCountForEveryShapeOfBranch) {
  const std::string start = rev("main");
  gitOut(project, {"checkout", "-q", "-b", "feat/a"});
  commitFile(project, "a1", "1");
  commitFile(project, "a2", "2");
  gitOut(project, {"checkout", "-q", "-b", "feat/on-a"});
  commitFile(project, "b1", "1");
  gitOut(project, {"checkout", "-q", "main"});
  commitFile(project, "m1", "1");
  gitOut(project, {"branch", "behind"});
  commitFile(project, "m2", "2");
  // main merged into a branch, and a branch merged into main.
  gitOut(project, {"checkout", "-q", "feat/on-a"});
  gitOut(project, {"merge", "-q", "--no-ff", "-m", "sync", "main"});
  commitFile(project, "b2", "2");
  gitOut(project, {"checkout", "-q", "-b", "feat/merged", "main"});
  commitFile(project, "c1", "1");
  gitOut(project, {"checkout", "-q", "main"});
  gitOut(project, {"merge", "-q", "--no-ff", "-m", "take c", "feat/merged"});
  commitFile(project, "m3", "3");
  // Two branches merged into a third, which goes on.
  gitOut(project, {"checkout", "-q", "-b", "feat/both", "feat/a"});
  gitOut(project, {"merge", "-q", "--no-ff", "-m", "both", "feat/on-a"});
  commitFile(project, "d1", "1");
  gitOut(project, {"branch", "old", start});
  gitOut(project, {"checkout", "-q", "--orphan", "pages"});
  gitOut(project, {"rm", "-rq", "--cached", "."});
  commitFile(project, "index.html", "x");
  commitFile(project, "style.css", "y");
  gitOut(project, {"checkout", "-q", "-f", "main"});

  auto list = git::ListBranches(project);
  ASSERT_TRUE(list) << list.error().message;
  for (const char* name : {"feat/a", "feat/on-a", "feat/merged", "feat/both", "behind", "old", "pages", "main"}) {
    const int want = std::stoi(gitOut(project, {"rev-list", "--count", std::string("main..") + name}));
    EXPECT_EQ(named(*list, name).Ahead, want) << name;
  }
  EXPECT_EQ(named(*list, "pages").Ahead, 2);
  EXPECT_GT(named(*list, "feat/both").Ahead, 4);
}

// The base step and the listing share the refs read after the fetch: a
// base moved by the fetch is the one the counts are taken against.
TEST_F(GitTest, FetchAndListCountsAgainstTheBaseTheFetchMoved) {
  gitOut(project, {"checkout", "-q", "-b", "ana/work"});
  commitFile(project, "w.txt", "w");
  gitOut(project, {"checkout", "-q", "main"});
  gitOut(project, {"branch", "ana/later"});
  std::string tip = pushToRemoteMain("remote.txt");
  gitOut(project, {"fetch", "-q", remote, "main:refs/heads/ana/later"});

  auto list = git::FetchAndListBranches(project);
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ(rev("main"), tip);
  EXPECT_EQ(named(*list, "ana/work").Ahead, 1);
  EXPECT_EQ(named(*list, "ana/later").Ahead, 0);  // 1 against the base before the fetch
  EXPECT_FALSE(named(*list, "ana/later").IsMerged);
}

TEST_F(GitTest, MasterOnlyRepositoryCountsAgainstMasterAndNeverMerges) {
  std::string bare = testenv::MakeBareRepo(sandbox.path("remotes"), "legacy", "master");
  std::string dir = config::ProjectDir("legacy");
  gitOut(sandbox.root(), {"clone", "-q", bare, dir});
  // feature is merged into the remote's master, which moved on after it.
  gitOut(dir, {"checkout", "-q", "-b", "feature"});
  commitFile(dir, "f.txt", "f");
  gitOut(dir, {"checkout", "-q", "-b", "later"});
  commitFile(dir, "h.txt", "h");
  gitOut(dir, {"push", "-q", "origin", "later:master"});
  gitOut(dir, {"fetch", "-q"});
  gitOut(dir, {"checkout", "-q", "-b", "ahead", "feature"});
  commitFile(dir, "g.txt", "g");

  auto list = git::ListBranches(dir);
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_FALSE(named(*list, "feature").IsMerged);
  EXPECT_EQ(named(*list, "ahead").Ahead, 2);  // master has neither commit locally
}

TEST_F(GitTest, ListingOutsideARepositoryFails) {
  auto list = git::ListBranches(sandbox.path("remotes"));
  ASSERT_FALSE(list);
  EXPECT_TRUE(text::StartsWith(list.error().message, "git branch: ")) << list.error().message;
}

// ---- Sorting and grouping ----------------------------------------------------

std::vector<BranchInfo> branches(std::initializer_list<const char*> names) {
  std::vector<BranchInfo> out;
  for (const char* n : names) out.push_back(BranchInfo{.Name = n});
  return out;
}

TEST(SortBranches, OwnBranchesFirstThenOthersThenBase) {
  struct Case {
    std::string user;
    std::vector<std::string> want;
  } cases[] = {
      {"vasco", {"vasco/a", "vasco/c", "alice/a", "main"}},
      {"vas", {"alice/a", "vasco/a", "vasco/c", "main"}},
      {"", {"alice/a", "vasco/a", "vasco/c", "main"}},
  };
  for (const auto& c : cases) {
    auto list = branches({"main", "alice/a", "vasco/c", "vasco/a"});
    git::SortBranches(list, c.user);
    EXPECT_EQ(namesOf(list), c.want) << c.user;
  }
  auto bases = branches({"master", "b", "main", "a"});
  git::SortBranches(bases, "x");
  EXPECT_EQ(namesOf(bases), (std::vector<std::string>{"a", "b", "master", "main"}));
}

TEST(GroupBranches, SplitsMergedActiveAndBase) {
  auto list = branches({"a", "main", "b", "c"});
  list[0].IsMerged = true;
  list[1].IsMerged = true;  // never counted for the base, whatever the flag says
  list[3].IsRemote = true;
  EXPECT_EQ(namesOf(git::MergedBranches(list)), (std::vector<std::string>{"a"}));
  EXPECT_EQ(namesOf(git::ActiveBranches(list)), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(git::MainBranch(list), &list[1]);
  EXPECT_EQ(git::MainBranch(branches({"a", "b"})), nullptr);
}

TEST(CleanBranchName, KeepsOnlyBranchSafeCharacters) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Ma Branche_Été!", "ma-branche-t"},
      {"  x", "--x"},
      {"Fix/Login", "fix/login"},
      {"a.b\tc", "abc"},
      {"\xE2\x84\xAA"
       "elvin",
       "kelvin"},  // the Kelvin sign lower-cases to "k"
  };
  for (const auto& c : cases) EXPECT_EQ(git::CleanBranchName(c.in), c.want) << c.in;
}

// ---- Branch creation -----------------------------------------------------------

TEST_F(GitTest, CreatesAndPushesABranchFromTheBase) {
  std::string tip = pushToRemoteMain("new.txt");
  gitOut(project, {"checkout", "-q", "-b", "elsewhere"});
  auto s = git::CreateBranchWithEnv(project, "vasco/login", platform::proc::Environ());
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(gitOut(project, {"symbolic-ref", "--short", "HEAD"}), "elsewhere");
  EXPECT_EQ(rev("vasco/login"), tip);
  auto pushed = remoteBranches();
  EXPECT_NE(std::find(pushed.begin(), pushed.end(), "vasco/login"), pushed.end());
  EXPECT_EQ(gitOut(project, {"rev-parse", "--abbrev-ref", "vasco/login@{upstream}"}), "origin/vasco/login");
}

// The project folder's main cannot move (a local change in the way of the
// remote's): the new branch still starts from the remote's main, and the
// local change stays where it was.
TEST_F(GitTest, ANewBranchStartsFromTheFetchedRemoteBaseWhateverTheCheckout) {
  commitFile(peer, "CLAUDE.md", "team\n");
  gitOut(peer, {"push", "-q", "origin", "main"});
  gitOut(project, {"pull", "-q", "--ff-only"});
  std::string tip = pushToRemoteMain("CLAUDE.md");
  testenv::WriteFile(project + "/CLAUDE.md",
                     "team\n<!-- KORVEL-CODE-CONTEXT-START -->q&a<!-- KORVEL-CODE-CONTEXT-END -->\n");
  const std::string stale = rev("main");
  ASSERT_NE(stale, tip);

  auto s = git::CreateBranchWithEnv(project, "vasco/fresh", platform::proc::Environ());
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(rev("vasco/fresh"), tip);
  EXPECT_TRUE(text::Contains(testenv::ReadFile(project + "/CLAUDE.md"), "q&a"));
  EXPECT_EQ(gitOut(project, {"symbolic-ref", "--short", "HEAD"}), "main");
}

TEST_F(GitTest, AFailedPushIsAnErrorAndLeavesNoHalfMadeBranch) {
  gitOut(project, {"remote", "set-url", "--push", "origin", sandbox.path("remotes/gone.git")});
  auto s = git::CreateBranchWithEnv(project, "vasco/offline", platform::proc::Environ());
  ASSERT_FALSE(s);
  EXPECT_TRUE(text::StartsWith(s.error().message, "push: ")) << s.error().message;
  EXPECT_FALSE(gitOk(project, {"rev-parse", "--verify", "--quiet", "refs/heads/vasco/offline"}));
  gitOut(project, {"remote", "set-url", "--push", "origin", remote});
  ASSERT_TRUE(git::CreateBranchWithEnv(project, "vasco/offline", platform::proc::Environ()));
  auto pushed = remoteBranches();
  EXPECT_NE(std::find(pushed.begin(), pushed.end(), "vasco/offline"), pushed.end());
}

// A creation cut short after the branch was made and before its push (a
// ctrl+c) leaves it here only: asking for it again pushes it, with its own
// commits, as a new branch would be.
TEST_F(GitTest, AnExistingBranchOriginLacksIsPushed) {
  gitOut(project, {"branch", "local-only"});
  gitOut(project, {"checkout", "-q", "local-only"});
  commitFile(project, "mine.txt", "mine\n");
  gitOut(project, {"checkout", "-q", "main"});
  const std::string tip = rev("local-only");

  auto s = git::CreateBranchWithEnv(project, "local-only", platform::proc::Environ());
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(gitOut(remote, {"rev-parse", "refs/heads/local-only"}), tip);
  EXPECT_EQ(gitOut(project, {"rev-parse", "--abbrev-ref", "local-only@{upstream}"}), "origin/local-only");
}

// One origin has is left as it is on both sides, even where they differ.
TEST_F(GitTest, AnExistingBranchOriginHasIsLeftAlone) {
  gitOut(project, {"branch", "shared"});
  gitOut(project, {"push", "-q", "origin", "shared"});
  const std::string published = rev("shared");
  gitOut(project, {"checkout", "-q", "shared"});
  commitFile(project, "local.txt", "local\n");
  gitOut(project, {"checkout", "-q", "main"});
  const std::string local = rev("shared");

  ASSERT_TRUE(git::CreateBranchWithEnv(project, "shared", platform::proc::Environ()));
  EXPECT_EQ(gitOut(remote, {"rev-parse", "refs/heads/shared"}), published);
  EXPECT_EQ(rev("shared"), local);
}

// The existing branch may hold work: a failed push says so and keeps it.
TEST_F(GitTest, AnExistingBranchWhosePushFailsIsKept) {
  gitOut(project, {"branch", "vasco/cut"});
  const std::string tip = rev("vasco/cut");
  gitOut(project, {"remote", "set-url", "--push", "origin", sandbox.path("remotes/gone.git")});
  auto s = git::CreateBranchWithEnv(project, "vasco/cut", platform::proc::Environ());
  ASSERT_FALSE(s);
  EXPECT_TRUE(text::StartsWith(s.error().message, "push: ")) << s.error().message;
  EXPECT_EQ(rev("vasco/cut"), tip);
}

TEST_F(GitTest, BaseFallsBackToMasterAndReportsWhenNeitherExists) {
  std::string bare = testenv::MakeBareRepo(sandbox.path("remotes"), "trunk", "trunk");
  std::string dir = config::ProjectDir("trunk");
  gitOut(sandbox.root(), {"clone", "-q", bare, dir});
  auto s = git::CreateBranchWithEnv(dir, "x", platform::proc::Environ());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "no base branch: neither main nor master");

  gitOut(dir, {"branch", "-m", "trunk", "master"});
  ASSERT_TRUE(git::CreateBranchWithEnv(dir, "x", platform::proc::Environ()));
  EXPECT_EQ(gitOut(dir, {"rev-parse", "x"}), gitOut(dir, {"rev-parse", "master"}));
}

TEST_F(GitTest, EmptyRepositoryGetsAMainBranchFirst) {
  std::string bare = sandbox.path("remotes/empty.git");
  gitOut(sandbox.root(), {"init", "-q", "--bare", "-b", "trunk", bare});
  std::string dir = config::ProjectDir("empty");
  gitOut(sandbox.root(), {"clone", "-q", bare, dir});

  // No identity anywhere: the bootstrap writes the repository's own.
  auto s = git::CreateBranchWithEnv(dir, "vasco/start", platform::proc::Environ());
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(gitOut(dir, {"log", "--format=%s", "main"}), "initial commit");
  EXPECT_EQ(gitOut(dir, {"config", "--local", "user.name"}), "Korvel Code");
  EXPECT_FALSE(gitOut(dir, {"config", "--local", "user.email"}).empty());
  EXPECT_EQ(gitOut(dir, {"rev-parse", "vasco/start"}), gitOut(dir, {"rev-parse", "main"}));
  EXPECT_EQ(text::Split(gitOut(bare, {"branch", "--format=%(refname:short)"}), "\n"),
            (std::vector<std::string>{"main", "vasco/start"}));
}

TEST_F(GitTest, BootstrapKeepsAnIdentitySetElsewhere) {
  testenv::WriteFile(sandbox.home() + "/.gitconfig", "[user]\n\tname = Vasco\n\temail = vasco@example.com\n");
  std::string bare = sandbox.path("remotes/empty.git");
  gitOut(sandbox.root(), {"init", "-q", "--bare", bare});
  std::string dir = config::ProjectDir("empty");
  gitOut(sandbox.root(), {"clone", "-q", bare, dir});
  ASSERT_TRUE(git::CreateBranchWithEnv(dir, "b", platform::proc::Environ()));
  EXPECT_FALSE(gitOk(dir, {"config", "--local", "user.name"}));
  EXPECT_EQ(gitOut(dir, {"log", "-1", "--format=%an", "main"}), "Vasco");
}

TEST_F(GitTest, BranchCreationRunsWithExactlyTheGivenEnvironment) {
  // git runs its hooks with the command's environment; pre-push runs when
  // the new branch is pushed.
  std::string seen = sandbox.path("seen.txt");
  testenv::WriteFile(
      project + "/.git/hooks/pre-push",
      "#!/bin/sh\necho \"${MARK-unset} ${GIT_TERMINAL_PROMPT-unset} ${INHERITED-unset}\" >> '" + seen + "'\n", 0755);
  testenv::ScopedEnv inherited("INHERITED", "yes");
  std::vector<std::string> given = {"PATH=" + platform::proc::Getenv("PATH"), "HOME=" + sandbox.home(),
                                    "GIT_CONFIG_NOSYSTEM=1", "MARK=given"};
  ASSERT_TRUE(git::CreateBranchWithEnv(project, "b", given));
  EXPECT_EQ(text::Split(text::Trim(testenv::ReadFile(seen)), "\n")[0], "given 0 unset");
}

// ---- Worktrees -------------------------------------------------------------------

TEST_F(GitTest, EnsureWorktreeCreatesTheFolderAndTheBranchesLink) {
  gitOut(project, {"branch", "vasco/login"});
  auto path = git::EnsureWorktree(project, "vasco/login");
  ASSERT_TRUE(path) << path.error().message;
  std::string root = config::ProjectsDir() + "/.app-worktrees";
  EXPECT_EQ(*path, root + "/vasco-login");
  EXPECT_EQ(*path, git::WorktreeDir(project, "vasco/login"));
  EXPECT_EQ(gitOut(*path, {"symbolic-ref", "--short", "HEAD"}), "vasco/login");
  ASSERT_TRUE(fsx::IsSymlink(project + "/branches"));
  char target[4096] = {};
  ASSERT_GT(::readlink((project + "/branches").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), root);
}

TEST_F(GitTest, EnsureWorktreeReturnsTheBranchsOwnFolderAsFound) {
  gitOut(project, {"branch", "a/b"});
  auto first = git::EnsureWorktree(project, "a/b");
  ASSERT_TRUE(first) << first.error().message;
  testenv::WriteFile(*first + "/work.txt", "in progress\n");
  auto again = git::EnsureWorktree(project, "a/b");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(testenv::ReadFile(*first + "/work.txt"), "in progress\n");
  // A detached HEAD (a rebase in progress) is still the branch's folder.
  gitOut(*first, {"checkout", "-q", "--detach"});
  EXPECT_TRUE(git::EnsureWorktree(project, "a/b"));
}

// Only a folder git lists as one of the project's worktrees is taken as
// found: a link there would send the agent wherever it points.
TEST_F(GitTest, AnExistingWorktreeFolderMustBeTheProjectsOwn) {
  gitOut(project, {"branch", "vasco/real"});
  auto real = git::EnsureWorktree(project, "vasco/real");
  ASSERT_TRUE(real) << real.error().message;
  const std::string elsewhere = sandbox.path("elsewhere");
  ASSERT_TRUE(fsx::MkdirAll(elsewhere, 0755));

  struct Case {
    std::string branch;
    std::function<void(const std::string&)> plant;
    std::string why;
  } cases[] = {
      {"vasco/to-elsewhere", [&](const std::string& at) { ASSERT_TRUE(fsx::Symlink(elsewhere, at)); },
       "un lien symbolique occupe cet emplacement, il n'est pas suivi"},
      // Even a link to a real worktree of the project: that one is another branch's.
      {"vasco/to-worktree", [&](const std::string& at) { ASSERT_TRUE(fsx::Symlink(*real, at)); },
       "un lien symbolique occupe cet emplacement, il n'est pas suivi"},
      {"vasco/plain", [&](const std::string& at) { ASSERT_TRUE(fsx::MkdirAll(at, 0755)); },
       "ce dossier n'est pas un worktree du projet " + project},
      {"vasco/file", [&](const std::string& at) { testenv::WriteFile(at, "x\n"); }, "ce n'est pas un dossier"},
      // git still lists a worktree whose folder was removed and made anew,
      // and marks it prunable: the new folder is not that checkout.
      {"vasco/recreated",
       [&](const std::string& at) {
         gitOut(project, {"worktree", "add", "-q", at, "vasco/recreated"});
         fsx::RemoveAll(at);
         ASSERT_TRUE(fsx::MkdirAll(at, 0755));
       },
       "ce dossier a remplacé le worktree du projet " + project + ", il n'est pas utilisé"},
      // Made anew with a .git of another repository's worktree: git sees a
      // .git where it expects one and lists the path as a live worktree.
      {"vasco/other-repository",
       [&](const std::string& at) {
         gitOut(project, {"worktree", "add", "-q", at, "vasco/other-repository"});
         fsx::RemoveAll(at);
         gitOut(peer, {"worktree", "add", "-q", at, "-b", "theirs"});
       },
       "son .git ne mène pas au worktree du projet " + project + ", il n'est pas utilisé"},
      {"vasco/other-entry",
       [&](const std::string& at) {
         gitOut(project, {"worktree", "add", "-q", at, "vasco/other-entry"});
         testenv::WriteFile(at + "/.git", testenv::ReadFile(*real + "/.git"));
       },
       "son .git ne mène pas au worktree du projet " + project + ", il n'est pas utilisé"},
      {"vasco/git-link",
       [&](const std::string& at) {
         gitOut(project, {"worktree", "add", "-q", at, "vasco/git-link"});
         ASSERT_EQ(::rename((at + "/.git").c_str(), (elsewhere + "/git-file").c_str()), 0);
         ASSERT_TRUE(fsx::Symlink(elsewhere + "/git-file", at + "/.git"));
       },
       "son .git ne mène pas au worktree du projet " + project + ", il n'est pas utilisé"},
  };
  for (const auto& c : cases) {
    gitOut(project, {"branch", c.branch});
    const std::string at = git::WorktreeDir(project, c.branch);
    c.plant(at);
    auto path = git::EnsureWorktree(project, c.branch);
    ASSERT_FALSE(path) << c.branch;
    EXPECT_EQ(path.error().message, "worktree " + at + " : " + c.why) << c.branch;
    EXPECT_EQ(git::CheckExistingWorktree(project, at).error().message, path.error().message);
  }
  EXPECT_TRUE(git::CheckExistingWorktree(project, *real));
  EXPECT_FALSE(testenv::Exists(elsewhere + "/.git"));
}

TEST_F(GitTest, EnsureWorktreeRefusesAFolderThatIsAnotherBranchsWorktree) {
  gitOut(project, {"branch", "a/b"});
  gitOut(project, {"branch", "a-b"});
  auto first = git::EnsureWorktree(project, "a/b");
  ASSERT_TRUE(first);
  auto second = git::EnsureWorktree(project, "a-b");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message,
            "worktree " + *first + ": dossier déjà pris par la branche \"a/b\", impossible d'y ouvrir \"a-b\"");
  EXPECT_EQ(gitOut(*first, {"symbolic-ref", "--short", "HEAD"}), "a/b");
}

// The launch checks the worktree it is about to start an agent in. git's
// own files answer for a worktree they show plainly, without starting git;
// whatever else (a refusal included, whose reason git's listing gives) is
// asked of git. Either way the answer is the one git's listing gives.
TEST_F(GitTest, AnExistingWorktreeIsFoundAsGitListsIt) {
  for (const char* b : {"a/b", "moving", "broken", "detached"}) gitOut(project, {"branch", b});
  auto ab = git::EnsureWorktree(project, "a/b");
  auto moving = git::EnsureWorktree(project, "moving");
  auto broken = git::EnsureWorktree(project, "broken");
  auto detached = git::EnsureWorktree(project, "detached");
  ASSERT_TRUE(ab && moving && broken && detached);
  gitOut(*detached, {"checkout", "-q", "--detach"});
  const std::string moved = sandbox.path("moved here");
  gitOut(project, {"worktree", "move", *moving, moved});
  const std::string plain = git::WorktreeDir(project, "plain");
  ASSERT_TRUE(fsx::MkdirAll(plain, 0755));
  // The separate repository of a project whose .git is a file.
  const std::string split = config::ProjectDir("split");
  gitOut(sandbox.root(), {"clone", "-q", "--separate-git-dir", sandbox.path("split.git"), remote, split});
  gitOut(split, {"branch", "x"});
  auto splitX = git::EnsureWorktree(split, "x");
  ASSERT_TRUE(splitX) << splitX.error().message;

  const std::string realPath = platform::proc::Getenv("PATH");
  testenv::FakeBin bin;
  bin.Add("git", 0, "", {}, "PATH='" + realPath + "' exec git \"$@\"");
  struct Case {
    std::string name, project, folder;
    bool found;
    bool askedGit;
  };
  auto check = [&](const Case& c) {
    const size_t before = bin.Calls("git").size();
    EXPECT_EQ(static_cast<bool>(git::CheckExistingWorktree(c.project, c.folder)), c.found) << c.name;
    EXPECT_EQ(bin.Calls("git").size() > before, c.askedGit) << c.name;
  };
  for (const auto& c : std::vector<Case>{{"made by the launcher", project, *ab, true, false},
                                         {"moved by git", project, moved, true, false},
                                         {"on a detached HEAD", project, *detached, true, false},
                                         {"a plain folder", project, plain, false, true},
                                         {"the project itself", project, project, false, true},
                                         {"a project whose .git is a file", split, *splitX, true, true}})
    check(c);
  auto again = git::EnsureWorktree(project, "a/b");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *ab);
  EXPECT_EQ(git::EnsureWorktree(project, "a-b").error().message,
            "worktree " + *ab + ": dossier déjà pris par la branche \"a/b\", impossible d'y ouvrir \"a-b\"");
  EXPECT_TRUE(git::EnsureWorktree(project, "detached"));

  // An entry without its gitdir file: git leaves it out of its listing.
  ASSERT_TRUE(fsx::RemoveFile(project + "/.git/worktrees/broken/gitdir"));
  for (const auto& c : std::vector<Case>{{"beside an unreadable entry", project, *ab, true, false},
                                         {"the unreadable entry", project, *broken, false, true}})
    check(c);
}

TEST_F(GitTest, EnsureWorktreeOfARemoteOnlyBranchTracksIt) {
  gitOut(peer, {"push", "-q", "origin", "main:theirs"});
  gitOut(project, {"fetch", "-q"});
  auto path = git::EnsureWorktree(project, "theirs");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(gitOut(project, {"rev-parse", "--abbrev-ref", "theirs@{upstream}"}), "origin/theirs");
}

TEST_F(GitTest, EnsureWorktreeReportsGitsOutput) {
  // The project folder itself has main checked out: git refuses a second one.
  auto path = git::EnsureWorktree(project, "main");
  ASSERT_FALSE(path);
  EXPECT_TRUE(text::StartsWith(path.error().message, "worktree add: ")) << path.error().message;
  EXPECT_TRUE(text::Contains(path.error().message, "main")) << path.error().message;
  EXPECT_FALSE(testenv::Exists(project + "/branches"));
}

// A colleague pushed the branch after the project's last fetch: opened by
// its name, it is fetched from origin first.
TEST_F(GitTest, EnsureWorktreeFetchesABranchOnlyOriginHas) {
  commitFile(peer, "theirs.txt", "theirs\n");
  gitOut(peer, {"push", "-q", "origin", "HEAD:refs/heads/selim/fresh"});
  const std::string tip = gitOut(peer, {"rev-parse", "HEAD"});
  ASSERT_FALSE(gitOk(project, {"rev-parse", "--verify", "--quiet", "refs/remotes/origin/selim/fresh"}));
  auto path = git::EnsureWorktree(project, "selim/fresh");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(gitOut(*path, {"rev-parse", "HEAD"}), tip);
  EXPECT_EQ(gitOut(project, {"rev-parse", "--abbrev-ref", "selim/fresh@{upstream}"}), "origin/selim/fresh");
}

TEST_F(GitTest, EnsureWorktreeOfABranchNobodyHasSaysSo) {
  struct Case {
    std::string name, origin, want;
  } cases[] = {
      {"origin lacks it", "", "la branche nobody/here n'existe ni dans ce dépôt ni sur origin"},
      {"origin unreachable", "/nonexistent/remote.git",
       "la branche nobody/here n'est pas dans ce dépôt et origin n'a pas pu être consulté : "},
  };
  for (const auto& c : cases) {
    if (!c.origin.empty()) gitOut(project, {"remote", "set-url", "origin", c.origin});
    auto path = git::EnsureWorktree(project, "nobody/here");
    ASSERT_FALSE(path) << c.name;
    EXPECT_TRUE(text::StartsWith(path.error().message, c.want)) << c.name << ": " << path.error().message;
    EXPECT_FALSE(testenv::Exists(git::WorktreeDir(project, "nobody/here"))) << c.name;
    EXPECT_FALSE(gitOk(project, {"rev-parse", "--verify", "--quiet", "refs/heads/nobody/here"})) << c.name;
  }
}

// ---- Writers of the repository, one at a time ---------------------------------------

// Another process holding the repository's lock until it is ended.
class LockedElsewhere {
 public:
  explicit LockedElsewhere(const std::string& projectDir) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      auto held = git::LockRepository(projectDir, std::chrono::seconds(5));
      (void)!::write(ready[1], held ? "y" : "n", 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    held_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~LockedElsewhere() { End(); }
  bool held() const { return held_; }
  // Killed, as a crashed launcher would be: the kernel lets the lock go.
  void End() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
  bool held_ = false;
};

TEST_F(GitTest, TheRepositoryLockWaitRunsOutWithAFrenchMessage) {
  LockedElsewhere other(project);
  ASSERT_TRUE(other.held());
  auto busy = git::LockRepository(project, std::chrono::milliseconds(300));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message, "dépôt " + project +
                                      " occupé : une autre opération git y écrit depuis plus de 300 ms, réessaie "
                                      "dans un instant");
  other.End();
  EXPECT_TRUE(git::LockRepository(project, std::chrono::milliseconds(300)));
  // The lock file stays a plain file in the repository's own git folder.
  EXPECT_TRUE(fsx::IsRegularFile(project + "/.git/kvx-writes.lock"));
}

TEST_F(GitTest, TheRepositoryLockFollowsNoLinkAndTakesOnlyAFile) {
  const std::string lockFile = project + "/.git/kvx-writes.lock";
  const std::string elsewhere = sandbox.path("elsewhere");
  testenv::WriteFile(elsewhere, "kept\n");
  ASSERT_EQ(::symlink(elsewhere.c_str(), lockFile.c_str()), 0);
  auto linked = git::LockRepository(project, std::chrono::milliseconds(100));
  ASSERT_FALSE(linked);
  EXPECT_TRUE(text::StartsWith(linked.error().message, "verrou du dépôt " + project + " : ")) << linked.error().message;
  ASSERT_TRUE(fsx::RemoveFile(lockFile));
  ASSERT_EQ(::mkfifo(lockFile.c_str(), 0644), 0);
  auto fifo = testenv::InChild([&] {
    auto r = git::LockRepository(project, std::chrono::milliseconds(100));
    return r ? std::string("held") : r.error().message;
  });
  ASSERT_TRUE(fifo);  // opening it did not wait for a writer
  EXPECT_EQ(*fifo, "verrou du dépôt " + project + " : " + lockFile + ": pas un fichier ordinaire");
  EXPECT_EQ(testenv::ReadFile(elsewhere), "kept\n");
}

// Every step that writes what the repository's worktrees share waits for
// the lock another process holds, and goes on once that process is gone.
TEST_F(GitTest, WritersWaitForTheRepositoryLock) {
  gitOut(project, {"branch", "vasco/done"});
  gitOut(project, {"branch", "vasco/open"});
  const std::string added = sandbox.path("added");
  struct Case {
    std::string name;
    std::function<bool()> run;
    std::function<bool()> done;
  } cases[] = {
      {"worktree add", [&] { return git::AddWorktree(project, added, "automation/x", "main").has_value(); },
       [&] {
         return gitOk(project, {"rev-parse", "--verify", "--quiet", "refs/heads/automation/x"});
       }},
      {"worktree of a branch", [&] { return git::EnsureWorktree(project, "vasco/open").has_value(); },
       [&] { return testenv::Exists(git::WorktreeDir(project, "vasco/open") + "/.git"); }},
      {"branch creation",
       [&] { return git::CreateBranchWithEnv(project, "vasco/new", platform::proc::Environ()).has_value(); },
       [&] {
         return gitOk(project, {"rev-parse", "--verify", "--quiet", "refs/heads/vasco/new"});
       }},
      {"archive", [&] { return git::ArchiveBranch(project, "vasco/done").has_value(); },
       [&] {
         return !gitOk(project, {"rev-parse", "--verify", "--quiet", "refs/heads/vasco/done"});
       }},
  };
  for (auto& c : cases) {
    LockedElsewhere other(project);
    ASSERT_TRUE(other.held()) << c.name;
    std::atomic<bool> finished{false};
    bool ok = false;
    std::thread writer([&] {
      ok = c.run();
      finished = true;
    });
    // Nothing is written while the other process holds the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(finished.load()) << c.name;
    EXPECT_FALSE(c.done()) << c.name;
    other.End();
    writer.join();
    EXPECT_TRUE(ok) << c.name;
    EXPECT_TRUE(c.done()) << c.name;
  }
}

// ---- Archiving ----------------------------------------------------------------------

TEST_F(GitTest, ArchiveRemovesWorktreeLocalAndRemoteBranch) {
  gitOut(project, {"branch", "vasco/done"});
  gitOut(project, {"push", "-q", "origin", "vasco/done"});
  auto path = git::EnsureWorktree(project, "vasco/done");
  ASSERT_TRUE(path);
  ASSERT_TRUE(git::ArchiveBranch(project, "vasco/done"));
  EXPECT_FALSE(testenv::Exists(*path));
  EXPECT_FALSE(gitOk(project, {"rev-parse", "--verify", "refs/heads/vasco/done"}));
  auto pushed = remoteBranches();
  EXPECT_EQ(std::find(pushed.begin(), pushed.end(), "vasco/done"), pushed.end());
}

TEST_F(GitTest, ArchiveKeepsAWorktreeWithUncommittedWork) {
  struct Case {
    std::string name, file;
    bool tracked;
  } cases[] = {{"modified", "README.md", true}, {"untracked", "notes.txt", false}};
  for (const auto& c : cases) {
    std::string branch = "vasco/" + c.name;
    gitOut(project, {"branch", branch});
    gitOut(project, {"push", "-q", "origin", branch});
    auto path = git::EnsureWorktree(project, branch);
    ASSERT_TRUE(path);
    testenv::WriteFile(*path + "/" + c.file, "work in progress\n");

    auto s = git::ArchiveBranch(project, branch);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().message, "travail non commité dans le worktree : " + c.file);
    EXPECT_EQ(testenv::ReadFile(*path + "/" + c.file), "work in progress\n") << c.name;
    EXPECT_TRUE(gitOk(project, {"rev-parse", "--verify", "refs/heads/" + branch})) << c.name;
    auto pushed = remoteBranches();
    EXPECT_NE(std::find(pushed.begin(), pushed.end(), branch), pushed.end()) << c.name;
  }
}

TEST_F(GitTest, ArchiveLeavesAnotherBranchesSharedFolderAlone) {
  gitOut(project, {"branch", "a-b"});
  gitOut(project, {"branch", "a/b"});
  auto path = git::EnsureWorktree(project, "a-b");
  ASSERT_TRUE(path);
  ASSERT_TRUE(git::ArchiveBranch(project, "a/b"));
  EXPECT_TRUE(testenv::Exists(*path));
  EXPECT_FALSE(gitOk(project, {"rev-parse", "--verify", "refs/heads/a/b"}));
  EXPECT_TRUE(gitOk(project, {"rev-parse", "--verify", "refs/heads/a-b"}));
}

// git refuses to drop a branch checked out in a worktree made outside the
// launcher's folders: it stays, locally and on origin, and is not archived.
TEST_F(GitTest, ArchiveKeepsABranchGitWillNotDelete) {
  gitOut(project, {"branch", "vasco/elsewhere"});
  gitOut(project, {"push", "-q", "origin", "vasco/elsewhere"});
  const std::string elsewhere = sandbox.path("elsewhere");
  gitOut(project, {"worktree", "add", "-q", elsewhere, "vasco/elsewhere"});
  auto s = git::ArchiveBranch(project, "vasco/elsewhere");
  ASSERT_FALSE(s);
  EXPECT_TRUE(text::StartsWith(s.error().message, "branche locale non supprimée : ")) << s.error().message;
  EXPECT_TRUE(testenv::Exists(elsewhere + "/README.md"));
  EXPECT_TRUE(gitOk(project, {"rev-parse", "--verify", "refs/heads/vasco/elsewhere"}));
  auto pushed = remoteBranches();
  EXPECT_NE(std::find(pushed.begin(), pushed.end(), "vasco/elsewhere"), pushed.end());
}

TEST_F(GitTest, ArchiveOfNothingSucceeds) { EXPECT_TRUE(git::ArchiveBranch(project, "never/existed")); }

// ---- Fetch and the base branch ------------------------------------------------------

TEST_F(GitTest, FetchFastForwardsTheCheckedOutBaseWithItsWorkingTree) {
  std::string tip = pushToRemoteMain("from-peer.txt");
  gitOut(peer, {"push", "-q", "origin", "main:gone"});
  gitOut(project, {"fetch", "-q"});
  gitOut(peer, {"push", "-q", "origin", "--delete", "gone"});
  ASSERT_TRUE(git::FetchPrune(project));
  EXPECT_EQ(rev("main"), tip);
  EXPECT_EQ(testenv::ReadFile(project + "/from-peer.txt"), "from-peer.txt\n");
  EXPECT_EQ(gitOut(project, {"status", "--porcelain"}), "");
  EXPECT_FALSE(gitOk(project, {"rev-parse", "--verify", "refs/remotes/origin/gone"}));
}

TEST_F(GitTest, FetchLeavesACheckedOutBaseWithLocalChanges) {
  std::string before = rev("main");
  pushToRemoteMain("from-peer.txt");
  testenv::WriteFile(project + "/README.md", "local edit\n");
  ASSERT_TRUE(git::FetchPrune(project));
  EXPECT_EQ(rev("main"), before);
  EXPECT_EQ(testenv::ReadFile(project + "/README.md"), "local edit\n");
  EXPECT_FALSE(testenv::Exists(project + "/from-peer.txt"));
}

TEST_F(GitTest, FetchNeverMovesTheBaseBackwardsOrSideways) {
  gitOut(project, {"checkout", "-q", "-b", "other"});
  // main has a commit the remote lacks (ahead), then the remote moves too (diverged).
  gitOut(project, {"checkout", "-q", "main"});
  commitFile(project, "local.txt", "local");
  std::string local = rev("main");
  gitOut(project, {"checkout", "-q", "other"});
  ASSERT_TRUE(git::FetchPrune(project));
  EXPECT_EQ(rev("main"), local);
  pushToRemoteMain("remote.txt");
  ASSERT_TRUE(git::FetchPrune(project));
  EXPECT_EQ(rev("main"), local);
}

TEST_F(GitTest, FetchMovesABaseThatNoTreeHasCheckedOut) {
  gitOut(project, {"checkout", "-q", "-b", "other"});
  std::string tip = pushToRemoteMain("remote.txt");
  ASSERT_TRUE(git::FetchPrune(project));
  EXPECT_EQ(rev("main"), tip);
  EXPECT_EQ(gitOut(project, {"symbolic-ref", "--short", "HEAD"}), "other");
  EXPECT_FALSE(testenv::Exists(project + "/remote.txt"));
}

TEST_F(GitTest, FetchLeavesABaseCheckedOutInAnotherWorktree) {
  gitOut(project, {"checkout", "-q", "-b", "other"});
  std::string tree = sandbox.path("main-tree");
  gitOut(project, {"worktree", "add", "-q", tree, "main"});
  std::string before = rev("main");
  pushToRemoteMain("remote.txt");
  ASSERT_TRUE(git::FetchPrune(project));
  EXPECT_EQ(rev("main"), before);
  EXPECT_EQ(gitOut(tree, {"status", "--porcelain"}), "");
}

TEST_F(GitTest, FetchPrefersTheUpstreamRemote) {
  // A fork: upstream has a commit that origin (the fork) does not have yet.
  std::string upstream = sandbox.path("remotes/up.git");
  gitOut(sandbox.root(), {"clone", "-q", "--bare", remote, upstream});
  commitFile(peer, "up.txt", "up");
  gitOut(peer, {"push", "-q", upstream, "main"});
  std::string tip = gitOut(peer, {"rev-parse", "HEAD"});
  gitOut(project, {"remote", "add", "upstream", upstream});
  gitOut(project, {"checkout", "-q", "-b", "other"});
  ASSERT_TRUE(git::FetchPrune(project));
  EXPECT_EQ(rev("main"), tip);
}

class HangingRemoteTest : public GitTest {
 protected:
  testenv::FakeBin bin;
  std::string pidFile;
  void SetUp() override {
    GitTest::SetUp();
    pidFile = sandbox.path("ssh.pid");
    gitOut(project, {"remote", "set-url", "origin", "ssh://git.example.invalid/app.git"});
  }
};

TEST_F(HangingRemoteTest, FetchIsKilledAtTheDeadlineSshIncluded) {
  bin.AddScript("ssh", "echo $$ > '" + pidFile + "'\nsleep 600\n");
  // The remote moved before the hang; the base branch still follows it.
  std::string tip = pushToRemoteMain("remote.txt");
  gitOut(project, {"fetch", "-q", remote, "main:refs/remotes/origin/main"});
  gitOut(project, {"checkout", "-q", "-b", "other"});

  auto s = git::FetchPrune(project);
  ASSERT_FALSE(s);
  EXPECT_TRUE(text::Contains(s.error().message, "timed out after 5s")) << s.error().message;
  EXPECT_EQ(rev("main"), tip);

  pid_t pid = std::stoi(testenv::ReadFile(pidFile));
  std::string state = testenv::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // Gone, or a zombie waiting for a reaper: either way no longer running.
  bool dead = ::kill(pid, 0) != 0 || text::Contains(state, ") Z ");
  EXPECT_TRUE(dead) << state;
}

TEST_F(HangingRemoteTest, FetchRunsWithoutTerminalPrompts) {
  bin.Add("ssh", 255, "", {"GIT_TERMINAL_PROMPT"});
  auto s = git::FetchPrune(project);
  ASSERT_FALSE(s);
  auto calls = bin.Calls("ssh");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].env["GIT_TERMINAL_PROMPT"], "0");
}

}  // namespace

TEST_F(GitTest, BranchNamesThatLookLikeOptionsAreRefused) {
  // A remote can hold such a branch; git would read it as an option.
  gitOut(peer, {"push", "-q", "origin", "main:refs/heads/--detach"});
  gitOut(project, {"fetch", "-q"});
  auto wt = git::EnsureWorktree(project, "--detach");
  ASSERT_FALSE(wt.has_value());
  EXPECT_NE(wt.error().message.find("invalid branch name \"--detach\""), std::string::npos);
  EXPECT_FALSE(git::ArchiveBranch(project, "--detach").has_value());
  EXPECT_FALSE(git::CreateBranchWithEnv(project, "-b", platform::proc::Environ()).has_value());
  // Nothing was created or deleted on the way.
  auto branches = remoteBranches();
  EXPECT_NE(std::find(branches.begin(), branches.end(), "--detach"), branches.end());
  EXPECT_FALSE(fsx::Exists(config::WorktreesDir("app")));
}
