// The three screens inside the application model: projects → branches →
// new branch → agent choice, and the ways back, on a real repository.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/git.h"
#include "platform/fsx.h"
#include "platform/term/testing.h"
#include "tui/git_fixture.h"
#include "support/screenhost.h"
#include "tui/app.h"
#include "tui/fixture.h"

namespace {

using platform::term::testing::Driver;
using ::testing::HasSubstr;
using ::testing::Not;
using tuitest::Acct;

class Road : public tuitest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    for (const auto& kv : tuitest::kIdent) {
      auto eq = kv.find('=');
      env.Set(kv.substr(0, eq), kv.substr(eq + 1));
    }
    ASSERT_TRUE(platform::fsx::MkdirAll(sandbox.path("remotes"), 0755));
    remote = testenv::MakeBareRepo(sandbox.path("remotes"), "shop");
    dir = config::ProjectDir("shop");
    tuitest::Git(sandbox.root(), {"clone", "-q", remote, dir});
    WriteAccounts({Acct("ana", true, true)});
  }

  testenv::ScopedEnv env;
  std::string remote;
  std::string dir;
};

TEST_F(Road, ABranchListForAnotherProjectIsDropped) {
  tuitest::Git(dir, {"branch", "ana/only-shop"});
  tuitest::Git(dir, {"push", "-q", "origin", "ana/only-shop"});
  std::string blog = MakeProject("blog");
  auto app = tui::NewApp(LoadConfig(), {});
  app.currentUser = Acct("ana", true, true);
  Driver d(app, {.width = 100, .run_commands = false});
  d.Send(tui::projectChosenMsg{"shop", dir});
  ASSERT_EQ(d.PendingCommands(), 1u);
  // The developer opens another project before shop's list arrives; blog's
  // own load is left out so shop's answer is the only one.
  (void)app.Update(tui::projectChosenMsg{"blog", blog});
  ASSERT_EQ(app.project, "blog");
  d.RunPending();
  ASSERT_EQ(app.page(), tui::PageBranches);
  EXPECT_TRUE(app.at<tui::PageBranches>().loading);
  EXPECT_TRUE(app.at<tui::PageBranches>().mine.empty());
  EXPECT_THAT(d.View(), Not(HasSubstr("only-shop")));
}

TEST_F(Road, FromTheProjectsToTheAgentChoiceOnANewBranch) {
  auto app = tui::NewApp(LoadConfig(), {});
  Driver d(app, {.width = 100});
  d.Start();
  ASSERT_TRUE(app.currentUser.has_value());
  d.Send(tui::modeChosenMsg{launch::Kind::Code});
  ASSERT_EQ(app.page(), tui::PageProjects);
  EXPECT_THAT(d.View(), HasSubstr("shop"));

  d.Key("enter");
  ASSERT_EQ(app.page(), tui::PageBranches);
  EXPECT_EQ(app.project, "shop");
  EXPECT_FALSE(app.at<tui::PageBranches>().loading);
  EXPECT_THAT(d.View(), HasSubstr("BRANCHES · SHOP"));
  EXPECT_THAT(d.View(), HasSubstr("base  main"));

  // Cancelling the new branch reloads the list.
  d.Key("n");
  ASSERT_EQ(app.page(), tui::PageBranchInput);
  EXPECT_EQ(app.at<tui::PageBranchInput>().prefix, "ana/");
  d.Key("esc");
  ASSERT_EQ(app.page(), tui::PageBranches);
  EXPECT_FALSE(app.at<tui::PageBranches>().loading);

  d.Key("N");
  d.Type("login");
  d.Key("enter");
  ASSERT_EQ(app.page(), tui::PageCLISelect);
  EXPECT_EQ(app.branch, "ana/login");
  EXPECT_EQ(app.workDir, git::WorktreeDir(dir, "ana/login"));
  EXPECT_TRUE(testenv::Exists(app.workDir + "/README.md"));

  // Back from the agent choice: the new branch is listed as the developer's own.
  d.Key("esc");
  ASSERT_EQ(app.page(), tui::PageBranches);
  ASSERT_EQ(app.at<tui::PageBranches>().mine.size(), 1u);
  EXPECT_EQ(app.at<tui::PageBranches>().mine[0].Name, "ana/login");
  d.Key("down");
  d.Key("enter");
  ASSERT_EQ(app.page(), tui::PageCLISelect);
  EXPECT_EQ(app.workDir, git::WorktreeDir(dir, "ana/login"));

  // Back twice leads to the projects list, whose esc ends the application.
  d.Key("esc");
  d.Key("esc");
  ASSERT_EQ(app.page(), tui::PageProjects);
  d.Key("esc");
  EXPECT_TRUE(d.Quit());
  EXPECT_FALSE(app.Result.has_value());
}

}  // namespace
