// The branches screen on real repositories: the loader, choosing a branch
// and archiving the merged ones, with a local bare repository as origin.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "agent/context.h"
#include "agent/preview_env.h"
#include "git/git.h"
#include "launch/archive.h"
#include "launch/plan.h"
#include "platform/fsx.h"
#include "platform/term/testing.h"
#include "tui/git_fixture.h"
#include "support/screenhost.h"
#include "tui/branches.h"

namespace {

using platform::term::testing::Driver;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tuitest::Git;

std::vector<std::string> Names(const std::vector<git::BranchInfo>& list) {
  std::vector<std::string> out;
  for (const auto& b : list) out.push_back(b.Name);
  return out;
}

class BranchesOnGit : public tuitest::GitProject {
 protected:
  // Archiving asks tmux for the running sessions: a server of the test's own.
  testenv::PrivateTmux tmux;

  screentest::Host<tui::branchesModel> NewHost() {
    config::Account ana;
    ana.name = "ana";
    auto m = tui::newBranches(nullptr, ana, "shop", dir);
    auto loader = m.init();
    return screentest::Host<tui::branchesModel>(std::move(m), std::move(loader));
  }
};

TEST_F(BranchesOnGit, LoaderFetchesAndGroupsForTheDeveloper) {
  MakeShop();
  Commit("ana/login", "login.txt");
  Commit("anastasia/x", "x.txt");  // "ana" without "/" is not the prefix
  Merged("ana/old", "old.txt");
  // A teammate's branch pushed after the clone: only the fetch brings it.
  std::string peer = sandbox.path("peer");
  Git(sandbox.root(), {"clone", "-q", remote, peer});
  Git(peer, {"checkout", "-q", "-b", "bob/api"});
  testenv::WriteFile(peer + "/api.txt", "api\n");
  Git(peer, {"add", "api.txt"});
  Git(peer, {"commit", "-q", "-m", "api"});
  Git(peer, {"push", "-q", "origin", "bob/api"});

  auto h = NewHost();
  Driver d(h);
  d.Start();
  const auto& s = h.screen;
  ASSERT_FALSE(s.loading);
  ASSERT_TRUE(s.status.has_value()) << s.status.error().message;
  EXPECT_THAT(Names(s.mine), ElementsAre("ana/login"));
  EXPECT_THAT(Names(s.others), ElementsAre("anastasia/x", "bob/api"));
  EXPECT_THAT(Names(s.merged), ElementsAre("ana/old"));
  ASSERT_TRUE(s.mainBr.has_value());
  EXPECT_EQ(s.mainBr->Name, "main");
  EXPECT_EQ(s.mine[0].Ahead, 1);
  EXPECT_TRUE(s.others[1].IsRemote);
  EXPECT_FALSE(s.others[1].IsLocal);

  std::string v = d.View();
  EXPECT_THAT(v, HasSubstr("🌱 ana/login   1 ahead "));
  EXPECT_THAT(v, HasSubstr("☁️ bob/api   remote"));
  EXPECT_THAT(v, HasSubstr("base  main · non sélectionnable"));
}

TEST_F(BranchesOnGit, FailedListingShowsTheError) {
  dir = config::ProjectDir("plain");
  ASSERT_TRUE(platform::fsx::MkdirAll(dir, 0755));
  auto h = NewHost();
  Driver d(h);
  d.Start();
  EXPECT_FALSE(h.screen.status.has_value());
  EXPECT_THAT(d.View(), HasSubstr("Erreur: git branch: "));
  EXPECT_EQ(h.screen.allItems.size(), 1u);
}

TEST_F(BranchesOnGit, ChoosingABranchPreparesItsWorktree) {
  MakeShop();
  Commit("ana/login", "login.txt");
  Git(dir, {"push", "-q", "origin", "ana/login"});
  Git(dir, {"branch", "-q", "-D", "ana/login"});  // now only on origin
  Commit("ana/pay", "pay.txt");

  auto h = NewHost();
  Driver d(h);
  d.Start();
  ASSERT_THAT(Names(h.screen.mine), ElementsAre("ana/login", "ana/pay"));

  for (const auto& [row, branch] : std::vector<std::pair<int, std::string>>{{1, "ana/login"}, {2, "ana/pay"}}) {
    while (h.screen.cursor < row) d.Key("down");
    d.Key("enter");
    const auto* chosen = d.Last<tui::branchChosenMsg>();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->branch, branch);
    EXPECT_EQ(chosen->workDir, git::WorktreeDir(dir, branch));
    EXPECT_FALSE(chosen->askOnly);
    EXPECT_TRUE(testenv::Exists(chosen->workDir + "/README.md")) << chosen->workDir;
  }
  EXPECT_TRUE(testenv::Exists(git::WorktreeDir(dir, "ana/login") + "/login.txt"));
}

// The launch makes it again and stops there with git's reason; the agent
// never starts in the project folder instead.
TEST_F(BranchesOnGit, AWorktreeThatCannotBeMadeYetIsLeftToTheLaunch) {
  MakeShop();
  Commit("ana/login", "login.txt");
  // A plain file where the worktrees folder should go.
  testenv::WriteFile(config::WorktreesDir("shop"), "in the way\n");

  auto h = NewHost();
  Driver d(h);
  d.Start();
  d.Key("down");
  d.Key("enter");
  const auto* chosen = d.Last<tui::branchChosenMsg>();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->branch, "ana/login");
  EXPECT_EQ(chosen->workDir, git::WorktreeDir(dir, "ana/login"));

  // The base branch never gets a worktree.
  auto base = h.screen.selectBranch("main");
  screentest::Host<tui::branchesModel> other(tui::newBranches(nullptr, {}, "shop", dir), std::move(base));
  Driver d2(other);
  d2.Start();
  ASSERT_NE(d2.Last<tui::branchChosenMsg>(), nullptr);
  EXPECT_EQ(d2.Last<tui::branchChosenMsg>()->workDir, dir);
}

// Every launch leaves its own files in a worktree: they are not work. A
// worktree holding only those is archived, one with anything else is kept,
// and the screen says which and why.
TEST_F(BranchesOnGit, ArchiveIgnoresTheLaunchersOwnFilesAndSaysWhatItKept) {
  MakeShop();
  Merged("ana/done", "done.txt");
  Merged("bob/done", "bob.txt");
  Merged("cid/done", "CLAUDE.md");  // a project with its own CLAUDE.md
  Commit("ana/live", "live.txt");
  config::Account ana;
  ana.name = "ana";
  auto launched = [&](const std::string& branch) {
    auto wt = git::EnsureWorktree(dir, branch);
    EXPECT_TRUE(wt.has_value()) << wt.error().message;
    EXPECT_TRUE(agent::InjectContext(*wt, ana, "shop", branch, "https://x.localhost", 3001, agent::CLI::Claude));
    EXPECT_TRUE(agent::InjectContext(*wt, ana, "shop", branch, "https://x.localhost", 3001, agent::CLI::Codex));
    EXPECT_TRUE(agent::WritePreviewEnv(*wt, "https://x.localhost", 3001));
    return *wt;
  };
  const std::string worked = launched("ana/done");
  testenv::WriteFile(worked + "/notes.txt", "unfinished\n");
  const std::string clean = launched("bob/done");
  const std::string tracked = launched("cid/done");
  ASSERT_NE(testenv::ReadFile(tracked + "/CLAUDE.md"), "CLAUDE.md\n");

  auto h = NewHost();
  Driver d(h, {.width = 100});
  d.Start();
  ASSERT_THAT(Names(h.screen.merged), ElementsAre("ana/done", "bob/done", "cid/done"));

  d.Key("x");
  const auto* done = d.Last<tui::archiveDoneMsg>();
  ASSERT_NE(done, nullptr);
  EXPECT_THAT(done->archived, ElementsAre("bob/done", "cid/done"));
  ASSERT_EQ(done->kept.size(), 1u);
  EXPECT_EQ(done->kept[0].first, "ana/done");

  // The reload that followed shows what is left, and why.
  EXPECT_FALSE(h.screen.loading);
  EXPECT_THAT(Names(h.screen.merged), ElementsAre("ana/done"));
  EXPECT_THAT(Names(h.screen.mine), ElementsAre("ana/live"));
  EXPECT_THAT(d.View(), HasSubstr("✓ Archivées : bob/done, cid/done"));
  EXPECT_THAT(d.View(), HasSubstr("⚠ Gardées"));
  EXPECT_THAT(d.View(), HasSubstr("ana/done — travail non commité dans le worktree : notes.txt"));
  EXPECT_EQ(testenv::ReadFile(worked + "/notes.txt"), "unfinished\n");
  EXPECT_FALSE(testenv::Exists(clean));
  EXPECT_FALSE(testenv::Exists(tracked));
  EXPECT_FALSE(LocalBranch("bob/done"));
  EXPECT_FALSE(LocalBranch("cid/done"));
  EXPECT_TRUE(LocalBranch("ana/done"));
  auto heads = RemoteHeads();
  EXPECT_FALSE(tuitest::Has(heads, "bob/done"));
  EXPECT_TRUE(tuitest::Has(heads, "ana/done"));
}

// "X" in a team: a colleague's branch made from main before a merge landed
// is hers, not merged; a merged branch whose agent still runs is left to it;
// and the screen says, in French, what went and what stayed.
TEST_F(BranchesOnGit, ArchiveSparesFreshBranchesAndRunningAgents) {
  MakeShop();
  config::Account cid;
  cid.name = "cid";
  // cid's branch, made from main and launched, with no commit yet.
  Git(dir, {"branch", "cid/fresh", "main"});
  Git(dir, {"push", "-q", "origin", "cid/fresh"});
  auto fresh = git::EnsureWorktree(dir, "cid/fresh");
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
  ASSERT_TRUE(agent::InjectContext(*fresh, cid, "shop", "cid/fresh", "https://x.localhost", 3001, agent::CLI::Claude));
  // Then work lands on main.
  Merged("ana/old", "old.txt");
  Merged("bob/done", "bob.txt");
  // bob's agent still runs on his merged branch.
  auto running = git::EnsureWorktree(dir, "bob/done");
  ASSERT_TRUE(running.has_value());
  const std::string session =
      launch::SessionName(launch::Kind::Code, "shop", "bob/done", agent::CLI::Codex, "20260101-000000-abcdef12");
  tmux.Run({"new-session", "-d", "-s", session, "-c", *running, "sleep 600"});
  ASSERT_EQ(tmux.Run({"list-sessions", "-F", "#{session_name}"}), session);

  auto h = NewHost();
  Driver d(h, {.width = 80});
  d.Start();
  ASSERT_THAT(Names(h.screen.merged), ElementsAre("ana/old", "bob/done"));
  EXPECT_THAT(Names(h.screen.others), ElementsAre("cid/fresh"));

  d.Key("X");
  const auto* done = d.Last<tui::archiveDoneMsg>();
  ASSERT_NE(done, nullptr);
  EXPECT_THAT(done->archived, ElementsAre("ana/old"));
  ASSERT_EQ(done->kept.size(), 1u);
  EXPECT_EQ(done->kept[0].first, "bob/done");
  EXPECT_EQ(done->kept[0].second, "session active : " + session);

  EXPECT_TRUE(LocalBranch("cid/fresh"));
  EXPECT_TRUE(testenv::Exists(*fresh + "/CLAUDE.md"));
  EXPECT_TRUE(LocalBranch("bob/done"));
  EXPECT_TRUE(testenv::Exists(*running));
  EXPECT_FALSE(LocalBranch("ana/old"));
  auto heads = RemoteHeads();
  EXPECT_TRUE(tuitest::Has(heads, "cid/fresh"));
  EXPECT_TRUE(tuitest::Has(heads, "bob/done"));
  EXPECT_FALSE(tuitest::Has(heads, "ana/old"));

  const std::string v = d.View();
  EXPECT_THAT(v, HasSubstr("✓ Archivées : ana/old"));
  EXPECT_THAT(v, HasSubstr("bob/done — session active : " + session));
  EXPECT_THAT(Names(h.screen.merged), ElementsAre("bob/done"));
}

// When tmux cannot list its sessions an agent may be running: nothing goes.
TEST_F(BranchesOnGit, ArchiveKeepsEverythingWhenTmuxCannotSayWhatRuns) {
  MakeShop();
  Merged("ana/old", "old.txt");
  auto h = NewHost();
  Driver d(h, {.width = 80});
  d.Start();
  ASSERT_THAT(Names(h.screen.merged), ElementsAre("ana/old"));

  testenv::TempDir unsafe;
  const std::string folder = unsafe / fmt::format("tmux-{}", ::getuid());
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);  // tmux refuses such a folder
  testenv::ScopedEnv env("TMUX_TMPDIR", unsafe.path());
  d.Key("X");
  const auto* done = d.Last<tui::archiveDoneMsg>();
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(done->archived.empty());
  ASSERT_EQ(done->kept.size(), 1u);
  EXPECT_THAT(done->kept[0].second, HasSubstr("sessions tmux illisibles"));
  EXPECT_TRUE(LocalBranch("ana/old"));
  EXPECT_TRUE(tuitest::Has(RemoteHeads(), "ana/old"));
}

// What the launcher writes counts as its own only while nothing else was
// written around its blocks.
TEST_F(BranchesOnGit, TheLaunchersFilesStopBeingItsOwnOnceSomeoneWritesInThem) {
  MakeShop();
  Commit("ana/x", "CLAUDE.md");
  auto wt = git::EnsureWorktree(dir, "ana/x");
  ASSERT_TRUE(wt.has_value());
  config::Account ana;
  ana.name = "ana";
  ASSERT_TRUE(agent::InjectContext(*wt, ana, "shop", "ana/x", "", 0, agent::CLI::Codex));
  ASSERT_TRUE(agent::WritePreviewEnv(*wt, "https://x.localhost", 3001));
  struct Case {
    std::string file;
    bool untracked;
    std::string append;
    bool own;
  } cases[] = {{"CLAUDE.md", false, "", true}, {"CLAUDE.md", false, "my notes\n", false},
               {"AGENTS.md", true, "", true},  {"AGENTS.md", true, "my notes\n", false},
               {".env.local", true, "", true}, {".env.local", true, "SECRET=1\n", false},
               {"notes.md", true, "", false}};
  ASSERT_TRUE(agent::InjectContext(*wt, ana, "shop", "ana/x", "", 0, agent::CLI::Claude));
  for (const auto& c : cases) {
    const std::string path = *wt + "/" + c.file;
    const std::string before = testenv::Exists(path) ? testenv::ReadFile(path) : "";
    testenv::WriteFile(path, before + c.append);
    EXPECT_EQ(launch::IsLauncherChange("shop", *wt, {c.file, c.untracked}), c.own) << c.file << " + " << c.append;
    testenv::WriteFile(path, before);
  }
}

}  // namespace
