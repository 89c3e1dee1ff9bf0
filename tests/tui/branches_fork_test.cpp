// The fork flow of the branches screen: the source and name it opens with,
// the name step's keys and the one project-name rule, the running step's
// result, and the choice between the base project and the fork.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/term/term.h"
#include "support/screenhost.h"
#include "support/testenv.h"
#include "tui/branches.h"
#include "tui/provisioning.h"

namespace {

using platform::term::testing::Driver;
using ::testing::HasSubstr;
using ::testing::Not;

using Host = screentest::Host<tui::branchesModel>;

// Each test's sandbox holds both the bare remotes and the projects root.
class Fork : public ::testing::Test {
 protected:
  // A clone of a local bare repository under the projects root; origin
  // points wherever the test says.
  std::string Project(const std::string& name, const std::string& origin) {
    const std::string bare = testenv::MakeBareRepo(sandbox.path("remotes"), name);
    const std::string dir = config::ProjectDir(name);
    testenv::MustRun({"git", "clone", "-q", bare, dir});
    // An empty origin removes the remote entirely, leaving the project with no GitHub origin.
    if (origin.empty()) {
      testenv::MustRun({"git", "-C", dir, "remote", "remove", "origin"});
    } else {
      testenv::MustRun({"git", "-C", dir, "remote", "set-url", "origin", origin});
    }
    return dir;
  }
  // The screen with its list already loaded (no fetch).
  Host NewHost(const std::string& project) {
    config::Account ana;
    ana.name = "ana";
    auto m = tui::newBranches(std::make_shared<config::Config>(), ana, project, config::ProjectDir(project));
    tui::branchesLoadedMsg loaded;
    loaded.request = m.request;
    // The host is handed a loaded message carrying the model's own request, so Start completes the
    // list without a fetch.
    return Host(std::move(m), platform::term::Emit(loaded));
  }

  testenv::Sandbox sandbox;
};

TEST_F(Fork, ForksUnderAFreeNameAndOffersTheFork) {
  const std::string dir = Project("shop", "https://github.com/o/shop.git");
  testenv::WriteFile(dir + "/CLAUDE.md", "# shop\n");
  // shop-fork already exists, so the proposed name moves on to shop-fork-2.
  ASSERT_TRUE(platform::fsx::MkdirAll(config::ProjectDir("shop-fork"), 0755));
  auto h = NewHost("shop");
  Driver d(h);
  d.Start();
  EXPECT_THAT(d.View(), HasSubstr("F Fork repo"));

  d.Key("F");
  ASSERT_EQ(h.screen.forkMode, "name");
  // The owner/name source is taken from the origin URL.
  EXPECT_EQ(h.screen.forkSourceRepo, "o/shop");
  EXPECT_EQ(h.screen.forkName, "shop-fork-2");
  std::string v = d.View();
  EXPECT_THAT(v, HasSubstr("⑂  F O R K   D U   P R O J E T"));
  EXPECT_THAT(v, HasSubstr("  Projet de base : shop\n  Repo source    : o/shop\n"));
  EXPECT_THAT(v, HasSubstr("shop-fork-2▊"));
  EXPECT_THAT(v, HasSubstr("Enter Forker   Esc Annuler"));

  // Eleven backspaces clear all eleven characters of shop-fork-2. The empty field then shows
  // shop-fork, and enter on it does nothing.
  for (int i = 0; i < 11; ++i) d.Key("backspace");
  EXPECT_THAT(d.View(), HasSubstr("shop-fork▊"));
  d.Key("enter");  // empty name: nothing
  EXPECT_EQ(h.screen.forkMode, "name");
  // Typing keeps only lowercase letters and digits, so Mi.ne_2 becomes mine2.
  d.Type("Mi.ne_2");
  EXPECT_EQ(h.screen.forkName, "mine2");

  // An earlier clone of the developer's fork of that name is reused without
  // forking again; the base project's CLAUDE.md follows it.
  testenv::FakeBin bin;
  // The fake gh exits 0 and prints dev, matching the owner of the dev/mine2 origin of the existing
  // clone below.
  bin.Add("gh", 0, "dev");
  testenv::MustRun({"git", "init", "-q", config::ProjectDir("mine2")});
  testenv::MustRun(
      {"git", "-C", config::ProjectDir("mine2"), "remote", "add", "origin", "https://github.com/dev/mine2.git"});
  d.Key("enter");
  ASSERT_EQ(h.screen.forkMode, "choice");
  EXPECT_EQ(testenv::ReadFile(config::ProjectDir("mine2") + "/CLAUDE.md"), "# shop\n");
  // The choice step opens with the cursor on the fork (1).
  EXPECT_EQ(h.screen.forkChoiceCursor, 1);
  v = d.View();
  EXPECT_THAT(v, HasSubstr("⑂  F O R K   C R E E"));
  EXPECT_THAT(v, HasSubstr("  Repo de base : shop\n  Fork local   : mine2\n"));
  EXPECT_THAT(v, HasSubstr("   ◆ Repo de base  rester sur le projet original\n"));
  EXPECT_THAT(v, HasSubstr(" › ⑂ Fork  basculer vers le nouveau repo forké\n"));
  EXPECT_THAT(v, HasSubstr("1/2 Choisir   Enter Valider   Esc Base"));

  struct Step {
    std::string key;
    int cursor;
  };
  // 1 and k pick the base (0), and 2 and j pick the fork (1), as do up and down.
  for (const auto& s : {Step{"1", 0}, Step{"k", 0}, Step{"2", 1}, Step{"j", 1}, Step{"up", 0}, Step{"down", 1}}) {
    d.Key(s.key);
    EXPECT_EQ(h.screen.forkChoiceCursor, s.cursor) << s.key;
  }
  d.Key("enter");
  const auto* chosen = d.Last<tui::projectChosenMsg>();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->project, "mine2");
  EXPECT_EQ(chosen->dir, config::ProjectDir("mine2"));
}

TEST_F(Fork, WithoutAGitHubRemoteOnlyEscLeaves) {
  Project("local", "");
  auto h = NewHost("local");
  Driver d(h);
  d.Start();
  d.Key("f");
  ASSERT_EQ(h.screen.forkMode, "name");
  EXPECT_EQ(h.screen.forkName, "local-fork");
  EXPECT_THAT(d.View(), HasSubstr("✗ aucun remote GitHub origin/upstream trouve pour ce projet"));
  const size_t before = d.Messages().size();
  d.Key("enter");
  EXPECT_EQ(h.screen.forkMode, "name");
  // Enter with no GitHub source stays on the name step and adds a single message, so nothing is
  // started.
  EXPECT_EQ(d.Messages().size(), before + 1);
  d.Key("esc");
  EXPECT_TRUE(h.screen.forkMode.empty());
  EXPECT_THAT(d.View(), HasSubstr("Fork repo"));
}

TEST_F(Fork, NameRuleFailureRetryAndBackToTheBase) {
  auto h = NewHost("shop");
  // Commands are held so each step can check what is pending.
  Driver d(h, {.run_commands = false});
  d.Start();
  d.RunPending();
  const auto req = h.screen.request;

  // The source is still being read: keys wait, esc leaves.
  d.Key("f");
  // The source lookup is the only pending command, and the x typed meanwhile is not added to the
  // name.
  EXPECT_EQ(d.PendingCommands(), 1u);
  d.Key("x");
  EXPECT_TRUE(h.screen.forkName.empty());
  d.Key("esc");
  EXPECT_TRUE(h.screen.forkMode.empty());
  // Dropping the lookup keeps its result from arriving later.
  d.DropPending();

  // The name step is set by hand with a known source, so validation runs without a lookup.
  h.screen.forkMode = "name";
  h.screen.forkSourceRepo = "o/shop";
  d.Type("-x");
  // A name starting with a dash breaks the project-name rule. The error shows and no command is
  // queued.
  d.Key("enter");
  EXPECT_EQ(h.screen.forkMode, "name");
  EXPECT_EQ(d.PendingCommands(), 0u);
  EXPECT_THAT(d.View(), HasSubstr("✗ nom de projet invalide: -x"));

  h.screen.forkName = "ok";
  d.Key("enter");
  ASSERT_EQ(h.screen.forkMode, "running");
  EXPECT_EQ(d.PendingCommands(), 1u);
  std::string v = screentest::Plain(h.screen.view(0, 80));
  EXPECT_THAT(v, HasSubstr("⑂  F O R K   E N   C O U R S\n\n  Source : o/shop\n  Fork   : ok\n"));
  EXPECT_THAT(v, HasSubstr("  ⠋ Creation du fork GitHub ⑂\n  · Clonage du fork local\n  · Ajout du remote upstream\n"));
  // None of these keys leaves the running step.
  for (const char* k : {"esc", "enter", "1"}) d.Key(k);
  EXPECT_EQ(h.screen.forkMode, "running");

  // A result tagged with another request is ignored.
  d.Send(tui::cloneDoneMsg{"", false, platform::Fail("other page"), req + 1000});
  EXPECT_EQ(h.screen.forkMode, "running");
  d.Send(tui::cloneDoneMsg{"", false,
                           platform::Fail("le repo GitHub dev/ok existe deja et n'est pas un fork de o/shop"), req});
  // A failure tagged with the current request returns to the name step, keeping the name and
  // showing the reason.
  ASSERT_EQ(h.screen.forkMode, "name");
  EXPECT_EQ(h.screen.forkName, "ok");
  EXPECT_THAT(d.View(), HasSubstr("✗ le repo GitHub dev/ok existe deja et n'est pas un fork de o/shop"));
  d.DropPending();
  d.Key("enter");
  EXPECT_EQ(h.screen.forkMode, "running");
  d.Send(tui::cloneDoneMsg{"ok", false, {}, req});
  // Success with the current request moves to the choice step.
  ASSERT_EQ(h.screen.forkMode, "choice");
  d.DropPending();
  d.Key("1");
  d.Key("enter");
  // Choosing the base leaves fork mode and reloads the branch list as the one pending command.
  EXPECT_TRUE(h.screen.forkMode.empty());
  EXPECT_TRUE(h.screen.loading);
  EXPECT_EQ(d.PendingCommands(), 1u);
  EXPECT_THAT(d.View(), Not(HasSubstr("F O R K")));
}

}  // namespace
