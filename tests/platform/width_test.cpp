/*
 * Checks how many terminal cells a string takes and the helpers built on that count: removing
 * escape sequences and cutting text to a cell limit. Wide characters take two cells, combining
 * marks and joiner sequences share the cell of their base, and escapes take none. The last test
 * runs the same texts through the ASCII shortcut and through the grapheme walk, using the cells of
 * Pieces as the reference sum.
 */
#include "platform/width.h"

#include <gtest/gtest.h>

namespace width = platform::width;

TEST(Width, CountsTerminalCells) {
  struct Case {
    const char* name;
    std::string text;
    int want;
  };
  const Case cases[] = {
      {"ascii", "hello", 5},
      {"accented letters are one cell", "éàü", 3},
      {"decomposed accent joins its letter", "e\xCC\x81", 1},
      {"cjk is wide", "日本", 4},
      {"emoji is wide", "🦤", 2},
      {"emoji with variation selector", "⚙️", 2},
      {"zero-width-joiner sequence is one picture", "🧙‍♂️", 2},
      {"family emoji", "👨‍👩‍👧", 2},
      {"escape sequences take no room", "\x1b[1;38;2;255;0;0mred\x1b[22;39m", 3},
      {"osc title takes no room", "\x1b]0;title\x07x", 1},
      {"empty", "", 0},
  };
  // Each case has a name printed on failure, since many of the texts do not show readably.
  for (const auto& c : cases) EXPECT_EQ(width::Width(c.text), c.want) << c.name;
}

TEST(Width, StripAnsiKeepsText) { EXPECT_EQ(width::StripAnsi("\x1b[38;5;12mbl\x1b[0mue\x1b]0;t\x1b\\!"), "blue!"); }

TEST(Width, TruncateNeverSplitsAWideCharacterAndKeepsEscapes) {
  // "日" would need cells 3 and 4, so a limit of 3 stops before it: "ab" in 2 cells rather than
  // half a character.
  EXPECT_EQ(width::Truncate("ab日本", 3), "ab");
  // Escapes cost no cells and are kept, so the closing escape after the cut survives and the style
  // still ends.
  EXPECT_EQ(width::Truncate("\x1b[1mabcdef\x1b[22m", 2), "\x1b[1mab\x1b[22m");
  EXPECT_EQ(width::Truncate("🧙‍♂️x", 2), "🧙‍♂️");
  EXPECT_EQ(width::Truncate("abc", 10), "abc");
}

// Plain ASCII takes a shorter road than the grapheme walk; both must agree,
// control characters, "\r\n", escapes and unfinished escapes included.
TEST(Width, AsciiTextMeasuresAndCutsLikeTheGraphemeWalk) {
  const std::string texts[] = {
      "plain words",
      "tab\there",
      "line\r\nbreak",
      "\x1b[1mbold\x1b[22m tail",
      "bell\x07 and del\x7f",
      "\x1b]0;title\x1b\\after",
      "cut escape \x1b[38;2",
      "\x1b",
      "",
      "~!@#$%^&*()_+{}|:<>?",
  };
  for (const auto& t : texts) {
    int cells = 0;
    // The cells of all pieces summed give the count Width must agree with.
    for (const auto& p : width::Pieces(t)) cells += p.cells;
    EXPECT_EQ(width::Width(t), cells) << t;
    // The same text behind one non-ASCII letter goes the long way.
    EXPECT_EQ(width::Width("é" + t), cells + 1) << t;
    for (int n : {0, 1, 3, 5, 100}) {
      // Prefixing "é" (one cell) forces the long path, so its cut at n+1 must equal "é" plus the
      // ASCII cut at n; for "plain words" and n = 3 both give "épla".
      EXPECT_EQ("é" + width::Truncate(t, n), width::Truncate("é" + t, n + 1)) << t << " " << n;
    }
  }
}
