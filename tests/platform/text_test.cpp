/*
 * Checks the text helpers against exact expected outputs: Go-style quoting of arbitrary bytes,
 * counting, cutting, padding and repairing UTF-8, trimming and splitting, ASCII-only case folding
 * and trimming for protocol text, hex digit reading, and SafeText, which strips from a string
 * whatever could act on a terminal. Each test runs a table of inputs, so a change to any helper's
 * rule shows up as a named failing case.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include "platform/ascii.h"
#include "platform/error.h"

namespace text = platform::text;

TEST(Text, QuoteEscapesLikeAGoLiteral) {
  EXPECT_EQ(platform::Quote("a.b:c"), "\"a.b:c\"");
  EXPECT_EQ(platform::Quote("say \"hi\"\\\n\t"), "\"say \\\"hi\\\"\\\\\\n\\t\"");
  // The escape byte comes out as the visible four characters \x1b, so a quoted value printed to a
  // terminal cannot act on it.
  EXPECT_EQ(platform::Quote("\x1b[2J"), "\"\\x1b[2J\"");
  // Valid multi-byte letters and emoji stay as they are; only the invalid byte 0xff in the next
  // case is escaped.
  EXPECT_EQ(platform::Quote("é🦤"), "\"é🦤\"");
  EXPECT_EQ(platform::Quote("\xff"), "\"\\xff\"");
}

TEST(Text, Utf8Handling) {
  // Counts are in code points, not bytes: "éàü" is 6 bytes but 3 runes, and TakeRunes with 2
  // returns the first 4 bytes.
  EXPECT_EQ(text::RuneCount("éàü"), 3u);
  EXPECT_EQ(text::TakeRunes("éàü", 2), "éà");
  // Padding is measured in runes: "é" is one rune, so two spaces are added although it is two
  // bytes long.
  EXPECT_EQ(text::PadRight("é", 3), "é  ");
  // The invalid byte is replaced by the three-byte encoding of U+FFFD, and the letters on either
  // side stay.
  EXPECT_EQ(text::SanitizeUtf8("a\xffz"), "a\xEF\xBF\xBDz");
  EXPECT_FALSE(text::IsValidUtf8("\xc0\x80"));      // overlong
  EXPECT_FALSE(text::IsValidUtf8("\xed\xa0\x80"));  // surrogate
}

TEST(Text, TrimSplitFields) {
  // Trim also removes the non-ASCII no-break space U+00A0, along with tab, newline and spaces.
  EXPECT_EQ(text::Trim(" \t\u00a0x y\n "), "x y");
  // Runs of whitespace count as one separator, and no empty field is made at either end.
  EXPECT_EQ(text::Fields("  10.0.0.1  5555 22 "), (std::vector<std::string>{"10.0.0.1", "5555", "22"}));
  // A limit of 3 makes only two cuts: the rest, tab included, stays in the last part.
  EXPECT_EQ(text::SplitN("a\tb\tc\td", "\t", 3), (std::vector<std::string>{"a", "b", "c\td"}));
  // Splitting the empty string gives one empty part, not an empty list.
  EXPECT_EQ(text::Split("", ","), std::vector<std::string>{""});
}

TEST(Text, ProtocolTextFoldsAndTrimsByASCIIRulesOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Length", "content-length", true},
      {"CHUNKED", "chunked", true},
      {"chunked", "chunked ", false},
      {"K", "\u212a", false},  // the Kelvin sign is no K here
      {"\xc3\x89", "\xc3\xa9", false},
      {"a[", "A{", false},
  };
  // Only A–Z and a–z fold: the Kelvin sign, the accented capital and small É/é, and "[" against
  // "{" (which differ by the same bit as case) all stay unequal, and a trailing space is not
  // ignored.
  for (const auto& c : cases) EXPECT_EQ(text::EqualFold(c.a, c.b), c.equal) << c.a << " " << c.b;
  EXPECT_EQ(text::TrimOWS(" \t value \t"), "value");
  // Only space and tab are trimmed: CR and LF count as content.
  EXPECT_EQ(text::TrimOWS("\r\nvalue\n"), "\r\nvalue\n");
  // The no-break space is kept here, unlike in Trim above.
  EXPECT_EQ(text::TrimOWS("\xc2\xa0x"), "\xc2\xa0x");
  EXPECT_EQ(text::TrimOWS(" \t "), "");
}

TEST(Text, HexDigitReadsBothCasesAndNothingElse) {
  struct Case {
    char c;
    int value;
  } cases[] = {
      {'0', 0},   {'9', 9},     {'a', 10},    {'f', 15},    {'A', 10},    {'F', 15},    {'c', 12}, {'D', 13},
      {'/', -1},  {':', -1},    {'`', -1},    {'g', -1},    {'@', -1},    {'G', -1},    {' ', -1}, {'x', -1},
      {'\0', -1}, {'\x7f', -1}, {'\x80', -1}, {'\xc1', -1}, {'\xe1', -1}, {'\xff', -1},
  };
  // Every byte outside 0-9, a-f and A-F gives -1, including each range's neighbours ('/' and ':',
  // '`' and 'g', '@' and 'G') and high bytes.
  for (const auto& c : cases) EXPECT_EQ(text::HexDigit(c.c), c.value) << static_cast<int>(c.c);
}

TEST(SafeText, RemovesWhatWouldActOnTheTerminal) {
  struct Case {
    std::string in;
    bool keepNewlines;
    std::string want;
  };
  std::vector<Case> cases = {
      {"feature/login", false, "feature/login"},
      {"\x1b[2J\x1b]0;pwned\x07main", false, "[2J]0;pwnedmain"},
      {"a\tb", false, "a b"},
      {"l1\r\nl2", false, "l1 l2"},
      {"l1\r\nl2", true, "l1\nl2"},
      {"del\x7f bell\x07 nul", false, "del bell nul"},
      {std::string("nul\0x", 5), false, "nulx"},
      {"c1\xc2\x9b"
       "31m",
       false, "c131m"},
      {"bad\xffutf", false, "bad\uFFFDutf"},
      {"déjà 🦤 ✦", false, "déjà 🦤 ✦"},
  };
  // Worked cases: "l1\r\nl2" gives "l1 l2", one space for CR LF, unless keepNewlines keeps a
  // single "\n"; escape and other control bytes go but their printable tails such as "[2J" stay; a
  // UTF-8 encoded C1-range control is removed; invalid bytes become U+FFFD; letters and emoji pass
  // unchanged.
  for (const auto& c : cases) EXPECT_EQ(text::SafeText(c.in, c.keepNewlines), c.want) << platform::Quote(c.in);
}

// An unclosed override would draw the rest of the line backwards: a branch
// "\u202Egnp.exe" reads as "exe.png".
TEST(SafeText, RemovesBidirectionalControls) {
  struct Case {
    char32_t cp;
    bool removed;
  };
  std::vector<Case> cases = {
      {U'\u202A', true},
      {U'\u202B', true},
      {U'\u202C', true},
      {U'\u202D', true},
      {U'\u202E', true},
      {U'\u2066', true},
      {U'\u2067', true},
      {U'\u2068', true},
      {U'\u2069', true},
      // Their neighbours are ordinary text.
      {U'\u2027', false},
      {U'\u202F', false},
      {U'\u2065', false},
      {U'\u2070', false},
      {U'\u05D0', false},
  };
  for (const auto& c : cases) {
    // Each code point sits between "a" and "b", so a removed control leaves exactly "ab" and a
    // kept one leaves the input unchanged; the neighbours test the edges of the ranges
    // U+202A–U+202E and U+2066–U+2069, and U+05D0 is a right-to-left letter that must stay.
    const std::string in = "a" + text::Encode(c.cp) + "b";
    EXPECT_EQ(text::SafeText(in), c.removed ? "ab" : in) << static_cast<uint32_t>(c.cp);
  }
}
