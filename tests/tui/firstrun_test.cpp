// The first-run chain through the application model: identification (splash
// or account list) → welcome → tutorial → home, and the flags it leaves in
// accounts.json.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/term/testing.h"
#include "support/testenv.h"
#include "theme/theme.h"
#include "tui/app.h"
#include "tui/fixture.h"
#include "tui/modeselect.h"
#include "tui/welcome.h"

namespace {

using platform::term::testing::Driver;
using ::testing::HasSubstr;
using ::testing::Not;
using tuitest::Acct;

// These are the two stored flags per account. The defaulted == lets whole vectors of name and flag
// pairs be compared in one expectation.
struct Flags {
  bool welcomed = false, tutorial = false;
  bool operator==(const Flags&) const = default;
};

class FirstRun : public tuitest::AppTest {
 protected:
  // The bell hook counts into the fixture, so the welcome's bells can be asserted. TearDown clears
  // it before the base teardown, so no later test calls into a destroyed fixture.
  void SetUp() override {
    AppTest::SetUp();
    platform::term::testing::SetBell([this] { ++bells; });
  }
  void TearDown() override {
    platform::term::testing::SetBell(nullptr);
    AppTest::TearDown();
  }

  // The flags of every account as accounts.json holds them now.
  static std::vector<std::pair<std::string, Flags>> OnDisk() {
    std::vector<std::pair<std::string, Flags>> out;
    // The file is loaded afresh rather than taken from the app's in-memory config, so only what
    // was actually written is seen. A failed load records a failure and returns an empty list.
    auto loaded = config::Load();
    EXPECT_TRUE(loaded.has_value());
    if (!loaded) return out;
    for (const auto& a : loaded->Accounts.accounts) out.push_back({a.name, {a.welcomed, a.tutorial_done}});
    return out;
  }

  // Each tick advances the driver's clock by 100 ms, so 38 ticks are 3.8 s.
  static void Ticks(Driver& d, int n) {
    for (int i = 0; i < n; ++i) d.Advance(std::chrono::milliseconds(100));
  }

  int bells = 0;
};

// One way to identify as bob: remembered is the last user saved beforehand (empty for none), and
// start is the page expected first.
struct Road {
  std::string name;
  std::string remembered;
  tui::Page start;
  std::vector<std::string> identify;  // keys on the splash or the list
};

class NewAccount : public FirstRun, public ::testing::WithParamInterface<Road> {};

TEST_P(NewAccount, ReachesHomeThroughWelcomeAndTutorial) {
  const auto& road = GetParam();
  // ana has seen everything, while bob and carl have seen nothing. Every road ends on bob, so only
  // bob's flags may change.
  WriteAccounts({Acct("ana", true, true), Acct("bob"), Acct("carl")});
  if (!road.remembered.empty()) Remember(road.remembered);

  auto app = tui::NewApp(LoadConfig(), {});
  Driver d(app, {.width = 100});
  d.Start();
  ASSERT_EQ(app.page(), road.start) << tui::PageName(app.page());
  EXPECT_THAT(d.View(), HasSubstr("KORVEL CODE"));  // under the page frame
  for (const auto& k : road.identify) d.Key(k);

  ASSERT_EQ(app.page(), tui::PageWelcome) << tui::PageName(app.page());
  ASSERT_TRUE(app.currentUser.has_value());
  EXPECT_EQ(app.currentUser->name, "bob");
  EXPECT_THAT(d.View(), Not(HasSubstr("KORVEL CODE")));  // drawn alone

  // The application's tick plays the whole welcome.
  Ticks(d, 38);
  EXPECT_EQ(app.at<tui::PageWelcome>().revealPhase, 5);
  EXPECT_EQ(bells, 3);
  EXPECT_THAT(d.View(), HasSubstr("bob, entre donc dans ma bibliotheque !"));
  EXPECT_THAT(d.View(), HasSubstr("appuie sur une touche pour commencer l'aventure"));
  d.Key("enter");

  ASSERT_EQ(app.page(), tui::PageTutorial) << tui::PageName(app.page());
  EXPECT_THAT(d.View(), HasSubstr("1 / 7"));
  // Leaving the welcome already saves bob as welcomed, with the tutorial still false. The other
  // accounts keep their flags as written.
  EXPECT_EQ(OnDisk(), (std::vector<std::pair<std::string, Flags>>{
                          {"ana", {true, true}}, {"bob", {true, false}}, {"carl", {false, false}}}));
  Ticks(d, 3);
  EXPECT_EQ(app.at<tui::PageTutorial>().tickCount, 3);
  // Six presses of right move from page 1 to page 7, and enter on the last page finishes the
  // tutorial.
  for (int i = 0; i < 6; ++i) d.Key("right");
  EXPECT_THAT(d.View(), HasSubstr("7 / 7"));
  d.Key("enter");

  ASSERT_EQ(app.page(), tui::PageModeSelect) << tui::PageName(app.page());
  EXPECT_THAT(d.View(), HasSubstr("CHOISIS TON PORTAIL"));
  EXPECT_EQ(OnDisk(), (std::vector<std::pair<std::string, Flags>>{
                          {"ana", {true, true}}, {"bob", {true, true}}, {"carl", {false, false}}}));
  // The last-user file is keyed by the client address that the fixture puts in SSH_CLIENT.
  EXPECT_EQ(testenv::ReadFile(config::LastUserFile("10.1.2.3")), "bob");
  EXPECT_EQ(bells, 3);
  EXPECT_FALSE(d.Quit());

  // Back on the home screen ends the application without a result.
  d.Key("esc");
  EXPECT_TRUE(d.Quit());
  EXPECT_FALSE(app.Result.has_value());
}

// With nobody remembered, the list opens and down then enter picks bob. With bob remembered, the
// splash opens and o accepts. With ana remembered, n falls back to the list, where j then enter
// picks bob.
INSTANTIATE_TEST_SUITE_P(FirstRun, NewAccount,
                         ::testing::Values(Road{"FromTheList", "", tui::PageUserSelect, {"down", "enter"}},
                                           Road{"FromTheSplash", "bob", tui::PageSplash, {"o"}},
                                           Road{"SplashNoThenList", "ana", tui::PageSplash, {"n", "j", "enter"}}),
                         [](const auto& info) { return info.param.name; });

// A single account skips identification. The first key finishes the reveal at once with no bell
// and the second leaves. q on the tutorial skips it, yet both flags are still recorded.
TEST_F(FirstRun, OnlyAccountIsIdentifiedAtOnceAndMaySkipTheTutorial) {
  WriteAccounts({Acct("bob")});
  auto app = tui::NewApp(LoadConfig(), {});
  Driver d(app, {.width = 0});
  d.Start();
  ASSERT_EQ(app.page(), tui::PageWelcome) << tui::PageName(app.page());
  d.Key("x");  // reveal
  EXPECT_EQ(bells, 0);
  d.Key("x");  // leave
  ASSERT_EQ(app.page(), tui::PageTutorial);
  d.Key("q");
  ASSERT_EQ(app.page(), tui::PageModeSelect);
  EXPECT_EQ(OnDisk(), (std::vector<std::pair<std::string, Flags>>{{"bob", {true, true}}}));
}

TEST_F(FirstRun, ReturningAccountSeesSplashAndWelcomeThenHome) {
  WriteAccounts({Acct("ana", true, true), Acct("bob", true, true)});
  Remember("ana");
  // The accounts file is compared byte for byte before and after, to show nothing is rewritten.
  std::string before = testenv::ReadFile(config::AccountsPath());

  auto app = tui::NewApp(LoadConfig(), {});
  Driver d(app, {.width = 100});
  d.Start();
  ASSERT_EQ(app.page(), tui::PageSplash);
  std::string splash = d.View();
  EXPECT_THAT(splash, HasSubstr("Ana"));
  EXPECT_THAT(splash, HasSubstr("Oui, c'est moi"));
  EXPECT_THAT(splash, HasSubstr("Non, changer"));
  d.Key("enter");

  ASSERT_EQ(app.page(), tui::PageWelcome);
  Ticks(d, 5);
  d.Key("x");
  d.Key("x");
  ASSERT_EQ(app.page(), tui::PageModeSelect) << tui::PageName(app.page());
  EXPECT_EQ(app.at<tui::PageModeSelect>().cursor, 0);
  // Nothing to record for an account that has seen it all.
  EXPECT_EQ(testenv::ReadFile(config::AccountsPath()), before);
}

// Key 2 on the home screen routes to the automator list and sets the launch kind.
TEST_F(FirstRun, HomeSendsTheChosenPortalToTheRouter) {
  WriteAccounts({Acct("bob", true, true)});
  auto app = tui::NewApp(LoadConfig(), {});
  Driver d(app, {.width = 100});
  d.Start();
  d.Key("x");
  d.Key("x");
  ASSERT_EQ(app.page(), tui::PageModeSelect);
  d.Key("2");
  EXPECT_EQ(app.page(), tui::PageAutomatorList);
  EXPECT_EQ(app.kind, launch::Kind::Automator);
}

}  // namespace
