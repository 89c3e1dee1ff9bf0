/*
 * Tests the agent-selection screen that tui::newCLISelect builds. The key tests send one key
 * through a Driver and expect one of three results: a cliChosenMsg, a goBackMsg, or only a cursor
 * move. The view tests render with view(offset, width) and strip styling with Plain. They check
 * the shortened place line, the three cards, the key hint line, the single cursor mark, the
 * filtering of escape bytes and the layout at width 0.
 */
#include "tui/cliselect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "platform/width.h"
#include "support/screenhost.h"
#include "tui/fixture.h"

namespace {

using screentest::Host;
using screentest::Lines;
using screentest::Plain;
using ::testing::HasSubstr;
using ::testing::Not;
namespace term = platform::term;

// Each case starts a fresh host at a given cursor, sends one key and checks all three outcomes. A
// digit picks by position whatever the cursor, and enter picks the cursor's option. Tab wraps from
// the last option back to the first. Down/j and up/k stop at the ends. Capital J/K, 4 and space do
// nothing.
TEST(CLISelect, KeysChooseMoveOrLeave) {
  struct Case {
    int cursor;
    std::string key;
    std::string chosen;  // empty: no choice
    bool back;
    int cursorAfter;
  };
  const Case cases[] = {
      {0, "1", "opencode", false, 0},   {2, "2", "claude", false, 2},
      {0, "3", "codex", false, 0},      {0, "enter", "opencode", false, 0},
      {1, "enter", "claude", false, 1}, {2, "enter", "codex", false, 2},
      {0, "tab", "", false, 1},         {2, "tab", "", false, 0},
      {1, "down", "", false, 2},        {2, "down", "", false, 2},
      {2, "j", "", false, 2},           {1, "up", "", false, 0},
      {0, "up", "", false, 0},          {0, "k", "", false, 0},
      {0, "j", "", false, 1},           {2, "k", "", false, 1},
      {1, "esc", "", true, 1},          {1, "J", "", false, 1},
      {1, "K", "", false, 1},           {1, "4", "", false, 1},
      {1, " ", "", false, 1},
  };
  for (const auto& c : cases) {
    Host host(tui::newCLISelect("shop", "main"));
    host.screen.cursor = c.cursor;
    term::testing::Driver d(host, {.width = 0});
    d.Key(c.key);
    const auto* chosen = d.Last<tui::cliChosenMsg>();
    // A missing message maps to the empty name, so the no-choice cases compare against an empty
    // string; the key and starting cursor label any failure.
    EXPECT_EQ(chosen ? agent::Name(chosen->cli) : "", c.chosen) << c.key << " at " << c.cursor;
    EXPECT_EQ(d.Count<tui::goBackMsg>(), c.back ? 1u : 0u) << c.key << " at " << c.cursor;
    EXPECT_EQ(host.screen.cursor, c.cursorAfter) << c.key << " at " << c.cursor;
  }
}

// A launch step message and a pasted "2" must neither move the cursor nor choose; only the typed
// key "2" picks, as the table above shows.
TEST(CLISelect, OtherMessagesChangeNothing) {
  Host host(tui::newCLISelect("shop", "main"));
  host.screen.cursor = 1;
  term::testing::Driver d(host, {.width = 0});
  d.Send(tui::launchStepMsg{.step = 0, .done = true});
  d.Paste("2");
  EXPECT_EQ(host.screen.cursor, 1);
  EXPECT_EQ(d.Count<tui::cliChosenMsg>(), 0u);
}

TEST(CLISelect, StartsOnOpenCode) { EXPECT_EQ(tui::newCLISelect("shop", "dev/x").cursor, 0); }

TEST(CLISelect, ViewShowsPlaceCardsAndKeys) {
  auto m = tui::newCLISelect("abcdefghijklmnopqrstuvwxyzabc", "b234567890123456789012345678901234x");
  // Cursor 1 puts the mark on the second card, which the line scan below checks.
  m.cursor = 1;
  std::string view = Plain(m.view(0, 100));
  EXPECT_THAT(view, HasSubstr("🤖  CHOIX DU CLI"));
  // 29 and 35 characters: cut to 27 and 33 with an ellipsis.
  EXPECT_THAT(view, HasSubstr("→ abcdefghijklmnopqrstuvwxyza… · b23456789012345678901234567890123…"));
  for (const char* t : {"🔷 OpenCode", "Codex OAuth · MCP partagés · skills sur demande", "🟣 Claude Code",
                        "Agent historique · skills et plugins natifs", "🟢 Codex CLI",
                        "OpenAI · MCP, AGENTS.md et skills compatibles"})
    EXPECT_THAT(view, HasSubstr(t));
  EXPECT_THAT(view, HasSubstr("1 OpenCode   2 Claude   3 Codex   Tab Toggle   Esc Retour"));

  // The cursor mark sits on the top border of the Claude Code card only.
  auto lines = Lines(m.view(0, 100));
  // marked keeps the index of the last line that starts with the mark, and marks counts them all,
  // so a mark drawn on several cards fails the count. The card title is expected on the line after
  // the marked border.
  int marked = -1, marks = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("› ")) {
      marked = static_cast<int>(i);
      ++marks;
    }
  }
  ASSERT_EQ(marks, 1);
  EXPECT_THAT(lines[static_cast<size_t>(marked) + 1], HasSubstr("Claude Code"));
}

// An escape sequence and a bell byte in the project and branch names must not reach the raw,
// unstripped view, so stored names cannot clear the screen or ring.
TEST(CLISelect, OutsideTextCannotReachTheTerminal) {
  auto m = tui::newCLISelect("shop\x1b[2J", "dev/\x07x");
  std::string raw = m.view(0, 80);
  EXPECT_THAT(raw, Not(HasSubstr("\x1b[2J")));
  EXPECT_THAT(raw, Not(HasSubstr("\x07")));
}

TEST(CLISelect, WidthZeroStillDrawsTheCards) {
  auto m = tui::newCLISelect("shop", "main");
  std::string view = Plain(m.view(0, 0));
  EXPECT_THAT(view, HasSubstr("OpenCode"));
  EXPECT_THAT(view, HasSubstr("Claude Code"));
  EXPECT_THAT(view, HasSubstr("Codex CLI"));
  // Content width 72: cards of 64 columns plus border and indent.
  for (const auto& line : Lines(m.view(0, 0)))
    if (line.find("╭") != std::string::npos) {
      // Only lines holding the top-left corner are measured, and width is counted in display
      // columns rather than bytes, since the box characters are multibyte.
      EXPECT_EQ(platform::width::Width(line), 68) << line;
    }
}

}  // namespace
