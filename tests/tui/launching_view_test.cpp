/*
 * Checks how the launching screen draws its model: the title and star header, one row per step
 * with a spinner, tick, cross or pending marker, the progress bar with its percentage, the
 * rotating message, and failed-row reasons wrapped and cut to fit the page. Each view call takes
 * an animation offset and a width, and the offset picks the frame, offset 50 being frame 5. The
 * Rows and Bar helpers slice the rendered text so assertions target only the rows or the bar.
 * launchProgressBar and launchStarField are also called directly to check their cell counts and
 * edge widths.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "platform/width.h"
#include "support/screenhost.h"
#include "tui/fixture.h"
#include "tui/launching.h"

namespace {

using screentest::Lines;
using screentest::Plain;
using ::testing::HasSubstr;
using ::testing::Not;
namespace text = platform::text;

// Concatenates s n times; n of zero or less gives an empty string.
std::string Rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class LaunchView : public tuitest::Sandboxed {
 protected:
  // Code plan with no config and an empty colour, giving five rows from Worktree to "Claude Code
  // demarre...".
  tui::launchingModel Code() {
    return tui::newLaunching(nullptr,
                             launch::CodePlan(tuitest::Dev("dev1"), "shop", "/p/shop", "dev1/login", "/w", "", false,
                                              agent::CLI::Claude, "20260101-000000-abcdef12", "Conversation 1"));
  }
  // The row lines of a view: between the first star line and the bar.
  static std::vector<std::string> Rows(const std::string& view) {
    auto lines = Lines(view);
    std::vector<std::string> rows;
    // Starts at line index 4, past the header lines, and stops at the first empty line, so it
    // depends on a blank line between the rows and the bar.
    for (size_t i = 4; i < lines.size() && !lines[i].empty(); ++i) rows.push_back(lines[i]);
    return rows;
  }
  static std::string Bar(const std::string& view) {
    // The bar is the first line holding the left cap; an empty result means no bar was drawn.
    for (const auto& l : Lines(view))
      if (l.find("╠") != std::string::npos) return l;
    return {};
  }
};

TEST_F(LaunchView, BeforeAnyAnswerTheFirstRowSpinsAndTheBarIsEmpty) {
  auto m = Code();
  std::string view = m.view(0, 100);
  EXPECT_THAT(Plain(view), HasSubstr("🚀  L A N C E M E N T  🚀"));
  EXPECT_THAT(Rows(view), ::testing::ElementsAre("  ⠋ Worktree", "  · npm install", "  · Preview HTTPS",
                                                 "  · CLAUDE.md + session tmux", "  · Claude Code demarre..."));
  // At width 100 the bar has 90 cells, all empty at 0%.
  EXPECT_EQ(Bar(view), "  ╠" + Rep("░", 90) + "╣ 0%");
  EXPECT_THAT(Plain(view), HasSubstr("\n     Preparation du terrain...\n"));
}

TEST_F(LaunchView, RowStatesFollowTheModel) {
  auto m = Code();
  m.steps[0].done = true;
  // The reason holds a raw escape sequence; the view drops the escape byte and prints "[31m" as
  // plain text, as the next checks expect.
  m.steps[0].err = platform::Error{"worktree add: fatal: \x1b[31minvalid reference"};
  m.steps[1].done = true;
  m.steps[2].done = true;
  m.currentStep = 3;
  // Frame 5: the moon set of row 3; done emojis at index (50/30 + i) mod 8.
  auto rows = Rows(m.view(50, 100));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "  ✗ Worktree — worktree add: fatal: [31minvalid reference");
  EXPECT_EQ(rows[1], "  ✓ npm install  🎉");
  EXPECT_EQ(rows[2], "  ✓ Preview HTTPS  ⚡");
  EXPECT_EQ(rows[3], "  🌖 CLAUDE.md + session tmux");
  EXPECT_EQ(rows[4], "  · Claude Code demarre...");
  EXPECT_THAT(m.view(50, 100), Not(HasSubstr("\x1b[31minvalid")));
  // The failed row does not count: two of five.
  EXPECT_THAT(Bar(m.view(50, 100)), HasSubstr("╣ 40%"));

  struct Spin {
    int step, offset;
    std::string glyph;
  };
  // Each row index draws from its own spinner set, and the frame is the offset divided by ten:
  // offset 90 shows frame 9 of row 0's set, offset 10 frame 1 of row 4's.
  for (const auto& s : {Spin{0, 90, "⠏"}, Spin{1, 20, "◑"}, Spin{2, 350, "⢿"}, Spin{4, 10, "⠙"}}) {
    auto w = Code();
    w.currentStep = s.step;
    EXPECT_EQ(Rows(w.view(s.offset, 100))[static_cast<size_t>(s.step)].substr(0, 2 + s.glyph.size()), "  " + s.glyph)
        << s.step;
  }
}

TEST_F(LaunchView, AllRowsDoneFillTheBarWithItsHeadLast) {
  auto m = Code();
  for (auto& r : m.steps) r.done = true;
  m.currentStep = 5;
  std::string bar = Bar(m.view(0, 100));
  // Frame 0 starts the fill with █▓▒█ and ends it on ▓, with no empty cell left anywhere.
  EXPECT_TRUE(bar.starts_with("  ╠█▓▒█")) << bar;
  EXPECT_TRUE(bar.ends_with("▓╣ 100%")) << bar;
  EXPECT_THAT(bar, Not(HasSubstr("░")));
  // One tick later every glyph has moved on: frame 1.
  bar = Bar(m.view(10, 100));
  EXPECT_TRUE(bar.starts_with("  ╠▓▒█")) << bar;
  EXPECT_TRUE(bar.ends_with("▒╣ 100%")) << bar;
}

TEST(LaunchProgressBar, CountsCellsAndPercent) {
  struct Case {
    int done, total, barWidth;
    int filled, cells;
    std::string percent;
  };
  // Worked cases: 1 of 3 on 10 cells fills 3 and shows 33%; 0 of 0 shows 0% with nothing filled
  // instead of dividing by zero; a width of 0 or below falls back to 40 cells, so 2 of 5 fills 16.
  for (const auto& c : {Case{1, 3, 10, 3, 10, " 33%"}, Case{0, 0, 10, 0, 10, " 0%"}, Case{2, 5, 0, 16, 40, " 40%"},
                        Case{3, 3, -4, 40, 40, " 100%"}}) {
    std::string bar = Plain(tui::launchProgressBar(c.done, c.total, c.barWidth, 0));
    EXPECT_TRUE(bar.ends_with("╣" + c.percent)) << bar;
    // The cells lie between the "  ╠" prefix and the right cap; counting runes gives all cells,
    // and the number of "░" separators gives the empty ones.
    std::string cells = bar.substr(std::string("  ╠").size(), bar.find("╣") - std::string("  ╠").size());
    EXPECT_EQ(text::RuneCount(cells), static_cast<size_t>(c.cells)) << bar;
    EXPECT_EQ(text::Split(cells, "░").size() - 1, static_cast<size_t>(c.cells - c.filled)) << bar;
  }
  // The left cap takes the first bar colour only once something is filled.
  EXPECT_THAT(tui::launchProgressBar(0, 5, 10, 0), HasSubstr("\x1b[2m╠"));
  EXPECT_THAT(tui::launchProgressBar(1, 5, 10, 0), Not(HasSubstr("\x1b[2m╠")));
}

TEST(LaunchStarField, PlacesStarsByOffset) {
  // Offset 0: cells 0, 20, 34 and 41 of 56 hold the glyphs of index i mod 6.
  std::string line = Plain(tui::launchStarField(0, 60));
  EXPECT_EQ(line, "  ✦" + std::string(19, ' ') + "✧" + std::string(13, ' ') + "✶" + std::string(6, ' ') + "·" +
                      std::string(14, ' '));
  // Width 0 still gives a 58-column line, 56 cells plus the two-space indent; widths 1 and 4 leave
  // no cells, only the indent.
  EXPECT_EQ(platform::width::Width(Plain(tui::launchStarField(70, 0))), 58);
  for (int w : {1, 4}) EXPECT_EQ(Plain(tui::launchStarField(0, w)), "  ");
}

TEST_F(LaunchView, NarrowAndZeroWidths) {
  auto m = Code();
  for (int w : {0, 5, 10}) {
    std::string view = m.view(0, w);
    auto lines = Lines(view);
    ASSERT_GE(lines.size(), 3u);
    // Width 0 gives a 50-cell bar; at 5 and 10 columns the bar falls back to 40 cells rather than
    // shrinking with the page.
    size_t cells = w == 0 ? 50 : 40;
    std::string bar = Bar(view);
    EXPECT_EQ(text::Split(bar, "░").size() - 1, cells) << w;
  }
  // Line index 2 is the star line; at width 0 it is 58 columns wide, as launchStarField gives for
  // width 0.
  EXPECT_EQ(platform::width::Width(Lines(m.view(0, 0))[2]), 58);
}

TEST_F(LaunchView, FunMessageTurnsEveryThirdTick) {
  auto m = Code();
  // Offset 20 is frame 2 and still shows the first message; offset 30, frame 3, moves to the next
  // one.
  EXPECT_THAT(Plain(m.view(20, 100)), HasSubstr("   Preparation du terrain..."));
  EXPECT_THAT(Plain(m.view(30, 100)), HasSubstr("   Branchement quantique..."));
  EXPECT_THAT(Plain(m.view(330, 100)), HasSubstr("   Infusion de creativite..."));
}

// git's reason is read whole at 80 columns: wrapped under its own text,
// never from the left edge; its own line breaks kept.
TEST_F(LaunchView, AFailedRowWrapsItsWholeReasonToTheWidth) {
  auto m = Code();
  const std::string tail(40, 'z');
  m.steps[0].err = platform::Error{
      "worktree add: Preparing worktree (checking out 'dev1/login')\r\n"
      "fatal: '/opt/projects/.shop-worktrees/dev1-login' already exists and is not an "
      "empty directory, so nothing was written there: " +
      tail + ": exit status 128"};
  m.stopped = true;
  for (int width : {80, 50}) {
    // At both widths every row must fit, continuation lines must start four spaces in with text at
    // column 4, and the reason's "\r\n" must still break the line, which shows as a continuation
    // starting "fatal:".
    auto rows = Rows(m.view(0, width));
    ASSERT_GE(rows.size(), 4u) << width;
    EXPECT_TRUE(rows[0].starts_with("  ✗ Worktree — worktree add: Preparing")) << rows[0];
    std::string joined;
    for (const auto& row : rows) {
      EXPECT_LE(platform::width::Width(row), width) << row;
      joined += text::Trim(row) + " ";
    }
    for (const char* part : {"(checking out 'dev1/login')", "already exists",
                             "nothing was written there:", "exit status 128", "· npm install"})
      EXPECT_THAT(joined, HasSubstr(part)) << width;
    EXPECT_THAT(joined, HasSubstr(tail.substr(0, 20))) << width;
    bool fatalLine = false;
    // The last four rows are the untouched steps, so the loop checks only the reason's
    // continuation lines.
    for (size_t i = 1; i + 4 < rows.size(); ++i) {
      EXPECT_TRUE(rows[i].starts_with("    ") && rows[i][4] != ' ') << rows[i];
      fatalLine = fatalLine || rows[i].starts_with("    fatal:");
    }
    EXPECT_TRUE(fatalLine) << width;
  }
  EXPECT_THAT(Plain(m.view(0, 80)), HasSubstr("Esc Retour"));
}

// origin unreachable: git's lines go on under the row's text, its blank
// line dropped; a long output keeps its first lines and counts the others,
// and on a standard terminal the bar and the keys stay on the page.
TEST_F(LaunchView, GitsLinesGoUnderTheFailedRowAndALongOutputIsCounted) {
  auto m = Code();
  m.stopped = true;
  m.steps[0].err = platform::Error{
      "la branche dev1/login n'est pas dans ce dépôt et origin n'a pas pu être consulté : fatal: "
      "'/srv/git/shop.git' does not appear to be a git repository\n"
      "fatal: Could not read from remote repository.\n\n"
      "Please make sure you have the correct access rights\nand the repository exists."};
  auto rows = Rows(m.view(0, 80));
  ASSERT_GE(rows.size(), 9u);
  EXPECT_TRUE(rows[0].starts_with("  ✗ Worktree — la branche dev1/login")) << rows[0];
  std::vector<std::string> reason(rows.begin() + 1, rows.end() - 4);
  EXPECT_THAT(reason, ::testing::Contains("    fatal: Could not read from remote repository."));
  EXPECT_THAT(reason, ::testing::Contains("    Please make sure you have the correct access rights"));
  for (const auto& line : reason) EXPECT_TRUE(line.starts_with("    ") && line[4] != ' ') << line;
  // Had git's blank line been kept, Rows would have stopped there and the last row would not be
  // the final step.
  EXPECT_EQ(rows.back(), "  · Claude Code demarre...");

  std::string output = "fatal: unable to access origin\n";
  for (int i = 1; i <= 30; ++i) output += "remote: line " + std::to_string(i) + "\n";
  m.steps[0].err = platform::Error{output};
  rows = Rows(m.view(0, 80));
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(rows[0], "  ✗ Worktree — fatal: unable to access origin");
  EXPECT_EQ(rows[1], "    remote: line 1");
  // The output has 31 lines; the count sits just above the four pending rows, and each row before
  // it shows one output line, so with shown such rows the count must be 31 - shown.
  const std::string count = rows[rows.size() - 5];
  EXPECT_THAT(count, ::testing::MatchesRegex("    ↓ [0-9]+ de plus")) << count;
  const int shown = static_cast<int>(rows.size()) - 5;
  // "↓" takes three bytes in UTF-8, so adding 4 skips it and the space after it.
  EXPECT_EQ(std::stoi(count.substr(count.find("↓") + 4)), 31 - shown) << count;

  // 80x24 under the frame's header: the page fits, its keys and bar with it.
  m.resize(tui::pageRoom{80, 19});
  const std::string view = m.view(0, 80);
  // Even at 19 rows the cut reason leaves room for the bar, the count and the key hint.
  EXPECT_LE(tui::lineCount(view), 19) << Plain(view);
  EXPECT_THAT(Plain(view), HasSubstr("Esc Retour"));
  EXPECT_THAT(Plain(view), HasSubstr("╣ 0%"));
  EXPECT_THAT(Plain(view), ::testing::ContainsRegex("↓ [0-9]+ de plus"));
  EXPECT_THAT(Plain(view), HasSubstr("remote: line 1\n"));
}

// A long reason takes the rows the page has, and gives way to the bar, the
// notices and the keys when they do not all fit.
TEST_F(LaunchView, ALongReasonTakesTheRoomLeftByTheBarTheNoticesAndTheKeys) {
  auto m = Code();
  m.stopped = true;
  std::string output = "push dev1/login: exit status 1\n";
  for (int i = 1; i <= 30; ++i) output += "remote: refus " + std::to_string(i) + "\n";
  output += " ! [remote rejected] dev1/login -> dev1/login (pre-receive hook declined)\n";
  m.steps[0].err = platform::Error{output};
  m.notices.push_back({.warning = true, .text = "Preview non créée : le port 3000 est pris."});
  struct Case {
    int rows;
    bool whole;
  };
  // At 60 rows the whole output fits and no count appears; at 25 the reason is cut and counted,
  // while the bar, the warning notice and the key hint stay on the page.
  for (const auto& c : std::vector<Case>{{60, true}, {25, false}}) {
    SCOPED_TRACE(c.rows);
    m.resize(tui::pageRoom{140, c.rows});
    const std::string view = Plain(m.view(0, 140));
    EXPECT_LE(tui::lineCount(view), c.rows) << view;
    EXPECT_EQ(view.find("[remote rejected]") != std::string::npos, c.whole) << view;
    EXPECT_EQ(view.find("de plus") == std::string::npos, c.whole) << view;
    EXPECT_THAT(view, HasSubstr("remote: refus 1\n")) << view;
    EXPECT_THAT(view, HasSubstr("╣ 0%")) << view;
    EXPECT_THAT(view, HasSubstr("⚠ Preview non créée : le port 3000 est pris.")) << view;
    EXPECT_THAT(view, HasSubstr("Esc Retour")) << view;
  }
}

}  // namespace
