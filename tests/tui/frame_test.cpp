/*
 * Tests the mascot quote table, the compact mascot strip, wordWrap and the frame that tui::NewApp
 * draws around each page: header, XP grade line and closing strip. Strip tests call
 * renderMascotCompactWidth directly and remove styling with StripAnsi. Frame tests build an app on
 * the AppTest sandbox, set its width, current user and page (through show), then read app.View().
 * Each context's quote index lives in app.mascotQuote, is chosen by drawMascotQuote, and must stay
 * the same across redraws and returns to a page.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamification/gamification.h"
#include "platform/style/style.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "platform/width.h"
#include "theme/theme.h"
#include "tui/app.h"
#include "tui/fixture.h"
#include "tui/mascot.h"

namespace {

namespace text = platform::text;
using platform::width::StripAnsi;
using ::testing::HasSubstr;
using tuitest::Acct;
using tuitest::AppTest;

// Every strip is expected to start with this prefix; QuoteOf removes it to leave the quote text.
constexpr std::string_view kStripPrefix = "  🧙 ";

// The quote of a strip, escapes removed.
std::string QuoteOf(const std::string& strip) {
  std::string plain = StripAnsi(strip);
  EXPECT_TRUE(text::StartsWith(plain, kStripPrefix)) << plain;
  // substr counts bytes, which matches because kStripPrefix.size() is the prefix's byte length in
  // the same UTF-8 text.
  return plain.substr(kStripPrefix.size());
}

// Index of the longest quote of a context.
int Longest(const std::string& context) {
  // Quotes are compared by rune count, not bytes, so accented quotes are measured as displayed;
  // ties keep the earlier index. at() throws for an unknown context.
  const auto& quotes = tui::mascotQuotes.at(context);
  int best = 0;
  for (size_t i = 0; i < quotes.size(); ++i)
    if (text::RuneCount(quotes[i]) > text::RuneCount(quotes[static_cast<size_t>(best)])) best = static_cast<int>(i);
  return best;
}

TEST(MascotQuotes, EveryContextHasEightQuotes) {
  std::vector<std::string> contexts;
  for (const auto& [context, quotes] : tui::mascotQuotes) {
    contexts.push_back(context);
    EXPECT_EQ(quotes.size(), 8u) << context;
  }
  EXPECT_THAT(contexts, ::testing::UnorderedElementsAre("sessions", "projects", "branches", "tools", "conversation",
                                                        "onboarding"));
}

TEST(MascotStrip, CutsTheQuoteToTheScreen) {
  struct Case {
    int width;
    size_t max;
  };
  // Quotes are cut to the content width less 6, never below 24 characters.
  for (auto [width, max] : std::vector<Case>{{30, 24}, {10, 24}, {200, 98}, {0, 66}, {60, 54}}) {
    for (const auto& [context, quotes] : tui::mascotQuotes) {
      int i = Longest(context);
      std::string whole = quotes[static_cast<size_t>(i)];
      std::string shown = QuoteOf(tui::renderMascotCompactWidth(context, i, "", 0, width));
      // The longest quote is used so that each width forces a cut wherever possible. A cut quote
      // keeps max − 1 runes plus the ellipsis, max in total.
      if (text::RuneCount(whole) <= max) {
        EXPECT_EQ(shown, whole) << context << " at " << width;
      } else {
        EXPECT_EQ(text::RuneCount(shown), max) << context << " at " << width;
        EXPECT_EQ(shown, text::TakeRunes(whole, max - 1) + "…");
      }
    }
  }
}

TEST(MascotStrip, NamesTheUserCapitalisedAndInColour) {
  // 5: "... Sois gentil avec [name], ..."
  std::string strip = tui::renderMascotCompactWidth("conversation", 5, "vasco", 40, 120);
  EXPECT_THAT(QuoteOf(strip), HasSubstr("Sois gentil avec Vasco, c'est un bon heros."));
  // The capitalised name is drawn in the rainbow colouring at the strip's offset, here 40.
  EXPECT_THAT(strip, HasSubstr(theme::RainbowString("Vasco", 40)));

  // With no user name the placeholder stays in the text.
  std::string anonymous = tui::renderMascotCompactWidth("conversation", 5, "", 40, 120);
  EXPECT_THAT(anonymous, HasSubstr("[name]"));
}

TEST(MascotStrip, ColoursTheNameOnlyWhereItIsWholeAfterTheCut) {
  const std::string& quote = tui::mascotQuotes.at("conversation")[5];
  size_t before = text::RuneCount(quote.substr(0, quote.find("[name]")));
  // Keep "Vas" of "Vasco", then "…": maximum = before + 4 = content width - 6.
  int width = static_cast<int>(before) + 10;
  ASSERT_GE(width, 48);
  std::string strip = tui::renderMascotCompactWidth("conversation", 5, "vasco", 0, width);
  EXPECT_TRUE(text::EndsWith(strip, "Vas…")) << strip;
  EXPECT_EQ(strip, StripAnsi(strip));
}

// Length is counted in characters. Runs of spaces, tabs and newlines between words collapse to one
// space, and whitespace-only input comes back unchanged. A word longer than the limit stands on
// its own line.
TEST(WordWrap, BreaksGreedilyByCharacters) {
  EXPECT_EQ(tui::wordWrap("", 30), "");
  EXPECT_EQ(tui::wordWrap("   \n ", 30), "   \n ");
  EXPECT_EQ(tui::wordWrap("seul", 30), "seul");
  // Ten characters fit in ten even when the accents take more bytes.
  EXPECT_EQ(tui::wordWrap("ééééé aaaa", 10), "ééééé aaaa");
  EXPECT_EQ(tui::wordWrap("ééééé aaaa", 9), "ééééé\naaaa");
  EXPECT_EQ(tui::wordWrap("un  deux\n\ttrois", 30), "un deux trois");
  EXPECT_EQ(tui::wordWrap("a supercalifragilistic b", 5), "a\nsupercalifragilistic\nb");
  // A maximum of 0 counts as 40.
  std::string forty(38, 'x');
  // 38 x's, a space and y make 40 runes and fit the default of 40; one more letter overflows and
  // wraps.
  EXPECT_EQ(tui::wordWrap(forty + " y", 0), forty + " y");
  EXPECT_EQ(tui::wordWrap(forty + " yz", 0), forty + "\nyz");
}

// ---- the page frame ---------------------------------------------------------------

std::vector<std::string> Lines(const std::string& s) { return text::Split(StripAnsi(s), "\n"); }

// The line of the view that holds the XP bar.
std::string GradeLineOf(const std::string& view) {
  // Returns the first line holding "Lv.", or empty when there is none, which the tests read as no
  // grade line.
  for (const auto& line : Lines(view))
    if (line.find("Lv.") != std::string::npos) return line;
  return {};
}

// Whether some line of the view is a mascot strip.
TEST_F(AppTest, FrameHasNoGradeLineBeforeIdentification) {
  // Two accounts and no remembered user leave the app on the account list. The header is drawn
  // with no user name there, and no grade line appears.
  WriteAccounts({Acct("ana"), Acct("bob")});
  auto app = tui::NewApp(LoadConfig(), {});
  platform::term::testing::Driver d(app, {.width = 90});
  d.Start();
  ASSERT_EQ(app.page(), tui::PageUserSelect);
  std::string header = theme::RenderHeaderWithGrade(0, 90, "");
  EXPECT_TRUE(text::StartsWith(app.View(), header));
  EXPECT_EQ(GradeLineOf(app.View()), "");
}

// Only bob has saved XP and medals. His grade line must end with the two medal emojis, while ana's
// line, with no medal, must have no trailing blanks.
TEST_F(AppTest, GradeLineShowsGradeBarAndMedalEmojis) {
  WriteAccounts({Acct("ana", true, true), Acct("bob", true, true)});
  gamification::GamificationData data;
  data.users["bob"].xp = 120;
  data.users["bob"].medals = {"first_commit", "rainbow"};
  data.users["bob"].medals_null = false;
  ASSERT_TRUE(gamification::Save(data).has_value());

  auto app = tui::NewApp(LoadConfig(), {});
  // The page is set with show and the width is set directly, with no driver, so View() renders
  // straight from this state.
  app.show(tui::PageTools);
  app.width = 100;

  app.currentUser = Acct("ana");
  app.progress = tui::readProgress("ana");
  std::string ana = GradeLineOf(app.View());
  EXPECT_THAT(ana, HasSubstr(gamification::GetGrade("ana").name));
  EXPECT_EQ(text::TrimRight(ana, " "), ana) << "no medal, no trailing blanks";

  app.currentUser = Acct("bob");
  app.progress = tui::readProgress("bob");
  std::string bob = GradeLineOf(app.View());
  EXPECT_TRUE(text::EndsWith(text::TrimRight(bob, " "), "  🏅🌈")) << bob;
}

TEST_F(AppTest, MascotStripFollowsThePage) {
  WriteAccounts({Acct("ana", true, true)});
  auto app = tui::NewApp(LoadConfig(), {});
  app.currentUser = Acct("ana");
  app.width = 120;
  struct Case {
    tui::Page page;
    std::string context;
  };
  // Each page is paired with the quote context its strip uses. The index is forced to 3, so the
  // expected strip can be rendered on its own at width 120 with rainbow offset 0.
  std::vector<Case> with = {{tui::PageModeSelect, "projects"},       {tui::PageAutomatorList, "conversation"},
                            {tui::PageProjects, "projects"},         {tui::PageProjectSkills, "tools"},
                            {tui::PageScheduledActions, "tools"},    {tui::PageBranches, "branches"},
                            {tui::PageConversation, "conversation"}, {tui::PageTools, "tools"},
                            {tui::PageToolDetail, "tools"},          {tui::PageArchibald, "tools"},
                            {tui::PageOnboarding, "onboarding"}};
  for (const auto& c : with) {
    app.show(c.page);
    app.mascotQuote[std::string(c.context)] = 3;
    auto lines = Lines(app.View());
    // The strip closes the view, followed by one line break.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "") << tui::PageName(c.page);
    EXPECT_EQ(lines[lines.size() - 2], StripAnsi(tui::renderMascotCompactWidth(c.context, 3, "ana", 0, 120)))
        << tui::PageName(c.page);
    EXPECT_TRUE(text::StartsWith(lines[lines.size() - 2], kStripPrefix));
  }
  // On pages without the frame strip, no context's strip at index 3 may appear anywhere in the
  // stripped view.
  for (auto page :
       {tui::PageSplash, tui::PageUserSelect, tui::PageSessions, tui::PageAutomatorCreate, tui::PageBranchInput,
        tui::PageCLISelect, tui::PageLaunching, tui::PagePreviews, tui::PageStats, tui::PageCelebration}) {
    app.show(page);
    // A screen may draw its own mascot line; what must be absent is the frame's strip.
    std::string view = StripAnsi(app.View());
    for (const char* context : {"projects", "conversation", "tools", "branches", "onboarding"}) {
      EXPECT_EQ(view.find(StripAnsi(tui::renderMascotCompactWidth(context, 3, "ana", 0, 120))), std::string::npos)
          << tui::PageName(page) << " " << context;
    }
  }
}

TEST_F(AppTest, MascotStripKeepsItsQuoteUntilDrawnAgain) {
  WriteAccounts({Acct("ana", true, true)});
  auto app = tui::NewApp(LoadConfig(), {});
  app.currentUser = Acct("ana");
  app.width = 100;
  app.show(tui::PageTools);
  ASSERT_TRUE(app.mascotQuote.contains("tools"));
  // Showing the page has already chosen an index in [0, 8) for its context. Redraws at other
  // rainbow offsets, and a trip to another page sharing the context, must keep it.
  const int idx = app.mascotQuote["tools"];
  EXPECT_GE(idx, 0);
  EXPECT_LT(idx, 8);
  auto stripOf = [&app] {
    auto lines = Lines(app.View());
    return lines.size() < 2 ? std::string() : QuoteOf(lines[lines.size() - 2]);
  };
  const std::string first = stripOf();
  for (int offset = 10; offset < 360; offset += 50) {
    app.rainbowOffset = offset;
    EXPECT_EQ(stripOf(), first);
  }
  // Another page with the same strip, and back: the quote stays.
  app.show(tui::PageToolDetail);
  app.show(tui::PageTools);
  EXPECT_EQ(app.mascotQuote["tools"], idx);

  // Each drawMascotQuote call picks a fresh index. The bound checked here only rules out negative
  // or wild values.
  for (int i = 0; i < 50; ++i) {
    app.drawMascotQuote("tools");
    const int drawn = app.mascotQuote["tools"];
    ASSERT_GE(drawn, 0);
    ASSERT_LT(drawn, 100);
  }
}

// The welcome and tutorial views equal the page's own view at the app's offset and width, with no
// header or strip added around them.
TEST_F(AppTest, AnimatedFirstRunPagesAreDrawnAlone) {
  auto app = tui::NewApp(LoadConfig(), {});
  app.currentUser = Acct("ana");
  app.width = 80;
  app.rainbowOffset = 40;
  app.show(tui::PageWelcome);
  EXPECT_EQ(app.View(), app.at<tui::PageWelcome>().view(40, 80));
  app.show(tui::PageTutorial);
  EXPECT_EQ(app.View(), app.at<tui::PageTutorial>().view(40, 80));
}

TEST_F(AppTest, FrameFitsEdgeWidths) {
  WriteAccounts({Acct("ana", true, true)});
  auto app = tui::NewApp(LoadConfig(), {});
  app.currentUser = Acct("ana");
  app.show(tui::PageBranches);
  app.mascotQuote["branches"] = Longest("branches");
  // The longest branches quote must fit the same limits at these edge widths as the strip test
  // above, with the prefix still first.
  for (auto [width, max] : std::vector<std::pair<int, size_t>>{{0, 66}, {10, 24}, {30, 24}, {200, 98}}) {
    app.width = width;
    auto lines = Lines(app.View());
    ASSERT_GE(lines.size(), 2u);
    const std::string& strip = lines[lines.size() - 2];
    ASSERT_TRUE(text::StartsWith(strip, kStripPrefix)) << width;
    EXPECT_LE(text::RuneCount(strip.substr(kStripPrefix.size())), max) << width;
  }
}

}  // namespace
