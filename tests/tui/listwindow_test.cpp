#include "tui/listwindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "platform/width.h"
#include "support/screenhost.h"
#include "tui/app.h"
#include "tui/fixture.h"

namespace {

using platform::width::StripAnsi;

// Row i's lines: a list whose sections open with a heading of two lines
// (a blank and a title) at the rows named.
tui::rowLines Sections(std::vector<int> starts) {
  return [starts = std::move(starts)](int i) {
    for (int s : starts)
      if (s == i) return 3;
    return 1;
  };
}

TEST(ListWindow, ShowsTheRowsAroundTheCursorInTheLinesItHas) {
  struct Case {
    std::string name;
    int count, lines, perRow, top, cursor;
    int first, last;
  };
  const std::vector<Case> cases = {
      {"everything fits", 5, 5, 1, 0, 4, 0, 5},
      {"room not known: every row", 100, 0, 1, 0, 50, 0, 100},
      {"top: the rows, then a line for the rest", 20, 10, 1, 0, 0, 0, 9},
      {"the cursor below the window pulls it down", 20, 10, 1, 0, 9, 2, 10},
      {"within the window it stays", 20, 10, 1, 2, 5, 2, 10},
      {"the cursor above the window pulls it up", 20, 10, 1, 2, 1, 1, 9},
      {"back at the top: no line above", 20, 10, 1, 1, 0, 0, 9},
      {"bottom: no line below", 20, 10, 1, 0, 19, 11, 20},
      {"no line left unused under the last row", 20, 10, 1, 15, 19, 11, 20},
      {"rows of two lines", 10, 9, 2, 0, 0, 0, 4},
      {"rows of two lines, at the bottom", 10, 9, 2, 0, 9, 6, 10},
      {"fewer lines than a row: the cursor's row alone", 20, 2, 1, 0, 5, 5, 6},
      {"no cursor: the window stays where it is", 20, 10, 1, 4, -1, 4, 12},
      {"an empty list", 0, 10, 1, 3, 0, 0, 0},
  };
  for (const auto& c : cases) {
    tui::listWindow w{c.top};
    const auto span = w.shown(c.cursor, c.count, c.lines, c.perRow);
    EXPECT_EQ(span.first, c.first) << c.name;
    EXPECT_EQ(span.last, c.last) << c.name;
  }
}

TEST(ListWindow, SaysHowManyRowsEachSideLeavesOutAndNeverZero) {
  tui::listWindow w;
  auto span = w.shown(9, 20, 10, 1);
  EXPECT_EQ(StripAnsi(span.aboveLine()), "  ↑ 2 de plus\n");
  EXPECT_EQ(StripAnsi(span.belowLine()), "  ↓ 10 de plus\n");
  span = w.shown(0, 20, 10, 1);
  EXPECT_EQ(span.aboveLine(), "");
  span = w.shown(19, 20, 10, 1);
  EXPECT_EQ(span.belowLine(), "");
  // A page draws the text its own way; the two blanks before it stay.
  span = w.shown(9, 20, 10, 1);
  EXPECT_EQ(span.aboveLine([](std::string_view t) { return "<" + std::string(t) + ">"; }), "  <↑ 2 de plus>\n");
}

// Walking the cursor down and back up through lists of every shape: the
// cursor's row is always shown, what is shown fits the lines, the counts
// add up, and no side says "0 de plus".
TEST(ListWindow, EveryRowIsReachedAndWhatIsShownFits) {
  struct Case {
    std::string name;
    int count, lines;
    tui::rowLines height;
  };
  const std::vector<Case> cases = {
      {"one line each", 40, 12, [](int) { return 1; }},
      {"two lines each", 15, 9, [](int) { return 2; }},
      {"sections with headings", 30, 11, Sections({0, 1, 12, 25})},
      {"a heading on the last row", 12, 7, Sections({0, 11})},
  };
  for (const auto& c : cases) {
    tui::listWindow w;
    std::vector<int> path;
    for (int i = 0; i < c.count; ++i) path.push_back(i);
    for (int i = c.count - 1; i >= 0; --i) path.push_back(i);
    for (int cursor : path) {
      w.follow(cursor, c.count, c.lines, c.height);
      const auto span = w.shown(cursor, c.count, c.lines, c.height);
      ASSERT_LE(span.first, cursor) << c.name << " cursor " << cursor;
      ASSERT_GT(span.last, cursor) << c.name << " cursor " << cursor;
      int used = (span.above() > 0 ? 1 : 0) + (span.below() > 0 ? 1 : 0);
      for (int i = span.first; i < span.last; ++i) used += c.height(i);
      EXPECT_LE(used, c.lines) << c.name << " cursor " << cursor;
      EXPECT_EQ(span.above() + (span.last - span.first) + span.below(), c.count) << c.name;
      EXPECT_EQ(StripAnsi(span.aboveLine()).find(" 0 de plus"), std::string::npos) << c.name;
      EXPECT_EQ(StripAnsi(span.belowLine()).find(" 0 de plus"), std::string::npos) << c.name;
      if (cursor == 0) {
        EXPECT_EQ(span.first, 0) << c.name;
      }
    }
  }
}

// Too few lines for the cursor's row with its heading between the two "de
// plus" lines: the row is drawn without its heading.
TEST(ListWindow, ARowAloneGoesWithoutItsHeadingWhenThatIsAllThatFits) {
  tui::listWindow w;
  const auto height = Sections({0, 5, 9});
  const auto heading = [&](int i) { return height(i) - 1; };
  auto span = w.shown(5, 12, 4, height, heading);
  EXPECT_EQ(span.first, 5);
  EXPECT_EQ(span.last, 6);
  EXPECT_TRUE(span.firstHeadless);
  // With room for it, the heading stays.
  span = w.shown(5, 12, 5, height, heading);
  EXPECT_EQ(span.first, 5);
  EXPECT_FALSE(span.firstHeadless);
  // A row without a heading is never marked.
  EXPECT_FALSE(w.shown(6, 12, 2, height, heading).firstHeadless);
  // The first row of the list likewise, with only a line below it.
  span = w.shown(0, 12, 3, height, heading);
  EXPECT_EQ(span.first, 0);
  EXPECT_EQ(span.last, 1);
  EXPECT_TRUE(span.firstHeadless);
}

TEST(ListWindow, ScrollsAListWithoutACursorWithinItsEnds) {
  tui::listWindow w;
  const auto one = [](int) { return 1; };
  w.scroll(-1, 20, 10, one);
  EXPECT_EQ(w.top, 0);
  w.scroll(3, 20, 10, one);
  EXPECT_EQ(w.top, 3);
  // The last rows fill the window from row 11 on: it goes no further.
  w.scroll(100, 20, 10, one);
  EXPECT_EQ(w.top, 11);
  EXPECT_EQ(w.shown(-1, 20, 10, one).last, 20);
}

// What a page keeps for its list before a panel: the lines that show four
// rows around the cursor with their "de plus" lines, every row of a shorter list.
TEST(ListWindow, LinesForFourRowsCountTheirDePlusLinesAndHeadings) {
  const auto two = [](int) { return 2; };
  const auto headed = [](int i) { return i == 0 ? 3 : 1; };
  struct Case {
    int top, cursor, count;
    tui::rowLines height;
    int want;
  };
  const std::vector<Case> cases = {
      {0, 0, 10, two, 9},       // four rows and the line below
      {3, 5, 10, two, 10},      // a line on each side
      {0, 9, 10, two, 9},       // at the end: the line above
      {0, 1, 3, two, 6},        // the whole list, no line for either side
      {0, 0, 30, headed, 7},    // the first row under its heading
      {10, 12, 30, headed, 6},  // in the middle of a kind
  };
  for (const auto& c : cases) {
    const tui::listWindow window{c.top};
    EXPECT_EQ(window.linesFor(4, c.cursor, c.count, c.height), c.want) << c.top << " " << c.cursor;
    const auto span = window.shown(c.cursor, c.count, c.want, c.height);
    EXPECT_GE(span.last - span.first, std::min(4, c.count)) << c.cursor;
  }
}

TEST(LineCount, CountsTheLastLineWithOrWithoutItsBreak) {
  EXPECT_EQ(tui::lineCount(""), 0);
  EXPECT_EQ(tui::lineCount("a"), 1);
  EXPECT_EQ(tui::lineCount("a\n"), 1);
  EXPECT_EQ(tui::lineCount("\na\n\n"), 3);
}

// The pages that scroll by lines, on terminals from a standard one down to
// 30x8, at every position from the top to the end: as the renderer cuts the
// frame, the title and keys show, every line left out is counted on its
// side, and a written line of the page shows between the two counts.
class ScrolledPages : public tuitest::AppTest {};

TEST_F(ScrolledPages, AWrittenLineShowsBetweenTheCountsAtEveryPosition) {
  WriteAccounts({tuitest::Acct("ana", true, true)});
  struct Page {
    std::string name;
    std::function<void(tui::AppModel&)> open;
    std::string title, last;
  };
  const std::vector<Page> pages = {
      {"stats",
       [](tui::AppModel& app) {
         app.open<tui::PageStats>(tui::newStats("ana", tui::readProgress("ana"), platform::Now()));
       },
       "S T A T S", "🧙"},
      {"detail",
       [](tui::AppModel& app) {
         app.open<tui::PageToolDetail>(tui::newToolDetail(
             {"seo-audit", "Audit SEO",
              "Passe une page au crible : balises, titres, liens morts, images sans texte, vitesse de "
              "chargement et donnees structurees, puis propose les corrections une a une.",
              "skill", 4.2}));
       },
       "Audit SEO", "Type : Skill"},
  };
  struct Size {
    int width, height;
  };
  for (const auto& page : pages)
    for (const Size size : {Size{80, 24}, Size{40, 12}, Size{40, 10}, Size{30, 8}}) {
      SCOPED_TRACE(page.name + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
      auto app = tui::NewApp(LoadConfig(), {});
      app.currentUser = tuitest::Acct("ana", true, true);
      page.open(app);
      platform::term::testing::Driver d(app);
      d.Resize(size.width, size.height);
      std::string seen;
      int above = -1;
      for (int step = 0; step < 200; ++step) {
        const auto lines = screentest::Shown(d.RawView(), size.width, size.height);
        const std::string all = platform::text::Join(lines, "\n");
        seen += all + "\n";
        EXPECT_LE(static_cast<int>(lines.size()), size.height) << all;
        EXPECT_NE(all.find(page.title), std::string::npos) << all;
        EXPECT_NE(all.find("Esc Retour"), std::string::npos) << all;
        const auto more = screentest::More(all);
        // Each key shows one line further down.
        EXPECT_EQ(more.above, above + 1) << all;
        above = more.above;
        const auto at = [&](std::string_view text, size_t otherwise) {
          const auto it =
              std::ranges::find_if(lines, [&](const std::string& l) { return l.find(text) != std::string::npos; });
          return it == lines.end() ? otherwise : static_cast<size_t>(it - lines.begin());
        };
        const size_t from = more.above > 0 ? at("↑", 0) : at(page.title, 0);
        const size_t to = more.below > 0 ? at("↓", lines.size()) : at("Esc Retour", lines.size());
        const bool written = std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from + 1, to)),
                                         lines.begin() + static_cast<std::ptrdiff_t>(to),
                                         [](const std::string& l) { return !platform::text::Trim(l).empty(); });
        EXPECT_TRUE(written) << all;
        if (more.below == 0) break;
        d.Key("j");
      }
      EXPECT_GT(above, 0) << "the page fits whole";
      EXPECT_NE(seen.find(page.last), std::string::npos) << seen;
    }
}

}  // namespace
