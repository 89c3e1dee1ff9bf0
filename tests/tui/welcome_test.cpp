// The welcome animation: its tick timeline with the bells, the two keys, the
// star field from a fixed random source, and its layout at the edge widths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/style/style.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "support/screenhost.h"
#include "tui/welcome.h"
#include "tui/welcome_stars.h"

namespace {

using platform::term::testing::Driver;
using screentest::Host;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace text = platform::text;

config::Account Acct(const std::string& name) {
  // Only the name is set; every other account field keeps its default.
  config::Account a;
  a.name = name;
  return a;
}

// Gives the draws in order, again and again.
tui::randomSource Script(std::vector<double> draws) {
  auto next = std::make_shared<size_t>(0);
  // The counter sits behind a shared_ptr because the lambda is not mutable, and every copy of the
  // returned source advances the same position. The modulo restarts the list after its last draw.
  return [draws = std::move(draws), next] { return draws[(*next)++ % draws.size()]; };
}

std::vector<std::string> Lines(const std::string& s) { return text::Split(style::StripAnsi(s), "\n"); }

// Counting '\n' measures the height without regard to line contents. A last line with no newline
// adds nothing.
size_t LineBreaks(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

class Welcome : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each bell raises the fixture's counter. TearDown clears the hook so the lambda holding this
    // never outlives the fixture.
    platform::term::testing::SetBell([this] { ++bells; });
  }
  void TearDown() override { platform::term::testing::SetBell(nullptr); }

  static tui::welcomeModel Model(const std::string& name = "bob") {
    // A fixed seed makes the star field and greeting the same on every run.
    return tui::newWelcome(Acct(name), tui::seededRandom(7));
  }

  int bells = 0;
};

TEST_F(Welcome, PhasesFollowTheTicksWithThreeBells) {
  auto m = Model();
  Host host(m);
  Driver d(host);
  d.Start();
  struct Step {
    int tick, phase, bells;
  };
  // Worked timeline: the phase rises at ticks 8, 16, 24, 30 and 38. Bells ring only on entering
  // phases 2, 3 and 5, so reaching phases 1 and 4 is silent. Each entry sends ticks until its
  // count is reached and then checks.
  const std::vector<Step> want = {{1, 0, 0},  {7, 0, 0},  {8, 1, 0},  {10, 1, 0}, {15, 1, 0}, {16, 2, 1}, {23, 2, 1},
                                  {24, 3, 2}, {29, 3, 2}, {30, 4, 2}, {37, 4, 2}, {38, 5, 3}, {60, 5, 3}};
  int sent = 0;
  for (const auto& w : want) {
    while (sent < w.tick) {
      d.Send(tui::tickMsg{});
      ++sent;
    }
    EXPECT_EQ(m.revealPhase, w.phase) << "tick " << w.tick;
    EXPECT_EQ(bells, w.bells) << "tick " << w.tick;
  }
  EXPECT_EQ(m.tickCount, 60);
  EXPECT_EQ(d.Count<tui::welcomeDoneMsg>(), 0u);
}

TEST_F(Welcome, FirstKeyRevealsSilentlySecondKeyLeaves) {
  auto m = Model();
  Host host(m);
  Driver d(host);
  d.Start();
  d.Send(tui::tickMsg{});
  d.Key("x");
  // A key after one tick jumps straight to phase 5 and sets tickCount to 40, past the end of the
  // timeline, without ringing.
  EXPECT_EQ(m.revealPhase, 5);
  EXPECT_EQ(m.tickCount, 40);
  EXPECT_EQ(bells, 0);
  EXPECT_EQ(d.Count<tui::welcomeDoneMsg>(), 0u);
  // No later tick rings or changes the phase.
  for (int i = 0; i < 50; ++i) d.Send(tui::tickMsg{});
  EXPECT_EQ(bells, 0);
  EXPECT_EQ(m.revealPhase, 5);
  // Pasted text is not a key press, so it does not count as the second key.
  d.Send(platform::term::PasteMsg{"x"});
  EXPECT_EQ(d.Count<tui::welcomeDoneMsg>(), 0u);
  d.Key("enter");
  EXPECT_EQ(d.Count<tui::welcomeDoneMsg>(), 1u);
}

TEST_F(Welcome, KeyAfterTheFullTimelineLeavesAtOnce) {
  auto m = Model();
  Host host(m);
  Driver d(host);
  d.Start();
  // After 38 ticks phase 5 is reached on its own, so the first key already leaves.
  for (int i = 0; i < 38; ++i) d.Send(tui::tickMsg{});
  d.Key(" ");
  EXPECT_EQ(d.Count<tui::welcomeDoneMsg>(), 1u);
}

TEST_F(Welcome, HiddenPartsKeepTheirRoomExceptTheMascot) {
  auto m = Model();
  // Star rows and three seven-line banner places, two mascot lines, four greeting lines.
  const std::vector<size_t> want = {32, 32, 32, 37, 37, 39};
  for (int phase = 0; phase <= 5; ++phase) {
    m.revealPhase = phase;
    EXPECT_EQ(LineBreaks(m.view(0, 80)), want[static_cast<size_t>(phase)]) << phase;
  }
}

TEST_F(Welcome, BannerBlocksAppearPhaseByPhase) {
  auto m = Model();
  struct Case {
    int phase;
    bool second, third, mascot, greeting, hint;
  };
  for (auto c : std::vector<Case>{{0, false, false, false, false, false},
                                  {1, true, false, false, false, false},
                                  {2, true, true, false, false, false},
                                  {3, true, true, true, false, false},
                                  {4, true, true, true, true, false},
                                  {5, true, true, true, true, true}}) {
    m.revealPhase = c.phase;
    std::string v = style::StripAnsi(m.view(0, 80));
    // The first banner block appears in every phase, even phase 0.
    EXPECT_THAT(v, HasSubstr("██╗  ██╗ ██████╗ ██████╗")) << c.phase;                       // K O R
    EXPECT_EQ(text::Contains(v, "██╗   ██╗███████╗██╗"), c.second) << c.phase;              // V E L
    EXPECT_EQ(text::Contains(v, " ██████╗ ██████╗ ██████╗ ███████╗"), c.third) << c.phase;  // C O D E
    EXPECT_EQ(text::Contains(v, "╭┻━┻╮"), c.mascot) << c.phase;
    EXPECT_EQ(text::Contains(v, "entre donc dans ma bibliotheque"), c.greeting) << c.phase;
    EXPECT_EQ(text::Contains(v, "▸ appuie sur une touche pour commencer l'aventure ◂"), c.hint) << c.phase;
  }
}

TEST_F(Welcome, BannerLinesCarryNoTrailingBlanks) {
  auto m = Model();
  m.revealPhase = 5;
  m.stars.clear();  // an empty field, so only the banner has blocks
  for (const auto& line : Lines(m.view(0, 80))) {
    // Lines holding "█" or "╚" are taken to be banner lines. They are never empty, so back() has a
    // character to read.
    if (!text::Contains(line, "█") && !text::Contains(line, "╚")) continue;
    EXPECT_NE(line.back(), ' ') << line;
  }
}

TEST_F(Welcome, GreetsWithTheDrawnQuoteAndTheAccount) {
  auto m = Model("vasco");
  // greetIdx is set by hand to choose the quote shown.
  m.greetIdx = 5;
  m.revealPhase = 5;
  std::string raw = m.view(0, 80);
  std::string v = style::StripAnsi(raw);
  EXPECT_THAT(v, HasSubstr("🧙 BIENVENUE ! *fait exploser accidentellement des confettis magiques* Oups.\n"));
  EXPECT_THAT(v, HasSubstr("🚀  vasco, entre donc dans ma bibliotheque ! 📚✨\n"));
  // The colour profile is set before rendering so the raw view carries full-colour escapes.
  style::SetColorProfile(style::ColorProfile::TrueColor);
  EXPECT_THAT(m.view(0, 80), HasSubstr("\x1b[1;38;2;0;229;255mvasco"));  // bold in the account colour
}

TEST_F(Welcome, TheGreetingIsDrawnFromTheSource) {
  auto a = tui::newWelcome(Acct("bob"), Script({0.0, 0.5}));
  auto b = tui::newWelcome(Acct("bob"), Script({0.99, 0.5}));
  // Draws of 0.0 and 0.99 land on greeting indexes 0 and 7, which shows that the first draw picks
  // the quote.
  EXPECT_EQ(a.greetIdx, 0);
  EXPECT_EQ(b.greetIdx, 7);
  EXPECT_EQ(tui::newWelcome(Acct("bob")).userEmoji, "🦤");
}

TEST_F(Welcome, MascotChangesWithTheOffset) {
  auto m = Model();
  m.revealPhase = 3;
  struct Case {
    int offset;
    std::string sparkle, eye, fill;
  };
  // Sparkle and eye repeat every 40 units, while the fill repeats every 30. At offset 30 the fill
  // is back to "░░" but the sparkle is the fourth one, and offset 45 falls in the same frame as 0.
  for (const auto& c : std::vector<Case>{{0, "✨", "◉", "░░"},
                                         {10, "⚡", "◔", "▒▒"},
                                         {20, "🔮", "◕", "▓▓"},
                                         {30, "✦", "☆", "░░"},
                                         {45, "✨", "◉", "░░"}}) {
    std::string v = style::StripAnsi(m.view(c.offset, 80));
    EXPECT_THAT(v, HasSubstr("   ┃" + c.eye + "┃\n")) << c.offset;
    EXPECT_THAT(v, HasSubstr("  ┃ " + c.fill + " ┃\n")) << c.offset;
    EXPECT_THAT(v, HasSubstr("    " + c.sparkle + "\n")) << c.offset;
  }
  // Each mascot line centred on its own: (80 - 6) / 2 blanks before "   ╭━╮".
  EXPECT_THAT(style::StripAnsi(m.view(0, 80)), HasSubstr("\n" + std::string(37 + 3, ' ') + "╭━╮\n"));
}

TEST_F(Welcome, LayoutWidthIsTheScreenUpToEighty) {
  struct Case {
    int width, layout, bannerPad;
  };
  // The first banner block is 25 columns wide.
  for (auto c : std::vector<Case>{{0, 80, 27}, {-5, 80, 27}, {200, 80, 27}, {80, 80, 27}, {50, 50, 12}, {20, 20, 0}}) {
    auto m = Model();
    auto lines = Lines(m.view(0, c.width));
    // The first three rows are the star field, spanning the layout width, and row 3 is blank.
    for (int row : {0, 1, 2})
      EXPECT_EQ(text::RuneCount(lines[static_cast<size_t>(row)]), static_cast<size_t>(c.layout));
    EXPECT_EQ(lines[3], "");
    EXPECT_THAT(lines[4], StartsWith(std::string(static_cast<size_t>(c.bannerPad), ' ') + "██╗  ██╗")) << c.width;
  }
}

TEST_F(Welcome, StarFieldIsGeneratedOnceAndOnlyTwinkles) {
  auto m = Model();
  ASSERT_FALSE(m.stars.empty());
  auto before = m.stars;
  std::string first = m.view(0, 80);
  // Rendering twice gives the same text, so view draws nothing from the random source.
  EXPECT_EQ(m.view(0, 80), first);
  // A narrower terminal shows the same field's left part.
  const auto wide = Lines(first);
  const auto narrow = Lines(m.view(0, 50));
  // TakeRunes cuts by code points, so this holds only if every star glyph takes one column.
  for (size_t row : {0u, 1u, 2u}) EXPECT_EQ(narrow[row], text::TakeRunes(wide[row], 50)) << row;
  ASSERT_EQ(m.stars.size(), before.size());

  // One twinkle that flips only the first star.
  std::vector<double> draws(before.size(), 0.5);
  // Each star takes one draw per tick. Only the star drawing 0.07 flips, and those drawing 0.5
  // keep their state.
  draws[0] = 0.07;
  m.rand = Script(draws);
  m.update(tui::tickMsg{});
  ASSERT_EQ(m.stars.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(m.stars[i].col, before[i].col);
    EXPECT_EQ(m.stars[i].row, before[i].row);
    EXPECT_EQ(m.stars[i].glyph, before[i].glyph);
    EXPECT_EQ(m.stars[i].visible, i == 0 ? !before[i].visible : before[i].visible) << i;
  }
}

TEST_F(Welcome, SameSeedSameScreen) {
  auto a = tui::newWelcome(Acct("bob"), tui::seededRandom(99));
  auto b = tui::newWelcome(Acct("bob"), tui::seededRandom(99));
  // Views at offsets 0 to 110 after each tick must match byte for byte when both models share a
  // seed.
  for (int i = 0; i < 12; ++i) {
    a.update(tui::tickMsg{});
    b.update(tui::tickMsg{});
    EXPECT_EQ(a.view(i * 10, 80), b.view(i * 10, 80));
  }
  EXPECT_EQ(a.greetIdx, b.greetIdx);
}

TEST(WelcomeStars, CellsGetStarsBelowTheDensity) {
  // Row 0: no star, a star (glyph 3 "✧", visible), no star at exactly the density.
  // Row 1: a star (glyph 9 "⁺", not visible at exactly 0.4), then none.
  auto stars = tui::generateStars(3, 2, 0.025, 0.4, Script({0.5, 0.01, 0.35, 0.1, 0.025, 0.0249, 0.99, 0.4, 0.9, 0.9}));
  ASSERT_EQ(stars.size(), 2u);
  EXPECT_EQ(stars[0].col, 1);
  EXPECT_EQ(stars[0].row, 0);
  EXPECT_EQ(stars[0].glyph, "✧");
  EXPECT_TRUE(stars[0].visible);
  EXPECT_EQ(stars[1].col, 0);
  EXPECT_EQ(stars[1].row, 1);
  EXPECT_EQ(stars[1].glyph, "⁺");
  EXPECT_FALSE(stars[1].visible);
}

TEST(WelcomeStars, RowsShowVisibleStarsInsideTheWidth) {
  std::vector<tui::star> stars = {
      {0, 0, "✦", true}, {2, 0, "★", false}, {4, 0, "·", true}, {9, 0, "✶", true}, {1, 1, "✧", true}};
  // The hidden star at column 2 leaves a blank, and the star at column 9 lies outside width 6 and
  // is dropped.
  EXPECT_EQ(tui::starRow(stars, 0, 6), "✦   · ");
  EXPECT_EQ(tui::starRow(stars, 1, 3), " ✧ ");
  // A row with no stars is all blanks, and width 0 gives an empty string.
  EXPECT_EQ(tui::starRow(stars, 2, 2), "  ");
  EXPECT_EQ(tui::starRow(stars, 0, 0), "");
}

TEST(WelcomeStars, GlyphsInOrder) {
  // The order matters because a glyph draw indexes into this table.
  EXPECT_EQ(text::Join(std::vector<std::string>(tui::starGlyphs.begin(), tui::starGlyphs.end()), ""), "✦★·✧⋆∗˚⊹✶⁺");
}

TEST(CenterText, PadsHalfTheRoomByDisplayWidth) {
  struct Case {
    std::string in;
    int width;
    std::string want;
  };
  // Padding is half the free display width, rounded down, with nothing added after. "abc" at 10
  // gives 3.5, so 3 blanks. The emoji takes two columns, so 6 gives 2 blanks. Text as wide as the
  // width or wider comes back unchanged, and empty text at 4 gives 2 blanks.
  for (const auto& c : std::vector<Case>{{"abc", 10, "   abc"},
                                         {"abcd", 10, "   abcd"},
                                         {"🦤", 6, "  🦤"},  // two columns wide
                                         {"abcdef", 4, "abcdef"},
                                         {"abcde", 4, "abcde"},
                                         {"", 4, "  "},
                                         {"x", 0, "x"}}) {
    EXPECT_EQ(tui::centerText(c.in, c.width), c.want) << c.in << "/" << c.width;
  }
  // Colours take no room.
  EXPECT_EQ(style::StripAnsi(tui::centerText("\x1b[1mab\x1b[22m", 6)), "  ab");
}

}  // namespace
