/*
 * Drives the launching screen's model through its step sequence with a terminal test driver that
 * holds each produced command instead of running it, so every test answers the steps itself with
 * Done and Failed messages. The model starts one step at a time and moves its cursor on each
 * answer. After the last answer it waits kLaunchExecDelay and then emits execTmuxMsg. A failing
 * step can be logged and passed over, while the session step's failure halts the launch until Esc.
 * Other tests cover the rows and session names of each kind, the app-level ways back or out of a
 * halted launch, config updates carried by step outcomes, and the status-bar texts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/screenhost.h"
#include "tui/fixture.h"
#include "theme/theme.h"
#include "tui/app.h"
#include "launch/plan.h"
#include "launch/steps.h"
#include "tui/launching.h"

namespace {

using namespace std::chrono_literals;
using screentest::Host;
using screentest::Plain;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using tuitest::Dev;
namespace term = platform::term;

// Conversation ID given to every Code and Automator plan below; its last eight characters
// reappear, after a "c", at the end of the expected session names.
const std::string kID = "20260101-000000-abcdef12";

enum class Kind { Code, AskOnly, Automator };

// Builds a launching model for one of three kinds with a fixed user, paths and colour; cli reaches
// only the Code and Automator plans, and AskOnly is expected to come out as Claude regardless.
tui::launchingModel Make(Kind kind, tui::ConfigPtr cfg = nullptr, agent::CLI cli = agent::CLI::Claude) {
  switch (kind) {
    case Kind::Code:
      return tui::newLaunching(cfg, launch::CodePlan(Dev("dev1"), "shop", "/p/shop", "dev1/login", "/w", "#ff00ff",
                                                     false, cli, kID, "Conversation 1"));
    case Kind::AskOnly:
      return tui::newLaunching(cfg, launch::AskOnlyPlan(Dev("dev1"), "shop", "/p/shop", "main", "/p/shop", "#ff00ff"));
    case Kind::Automator:
      return tui::newLaunching(cfg, launch::AutomatorPlan(Dev("dev1"), "auto1", "/a/auto1", "", true, cli, kID, "Fil"));
  }
  // Reached only for a Kind value outside the three enumerators; it returns a default-built model.
  return {};
}

// Flattens the step rows to their labels so whole sequences can be matched with ElementsAre.
std::vector<std::string> Labels(const tui::launchingModel& m) {
  std::vector<std::string> out;
  for (const auto& s : m.steps) out.push_back(s.label);
  return out;
}

// Done builds a success answer; Failed builds one with done false and an error status, which the
// model may still record as done when the failure does not halt the launch.
tui::launchStepMsg Done(int step) { return tui::launchStepMsg{.step = step, .done = true}; }
tui::launchStepMsg Failed(int step, const std::string& why) {
  return tui::launchStepMsg{.step = step, .done = false, .status = platform::Fail(why)};
}

class LaunchSequence : public tuitest::Sandboxed {};

TEST_F(LaunchSequence, ConstructorsGiveEachKindItsRowsAndSession) {
  auto code = Make(Kind::Code, nullptr, agent::CLI::Claude);
  EXPECT_EQ(code.plan.cli, agent::CLI::Claude);
  EXPECT_THAT(Labels(code), ElementsAre("Worktree", "npm install", "Preview HTTPS", "CLAUDE.md + session tmux",
                                        "Claude Code demarre..."));
  // Expected name: project, branch with '/' turned into '-', then "-c" and the tail of kID; Codex
  // adds "-codex" before that suffix, AskOnly ends in "-ask" with no ID.
  EXPECT_EQ(code.plan.sessionName, "shop-dev1-login-cabcdef12");
  EXPECT_EQ(code.plan.kind, launch::Kind::Code);

  auto codex = Make(Kind::Code, nullptr, agent::CLI::Codex);
  EXPECT_THAT(Labels(codex)[3], "AGENTS.md + session tmux");
  EXPECT_THAT(Labels(codex)[4], "Codex CLI demarre...");
  EXPECT_EQ(codex.plan.sessionName, "shop-dev1-login-codex-cabcdef12");
  auto opencode = Make(Kind::Code, nullptr, agent::CLI::OpenCode);
  EXPECT_THAT(Labels(opencode)[3], "AGENTS.md + session tmux");
  EXPECT_THAT(Labels(opencode)[4], "OpenCode demarre...");

  auto ask = Make(Kind::AskOnly);
  EXPECT_EQ(ask.plan.kind, launch::Kind::AskOnly);
  EXPECT_FALSE(ask.plan.resume);
  EXPECT_EQ(ask.plan.cli, agent::CLI::Claude);
  EXPECT_THAT(Labels(ask),
              ElementsAre("CLAUDE.md (read-only)", "tmux session Q&A", "Claude (Read-only mode) demarre..."));
  EXPECT_EQ(ask.plan.sessionName, "shop-main-ask");

  auto automator = Make(Kind::Automator, nullptr, agent::CLI::Claude);
  EXPECT_EQ(automator.plan.kind, launch::Kind::Automator);
  EXPECT_EQ(automator.plan.branch, "automator");
  EXPECT_EQ(automator.plan.projectDir, "/a/auto1");
  EXPECT_EQ(automator.plan.workDir, "/a/auto1");
  EXPECT_THAT(Labels(automator), ElementsAre("Workspace", "CLAUDE.md + session tmux", "Claude Code demarre..."));
  EXPECT_EQ(automator.plan.sessionName, "auto1-automator-cabcdef12");

  // Each constructor logs one line for its kind, so all three lines are checked in the shared
  // debug log once the models exist.
  EXPECT_THAT(DebugLog(), HasSubstr("launching: user=dev1 project=shop branch=dev1/login workDir=/w cli=claude "
                                    "conversation=" +
                                    kID + " session=shop-dev1-login-cabcdef12"));
  EXPECT_THAT(DebugLog(), HasSubstr("launching(ask-only): user=dev1 project=shop branch=main workDir=/p/shop "
                                    "session=shop-main-ask"));
  EXPECT_THAT(DebugLog(), HasSubstr("launching(automator): user=dev1 project=auto1 workDir=/a/auto1 cli=claude"));
}

TEST_F(LaunchSequence, AFailedStepIsLoggedAndTheNextStepRuns) {
  Host host(Make(Kind::Code));
  // run_commands false leaves each produced command pending, so PendingCommands counts what the
  // model asked for and DropPending discards it before the test sends the answer by hand.
  term::testing::Driver d(host, {.width = 0, .run_commands = false});
  d.Start();
  EXPECT_EQ(d.PendingCommands(), 1u);  // step 0
  d.DropPending();
  d.Send(Done(0));
  d.DropPending();

  // Step 1 is npm install; its failure must not halt the sequence.
  d.Send(Failed(1, "npm install: boom"));
  const auto& m = host.screen;
  // A non-fatal failure still marks the row done and keeps its error for display, and the cursor
  // moves to step 2 with exactly one new command queued.
  EXPECT_TRUE(m.steps[1].done);
  ASSERT_TRUE(m.steps[1].err.has_value());
  EXPECT_EQ(m.steps[1].err->message, "npm install: boom");
  EXPECT_EQ(m.currentStep, 2);
  EXPECT_EQ(d.PendingCommands(), 1u);
  EXPECT_THAT(DebugLog(), HasSubstr("launch step 1: error (non-fatal, continuing): npm install: boom"));

  for (int step = 2; step <= 3; ++step) {
    d.DropPending();
    d.Send(Done(step));
    EXPECT_EQ(m.currentStep, step + 1);
    EXPECT_EQ(d.PendingCommands(), 1u) << step;
  }
  d.DropPending();
  d.Send(Done(4));
  // After step 4 nothing is queued and no exec message exists yet; it only arrives once the
  // driver's clock passes kLaunchExecDelay.
  EXPECT_EQ(d.PendingCommands(), 0u);
  EXPECT_EQ(d.Count<tui::execTmuxMsg>(), 0u);
  d.Advance(tui::kLaunchExecDelay);
  ASSERT_NE(d.Last<tui::execTmuxMsg>(), nullptr);
  EXPECT_EQ(d.Last<tui::execTmuxMsg>()->plan.sessionName, "shop-dev1-login-cabcdef12");
  // The row keeps its error: the bar never reaches 100% for this launch.
  EXPECT_THAT(Plain(m.view(0, 100)), HasSubstr("✗ npm install — npm install: boom"));
  // Four of the five rows finished without error, so 4 / 5 gives 80%.
  EXPECT_THAT(Plain(m.view(0, 100)), HasSubstr("╣ 80%"));
}

TEST_F(LaunchSequence, TheSessionStepStopsTheLaunchAndOnlyEscapeLeaves) {
  struct Case {
    Kind kind;
    int fatal;
  };
  // The fatal index is each kind's session step: 3 for Code, after worktree, npm install and
  // preview, and 1 for AskOnly and Automator.
  for (const auto& c : {Case{Kind::Code, 3}, Case{Kind::AskOnly, 1}, Case{Kind::Automator, 1}}) {
    Host host(Make(c.kind));
    term::testing::Driver d(host, {.width = 0, .run_commands = false});
    d.Start();
    // The step before it may fail without stopping anything.
    for (int step = 0; step < c.fatal; ++step) {
      d.DropPending();
      d.Send(step == c.fatal - 1 ? Failed(step, "first") : Done(step));
    }
    d.DropPending();
    d.Send(Failed(c.fatal, "tmux new-session: no server: exit status 1"));
    const auto& m = host.screen;
    // A fatal failure differs from a non-fatal one: nothing is queued, no tick is scheduled, the
    // cursor stays on the failed step and the row is left not done.
    EXPECT_EQ(d.PendingCommands(), 0u) << c.fatal;
    EXPECT_EQ(d.PendingTicks(), 0u) << c.fatal;
    EXPECT_EQ(m.currentStep, c.fatal);
    EXPECT_FALSE(m.steps[static_cast<size_t>(c.fatal)].done);
    ASSERT_TRUE(m.steps[static_cast<size_t>(c.fatal)].err.has_value());

    // Enter, q, space and down are swallowed, and advancing five seconds shows that no delayed
    // exec or back message turns up either.
    for (const char* k : {"enter", "q", " ", "down"}) d.Key(k);
    d.Advance(5s);
    EXPECT_EQ(d.PendingCommands(), 0u);
    EXPECT_EQ(d.Count<tui::goBackMsg>(), 0u);
    EXPECT_EQ(d.Count<tui::execTmuxMsg>(), 0u);
    std::string view = Plain(m.view(0, 100));
    EXPECT_THAT(view, HasSubstr("✗ " + m.steps[static_cast<size_t>(c.fatal)].label +
                                " — tmux new-session: no server: exit status 1"));
    // Rows after the halted step keep their pending "·" marker.
    EXPECT_THAT(view, HasSubstr("· " + m.steps.back().label));
    // The way out is on the page, and it works.
    EXPECT_THAT(view, HasSubstr("Esc Retour"));
    d.Key("esc");
    EXPECT_EQ(d.Count<tui::goBackMsg>(), 1u);
  }
}

// While the launch runs, no key leaves it halfway.
TEST_F(LaunchSequence, KeysDoNothingWhileTheLaunchRuns) {
  Host host(Make(Kind::Code));
  term::testing::Driver d(host, {.width = 0, .run_commands = false});
  d.Start();
  d.DropPending();
  d.Send(Failed(1, "npm install: boom"));  // not fatal
  // Esc is ignored here because the launch is not stopped; the "Esc Retour" hint is only drawn
  // once it is.
  for (const char* k : {"esc", "enter", "q"}) d.Key(k);
  EXPECT_EQ(d.Count<tui::goBackMsg>(), 0u);
  EXPECT_FALSE(host.screen.stopped);
  EXPECT_THAT(Plain(host.screen.view(0, 100)), Not(HasSubstr("Esc Retour")));
}

TEST_F(LaunchSequence, CtrlCOnAStoppedLaunchQuitsWithoutAttaching) {
  auto cfg = std::make_shared<config::Config>();
  tui::AppModel app = tui::NewApp(cfg, {});
  // The launching page is opened inside a full app sharing cfg, so keys and step messages go
  // through the app's routing and quit handling.
  app.open<tui::PageLaunching>(Make(Kind::Code, cfg));
  term::testing::Driver d(app, {.width = 0, .run_commands = false});
  // Step 3 is the Code session step, so this failure halts the launch.
  d.Send(Failed(3, "tmux new-session: boom"));
  d.Key("enter");
  d.Key("q");
  // Enter and q do not quit a halted launch; only ctrl+c does, and Result stays empty so no
  // session is attached after exit.
  EXPECT_FALSE(d.Quit());
  EXPECT_EQ(app.page(), tui::PageLaunching);
  d.Key("ctrl+c");
  EXPECT_TRUE(d.Quit());
  EXPECT_FALSE(app.Result.has_value());
}

// Esc on a stopped launch goes back to the page the launch came from; the
// conversation the launch would have recorded is not offered there.
class LaunchBack : public tuitest::AppTest {};

TEST_F(LaunchBack, EscapeReopensThePageBeforeTheLaunch) {
  WriteAccounts({Dev("dev1")});
  auto cfg = LoadConfig();
  // The stored conversation gives the resumed case an ID to pass and gives the final on-disk check
  // its one expected record.
  config::Conversation old = cfg->NewConversation("dev1", "shop", "dev1/login", "claude", "", platform::Now());
  cfg->UpsertConversation(old, platform::Now());
  struct Case {
    std::string name;
    bool automator;
    bool askOnly;
    std::string resumeID;  // empty: a new conversation
    int fatal;
    tui::Page want;
    size_t listed;  // conversations the page offers afterwards
  } cases[] = {
      {"new conversation", false, false, "", 0, tui::PageConversation, 1},
      {"resumed conversation", false, false, old.id, 3, tui::PageConversation, 1},
      {"question session", false, true, "", 1, tui::PageBranches, 0},
      {"workspace", true, false, "", 1, tui::PageConversation, 0},
  };
  // Each case builds a fresh app on the shared config and enters the launching page through the
  // message its previous page would send, so Esc has a page to return to.
  for (const auto& c : cases) {
    auto app = tui::NewApp(cfg, {});
    app.currentUser = Dev("dev1");
    app.kind = c.automator ? launch::Kind::Automator : launch::Kind::Code;
    app.project = c.automator ? "auto1" : "shop";
    app.projectDir = c.automator ? config::AutomatorDir() + "/auto1" : MakeProject("shop");
    app.branch = c.automator ? "automator" : "dev1/login";
    app.cli = agent::CLI::Claude;
    term::testing::Driver d(app, {.width = 80, .run_commands = false});
    if (c.askOnly) {
      app.show(tui::PageBranches);
      d.Send(tui::branchChosenMsg{"main", app.projectDir, true});
    } else {
      app.show(tui::PageConversation);
      d.Send(tui::conversationChosenMsg{.resume = !c.resumeID.empty(),
                                        .conversationID = c.resumeID,
                                        .branch = c.automator ? "" : "dev1/login",
                                        .cli = agent::CLI::Claude});
    }
    ASSERT_EQ(app.page(), tui::PageLaunching) << c.name;
    d.Key("esc");  // nothing failed yet
    EXPECT_EQ(app.page(), tui::PageLaunching) << c.name;
    d.DropPending();
    // A new conversation fails at step 0, the others at their session step; in every case Esc is
    // then expected to leave the launching page.
    d.Send(Failed(c.fatal, "worktree add: fatal: '/opt/projects/.shop-worktrees/dev1-login' already exists"));
    d.Key("esc");
    EXPECT_EQ(app.page(), c.want) << c.name;
    EXPECT_FALSE(d.Quit()) << c.name;
    // The counts show the stopped launch listed nothing new: the new and resumed cases offer only
    // the stored conversation, and the workspace offers none.
    if (c.want == tui::PageConversation) {
      EXPECT_EQ(app.at<tui::PageConversation>().conversations.size(), c.listed) << c.name;
    }
    d.DropPending();
  }
  // Of the stopped launches, only the resumed conversation reached the file.
  auto onDisk = config::Load();
  ASSERT_TRUE(onDisk.has_value());
  // Every conversation left in the saved file must be the one stored before the loop.
  for (const auto& conv : onDisk->Sessions.conversations) EXPECT_EQ(conv.id, old.id);
}

TEST_F(LaunchSequence, OtherMessagesAreIgnored) {
  Host host(Make(Kind::Code));
  term::testing::Driver d(host, {.width = 0, .run_commands = false});
  for (const char* k : {"enter", "esc", "1"}) d.Key(k);
  d.Send(tui::cliChosenMsg{agent::CLI::Codex});
  // Step -1 is out of range and must not move the cursor; Start was never called, so no command is
  // pending either.
  d.Send(tui::launchStepMsg{.step = -1, .done = true});
  EXPECT_EQ(host.screen.currentStep, 0);
  EXPECT_EQ(d.PendingCommands(), 0u);
}

TEST_F(LaunchSequence, StepAnswersUpdateTheApplicationsConfiguration) {
  auto cfg = std::make_shared<config::Config>();
  Host host(Make(Kind::Code, cfg));
  term::testing::Driver d(host, {.width = 0, .run_commands = false});
  config::PreviewsFile previews;
  previews.previews.push_back({"shop-dev1-login", 3007, "shop", "dev1/login", "dev1", "", 0});
  // The outcome carries the model's own request value; with it the previews are copied into the
  // shared config and step 2 counts as done, moving the cursor to 3.
  d.Send(tui::launchStepOutcomeMsg{.result = Done(2), .previews = previews, .request = host.screen.request});
  ASSERT_EQ(cfg->Previews.previews.size(), 1u);
  EXPECT_EQ(cfg->Previews.previews[0].port, 3007);
  EXPECT_EQ(host.screen.currentStep, 3);
  EXPECT_TRUE(host.screen.steps[2].done);
}

TEST(LaunchStatusBar, TextsOfTheThreeKinds) {
  theme::GradeTables grades;
  theme::SetUserGradeIcon(grades, "zed", "🧙");
  theme::SetUserGradeLabel(grades, "zed", "zed — Apprenti");
  // Left text: grade icon and label, project, the optional conversation title, then branch, joined
  // by " | " with a space at each end.
  EXPECT_EQ(launch::CodeStatusLeft(grades, "zed", "shop", "zed/x", ""), " 🧙 zed — Apprenti | shop | zed/x ");
  EXPECT_EQ(launch::CodeStatusLeft(grades, "zed", "shop", "zed/x", "Fil #1"),
            " 🧙 zed — Apprenti | shop | Fil #1 | zed/x ");
  EXPECT_EQ(launch::AskOnlyStatusLeft(grades, "zed", "shop", "main"), " 🧙 zed — Apprenti | shop | Q&A main ");
  // Automator texts mark the project with a robot and end with "automator" instead of a branch.
  EXPECT_EQ(launch::AutomatorStatusLeft(grades, "zed", "auto1", ""),
            " 🧙 zed — Apprenti | 🤖 auto1 | automator ");
  EXPECT_EQ(launch::AutomatorStatusLeft(grades, "zed", "auto1", "Fil"),
            " 🧙 zed — Apprenti | 🤖 auto1 | Fil | automator ");
  // Unknown to every table: the fallback emoji and the name.
  EXPECT_EQ(launch::AskOnlyStatusLeft(grades, "nobody-here", "shop", "main"), " 🦤 nobody-here | shop | Q&A main ");
}

}  // namespace
