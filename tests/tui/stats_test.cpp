/*
 * Tests the stats page, which newStats builds from an account's progress as returned by
 * readProgress and from the current time. Store writes a gamification file holding one account's
 * record; without one, the page starts at level one. The page's cards, level bar and medal list
 * follow the width and the stored counters. Its figures change only on a recount message for its
 * own account. The mascot comment follows the clock, and within the application the cards scroll
 * at 80x24. TearDown clears any clock override.
 */
#include "tui/stats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "gamification/gamification.h"
#include "platform/clock.h"
#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "platform/width.h"
#include "support/screenhost.h"
#include "support/testenv.h"
#include "tui/app.h"
#include "tui/fixture.h"

namespace {

using platform::term::testing::Driver;
using ::testing::HasSubstr;
using ::testing::Not;

// Counts occurrences that do not overlap, because each search restarts after the end of the last
// match: "aa" occurs twice in "aaaa".
int Occurrences(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

// n copies of s joined together; zero or a negative n gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class Stats : public ::testing::Test {
 protected:
  // A test that fixes the clock must not leave that fixed time to the tests after it.
  void TearDown() override { platform::SetClockForTest(nullptr); }

  // The saved data holds only this account, replacing anything written before.
  void Store(const gamification::UserStats& record) {
    gamification::GamificationData data;
    data.users["vasco"] = record;
    ASSERT_TRUE(gamification::Save(data).has_value());
  }

  // The page as the application opens it: the figures of the file, the time now.
  static tui::statsModel Open() { return tui::newStats("vasco", tui::readProgress("vasco"), platform::Now()); }
  // Styling is stripped so the checks compare plain text.
  std::string View(int width) { return style::StripAnsi(Open().view(0, width)); }

  testenv::Sandbox sandbox;
};

TEST_F(Stats, AccountWithoutProgressStartsAtLevelOne) {
  std::string view = View(100);
  EXPECT_THAT(view, HasSubstr("🏆 S T A T S — Vasco 🏆"));
  EXPECT_THAT(view, HasSubstr("🗺️  Touriste Egare"));
  EXPECT_THAT(view, HasSubstr("  Niveau 1 / 200"));
  EXPECT_THAT(view, HasSubstr("  XP : 0 / 5"));
  EXPECT_THAT(view, HasSubstr("⏱️  Temps total      0 min"));
  EXPECT_THAT(view, HasSubstr("🧰  Outils installés 0"));
  // All seven entries of the medal table are locked.
  EXPECT_EQ(Occurrences(view, "🔒"), 7);
  EXPECT_THAT(view, Not(HasSubstr("✓")));
  EXPECT_THAT(view, HasSubstr("Esc"));
  EXPECT_THAT(view, HasSubstr("Retour"));
}

// The medals are stored in an order that differs from the table's, and the view must list them in
// table order.
TEST_F(Stats, ShowsTheRecordedCountersAndEarnedMedalsInTableOrder) {
  gamification::UserStats record;
  record.xp = 45;
  record.level = 4;
  record.medals = {"rainbow", "first_commit"};
  record.medals_null = false;
  record.sessions_total_minutes = 15;
  record.commits = 12;
  record.prs_merged = 3;
  record.branches_created = 10;
  record.tools_installed = 2;
  Store(record);

  std::string view = View(100);
  EXPECT_THAT(view, HasSubstr("  Niveau 4 / 200"));
  EXPECT_THAT(view, HasSubstr("  XP : 45 / 80"));
  EXPECT_THAT(view, HasSubstr("⏱️  Temps total      15 min"));
  EXPECT_THAT(view, HasSubstr("📝  Commits          12"));
  EXPECT_THAT(view, HasSubstr("🔀  PRs mergées      3"));
  EXPECT_THAT(view, HasSubstr("🌿  Branches créées  10"));
  EXPECT_THAT(view, HasSubstr("🧰  Outils installés 2"));

  std::vector<std::string> lines = {"🏅 Premier Commit  ✓", "🔒 Merge Master",  "🔒 Noctambule", "🔒 Bibliophile",
                                    "🌈 Arc-en-ciel  ✓",         "🔒 Survivant 429", "🔒 Licorne"};
  // Each medal line must be found after the previous one; the two earned medals carry a tick.
  size_t last = 0;
  for (const auto& line : lines) {
    size_t at = view.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_GT(at, last) << line;
    last = at;
  }
  // Seven medals minus the two earned ones leave five padlocks.
  EXPECT_EQ(Occurrences(view, "🔒"), 5);

  // On an 80x24 terminal, under the launcher's header, the way back stays
  // below a page taller than the rows left to it.
  auto all = platform::text::Split(Open().view(0, 80), "\n");
  // The page must be taller than the 18 rows, or the fit would cut nothing.
  ASSERT_GT(all.size(), 18u);
  auto shown = platform::term::FitToHeight(all, 18);
  // After the fit, the keys line is still the last line kept.
  EXPECT_THAT(style::StripAnsi(shown.back()), HasSubstr("Esc Retour"));
}

TEST_F(Stats, CardsAndBarFollowTheWidth) {
  struct Case {
    int width, card, cells;
  };
  // The bar is asked for card - 4 columns and keeps 12 of them for its texts.
  for (auto c : {Case{0, 50, 34}, Case{40, 34, 18}, Case{200, 50, 34}}) {
    std::string view = View(c.width);
    EXPECT_THAT(view, HasSubstr("  ╔" + Repeat("═", c.card) + "╗")) << c.width;
    // No longer run of ═ ensures the card is exactly that wide.
    EXPECT_THAT(view, Not(HasSubstr("╔" + Repeat("═", c.card + 1)))) << c.width;
    EXPECT_THAT(view, HasSubstr("  ╭" + Repeat("─", c.card) + "╮")) << c.width;
    EXPECT_EQ(Occurrences(view, "░") + Occurrences(view, "█"), c.cells) << c.width;
  }
  // Too narrow for cards still draws.
  EXPECT_THAT(View(3), HasSubstr("Niveau 1 / 200"));
}

// The model keeps the figures it was built with: XP added to the file and a recount for another
// account leave 0 / 5, and only a recount for its own account shows 20 / 45.
TEST_F(Stats, DrawsItsFiguresUntilTheRecountForTheAccountAnswers) {
  auto model = Open();
  EXPECT_THAT(style::StripAnsi(model.view(0, 80)), HasSubstr("XP : 0 / 5"));
  gamification::AddXP("vasco", 20, "test");
  EXPECT_THAT(style::StripAnsi(model.view(0, 80)), HasSubstr("XP : 0 / 5"));
  model.update(tui::progressRecountedMsg{"bob", tui::readProgress("vasco")});
  EXPECT_THAT(style::StripAnsi(model.view(0, 80)), HasSubstr("XP : 0 / 5"));
  model.update(tui::progressRecountedMsg{"vasco", tui::readProgress("vasco")});
  EXPECT_THAT(style::StripAnsi(model.view(0, 80)), HasSubstr("XP : 20 / 45"));
}

TEST_F(Stats, OnlyLowerCaseQAndEscLeave) {
  auto model = Open();
  screentest::Host host(model);
  Driver d(host);
  d.Start();
  // Upper case Q, Enter, space and down must send no exit; q and Esc each send one.
  for (const char* k : {"Q", "enter", " ", "down"}) d.Key(k);
  EXPECT_EQ(d.Count<tui::statsExitMsg>(), 0u);
  d.Key("q");
  EXPECT_EQ(d.Count<tui::statsExitMsg>(), 1u);
  d.Key("esc");
  EXPECT_EQ(d.Count<tui::statsExitMsg>(), 2u);
}

TEST_F(Stats, MascotCommentsTakeTurns) {
  // A fixed instant; each of the four draws below moves it on by 6 seconds.
  auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'004));
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    platform::SetClockForTest([t = at + std::chrono::seconds(6 * i)] { return t; });
    std::string view = View(80);
    for (auto comment : tui::statsComments)
      if (view.find("  🧙 " + std::string(comment)) != std::string::npos) seen.emplace_back(comment);
  }
  // Four draws giving four matches, and the sort and unique check then proves that no comment came
  // up twice.
  ASSERT_EQ(seen.size(), 4u);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

// At 80x24, under the frame, the three cards and the comment hold more than
// the rows left: the title and keys stay and the cards scroll, down to the
// medals and back, and what is below or above is counted.
class StatsApp : public tuitest::AppTest {};

// Every frame must fit in 24 lines, with the title and the keys line at the top of the scroll
// range.
TEST_F(StatsApp, TheCardsScrollToTheMedalsOnAStandardTerminal) {
  WriteAccounts({tuitest::Acct("vasco", true, true)});
  auto app = tui::NewApp(LoadConfig(), {});
  app.currentUser = tuitest::Acct("vasco", true, true);
  app.open<tui::PageStats>(tui::newStats("vasco", tui::readProgress("vasco"), platform::Now()));
  Driver d(app);
  d.Resize(80, 24);
  const auto view = [&] {
    const std::string raw = d.RawView();
    EXPECT_LE(tui::lineCount(raw), 24) << style::StripAnsi(raw);
    return style::StripAnsi(raw);
  };
  const std::string top = view();
  EXPECT_THAT(top, HasSubstr("🏆 S T A T S — Vasco 🏆"));
  EXPECT_THAT(top, HasSubstr("Niveau 1 / 200"));
  EXPECT_THAT(top, Not(HasSubstr("Arc-en-ciel")));
  EXPECT_THAT(top, HasSubstr("Esc Retour"));
  // More reads the counts of lines hidden above and below.
  const int below = screentest::More(top).below;
  ASSERT_GT(below, 0) << top;

  // One step down hides one line above, and one step up gives back the exact first frame.
  d.Key("down");
  EXPECT_EQ(screentest::More(view()).above, 1);
  d.Key("up");
  EXPECT_EQ(view(), top);
  // Line by line down to the end, every card is shown whole on the way.
  std::string seen = top;
  // Stepping j once per hidden line reaches the end, and the frames are joined to check that every
  // card went by.
  for (int i = 0; i < below; ++i) {
    d.Key("j");
    seen += view();
  }
  EXPECT_THAT(seen, HasSubstr("🧰  Outils installés 0"));
  EXPECT_EQ(screentest::More(view()).below, 0);
  // From the end, the lines hidden above equal those hidden below at the top, so the scroll range
  // is exactly that count.
  d.Key("home");
  EXPECT_EQ(view(), top);
  d.Key("end");
  const std::string end = view();
  EXPECT_THAT(end, HasSubstr("Médailles"));
  for (const auto& def : gamification::medalDefs) EXPECT_THAT(end, HasSubstr(def.Name)) << end;
  EXPECT_THAT(end, HasSubstr("  🧙 "));
  EXPECT_THAT(end, HasSubstr("🏆 S T A T S — Vasco 🏆"));
  EXPECT_THAT(end, HasSubstr("Esc Retour"));
  EXPECT_EQ(screentest::More(end).below, 0) << end;
  EXPECT_EQ(screentest::More(end).above, below) << end;
  // j at the end does not move the page.
  d.Key("j");
  EXPECT_EQ(view(), end);
  d.Key("home");
  EXPECT_EQ(view(), top);
  // pgdown moves by more than one line, and as many j steps reach the same offset.
  d.Key("pgdown");
  const int paged = screentest::More(view()).above;
  EXPECT_GT(paged, 1);
  d.Key("pgup");
  EXPECT_EQ(view(), top);
  d.Key("k");
  // k at the top does nothing.
  EXPECT_EQ(view(), top);
  for (int i = 0; i < paged; ++i) d.Key("j");
  EXPECT_EQ(screentest::More(view()).above, paged);
}

// The level card's bar keeps its figures on its own line, whatever the level.
TEST_F(Stats, TheBarKeepsItsFiguresOnItsLine) {
  // These XP values span from the first level to far beyond it; figures is the grade's current XP
  // over the XP for the next level.
  for (int64_t xp : {0, 5, 20, 1234, 987654}) {
    gamification::GamificationData data;
    data.users["vasco"].xp = xp;
    ASSERT_TRUE(gamification::Save(data).has_value());
    const auto grade = tui::readProgress("vasco").grade;
    const std::string figures = std::to_string(grade.xp) + "/" + std::to_string(grade.next_xp);
    for (int width : {0, 40, 80, 120}) {
      // At 40 columns a bar of the least cells leaves no room for the figures of the highest levels.
      if (width == 40 && xp > 100000) continue;
      bool found = false;
      for (const auto& line : screentest::Lines(View(width))) {
        // Only the bar's line carries "Lv.".
        if (line.find("Lv.") == std::string::npos) continue;
        found = true;
        EXPECT_THAT(line, HasSubstr(figures)) << width << " " << xp;
        // Width 0 is checked against 60 columns.
        EXPECT_LE(platform::width::Width(line), width > 0 ? width : 60) << line;
      }
      EXPECT_TRUE(found) << width << " " << xp;
    }
  }
}

TEST(StatsIndent, PrefixesEveryLine) {
  // Every line gets the prefix, including an empty line and the empty text after a trailing
  // newline, as " a\n " shows.
  EXPECT_EQ(tui::indent("a\n\nb", 2), "  a\n  \n  b");
  EXPECT_EQ(tui::indent("a\n", 1), " a\n ");
}

}  // namespace
