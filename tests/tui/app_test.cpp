/*
 * Drives the terminal application model through a test driver that sends messages, presses keys,
 * resizes and advances the tick clock, then reads the page shown, the model's fields, the drawn
 * view and the files written in the sandbox. The start-up, message-routing and ending cases are
 * tables run through parameterised suites; each case carries a name used as the test's name and a
 * setup that puts the model on a page. Most cases start from the AppTest fixture: accounts are
 * written to disk first, then the configuration is loaded and the app is built. Free tests at the
 * end check that screens drop answers stamped with an earlier request's token.
 */
#include "tui/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "agent/cli.h"
#include "config/config.h"
#include "gamification/gamification.h"
#include "git/git.h"
#include "launch/plan.h"
#include "platform/clock.h"
#include "platform/fsx.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "platform/width.h"
#include "preview/preview.h"
#include "support/testenv.h"
#include "theme/theme.h"
#include "tmux/tmux.h"
#include "tui/fixture.h"
#include "tui/mascot.h"

namespace {

using platform::term::KeyMsg;
using platform::term::Msg;
using platform::term::testing::Driver;
using ::testing::HasSubstr;
using tuitest::Acct;
using tuitest::AppTest;

// ---- start-up ------------------------------------------------------------------

struct StartCase {
  std::string name;
  int accounts;            // 0, 1 or 2 accounts: "ana", "bob"
  std::string remembered;  // account remembered for this SSH client, or ""
  tui::Options opts;
  tui::Page wantPage;
  std::string wantUser;  // "" = nobody identified
  bool overSSH = true;   // false: the server's own console, no SSH_CLIENT
};
// Test names in reports, not the bytes of the case.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// Runs each start-up case on a fresh fixture, so the accounts, the remembered account and the
// projects written by one case never reach the next.
class StartUp : public AppTest, public ::testing::WithParamInterface<StartCase> {};

// Builds the accounts from the first two entries, truncated by resize, so a case asking for 0
// accounts writes an empty list and one asking for 1 writes only ana.
TEST_P(StartUp, IdentifiesAndOpensTheStartPage) {
  const auto& c = GetParam();
  std::vector<config::Account> all = {Acct("ana", true, true), Acct("bob", true, true)};
  all.resize(static_cast<size_t>(c.accounts));
  WriteAccounts(all);
  if (!c.remembered.empty()) Remember(c.remembered);
  MakeProject("shop");
  // Clearing SSH_CLIENT makes the app believe it runs on the server's console, where no client
  // address exists to remember an account for.
  if (!c.overSSH) sandbox.env().Set("SSH_CLIENT", std::nullopt);

  // The options are read once, by NewApp and the first Start; later tests show that an option that
  // has acted is cleared from app.opts.
  auto app = tui::NewApp(LoadConfig(), c.opts);
  Driver d(app, {.width = 100});
  d.Start();

  EXPECT_EQ(app.page(), c.wantPage) << tui::PageName(app.page());
  if (c.wantUser.empty()) {
    EXPECT_FALSE(app.currentUser.has_value());
  } else {
    ASSERT_TRUE(app.currentUser.has_value());
    EXPECT_EQ(app.currentUser->name, c.wantUser);
    // Identification remembers the account for this client.
    if (c.overSSH) {
      EXPECT_EQ(testenv::ReadFile(config::LastUserFile("10.1.2.3")), c.wantUser);
    }
  }
  // Start must neither quit nor leave more than one tick waiting: exactly one tick keeps the
  // animation going without doubling its rate.
  EXPECT_FALSE(d.Quit());
  EXPECT_EQ(d.PendingTicks(), 1u);
}

// Builds Options inside a lambda so each table row can set just the one or two fields it needs
// inline, starting from the default-built value.
tui::Options Opt(std::function<void(tui::Options&)> set) {
  tui::Options o;
  set(o);
  return o;
}

// The name generator returns each case's name, so the names must stay unique and made only of
// letters and digits, as gtest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(
    Router, StartUp,
    ::testing::Values(
        StartCase{"NoAccountOpensTheAccountList", 0, "", {}, tui::PageUserSelect, ""},
        StartCase{"NoAccountWithAnOptionStillOpensTheAccountList", 0, "", Opt([](auto& o) { o.Tools = true; }),
                  tui::PageUserSelect, ""},
        StartCase{"OneAccountIsIdentifiedAtOnce", 1, "", {}, tui::PageWelcome, "ana"},
        StartCase{"OneRememberedAccountAsksForConfirmation", 1, "ana", {}, tui::PageSplash, ""},
        StartCase{"TwoAccountsOpenTheAccountList", 2, "", {}, tui::PageUserSelect, ""},
        StartCase{"TwoAccountsOneRememberedAsksForConfirmation", 2, "bob", {}, tui::PageSplash, ""},
        StartCase{"OptionTakesTheRememberedAccount", 2, "bob", Opt([](auto& o) { o.Tools = true; }), tui::PageTools,
                  "bob"},
        // From an address nobody is remembered for, the first account would
        // be anybody's: who it is comes first.
        StartCase{"OptionFromANewAddressAsksWhoItIs", 2, "", Opt([](auto& o) { o.Tools = true; }), tui::PageUserSelect,
                  ""},
        StartCase{"OnboardFromANewAddressAsksWhoItIs", 2, "", Opt([](auto& o) { o.Onboard = true; }),
                  tui::PageUserSelect, ""},
        StartCase{"DirectProjectFromANewAddressAsksWhoItIs", 2, "", Opt([](auto& o) { o.DirectProject = "shop"; }),
                  tui::PageUserSelect, ""},
        StartCase{"OptionOnTheConsoleTakesTheFirstAccount", 2, "", Opt([](auto& o) { o.Tools = true; }), tui::PageTools,
                  "ana", false},
        StartCase{"OnboardOnTheConsoleOpensTheFirstAccountsChecks", 2, "", Opt([](auto& o) { o.Onboard = true; }),
                  tui::PageOnboarding, "ana", false},
        StartCase{"OnboardFromARememberedAddressOpensItsChecks", 2, "bob", Opt([](auto& o) { o.Onboard = true; }),
                  tui::PageOnboarding, "bob"},
        StartCase{"OnboardWithOneAccountOpensItsChecks", 1, "", Opt([](auto& o) { o.Onboard = true; }),
                  tui::PageOnboarding, "ana"},
        StartCase{"TutoOpensTheTutorial", 1, "", Opt([](auto& o) { o.Tutorial = true; }), tui::PageTutorial, "ana"},
        StartCase{"ResumeOpensTheSessions", 1, "ana", Opt([](auto& o) { o.Resume = true; }), tui::PageSessions, "ana"},
        StartCase{"DirectProjectOpensItsBranches", 1, "", Opt([](auto& o) { o.DirectProject = "shop"; }),
                  tui::PageBranches, "ana"},
        StartCase{"DirectProjectAndBranchOpenTheAgentChoice", 1, "", Opt([](auto& o) {
                    // A project and a branch together skip both the project list and the branch
                    // list and open the agent choice for that branch.
                    o.DirectProject = "shop";
                    o.DirectBranch = "ana/login";
                  }),
                  tui::PageCLISelect, "ana"},
        StartCase{"MissingDirectProjectGoesHome", 1, "", Opt([](auto& o) { o.DirectProject = "nope"; }),
                  tui::PageModeSelect, "ana"},
        StartCase{"DirectProjectOutsideTheProjectsRootGoesHome", 1, "", Opt([](auto& o) { o.DirectProject = ".."; }),
                  tui::PageModeSelect, "ana"},
        StartCase{"DirectBranchClimbingOutGoesHome", 1, "", Opt([](auto& o) {
                    // A branch that climbs out of the worktrees with ".." is refused like an
                    // unknown project: the app opens the home page with the account still
                    // identified.
                    o.DirectProject = "shop";
                    o.DirectBranch = "../../x";
                  }),
                  tui::PageModeSelect, "ana"}),
    [](const auto& info) { return info.param.name; });

// From a new address the start option waits for the name: picked on the
// account list, it opens as it would have for a remembered developer, and
// the address is remembered for the next start.
TEST_F(AppTest, TheStartOptionIsFollowedOnceTheDeveloperHasPickedAName) {
  // Two accounts and no remembered address: the start option cannot act yet, since it would
  // otherwise act for whoever is listed first.
  WriteAccounts({Acct("ana", true, true), Acct("bob", true, true)});
  auto app = tui::NewApp(LoadConfig(), Opt([](auto& o) { o.Onboard = true; }));
  Driver d(app, {.width = 100});
  d.Start();
  ASSERT_EQ(app.page(), tui::PageUserSelect);
  // Down then enter picks the second listed account, bob, so the test also proves the option acts
  // for the picked account and not for the first one.
  d.Key("down");
  d.Key("enter");
  ASSERT_EQ(app.page(), tui::PageOnboarding);
  EXPECT_EQ(app.at<tui::PageOnboarding>().user.name, "bob");
  EXPECT_EQ(testenv::ReadFile(config::LastUserFile("10.1.2.3")), "bob");
  // The option is cleared once it has acted, so a later return to the account list cannot replay
  // onboarding.
  EXPECT_FALSE(app.opts.Onboard);
}

// The previous run's session ended before its attach: the page the restart
// opens says so, under the header, until the developer moves on.
TEST_F(AppTest, ASessionEndedBeforeItsAttachIsSaidOnThePageTheRestartOpens) {
  // SessionEnded carries the name of the session that ended, and DirectProject makes the restart
  // open that project's branches, where the notice must appear.
  WriteAccounts({Acct("ana", true, true)});
  MakeProject("shop");
  auto app = tui::NewApp(LoadConfig(), Opt([](auto& o) {
                           o.DirectProject = "shop";
                           o.SessionEnded = "shop-main-ask";
                         }));
  Driver d(app, {.width = 80});
  d.Start();
  ASSERT_EQ(app.page(), tui::PageBranches);
  // The French notice the branches page draws under the header; the text must match exactly,
  // accents included.
  const std::string said = "La session shop-main-ask s'est terminée avant de s'ouvrir";
  EXPECT_THAT(d.View(), HasSubstr(said));
  // Esc leaves the branches page; the notice must not follow onto the next page drawn.
  d.Key("esc");
  ASSERT_NE(app.page(), tui::PageBranches);
  EXPECT_THAT(d.View(), ::testing::Not(HasSubstr(said)));
  // Enter comes back to the branches page; the notice stays gone, so it is shown once per restart
  // and not each time the page is entered.
  d.Key("enter");
  ASSERT_EQ(app.page(), tui::PageBranches);
  EXPECT_THAT(d.View(), ::testing::Not(HasSubstr(said)));
}

// A launched conversation's session ended before its attach: the restart
// (its project and branch, and the session's name) comes back to that
// agent's conversations on the branch, once the history is read, and says
// why there; its notice never puts the French " :" at the start of a line.
TEST_F(AppTest, ALaunchedSessionThatEndedComesBackToItsAgentsConversations) {
  // Each of the three agents gets its own run: a conversation record whose tmux session is the
  // name the launch would give it, saved to disk before the app starts.
  WriteAccounts({Acct("ana", true, true)});
  MakeProject("shop");
  for (const auto cli : {agent::CLI::Claude, agent::CLI::Codex, agent::CLI::OpenCode}) {
    // The id is fixed so the session name is known; the same id is reused for each agent, and each
    // run saves a sessions file holding only that agent's conversation.
    const std::string id = "20260101-000000-abcdef12";
    const std::string session = launch::SessionName(launch::Kind::Code, "shop", "ana/login", cli, id);
    config::SessionsFile sessions;
    config::Conversation c;
    c.id = id;
    c.user = "ana";
    c.project = "shop";
    c.branch = "ana/login";
    c.cli = std::string(agent::Name(cli));
    c.title = "Le panier";
    c.tmux_session = session;
    sessions.conversations.push_back(c);
    ASSERT_TRUE(config::SaveSessions(sessions).has_value());

    // ParseArgs gets the project and branch words the restart is given, and SessionEnded names the
    // session that ended.
    auto options = tui::ParseArgs({"shop", "ana/login"});
    options.SessionEnded = session;
    options.ReadHistory = true;
    // The configuration is loaded without the sessions, so the conversation can only be found by
    // reading the history on disk, which ReadHistory asks for.
    auto app = tui::NewApp(std::make_shared<config::Config>(*config::LoadWithoutSessions()), options);
    Driver d(app, {.width = 80});
    d.Start();
    // The restart must land on the conversation list of the agent that ran the ended session,
    // found from the session's name, with that single conversation listed.
    ASSERT_EQ(app.page(), tui::PageConversation) << session << " " << tui::PageName(app.page());
    EXPECT_EQ(app.at<tui::PageConversation>().cli, cli) << session;
    EXPECT_EQ(app.at<tui::PageConversation>().branch, "ana/login");
    EXPECT_EQ(app.at<tui::PageConversation>().conversations.size(), 1u) << session;
    const std::string said = "La session " + session + " s'est terminée";
    EXPECT_THAT(d.View(), HasSubstr(said));
    // Every width from 30 to 120 columns is drawn; at each, no line may begin, after its indent,
    // with a colon, since French typography puts a space before ":" and a wrap there would strand
    // it.
    for (int width = 30; width <= 120; ++width) {
      d.Resize(width, 40);
      for (const auto& line : platform::text::Split(d.View(), "\n")) {
        const auto at = line.find_first_not_of(' ');
        EXPECT_FALSE(at != std::string::npos && line[at] == ':') << width << "\n" << d.View();
      }
    }
    // Back goes to the agent choice, as after any conversation list.
    d.Key("esc");
    // Leaving the conversation list goes to the agent choice, as from any conversation list, and
    // the notice is dropped.
    EXPECT_EQ(app.page(), tui::PageCLISelect);
    EXPECT_THAT(d.View(), ::testing::Not(HasSubstr(said)));
  }
  // A session of another branch, or no session, leaves the agent to choose.
  for (const std::string ended : {"shop-other-cabcdef12", ""}) {
    // A session name that matches no conversation of this branch, or an empty name, must not guess
    // an agent: the app opens the agent choice as a plain restart would.
    auto options = tui::ParseArgs({"shop", "ana/login"});
    options.SessionEnded = ended;
    auto app = tui::NewApp(LoadConfig(), options);
    Driver d(app);
    d.Start();
    EXPECT_EQ(app.page(), tui::PageCLISelect) << ended;
  }
}

// Checks the work folder a direct branch gets: a feature branch gets its worktree folder, while
// main and master work in the project folder itself.
TEST_F(AppTest, DirectBranchSetsItsWorkFolder) {
  WriteAccounts({Acct("ana")});
  std::string dir = MakeProject("shop");
  for (auto [br, want] : std::vector<std::pair<std::string, std::string>>{
           {"ana/login", git::WorktreeDir(dir, "ana/login")}, {"main", dir}, {"master", dir}}) {
    // Each branch gets a fresh app built from the parsed words, so the direct options of one run
    // cannot leak into the next.
    auto app = tui::NewApp(LoadConfig(), tui::ParseArgs({"shop", br}));
    Driver d(app);
    d.Start();
    EXPECT_EQ(app.page(), tui::PageCLISelect);
    EXPECT_EQ(app.project, "shop");
    EXPECT_EQ(app.projectDir, dir);
    EXPECT_EQ(app.branch, br);
    EXPECT_EQ(app.workDir, want) << br;
    EXPECT_EQ(app.kind, launch::Kind::Code);
    EXPECT_EQ(app.at<tui::PageCLISelect>().project, "shop");
    EXPECT_EQ(app.at<tui::PageCLISelect>().branch, br);
    // Both direct options are cleared once they have acted, so going back to the projects cannot
    // reopen this branch.
    EXPECT_TRUE(app.opts.DirectProject.empty());
    EXPECT_TRUE(app.opts.DirectBranch.empty());
  }
}

// With Onboard and Tools both set, onboarding opens; only the option that acted is cleared, Tools
// stays set and is not followed.
TEST_F(AppTest, OnlyTheFirstStartOptionActs) {
  WriteAccounts({Acct("ana")});
  tui::Options o;
  o.Onboard = true;
  o.Tools = true;
  auto app = tui::NewApp(LoadConfig(), o);
  Driver d(app);
  d.Start();
  EXPECT_EQ(app.page(), tui::PageOnboarding);
  EXPECT_FALSE(app.opts.Onboard);
  EXPECT_TRUE(app.opts.Tools);
}

// Bob is remembered for this client and Tools is set, so the start takes bob at once, as the
// startup table's OptionTakesTheRememberedAccount case also checks.
TEST_F(AppTest, StartIsLoggedWithTheOptionsByName) {
  WriteAccounts({Acct("ana"), Acct("bob")});
  Remember("bob");
  tui::Options o;
  o.Tools = true;
  auto app = tui::NewApp(LoadConfig(), o);
  Driver d(app);
  d.Start();
  // The debug log line lists every option by name with its value, the number of accounts and
  // whether a remembered account was found for the client.
  std::string log = testenv::ReadFile(config::DebugLogPath());
  EXPECT_THAT(log, HasSubstr("NewApp: accounts=2 detectedUser=true opts={DirectProject: DirectBranch: Resume:false "
                             "Tools:true Tutorial:false Onboard:false}\n"));
  EXPECT_THAT(log, HasSubstr("userIdentified: bob welcomed=false tutorial=false\n"));
  // Each log line starts with the "[tui]" tag and a two-digit hours, minutes and seconds time
  // before the message.
  EXPECT_THAT(log, ::testing::ContainsRegex(R"(\[tui\] [0-9]{2}:[0-9]{2}:[0-9]{2} NewApp: )"));
}

// With one account the start identifies ana at once; the grade the app holds for her must give the
// label "ana — <grade name>" and the grade's icon.
TEST_F(AppTest, IdentificationSetsTheGradeOfTheAccount) {
  WriteAccounts({Acct("ana")});
  auto app = tui::NewApp(LoadConfig(), {});
  Driver d(app);
  d.Start();
  auto grade = gamification::GetGrade("ana");
  EXPECT_EQ(theme::UserGradeLabel(app.grades, "ana"), "ana — " + grade.name);
  EXPECT_EQ(theme::UserEmoji(app.grades, "ana"), grade.icon);
}

// Two applications in one process each draw accounts with the grades they
// identified themselves, never with the other's.
TEST_F(AppTest, ApplicationsInOneProcessKeepTheirOwnGrades) {
  // Two apps built in one process from the same accounts, to show the grades each holds are its
  // own.
  WriteAccounts({Acct("ana"), Acct("bob")});
  const std::string anaIcon = gamification::GetGrade("ana").icon;
  // The test only proves something if ana's real icon differs from the default emoji, so it stops
  // here if they match.
  ASSERT_NE(anaIcon, "🦤");
  auto first = tui::NewApp(LoadConfig(), {});
  Driver d1(first, {.width = 90});
  d1.Start();
  ASSERT_EQ(first.page(), tui::PageUserSelect);
  // Enter picks the first listed account, ana; her welcome page shows her grade icon.
  d1.Key("enter");
  ASSERT_EQ(first.page(), tui::PageWelcome);
  EXPECT_EQ(first.at<tui::PageWelcome>().userEmoji, anaIcon);

  auto second = tui::NewApp(LoadConfig(), {});
  Driver d2(second, {.width = 90});
  d2.Start();
  // The first remembered ana for this client; nobody is identified here yet,
  // so she is greeted and listed with the default emoji, not her grade icon.
  ASSERT_EQ(second.page(), tui::PageSplash);
  EXPECT_THAT(platform::width::StripAnsi(d2.View()), HasSubstr("\n  🦤 🧙 "));
  // "n" declines the remembered account and opens the account list, where ana is still drawn with
  // the default emoji in this app.
  d2.Key("n");
  ASSERT_EQ(second.page(), tui::PageUserSelect);
  EXPECT_THAT(platform::width::StripAnsi(d2.View()), HasSubstr(" 🦤 ana"));
  // Down then enter picks bob in the second app; ana was never identified there, so the second app
  // still has no grade for her, and the first app has none for bob.
  d2.Key("down");
  d2.Key("enter");
  ASSERT_EQ(second.page(), tui::PageWelcome);
  EXPECT_EQ(theme::UserEmoji(second.grades, "ana"), "🦤");
  EXPECT_EQ(theme::UserGradeLabel(second.grades, "ana"), "ana");
  EXPECT_EQ(theme::UserEmoji(first.grades, "bob"), "🦤");
  EXPECT_EQ(theme::UserGradeLabel(first.grades, "bob"), "bob");
  // The first app's welcome page keeps ana's icon after the second app has identified someone.
  EXPECT_EQ(first.at<tui::PageWelcome>().userEmoji, anaIcon);
}

// ---- messages to pages ------------------------------------------------------------

struct RouteCase {
  std::string name;
  std::function<void(tui::AppModel&)> setup;
  Msg msg;
  tui::Page want;
  std::function<void(const tui::AppModel&)> check;
};
// Test names in reports, not the bytes of the case.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

// Each routing case gets a fresh fixture and an app already identified as ana.
class Route : public AppTest, public ::testing::WithParamInterface<RouteCase> {};

// An identified app on the given page, with a code project chosen.
tui::AppModel Ready(tui::ConfigPtr cfg, tui::Page page) {
  // An app built with default options, then set by hand: identified as ana, shown on the given
  // page, in code mode on shop's ana/login branch. The folder /projects/shop is only stored and
  // never made on disk here.
  auto app = tui::NewApp(std::move(cfg), {});
  app.currentUser = Acct("ana", true, true);
  app.show(page);
  app.kind = launch::Kind::Code;
  app.project = "shop";
  app.projectDir = "/projects/shop";
  app.branch = "ana/login";
  return app;
}

// Sends the case's one message to an app first shown on the home page, or on the page the case's
// setup shows, then checks the page reached. No routed message may quit or leave a result.
TEST_P(Route, LeadsToItsPage) {
  const auto& c = GetParam();
  WriteAccounts({Acct("ana", true, true)});
  auto app = Ready(LoadConfig(), tui::PageModeSelect);
  if (c.setup) c.setup(app);
  Driver d(app);
  d.Send(c.msg);
  EXPECT_EQ(app.page(), c.want) << tui::PageName(app.page());
  EXPECT_FALSE(d.Quit());
  EXPECT_FALSE(app.Result.has_value());
  if (c.check) c.check(app);
}

// Setup that only changes the page shown, leaving the code mode Ready set.
auto On(tui::Page p) {
  return [p](tui::AppModel& a) { a.show(p); };
}
// Setup that shows the page in Automator mode, so cases can check that a page reached from a
// workspace behaves unlike one reached from a project.
auto OnAutomator(tui::Page p) {
  return [p](tui::AppModel& a) {
    a.show(p);
    a.kind = launch::Kind::Automator;
  };
}
// What going home must leave: no mode chosen and the home cursor on its first entry.
auto HomeState = [](const tui::AppModel& a) {
  EXPECT_FALSE(a.kind.has_value());
  EXPECT_EQ(a.at<tui::PageModeSelect>().cursor, 0);
};

INSTANTIATE_TEST_SUITE_P(
    Router, Route,
    ::
        testing::Values(RouteCase{"GoToUserSelect",
                                  On(tui::PageSplash),
                                  tui::goToUserSelectMsg{},
                                  tui::PageUserSelect,
                                  {}},
                        RouteCase{"ModeCode",
                                  {},
                                  tui::modeChosenMsg{launch::Kind::Code},
                                  tui::PageProjects,
                                  [](const tui::AppModel& a) {
                                    // Choosing code mode records the mode and hands the identified
                                    // account to the projects page it opens.
                                    EXPECT_EQ(a.kind, launch::Kind::Code);
                                    EXPECT_EQ(a.at<tui::PageProjects>().currentUser.name, "ana");
                                  }},
                        RouteCase{"ModeAutomator",
                                  {},
                                  tui::modeChosenMsg{launch::Kind::Automator},
                                  tui::PageAutomatorList,
                                  [](const tui::AppModel& a) { EXPECT_EQ(a.kind, launch::Kind::Automator); }},
                        RouteCase{"ProjectChosen", OnAutomator(tui::PageProjects),
                                  tui::projectChosenMsg{"blog", "/p/blog"}, tui::PageBranches,
                                  [](const tui::AppModel& a) {
                                    // A project chosen while in Automator mode switches the app
                                    // back to code mode; the branches page gets the project folder
                                    // and the account.
                                    EXPECT_EQ(a.kind, launch::Kind::Code);
                                    EXPECT_EQ(a.project, "blog");
                                    EXPECT_EQ(a.projectDir, "/p/blog");
                                    EXPECT_EQ(a.at<tui::PageBranches>().projectDir, "/p/blog");
                                    EXPECT_EQ(a.at<tui::PageBranches>().currentUser.name, "ana");
                                  }},
                        RouteCase{"BranchChosenAskOnly", On(tui::PageBranches),
                                  tui::branchChosenMsg{"main", "/projects/shop", true}, tui::PageLaunching,
                                  [](const tui::AppModel& a) {
                                    // The branch message's third field asks for an ask-only
                                    // launch: the launch page opens at once with Claude as the
                                    // agent and no resume.
                                    EXPECT_EQ(a.kind, launch::Kind::AskOnly);
                                    EXPECT_FALSE(a.resume);
                                    EXPECT_EQ(a.cli, agent::CLI::Claude);
                                    EXPECT_TRUE(a.at<tui::PageLaunching>().plan.kind == launch::Kind::AskOnly);
                                    EXPECT_EQ(a.at<tui::PageLaunching>().plan.branch, "main");
                                    // The plan takes the colour the app holds for its session, so
                                    // the launch uses the same colour as the app.
                                    EXPECT_EQ(a.at<tui::PageLaunching>().plan.color, a.color);
                                  }},
                        RouteCase{"BranchChosen", On(tui::PageBranchInput),
                                  tui::branchChosenMsg{"ana/x", "/wt/ana-x", false}, tui::PageCLISelect,
                                  [](const tui::AppModel& a) {
                                    // A branch from the branch-input page records its worktree
                                    // folder as the work folder and opens the agent choice with
                                    // its cursor on the first agent.
                                    EXPECT_EQ(a.branch, "ana/x");
                                    EXPECT_EQ(a.workDir, "/wt/ana-x");
                                    EXPECT_EQ(a.kind, launch::Kind::Code);
                                    EXPECT_EQ(a.at<tui::PageCLISelect>().branch, "ana/x");
                                    EXPECT_EQ(a.at<tui::PageCLISelect>().cursor, 0);
                                  }},
                        RouteCase{"GoToBranchInput", On(tui::PageBranches), tui::goToBranchInputMsg{},
                                  tui::PageBranchInput,
                                  [](const tui::AppModel& a) {
                                    // The branch-input page opens with the account's name and a
                                    // slash as the branch prefix, for the current project.
                                    EXPECT_EQ(a.at<tui::PageBranchInput>().prefix, "ana/");
                                    EXPECT_EQ(a.at<tui::PageBranchInput>().project, "shop");
                                  }},
                        RouteCase{"BranchInputCancel",
                                  On(tui::PageBranchInput),
                                  tui::branchInputCancelMsg{},
                                  tui::PageBranches,
                                  {}},
                        RouteCase{"CliChosen", On(tui::PageCLISelect), tui::cliChosenMsg{agent::CLI::Codex},
                                  tui::PageConversation,
                                  [](const tui::AppModel& a) {
                                    // The chosen agent is recorded on the app and handed to the
                                    // conversation page, whose agent name is "codex".
                                    EXPECT_EQ(a.cli, agent::CLI::Codex);
                                    EXPECT_EQ(agent::Name(a.at<tui::PageConversation>().cli), "codex");
                                    EXPECT_EQ(a.at<tui::PageConversation>().branch, "ana/login");
                                  }},
                        RouteCase{"CliChosenReplacesAnEarlierChoice",
                                  [](tui::AppModel& a) {
                                    // An agent already chosen before; the new choice must replace
                                    // it, not be kept beside it.
                                    a.show(tui::PageCLISelect);
                                    a.cli = agent::CLI::Codex;
                                  },
                                  tui::cliChosenMsg{agent::CLI::Claude}, tui::PageConversation,
                                  [](const tui::AppModel& a) {
                                    EXPECT_EQ(a.cli, agent::CLI::Claude);
                                    EXPECT_EQ(agent::Name(a.at<tui::PageConversation>().cli), "claude");
                                  }},
                        RouteCase{"AutomatorChosen", OnAutomator(tui::PageAutomatorList),
                                  tui::automatorChosenMsg{"ops", "/auto/ops"}, tui::PageCLISelect,
                                  [](const tui::AppModel& a) {
                                    // A workspace has no branch of its own: its folder is both
                                    // project and work folder, and its branch is the fixed
                                    // "automator".
                                    EXPECT_EQ(a.kind, launch::Kind::Automator);
                                    EXPECT_EQ(a.project, "ops");
                                    EXPECT_EQ(a.projectDir, "/auto/ops");
                                    EXPECT_EQ(a.workDir, "/auto/ops");
                                    EXPECT_EQ(a.branch, "automator");
                                    EXPECT_EQ(a.at<tui::PageCLISelect>().branch, "automator");
                                  }},
                        RouteCase{"AutomatorCreate",
                                  OnAutomator(tui::PageAutomatorList),
                                  tui::automatorCreateMsg{},
                                  tui::PageAutomatorCreate,
                                  {}},
                        RouteCase{"AutomatorCreateCancel",
                                  OnAutomator(tui::PageAutomatorCreate),
                                  tui::automatorCreateCancelMsg{},
                                  tui::PageAutomatorList,
                                  {}},
                        RouteCase{"ProjectSkillsOfAProject", On(tui::PageProjects),
                                  tui::projectSkillsMsg{"blog", false}, tui::PageProjectSkills,
                                  [](const tui::AppModel& a) {
                                    // The skills of a project switch to code mode and use the
                                    // project's name as the settings key, labelled as a code
                                    // project.
                                    EXPECT_EQ(a.kind, launch::Kind::Code);
                                    EXPECT_EQ(a.project, "blog");
                                    EXPECT_EQ(a.at<tui::PageProjectSkills>().settingsKey, "blog");
                                    EXPECT_EQ(a.at<tui::PageProjectSkills>().contextLabel, "projet Code");
                                  }},
                        RouteCase{"ProjectSkillsOfAWorkspace", On(tui::PageAutomatorList),
                                  tui::projectSkillsMsg{"ops", true}, tui::PageProjectSkills,
                                  [](const tui::AppModel& a) {
                                    // The skills of a workspace keep Automator mode and use
                                    // "automator:" plus the workspace name as the settings key, so
                                    // a project and a workspace with one name never share
                                    // settings.
                                    EXPECT_EQ(a.kind, launch::Kind::Automator);
                                    EXPECT_EQ(a.at<tui::PageProjectSkills>().settingsKey, "automator:ops");
                                    EXPECT_EQ(a.at<tui::PageProjectSkills>().contextLabel, "workspace Automator");
                                  }},
                        RouteCase{"ScheduledActionsOfAProject", OnAutomator(tui::PageProjects),
                                  tui::scheduledActionsMsg{"blog", launch::Kind::Code}, tui::PageScheduledActions,
                                  [](const tui::AppModel& a) {
                                    // Scheduled actions asked for on a code project switch an
                                    // Automator app back to code mode and use the "code" scope.
                                    EXPECT_EQ(a.kind, launch::Kind::Code);
                                    EXPECT_EQ(a.at<tui::PageScheduledActions>().scope, "code");
                                  }},
                        RouteCase{"ScheduledActions", On(tui::PageAutomatorList),
                                  tui::scheduledActionsMsg{"ops", launch::Kind::Automator}, tui::PageScheduledActions,
                                  [](const tui::AppModel& a) {
                                    // Scheduled actions of a workspace keep Automator mode, record
                                    // the workspace as the project and use the "automator" scope.
                                    EXPECT_EQ(a.kind, launch::Kind::Automator);
                                    EXPECT_EQ(a.project, "ops");
                                    EXPECT_EQ(a.at<tui::PageScheduledActions>().scope, "automator");
                                  }},
                        RouteCase{"ToolDetail", On(tui::PageTools),
                                  tui::toolDetailMsg{{"s1", "Seo", "d", "skill", 4.5}}, tui::PageToolDetail,
                                  [](const tui::AppModel& a) { EXPECT_EQ(a.at<tui::PageToolDetail>().item.id, "s1"); }},
                        RouteCase{
                            "ToolDetailExit", On(tui::PageToolDetail), tui::toolDetailExitMsg{}, tui::PageTools, {}},
                        RouteCase{"ArchibaldArchives",
                                  On(tui::PageTools),
                                  tui::archibaldArchivesMsg{},
                                  tui::PageArchibald,
                                  {}},
                        RouteCase{"ArchibaldExit", On(tui::PageArchibald), tui::archibaldExitMsg{}, tui::PageTools, {}},
                        RouteCase{"ToolRateChangesNothing", On(tui::PageTools), tui::toolRateMsg{}, tui::PageTools, {}},
                        RouteCase{"GithubKeyGenKeepsThePage",
                                  On(tui::PageProjects),
                                  tui::githubKeyGenMsg{"ssh-ed25519 AAA", {}},
                                  tui::PageProjects,
                                  {}},
                        RouteCase{"OnboardingExit", OnAutomator(tui::PageOnboarding), tui::onboardingExitMsg{},
                                  tui::PageModeSelect, HomeState},
                        RouteCase{"PreviewsExit", On(tui::PagePreviews), tui::previewsExitMsg{}, tui::PageModeSelect,
                                  HomeState},
                        RouteCase{"StatsExit", On(tui::PageStats), tui::statsExitMsg{}, tui::PageModeSelect, HomeState},
                        RouteCase{"ToolsExit", On(tui::PageTools), tui::toolsExitMsg{}, tui::PageModeSelect, HomeState},
                        RouteCase{"SessionNew", On(tui::PageSessions),
                                  tui::sessionChosenMsg{tui::sessionAction::New, ""}, tui::PageModeSelect, HomeState},
                        RouteCase{"SessionStats", On(tui::PageProjects),
                                  tui::sessionChosenMsg{tui::sessionAction::Stats, ""}, tui::PageStats,
                                  [](const tui::AppModel& a) { EXPECT_EQ(a.at<tui::PageStats>().userName, "ana"); }},
                        RouteCase{"SessionTools",
                                  On(tui::PageSessions),
                                  tui::sessionChosenMsg{tui::sessionAction::Tools, ""},
                                  tui::PageTools,
                                  {}},
                        RouteCase{
                            "SessionOnboard", On(tui::PageSessions),
                            tui::sessionChosenMsg{tui::sessionAction::Onboard, ""}, tui::PageOnboarding,
                            [](const tui::AppModel& a) { EXPECT_EQ(a.at<tui::PageOnboarding>().user.name, "ana"); }},
                        RouteCase{"SessionPreviews",
                                  On(tui::PageSessions),
                                  tui::sessionChosenMsg{tui::sessionAction::Previews, ""},
                                  tui::PagePreviews,
                                  {}},
                        RouteCase{"SessionSessions",
                                  On(tui::PageProjects),
                                  tui::sessionChosenMsg{tui::sessionAction::Sessions, ""},
                                  tui::PageSessions,
                                  {}},
                        RouteCase{"SessionUnknownChangesNothing",
                                  On(tui::PageSessions),
                                  tui::sessionChosenMsg{static_cast<tui::sessionAction>(99), ""},
                                  tui::PageSessions,
                                  {}},
                        RouteCase{"BackFromSessions", On(tui::PageSessions), tui::goBackMsg{}, tui::PageModeSelect,
                                  HomeState},
                        RouteCase{"BackFromAutomatorList", OnAutomator(tui::PageAutomatorList), tui::goBackMsg{},
                                  tui::PageModeSelect, HomeState},
                        RouteCase{"BackFromAutomatorCreate",
                                  OnAutomator(tui::PageAutomatorCreate),
                                  tui::goBackMsg{},
                                  tui::PageAutomatorList,
                                  {}},
                        RouteCase{"BackFromWorkspaceSkills",
                                  OnAutomator(tui::PageProjectSkills),
                                  tui::goBackMsg{},
                                  tui::PageAutomatorList,
                                  {}},
                        RouteCase{"BackFromProjectSkills",
                                  On(tui::PageProjectSkills),
                                  tui::goBackMsg{},
                                  tui::PageProjects,
                                  {}},
                        RouteCase{"BackFromWorkspaceActions",
                                  OnAutomator(tui::PageScheduledActions),
                                  tui::goBackMsg{},
                                  tui::PageAutomatorList,
                                  {}},
                        RouteCase{"BackFromProjectActions",
                                  On(tui::PageScheduledActions),
                                  tui::goBackMsg{},
                                  tui::PageProjects,
                                  {}},
                        RouteCase{"BackFromBranches", On(tui::PageBranches), tui::goBackMsg{}, tui::PageProjects, {}},
                        RouteCase{"BackFromBranchInput", On(tui::PageBranchInput), tui::goBackMsg{}, tui::PageBranches,
                                  [](const tui::AppModel& a) { EXPECT_EQ(a.at<tui::PageBranches>().project, "shop"); }},
                        RouteCase{"BackFromWorkspaceAgentChoice",
                                  OnAutomator(tui::PageCLISelect),
                                  tui::goBackMsg{},
                                  tui::PageAutomatorList,
                                  {}},
                        RouteCase{
                            "BackFromAgentChoice", On(tui::PageCLISelect), tui::goBackMsg{}, tui::PageBranches, {}},
                        RouteCase{"BackFromConversation", [](tui::AppModel& a) { a.show(tui::PageConversation); },
                                  tui::goBackMsg{}, tui::PageCLISelect,
                                  [](const tui::AppModel& a) {
                                    // Back from a conversation list reopens the agent choice for
                                    // the same project and branch, with its cursor reset to the
                                    // first agent.
                                    EXPECT_EQ(a.at<tui::PageCLISelect>().cursor, 0);
                                    EXPECT_EQ(a.at<tui::PageCLISelect>().project, "shop");
                                    EXPECT_EQ(a.at<tui::PageCLISelect>().branch, "ana/login");
                                  }},
                        RouteCase{"BackFromAPageWithoutBackChangesNothing",
                                  On(tui::PageTools),
                                  tui::goBackMsg{},
                                  tui::PageTools,
                                  {}},
                        RouteCase{"WindowSizeChangesNoPage", On(tui::PageBranches),
                                  platform::term::WindowSizeMsg{133, 40}, tui::PageBranches,
                                  [](const tui::AppModel& a) { EXPECT_EQ(a.width, 133); }}),
    [](const auto& info) { return info.param.name; });

// The one way a page learns its room: the application hands the page shown
// the rows between the header and the mascot strip in Update, when the size
// or the page changes; a page without a strip has them too.
TEST_F(AppTest, ThePageShownIsHandedItsRoomWhenTheSizeOrThePageChanges) {
  // The sessions page starts with an empty room and receives one only when the driver's resize
  // reaches Update.
  WriteAccounts({Acct("ana", true, true)});
  auto app = Ready(LoadConfig(), tui::PageSessions);
  EXPECT_EQ(app.at<tui::PageSessions>().room, (tui::pageRoom{}));
  Driver d(app);
  // 24 rows less the four rows of the header leave 20 for the sessions page, a page drawn without
  // the mascot strip.
  d.Resize(80, 24);
  // The header: a blank line, the title, the grade line and the rule.
  EXPECT_EQ(app.at<tui::PageSessions>().room, (tui::pageRoom{80, 20}));
  // Moving to another page hands that page its room at once, without waiting for another resize.
  d.Send(tui::sessionChosenMsg{tui::sessionAction::Tools, ""});
  ASSERT_EQ(app.page(), tui::PageTools);
  // And the mascot's strip, a blank line and its quote.
  EXPECT_EQ(app.at<tui::PageTools>().room, (tui::pageRoom{80, 18}));
  d.Resize(120, 40);
  EXPECT_EQ(app.at<tui::PageTools>().room, (tui::pageRoom{120, 34}));
}

// Leaving home for Automator with the cursor on the second entry, then going back, must put the
// cursor on the first entry again.
TEST_F(AppTest, ReturningHomeAfterAutomatorPutsTheCursorOnCode) {
  WriteAccounts({Acct("ana", true, true)});
  auto app = Ready(LoadConfig(), tui::PageModeSelect);
  app.at<tui::PageModeSelect>().cursor = 1;
  Driver d(app);
  d.Send(tui::modeChosenMsg{launch::Kind::Automator});
  d.Send(tui::goBackMsg{});
  EXPECT_EQ(app.page(), tui::PageModeSelect);
  EXPECT_EQ(app.at<tui::PageModeSelect>().cursor, 0);
}

// Back on the home page has nowhere to go, so the app quits, with no result for the caller to act
// on.
TEST_F(AppTest, BackOnHomeQuitsWithoutResult) {
  WriteAccounts({Acct("ana", true, true)});
  auto app = Ready(LoadConfig(), tui::PageModeSelect);
  Driver d(app);
  d.Send(tui::goBackMsg{});
  EXPECT_TRUE(d.Quit());
  EXPECT_FALSE(app.Result.has_value());
}

// The sessions page's quit action ends the app with no result, like back on the home page.
TEST_F(AppTest, SessionQuitEndsWithoutResult) {
  WriteAccounts({Acct("ana", true, true)});
  auto app = Ready(LoadConfig(), tui::PageSessions);
  Driver d(app);
  d.Send(tui::sessionChosenMsg{tui::sessionAction::Quit, ""});
  EXPECT_TRUE(d.Quit());
  EXPECT_FALSE(app.Result.has_value());
}

// 1000 marks the quote index as unset by a draw: entering the projects page must draw a new index
// below 100, while coming back to it must keep the marked value.
TEST_F(AppTest, MascotQuoteIsDrawnAgainOnEnteringButNotOnBack) {
  WriteAccounts({Acct("ana", true, true)});
  auto app = Ready(LoadConfig(), tui::PageModeSelect);
  Driver d(app);
  app.mascotQuote["projects"] = 1000;
  d.Send(tui::modeChosenMsg{launch::Kind::Code});
  EXPECT_LT(app.mascotQuote["projects"], 100);

  d.Send(tui::projectChosenMsg{"shop", "/projects/shop"});
  app.mascotQuote["projects"] = 1000;
  d.Send(tui::goBackMsg{});
  EXPECT_EQ(app.page(), tui::PageProjects);
  EXPECT_EQ(app.mascotQuote["projects"], 1000);
}

// ---- ctrl+c, ticks ---------------------------------------------------------------

TEST_F(AppTest, CtrlCQuitsOnEveryPageWithoutResult) {
  // Every page index from zero up to the page count is tried; ctrl+c quits from each with no
  // result and leaves the page as it was.
  WriteAccounts({Acct("ana", true, true)});
  for (int p = 0; p < tui::kPageCount; ++p) {
    auto app = Ready(LoadConfig(), static_cast<tui::Page>(p));
    Driver d(app);
    d.Key("ctrl+c");
    EXPECT_TRUE(d.Quit()) << tui::PageName(app.page());
    EXPECT_FALSE(app.Result.has_value());
    EXPECT_EQ(app.page(), p);
  }
}

// Tools is set so the start opens the tools page at once with ana identified; the rainbow offset
// starts at zero.
TEST_F(AppTest, TickAdvancesTheRainbowAndNeverStops) {
  WriteAccounts({Acct("ana", true, true)});
  tui::Options o;
  o.Tools = true;
  auto app = tui::NewApp(LoadConfig(), o);
  Driver d(app);
  d.Start();
  EXPECT_EQ(app.rainbowOffset, 0);
  // One tick every 100 ms adds 10 to the offset: 100 ms gives 10, 3500 ms more gives 36 ticks in
  // all and 360 wraps to 0, and 300 ms more gives 30.
  d.Advance(std::chrono::milliseconds(100));
  EXPECT_EQ(app.rainbowOffset, 10);
  d.Advance(std::chrono::milliseconds(3500));
  EXPECT_EQ(app.rainbowOffset, 0);  // 36 ticks: a full turn
  d.Advance(std::chrono::milliseconds(300));
  EXPECT_EQ(app.rainbowOffset, 30);
  // After 39 ticks, one for each 100 ms of the 3900 ms advanced, exactly one tick is still
  // waiting: each tick schedules only the next.
  EXPECT_EQ(d.PendingTicks(), 1u);
  EXPECT_EQ(d.Count<tui::tickMsg>(), 39u);
}

TEST_F(AppTest, TickReachesOnlyTheAnimatedPages) {
  // Each animated page counts the ticks it receives while shown: 3 for 300 ms on the welcome page,
  // then 2 and 1 on the tutorial and celebration pages.
  WriteAccounts({Acct("ana", true, true)});
  auto app = tui::NewApp(LoadConfig(), {});
  Driver d(app);
  d.Start();  // one account: identified, welcome shown
  ASSERT_EQ(app.page(), tui::PageWelcome);
  d.Advance(std::chrono::milliseconds(300));
  EXPECT_EQ(app.at<tui::PageWelcome>().tickCount, 3);

  app.show(tui::PageTutorial);
  d.Advance(std::chrono::milliseconds(200));
  EXPECT_EQ(app.at<tui::PageTutorial>().tickCount, 2);
  app.show(tui::PageCelebration);
  d.Advance(std::chrono::milliseconds(100));
  EXPECT_EQ(app.at<tui::PageCelebration>().tickCount, 1);

  // The pages left behind no longer exist: the beat only moves the colours.
  app.show(tui::PageTools);
  // The offset counts every tick from the start, whichever page received it: 300, 200, 100 and 500
  // ms are 11 ticks, so the offset is 110.
  d.Advance(std::chrono::milliseconds(500));
  EXPECT_EQ(app.page(), tui::PageTools);
  EXPECT_EQ(app.rainbowOffset, 110);
}

// ---- first-run chain -----------------------------------------------------------------

TEST_F(AppTest, FirstWelcomeSetsOnlyTheWelcomedFlagOnDisk) {
  // Built with ana and bob not yet welcomed, and the app on ana's welcome page.
  WriteAccounts({Acct("ana"), Acct("bob")});
  auto app = tui::NewApp(LoadConfig(), {});
  app.currentUser = Acct("ana");
  app.show(tui::PageWelcome);
  // Another launcher changes the accounts meanwhile.
  ASSERT_TRUE(config::UpdateAccounts([](config::AccountsFile& f) {
                f.accounts[0].tutorial_done = true;
                f.accounts[1].welcomed = true;
                f.accounts.push_back(Acct("cyd"));
              }).has_value());

  Driver d(app);
  // Finishing the welcome must set only ana's welcomed flag on the accounts as they are on disk
  // now, keeping the other launcher's changes, then open the tutorial.
  d.Send(tui::welcomeDoneMsg{});
  EXPECT_EQ(app.page(), tui::PageTutorial);
  EXPECT_TRUE(app.currentUser->welcomed);
  EXPECT_TRUE(app.cfg->Accounts.accounts[0].welcomed);

  auto disk = config::LoadAccounts();
  ASSERT_EQ(disk.accounts.size(), 3u);
  // The accounts on disk keep ana's tutorial flag, bob's welcomed flag and the added cyd: the
  // write merged one flag instead of writing back the app's older copy.
  EXPECT_TRUE(disk.accounts[0].welcomed);
  EXPECT_TRUE(disk.accounts[0].tutorial_done);
  EXPECT_TRUE(disk.accounts[1].welcomed);
  EXPECT_EQ(disk.accounts[2].name, "cyd");
}

TEST_F(AppTest, TutorialDoneIsRecordedAndLeadsHome) {
  // Ana is welcomed but has not done the tutorial; finishing it records the flag in memory and on
  // disk and goes home.
  WriteAccounts({Acct("ana", true, false)});
  auto app = Ready(LoadConfig(), tui::PageTutorial);
  app.currentUser = Acct("ana", true, false);
  Driver d(app);
  d.Send(tui::tutorialDoneMsg{});
  EXPECT_EQ(app.page(), tui::PageModeSelect);
  EXPECT_TRUE(app.currentUser->tutorial_done);
  EXPECT_TRUE(config::LoadAccounts().accounts[0].tutorial_done);
}

TEST_F(AppTest, WelcomeOfAWelcomedAccountShowsItsCelebrationOnce) {
  WriteAccounts({Acct("ana", true, true)});
  gamification::GamificationData data;
  // Ana's game data is saved with a level-up from 1 to 3 still pending, so the welcome must open
  // the celebration for it.
  auto& s = data.users["ana"];
  s.xp = 500;
  s.level = 3;
  s.pending_level_up = true;
  s.pending_old_level = 1;
  ASSERT_TRUE(gamification::Save(data).has_value());

  auto app = Ready(LoadConfig(), tui::PageWelcome);
  Driver d(app);
  d.Send(tui::welcomeDoneMsg{});
  ASSERT_EQ(app.page(), tui::PageCelebration);
  EXPECT_EQ(app.at<tui::PageCelebration>().userName, "ana");
  EXPECT_EQ(app.at<tui::PageCelebration>().data.NewLevel, 3);
  // After the celebration has read ana's new grade, her label in the app's grades uses that
  // grade's name.
  EXPECT_EQ(theme::UserGradeLabel(app.grades, "ana"), "ana — " + app.at<tui::PageCelebration>().data.GradeName);
  d.Send(tui::celebrationDoneMsg{});
  EXPECT_EQ(app.page(), tui::PageModeSelect);

  // A second welcome finds no level-up left pending, so it goes straight home: each level-up is
  // celebrated once.
  app.show(tui::PageWelcome);
  d.Send(tui::welcomeDoneMsg{});
  EXPECT_EQ(app.page(), tui::PageModeSelect);
}

// ---- conversation choice -------------------------------------------------------------

config::Conversation StoredConversation(tui::AppModel& app, const std::string& user, const std::string& branch) {
  // Creates a conversation with the Claude agent and the session name "old-session" in the app's
  // configuration and saves it, so a resume must rewrite what was stored.
  auto c = app.cfg->NewConversation(user, "shop", branch, "claude", "old-session", platform::Now());
  EXPECT_TRUE(config::SaveSessions(app.cfg->Sessions).has_value());
  return c;
}

// Resuming ana's stored conversation with Codex asked for must launch with Codex and rewrite the
// stored record to match.
TEST_F(AppTest, ResumedConversationIsRewrittenForTheCurrentChoice) {
  WriteAccounts({Acct("ana", true, true)});
  auto app = Ready(LoadConfig(), tui::PageConversation);
  app.cli = agent::CLI::Claude;
  auto stored = StoredConversation(app, "ana", "ana/login");
  Driver d(app);
  // The fields are: resume asked, the conversation's id, no new branch, and the agent to use.
  d.Send(tui::conversationChosenMsg{true, stored.id, "", agent::CLI::Codex});

  ASSERT_EQ(app.page(), tui::PageLaunching);
  EXPECT_EQ(app.cli, agent::CLI::Codex);
  EXPECT_TRUE(app.resume);
  EXPECT_TRUE(app.at<tui::PageLaunching>().plan.resume);
  EXPECT_EQ(app.at<tui::PageLaunching>().plan.conversationID, stored.id);
  EXPECT_EQ(app.at<tui::PageLaunching>().plan.conversationTitle, stored.title);
  EXPECT_EQ(agent::Name(app.at<tui::PageLaunching>().plan.cli), "codex");

  auto disk = config::LoadSessions();
  ASSERT_EQ(disk.conversations.size(), 1u);
  // The record on disk now names codex, records the action as a resume and holds the session name
  // tmux gives this project, branch, agent and id.
  EXPECT_EQ(disk.conversations[0].cli, "codex");
  EXPECT_EQ(disk.conversations[0].last_action, "resume");
  EXPECT_EQ(disk.conversations[0].tmux_session,
            tmux::SessionNameForConversation("shop", "ana/login", "codex", stored.id));
}

TEST_F(AppTest, AResumeWhoseRecordCannotBeWrittenStopsBeforeTheLaunch) {
  WriteAccounts({Acct("ana", true, true)});
  auto app = Ready(LoadConfig(), tui::PageConversation);
  app.cli = agent::CLI::Claude;
  auto stored = StoredConversation(app, "ana", "ana/login");
  // A sessions file cut off in the middle of its JSON, so the resumed record cannot be read back
  // and written.
  const std::string broken = "{\"conversations\": [";
  testenv::WriteFile(config::SessionsPath(), broken);
  Driver d(app);
  d.Send(tui::conversationChosenMsg{true, stored.id, "", agent::CLI::Codex});

  // The launch page opens but stops before any step: no step done and none failed, since the
  // resume cannot be recorded.
  ASSERT_EQ(app.page(), tui::PageLaunching);
  const auto& launching = app.at<tui::PageLaunching>();
  EXPECT_TRUE(launching.stopped);
  for (const auto& step : launching.steps) {
    EXPECT_FALSE(step.done) << step.label;
    EXPECT_FALSE(step.err.has_value()) << step.label;
  }
  EXPECT_THAT(d.View(), HasSubstr("Impossible d'enregistrer la conversation reprise"));
  // The broken file is left byte for byte as it was, and esc leads back to the conversation list.
  EXPECT_EQ(testenv::ReadFile(config::SessionsPath()), broken);
  EXPECT_FALSE(d.Quit());
  d.Key("esc");
  EXPECT_EQ(app.page(), tui::PageConversation);
}

// A conversation stored for bob and chosen while ana is identified is not resumed: a new
// conversation is made for ana.
TEST_F(AppTest, ConversationOfAnotherAccountStartsANewOne) {
  WriteAccounts({Acct("ana", true, true)});
  auto app = Ready(LoadConfig(), tui::PageConversation);
  app.cli = agent::CLI::OpenCode;
  auto stored = StoredConversation(app, "bob", "ana/login");
  Driver d(app);
  // No agent in the message: the launch keeps the agent the app already holds, here OpenCode.
  d.Send(tui::conversationChosenMsg{true, stored.id, "", std::nullopt});

  EXPECT_FALSE(app.resume);
  EXPECT_NE(app.at<tui::PageLaunching>().plan.conversationID, stored.id);
  EXPECT_EQ(agent::Name(app.at<tui::PageLaunching>().plan.cli), "opencode");  // empty cli keeps the earlier choice
  // Kept for the launch, which saves it once its session runs.
  EXPECT_EQ(config::LoadSessions().conversations.size(), 1u);
  // The new conversation is only in the app's configuration; it belongs to ana, uses opencode and
  // the session name for its own id.
  auto found = app.cfg->ConversationByID(app.at<tui::PageLaunching>().plan.conversationID);
  ASSERT_TRUE(found.has_value());
  const auto& created = *found;
  EXPECT_EQ(created.user, "ana");
  EXPECT_EQ(created.cli, "opencode");
  EXPECT_EQ(created.tmux_session, tmux::SessionNameForConversation("shop", "ana/login", "opencode", created.id));
}

// A new conversation on another branch switches the app to that branch and its worktree folder
// under the project folder.
TEST_F(AppTest, NewConversationWithABranchSwitchesTheBranch) {
  WriteAccounts({Acct("ana", true, true)});
  auto app = Ready(LoadConfig(), tui::PageConversation);
  Driver d(app);
  d.Send(tui::conversationChosenMsg{false, "", "ana/other", std::nullopt});
  EXPECT_EQ(app.branch, "ana/other");
  EXPECT_EQ(app.workDir, git::WorktreeDir("/projects/shop", "ana/other"));
  EXPECT_EQ(app.at<tui::PageLaunching>().plan.branch, "ana/other");
  EXPECT_EQ(agent::Name(app.at<tui::PageLaunching>().plan.cli), "claude");
  ASSERT_EQ(app.cfg->Sessions.conversations.size(), 1u);
  // The configuration in memory then holds one conversation, made for the new branch.
  EXPECT_EQ(app.cfg->Sessions.conversations[0].branch, "ana/other");
}

// A workspace conversation launches in Automator mode with the fixed "automator" branch and the
// workspace folder as work folder.
TEST_F(AppTest, WorkspaceConversationLaunchesTheWorkspace) {
  WriteAccounts({Acct("ana", true, true)});
  auto app = Ready(LoadConfig(), tui::PageConversation);
  app.kind = launch::Kind::Automator;
  app.project = "ops";
  app.projectDir = "/auto/ops";
  app.branch = "automator";
  Driver d(app);
  d.Send(tui::conversationChosenMsg{false, "", "", agent::CLI::Claude});
  EXPECT_TRUE(app.at<tui::PageLaunching>().plan.kind == launch::Kind::Automator);
  EXPECT_EQ(app.at<tui::PageLaunching>().plan.branch, "automator");
  EXPECT_EQ(app.at<tui::PageLaunching>().plan.workDir, "/auto/ops");
  EXPECT_EQ(app.workDir, "/auto/ops");
}

// Each draw of the random source gives four bytes of its own number: 01010101, 02020202...
class Draws {
 public:
  // Installs the test hook for the random source; each call counts itself and fills the whole
  // buffer with the count, and returning true reports success.
  Draws() {
    platform::SetRandomForTest([this](std::span<uint8_t> b) {
      ++count;
      std::fill(b.begin(), b.end(), static_cast<uint8_t>(count));
      return true;
    });
  }
  // Passing an empty function removes the hook, so later tests are not given these bytes.
  ~Draws() { platform::SetRandomForTest({}); }
  int count = 0;
};

// The count is read after the app is built, so any draw made while building is already counted.
TEST_F(AppTest, ANewConversationTakesTheIdPartDrawnBeforeAndUpdateDrawsNone) {
  WriteAccounts({Acct("ana", true, true)});
  Draws draws;
  auto app = Ready(LoadConfig(), tui::PageConversation);
  const int before = draws.count;
  (void)app.Update(tui::conversationChosenMsg{false, "", "", agent::CLI::Claude});
  EXPECT_EQ(draws.count, before);
  ASSERT_EQ(app.page(), tui::PageLaunching);
  // The id ends with the bytes of the first draw, so the id part was drawn before the choice and
  // Update used it without drawing.
  EXPECT_THAT(app.at<tui::PageLaunching>().plan.conversationID, ::testing::MatchesRegex("[0-9]{8}-[0-9]{6}-01010101"));
}

TEST_F(AppTest, AChoiceMadeBeforeTheNextIdPartIsDrawnWaitsForIt) {
  WriteAccounts({Acct("ana", true, true)});
  Draws draws;
  auto app = Ready(LoadConfig(), tui::PageConversation);
  // Commands returned by Update are kept waiting instead of run, so the next id part is not drawn
  // yet.
  Driver d(app, {.run_commands = false});
  d.Send(tui::conversationChosenMsg{false, "", "", agent::CLI::Claude});
  ASSERT_EQ(app.page(), tui::PageLaunching);
  const std::string first = app.at<tui::PageLaunching>().plan.conversationID;

  app.show(tui::PageConversation);
  // Two more choices come before the next draw; the page must stay on the conversation list until
  // it arrives.
  d.Send(tui::conversationChosenMsg{false, "", "", agent::CLI::Claude});
  d.Send(tui::conversationChosenMsg{false, "", "", agent::CLI::Codex});
  EXPECT_EQ(app.page(), tui::PageConversation);
  // Running the waiting commands performs the first launch's step and the draw, after which the
  // first waiting choice launches.
  d.RunPending();  // the first launch's step, and the draw
  ASSERT_EQ(app.page(), tui::PageLaunching);
  const auto& plan = app.at<tui::PageLaunching>().plan;
  EXPECT_THAT(plan.conversationID, ::testing::MatchesRegex("[0-9]{8}-[0-9]{6}-02020202"));
  // The id uses the second draw's bytes; its first 15 characters, the date and time part, must
  // match the first id's.
  EXPECT_EQ(plan.conversationID.substr(0, 15), first.substr(0, 15));
  // The first choice made goes; the one made while it waited does not.
  EXPECT_EQ(agent::Name(plan.cli), "claude");
  // Two draws in all: the one used by the first launch and the one the waiting choice took, and
  // the later choice is not followed.
  EXPECT_EQ(draws.count, 2);
  // Discards whatever is still waiting, so no command runs after the test.
  d.DropPending();
}

// ---- previews --------------------------------------------------------------------------

TEST_F(AppTest, StoppingAPreviewReloadsTheConfiguration) {
  // Two previews are saved; previews_null is cleared so the saved file holds a list.
  WriteAccounts({Acct("ana", true, true)});
  config::PreviewsFile pf;
  pf.previews_null = false;
  pf.previews = {{"shop-main", 3001, "shop", "main", "ana", "", 0}, {"shop-x", 3002, "shop", "x", "ana", "", 0}};
  ASSERT_TRUE(config::SavePreviews(pf).has_value());

  auto app = Ready(LoadConfig(), tui::PagePreviews);
  auto before = app.cfg;
  Driver d(app);
  d.Send(tui::previewStopMsg{"shop-main"});
  // The reload after a stop runs away from the update loop; waitReloads blocks until it has
  // finished and its result has reached the model.
  preview::waitReloads();

  EXPECT_EQ(app.page(), tui::PagePreviews);
  ASSERT_EQ(app.cfg->Previews.previews.size(), 1u);
  EXPECT_EQ(app.cfg->Previews.previews[0].subdomain, "shop-x");
  ASSERT_EQ(app.at<tui::PagePreviews>().previews.size(), 1u);
  // The previews page shares the newly loaded configuration with the app, and its cursor is reset
  // to the first row.
  EXPECT_EQ(app.at<tui::PagePreviews>().cfg, app.cfg);
  EXPECT_EQ(app.at<tui::PagePreviews>().cursor, 0);
  // The configuration the model held was not touched off the loop.
  EXPECT_EQ(before->Previews.previews.size(), 2u);
}

// A stop that cannot drop the record leaves the preview listed and says why.
TEST_F(AppTest, APreviewThatCannotBeStoppedStaysListedWithTheCause) {
  WriteAccounts({Acct("ana", true, true)});
  config::PreviewsFile pf;
  pf.previews_null = false;
  pf.previews = {{"shop-main", 3001, "shop", "main", "ana", "", 0}};
  ASSERT_TRUE(config::SavePreviews(pf).has_value());
  auto app = Ready(LoadConfig(), tui::PagePreviews);
  // The previews file's lock cannot be taken.
  platform::fsx::RemoveAll(config::PreviewsPath() + ".lock");
  ASSERT_TRUE(platform::fsx::MkdirAll(config::PreviewsPath() + ".lock", 0755));
  Driver d(app);
  d.Send(tui::previewStopMsg{"shop-main"});

  EXPECT_EQ(app.page(), tui::PagePreviews);
  ASSERT_EQ(app.at<tui::PagePreviews>().previews.size(), 1u);
  EXPECT_THAT(d.View(), HasSubstr("✗ l'aperçu \"shop-main\" n'a pas été retiré"));
  // After the failure the page leaves its stopping state, so the preview can be stopped again.
  EXPECT_FALSE(app.at<tui::PagePreviews>().stopping);
}

// A stop that leaves the site file in place (the proxy would go on routing
// the host) is no stop: the preview stays listed and the page says why.
TEST_F(AppTest, APreviewWhoseSiteFileStaysIsListedWithTheCause) {
  WriteAccounts({Acct("ana", true, true)});
  config::PreviewsFile pf;
  pf.previews_null = false;
  pf.previews = {{"shop-main", 3001, "shop", "main", "ana", "", 0}};
  ASSERT_TRUE(config::SavePreviews(pf).has_value());
  // A folder in the site file's place: neither the launcher nor sudo removes it.
  testenv::WriteFile(preview::sitePath("shop-main") + "/inside", "x");
  auto app = Ready(LoadConfig(), tui::PagePreviews);
  Driver d(app);
  d.Send(tui::previewStopMsg{"shop-main"});
  preview::waitReloads();

  EXPECT_EQ(app.page(), tui::PagePreviews);
  ASSERT_EQ(app.at<tui::PagePreviews>().previews.size(), 1u);
  // The preview record stays on disk too, not only on the page, since the stop did not finish.
  EXPECT_EQ(config::LoadPreviews().previews.size(), 1u);
  EXPECT_THAT(d.View(), HasSubstr("✗ l'aperçu \"shop-main\" n'a pas été retiré: son fichier de site"));
}

// ---- results ---------------------------------------------------------------------------

struct EndCase {
  std::string name;
  std::function<void(tui::AppModel&)> setup;
  Msg msg;
  tui::Outcome want;
};
// Test names in reports, not the bytes of the case.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// Each ending case gets a fresh fixture and an app identified as ana.
class End : public AppTest, public ::testing::WithParamInterface<EndCase> {};

// Starts on the onboarding page unless the case's setup shows another; the one message must quit
// and leave exactly the case's result.
TEST_P(End, QuitsWithItsResult) {
  const auto& c = GetParam();
  WriteAccounts({Acct("ana", true, true)});
  auto app = Ready(LoadConfig(), tui::PageOnboarding);
  if (c.setup) c.setup(app);
  Driver d(app);
  d.Send(c.msg);
  EXPECT_TRUE(d.Quit());
  ASSERT_TRUE(app.Result.has_value());
  EXPECT_TRUE(*app.Result == c.want) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Router, End,
    ::testing::Values(
        EndCase{
            "ClaudeLogin", {}, tui::onboardRunClaudeLoginMsg{}, tui::RunPending{tui::Pending::ClaudeLogin, "", "ana"}},
        EndCase{"CodexLogin", {}, tui::onboardRunCodexLoginMsg{}, tui::RunPending{tui::Pending::CodexLogin, "", "ana"}},
        EndCase{"OpenCodeLogin",
                {},
                tui::onboardRunOpenCodeLoginMsg{},
                tui::RunPending{tui::Pending::OpenCodeLogin, "", "ana"}},
        EndCase{"GitHubLogin", {}, tui::onboardRunGHLoginMsg{}, tui::RunPending{tui::Pending::GHLogin, "", "ana"}},
        EndCase{
            "VercelLogin", {}, tui::onboardRunVercelLoginMsg{}, tui::RunPending{tui::Pending::VercelLogin, "", "ana"}},
        EndCase{"ToolInstall", On(tui::PageTools), tui::toolInstallMsg{},
                tui::RunPending{tui::Pending::ToolInstall, "", "ana"}},
        EndCase{"ToolResume", On(tui::PageArchibald), tui::archibaldResumeMsg{"abc-123"},
                tui::RunPending{tui::Pending::ToolResume, "abc-123", "ana"}},
        // With the words that lead back to where the session was chosen,
        // should it end before the attach.
        EndCase{"Launch", On(tui::PageLaunching),
                tui::execTmuxMsg{launch::Plan{.project = "shop",
                                              .branch = "ana/login",
                                              .kind = launch::Kind::Code,
                                              .sessionName = "shop-ana-login-c1a2b3c4"}},
                tui::AttachSession{"shop-ana-login-c1a2b3c4", {"shop", "ana/login"}}},
        EndCase{"LaunchAskOnly", On(tui::PageLaunching),
                tui::execTmuxMsg{launch::Plan{
                    .project = "shop", .branch = "main", .kind = launch::Kind::AskOnly, .sessionName = "shop-ask"}},
                tui::AttachSession{"shop-ask", {"shop"}}},
        EndCase{"LaunchWorkspace", On(tui::PageLaunching),
                tui::execTmuxMsg{launch::Plan{.project = "veille",
                                              .branch = "automator",
                                              .kind = launch::Kind::Automator,
                                              .sessionName = "veille-automator"}},
                tui::AttachSession{"veille-automator", {}}},
        EndCase{"Reattach", On(tui::PageSessions), tui::sessionChosenMsg{tui::sessionAction::Reattach, "shop-main"},
                tui::AttachSession{"shop-main", {"resume"}}}),
    [](const auto& info) { return info.param.name; });

// ---- hand-off typing -------------------------------------------------------------------

TEST_F(AppTest, HandOffTypesIntoClaudeSessionsOnly) {
  // Two previews: one for shop's main branch and one for ana/login on port 3007, the branch the
  // code cases launch.
  WriteAccounts({Acct("ana", true, true)});
  config::PreviewsFile pf;
  pf.previews_null = false;
  pf.previews = {{"shop-main", 3001, "shop", "main", "ana", "", 0},
                 {"shop-ana-login", 3007, "shop", "ana/login", "ana", "", 0}};
  ASSERT_TRUE(config::SavePreviews(pf).has_value());
  // The preview address is built from this domain and the preview's subdomain, as the first case's
  // expected address shows.
  sandbox.env().Set("ZOR_PREVIEW_DOMAIN", std::string("dev.example"));

  // The plan the launch hands over: a code launch of shop on ana/login unless the case says otherwise.
  struct Case {
    std::string name;
    std::function<void(launch::Plan&)> setup;
    bool typed;
    std::string branch, url;
    int64_t port;
  };
  std::vector<Case> cases = {
      {"code claude with preview", [](launch::Plan& p) { p.cli = agent::CLI::Claude; }, true, "ana/login",
       "https://shop-ana-login.dev.example", 3007},
      {"code claude without preview",
       [](launch::Plan& p) {
         p.cli = agent::CLI::Claude;
         p.branch = "ana/none";
       },
       true, "ana/none", "", 0},
      {"code codex", [](launch::Plan& p) { p.cli = agent::CLI::Codex; }, false, "", "", 0},
      {"code opencode", [](launch::Plan& p) { p.cli = agent::CLI::OpenCode; }, false, "", "", 0},
      {"ask-only",
       [](launch::Plan& p) {
         p.kind = launch::Kind::AskOnly;
         p.cli = agent::CLI::Claude;
         p.branch = "main";
       },
       true, "main", "", 0},
      {"automator claude",
       [](launch::Plan& p) {
         p.kind = launch::Kind::Automator;
         p.cli = agent::CLI::Claude;
         p.branch = "automator";
       },
       true, "automator", "", 0},
      {"automator codex",
       [](launch::Plan& p) {
         p.kind = launch::Kind::Automator;
         p.cli = agent::CLI::Codex;
       },
       false, "", "", 0},
  };
  // Keeps the private server up between the cases: a server whose last
  // session is killed exits, and a session asked for meanwhile can fail.
  int started = -1;
  // "sleep 600" keeps the keeper session's command running for the whole test.
  tmux.Run({"new-session", "-d", "-s", "keeper", "sleep 600"}, &started);
  ASSERT_EQ(started, 0);
  for (const auto& c : cases) {
    // Clears what the fixture recorded as typed, so each case sees only its own hand-off.
    typed.clear();
    // The session the launch has just created.
    tmux.Run({"kill-session", "-t", "=the-session"});
    tmux.Run({"new-session", "-d", "-s", "the-session", "sleep 600"}, &started);
    ASSERT_EQ(started, 0) << c.name;
    // Marks the session as the one the launch just created, as a real launch would before handing
    // over.
    launch::NoteCreatedSession("the-session");
    auto app = Ready(LoadConfig(), tui::PageLaunching);
    // The plan starts as a code launch of the app's project and branch with its colour; the case's
    // setup then changes the agent, kind or branch.
    launch::Plan plan{.project = app.project, .branch = app.branch, .color = app.color, .sessionName = "the-session"};
    c.setup(plan);
    Driver d(app);
    d.Send(tui::execTmuxMsg{plan});
    // Only Claude sessions are typed into, in code, ask-only and Automator launches alike; Codex
    // and OpenCode get nothing.
    ASSERT_EQ(typed.size(), c.typed ? 1u : 0u) << c.name;
    if (!c.typed) continue;
    EXPECT_EQ(typed[0].session, "the-session") << c.name;
    EXPECT_EQ(typed[0].project, "shop") << c.name;
    EXPECT_EQ(typed[0].branch, c.branch) << c.name;
    EXPECT_EQ(typed[0].color, app.color) << c.name;
    EXPECT_EQ(typed[0].previewURL, c.url) << c.name;
    // A preview address and port are handed over only when a preview exists for the branch;
    // otherwise both stay empty and zero.
    EXPECT_EQ(typed[0].port, c.port) << c.name;
  }
}

TEST_F(AppTest, SessionColourIsOneOfTheThemeColours) {
  // The colour is picked when the app is built; whatever it is, it must be one of the theme's
  // session colours.
  auto app = tui::NewApp(LoadConfig(), {});
  EXPECT_THAT(theme::SessionColors, ::testing::Contains(app.color));
}

}  // namespace

// ---- answers to another request ------------------------------------------------

TEST(Requests, AScreenDropsAnAnswerToAnotherOpening) {
  // Each screen's request token comes from its own opening; a screen built twice gets a new token,
  // and an answer stamped with the older one must change nothing.
  const config::Account ana = Acct("ana");
  {
    auto old = tui::newOnboarding(ana);
    auto shown = tui::newOnboarding(ana);
    // The check result from the old opening is refused: update returns false and onboarding stays
    // in its checking phase.
    EXPECT_FALSE(shown.update(tui::onboardCheckDoneMsg{{}, old.request}));
    EXPECT_EQ(shown.phase, tui::onboardingModel::Phase::Checking);
    // A key generated for the old opening is not taken either: the public key stays empty.
    shown.updateGithubKey(tui::githubKeyGenMsg{"ssh-ed25519 AAAA", {}, old.request});
    EXPECT_TRUE(shown.pubKey.empty());
  }
  {
    auto old = tui::newBranchInput("ana", "shop");
    auto shown = tui::newBranchInput("ana", "shop");
    EXPECT_FALSE(shown.update(tui::branchCreatedMsg{"ana/x", "/w", {}, old.request}));
  }
  {
    // The branches of another project ask in their own opening; an archive answer from the shop
    // opening is refused.
    auto old = tui::newBranches(nullptr, ana, "shop", "/p/shop");
    auto shown = tui::newBranches(nullptr, ana, "blog", "/p/blog");
    EXPECT_FALSE(shown.update(tui::archiveDoneMsg{.request = old.request}));
  }
  {
    auto cfg = std::make_shared<config::Config>();
    auto old = tui::newLaunching(cfg, launch::Plan{});
    auto shown = tui::newLaunching(cfg, launch::Plan{});
    config::PreviewsFile previews;
    previews.previews.push_back({"shop-dev1-login", 3007, "shop", "dev1/login", "dev1", "", 0});
    // A finished first step from the old launch must neither move the shown launch past step 0 nor
    // put its previews into the shared configuration.
    shown.update(
        tui::launchStepOutcomeMsg{.result = {.step = 0, .done = true}, .previews = previews, .request = old.request});
    EXPECT_EQ(shown.currentStep, 0);
    EXPECT_TRUE(cfg->Previews.previews.empty());
  }
}

// ---- the statistics recount ----------------------------------------------------------

TEST_F(AppTest, StatisticsShowAtOnceAndTakeTheRecountWhenItArrives) {
  // The activity file holds three launches by ana on shop's main branch; the minutes they add up
  // to come only from the recount.
  WriteAccounts({Acct("ana", true, true)});
  testenv::WriteFile(config::ActivityPath(),
                     "d t ana shop main new\nd t ana shop main resume\nd t ana shop main new\n");
  auto app = Ready(LoadConfig(), tui::PageModeSelect);
  // Commands are kept waiting, so the statistics page is drawn before its recount has run.
  Driver d(app, {.width = 100, .run_commands = false});
  d.Send(tui::sessionChosenMsg{tui::sessionAction::Stats, ""});
  ASSERT_EQ(app.page(), tui::PageStats);
  EXPECT_EQ(d.PendingCommands(), 1u);
  // The page shows at once with what is already recorded, here zero minutes, and one command, the
  // recount, is waiting.
  EXPECT_THAT(d.View(), HasSubstr("Temps total      0 min"));

  // Running the recount replaces the figures: 15 minutes, both drawn and stored in the page's
  // record.
  d.RunPending();
  EXPECT_THAT(d.View(), HasSubstr("Temps total      15 min"));
  EXPECT_EQ(app.at<tui::PageStats>().figures.record.sessions_total_minutes, 15);
}

TEST_F(AppTest, CtrlCDoesNotWaitForTheRecount) {
  WriteAccounts({Acct("ana", true, true)});
  testenv::WriteFile(config::ActivityPath(), "d t ana shop main new\n");
  auto app = tui::NewApp(LoadConfig(), {});
  Driver d(app, {.width = 100, .run_commands = false});
  // Identifying ana opens her welcome page and starts a recount, which stays waiting since
  // commands are not run.
  d.Send(tui::userIdentifiedMsg{Acct("ana", true, true)});
  ASSERT_EQ(app.page(), tui::PageWelcome);
  // The identification's recount is still out.
  ASSERT_EQ(d.PendingCommands(), 1u);
  d.Key("ctrl+c");
  EXPECT_TRUE(d.Quit());
  // Ctrl+c quits at once; the recount never ran, so ana's recorded total stays at zero.
  EXPECT_EQ(gamification::GetUserStats("ana").sessions_total_minutes, 0);
}
