/*
 * Checks the planning side of a launch, without starting one: how session names are built, what
 * command the session loop is given for each kind of launch, when the base skills list is dropped
 * to stay within tmux's command budget, which work folder a branch uses, which launch steps are
 * fatal, how a failed work-folder preparation reports its parts, and which plans get typed
 * hand-off lines and a preview note. The tests build plans through CodePlan, AskOnlyPlan or
 * AutomatorPlan and inspect only what comes out of them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launch/handoff.h"
#include "launch/plan.h"
#include "launch/steps.h"
#include "launch/workfolder.h"
#include "platform/json.h"
#include "tmux/tmux.h"
#include "support/testenv.h"

namespace {

using ::testing::ElementsAre;

// A conversation id whose last dash-separated part, prefixed with "c", ends the session names
// built from it (see the first test).
const std::string kID = "20260101-000000-abcdef12";

// An account with only its name set, which is all these plans need from it.
config::Account Dev(const std::string& name) {
  config::Account a;
  a.name = name;
  return a;
}

TEST(LaunchSessionName, OneRuleForEveryKind) {
  struct Case {
    launch::Kind kind;
    std::string project, branch;
    agent::CLI cli;
    std::string id, want;
  };
  // A slash in the branch becomes a dash. Claude Code adds no agent part while other agents add
  // theirs. A non-empty id adds the "c" suffix and an empty one adds none.
  const std::vector<Case> cases = {
      {launch::Kind::Code, "shop", "dev1/login", agent::CLI::Claude, kID, "shop-dev1-login-cabcdef12"},
      {launch::Kind::Code, "shop", "dev1/login", agent::CLI::Codex, kID, "shop-dev1-login-codex-cabcdef12"},
      {launch::Kind::Code, "shop", "main", agent::CLI::Claude, "", "shop-main"},
      // A question-and-answer session is always Claude Code's, whatever was chosen.
      {launch::Kind::AskOnly, "shop", "main", agent::CLI::Codex, kID, "shop-main-ask"},
      {launch::Kind::Automator, "auto1", "automator", agent::CLI::OpenCode, kID, "auto1-automator-opencode-cabcdef12"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(launch::SessionName(c.kind, c.project, c.branch, c.cli, c.id), c.want) << c.want;
}

TEST(LaunchPlan, EachKindCarriesItsOwnValuesToTheSessionLoop) {
  // Ask-only, Claude Code, not resumed, no conversation.
  auto ask = launch::AskOnlyPlan(Dev("dev1"), "shop", "/p/shop", "main", "/p/shop", "#ff0000");
  // Only the tail is matched, since the command begins with the launcher's own path, which differs
  // from one machine to the next.
  EXPECT_THAT(launch::SessionLoopCommand(ask),
              ::testing::EndsWith(" --session-loop --user dev1 --project shop --branch main --workdir /p/shop "
                                  "--cli claude --ask-only"));

  // An empty branch becomes "automator" in the command. The true flag shows up as
  // --initial-resume, and the title is passed single-quoted.
  auto automator = launch::AutomatorPlan(Dev("dev1"), "auto1", "/a/auto1", "", true, agent::CLI::Claude, kID, "Fil");
  EXPECT_THAT(launch::SessionLoopCommand(automator),
              ::testing::EndsWith(" --branch automator --workdir /a/auto1 --cli claude --automator --initial-resume "
                                  "--conversation-id " +
                                  kID + " --conversation-title 'Fil'"));
}

// The base skills ride along while the words tmux is handed stay within its
// budget. Ids with quotes: a shell line would quote each one again, so a list
// that fits as words would not fit as a line.
TEST(LaunchPlan, TheBaseSkillsRideAlongWhileTheWordsFitTmuxsBudget) {
  // Each id is padded to four digits and full of quotes, so its quoted form in a shell line would
  // be much longer than the id itself.
  auto skills = [](int n) {
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) ids.push_back(fmt::format("l'id-{:04}-'a'-'b'-'c'", i));
    return ids;
  };
  struct Case {
    int skills;
    bool handed;
  };
  // With 250 ids the list still fits and is handed over; with 500 it would overflow, so it is left
  // out rather than the budget exceeded.
  for (const Case& c : {Case{250, true}, Case{500, false}}) {
    auto plan =
        launch::CodePlan(Dev("dev1"), "shop", "/p/shop", "main", "/p/shop", "", false, agent::CLI::Claude, kID, "");
    plan.baseSkills = skills(c.skills);
    const auto argv = launch::SessionLoopArgv(plan);
    // The budget must hold in both cases, which is what proves the list was dropped instead of
    // being sent oversized.
    EXPECT_LE(tmux::CreateSessionBytes(plan.sessionName, argv, plan.workDir, launch::SessionSettings()),
              tmux::kCommandBudget)
        << c.skills;
    const bool handed = std::find(argv.begin(), argv.end(), "--base-skills") != argv.end();
    EXPECT_EQ(handed, c.handed) << c.skills;
    if (handed) {
      // When handed over, the skills travel as a single JSON array in the last argument.
      EXPECT_EQ(argv.back(), platform::json::Json(*plan.baseSkills).dump()) << c.skills;
    }
  }
}

// Only base branches share the project folder; any other branch gets a folder of its own.
TEST(LaunchWorkDir, BaseBranchesWorkInTheProjectFolder) {
  EXPECT_EQ(launch::WorkDirForBranch("/p/shop", "main"), "/p/shop");
  EXPECT_EQ(launch::WorkDirForBranch("/p/shop", "master"), "/p/shop");
  EXPECT_NE(launch::WorkDirForBranch("/p/shop", "dev1/login"), "/p/shop");
}

TEST(LaunchSteps, TheTmuxSessionAndACodeBranchWorktreeAreFatal) {
  auto fatalRows = [](const launch::Plan& plan) {
    std::vector<std::string> out;
    for (const auto& s : launch::Steps(plan))
      if (s.fatal) out.push_back(s.label);
    return out;
  };
  // Codex's step names AGENTS.md and Claude Code's names CLAUDE.md. A non-base branch adds a fatal
  // worktree step ahead of it, while an ask-only plan has a single fatal tmux step.
  EXPECT_THAT(fatalRows(launch::CodePlan(Dev("d"), "p", "/p", "main", "/p", "", false, agent::CLI::Codex, "", "")),
              ElementsAre("AGENTS.md + session tmux"));
  EXPECT_THAT(fatalRows(launch::CodePlan(Dev("d"), "p", "/p", "d/x", "/w", "", false, agent::CLI::Claude, "", "")),
              ElementsAre("Worktree", "CLAUDE.md + session tmux"));
  EXPECT_THAT(fatalRows(launch::AskOnlyPlan(Dev("d"), "p", "/p", "main", "/p", "")), ElementsAre("tmux session Q&A"));
  EXPECT_THAT(fatalRows(launch::AutomatorPlan(Dev("d"), "a", "/a", "", false, agent::CLI::Claude, "", "")),
              ElementsAre("CLAUDE.md + session tmux"));
}

TEST(LaunchWorkFolder, EveryFailedPartIsReportedAndTheContextDecides) {
  testenv::Sandbox sb;
  // A work folder that is a file: neither the preview block nor the context can be written.
  const std::string notAFolder = sb.path("plain-file");
  testenv::WriteFile(notAFolder, "x");
  auto plan =
      launch::CodePlan(Dev("dev1"), "shop", notAFolder, "dev1/x", notAFolder, "", false, agent::CLI::Claude, "", "");
  std::vector<launch::Part> failed;
  // Skills and MCP are switched off, so only the preview block and the context can fail. Each
  // failure reaches the callback in order, and the overall status still fails.
  auto status = launch::PrepareWorkFolder(plan, {}, {.skills = false, .mcp = false},
                                          [&](launch::Part part, const platform::Error&) { failed.push_back(part); });
  EXPECT_FALSE(status.has_value());
  EXPECT_THAT(failed, ElementsAre(launch::Part::PreviewEnv, launch::Part::Context));
}

TEST(LaunchTyping, WhoGetsTheTypingAndThePreviewNote) {
  // The preview domain comes from the environment and is joined to the preview's subdomain to
  // build the URL.
  testenv::ScopedEnv env("ZOR_PREVIEW_DOMAIN", "dev.example");
  config::PreviewsFile previews;
  // The preview belongs to a different user, yet it still matches this plan by project and branch.
  previews.previews = {{.subdomain = "shop-main", .port = 3001, .project = "shop", .branch = "main", .user = "dev2"}};
  auto code = launch::CodePlan(Dev("d"), "shop", "/p", "main", "/p", "#fff", false, agent::CLI::Claude, "", "");
  auto typed = launch::TypingFor(code, previews);
  ASSERT_TRUE(typed.has_value());
  EXPECT_EQ(typed->previewURL, "https://shop-main.dev.example");
  EXPECT_EQ(typed->port, 3001);
  // A Codex code plan gets no typing at all. An ask-only plan gets typing but no preview URL.
  EXPECT_FALSE(launch::TypingFor(
      launch::CodePlan(Dev("d"), "shop", "/p", "main", "/p", "", false, agent::CLI::Codex, "", ""), previews));
  auto ask = launch::TypingFor(launch::AskOnlyPlan(Dev("d"), "shop", "/p", "main", "/p", ""), previews);
  ASSERT_TRUE(ask.has_value());
  EXPECT_EQ(ask->previewURL, "");
}

}  // namespace
