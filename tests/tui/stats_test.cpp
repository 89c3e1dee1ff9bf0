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
#include "support/screenhost.h"
#include "support/testenv.h"

namespace {

using platform::term::testing::Driver;
using ::testing::HasSubstr;
using ::testing::Not;

int Occurrences(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class Stats : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetClockForTest(nullptr); }

  void Store(const gamification::UserStats& record) {
    gamification::GamificationData data;
    data.users["vasco"] = record;
    ASSERT_TRUE(gamification::Save(data).has_value());
  }

  // The page as the application opens it: the figures of the file, the time now.
  static tui::statsModel Open() { return tui::newStats("vasco", tui::readProgress("vasco"), platform::Now()); }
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
  EXPECT_EQ(Occurrences(view, "🔒"), 7);
  EXPECT_THAT(view, Not(HasSubstr("✓")));
  EXPECT_THAT(view, HasSubstr("Esc"));
  EXPECT_THAT(view, HasSubstr("Retour"));
}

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
  size_t last = 0;
  for (const auto& line : lines) {
    size_t at = view.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_GT(at, last) << line;
    last = at;
  }
  EXPECT_EQ(Occurrences(view, "🔒"), 5);

  // On an 80x24 terminal, under the launcher's header, the way back stays
  // below a page taller than the rows left to it.
  auto all = platform::text::Split(Open().view(0, 80), "\n");
  ASSERT_GT(all.size(), 18u);
  auto shown = platform::term::FitToHeight(all, 18);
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
    EXPECT_THAT(view, Not(HasSubstr("╔" + Repeat("═", c.card + 1)))) << c.width;
    EXPECT_THAT(view, HasSubstr("  ╭" + Repeat("─", c.card) + "╮")) << c.width;
    EXPECT_EQ(Occurrences(view, "░") + Occurrences(view, "█"), c.cells) << c.width;
  }
  // Too narrow for cards still draws.
  EXPECT_THAT(View(3), HasSubstr("Niveau 1 / 200"));
}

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
  for (const char* k : {"Q", "enter", " ", "down"}) d.Key(k);
  EXPECT_EQ(d.Count<tui::statsExitMsg>(), 0u);
  d.Key("q");
  EXPECT_EQ(d.Count<tui::statsExitMsg>(), 1u);
  d.Key("esc");
  EXPECT_EQ(d.Count<tui::statsExitMsg>(), 2u);
}

TEST_F(Stats, MascotCommentsTakeTurns) {
  auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'004));
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    platform::SetClockForTest([t = at + std::chrono::seconds(6 * i)] { return t; });
    std::string view = View(80);
    for (auto comment : tui::statsComments)
      if (view.find("  🧙 " + std::string(comment)) != std::string::npos) seen.emplace_back(comment);
  }
  ASSERT_EQ(seen.size(), 4u);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST(StatsIndent, PrefixesEveryLine) {
  EXPECT_EQ(tui::indent("a\n\nb", 2), "  a\n  \n  b");
  EXPECT_EQ(tui::indent("a\n", 1), " a\n ");
}

}  // namespace
