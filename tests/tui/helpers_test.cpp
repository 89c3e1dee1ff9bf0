#include "tui/helpers.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/text.h"
#include "platform/width.h"
#include "theme/theme.h"

namespace {

namespace text = platform::text;
using platform::width::StripAnsi;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> Lines(const std::string& s) { return text::Split(StripAnsi(s), "\n"); }

// The escape that sets a foreground colour, as the styling library writes it in 24-bit mode.
std::string Fg(const std::string& hex) {
  auto rgb = style::ParseHex(hex);
  return fmt::format("38;2;{};{};{}", rgb->r, rgb->g, rgb->b);
}

class Styled : public ::testing::Test {
 protected:
  void SetUp() override { style::SetColorProfile(style::ColorProfile::TrueColor); }
};

TEST(WrapText, PlacesWordsGreedilyByBytes) {
  struct Case {
    std::string in;
    int width;
    std::vector<std::string> want;
  };
  std::vector<Case> cases = {
      {"", 10, {""}},
      {"   \t\n ", 10, {""}},
      {"  garde  tout \n tel quel ", 0, {"  garde  tout \n tel quel "}},
      {"hello abcd", 10, {"hello abcd"}},
      {"hello abcd", 9, {"hello", "abcd"}},
      {"ab abcdefghijklmno cd", 10, {"ab", "abcdefghijklmno", "cd"}},
      // "été" is 5 bytes: with " a" it needs 7.
      {"été a", 7, {"été a"}},
      {"été a", 6, {"été", "a"}},
      {"un\n\ndeux   trois", 40, {"un deux trois"}},
      // French high punctuation stays with its word.
      {"de s'ouvrir : choisis", 11, {"de", "s'ouvrir :", "choisis"}},
      {"vite ! non ?", 6, {"vite !", "non ?"}},
      {"« oui »", 5, {"«", "oui »"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tui::wrapText(c.in, c.width), c.want) << c.in << " / " << c.width;
}

TEST(WrapCells, BreaksBetweenWordsByCellsAndNeverLosesAWord) {
  struct Case {
    std::string in;
    int width;
    int firstIndent;
    std::vector<std::string> want;
  };
  std::vector<Case> cases = {
      {"", 10, 0, {""}},
      {"garde tout", 0, 0, {"garde tout"}},
      {"one two three", 9, 0, {"one two", "three"}},
      // The first line follows an indent: it has less room.
      {"one two three", 9, 3, {"one", "two three"}},
      // A word wider than a line is broken inside, never cut off: after a
      // separator near the line's end, or before a '/' that comes next.
      {"fatal: https://github.com/o/r", 10, 0, {"fatal:", "https://", "github.com", "/o/r"}},
      {"/opt/projects/.shop-worktrees/automation-veille",
       20,
       0,
       {"/opt/projects/.shop-", "worktrees/", "automation-veille"}},
      // A separator far from the line's end: the word is broken at the edge.
      {"a-bcdefghijklm", 6, 0, {"a-bcde", "fghijk", "lm"}},
      // Cells, not bytes: "été" is 3 cells; a picture is never split.
      {"été 🦤🦤🦤", 4, 0, {"été", "🦤🦤", "🦤"}},
      {"ab 🦤🦤", 3, 0, {"ab", "🦤", "🦤"}},
      // The text's own breaks and a line's own indent stay; blanks at a break go.
      {"l1\n  hint: x y", 9, 0, {"l1", "  hint: x", "y"}},
      {"a\n\nb", 5, 0, {"a", "", "b"}},
      {"a  b   c", 4, 0, {"a  b", "c"}},
      // French high punctuation after its blank stays with its word.
      {"avant de s'ouvrir : choisis", 18, 0, {"avant de", "s'ouvrir : choisis"}},
      {"avant de s'ouvrir : choisis", 17, 0, {"avant de", "s'ouvrir :", "choisis"}},
      {"Oui, prêt ?! go", 9, 0, {"Oui,", "prêt ?!", "go"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tui::wrapCells(c.in, c.width, c.firstIndent), c.want)
        << c.in << " / " << c.width << " / " << c.firstIndent;
}

TEST(FitBox, KeepsTheFirstLinesAndTheBottomBorder) {
  const std::string box = "   ╔══╗\n   ║a ║\n   ║b ║\n   ║c ║\n   ╚══╝";
  struct Case {
    int lines;
    std::string want;
  };
  const std::vector<Case> cases = {
      {5, box},
      {9, box},
      {4, "   ╔══╗\n   ║a ║\n   ║b ║\n   ╚══╝"},
      // Never fewer than the top, the first line and the bottom.
      {1, "   ╔══╗\n   ║a ║\n   ╚══╝"},
  };
  for (const auto& c : cases) EXPECT_EQ(tui::fitBox(box, c.lines), c.want) << c.lines;
}

TEST(PanelFoot, ThePanelGivesWayOnlyAsFarAsTheListNeeds) {
  const std::string head = "\n TITLE\n";                   // 2 lines
  const std::string box = "╔══╗\n║a ║\n║b ║\n║c ║\n╚══╝";  // 5 lines
  const std::string rest = "\n  counts\n\n  keys\n";       // the box's end, then 3 lines
  constexpr int kListMin = 3;
  struct Case {
    int rows;
    std::string box;
  };
  const std::vector<Case> cases = {
      // Unknown room: the whole panel.
      {0, box},
      // 2 + 1 + 5 + 3 + 3: room for all of it.
      {14, box},
      {40, box},
      {13, "╔══╗\n║a ║\n║b ║\n╚══╝"},
      // Never fewer than the top, the first line and the bottom.
      {5, "╔══╗\n║a ║\n╚══╝"},
  };
  for (const auto& c : cases) {
    const std::string foot = tui::panelFoot({.width = 80, .rows = c.rows}, head, box, rest, kListMin);
    EXPECT_EQ(foot, "\n" + c.box + rest) << c.rows;
  }
}

// A panel in parts gives way a whole part at a time (the last one, a
// sentence over two lines, is never cut), then to its first line alone, then
// to nothing, then the blank line above the counts goes too.
TEST(PanelFoot, APanelInPartsGivesWayAWholePartAtATime) {
  const tui::panelParts panel{.pieces = {"a", "\nb", "\nc1\nc2"},
                              .framed = [](const std::string& content) { return "┌\n" + content + "\n└"; },
                              .alone = "  a"};
  const std::string head = "\n T\n";                  // 2 lines
  const std::string rest = "\n  counts\n\n  keys\n";  // the panel's end, then 3 lines
  constexpr int kListMin = 3;
  struct Case {
    int rows;
    std::string foot;
  };
  const std::vector<Case> cases = {
      {0, "\n┌\na\nb\nc1\nc2\n└" + rest},
      {15, "\n┌\na\nb\nc1\nc2\n└" + rest},
      {14, "\n┌\na\nb\n└" + rest},
      {12, "\n┌\na\n└" + rest},
      {11, "\n  a" + rest},
      {9, "\n  counts\n\n  keys\n"},
      {8, "  counts\n\n  keys\n"},
      {2, "  counts\n\n  keys\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tui::panelFoot({.width = 80, .rows = c.rows}, head, panel, rest, kListMin), c.foot) << c.rows;

  EXPECT_EQ(tui::fitPanel(panel, 6), "┌\na\nb\nc1\nc2\n└");
  EXPECT_EQ(tui::fitPanel(panel, 5), "┌\na\nb\n└");
  EXPECT_EQ(tui::fitPanel(panel, 2), "  a");
  EXPECT_EQ(tui::fitPanel(panel, 0), "");
  EXPECT_EQ(tui::fitPanel({.pieces = {"a"}, .framed = panel.framed}, 2), "") << "no first line to offer";
}

// What goes on over starts under the error's text, not at the left edge.
TEST(ErrorLines, WrapToTheContentWidthUnderTheirTextNothingCut) {
  const std::string cause =
      "git clone: Cloning into '/opt/projects/demo'... fatal: could not read Username for "
      "'https://github.com': terminal prompts disabled (exit status 128)";
  for (int width : {0, 40, 80}) {
    const std::string raw = tui::errorLines("✗ " + cause, width);
    auto lines = Lines(raw);
    ASSERT_GT(lines.size(), 1u) << width;
    EXPECT_TRUE(text::StartsWith(lines[0], "  ✗ git clone:")) << lines[0];
    std::string words;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(platform::width::Width(lines[i]), theme::ContentWidth(width)) << lines[i];
      EXPECT_TRUE(text::StartsWith(lines[i], "  ")) << lines[i];
      EXPECT_FALSE(text::StartsWith(lines[i], "   ")) << lines[i];
      words += (i > 0 ? " " : "") + lines[i].substr(2);
    }
    EXPECT_EQ(words, "✗ " + cause) << width;
    // Every line of it stays on a short terminal.
    size_t kept = 0;
    for (size_t at = raw.find(platform::term::kKeepLine); at != std::string::npos;
         at = raw.find(platform::term::kKeepLine, at + 1))
      ++kept;
    EXPECT_EQ(kept, lines.size()) << width;
  }
}

// Notes on a short terminal: each one's first line before more of any, the
// lines left out counted, and every line drawn kept.
TEST(FitNotes, FirstLinesFirstThenTheRestAndACount) {
  const std::vector<std::vector<std::string>> notes = {{"a1", "a2", "a3"}, {"b1"}, {"c1", "c2"}};
  struct Case {
    int lines;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {0, {"a1", "a2", "a3", "b1", "c1", "c2"}},
      {6, {"a1", "a2", "a3", "b1", "c1", "c2"}},
      {5, {"a1", "a2", "b1", "c1", "  ↓ 2 de plus"}},
      {3, {"a1", "b1", "  ↓ 4 de plus"}},
      // Never fewer than a first line and its count.
      {1, {"a1", "  ↓ 5 de plus"}},
  };
  for (const auto& c : cases) {
    const std::string raw = tui::fitNotes(notes, c.lines);
    ASSERT_TRUE(raw.ends_with("\n")) << c.lines;
    EXPECT_EQ(Lines(raw.substr(0, raw.size() - 1)), c.want) << c.lines;
    if (c.lines != 0 && c.lines < 6) {
      EXPECT_THAT(raw, HasSubstr(std::string(platform::term::kKeepLine) + "  "));
    }
  }
  // A warning's lines go on two columns in, under its text.
  const auto lines = tui::noteLines("⚠ Conversation non enregistrée dans /home/dev/sessions.json", 40, theme::Warning);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Lines(lines[0]), std::vector<std::string>{"  ⚠ Conversation non enregistrée dans"});
  EXPECT_EQ(Lines(lines[1]), std::vector<std::string>{"  /home/dev/sessions.json"});
}

TEST(KeyBar, WiderThanTheWidthGoesOnBetweenKeysNeverInsideOne) {
  const std::vector<std::string> projects = {"N", "Cloner",  "F", "Fork",     "C", "Creer", "B", "Base skills",
                                             "A", "Actions", "S", "Sessions", "T", "Tools", "Q", "Quit"};
  struct Case {
    std::vector<std::string> items;
    int width;
    int indent;
    std::vector<std::string> want;
  };
  std::vector<Case> cases = {
      {{"Esc", "Retour"}, 80, 1, {" Esc Retour"}},
      {projects, 80, 1, {" N Cloner   F Fork   C Creer   B Base skills   A Actions   S Sessions   T Tools", " Q Quit"}},
      {projects, 0, 1, {" N Cloner   F Fork   C Creer   B Base skills   A Actions   S Sessions   T Tools   Q Quit"}},
      {projects,
       30,
       1,
       {" N Cloner   F Fork   C Creer", " B Base skills   A Actions", " S Sessions   T Tools   Q Quit"}},
      {{"a", "b", "c", "d"}, 10, 1, {" a b   c d"}},
      {{"a", "b", "c", "d"}, 9, 1, {" a b", " c d"}},
      {{"a", "b", "c", "d"}, 9, 2, {"  a b", "  c d"}},
      // A key wider than the line stays whole, on its own line.
      {{"x", "y", "Enter", "Valider la longue étape"}, 12, 1, {" x y", " Enter Valider la longue étape"}},
      {{"←/→", "Choix", "Tab", "Suivant"}, 21, 1, {" ←/→ Choix", " Tab Suivant"}},
  };
  for (const auto& c : cases) {
    const std::string raw = tui::keyBar(c.items, c.width, c.indent);
    EXPECT_EQ(Lines(raw), c.want) << c.width;
    // Every line of the bar stays on a short terminal, below 40 rows of list.
    std::string view;
    for (int i = 0; i < 40; ++i) view += "row\n";
    const auto fitted =
        platform::term::FitToHeight(text::Split(view + raw, "\n"), 2 * static_cast<int>(c.want.size()) + 2);
    std::vector<std::string> tail;
    for (auto it = fitted.end() - static_cast<long>(c.want.size()); it != fitted.end(); ++it)
      tail.push_back(StripAnsi(*it));
    EXPECT_EQ(tail, c.want) << c.width;
  }
}

TEST(Indent, PrefixesEveryLineEmptyOnesIncluded) {
  EXPECT_EQ(tui::indentLines("a\n\nb", "> "), "> a\n> \n> b");
  EXPECT_EQ(tui::indentLines("", "> "), "> ");
  EXPECT_EQ(tui::indentBlock("x\n", 2), "  x\n  ");
  EXPECT_EQ(tui::indentBlock("x\ny", 0), "x\ny");
}

TEST_F(Styled, OptionCardWidthFollowsTheScreen) {
  struct Case {
    int width;
    int box;
  };
  for (auto [width, box] : std::vector<Case>{{0, 64}, {40, 38}, {60, 52}, {200, 64}}) {
    for (bool selected : {false, true}) {
      auto lines = Lines(tui::cliOptionBox("Code", "desc", "🤖", selected, 0, width));
      ASSERT_EQ(lines.size(), 5u);  // top, two content lines, bottom, and the final line break
      EXPECT_EQ(lines[4], "");
      // Two columns of indent (or the cursor mark), then the border around the box.
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(platform::width::Width(lines[static_cast<size_t>(i)]), 2 + box + 2) << width << " line " << i;
    }
  }
}

TEST_F(Styled, OptionCardCutsTheDescriptionToTheBox) {
  // Screen width 0: box 64, room for 56 characters.
  std::string fits(56, 'd');
  std::string longer(57, 'd');
  EXPECT_THAT(Lines(tui::cliOptionBox("L", fits, "🤖", false, 0, 0))[2], HasSubstr("   " + fits + " "));
  auto cut = Lines(tui::cliOptionBox("L", longer, "🤖", false, 0, 0))[2];
  EXPECT_THAT(cut, HasSubstr("   " + std::string(55, 'd') + "…"));
  EXPECT_THAT(cut, Not(HasSubstr(std::string(56, 'd'))));
}

TEST_F(Styled, SelectedCardSparklesAndCarriesTheMark) {
  struct Case {
    int offset;
    std::string sparkle;
  };
  for (const auto& c : std::vector<Case>{
           {0, "✦"}, {10, "✦"}, {20, "✧"}, {30, "⋆"}, {40, "⋆"}, {50, "✶"}, {60, "★"}, {70, "★"}, {80, "✦"}}) {
    auto lines = Lines(tui::cliOptionBox("Code", "Projets git", "🧑‍💻", true, c.offset, 80));
    EXPECT_TRUE(text::StartsWith(lines[0], "› ╭")) << lines[0];
    EXPECT_THAT(lines[1], HasSubstr("🧑‍💻 Code  " + c.sparkle)) << c.offset;
    EXPECT_THAT(lines[2], HasSubstr("   Projets git"));
  }
  auto plain = Lines(tui::cliOptionBox("Code", "Projets git", "🤖", false, 20, 80));
  EXPECT_TRUE(text::StartsWith(plain[0], "  ╭")) << plain[0];
  EXPECT_THAT(plain[1], HasSubstr("│  🤖 Code "));
  for (const auto& s : {"✦", "✧", "⋆", "✶", "★", "›"}) EXPECT_THAT(plain[1], Not(HasSubstr(s)));
}

TEST_F(Styled, OptionCardBorderColour) {
  std::string selected = tui::cliOptionBox("Code", "d", "🤖", true, 120, 80);
  EXPECT_THAT(selected, HasSubstr(Fg(theme::Rainbow(4, 120)[0])));
  std::string plain = tui::cliOptionBox("Code", "d", "🤖", false, 120, 80);
  EXPECT_THAT(plain, HasSubstr(Fg("#333333")));
}

TEST_F(Styled, InputBoxBorderFollowsTheOffsetOnlyWhenActive) {
  for (int offset : {0, 90, 200}) {
    std::string idle = tui::inputBox("abc", false, offset, 20);
    EXPECT_THAT(idle, HasSubstr(Fg("#333333")));
    EXPECT_EQ(idle, tui::inputBox("abc", false, 0, 20));
    EXPECT_THAT(tui::inputBox("abc", true, offset, 20), HasSubstr(Fg(theme::Rainbow(4, offset)[0])));
  }
  EXPECT_NE(tui::inputBox("abc", true, 0, 20), tui::inputBox("abc", true, 180, 20));
}

TEST_F(Styled, InputBoxTakesItsWidthPlusBorderAndMargin) {
  auto lines = Lines(tui::inputBox("nom▊", true, 0, 20));
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) EXPECT_EQ(platform::width::Width(line), 23) << line;
  EXPECT_TRUE(text::StartsWith(lines[0], " ╭"));
  EXPECT_TRUE(text::StartsWith(lines[1], " │  nom▊"));

  // Longer text wraps inside the border and the field grows.
  auto tall = Lines(tui::inputBox(std::string(30, 'x') + " " + std::string(10, 'y'), false, 0, 20));
  EXPECT_GT(tall.size(), 3u);
  for (const auto& line : tall) EXPECT_EQ(platform::width::Width(line), 23) << line;
}

TEST(XPBar, CellsFillAndColours) {
  style::SetColorProfile(style::ColorProfile::TrueColor);
  auto cellsOf = [](int width) {
    gamification::GradeInfo info{.name = "x", .icon = "🗺️", .level = 1, .xp = 0, .next_xp = 5};
    std::string bar = style::StripAnsi(tui::xpBar(info, width, 0));
    return static_cast<int>(platform::text::RuneCount(bar)) -
           static_cast<int>(platform::text::RuneCount("🗺️ Lv.1  0/5"));
  };
  EXPECT_EQ(cellsOf(0), 18);
  EXPECT_EQ(cellsOf(15), 10);
  EXPECT_EQ(cellsOf(22), 10);
  EXPECT_EQ(cellsOf(42), 30);

  // Level 1 with 2 XP: progress 0.4, so 12 of 30 cells filled, cell i at hue 12i + offset.
  gamification::GradeInfo info{.name = "Touriste Egare", .icon = "🗺️", .level = 1, .xp = 2, .next_xp = 5};
  std::string bar = tui::xpBar(info, 42, 350);
  std::string filled, empty;
  for (int i = 0; i < 12; ++i) filled += "█";
  for (int i = 0; i < 18; ++i) empty += "░";
  EXPECT_EQ(style::StripAnsi(bar), "🗺️ Lv.1 " + filled + empty + " 2/5");
  for (int i : {0, 1, 11}) {
    std::string cell = style::Style().Foreground(style::HSLToHex((12 * i + 350) % 360, 0.85, 0.65)).Render("█");
    EXPECT_NE(bar.find(cell), std::string::npos) << i;
  }
  EXPECT_NE(bar.find(style::Style().Faint().Render("░")), std::string::npos);
}

}  // namespace
