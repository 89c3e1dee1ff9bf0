/*
 * Checks the style library that turns text into ANSI-styled blocks with borders, padding, margins
 * and alignment, plus its colour helpers, wrapping and block joining. Layout tests compare plain()
 * output, with escape sequences stripped, so they check only the visible cells. Escape tests
 * compare exact bytes, which depend on the colour profile. Tests on the StyleTest fixture
 * therefore reset the profile to TrueColor first. Widths are measured in display cells through
 * style::Width, where the emoji and CJK characters used here take two cells each.
 */
#include "platform/style/style.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "support/testenv.h"

namespace {

using platform::text::Split;

// Fixture for tests whose expected bytes depend on the colour profile; resetting it in SetUp keeps
// the ANSI256 switch made by FallsBackTo256ColoursWithoutTrueColour from reaching any other test.
class StyleTest : public ::testing::Test {
 protected:
  void SetUp() override { style::SetColorProfile(style::ColorProfile::TrueColor); }
};

// Removes escape sequences so an assertion compares only what the terminal would show.
std::string plain(const std::string& s) { return style::StripAnsi(s); }

// Every line of a block has the same display width.
void expectRectangular(const std::string& block) {
  auto lines = Split(block, "\n");
  // An empty split would make the loop pass vacuously; ASSERT returns from this helper, not from
  // the calling test, when it fails.
  ASSERT_FALSE(lines.empty());
  int w = style::Width(lines[0]);
  for (const auto& l : lines) EXPECT_EQ(style::Width(l), w) << "line: " << plain(l);
}

// Worked case {30, 0.5, 0.5}: chroma (1-|2L-1|)S = 0.5, X = 0.5(1-|30/60 mod 2 - 1|) = 0.25, m = L
// - C/2 = 0.25, giving 0.75, 0.5, 0.25, times 255 = 191.25, 127.5, 63.75, rounded to bf 80 40.
// Hues 360 and -120 wrap to 0 and 240.
TEST(HSLToHex, MatchesTheStandardFormula) {
  struct Case {
    double h, s, l;
    const char* want;
  };
  const Case cases[] = {
      {0, 0.85, 0.65, "#f25a5a"},   {120, 0.85, 0.65, "#5af25a"},  {240, 0.85, 0.65, "#5a5af2"},
      {360, 0.85, 0.65, "#f25a5a"}, {-120, 0.85, 0.65, "#5a5af2"}, {0, 1, 0.5, "#ff0000"},
      {60, 1, 0.5, "#ffff00"},      {180, 1, 0.5, "#00ffff"},      {300, 1, 0.5, "#ff00ff"},
      {0, 0, 1, "#ffffff"},         {0, 0, 0, "#000000"},          {30, 0.5, 0.5, "#bf8040"},
  };
  for (const auto& c : cases) EXPECT_EQ(style::HSLToHex(c.h, c.s, c.l), c.want) << c.h << " " << c.s << " " << c.l;
}

TEST(ParseHex, AcceptsSixAndThreeDigitsOnly) {
  auto c = style::ParseHex("#FF8000");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->r, 255);
  EXPECT_EQ(c->g, 128);
  EXPECT_EQ(c->b, 0);
  EXPECT_TRUE(style::ParseHex("#fff"));
  // Rejected in turn: empty input, no leading '#', four digits, a non-hex digit and seven digits;
  // uppercase digits are accepted, as #FF8000 shows.
  for (const char* bad : {"", "ff0000", "#ff00", "#gg0000", "#ff00000"}) EXPECT_FALSE(style::ParseHex(bad)) << bad;
}

// Width(10) covers padding and text but not the border: the outer line is 12 cells, and text wraps
// at 10 - 2 padding = 8 cells, so "hello world" (11) breaks at the space.
TEST_F(StyleTest, BorderedPaddedBoxWrapsAndFillsItsWidth) {
  std::string box = style::Style()
                        .Foreground("#ff0000")
                        .Border(style::RoundedBorder())
                        .BorderForeground("#00ff00")
                        .Padding(0, 1)
                        .Width(10)
                        .Render("hello world foo");
  EXPECT_EQ(plain(box),
            "╭──────────╮\n"
            "│ hello    │\n"
            "│ world    │\n"
            "│ foo      │\n"
            "╰──────────╯");
}

// Margin takes top, right, bottom, left: one blank line above, one cell right, none below, two
// cells left. With no Width, the inner width is the widest line, "🦤 été" = 2+1+3 = 6 cells, plus
// 2+2 padding = 10 border cells; each margin line is 2+12+1 = 15.
TEST_F(StyleTest, DoubleBorderPaddingAndMarginsAroundWideCharacters) {
  std::string box =
      style::Style().Border(style::DoubleBorder()).Padding(1, 2).Margin(1, 1, 0, 2).Render("🦤 été\n日本");
  EXPECT_EQ(plain(box),
            "               \n"
            "  ╔══════════╗ \n"
            "  ║          ║ \n"
            "  ║  🦤 été  ║ \n"
            "  ║  日本    ║ \n"
            "  ║          ║ \n"
            "  ╚══════════╝ ");
  expectRectangular(box);
}

TEST_F(StyleTest, BoxWidthExcludesBorderAndMargin) {
  // A field of width w with a border and a one-cell left margin takes w + 3 cells.
  auto field = style::Style().Border(style::RoundedBorder()).Padding(0, 1).MarginLeft(1).Width(20);
  std::string out = field.Render(" some value");
  EXPECT_EQ(style::BlockWidth(out), 23);
  // The frame counts padding as well: 2 padding + 2 border + 1 margin = 5. Rendered width grows by
  // only 3, because Width(20) already includes the padding.
  EXPECT_EQ(field.HorizontalFrameSize(), 5);
  // Only the top and bottom border count vertically here, since Padding(0, 1) adds no rows.
  EXPECT_EQ(field.VerticalFrameSize(), 2);
  expectRectangular(out);
}

TEST_F(StyleTest, LongContentGrowsTheBoxDownwards) {
  // Text gets 8 - 2 padding = 6 cells. The leading blank is kept and counts, so the first line is
  // " abcde". The word is then cut every 6 cells: "fghijk", "lmnop".
  std::string out = style::Style().Border(style::RoundedBorder()).Padding(0, 1).Width(8).Render(" abcdefghijklmnop");
  EXPECT_EQ(plain(out),
            "╭────────╮\n"
            "│  abcde │\n"
            "│ fghijk │\n"
            "│ lmnop  │\n"
            "╰────────╯");
}

TEST_F(StyleTest, EmptyTextStillDrawsTheBox) {
  // With no text and no Width, the inner width is zero, yet one empty line is still framed.
  EXPECT_EQ(plain(style::Style().Border(style::RoundedBorder()).Render("")), "╭╮\n││\n╰╯");
}

TEST_F(StyleTest, TextStylesKeepLineLengthsButBlocksFillThem) {
  // Bold and foreground leave each line its own length; only a background pads the shorter lines
  // to the block width of 3, so the coloured area is a rectangle.
  EXPECT_EQ(plain(style::Style().Bold().Foreground("#123456").Render("a\nbbb")), "a\nbbb");
  EXPECT_EQ(plain(style::Style().Background("#000000").Render("a\nbbb")), "a  \nbbb");
  // Centre splits the 4 free cells 2 and 2; Right puts all 4 on the left.
  EXPECT_EQ(plain(style::Style().Width(6).Align(style::Center).Render("ab")), "  ab  ");
  EXPECT_EQ(plain(style::Style().Width(6).Align(style::Right).Render("ab")), "    ab");
  // Here the tab becomes four spaces rather than advancing to a tab stop.
  EXPECT_EQ(plain(style::Style().Render("a\tb")), "a    b");
}

TEST_F(StyleTest, AttributesUseTheirOwnResetCodes) {
  // Each attribute is closed by its own reset: 22 for bold and faint, 23 for italic, 39
  // foreground, 49 background. Attributes and resets are each merged into one sequence.
  EXPECT_EQ(style::Style().Bold().Render("x"), "\x1b[1mx\x1b[22m");
  EXPECT_EQ(style::Style().Faint().Italic().Render("x"), "\x1b[2;3mx\x1b[22;23m");
  EXPECT_EQ(style::Style().Foreground("#ff0000").Background("#0000ff").Render("x"),
            "\x1b[38;2;255;0;0;48;2;0;0;255mx\x1b[39;49m");
  EXPECT_EQ(style::Style().Render("x"), "x");
  // A colour that does not parse is dropped, so no escape is emitted at all.
  EXPECT_EQ(style::Style().Foreground("not a colour").Render("x"), "x");
  std::string box =
      style::Style().Bold().Background("#101010").Border(style::RoundedBorder()).Padding(1).Render("a\nb");
  // No full reset (0m or bare m) appears even in a padded, bordered block. That is what lets
  // rendered text sit inside other styled text, as StyledTextNestsInsideStyledText needs.
  EXPECT_EQ(box.find("\x1b[0m"), std::string::npos);
  EXPECT_EQ(box.find("\x1b[m"), std::string::npos);
}

// A single plain line skips the line machinery; it must come out as the
// same line does inside a longer text.
TEST_F(StyleTest, OnePlainLineRendersAsInsideSeveralLines) {
  const style::Style styles[] = {style::Style(), style::Style().Bold().Foreground("#123456"),
                                 style::Style().Italic().Faint(), style::Style().Foreground("#abc")};
  for (const auto& st : styles) {
    // Cases cover the empty line, a trailing blank and multi-byte, two-cell characters.
    for (std::string line : {"", "x", "two words ", "✦ étoile 🦤"}) {
      std::string both = st.Render(line + "\nz");
      EXPECT_EQ(st.Render(line) + "\n" + st.Render("z"), both) << line;
    }
  }
}

TEST_F(StyleTest, StyledTextNestsInsideStyledText) {
  auto red = style::Style().Foreground("#ff0000");
  auto blue = style::Style().Foreground("#0000ff");
  // The outer colour comes back after the inner one ends.
  EXPECT_EQ(red.Render("a" + blue.Render("b") + "c"),
            "\x1b[38;2;255;0;0ma\x1b[38;2;0;0;255mb\x1b[39m\x1b[38;2;255;0;0mc\x1b[39m");
  // An inner bold span does not switch the outer colour off.
  EXPECT_EQ(red.Render("a" + style::Style().Bold().Render("b") + "c"), "\x1b[38;2;255;0;0ma\x1b[1mb\x1b[22mc\x1b[39m");
}

TEST_F(StyleTest, FallsBackTo256ColoursWithoutTrueColour) {
  style::SetColorProfile(style::ColorProfile::ANSI256);
  // Worked case: #ff0000 maps to cube index 16 + 36·5 + 6·0 + 0 = 196.
  EXPECT_EQ(style::Style().Foreground("#ff0000").Render("x"), "\x1b[38;5;196mx\x1b[39m");
  // #808080 goes to grey-ramp entry 244, whose level 8 + 10·12 = 128 equals 0x80 exactly.
  EXPECT_EQ(style::Style().Background("#808080").Render("x"), "\x1b[48;5;244mx\x1b[49m");
  // 0x5a = 90 is nearest cube level 95 (index 1), and 0xf2 = 242 is nearest 255 (index 5), so 16 +
  // 36·1 + 6·5 + 1 = 83.
  EXPECT_EQ(style::ToANSI256({0x5a, 0xf2, 0x5a}), 83);
  EXPECT_EQ(style::ToANSI256({0, 0, 0}), 16);
  EXPECT_EQ(style::ToANSI256({255, 255, 255}), 231);
}

// COLORTERM "truecolor" or "24bit" wins whatever TERM says. A "-direct" TERM also means true
// colour. An empty COLORTERM counts as unset, and nothing set falls back to ANSI256, never lower.
TEST(ColorProfile, TrueColourOnlyWhenTheTerminalAnnouncesIt) {
  struct Case {
    std::optional<std::string> colorterm, term;
    style::ColorProfile want;
  };
  const Case cases[] = {
      {"truecolor", "xterm-256color", style::ColorProfile::TrueColor},
      {"24bit", "screen", style::ColorProfile::TrueColor},
      {std::nullopt, "xterm-direct", style::ColorProfile::TrueColor},
      {std::nullopt, "xterm-256color", style::ColorProfile::ANSI256},
      {"", "tmux-256color", style::ColorProfile::ANSI256},
      {std::nullopt, std::nullopt, style::ColorProfile::ANSI256},
  };
  for (const auto& c : cases) {
    // A fresh ScopedEnv per case; nullopt cases stand for an unset variable.
    testenv::ScopedEnv env;
    env.Set("COLORTERM", c.colorterm);
    env.Set("TERM", c.term);
    EXPECT_EQ(style::DetectColorProfile(), c.want) << c.colorterm.value_or("-") << " " << c.term.value_or("-");
  }
}

TEST_F(StyleTest, WrapBreaksAtSpacesAndCutsLongWords) {
  struct Case {
    const char* name;
    std::string in;
    int cells;
    std::string want;
  };
  // Rules shown: blanks at a break vanish but leading blanks stay. A long word after a short one
  // first moves to a new line and is then cut. Two-cell characters fit two per 5 cells. Existing
  // newlines stay, and 0 cells disables wrapping.
  const Case cases[] = {
      {"fits", "two words", 9, "two words"},
      {"breaks at the space", "two words", 8, "two\nwords"},
      {"blanks at a break are dropped", "aa   bb", 3, "aa\nbb"},
      {"leading blanks kept", "  ab cd", 5, "  ab\ncd"},
      {"long word cut", "abcdefgh", 3, "abc\ndef\ngh"},
      {"long word starts a new line", "ab cdefgh", 4, "ab\ncdef\ngh"},
      {"wide characters never split", "日本語テキスト", 5, "日本\n語テ\nキス\nト"},
      {"existing breaks kept", "a\nb c", 3, "a\nb c"},
      {"no width leaves text alone", "a b", 0, "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(style::Wrap(c.in, c.cells)), c.want) << c.name;
}

TEST_F(StyleTest, WrapCarriesColoursOverLineBreaks) {
  // Each wrapped line closes the colour with 39 and the next reopens 31, so every line stands
  // alone.
  std::string out = style::Wrap("\x1b[31mred words here\x1b[39m", 5);
  EXPECT_EQ(out, "\x1b[31mred\x1b[39m\n\x1b[31mwords\x1b[39m\n\x1b[31mhere\x1b[39m");
}

TEST_F(StyleTest, ColouredSpanBrokenInsideABoxDoesNotColourTheBorder) {
  std::string inner = style::Style().Foreground("#0000ff").Render("aaa bbb");
  // No padding, so Width(3) wraps "aaa bbb" to two lines, giving 4 lines with the borders.
  std::string box = style::Style().Border(style::RoundedBorder()).Width(3).Render(inner);
  auto lines = Split(box, "\n");
  ASSERT_EQ(lines.size(), 4u);
  // Each line closes the colour it carries, so the right border stays plain.
  EXPECT_EQ(lines[1], "│\x1b[38;2;0;0;255maaa\x1b[39m│");
  EXPECT_EQ(lines[2], "│\x1b[38;2;0;0;255mbbb\x1b[39m│");
  EXPECT_EQ(plain(box), "╭───╮\n│aaa│\n│bbb│\n╰───╯");
}

TEST(Blocks, JoinHorizontalAlignsShorterBlocks) {
  // The shorter block is padded with blanks to its own width 2. Top puts it on the first row,
  // Bottom on the last, Center at (3-1)/2 = row 1.
  EXPECT_EQ(style::JoinHorizontal(style::Top, {"a\nb\nc", "xx"}), "axx\nb  \nc  ");
  EXPECT_EQ(style::JoinHorizontal(style::Bottom, {"a\nb\nc", "xx"}), "a  \nb  \ncxx");
  EXPECT_EQ(style::JoinHorizontal(style::Center, {"a\nb\nc", "xx"}), "a  \nbxx\nc  ");
  // "c" is first padded to its block's width 2, then the empty slot of the one-line block adds one
  // more blank.
  EXPECT_EQ(style::JoinHorizontal(style::Top, {"ab\nc", "x"}), "abx\nc  ");
  EXPECT_EQ(style::JoinHorizontal(style::Top, {}), "");
}

TEST_F(StyleTest, BoxesSideBySideFormOneRectangle) {
  auto card = style::Style().Border(style::RoundedBorder()).Padding(0, 1);
  std::string joined =
      style::JoinHorizontal(style::Top, {card.Width(12).Render("un deux trois quatre"), "  ", card.Render("🦤")});
  expectRectangular(joined);
  // First card: Width(12) + 2 border = 14. Spacer: 2. Second card: 2-cell emoji + 2 padding + 2
  // border = 6.
  EXPECT_EQ(style::BlockWidth(joined), 14 + 2 + 6);
  // Text gets 12 - 2 = 10 cells: "un deux" (7), "trois" (7+1+5 would be 13), "quatre" ("trois
  // quatre" is 12), so 3 lines + 2 border = 5.
  EXPECT_EQ(style::BlockHeight(joined), 5);
}

TEST(Blocks, JoinVerticalAndPlace) {
  EXPECT_EQ(style::JoinVertical(style::Center, {"abcd", "ab"}), "abcd\n ab ");
  // Alignment counts cells, not bytes: "é" is two bytes but one cell, so three blanks.
  EXPECT_EQ(style::JoinVertical(style::Right, {"abcd", "é"}), "abcd\n   é");
  EXPECT_EQ(style::PlaceHorizontal(10, style::Center, "ab"), "    ab    ");
  // Content wider than the target is left as it is, not cut.
  EXPECT_EQ(style::PlaceHorizontal(2, style::Center, "abc"), "abc");
  // The block is aligned as a whole: "c" is first padded to the block width 2, then both lines
  // move 3 cells right.
  EXPECT_EQ(style::PlaceHorizontal(5, style::Right, "ab\nc"), "   ab\n   c ");
  EXPECT_EQ(style::Place(4, 3, style::Right, style::Bottom, "ab"), "    \n    \n  ab");
  EXPECT_EQ(style::PlaceVertical(3, style::Center, "x"), " \nx\n ");
}

}  // namespace
