/*
 * Checks the theme helpers that colour and lay out the screens: user lookups and grade overrides,
 * rainbow hues, headers and rules, layout by width, truncation and small styled pieces. Colour
 * output is compared either as exact escape codes or, through plain, with the codes stripped.
 * ThemeTest sets the TrueColor profile first, so those codes are 24-bit. cells reduces a styled
 * line to what each glyph shows, so two encodings with the same look compare equal.
 */
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/text.h"

namespace {

class ThemeTest : public ::testing::Test {
 protected:
  // The colour profile is shared state, so without this the codes would depend on whatever an
  // earlier test set.
  void SetUp() override { style::SetColorProfile(style::ColorProfile::TrueColor); }
};

std::string plain(const std::string& s) { return style::StripAnsi(s); }

std::string repeat(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// These are the saturation and lightness every rainbow hue uses. Hue 0 gives #f25a5a, which is
// 242;90;90.
std::string hue(int h) { return style::HSLToHex(h, 0.85, 0.65); }

TEST(ThemeLookups, UnknownNamesFallBack) {
  // Unknown users get a default colour, a default emoji and their own name as label. Some names
  // have fixed entries.
  EXPECT_EQ(theme::UserColor("nobody"), "#aa00ff");
  const theme::GradeTables none;
  EXPECT_EQ(theme::UserEmoji(none, "nobody"), "🦤");
  EXPECT_EQ(theme::UserGradeLabel(none, "nobody"), "nobody");
  EXPECT_EQ(theme::UserColor("teodor"), "#ff4081");
  EXPECT_EQ(theme::UserEmoji(none, "selim"), "\u26A1");
}

TEST(ThemeLookups, GradeIconAndLabelTakeOverWhileNotEmpty) {
  theme::GradeTables grades;
  EXPECT_EQ(theme::UserEmoji(grades, "vasco"), "🚀");
  theme::SetUserGradeIcon(grades, "vasco", "📖");
  theme::SetUserGradeLabel(grades, "vasco", "vasco — Lecteur de README");
  EXPECT_EQ(theme::UserEmoji(grades, "vasco"), "📖");
  EXPECT_EQ(theme::UserGradeLabel(grades, "vasco"), "vasco — Lecteur de README");
  // Setting an empty icon or label removes the override, and the default comes back.
  theme::SetUserGradeIcon(grades, "vasco", "");
  theme::SetUserGradeLabel(grades, "vasco", "");
  EXPECT_EQ(theme::UserEmoji(grades, "vasco"), "🚀");
  EXPECT_EQ(theme::UserGradeLabel(grades, "vasco"), "vasco");
}

TEST(ThemeLookups, RandomColorIsASessionColour) {
  for (int i = 0; i < 20; ++i) {
    std::string c = theme::RandomColor();
    EXPECT_NE(std::find(theme::SessionColors.begin(), theme::SessionColors.end(), c), theme::SessionColors.end()) << c;
  }
}

TEST(Rainbow, SpreadsHuesFromTheOffset) {
  EXPECT_TRUE(theme::Rainbow(0, 40).empty());
  EXPECT_EQ(theme::Rainbow(3, 0), (std::vector<std::string>{"#f25a5a", "#5af25a", "#5a5af2"}));
  // Hues step by 360 / steps from the offset and wrap: 300, then 420 wraps to 60, then 540 wraps
  // to 180.
  EXPECT_EQ(theme::Rainbow(3, 300), (std::vector<std::string>{hue(300), hue(60), hue(180)}));
  // The division truncates: 7 steps give hues 0, 51, 102...
  EXPECT_EQ(theme::Rainbow(7, 0)[1], hue(51));
}

TEST(Rainbow, OneColourIsThatEntryOfTheWholeRainbow) {
  // Negative offsets and offsets past 360 check that the single lookup wraps hues the same way the
  // full list does.
  for (int steps : {1, 7, 400}) {
    for (int offset : {-725, -1, 0, 359, 7980}) {
      auto all = theme::Rainbow(steps, offset);
      for (int i : {0, steps / 3, steps - 1}) {
        EXPECT_EQ(theme::RainbowColor(steps, offset, i), all[static_cast<size_t>(i)])
            << steps << " " << offset << " " << i;
      }
    }
  }
}

TEST_F(ThemeTest, RainbowStringIsOneColour) {
  EXPECT_EQ(theme::RainbowString("", 10), "");
  // 360 wraps to hue 0, and the whole string takes that one colour rather than one colour per
  // letter.
  EXPECT_EQ(theme::RainbowString("ab", 360), "\x1b[38;2;242;90;90mab\x1b[39m");
}

TEST_F(ThemeTest, RainbowLineColoursVisibleCharactersOnly) {
  EXPECT_EQ(theme::RainbowLine(" \t  ", 30), " \t  ");
  EXPECT_EQ(theme::RainbowLine("", 30), "");
  // Two letters: hue offset and offset + 180, bold; the space stays plain.
  EXPECT_EQ(theme::RainbowLine("a b", 0), "\x1b[1;38;2;242;90;90ma\x1b[22;39m \x1b[1;38;2;90;242;242mb\x1b[22;39m");
  EXPECT_EQ(plain(theme::RainbowLine("é ━", 5)), "é ━");
}

// What a terminal shows of a styled line: each glyph with the codes in force
// where it is drawn (blanks show no colour, so they carry none). Enough for
// the codes these lines use: an opening, then its closing.
std::vector<std::pair<std::string, std::string>> cells(std::string_view s) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string active;
  for (size_t i = 0; i < s.size();) {
    // A CSI sequence runs up to its m. A bold-off or reset code clears the active style, and any
    // other code replaces it.
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t end = s.find('m', i);
      std::string code(s.substr(i, end + 1 - i));
      active = code.starts_with("\x1b[22") || code == "\x1b[0m" ? "" : code;
      i = end + 1;
      continue;
    }
    size_t len = 1;
    auto c = static_cast<unsigned char>(s[i]);
    // The UTF-8 lead byte gives the glyph length: 0xf0 and above means four bytes, 0xe0 three,
    // 0xc0 two, and anything else one.
    if (c >= 0xf0)
      len = 4;
    else if (c >= 0xe0)
      len = 3;
    else if (c >= 0xc0)
      len = 2;
    std::string glyph(s.substr(i, len));
    out.emplace_back(glyph, glyph == " " || glyph == "\t" ? "" : active);
    i += len;
  }
  return out;
}

// The line is drawn from codes worked out once per hue: it shows what each
// glyph rendered on its own shows, in both colour profiles, a profile change
// included; glyphs of one colour share their codes.
TEST_F(ThemeTest, RainbowLineShowsEachGlyphsOwnRendering) {
  // This is the slow rendering: count the non-blank code points, take that many rainbow hues, and
  // style each glyph on its own in bold with its hue.
  auto reference = [](std::string_view s, int offset) {
    std::u32string cps = platform::text::Decode(s);
    int visible = 0;
    for (char32_t cp : cps) visible += cp != U' ' && cp != U'\t';
    auto colors = theme::Rainbow(visible, offset);
    std::string out;
    size_t next = 0;
    for (char32_t cp : cps) {
      if (cp == U' ' || cp == U'\t')
        out += static_cast<char>(cp);
      else
        out += style::Style().Bold().Foreground(colors[next++]).Render(platform::text::Encode(cp));
    }
    return out;
  };
  const std::vector<std::string> lines = {repeat("━", 400), "a\tb c", "é🦤漢\nx\ry\x1b[31mz", "bad \xff byte",
                                          repeat("━ ", 300)};
  // TrueColor comes again after ANSI256 to check that a change of profile takes effect on later
  // lines.
  for (auto profile : {style::ColorProfile::TrueColor, style::ColorProfile::ANSI256, style::ColorProfile::TrueColor}) {
    style::SetColorProfile(profile);
    for (const auto& line : lines)
      for (int offset : {0, 95, 359, 725}) {
        std::string got = theme::RainbowLine(line, offset), want = reference(line, offset);
        EXPECT_EQ(cells(got), cells(want)) << line;
        // Sharing codes between glyphs of one colour must never make the line longer than styling
        // each glyph alone.
        EXPECT_LE(got.size(), want.size()) << line;
      }
  }
  // In 256 colours neighbouring hues share a code: a long rule is a few runs.
  style::SetColorProfile(style::ColorProfile::ANSI256);
  std::string rule = repeat("━", 200);
  // With 200 glyphs in 256 colours, runs that share one code make the line less than a third of
  // the per-glyph size.
  EXPECT_LT(theme::RainbowLine(rule, 0).size() * 3, reference(rule, 0).size());
}

TEST_F(ThemeTest, HeaderCentresTheTitleAndDrawsTheSeparator) {
  const std::string title = "🦤  KORVEL CODE";
  EXPECT_EQ(plain(theme::RenderHeaderWithGrade(0, 0, "")),
            "\n" + std::string(23, ' ') + title + "\n" + repeat("━", 60) + "\n");
  EXPECT_EQ(plain(theme::RenderHeaderWithGrade(0, 20, "grade")),
            "\n   " + title + "\ngrade\n" + repeat("━", 20) + "\n");
  // Too narrow: no padding at all.
  EXPECT_EQ(plain(theme::RenderHeaderWithGrade(0, 10, "")), "\n" + title + "\n" + repeat("━", 10) + "\n");
  EXPECT_EQ(plain(theme::RenderSeparator(-1, 0)), repeat("━", 60));
}

TEST_F(ThemeTest, MagicRuleLengthFollowsTheContentWidth) {
  // The cases fit a rule of dashes equal to ContentWidth minus 4, kept between 18 and 64, after a
  // two-space indent. For example, width 10 gives 6, which is raised to 18.
  const std::pair<int, int> cases[] = {{0, 64}, {30, 26}, {10, 18}, {60, 56}, {200, 64}};
  for (auto [width, dashes] : cases) {
    EXPECT_EQ(plain(theme::MagicRule(width, 0)), "  " + repeat("─", dashes)) << width;
  }
}

TEST(ThemeLayout, ContentWidth) {
  // Zero or a negative width gives 72. Any other width is kept as it is, capped at 104.
  const std::pair<int, int> cases[] = {{0, 72}, {-5, 72}, {30, 30}, {47, 47}, {48, 48}, {104, 104}, {200, 104}};
  for (auto [width, want] : cases) EXPECT_EQ(theme::ContentWidth(width), want) << width;
}

TEST(ThemeLayout, CenterBlockShiftsEveryLineAlike) {
  // The padding comes from the widest line (4 cells in 8 gives 2) and is added to every line. A
  // block wider than the width is left as it is.
  EXPECT_EQ(theme::CenterBlock("ab\nabcd", 8), "  ab\n  abcd");
  EXPECT_EQ(theme::CenterBlock("éé", 6), "  éé");
  EXPECT_EQ(theme::CenterBlock("abcdefgh", 4), "abcdefgh");
}

TEST_F(ThemeTest, CursorMarkTurnsWithTheOffset) {
  const std::pair<int, const char*> cases[] = {{0, "›"}, {12, "»"}, {24, "▸"}, {36, "›"}, {48, "›"}, {60, "»"}};
  for (auto [offset, mark] : cases) {
    EXPECT_EQ(theme::CursorMark(true, offset),
              std::string(platform::term::kFocusLine) + theme::RainbowString(mark, offset) + " ")
        << offset;
    // When focused, the mark and its space take exactly two cells, as wide as the two spaces used
    // when unfocused.
    EXPECT_EQ(style::Width(theme::CursorMark(true, offset)), 2);
  }
  EXPECT_EQ(theme::CursorMark(false, 0), "  ");
  EXPECT_EQ(theme::CursorMark(false, 24), "  ");
}

TEST(ThemeText, TruncateCountsCodePoints) {
  struct Case {
    std::string in;
    int max;
    std::string want;
  };
  const Case cases[] = {
      {"abcdef", 4, "abc…"}, {"abc", 3, "abc"}, {"abc", 1, "…"},     {"abc", 0, ""},
      {"abc", -2, ""},       {"", 3, ""},       {"éèàùç", 3, "éè…"}, {"🦤🦤🦤", 2, "🦤…"},
  };
  for (const auto& c : cases) EXPECT_EQ(theme::Truncate(c.in, c.max), c.want) << c.in << " " << c.max;
}

TEST_F(ThemeTest, MetaSkipsBlankParts) {
  EXPECT_EQ(theme::Meta("a", "   ", "b"), theme::MetaText.Render("a · b"));
  // Blank parts are dropped, but the parts that are kept are not trimmed. Parts are joined with a
  // middle dot.
  EXPECT_EQ(plain(theme::Meta(" a ", "", "b")), " a  · b");
  EXPECT_EQ(theme::Meta(std::vector<std::string>{}), "");
  EXPECT_NE(theme::Meta("x").find("38;2;138;138;160"), std::string::npos);
}

TEST_F(ThemeTest, ShortcutBarReadsPairs) {
  EXPECT_EQ(theme::ShortcutBar({"a", "b", "c"}),
            std::string(platform::term::kKeepLine) + theme::Shortcut("a") + " " + theme::Dim.Render("b"));
  EXPECT_EQ(plain(theme::ShortcutBar({"↑↓", "choisir", "q", "quitter"})), "↑↓ choisir   q quitter");
  EXPECT_EQ(theme::ShortcutBar({}), "");
  EXPECT_EQ(theme::Shortcut("q"), "\x1b[1;38;2;255;255;255mq\x1b[22;39m");
}

TEST_F(ThemeTest, TitlesAndBadges) {
  EXPECT_EQ(theme::ScreenTitle("🎯", "préférés", 0),
            std::string(platform::term::kKeepLine) + theme::RainbowString("🎯  PRÉFÉRÉS", 0));
  EXPECT_EQ(theme::SectionTitle("📊", "Stats", 40), "📊 " + theme::RainbowString("Stats", 40));
  std::string badge = theme::Badge("new", "#ff0000");
  EXPECT_EQ(plain(badge), " new ");
  EXPECT_NE(badge.find("48;2;255;0;0"), std::string::npos);
  EXPECT_NE(badge.find("1;38;2;8;8;18"), std::string::npos);
  // The shared style is not changed by a badge's background.
  EXPECT_EQ(theme::badgeText.GetBackground(), "");
  EXPECT_EQ(plain(theme::SoftBadge("soft")), " soft ");
}

}  // namespace
