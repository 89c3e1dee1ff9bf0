// The splash (confirm the remembered account) and the account list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/style/style.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "support/screenhost.h"
#include "theme/theme.h"
#include "tui/splash.h"
#include "tui/userselect.h"

namespace {

using platform::term::testing::Driver;
using screentest::Host;
using ::testing::HasSubstr;
using ::testing::Not;

namespace text = platform::text;

// Drives the splash screen (which asks whether the remembered account is the user) and the account
// list through a screen host and the terminal test driver. The tests check which message each
// screen sends, where its cursor ends and what it draws. Acct, ConfigWith and SplashFor build
// configurations from account names, and the splash tests use two accounts with the second one
// remembered. Key tables send key sequences and read the last userIdentifiedMsg or
// goToUserSelectMsg that the driver recorded. View tests strip ANSI escapes and compare lines at
// chosen animation offsets and widths.
config::Account Acct(const std::string& name) {
  config::Account a;
  a.name = name;
  return a;
}

// Each name becomes one account, in the given order. An empty vector gives a configuration with no
// accounts, which the empty-list test relies on.
tui::ConfigPtr ConfigWith(const std::vector<std::string>& names) {
  auto cfg = std::make_shared<config::Config>();
  for (const auto& n : names) cfg->Accounts.accounts.push_back(Acct(n));
  return cfg;
}

// An empty name leaves detectedUser as the model built it, so the splash has no remembered
// account. quoteIdx picks the greeting line that the view test checks.
tui::splashModel SplashFor(const std::string& remembered, int quoteIdx = 0) {
  tui::splashModel s;
  s.cfg = ConfigWith({"ana", "bob"});
  if (!remembered.empty()) s.detectedUser = Acct(remembered);
  s.quoteIdx = quoteIdx;
  return s;
}

// A view that ends with a newline gives a final empty element, and the line-count assertions count
// it.
std::vector<std::string> Lines(const std::string& s) { return text::Split(s, "\n"); }

// ---- splash -------------------------------------------------------------------

struct SplashKeys {
  std::string name;
  std::vector<std::string> keys;
  std::string want;  // "identified", "list" or "" (nothing sent)
  // The splash cursor expected after the keys: 0 is the yes choice and 1 is the no choice.
  int cursor;
};

class SplashKeyTable : public ::testing::TestWithParam<SplashKeys> {};

// Each row starts a fresh splash with the second account remembered. At most one of the two
// messages may be recorded, and no key ever quits the splash.
TEST_P(SplashKeyTable, AnswersTheQuestion) {
  const auto& c = GetParam();
  auto s = SplashFor("bob");
  Host host(s);
  Driver d(host);
  d.Start();
  for (const auto& k : c.keys) d.Key(k);

  const auto* who = d.Last<tui::userIdentifiedMsg>();
  const bool list = d.Last<tui::goToUserSelectMsg>() != nullptr;
  if (c.want == "identified") {
    ASSERT_NE(who, nullptr);
    EXPECT_EQ(who->user.name, "bob");
    EXPECT_FALSE(list);
  } else if (c.want == "list") {
    EXPECT_TRUE(list);
    EXPECT_EQ(who, nullptr);
  } else {
    EXPECT_EQ(who, nullptr);
    EXPECT_FALSE(list);
  }
  // Cursor moves stop at the two ends. In the DownTwiceStaysOnNo row, down then j leaves the
  // cursor at 1 and sends nothing.
  EXPECT_EQ(s.cursor, c.cursor);
  EXPECT_FALSE(d.Quit());
}

// y, o and their capitals answer yes, and n answers no, whatever the cursor holds: in the last row
// the cursor stays at 1 and the account is still identified. Enter answers the choice under the
// cursor. Esc and q are ignored.
INSTANTIATE_TEST_SUITE_P(
    Splash, SplashKeyTable,
    ::testing::Values(SplashKeys{"LowerY", {"y"}, "identified", 0}, SplashKeys{"UpperY", {"Y"}, "identified", 0},
                      SplashKeys{"LowerO", {"o"}, "identified", 0}, SplashKeys{"UpperO", {"O"}, "identified", 0},
                      SplashKeys{"LowerN", {"n"}, "list", 0}, SplashKeys{"UpperN", {"N"}, "list", 0},
                      SplashKeys{"EnterOnYes", {"enter"}, "identified", 0},
                      SplashKeys{"DownThenEnter", {"down", "enter"}, "list", 1},
                      SplashKeys{"JThenKThenEnter", {"j", "k", "enter"}, "identified", 0},
                      SplashKeys{"DownTwiceStaysOnNo", {"down", "j"}, "", 1},
                      SplashKeys{"EscDoesNothing", {"esc"}, "", 0}, SplashKeys{"QDoesNothing", {"q"}, "", 0},
                      SplashKeys{"YesAfterMovingToNoStillIdentifies", {"down", "y"}, "identified", 1}),
    [](const auto& info) { return info.param.name; });

// With two accounts and none remembered, init alone sends the list message (see the TwoAccounts
// row of SplashInit). The host is therefore built with NoInit, so the checks below judge only the
// keys, which must all be ignored.
TEST(Splash, WithoutRememberedAccountIsEmptyAndDeaf) {
  auto s = SplashFor("");
  Host host(s, screentest::NoInit{});
  Driver d(host);
  d.Start();
  for (const char* k : {"y", "o", "n", "enter", "down"}) d.Key(k);
  EXPECT_EQ(d.Last<tui::userIdentifiedMsg>(), nullptr);
  EXPECT_EQ(d.Last<tui::goToUserSelectMsg>(), nullptr);
  EXPECT_EQ(s.cursor, 0);
  EXPECT_EQ(s.view(0, 80), "");
}

struct SplashStart {
  std::string name;
  std::vector<std::string> accounts;
  std::string remembered;
  std::string want;  // "wait", "identified:<name>" or "list"
};

class SplashInit : public ::testing::TestWithParam<SplashStart> {};

// The decision taken at start, before any key, judged from the command that init returns.
TEST_P(SplashInit, DecidesWhetherToWait) {
  const auto& c = GetParam();
  tui::splashModel s;
  s.cfg = ConfigWith(c.accounts);
  if (!c.remembered.empty()) s.detectedUser = Acct(c.remembered);

  // This host forwards only Init. Update and View do nothing, so the driver records exactly what
  // splashModel::init produced.
  struct Host : platform::term::Model {
    explicit Host(tui::splashModel& m) : s(m) {}
    platform::term::Cmd Init() override { return s.init(); }
    platform::term::Cmd Update(const platform::term::Msg&) override { return {}; }
    std::string View() override { return {}; }
    tui::splashModel& s;
  } host(s);
  Driver d(host);
  d.Start();

  const auto* who = d.Last<tui::userIdentifiedMsg>();
  const bool list = d.Last<tui::goToUserSelectMsg>() != nullptr;
  if (c.want == "wait") {
    EXPECT_EQ(who, nullptr);
    EXPECT_FALSE(list);
  } else if (c.want == "list") {
    EXPECT_TRUE(list);
    EXPECT_EQ(who, nullptr);
  } else {
    ASSERT_NE(who, nullptr);
    EXPECT_EQ("identified:" + who->user.name, c.want);
  }
}

// Without a remembered account the splash decides at once: a single account is identified, while
// zero or two accounts go to the list. A remembered account makes it wait for an answer, even when
// it is the only account.
INSTANTIATE_TEST_SUITE_P(Splash, SplashInit,
                         ::testing::Values(SplashStart{"NoAccount", {}, "", "list"},
                                           SplashStart{"OneAccount", {"ana"}, "", "identified:ana"},
                                           SplashStart{"OneRememberedAccountAsks", {"ana"}, "ana", "wait"},
                                           SplashStart{"TwoAccounts", {"ana", "bob"}, "", "list"},
                                           SplashStart{"TwoAccountsOneRemembered", {"ana", "bob"}, "bob", "wait"}),
                         [](const auto& info) { return info.param.name; });

// Quote index 7 greets the remembered account with its name capitalised. There are six entries: a
// blank line, the greeting, a blank line, the two choices, and the empty tail after the last
// newline.
TEST(Splash, GreetsTheAccountWithItsQuoteAndTwoChoices) {
  auto s = SplashFor("bob", 7);
  auto view = style::StripAnsi(s.view(0, 80));
  auto lines = Lines(view);
  ASSERT_EQ(lines.size(), 6u) << view;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "  🦤 🧙 OH ! Bob ! Entre vite ! *ouvre la porte* 🚪✨");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "  › Oui, c'est moi");
  EXPECT_EQ(lines[4], "    Non, changer");
  EXPECT_EQ(lines[5], "");
}

// With the cursor on no, the mark sits on the second choice and its glyph depends on the offset.
// The table expects › at 0, 36 and 48, » at 12 and 60, and ▸ at 24. Width 0 is passed here.
TEST(Splash, SelectionMarkFollowsTheOffsetAndTheCursor) {
  auto s = SplashFor("bob");
  s.cursor = 1;
  struct Case {
    int offset;
    std::string mark;
  };
  for (const auto& c : std::vector<Case>{{0, "›"}, {12, "»"}, {24, "▸"}, {36, "›"}, {48, "›"}, {60, "»"}}) {
    auto lines = Lines(style::StripAnsi(s.view(c.offset, 0)));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3], "    Oui, c'est moi") << c.offset;
    EXPECT_EQ(lines[4], "  " + c.mark + " Non, changer") << c.offset;
  }
}

// newSplash builds the model for an account that has a table emoji. The greeting text must stay
// the same at every offset from 10 to 350 in steps of 10, while the raw output at offset 180
// differs through its colour codes.
TEST(Splash, QuoteStaysTheSameWhileColoursMove) {
  auto s = tui::newSplash(ConfigWith({"vasco"}));
  s.detectedUser = Acct("vasco");
  std::string first = Lines(style::StripAnsi(s.view(0, 80)))[1];
  EXPECT_THAT(first, HasSubstr("Vasco"));
  EXPECT_THAT(first, HasSubstr("🚀"));  // the account's table emoji
  for (int offset = 10; offset < 360; offset += 10)
    EXPECT_EQ(Lines(style::StripAnsi(s.view(offset, 80)))[1], first) << offset;
  // Only the colour of the name moves.
  EXPECT_NE(s.view(0, 80), s.view(180, 80));
}

// A grade icon set for the account takes the first place on the greeting line, ahead of the second
// emoji.
TEST(Splash, GradeIconReplacesTheEmoji) {
  auto s = SplashFor("bob");
  theme::SetUserGradeIcon(s.grades, "bob", "🏆");
  EXPECT_THAT(Lines(style::StripAnsi(s.view(0, 80)))[1], ::testing::StartsWith("  🏆 🧙 "));
}

// ---- account list -------------------------------------------------------------

struct ListKeys {
  std::string name;
  std::vector<std::string> keys;
  int cursor;
  std::string identified;  // account sent with enter, "" for none
  bool quit;
};

class AccountListKeys : public ::testing::TestWithParam<ListKeys> {};

// Three accounts, starting on the first. The cursor stops at 0 and at 2 instead of wrapping. Enter
// identifies the account under the cursor. Only esc quits.
TEST_P(AccountListKeys, MovesWithoutWrapping) {
  const auto& c = GetParam();
  auto m = tui::newUserSelect(ConfigWith({"ana", "bob", "carl"}));
  Host host(m);
  Driver d(host);
  d.Start();
  for (const auto& k : c.keys) d.Key(k);
  EXPECT_EQ(m.cursor, c.cursor);
  const auto* who = d.Last<tui::userIdentifiedMsg>();
  if (c.identified.empty()) {
    EXPECT_EQ(who, nullptr);
  } else {
    ASSERT_NE(who, nullptr);
    EXPECT_EQ(who->user.name, c.identified);
  }
  EXPECT_EQ(d.Quit(), c.quit);
}

INSTANTIATE_TEST_SUITE_P(
    AccountList, AccountListKeys,
    ::testing::Values(ListKeys{"StartsOnTheFirstAccount", {"enter"}, 0, "ana", false},
                      ListKeys{"UpOnTheFirstDoesNothing", {"up", "k"}, 0, "", false},
                      ListKeys{"DownOnTheLastDoesNothing", {"down", "down", "j", "j"}, 2, "", false},
                      ListKeys{"DownThenEnter", {"down", "enter"}, 1, "bob", false},
                      ListKeys{"JKMove", {"j", "j", "k"}, 1, "", false}, ListKeys{"EscEnds", {"esc"}, 0, "", true},
                      ListKeys{"QDoesNothing", {"q", "Q"}, 0, "", false},
                      ListKeys{"OtherKeysDoNothing", {"x", "tab", "left", " "}, 0, "", false}),
    [](const auto& info) { return info.param.name; });

// A paste and a goBackMsg reach the list without quitting it or identifying anyone.
TEST(AccountList, NonKeyMessagesChangeNothing) {
  auto m = tui::newUserSelect(ConfigWith({"ana", "bob"}));
  Host host(m);
  Driver d(host);
  d.Start();
  d.Send(platform::term::PasteMsg{"bob"});
  d.Send(tui::goBackMsg{});
  EXPECT_FALSE(d.Quit());
  EXPECT_EQ(d.Last<tui::userIdentifiedMsg>(), nullptr);
}

// With no accounts the view is a fixed two-line notice, starting and ending with a newline. The
// first message (the window size sent at start) is not acted on, and the next message of any kind
// quits.
TEST(AccountList, WithoutAccountsSaysSoAndAnyMessageEnds) {
  auto m = tui::newUserSelect(ConfigWith({}));
  EXPECT_EQ(style::StripAnsi(m.view(0, 80)), "\n  Aucun compte configure.\n  Lance onboard d'abord.\n");
  Host host(m);
  Driver d(host);
  d.Start();
  EXPECT_FALSE(d.Quit());  // the window size stops at the application
  d.Send(platform::term::PasteMsg{"x"});
  EXPECT_TRUE(d.Quit());
}

// At width 60 the view has eleven entries. Rows 4 to 6 are the accounts: the highlighted one gets
// the mark and a trailing ✦, an account with a grade icon shows it in place of its emoji, and an
// account without a table emoji gets the default one.
TEST(AccountList, ListsEveryAccountWithTheHighlightedOneMarked) {
  auto m = tui::newUserSelect(ConfigWith({"vasco", "bob", "zed"}));
  theme::SetUserGradeIcon(m.grades, "bob", "🏆");
  m.cursor = 1;
  auto lines = Lines(style::StripAnsi(m.view(0, 60)));
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[1], " 🦤  Q U I   E S - T U ?  🦤");
  EXPECT_EQ(lines[4], "   🚀 vasco");
  EXPECT_EQ(lines[5], " › 🏆 bob  ✦");  // the grade icon in place of the emoji
  EXPECT_EQ(lines[6], "   🦤 zed");  // no table emoji: the default one
  EXPECT_EQ(lines[8], "  ✧ Choisis ton identite... ✧");
}

// With one account the view has nine entries. The mark glyph and the footer text both change with
// the offset, and at offset 120 they are back to their values at 0.
TEST(AccountList, MarkAndFooterFollowTheOffset) {
  auto m = tui::newUserSelect(ConfigWith({"ana"}));
  struct Case {
    int offset;
    std::string mark, footer;
  };
  for (const auto& c : std::vector<Case>{{0, "›", "Choisis ton identite..."},
                                         {24, "▸", "Choisis ton identite..."},
                                         {40, "›", "Qui va coder aujourd'hui ?"},
                                         {50, "★", "Qui va coder aujourd'hui ?"},
                                         {80, "»", "A toi de jouer !"},
                                         {120, "›", "Choisis ton identite..."}}) {
    auto lines = Lines(style::StripAnsi(m.view(c.offset, 60)));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[4], " " + c.mark + " 🦤 ana  ✦") << c.offset;
    EXPECT_EQ(lines[6], "  ✧ " + c.footer + " ✧") << c.offset;
  }
}

// The colour profile is set to TrueColor so that colours come out as 24-bit escapes the test can
// match. An account with its own colour is drawn bold in it, and an account without one falls back
// to the system colour.
TEST(AccountList, PlainAccountsAreBoldInTheirColourOrTheSystemOne) {
  style::SetColorProfile(style::ColorProfile::TrueColor);
  auto m = tui::newUserSelect(ConfigWith({"ana", "vasco", "zed"}));
  std::string raw = m.view(0, 60);
  auto lines = Lines(raw);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_THAT(lines[5], HasSubstr("\x1b[1;38;2;0;229;255mvasco"));  // #00e5ff
  EXPECT_THAT(lines[6], HasSubstr("\x1b[1;38;2;170;0;255mzed"));    // the "system" #aa00ff
}

// The account name contains an OSC sequence. The raw view must not contain the escape introducer,
// while the stripped view still shows the printable rest of the name, so the text is kept and only
// the control bytes are removed.
TEST(AccountList, NamesFromTheFileCannotDriveTheTerminal) {
  auto m = tui::newUserSelect(ConfigWith({"ana\x1b]2;owned\x07", "bob"}));
  m.cursor = 1;
  std::string raw = m.view(0, 60);
  EXPECT_THAT(raw, Not(HasSubstr("\x1b]2;")));
  EXPECT_THAT(style::StripAnsi(raw), HasSubstr("ana]2;owned"));
}

struct StarCase {
  int offset, width;
  // Compared after the leading two blanks are added back to the expected text.
  std::string want;  // after the two leading blanks, escapes stripped
};

// At offset 0 a glyph stands at every eleventh position, and no more than fifty positions are
// drawn even at width 200. In the table, width 20 gives sixteen positions, width 5 gives one, and
// widths of 4 or less give none, negative widths included.
TEST(AccountListStars, StandEveryElevenColumnsAndSlide) {
  const std::string blanks10(10, ' ');
  for (const auto& c : std::vector<StarCase>{
           {0, 60, "✦" + blanks10 + "🦤" + blanks10 + "✧" + blanks10 + "⋆" + blanks10 + "★" + std::string(5, ' ')},
           // 200 columns still give 50.
           {0, 200, "✦" + blanks10 + "🦤" + blanks10 + "✧" + blanks10 + "⋆" + blanks10 + "★" + std::string(5, ' ')},
           // The offset moves the columns: (7i + 10) mod 11 = 0 at i = 8, 19...
           {10, 20, std::string(8, ' ') + "⋆" + std::string(7, ' ')},
           {0, 5, "✦"},
           {0, 4, ""},
           {0, 0, ""},
           {0, -3, ""},
       }) {
    std::string line = style::StripAnsi(tui::userSelectStarLine(c.offset, c.width));
    EXPECT_EQ(line, "  " + c.want) << c.offset << "/" << c.width;
  }
}

// Width 0 draws the same star line (entry 2) as width 60. Width 30 draws a different one, so the
// fallback is specific to zero.
TEST(AccountList, WidthZeroDrawsTheStarsOfSixtyColumns) {
  auto m = tui::newUserSelect(ConfigWith({"ana"}));
  EXPECT_EQ(Lines(m.view(0, 0))[2], Lines(m.view(0, 60))[2]);
  EXPECT_NE(Lines(m.view(0, 30))[2], Lines(m.view(0, 60))[2]);
}

}  // namespace
