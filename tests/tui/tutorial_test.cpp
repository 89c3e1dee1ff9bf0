// The tutorial: its key table, each card's texts and key bar, and the
// layout at the edge widths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/style/style.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "support/screenhost.h"
#include "support/testenv.h"
#include "tui/tutorial.h"

namespace {

using platform::term::testing::Driver;
using screentest::Host;
using ::testing::HasSubstr;
using ::testing::Not;

namespace text = platform::text;

std::vector<std::string> Lines(const std::string& s) { return text::Split(style::StripAnsi(s), "\n"); }

// Builds n copies of a whole string, which the tests need for multi-byte glyphs such as "━" or "█"
// that the single-char std::string(n, c) constructor cannot repeat.
std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The lines after the first one holding `after`, up to the next empty line.
std::vector<std::string> Section(const std::vector<std::string>& lines, const std::string& after) {
  std::vector<std::string> out;
  // Only the first matching line counts. If `after` appears nowhere, the result is empty, which
  // the callers' size or emptiness assertions then report as a failure.
  auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return text::Contains(l, after); });
  if (it == lines.end()) return out;
  // Pre-incrementing skips the matched heading line itself. The loop stops at the first empty line
  // or at the end of the lines, whichever comes first.
  for (++it; it != lines.end() && !it->empty(); ++it) out.push_back(*it);
  return out;
}

// from is the step set before any key, keys are pressed in order, step is the step expected
// afterwards, and done says whether exactly one tutorialDoneMsg was sent.
struct KeyCase {
  std::string name;
  int from;
  std::vector<std::string> keys;
  int step;
  bool done;
};

class TutorialKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TutorialKeys, MoveBetweenTheSevenSteps) {
  const auto& c = GetParam();
  tui::tutorialModel m;
  // The assertions read m itself after the keys, so the keys are expected to reach this same model
  // through host and d.
  m.step = c.from;
  Host host(m);
  Driver d(host);
  d.Start();
  for (const auto& k : c.keys) d.Key(k);
  EXPECT_EQ(m.step, c.step);
  EXPECT_EQ(d.Count<tui::tutorialDoneMsg>(), c.done ? 1u : 0u);
}

// Worked cases: five different next keys take step 0 to 5 without ending. From step 4, left then h
// gives 2. On step 6, enter or space ends while the step stays 6. Six presses of l reach step 6,
// and the seventh ends. Keys compare case-sensitively, so "Q" and "L" do nothing. The name lambda
// turns each case name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Tutorial, TutorialKeys,
    ::testing::Values(
        KeyCase{"EveryNextKeyAdvances", 0, {" ", "l", "tab", "enter", "right"}, 5, false},
        KeyCase{"LeftAndHOnTheFirstStepDoNothing", 0, {"left", "h"}, 0, false},
        KeyCase{"LeftAndHGoBack", 4, {"left", "h"}, 2, false}, KeyCase{"EnterOnTheLastStepEnds", 6, {"enter"}, 6, true},
        KeyCase{"SpaceOnTheLastStepEnds", 6, {" "}, 6, true}, KeyCase{"LeftOnTheLastStep", 6, {"left"}, 5, false},
        KeyCase{"QSkipsFromTheThirdStep", 2, {"q"}, 2, true}, KeyCase{"EscSkipsFromTheFirstStep", 0, {"esc"}, 0, true},
        KeyCase{"OtherKeysDoNothing", 3, {"Q", "x", "up", "down", "backspace", "L"}, 3, false},
        KeyCase{"SevenNextKeysEnd", 0, {"l", "l", "l", "l", "l", "l", "l"}, 6, true}),
    [](const auto& info) { return info.param.name; });

TEST(Tutorial, TicksAreCountedAndChangeNothingElse) {
  tui::tutorialModel m;
  Host host(m);
  Driver d(host);
  d.Start();
  // Five ticks raise tickCount to 5. The paste carries "l" as text rather than as a key press, so
  // step must stay 0.
  for (int i = 0; i < 5; ++i) d.Send(tui::tickMsg{});
  d.Send(platform::term::PasteMsg{"l"});
  EXPECT_EQ(m.tickCount, 5);
  EXPECT_EQ(m.step, 0);
  EXPECT_EQ(d.Count<tui::tutorialDoneMsg>(), 0u);
}

TEST(Tutorial, EachCardShowsItsHeadingTitleAndTexts) {
  struct Case {
    int step;
    std::string heading, title, speech, practice, benefit;
  };
  for (const auto& c : std::vector<Case>{
           {0, "  🚀  1 / 7", "  Connexion automatique", "Quand tu tapes `kvx`", "  Tu tapes `kvx` sur ton Mac",
            "Un seul mot et tu bosses."},
           {1, "  💻  2 / 7", "  Sessions tmux", "SURVIVENT", "  `kvx` = revenir", "jamais perdre ton travail."},
           {2, "  📁  3 / 7", "  Projets", "CARTE AU", "  Le ● vert = CLAUDE.md existe", "Il code mieux"},
           {3, "  🌿  4 / 7", "  Branches & worktrees", "Vasco et Selim", "  `vasco/feature-x` et `selim/fix-y`",
            "Nettoyage automatique."},
           {4, "  💬  5 / 7", "  Conversations Claude Code", "potion fraiche 🧪",
            "  \"Nouvelle\" = contexte vierge, plus rapide, moins cher", "plus efficace."},
           {5, "  🔗  6 / 7", "  Previews HTTPS", "BANNIS", "  SSL gratuit, robots.txt bloque les moteurs",
            "Chaque branche a sa preview."},
           {6, "  🧰  7 / 7", "  Bibliotheque", "Appuie sur T", "  Tout partage entre les 4 devs", "tout est pret."},
       }) {
    tui::tutorialModel m;
    m.step = c.step;
    // At width 200 no text wraps, so each expected fragment stays whole on one line. The heading
    // and title sit at the fixed indexes 2 and 4.
    auto lines = Lines(m.view(0, 200));
    ASSERT_GT(lines.size(), 12u);
    EXPECT_EQ(lines[2], c.heading);
    EXPECT_EQ(lines[4], c.title);
    std::string all = text::Join(lines, "\n");
    EXPECT_THAT(all, HasSubstr(c.speech)) << c.step;
    // Matching the trailing "\n" checks that each section heading stands alone on its line.
    EXPECT_THAT(all, HasSubstr("  📋 En pratique\n"));
    EXPECT_THAT(all, HasSubstr(c.practice)) << c.step;
    EXPECT_THAT(all, HasSubstr("  🎯 Ce que ca te rapporte\n"));
    EXPECT_THAT(all, HasSubstr(c.benefit)) << c.step;
  }
}

TEST(Tutorial, KeyBarDependsOnTheStep) {
  struct Case {
    int step;
    std::string want;
    std::vector<std::string> absent;
  };
  // Step 0 lacks the back label, a middle step shows all three labels, and the last step replaces
  // next and skip with the closing label. The absent strings are checked against the whole view.
  for (const auto& c : std::vector<Case>{
           {0, "→ Suivant   Esc Passer", {"Precedent", "C'est parti"}},
           {3, "← Precedent   → Suivant   Esc Passer", {"C'est parti"}},
           {6, "→  C'est parti, aventurier ! 🧙✨", {"Suivant", "Passer"}},
       }) {
    tui::tutorialModel m;
    m.step = c.step;
    auto lines = Lines(m.view(0, 80));
    // Key bar, empty line, closing separator.
    ASSERT_GE(lines.size(), 3u);
    // Trimming removes the centring blanks, whose exact count is checked in
    // KeyBarIsCentredWhenThereIsRoom.
    std::string bar = text::Trim(lines[lines.size() - 3]);
    EXPECT_EQ(bar, c.want) << c.step;
    for (const auto& a : c.absent) EXPECT_THAT(text::Join(lines, "\n"), Not(HasSubstr(a))) << c.step;
  }
}

// At 80x24 the cards are taller than the terminal: the benefit's heading is
// shown only with at least one line of the benefit under it.
TEST(Tutorial, BenefitHeadingIsNeverShownAloneAt80x24) {
  for (int step = 0; step < 7; ++step) {
    tui::tutorialModel m;
    m.step = step;
    const auto isHeading = [](const std::string& l) { return text::Contains(l, "Ce que ca te rapporte"); };
    const auto all = Lines(m.view(0, 80));
    // The line just after the heading in the full, unclipped view is taken as the benefit's first
    // line. The next assertion requires that it exist and not be empty.
    const auto firstBenefit = std::find_if(all.begin(), all.end(), isHeading) + 1;
    ASSERT_TRUE(firstBenefit < all.end() && !firstBenefit->empty()) << step;
    // Shown keeps only what fits on an 80x24 screen, so the heading may be cut away or end up
    // last.
    const auto lines = screentest::Shown(m.view(0, 80), 80, 24);
    auto heading = std::find_if(lines.begin(), lines.end(), isHeading);
    // A step whose heading is clipped off entirely passes. Only a heading left with nothing under
    // it fails.
    if (heading == lines.end()) continue;
    ASSERT_NE(heading + 1, lines.end()) << step;
    EXPECT_EQ(*(heading + 1), *firstBenefit) << step << "\n" << text::Join(lines, "\n");
  }
}

TEST(Tutorial, KeyBarIsCentredWhenThereIsRoom) {
  tui::tutorialModel m;
  // "→ Suivant   Esc Passer" is 22 columns.
  auto wide = Lines(m.view(0, 65));
  // (65 - 22) / 2 = 21.5, rounded down to 21 leading blanks.
  EXPECT_EQ(wide[wide.size() - 3], std::string(21, ' ') + "→ Suivant   Esc Passer");
  auto narrow = Lines(m.view(0, 10));
  // At width 10 the 22-column bar is wider than the screen, so it gets no padding and is not cut.
  EXPECT_EQ(narrow[narrow.size() - 3], "→ Suivant   Esc Passer");
}

// The speech: from after the mascot to the first empty line.
std::vector<std::string> Speech(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  // Index 11 is fixed: the separator, heading, title and the four mascot lines starting at index 6
  // all come before it, so this holds only while that top layout keeps its height.
  for (size_t i = 11; i < lines.size() && !lines[i].empty(); ++i) out.push_back(lines[i]);
  return out;
}

TEST(Tutorial, WidthZeroLaysOutAtSixtyFive) {
  for (int step = 0; step < 7; ++step) {
    tui::tutorialModel m;
    m.step = step;
    auto lines = Lines(m.view(0, 0));
    // Width 0 falls back to 65, so the separator is 65 copies of "━" and the closing one matches
    // it.
    EXPECT_EQ(lines.front(), Repeat("━", 65));
    EXPECT_EQ(lines.back(), lines.front());

    // Speech and benefit wrap at 59 bytes, after their two blanks.
    auto speech = Speech(lines);
    auto benefit = Section(lines, "Ce que ca te rapporte");
    ASSERT_FALSE(speech.empty());
    ASSERT_FALSE(benefit.empty());
    for (const auto* part : {&speech, &benefit}) {
      for (const auto& l : *part) {
        EXPECT_TRUE(text::StartsWith(l, "  ")) << l;
        // The limit is checked in bytes with size(), not in display columns, and it is measured
        // after the two-blank indent. 65 - 6 = 59.
        EXPECT_LE(l.size() - 2, 59u) << l;
      }
    }

    // The box: 59 columns inside the border, every line indented alike.
    auto box = Section(lines, "En pratique");
    ASSERT_GE(box.size(), 5u) << step;
    for (const auto& l : box) {
      // style::Width counts display columns: two indent blanks, two border glyphs and 59 columns
      // inside.
      EXPECT_EQ(style::Width(l), 2 + 59 + 2) << l;
      EXPECT_TRUE(text::StartsWith(l, "  ╭") || text::StartsWith(l, "  │") || text::StartsWith(l, "  ╰")) << l;
    }
    EXPECT_TRUE(text::StartsWith(box.front(), "  ╭"));
    EXPECT_TRUE(text::StartsWith(box.back(), "  ╰"));

    // The bar: 59 cells.
    auto bar = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return text::Contains(l, "█"); });
    ASSERT_NE(bar, lines.end());
    EXPECT_EQ(text::RuneCount(*bar), 2u + 59u);
  }
}

TEST(Tutorial, SpeechWrapsAtTheWidthWithoutLosingWords) {
  tui::tutorialModel m;
  // At width 40 the wrap limit is 40 - 6 = 34 bytes after the indent.
  auto speech = Speech(Lines(m.view(0, 40)));
  ASSERT_GT(speech.size(), 3u);
  std::vector<std::string> words;
  for (const auto& l : speech) {
    EXPECT_TRUE(text::StartsWith(l, "  ")) << l;
    EXPECT_LE(l.size() - 2, 34u) << l;
    for (auto& w : text::Fields(l)) words.push_back(w);
  }
  // Rejoining the whitespace-separated words of the wrapped lines must equal step 0's own text, so
  // wrapping neither drops nor splits a word.
  EXPECT_EQ(text::Join(words, " "), text::Join(text::Fields(tui::tutorialSteps()[0].archibald), " "));
}

TEST(Tutorial, WideScreensHaveNoUpperLimit) {
  tui::tutorialModel m;
  auto lines = Lines(m.view(0, 200));
  // With no cap, the separator spans all 200 columns, and the box and bar get 200 - 6 = 194
  // columns.
  EXPECT_EQ(text::RuneCount(lines.front()), 200u);
  auto box = Section(lines, "En pratique");
  ASSERT_EQ(box.size(), 5u);
  EXPECT_EQ(style::Width(box[0]), 2 + 194 + 2);
  auto bar = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return text::Contains(l, "█"); });
  ASSERT_NE(bar, lines.end());
  EXPECT_EQ(text::RuneCount(*bar), 2u + 194u);
}

// full and empty are the expected counts of "█" and "░" after the two leading blanks.
struct BarCase {
  int current, total, width;
  size_t full, empty;
};

TEST(ProgressBar, FillsInProportionRoundingDown) {
  // Worked numbers: width 65 gives 59 cells, and 1/7 of 59 = 8.43, so 8 full and 51 empty. Width
  // 100 gives 94 cells, and 4/7 of 94 = 53.7, so 53 full. Width 12 would give 6 cells but is
  // raised to 10, so 1/7 gives 1 full. Width 0 also lands on 10 cells.
  for (const auto& c : std::vector<BarCase>{{1, 7, 65, 8, 51},
                                            {7, 7, 65, 59, 0},
                                            {4, 7, 100, 53, 41},
                                            {1, 7, 12, 1, 9},  // 6 cells raised to 10
                                            {1, 7, 0, 1, 9},
                                            {0, 7, 65, 0, 59}}) {
    EXPECT_EQ(style::StripAnsi(tui::renderProgressBar(c.current, c.total, c.width, 0)),
              "  " + Repeat("█", c.full) + Repeat("░", c.empty))
        << c.current << "/" << c.total << " at " << c.width;
  }
}

TEST(Tutorial, WidthTwelveGivesTheShortestBar) {
  tui::tutorialModel m;
  auto lines = Lines(m.view(0, 12));
  auto bar = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return text::Contains(l, "░"); });
  ASSERT_NE(bar, lines.end());
  // The tutorial at width 12 shows the same 10-cell minimum, two blanks included.
  EXPECT_EQ(text::RuneCount(*bar), 2u + 10u);
}

TEST(Tutorial, MascotChangesEveryTenOffsetUnits) {
  struct Case {
    int offset;
    std::string sparkle, eye;
  };
  for (const auto& c :
       std::vector<Case>{{0, "✨", "◉"}, {10, "⚡", "◔"}, {20, "🔮", "◕"}, {30, "✦", "☆"}, {40, "✨", "◉"}}) {
    EXPECT_EQ(tui::tutorialArchibaldArt(c.offset), "  " + c.sparkle + "\n ╭━╮\n ┃" + c.eye + "┃\n╭┻━┻╮") << c.offset;
    tui::tutorialModel m;
    auto lines = Lines(m.view(c.offset, 80));
    EXPECT_EQ(lines[6], "    " + c.sparkle);
    EXPECT_EQ(lines[8], "   ┃" + c.eye + "┃");
  }
}

TEST(Tutorial, PreviewExampleUsesTheConfiguredDomain) {
  // The variable is set only for this test's scope, and step 5 is the card whose example URL uses
  // the domain.
  testenv::ScopedEnv env("ZOR_PREVIEW_DOMAIN", std::string("dev.example.org"));
  tui::tutorialModel m;
  m.step = 5;
  EXPECT_THAT(style::StripAnsi(m.view(0, 100)), HasSubstr("  URL = https://shop-vasco-feature-x.dev.example.org"));
}

}  // namespace
