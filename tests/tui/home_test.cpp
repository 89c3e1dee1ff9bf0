// The home screen: its key table, its two cards at the edge widths, and the
// portals that are not offered while their screens are not built.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/style/style.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "support/screenhost.h"
#include "tui/modeselect.h"
#include "tui/page.h"

namespace {

using platform::term::testing::Driver;
using screentest::Host;
using ::testing::HasSubstr;
using ::testing::Not;

namespace text = platform::text;

// Drives a bare modeSelectModel through a Host and a Driver, with no full application around it,
// then reads back the messages it sent and where its cursor ended.
class Home : public ::testing::Test {
 protected:
  // The mode sent by the keys ("" for none), with the model after them.
  struct Outcome {
    std::string mode;
    bool back = false;
    int cursor = 0;
  };
  // Builds a fresh model at the given cursor and sends each key in order. It then reads the last
  // modeChosenMsg and goBackMsg the driver recorded, and reads the cursor from m itself after the
  // keys.
  static Outcome Press(const std::vector<std::string>& keys, int cursor = 0) {
    tui::modeSelectModel m;
    m.cursor = cursor;
    Host host(m);
    Driver d(host);
    d.Start();
    for (const auto& k : keys) d.Key(k);
    Outcome out;
    if (const auto* chosen = d.Last<tui::modeChosenMsg>())
      out.mode = chosen->kind == launch::Kind::Automator ? "automator" : "code";
    // True as soon as any goBackMsg was recorded, even if several were.
    out.back = d.Last<tui::goBackMsg>() != nullptr;
    out.cursor = m.cursor;
    return out;
  }

  // The cards' top borders: (whether it carries the selection mark, display width of the border).
  static std::vector<std::pair<bool, int>> TopBorders(const std::string& view) {
    std::vector<std::pair<bool, int>> out;
    for (const auto& line : text::Split(style::StripAnsi(view), "\n")) {
      // Only lines that hold a card's top-left corner count, so the title, descriptions and key
      // bar are skipped.
      auto at = line.find("╭");
      if (at == std::string::npos) continue;
      // The width is measured from the corner on, so the two-column indent or the "› " mark before
      // it never adds to the border width.
      out.emplace_back(text::StartsWith(line, "›"), style::Width(line.substr(at)));
    }
    return out;
  }
};

// One row of the key table: the name becomes the test's suffix, cursorBefore seeds Press, and mode
// uses "" when no card was chosen.
struct KeyCase {
  std::string name;
  std::vector<std::string> keys;
  int cursorBefore;
  std::string mode;
  bool back;
  int cursorAfter;
};

class HomeKeys : public Home, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(HomeKeys, FollowTheTable) {
  const auto& c = GetParam();
  auto got = Press(c.keys, c.cursorBefore);
  EXPECT_EQ(got.mode, c.mode);
  EXPECT_EQ(got.back, c.back);
  EXPECT_EQ(got.cursor, c.cursorAfter);
}

// The rows pin the cursor's edges. "DownOnAutomatorStays" starts at 1, presses down then j and
// stays at 1, and "UpOnCodeStays" stays at 0, so arrows and j/k stop at the ends while
// "TabTwiceComesBack" shows that Tab alternates.
INSTANTIATE_TEST_SUITE_P(
    Home, HomeKeys,
    ::testing::Values(KeyCase{"OneChoosesCode", {"1"}, 1, "code", false, 1},
                      KeyCase{"TwoChoosesAutomatorWithoutMoving", {"2"}, 0, "automator", false, 0},
                      KeyCase{"TabAlternates", {"tab"}, 0, "", false, 1},
                      KeyCase{"TabTwiceComesBack", {"tab", "tab"}, 0, "", false, 0},
                      KeyCase{"DownMovesToAutomator", {"down"}, 0, "", false, 1},
                      KeyCase{"JMovesToAutomator", {"j"}, 0, "", false, 1},
                      KeyCase{"DownOnAutomatorStays", {"down", "j"}, 1, "", false, 1},
                      KeyCase{"UpMovesToCode", {"up"}, 1, "", false, 0},
                      KeyCase{"KMovesToCode", {"k"}, 1, "", false, 0},
                      KeyCase{"UpOnCodeStays", {"up", "k"}, 0, "", false, 0},
                      KeyCase{"EnterOnCode", {"enter"}, 0, "code", false, 0},
                      KeyCase{"EnterOnAutomator", {"enter"}, 1, "automator", false, 1},
                      KeyCase{"DownThenEnter", {"down", "enter"}, 0, "automator", false, 1},
                      KeyCase{"LowerQGoesBack", {"q"}, 0, "", true, 0},
                      KeyCase{"UpperQGoesBack", {"Q"}, 0, "", true, 0}, KeyCase{"EscGoesBack", {"esc"}, 1, "", true, 1},
                      KeyCase{"OtherKeysDoNothing", {"3", "x", "left", "right", " ", "backspace"}, 0, "", false, 0}),
    [](const auto& info) { return info.param.name; });

// A pasted "2" must not choose Automator. The single goBackMsg counted is the one the test sent
// itself, so the model answered neither message.
TEST_F(Home, NonKeyMessagesDoNothing) {
  tui::modeSelectModel m;
  Host host(m);
  Driver d(host);
  d.Start();
  d.Send(platform::term::PasteMsg{"2"});
  d.Send(tui::goBackMsg{});
  EXPECT_EQ(d.Count<tui::modeChosenMsg>(), 0u);
  EXPECT_EQ(d.Count<tui::goBackMsg>(), 1u);  // only the one the test sent
  EXPECT_EQ(m.cursor, 0);
}

TEST_F(Home, DrawsTitleCardsAndKeys) {
  tui::modeSelectModel m;
  std::string raw = m.view(0, 80);
  std::string view = style::StripAnsi(raw);
  auto lines = text::Split(view, "\n");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], " 🌀  CHOISIS TON PORTAIL");
  EXPECT_EQ(lines[2], "  Code pour les repos git · Automator pour les ateliers libres");
  EXPECT_THAT(view, HasSubstr("Projets git · branches isolées · previews HTTPS · PR"));
  EXPECT_THAT(view, HasSubstr("Workspace non-git · fichiers · subagents · workflows"));
  // The technologist holds its zero-width joiner.
  EXPECT_THAT(view, HasSubstr("\U0001F9D1\u200D\U0001F4BB Code"));
  EXPECT_THAT(view, HasSubstr("🤖 Automator"));
  // The view ends with a line break, so splitting leaves an empty last element and the key bar
  // sits second from the end.
  EXPECT_EQ(lines[lines.size() - 2], " 1 Code   2 Automator   Tab Toggle   Enter Choisir   Esc Quitter");
  EXPECT_EQ(lines.back(), "");
}

TEST_F(Home, TheMarkFollowsTheCursor) {
  tui::modeSelectModel m;
  auto code = TopBorders(m.view(0, 80));
  ASSERT_EQ(code.size(), 2u);
  EXPECT_TRUE(code[0].first);
  EXPECT_FALSE(code[1].first);
  m.cursor = 1;
  auto automator = TopBorders(m.view(0, 80));
  ASSERT_EQ(automator.size(), 2u);
  EXPECT_FALSE(automator[0].first);
  EXPECT_TRUE(automator[1].first);
  // The cards are separated by one empty line.
  auto lines = text::Split(style::StripAnsi(m.view(0, 80)), "\n");
  EXPECT_EQ(lines[8], "");
}

TEST_F(Home, CardWidthFollowsTheScreen) {
  struct Case {
    int width, border;
  };
  // Border = card block width + 2.
  for (auto c : std::vector<Case>{{0, 66}, {40, 40}, {60, 54}, {200, 66}}) {
    tui::modeSelectModel m;
    auto borders = TopBorders(m.view(0, c.width));
    ASSERT_EQ(borders.size(), 2u);
    EXPECT_EQ(borders[0].second, c.border) << c.width;
    EXPECT_EQ(borders[1].second, c.border) << c.width;
  }
  tui::modeSelectModel m;
  // At 40 columns the first card's description is cut with an ellipsis, so its later words, such
  // as "previews HTTPS", are never drawn.
  std::string narrow = style::StripAnsi(m.view(0, 40));
  EXPECT_THAT(narrow, HasSubstr("Projets git · branches isolée…"));
  EXPECT_THAT(narrow, Not(HasSubstr("previews HTTPS")));
}

}  // namespace
