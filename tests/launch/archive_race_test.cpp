// Archive and launch on one branch at the same instant, on real git and a
// private tmux server: a launch whose worktree went since its first step
// opens no session and takes back the preview site it made; an archive that
// sees a session appear while it looks at the worktree keeps the branch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "git/git.h"
#include "launch/archive.h"
#include "launch/plan.h"
#include "launch/steps.h"
#include "platform/proc.h"
#include "preview/preview.h"
#include "support/testenv.h"

namespace {

const std::string kConversation = "20260101-000000-abcdef12";

class ArchiveAndLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"sudo", "npm"}) fake.Add(p);
    const std::string bare = testenv::MakeBareRepo(sandbox.path("remotes"), "shop");
    project = config::ProjectsDir() + "/shop";
    testenv::MustRun({"git", "clone", "-q", bare, project});
  }
  void TearDown() override { preview::waitReloads(); }

  bool SessionExists(const std::string& name) {
    int code = 0;
    tmux.Run({"has-session", "-t", "=" + name}, &code);
    return code == 0;
  }

  testenv::Sandbox sandbox;
  testenv::PrivateTmux tmux;
  testenv::FakeBin fake;
  std::string project;
};

TEST_F(ArchiveAndLaunch, ALaunchWhoseWorktreeWentOpensNoSessionAndTakesBackItsOwnPreview) {
  struct Case {
    std::string branch;
    // A colleague's earlier launch made the branch's site: not this launch's to take back.
    bool siteBefore;
  };
  config::Account ana;
  ana.name = "ana";
  for (const Case& c : {Case{"ana/x", false}, Case{"ana/y", true}}) {
    SCOPED_TRACE(c.branch);
    testenv::MustRun({"git", "branch", c.branch}, project);
    const std::string site = preview::sitePath(preview::buildSubdomain("shop", c.branch));
    if (c.siteBefore) {
      config::Config scratch;
      ASSERT_TRUE(preview::EnsurePreview(scratch, "shop", c.branch, "bob").has_value());
    }
    const launch::Plan plan =
        launch::CodePlan(ana, "shop", project, c.branch, launch::WorkDirForBranch(project, c.branch), "", false,
                         agent::CLI::Claude, kConversation, "Conversation 1");
    const auto steps = launch::Steps(plan);
    launch::Known known;
    for (size_t i = 0; i < 3; ++i) {
      auto out = steps[i].run(plan, known);
      ASSERT_TRUE(out.status.has_value()) << steps[i].label << ": " << out.status.error().message;
      if (out.previews) known.previews = *out.previews;
    }
    ASSERT_TRUE(testenv::Exists(site));

    // A colleague archives the branch at that instant.
    testenv::MustRun({"git", "worktree", "remove", "--force", plan.workDir}, project);
    auto out = steps[3].run(plan, known);
    ASSERT_FALSE(out.status.has_value());
    EXPECT_EQ(out.status.error().message, "le dossier de travail " + plan.workDir +
                                              " n'existe plus (branche archivée entre-temps ?) : session non ouverte");
    EXPECT_FALSE(SessionExists(plan.sessionName));
    EXPECT_FALSE(testenv::Exists(plan.workDir));
    EXPECT_EQ(testenv::Exists(site), c.siteBefore);
    EXPECT_EQ(preview::RecordedAddress(config::LoadPreviews(), "shop", c.branch).has_value(), c.siteBefore);
    if (out.previews) {
      EXPECT_EQ(preview::RecordedAddress(*out.previews, "shop", c.branch).has_value(), c.siteBefore);
    }
  }
}

TEST_F(ArchiveAndLaunch, AnArchiveThatSeesASessionAppearKeepsTheBranch) {
  testenv::MustRun({"git", "branch", "ana/done"}, project);
  auto worktree = git::EnsureWorktree(project, "ana/done");
  ASSERT_TRUE(worktree.has_value()) << worktree.error().message;
  const std::string session =
      launch::SessionName(launch::Kind::Code, "shop", "ana/done", agent::CLI::Claude, kConversation);
  // A colleague's launch opens its session while the archive reads the
  // worktree's changes, after the archive's first look at tmux.
  auto git = platform::proc::LookPath("git");
  ASSERT_TRUE(git.has_value());
  fake.AddScript("git", "case \" $* \" in *' status '*) tmux has-session -t '=" + session +
                            "' 2>/dev/null || tmux new-session -d -s '" + session + "' 'sleep 600' ;; esac\nexec '" +
                            *git + "' \"$@\"\n");

  auto archived = launch::ArchiveBranch(project, "ana/done");
  ASSERT_FALSE(archived.has_value());
  EXPECT_EQ(archived.error().message, "session active : " + session);
  EXPECT_TRUE(testenv::Exists(*worktree));
  EXPECT_TRUE(git::RefExists(project, "refs/heads/ana/done"));
}

}  // namespace
