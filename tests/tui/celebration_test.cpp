/*
 * Tests the celebration shown after a level rise or new medals: a model built from
 * PendingCelebration news moves through phases 0 to 4 on tickMsg events, a first key jumps to the
 * last phase, and a second key ends it with celebrationDoneMsg. Screen keeps the model, a host
 * referring to it and a driver together, so tests read phase and stars while sending ticks and
 * keys. A seeded random source keeps star fields repeatable. The speech table is also checked
 * against grade names, lengths and paired asterisks.
 */
#include "tui/celebration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gamification/gamification.h"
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
namespace text = platform::text;

// Levels count from 1 and grades from 0, so level n takes grade n − 1; the icon index is clamped
// to 0..199 so news such as 150 → 250 still finds an icon.
gamification::PendingCelebration News(int64_t oldLevel, int64_t newLevel, std::vector<std::string> medals = {}) {
  gamification::PendingCelebration p;
  p.OldLevel = oldLevel;
  p.NewLevel = newLevel;
  p.GradeName = gamification::GradeName(newLevel - 1);
  p.GradeIcon = std::string(gamification::grades[static_cast<size_t>(std::clamp<int64_t>(newLevel - 1, 0, 199))].Icon);
  p.NewMedals = std::move(medals);
  return p;
}

int Occurrences(const std::string& haystack, const std::string& needle) {
  int n = 0;
  // Searching resumes after each match, so matches are counted without overlap.
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

// The lines of the speech as drawn, without their three blanks.
std::vector<std::string> SpeechLines(const std::string& view) {
  std::vector<std::string> out;
  bool in = false;
  for (const auto& line : text::Split(view, "\n")) {
    // The speech starts at the wizard line and ends at the first line without the three-space
    // indent.
    if (text::StartsWith(line, "   🧙 ")) in = true;
    if (in && !text::StartsWith(line, "   ")) break;
    if (in) out.push_back(line.substr(3));
  }
  return out;
}

// Wrapped lines are joined with single spaces so the drawn text can be compared with the whole
// speech.
std::string DrawnSpeech(const std::string& view) { return text::Join(SpeechLines(view), " "); }

class Celebration : public ::testing::Test {
 protected:
  // Members are built in declaration order: the model first, then a host holding a reference to
  // it, then the driver; tests read model fields because the host draws that same object, and
  // seededRandom(7) keeps stars identical between runs.
  struct Screen {
    Screen(const gamification::PendingCelebration& news, int width)
        : model(tui::newCelebration("vasco", news, gamification::GetGrade("vasco"), tui::seededRandom(7))),
          host(model),
          driver(host, {.width = width}) {
      driver.Start();
    }
    void Ticks(int n) {
      for (int i = 0; i < n; ++i) driver.Send(tui::tickMsg{});
    }
    tui::celebrationModel model;
    screentest::Host<tui::celebrationModel&> host;
    Driver driver;
  };

  testenv::Sandbox sandbox;
};

TEST_F(Celebration, TimelineRevealsOnePartAtATime) {
  Screen s(News(4, 6), 80);
  struct Step {
    int ticks, phase;
  };
  int done = 0;
  // Phase 0 lasts through tick 5, phase 1 ticks 6 to 13, phase 2 ticks 14 to 21, phase 3 ticks 22
  // to 27 and phase 4 from 28 on; even at 60 ticks the screen does not end without a key.
  for (auto step : {Step{5, 0}, Step{6, 1}, Step{13, 1}, Step{14, 2}, Step{21, 2}, Step{22, 3}, Step{27, 3},
                    Step{28, 4}, Step{60, 4}}) {
    s.Ticks(step.ticks - done);
    done = step.ticks;
    EXPECT_EQ(s.model.phase, step.phase) << step.ticks << " ticks";
  }
  EXPECT_EQ(s.driver.Count<tui::celebrationDoneMsg>(), 0u);
}

TEST_F(Celebration, LevelRiseWithoutMedals) {
  Screen s(News(4, 6), 80);
  std::string phase0 = s.driver.View();
  EXPECT_THAT(phase0, HasSubstr("✨ L E V E L   U P ! ✨"));
  EXPECT_THAT(phase0, Not(HasSubstr("🧙 ")));
  EXPECT_THAT(phase0, Not(HasSubstr("Lv.")));

  // 6 ticks reach phase 1, the speech; the later steps of 8, 8 and 6 reach ticks 14, 22 and 28,
  // the phases 2, 3 and 4.
  s.Ticks(6);
  std::string phase1 = s.driver.View();
  EXPECT_THAT(phase1, HasSubstr("🧙♂️ ✨ 🎉 ✨ 🧙♂️"));
  EXPECT_EQ(DrawnSpeech(phase1), "🧙 " + tui::celebrationSpeech(6));
  EXPECT_THAT(phase1, Not(HasSubstr("Lv.")));

  s.Ticks(8);
  std::string phase2 = s.driver.View();
  EXPECT_THAT(phase2, HasSubstr("Lv.4 Stagiaire Perplexe  →  Lv.6 💥  Casseur de Build"));
  EXPECT_THAT(phase2, HasSubstr("🗺️ Lv.1 "));  // the account's own bar: no progress recorded
  EXPECT_THAT(phase2, Not(HasSubstr("appuie sur une touche")));

  s.Ticks(8);
  EXPECT_THAT(s.driver.View(), Not(HasSubstr("Nouvelle medaille")));
  s.Ticks(6);
  EXPECT_THAT(s.driver.View(), HasSubstr("▸ appuie sur une touche pour continuer ◂"));
}

TEST_F(Celebration, NewMedalAtTheSameLevel) {
  // Level 7 to 7 with medals: the title becomes the medal title and the speech is that of the
  // current level.
  Screen s(News(7, 7, {"first_commit", "mystery"}), 80);
  s.Ticks(22);
  std::string view = s.driver.View();
  EXPECT_THAT(view, HasSubstr("✨ N O U V E L L E   M E D A I L L E ! ✨"));
  EXPECT_EQ(DrawnSpeech(view), "🧙 " + tui::celebrationSpeech(7));
  EXPECT_THAT(view, HasSubstr("🏅 Nouvelle medaille : Premier Commit"));
  // An id without definition shows itself.
  EXPECT_THAT(view, HasSubstr("🏅 Nouvelle medaille : mystery"));
  EXPECT_LT(view.find("Premier Commit"), view.find("mystery"));
}

TEST_F(Celebration, NewMedalsWithALevelRise) {
  Screen s(News(1, 4, {"rainbow"}), 80);
  // Tick 21 is the last of phase 2, so medals only appear at tick 22; the title stays the level-up
  // one.
  s.Ticks(21);
  EXPECT_THAT(s.driver.View(), Not(HasSubstr("Nouvelle medaille")));
  s.Ticks(1);
  std::string view = s.driver.View();
  EXPECT_THAT(view, HasSubstr("L E V E L   U P !"));
  EXPECT_THAT(view, HasSubstr("🌈 Nouvelle medaille : Arc-en-ciel"));
  EXPECT_THAT(view, HasSubstr("Lv.1 Touriste Egare  →  Lv.4 🤔  Stagiaire Perplexe"));
}

TEST_F(Celebration, SpeechIndexIsHeldWithinTheTable) {
  EXPECT_EQ(tui::celebrationSpeech(250), tui::celebrationSpeech(200));
  EXPECT_EQ(tui::celebrationSpeech(0), tui::celebrationSpeech(1));
  EXPECT_EQ(tui::celebrationSpeech(-4), tui::celebrationSpeech(1));
  EXPECT_THAT(tui::celebrationSpeech(200), HasSubstr("Hobbitebourg"));
  // Stage directions lose their asterisks.
  EXPECT_THAT(tui::celebrationSpeech(1), HasSubstr("Ah, un Touriste Egare ! ajuste son monocle En 287 ans"));

  // The key jumps to the last phase so the speech shows at once; level 250 is held to the speech
  // of 200.
  Screen s(News(150, 250), 80);
  s.driver.Key("a");
  EXPECT_EQ(DrawnSpeech(s.driver.View()), "🧙 " + tui::celebrationSpeech(200));
}

TEST_F(Celebration, FirstKeyShowsEverythingSecondKeyLeaves) {
  Screen s(News(2, 3, {"first_commit"}), 80);
  s.driver.Key("x");
  EXPECT_EQ(s.model.phase, 4);
  EXPECT_EQ(s.driver.Count<tui::celebrationDoneMsg>(), 0u);
  std::string view = s.driver.View();
  for (const char* part : {"🧙♂️", "Lv.2", "Nouvelle medaille", "appuie sur une touche"})
    EXPECT_THAT(view, HasSubstr(part));
  // An 80x24 terminal still shows the hint, below a frame taller than it.
  auto shown = platform::term::FitToHeight(text::Split(s.driver.RawView(), "\n"), 24);
  EXPECT_THAT(style::StripAnsi(text::Join(shown, "\n")), HasSubstr("appuie sur une touche pour continuer"));
  // Later ticks do not move the phase back or forward.
  s.Ticks(40);
  EXPECT_EQ(s.model.phase, 4);
  s.driver.Key("enter");
  EXPECT_EQ(s.driver.Count<tui::celebrationDoneMsg>(), 1u);
}

TEST_F(Celebration, LayoutWidth) {
  struct Case {
    int width, layout, wrap;
  };
  // Width 0 lays out 70 columns and wide terminals stop at 80; wrap is the widest a speech line
  // may reach.
  for (auto c : {Case{0, 70, 64}, Case{30, 30, 30}, Case{50, 50, 44}, Case{120, 80, 74}}) {
    Screen s(News(199, 200), c.width);
    s.driver.Key("a");
    std::string view = s.driver.View();
    auto lines = text::Split(view, "\n");
    // Star rows: three at the top and three at the bottom, as wide as the layout.
    ASSERT_GE(lines.size(), 7u);
    // The split ends with an empty element after the closing line break, so the bottom star rows
    // sit at size minus 4, 3 and 2.
    for (size_t i : {size_t{0}, size_t{1}, size_t{2}, lines.size() - 4, lines.size() - 3, lines.size() - 2})
      EXPECT_EQ(style::Width(lines[i]), c.layout) << c.width << " row " << i;
    size_t widest = 0;
    for (const auto& line : SpeechLines(view)) widest = std::max(widest, text::RuneCount(line));
    EXPECT_LE(widest, static_cast<size_t>(c.wrap)) << c.width;
    // A widest line above wrap − 15 shows the wrap is really used, not a much narrower one.
    EXPECT_GT(widest, static_cast<size_t>(c.wrap - 15)) << c.width;
    for (const auto& line : lines) {
      if (line.find("▸ appuie") == std::string::npos) continue;
      std::string shown = text::Trim(line);
      // The hint is centred: the blanks before it are half the room left in the layout, rounded
      // down and never negative.
      EXPECT_EQ(line.size() - shown.size(), static_cast<size_t>(std::max(0, (c.layout - style::Width(shown)) / 2)));
    }
  }
}

TEST_F(Celebration, StarFieldIsMadeOnceAndOnlyTwinkles) {
  Screen s(News(1, 2), 80);
  std::string first = s.driver.View();
  // Drawing twice with no tick gives the same frame, so rendering does not make new stars.
  EXPECT_EQ(s.driver.View(), first);
  auto before = s.model.stars;
  ASSERT_FALSE(before.empty());
  s.Ticks(10);
  ASSERT_EQ(s.model.stars.size(), before.size());
  int flipped = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(s.model.stars[i].col, before[i].col);
    EXPECT_EQ(s.model.stars[i].row, before[i].row);
    EXPECT_EQ(s.model.stars[i].glyph, before[i].glyph);
    EXPECT_LT(s.model.stars[i].col, 80);
    EXPECT_LT(s.model.stars[i].row, 30);
    // Only visibility may change between ticks; at least one star must have flipped in ten ticks.
    flipped += s.model.stars[i].visible != before[i].visible;
  }
  EXPECT_GT(flipped, 0);
}

// ---- the speeches ---------------------------------------------------------------

TEST(CelebrationSpeeches, EachNamesTheGradeOfItsLevel) {
  // Entry i is the speech of level i + 1 and must hold the name of grade i.
  for (size_t i = 0; i < tui::archibaldCelebrationQuotes.size(); ++i) {
    std::string_view speech = tui::archibaldCelebrationQuotes[i];
    std::string_view grade = gamification::grades[i].Name;
    if (i == 199) {
      // The last grade is named in two breaths around its dash.
      EXPECT_THAT(std::string(speech), HasSubstr("Archibald Supreme"));
      EXPECT_THAT(std::string(speech), HasSubstr("Au-dela du Code"));
    } else {
      EXPECT_THAT(std::string(speech), HasSubstr(std::string(grade))) << "level " << i + 1;
    }
  }
}

TEST(CelebrationSpeeches, AreDistinctSpeechesOfTheExpectedLength) {
  std::set<std::string_view> seen;
  for (size_t i = 0; i < tui::archibaldCelebrationQuotes.size(); ++i) {
    std::string_view speech = tui::archibaldCelebrationQuotes[i];
    size_t chars = text::RuneCount(speech);
    // Lengths are in runes, so accented letters count once.
    EXPECT_GE(chars, 300u) << "level " << i + 1;
    EXPECT_LE(chars, 1800u) << "level " << i + 1;
    EXPECT_TRUE(seen.insert(speech).second) << "level " << i + 1;
    EXPECT_TRUE(text::IsValidUtf8(speech)) << "level " << i + 1;
    // Stage directions open and close.
    EXPECT_EQ(Occurrences(std::string(speech), "*") % 2, 0) << "level " << i + 1;
  }
}

}  // namespace
