// The scheduled actions screen on a sandboxed registry: list and detail
// keys, pause and activation, test runs through the runner with a fake
// agent, and what the views show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <memory>
#include <set>
#include <span>
#include <thread>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/listing.h"
#include "platform/term/render.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "platform/width.h"
#include "scheduled/runner.h"
#include "scheduled/scheduled.h"
#include "scheduled/testruns.h"
#include "support/screenhost.h"
#include "support/testenv.h"
#include "tui/app.h"
#include "tui/scheduledactions.h"

namespace {

namespace term = platform::term;
using scheduled::Action;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds a registry entry in the one scope and project the screen is opened on, with a daily cron
// at 09:00 and the fake agent's command, so each test sets only id, name, updated_at and pause.
// The list sorts on updated_at, newest first, which makes that field what decides row order.
Action stored(const std::string& id, const std::string& name, const std::string& updatedAt, bool enabled = true) {
  Action a;
  a.id = id;
  a.name = name;
  a.enabled = enabled;
  a.scope = "automator";
  a.project = "veille";
  a.cron = "0 9 * * *";
  a.cli = "codex";
  a.mode = "run";
  a.prompt = "Fais la veille";
  a.created_by = "vasco";
  a.created_at = "2026-01-01T00:00:00Z";
  a.updated_at = updatedAt;
  return a;
}

// Google Test builds a fresh fixture for each test, so the sandbox, the temporary directory, the
// environment overrides and the fake binaries never carry over from one test to the next.
class ScheduledScreen : public ::testing::Test {
 protected:
  // The account's name is what the tests later expect in created_by when the editor opens a new
  // action.
  void SetUp() override {
    env.Set("TMPDIR", locks.path());
    user.name = "vasco";
    user.git_name = "Vasco";
    user.git_email = "vasco@example.com";
  }

  // Three actions of the workspace (newest first: a, b, c) and one of another project.
  void StoreThree() {
    // Four actions are saved, and only three share the screen's scope and project. The fourth is
    // stamped newest, so if it is missing from the lists, that proves the screen filters by
    // project and does not just take the top rows. Gamma is saved paused.
    scheduled::Registry reg;
    reg.actions = {stored("id-a", "Alpha", "2026-01-03T00:00:00Z"), stored("id-b", "Beta", "2026-01-02T00:00:00Z"),
                   stored("id-c", "Gamma", "2026-01-01T00:00:00Z", false)};
    Action other = stored("id-x", "Ailleurs", "2026-01-04T00:00:00Z");
    other.project = "autre";
    reg.actions.push_back(other);
    // An ASSERT inside a void helper returns only from the helper, so a failed save does not stop
    // the calling test by itself.
    ASSERT_TRUE(scheduled::SaveRegistry(reg));
  }

  // Gives the model's row order as names, which is the order the sorting and pausing expectations
  // compare.
  std::vector<std::string> names(const tui::scheduledActionsModel& m) {
    std::vector<std::string> out;
    for (const auto& a : m.actions) out.push_back(a.name);
    return out;
  }

  testenv::Sandbox sb;
  testenv::TempDir locks;
  testenv::ScopedEnv env;
  testenv::FakeBin bin;
  config::Account user;
};

// Each case plays a key sequence on a newly loaded list of three rows. The cursor clamps at both
// ends: "up" on row 0 stays at 0, and four moves down from row 0 stop at row 2. Only q and esc ask
// the caller to go back, and x, e and Q do nothing here.
TEST_F(ScheduledScreen, ListKeys) {
  StoreThree();
  struct Case {
    std::vector<std::string> keys;
    int cursor;
    tui::scheduledMode mode;
    bool back;
  };
  const Case cases[] = {
      {{"up"}, 0, tui::scheduledMode::List, false},
      {{"k"}, 0, tui::scheduledMode::List, false},
      {{"down"}, 1, tui::scheduledMode::List, false},
      {{"j", "j", "j", "down"}, 2, tui::scheduledMode::List, false},
      {{"down", "up"}, 0, tui::scheduledMode::List, false},
      {{"down", "enter"}, 1, tui::scheduledMode::Detail, false},
      {{"n"}, 0, tui::scheduledMode::Edit, false},
      {{"N"}, 0, tui::scheduledMode::Edit, false},
      {{"q"}, 0, tui::scheduledMode::List, true},
      {{"esc"}, 0, tui::scheduledMode::List, true},
      {{"x", "e", "Q"}, 0, tui::scheduledMode::List, false},
  };
  for (const auto& c : cases) {
    // A new host for every case keeps the cursor, mode and sent messages of one case out of the
    // next.
    screentest::Host host(tui::newScheduledActions(nullptr, user, "veille", "automator"));
    term::testing::Driver d(host);
    d.Start();
    // Start has run the load, so the three actions of this project are already here, newest first.
    ASSERT_EQ(names(host.screen), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    for (const auto& k : c.keys) d.Key(k);
    std::string label = testing::PrintToString(c.keys);
    EXPECT_EQ(host.screen.cursor, c.cursor) << label;
    EXPECT_EQ(host.screen.mode, c.mode) << label;
    // Going back is counted as messages sent, not read from the screen's state, because the screen
    // hands it to its caller.
    EXPECT_EQ(d.Count<tui::goBackMsg>(), c.back ? 1u : 0u) << label;
  }
}

// With nothing saved, the header still shows the project in capitals. Enter, space and the test
// keys have no row to act on, and only n opens the editor.
TEST_F(ScheduledScreen, EmptyListOffersOnlyANewAction) {
  screentest::Host host(tui::newScheduledActions(nullptr, user, "veille", "automator"));
  term::testing::Driver d(host);
  d.Start();
  std::string view = d.View();
  EXPECT_THAT(view, HasSubstr("ACTIONS PROGRAMMÉES · VEILLE"));
  EXPECT_THAT(view, HasSubstr("Aucune action programmée"));
  EXPECT_THAT(view, HasSubstr("Appuie sur N pour créer un premier job."));
  for (std::string k : {"enter", " ", "t", "T"}) d.Key(k);
  EXPECT_EQ(host.screen.mode, tui::scheduledMode::List);
  EXPECT_FALSE(host.screen.testing);
  EXPECT_TRUE(host.screen.testMessage.empty());
  // No registry file appears, which shows that none of those keys wrote an empty registry.
  EXPECT_FALSE(testenv::Exists(config::ScheduledActionsPath()));
  d.Key("n");
  EXPECT_EQ(host.screen.mode, tui::scheduledMode::Edit);
  EXPECT_FALSE(host.screen.edit.existing);
  EXPECT_EQ(host.screen.edit.action.scope, "automator");
  EXPECT_EQ(host.screen.edit.action.project, "veille");
  EXPECT_EQ(host.screen.edit.action.created_by, "vasco");
}

// In the first half the clock and random hooks count every read. Pressing n must return a command
// and read neither, so the id and the creation time are made when that command runs and not inside
// update.
TEST_F(ScheduledScreen, ANewActionIsMadeOffTheLoop) {
  int reads = 0;
  platform::SetClockForTest([&reads] {
    ++reads;
    return platform::TimePoint{};
  });
  platform::SetRandomForTest([&reads](std::span<uint8_t>) {
    ++reads;
    return false;
  });
  auto screen = tui::newScheduledActions(nullptr, user, "veille", "automator");
  term::Cmd asked = screen.update(term::KeyMsg{"n"});
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(asked);
  // The hooks are reset before the second half because its commands really draw an id and read the
  // time.
  platform::SetClockForTest({});
  platform::SetRandomForTest({});

  // Two keys before the first answer: the editor opens once, on the first.
  screentest::Host host(tui::newScheduledActions(nullptr, user, "veille", "automator"));
  // With run_commands off, both presses queue a command before either answers, so the screen sees
  // two new-action results.
  term::testing::Driver d(host, {.run_commands = false});
  d.Key("n");
  d.Key("n");
  // Until a command has run, the screen still has no action to edit.
  EXPECT_EQ(host.screen.mode, tui::scheduledMode::List);
  d.RunPending();
  ASSERT_EQ(host.screen.mode, tui::scheduledMode::Edit);
  std::vector<std::string> made;
  // Both commands answer with distinct ids. The editor keeps the first one, so the second answer
  // does not replace an editor already open.
  for (const auto& msg : d.Messages())
    if (const auto* m = msg.as<tui::scheduledNewActionMsg>()) made.push_back(m->action.id);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_NE(made[0], made[1]);
  EXPECT_EQ(host.screen.edit.action.id, made[0]);
  EXPECT_FALSE(host.screen.edit.action.created_at.empty());
  EXPECT_EQ(host.screen.edit.action.created_by, "vasco");
}

// Pausing and resuming rewrite updated_at, so the toggled action moves to the top. The cursor's
// meaning differs by mode: in the list it keeps its index, and in the detail it follows the
// action.
TEST_F(ScheduledScreen, PauseInTheListKeepsTheIndexPauseInTheDetailKeepsTheAction) {
  StoreThree();
  // Every reading of the clock is a minute later, so each change is stamped newest.
  auto clock = std::make_shared<platform::TimePoint>(platform::Now());
  // The shared_ptr lets the copied, non-mutable lambda move one common time point forward, so each
  // toggle is stamped a minute after the one before.
  platform::SetClockForTest([clock] { return *clock += std::chrono::minutes(1); });
  screentest::Host host(tui::newScheduledActions(nullptr, user, "veille", "automator"));
  term::testing::Driver d(host);
  d.Start();
  // Pausing Beta stamps it newest: the list's cursor stays on index 1 (Alpha).
  d.Key("down");
  // Trace: down puts the cursor on Beta at index 1, and the space pauses Beta. Beta's new stamp
  // sorts it first, giving Beta, Alpha, Gamma, and index 1 is now Alpha.
  d.Key(" ");
  EXPECT_EQ(names(host.screen), (std::vector<std::string>{"Beta", "Alpha", "Gamma"}));

  EXPECT_FALSE(host.screen.actions[0].enabled);
  EXPECT_EQ(host.screen.cursor, 1);

  // In the detail the shown action stays the one shown, so a second space
  // undoes the first instead of pausing a neighbour.
  d.Key("down");
  d.Key("enter");
  ASSERT_EQ(host.screen.mode, tui::scheduledMode::Detail);
  EXPECT_EQ(host.screen.actions[2].name, "Gamma");
  d.Key("spacebar");
  EXPECT_EQ(names(host.screen), (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
  EXPECT_EQ(host.screen.cursor, 0);
  EXPECT_TRUE(host.screen.actions[0].enabled);
  EXPECT_THAT(d.View(), HasSubstr("GAMMA"));
  // The second space pauses Gamma again and not Beta, the row that was below it, because the
  // detail follows the action.
  d.Key(" ");
  EXPECT_FALSE(host.screen.actions[host.screen.cursor].enabled);
  EXPECT_EQ(host.screen.actions[host.screen.cursor].name, "Gamma");
  // Alpha was never toggled, so the saved registry still has it enabled.
  EXPECT_TRUE(scheduled::FindAction("id-a")->enabled);
  platform::SetClockForTest(nullptr);
}

// Enter opens the detail of row 0, which is Alpha (id-a). e and E open the editor on that saved
// action. q and esc go back only to the list, with no goBack message, and x is ignored.
TEST_F(ScheduledScreen, DetailKeys) {
  StoreThree();
  struct Case {
    std::vector<std::string> keys;
    tui::scheduledMode mode;
    bool existingEditor;
  };
  const Case cases[] = {
      {{"enter", "e"}, tui::scheduledMode::Edit, true},    {{"enter", "E"}, tui::scheduledMode::Edit, true},
      {{"enter", "q"}, tui::scheduledMode::List, false},   {{"enter", "esc"}, tui::scheduledMode::List, false},
      {{"enter", "x"}, tui::scheduledMode::Detail, false},
  };
  for (const auto& c : cases) {
    screentest::Host host(tui::newScheduledActions(nullptr, user, "veille", "automator"));
    term::testing::Driver d(host);
    d.Start();
    for (const auto& k : c.keys) d.Key(k);
    std::string label = testing::PrintToString(c.keys);
    EXPECT_EQ(host.screen.mode, c.mode) << label;
    EXPECT_EQ(d.Count<tui::goBackMsg>(), 0u) << label;
    if (c.existingEditor) {
      EXPECT_TRUE(host.screen.edit.existing) << label;
      EXPECT_EQ(host.screen.edit.action.id, "id-a") << label;
    }
  }
}

// The registry is emptied while a detail is open. The reload must drop the detail's row, and the
// view falls back to the empty list.
TEST_F(ScheduledScreen, DetailOfAListReloadedEmptyDrawsTheListAndAnyKeyReturnsToIt) {
  StoreThree();
  screentest::Host host(tui::newScheduledActions(nullptr, user, "veille", "automator"));
  term::testing::Driver d(host);
  d.Start();
  d.Key("enter");
  ASSERT_TRUE(scheduled::SaveRegistry({}));
  // The message carries the screen's current request number, so it is accepted as the answer to
  // this opening.
  d.Send(tui::scheduledActionsLoadedMsg{{}, std::nullopt, host.screen.request});
  EXPECT_EQ(host.screen.cursor, 0);
  EXPECT_THAT(d.View(), HasSubstr("Aucune action programmée"));
  // On the empty list, any key just leaves the detail mode: here e reaches the list instead of an
  // editor.
  d.Key("e");
  EXPECT_EQ(host.screen.mode, tui::scheduledMode::List);
}

// Results tagged with any other request number come from an earlier opening of the screen. They
// are ignored whole: no rows, no error and no test message are taken from them.
TEST_F(ScheduledScreen, ResultsOfAnotherOpeningAreDropped) {
  StoreThree();
  screentest::Host host(tui::newScheduledActions(nullptr, user, "veille", "automator"));
  term::testing::Driver d(host);
  d.Start();
  d.Send(tui::scheduledActionsLoadedMsg{{}, platform::Error{"autre page"}, host.screen.request + 1});
  d.Send(tui::scheduledRunDoneMsg{{}, platform::Error{"autre page"}, "id-a", host.screen.request + 1});
  EXPECT_EQ(host.screen.actions.size(), 3u);
  EXPECT_FALSE(host.screen.err);
  EXPECT_TRUE(host.screen.testMessage.empty());
}

TEST_F(ScheduledScreen, LoadAndToggleErrorsAreShownAboveTheList) {
  // Valid JSON of another shape is an error too, not an empty registry.
  for (std::string text : {"{ pas du json", R"({"version": 1, "actions": {"id-a": {"name": "Alpha"}}})"}) {
    // Each text is written over the registry file before a new screen loads it.
    testenv::WriteFile(config::ScheduledActionsPath(), text);
    screentest::Host host(tui::newScheduledActions(nullptr, user, "veille", "automator"));
    term::testing::Driver d(host);
    d.Start();
    EXPECT_TRUE(host.screen.actions.empty());
    EXPECT_THAT(d.View(), HasSubstr("Erreur: " + config::ScheduledActionsPath())) << text;
    EXPECT_THAT(d.View(), HasSubstr("Aucune action programmée"));
    // At 80 columns the error is wrapped, never cut: its end says what is
    // wrong with the file. (Compared without blanks, which the wrapping moves.)
    ASSERT_TRUE(host.screen.err);
    // The raw view is rendered at 80 columns into a string, so the check sees the wrapped lines a
    // terminal of that width would show.
    term::StringSink sink;
    term::Renderer renderer(sink);
    renderer.Resize(80, 24);
    renderer.Render(d.RawView());
    // Wrapping turns blanks into line breaks and adds indents, so removing both from each side
    // tests that every other character of the message is there, in order.
    auto noBlanks = [](std::string s) {
      std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
      return s;
    };
    EXPECT_THAT(noBlanks(screentest::Plain(sink.out)), HasSubstr(noBlanks("Erreur: " + host.screen.err->message)))
        << text;
  }
  // The file still holds the second bad text, so this screen starts out showing that error.
  screentest::Host host(tui::newScheduledActions(nullptr, user, "veille", "automator"));
  term::testing::Driver d(host);
  d.Start();

  // A later load that works clears the error.
  ::unlink(config::ScheduledActionsPath().c_str());  // mended by hand
  StoreThree();
  // The reload is made from the fixed registry and sent with the current request, as a later
  // successful load would arrive.
  d.Send(
      tui::scheduledActionsLoadedMsg{*scheduled::ActionsFor("automator", "veille"), std::nullopt, host.screen.request});
  EXPECT_FALSE(host.screen.err);
  EXPECT_THAT(d.View(), Not(HasSubstr("Erreur: ")));
  // An action gone from the registry since the list was drawn.
  host.screen.actions = {stored("id-gone", "Fantôme", "2026-01-05T00:00:00Z")};
  d.Key(" ");
  EXPECT_EQ(names(host.screen), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_THAT(d.View(), HasSubstr("Erreur: action \"id-gone\" introuvable"));
}

// ---- test runs ------------------------------------------------------------------

TEST_F(ScheduledScreen, TestRunsThePausedActionThroughTheRunnerAndShowsItsRun) {
  StoreThree();
  // The fake agent exits with status 0 and prints one JSON event line.
  bin.Add("codex", 0, "{\"type\":\"turn.completed\"}\n");
  screentest::Host host(tui::newScheduledActions(nullptr, user, "veille", "automator"));
  // Holding commands lets the test step through load, test run and reloads one at a time, and look
  // at the screen between them.
  term::testing::Driver d(host, {.width = 100, .height = 40, .run_commands = false});
  d.Start();
  // This first run of pending commands is the initial list load.
  d.RunPending();
  d.Key("down");
  d.Key("down");  // Gamma, paused
  d.Key("enter");
  // Opening the detail queues the load of its runs.
  d.RunPending();
  d.Key("t");
  // A second test key while one test is pending queues nothing, which leaves the single command
  // counted below.
  d.Key("T");  // one test at a time
  EXPECT_TRUE(host.screen.testing);
  EXPECT_EQ(d.PendingCommands(), 1u);
  EXPECT_THAT(d.View(), HasSubstr("Test en cours..."));
  d.RunPending();
  EXPECT_FALSE(host.screen.testing);
  EXPECT_EQ(host.screen.testMessage, "Test terminé: success");
  // Finishing the test queues a reload of the list and of the runs, and both must run before the
  // new run shows.
  d.RunPending();  // the two reloads
  ASSERT_EQ(host.screen.runs.size(), 1u);
  EXPECT_EQ(host.screen.runs[0].action_id, "id-c");
  EXPECT_EQ(bin.Calls("codex").size(), 1u);
  // Gamma ran last, so it is the first row; the detail follows it and its
  // pause is untouched by the test.
  EXPECT_EQ(host.screen.actions[host.screen.cursor].id, "id-c");
  EXPECT_FALSE(host.screen.actions[host.screen.cursor].enabled);
  std::string view = d.View();
  EXPECT_THAT(view, HasSubstr("Test terminé: success"));
  EXPECT_THAT(view, HasSubstr("Derniers runs"));
  EXPECT_THAT(view, HasSubstr(" ok "));
  EXPECT_THAT(view, HasSubstr("Prochain: -"));
  // Once the run is over, the runner's lock directory has no entries left behind.
  auto entries = platform::fsx::ReadDir(scheduled::lockDir());
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());
}

TEST_F(ScheduledScreen, TestRefusedBeforeItsRunListsNoOtherActionsRuns) {
  StoreThree();
  bin.Add("codex", 0, "ok\n");
  // Beta has a run in the log; Alpha is then removed from the registry.
  ASSERT_FALSE(scheduled::RunActionByID(platform::Context{}, "id-b").error);
  screentest::Host host(tui::newScheduledActions(nullptr, user, "veille", "automator"));
  term::testing::Driver d(host);
  d.Start();
  while (host.screen.actions[host.screen.cursor].id != "id-a") d.Key("down");
  d.Key("enter");
  auto reg = scheduled::LoadRegistry();
  std::erase_if(reg->actions, [](const Action& a) { return a.id == "id-a"; });
  ASSERT_TRUE(scheduled::SaveRegistry(*reg));
  // The test is refused because the action was removed after the detail opened. The reload that
  // follows leaves two rows and no run history.
  d.Key("t");
  EXPECT_EQ(host.screen.testMessage, "Test en erreur");
  EXPECT_TRUE(host.screen.runs.empty());
  EXPECT_EQ(host.screen.actions.size(), 2u);
  EXPECT_THAT(d.View(), Not(HasSubstr("Derniers runs")));
  // The cause outlives the reloads that follow the test, on the list too.
  d.Key("esc");
  EXPECT_THAT(d.View(), HasSubstr("Erreur: action \"id-a\" introuvable"));
}

TEST_F(ScheduledScreen, StoppingTestsEndsTheAgentClosesTheRunAndLeavesNoLock) {
  StoreThree();
  const std::string started = sb.path("agent-started");
  // The fake agent marks that it has started, then sleeps far longer than the test waits, so only
  // a stop can end it.
  bin.Add("codex", 0, "", {}, "touch '" + started + "'; sleep 30");
  screentest::Host host(tui::newScheduledActions(nullptr, user, "veille", "automator"));
  term::testing::Driver d(host, {.run_commands = false});
  d.Start();
  d.RunPending();
  d.Key("t");
  // The command blocks until the run ends: run it off the test's thread.
  std::jthread worker([&] { d.RunPending(); });
  // Ends the run before the worker is joined even when an assertion ends the
  // test early, and takes the stop back for the tests run after this one.
  struct Reopen {
    ~Reopen() {
      (void)scheduled::StopTestRuns();
      scheduled::ReopenTestRunsForTest();
    }
  } reopen;
  // Waiting for the marker makes sure the stop reaches a run whose agent is really alive.
  ASSERT_TRUE(testenv::Eventually([&] { return testenv::Exists(started); }));
  EXPECT_TRUE(scheduled::StopTestRuns());
  worker.join();
  EXPECT_EQ(host.screen.testMessage, "Test en erreur");
  // The stopped run is closed in the log as one error record with the message "interrompu".
  auto runs = scheduled::RecentRuns("id-a", 0);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ((*runs)[0].status, "error");
  EXPECT_EQ((*runs)[0].error, "interrompu");
  auto entries = platform::fsx::ReadDir(scheduled::lockDir());
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());
  // Once stopped, the process starts no more tests.
  d.Key("t");
  d.RunPending();
  EXPECT_EQ(host.screen.testMessage, "Test en erreur");
  EXPECT_EQ(scheduled::RecentRuns("id-a", 0)->size(), 1u);
}

// ---- views ----------------------------------------------------------------------

TEST_F(ScheduledScreen, ViewsShowBadgesLabelsAndCleanedText) {
  // tzset makes the C library read the new TZ value. With it, a run started at 08:30 UTC shows
  // below as 09:30, one hour ahead in December.
  testenv::ScopedEnv tz("TZ", "Europe/Paris");
  ::tzset();
  platform::TimePoint now;
  ASSERT_TRUE(platform::ParseRFC3339("2026-12-12T10:00:00Z", now));
  platform::SetClockForTest([now] { return now; });

  scheduled::Registry reg;
  // The name and the last error carry escape sequences and control bytes. The list keeps their
  // printable remainder but none of the raw escape bytes, and the 200 x's force the error to wrap.
  Action daily = stored("id-a", "Revue\x1b[31m rouge", "2026-01-03T00:00:00Z");
  daily.last_status = "error";
  daily.last_error = "git a échoué\n\x1b]0;titre\x07 " + std::string(200, 'x');
  Action advanced = stored("id-b", "Avancée", "2026-01-02T00:00:00Z");
  // A cron with no guided label shows as "actif" with a raw "Cron:" line in the detail. An
  // unparseable cron shows "cron invalide" as its next start.
  advanced.cron = "*/7 1-3 * * 1";
  advanced.last_status = "success";
  Action broken = stored("id-c", "Cassée", "2026-01-01T00:00:00Z");
  broken.cron = "pas un cron";
  reg.actions = {daily, advanced, broken};
  ASSERT_TRUE(scheduled::SaveRegistry(reg));

  screentest::Host host(tui::newScheduledActions(nullptr, user, "veille", "automator"));
  term::testing::Driver d(host, {.width = 80, .height = 24});
  d.Start();
  std::string raw = d.RawView();
  std::string list = d.View();
  EXPECT_THAT(list, HasSubstr("Périodicité guidée · worktrees isolés · brouillons sans push · automator"));
  EXPECT_THAT(list, HasSubstr("erreur   Revue[31m rouge   codex   run"));
  EXPECT_THAT(list, HasSubstr("Tous les jours à 09:00 · prochain 2026-12-13 10:00 · dernier error"));
  EXPECT_THAT(list, HasSubstr("actif   Avancée"));
  EXPECT_THAT(list, HasSubstr("dernier success"));
  EXPECT_THAT(list, HasSubstr("prochain cron invalide · dernier -"));
  EXPECT_THAT(list, HasSubstr("N Nouvelle"));
  EXPECT_THAT(raw, Not(HasSubstr("\x1b[31m rouge")));

  d.Key("enter");
  scheduled::RunRecord run;
  run.action_id = "id-a";
  // The skipped_overlap status is shortened to "skip". The second record has a start that does not
  // parse and is shown as written.
  run.status = "skipped_overlap";
  run.started_at = "2026-12-12T08:30:00Z";
  scheduled::RunRecord odd = run;
  odd.status = "running";
  odd.started_at = "hier soir";
  odd.error = "boom";
  d.Send(tui::scheduledRunsLoadedMsg{{run, odd}, std::nullopt, host.screen.request});
  std::string detail = d.View();
  EXPECT_THAT(detail, HasSubstr("Statut: actif"));
  EXPECT_THAT(detail, HasSubstr("Périodicité: Tous les jours à 09:00"));
  EXPECT_THAT(detail, Not(HasSubstr("Cron:")));
  EXPECT_THAT(detail, HasSubstr("Agent: codex · run"));
  EXPECT_THAT(detail, HasSubstr("Prochain: 2026-12-13 10:00"));
  EXPECT_THAT(detail, HasSubstr("Worktree: -"));
  std::string flat = detail;
  // Each wrapped piece of the x run starts on a line after a newline and a two-blank indent.
  // Erasing those three characters before each x joins the pieces, so the cause can be checked in
  // one piece.
  for (size_t at; (at = flat.find("\n  x")) != std::string::npos;) flat.erase(at, 3);
  EXPECT_THAT(flat, HasSubstr("]0;titre" + std::string(200, 'x') + "\n")) << "the whole cause, under its label";
  EXPECT_THAT(detail, HasSubstr("Fais la veille"));
  EXPECT_THAT(detail, HasSubstr("skip  12-12 09:30  -"));
  EXPECT_THAT(detail, HasSubstr("running  hier soir  boom"));
  EXPECT_THAT(detail, HasSubstr("E Editer"));
  // No detail line may be wider than the 80-column terminal.
  for (const auto& line : screentest::Lines(detail)) EXPECT_LE(platform::text::RuneCount(line), 80u) << line;
  EXPECT_THAT(d.RawView(), Not(HasSubstr("\x07")));

  d.Key("esc");
  // Down from Alpha reaches Avancée, whose cron has no guided label, so its raw expression is
  // shown.
  d.Key("down");
  d.Key("enter");
  EXPECT_THAT(d.View(), HasSubstr("Cron: */7 1-3 * * 1"));

  // The clock hook and TZ are reset here, with tzset run again, so later tests do not inherit this
  // time zone.
  platform::SetClockForTest(nullptr);
  tz.Set("TZ", "UTC");
  ::tzset();
}

TEST_F(ScheduledScreen, DetailAt80x24KeepsTheActionInViewAndScrollsTheRuns) {
  scheduled::Registry reg;
  Action a = stored("id-a", "Alpha", "2026-01-03T00:00:00Z");
  // A cron with no guided label adds the raw "Cron:" line, which leaves less room for the runs.
  a.cron = "*/7 1-3 * * 1";  // advanced: one more line
  a.last_status = "error";
  a.last_error = "exit status 4";
  a.last_workdir = "/opt/automator/veille";
  reg.actions = {a};
  ASSERT_TRUE(scheduled::SaveRegistry(reg));
  for (int i = 0; i < 6; ++i) {
    scheduled::RunRecord r;
    r.run_id = fmt::format("run-{}", i);
    r.action_id = "id-a";
    r.status = "error";
    // i is the last digit of the day, so the six runs start on six days in a row at the same hour.
    r.started_at = fmt::format("2026-12-1{}T09:00:00Z", i);
    r.error = fmt::format("échec {}", i);
    ASSERT_TRUE(scheduled::AppendRun(r));
  }

  // The whole application's frame, as an 80x24 terminal shows it.
  auto app = tui::NewApp(std::make_shared<config::Config>(), {});
  app.currentUser = user;
  term::testing::Driver d(app, {.width = 80, .height = 24});
  d.Send(term::WindowSizeMsg{80, 24});
  // This opens the page for the project. The driver runs its load commands, so enter then finds
  // Alpha with its six runs.
  d.Send(tui::scheduledActionsMsg{"veille", launch::Kind::Automator});
  d.Key("enter");
  ASSERT_EQ(app.at<tui::PageScheduledActions>().mode, tui::scheduledMode::Detail);
  ASSERT_EQ(app.at<tui::PageScheduledActions>().runs.size(), 6u);
  // Drops the one trailing newline, then checks the frame never has more than 24 lines. Plain
  // gives the text the checks search.
  auto look = [&] {
    std::string frame = app.View();
    if (frame.ends_with('\n')) frame.pop_back();
    EXPECT_LE(platform::text::Split(frame, "\n").size(), 24u) << screentest::Plain(frame);
    return screentest::Plain(frame);
  };
  std::string screen = look();
  for (std::string_view line :
       {"ALPHA", "Statut: actif", "Périodicité: Cron avancé", "Cron: */7 1-3 * * 1", "Agent: codex · run",
        "Prochain: ", "Worktree: /opt/automator/veille", "Dernière erreur: exit status 4", "E Editer"})
    EXPECT_THAT(screen, HasSubstr(line)) << screen;
  // What does not fit under the title is counted, and "down" brings it, the
  // runs last; the title and the keys stay.
  const auto first = screentest::More(screen);
  EXPECT_EQ(first.above, 0);
  EXPECT_GT(first.below, 0);
  std::set<std::string> runs;
  // At most 40 presses, stopping once nothing is counted below. Every run's error must appear on
  // some screen, while the title and the key help stay on each one.
  for (int i = 0; i < 40 && screentest::More(screen).below > 0; ++i) {
    d.Key("down");
    screen = look();
    EXPECT_THAT(screen, HasSubstr("ALPHA"));
    EXPECT_THAT(screen, HasSubstr("E Editer"));
    for (int r = 0; r < 6; ++r)
      if (screen.find(fmt::format("échec {}", r)) != std::string::npos) runs.insert(fmt::format("échec {}", r));
  }
  EXPECT_EQ(runs.size(), 6u);
  // On the last screen is "échec 0", the run appended first with the earliest start, so the runs
  // come after the action's fields.
  EXPECT_THAT(screen, HasSubstr("échec 0")) << screen;
  EXPECT_GT(screentest::More(screen).above, 0);
  EXPECT_EQ(screentest::More(screen).below, 0);
  // Forty presses up are more than enough to return to the top, where nothing is counted above.
  for (int i = 0; i < 40; ++i) d.Key("up");
  screen = look();
  EXPECT_THAT(screen, HasSubstr("Statut: actif"));
  EXPECT_EQ(screentest::More(screen).above, 0);
}

// A last error longer than a line is read whole, on the lines under its
// label, and a path in it goes on after one of its separators, not in the
// middle of a name.
TEST_F(ScheduledScreen, TheLastErrorIsReadWholeUnderItsLabelAt80Columns) {
  // The long path appears twice in the cause, so a wrap must fall between its segments more than
  // once.
  const std::string path = "/opt/projects/.boutique-en-ligne-worktrees/automation-veille-concurrentielle-hebdomadaire";
  const std::string cause = "worktree add: " + path + ": fatal: '" + path + "' already exists";
  scheduled::Registry reg;
  Action a = stored("id-a", "Alpha", "2026-01-03T00:00:00Z");
  a.last_status = "error";
  a.last_error = cause;
  reg.actions = {a};
  ASSERT_TRUE(scheduled::SaveRegistry(reg));
  screentest::Host host(tui::newScheduledActions(nullptr, user, "veille", "automator"));
  term::testing::Driver d(host, {.width = 80, .height = 40});
  d.Start();
  d.Key("enter");
  std::vector<std::string> lines;
  bool in = false;
  // Takes the lines from the label down to the first blank line and removes the two-column indent
  // each one has.
  for (const auto& line : screentest::Lines(d.View())) {
    if (line.starts_with("  Dernière erreur: ")) in = true;
    if (in && line.empty()) break;
    if (in) lines.push_back(line.substr(2));
  }
  ASSERT_GT(lines.size(), 1u);
  // The label and the cause read back whole from the lines, each within the
  // width, each broken at a blank, after a separator or before a '/'.
  const std::string whole = "Dernière erreur: " + cause;
  size_t at = 0;
  for (const auto& line : lines) {
    EXPECT_LE(platform::width::Width(line) + 2, 80) << line;
    while (at < whole.size() && whole[at] == ' ') ++at;
    ASSERT_EQ(whole.compare(at, line.size(), line), 0) << line;
    at += line.size();
    if (at < whole.size()) {
      // A break counts as clean when the next character is a blank or a '/', or when the line ends
      // in one of "/-_:.".
      const bool clean =
          whole[at] == ' ' || whole[at] == '/' || std::string_view("/-_:.").find(line.back()) != std::string_view::npos;
      EXPECT_TRUE(clean) << "broken inside a name: " << line;
    }
  }
  // Reaching the end of the text shows the lines lost nothing and added nothing.
  EXPECT_EQ(at, whole.size());
}

// A long list fits the room it is handed, whatever the terminal's height and
// wherever the cursor, and counts the actions it leaves out.
TEST_F(ScheduledScreen, ALongListFitsItsRoomAndCountsWhatItLeavesOut) {
  auto m = tui::newScheduledActions(nullptr, user, "veille", "automator");
  tui::scheduledActionsLoadedMsg loaded;
  loaded.request = m.request;
  ASSERT_TRUE(platform::ParseRFC3339("2026-12-12T10:00:30Z", loaded.now));
  for (int i = 0; i < 400; ++i) {
    // Every fifth action is paused, starting with Action 0, every third runs every 15 minutes, and
    // every seventh failed last time. All share one stamp, which the row-at-index check below
    // relies on.
    Action a = stored(fmt::format("id-{}", i), fmt::format("Action {}", i), "2026-01-01T00:00:00Z", i % 5 != 0);
    if (i % 3 == 0) a.cron = "*/15 * * * *";
    if (i % 7 == 0) a.last_status = "error";
    loaded.actions.push_back(a);
  }
  m.update(loaded);
  for (int height : {14, 24, 50}) {
    m.resize({100, height});
    // The cursor keeps its place from one height to the next and is walked one key at a time, so
    // each target is reached the way a user reaches it.
    for (int cursor : {0, 2, 199, 396, 399}) {
      SCOPED_TRACE(::testing::Message() << height << " rows, cursor " << cursor);
      while (m.cursor < cursor) m.update(term::KeyMsg{"down"});
      while (m.cursor > cursor) m.update(term::KeyMsg{"up"});
      const std::string view = screentest::Plain(m.view(40, 100));
      EXPECT_LE(screentest::Lines(view).size() - 1, static_cast<size_t>(height));
      EXPECT_THAT(view, HasSubstr("ACTIONS PROGRAMMÉES · VEILLE"));
      EXPECT_THAT(view, HasSubstr("Esc Retour"));
      // The trailing blank keeps "Action 3" from matching "Action 39".
      EXPECT_THAT(view, HasSubstr(fmt::format("Action {} ", cursor)));
      int rows = 0;
      for (const auto& line : screentest::Lines(view)) rows += line.find("Action ") != std::string::npos;
      const auto more = screentest::More(view);
      // Every one of the 400 actions is either drawn as a row or counted above or below it.
      EXPECT_EQ(more.above + rows + more.below, 400);
    }
  }
}

// A row drawn once shows its next start until that start may read
// otherwise, then the new one; a row changed in place is drawn again.
TEST_F(ScheduledScreen, AKeptRowShowsTheNextStartOfTheTimeShown) {
  testenv::ScopedEnv tz("TZ", "UTC");
  ::tzset();
  auto m = tui::newScheduledActions(nullptr, user, "veille", "automator");
  tui::scheduledActionsLoadedMsg loaded;
  loaded.request = m.request;
  // The load carries its own time, 10:00:30 UTC, from which the first next starts are worked out.
  ASSERT_TRUE(platform::ParseRFC3339("2026-12-12T10:00:30Z", loaded.now));
  Action minutely = stored("id-a", "Chaque minute", "2026-01-02T00:00:00Z");
  minutely.cron = "* * * * *";
  Action every = stored("id-b", "Toutes les 90 s", "2026-01-01T00:00:00Z");
  every.cron = "@every 90s";
  // Curseur has the newest stamp, so it takes row 0 and the cursor. The two timed rows are then
  // drawn as plain rows that can be kept from one frame to the next.
  loaded.actions = {stored("id-c", "Curseur", "2026-01-03T00:00:00Z"), minutely, every};
  m.update(loaded);
  m.resize({100, 24});
  auto plain = [&] { return screentest::Plain(m.view(0, 100)); };
  // The time comes with the tick, as the application forwards it.
  auto tick = [&](const char* at) {
    tui::tickMsg t;
    ASSERT_TRUE(platform::ParseRFC3339(at, t.time));
    m.update(t);
  };
  EXPECT_THAT(plain(), HasSubstr("prochain 2026-12-12 10:01"));
  // For the "@every 90s" row: 10:00:30 plus 90 s is 10:02:00.
  EXPECT_THAT(plain(), HasSubstr("prochain 2026-12-12 10:02"));  // 10:00:30 + 90 s
  // At 10:00:59.9 neither shown start has come, so both kept rows read as before.
  tick("2026-12-12T10:00:59.900Z");
  EXPECT_THAT(plain(), HasSubstr("prochain 2026-12-12 10:01 · "));
  EXPECT_THAT(plain(), HasSubstr("prochain 2026-12-12 10:02 · "));
  // At 10:01:00 the minutely start has come, so its row is drawn again and moves on to 10:02. The
  // 90 s row still reads 10:02.
  tick("2026-12-12T10:01:00Z");
  EXPECT_THAT(plain(), Not(HasSubstr("prochain 2026-12-12 10:01 · ")));
  EXPECT_THAT(plain(), HasSubstr("prochain 2026-12-12 10:02 · "));
  // 10:01:29.9 plus 90 s is 10:02:59.9, which still reads 10:02, so that row is kept.
  tick("2026-12-12T10:01:29.900Z");
  EXPECT_THAT(plain(), Not(HasSubstr("prochain 2026-12-12 10:03 · ")));
  // 10:01:30 plus 90 s is 10:03:00, so the row is drawn with the new minute.
  tick("2026-12-12T10:01:30Z");
  EXPECT_THAT(plain(), HasSubstr("prochain 2026-12-12 10:03 · "));  // 10:01:30 + 90 s
  // The row is changed in place without any tick. The view must draw it again, new name and all,
  // and a paused row has no next start.
  m.actions[1].enabled = false;
  m.actions[1].name = "En pause";
  EXPECT_THAT(plain(), HasSubstr("En pause"));
  EXPECT_THAT(plain(), HasSubstr("prochain - · "));
  // TZ is set back to UTC and tzset run again, so later tests keep the same zone the C library
  // reads.
  tz.Set("TZ", "UTC");
  ::tzset();
}

}  // namespace
