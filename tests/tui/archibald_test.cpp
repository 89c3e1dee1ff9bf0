/*
 * Tests the Archibald archives screen and its formatting helpers against transcript files written
 * into a sandboxed archives folder. Each screen test writes JSONL transcripts and builds the model
 * with the current clock. A screen host and terminal driver then deliver its load, and the test
 * checks the model's fields and the ANSI-stripped view. The format tests call truncate,
 * formatSize, shortID, formatRelative and archibaldDetailPanel directly with fixed inputs. A test
 * that installs a fixed clock relies on TearDown, or an explicit reset, to put the real clock
 * back.
 */
#include "tui/archibald.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "library/library.h"
#include "platform/clock.h"
#include "platform/style/style.h"
#include "platform/term/testing.h"
#include "support/screenhost.h"
#include "support/testenv.h"

namespace {

using namespace std::chrono_literals;
using platform::term::testing::Driver;
using style::StripAnsi;
using ::testing::HasSubstr;
using ::testing::Not;

std::string UserLine(const std::string& text, const std::string& stamp) {
  return R"({"type":"user","timestamp":")" + stamp + R"(","message":{"role":"user","content":")" + text + "\"}}\n";
}

// Each test gets its own sandbox, so the archives folder is absent unless the test writes into it.
class Archives : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetClockForTest(nullptr); }
  void Transcript(const std::string& id, const std::string& content) {
    testenv::WriteFile(library::ArchivesDir() + "/" + id + ".jsonl", content);
  }
  // Opens the screen and lets its load arrive.
  tui::archibaldModel Open() {
    auto screen = tui::newArchibald(platform::Now());
    // The host holds a reference to screen, so the messages the driver delivers update this local
    // model, which Open then returns after host and driver are gone.
    screentest::Host<decltype(screen)&> host(screen);
    Driver d(host);
    d.Start();
    return screen;
  }
  testenv::Sandbox sandbox;
};

TEST_F(Archives, MissingFolderShowsTheEmptyState) {
  auto screen = Open();
  std::string view = StripAnsi(screen.view(0, 80));
  EXPECT_THAT(view, HasSubstr("Aucune conversation passée avec Archibald."));
  EXPECT_THAT(view, HasSubstr("Reviens ici après avoir installé un premier outil."));
}

// A folder that exists but cannot be listed (here a file in its place).
TEST_F(Archives, UnreadableFolderShowsTheError) {
  // A file at the archives path makes the folder exist by name but fail to list. The model reports
  // this through loadErr instead of the empty state.
  testenv::WriteFile(library::ArchivesDir(), "not a folder\n");
  auto screen = Open();
  ASSERT_TRUE(screen.loadErr.has_value());
  EXPECT_THAT(StripAnsi(screen.view(0, 80)), HasSubstr("Impossible de lire les archives : "));
}

TEST_F(Archives, TwelveConversationsNewestFirstInAWindowOfTen) {
  // Transcript i is dated March i+1, so conv11 (12 March) is the newest and must sort first.
  for (int i = 0; i < 12; ++i)
    Transcript(fmt::format("conv{:02d}", i),
               UserLine(fmt::format("question {}", i), fmt::format("2026-03-{:02d}T10:11:12.123Z", i + 1)));
  auto screen = tui::newArchibald(platform::Now());
  screentest::Host<decltype(screen)&> host(screen);
  // Room for ten conversations and the lines that count the others.
  Driver d(host, {.width = 100, .height = 37});
  d.Start();
  ASSERT_EQ(screen.sessions.size(), 12u);
  EXPECT_EQ(screen.sessions[0].ID, "conv11");
  std::string view = StripAnsi(d.View());
  EXPECT_THAT(view, HasSubstr("question 11"));
  // With the cursor on top, ten of the twelve rows fit. The counter below reads 2 and none shows
  // above.
  EXPECT_THAT(view, HasSubstr("    ↓ 2 de plus"));
  EXPECT_THAT(view, HasSubstr("🔮 Session conv11"));
  EXPECT_THAT(view, HasSubstr("Thu 12 Mar 2026 · 10:11"));
  EXPECT_THAT(view, HasSubstr("📚 12 conversation(s) dans la bibliothèque"));

  // Ten downs take the cursor from index 0 to index 10, one past the ten-row window, so the window
  // scrolls by one. Top becomes 1, with one row hidden above and 12 - 10 - 1 = 1 below.
  for (int i = 0; i < 10; ++i) d.Key("down");
  EXPECT_EQ(screen.window.top, 1);
  view = StripAnsi(d.View());
  EXPECT_THAT(view, HasSubstr("    ↑ 1 de plus"));
  EXPECT_THAT(view, HasSubstr("    ↓ 1 de plus"));
  // In newest-first order index k holds conv(11-k), so index 10 is conv01.
  d.Key("enter");
  ASSERT_NE(d.Last<tui::archibaldResumeMsg>(), nullptr);
  EXPECT_EQ(d.Last<tui::archibaldResumeMsg>()->sessionID, "conv01");
  // Only lowercase q emits the exit message; uppercase Q emits nothing.
  d.Key("Q");
  EXPECT_EQ(d.Last<tui::archibaldExitMsg>(), nullptr);
  d.Key("q");
  EXPECT_NE(d.Last<tui::archibaldExitMsg>(), nullptr);
}

// On the room an 80x24 terminal leaves the page, the panel gives way before
// the list: four conversations at least around the cursor, wherever it is,
// and the first message shown whole or not at all.
TEST_F(Archives, TheListKeepsFourConversationsUnderAPanelThatGivesWay) {
  // Each first message is long enough to wrap over several panel lines and ends with its own
  // fin<i>. marker. The marker lets the loop tell a whole message from a cut one.
  for (int i = 0; i < 12; ++i)
    Transcript(fmt::format("conv{:02d}", i),
               UserLine(fmt::format("question {} qui prend plusieurs lignes du panneau sous la liste, que rien ne "
                                    "doit couper au milieu, fin{}.",
                                    i, i),
                        fmt::format("2026-03-{:02d}T10:11:12.123Z", i + 1)));
  auto screen = tui::newArchibald(platform::Now());
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host, {.width = 80, .height = 18});
  d.Start();
  ASSERT_EQ(screen.sessions.size(), 12u);
  // Walks the cursor over all twelve rows and checks the layout at each position.
  for (int i = 0; i < 12; ++i) {
    const std::string view = StripAnsi(d.View());
    int rows = 0;
    for (const auto& line : screentest::Lines(view))
      if (line.find("📜 question") != std::string::npos) ++rows;
    const auto more = screentest::More(view);
    EXPECT_GE(rows, 4) << view;
    // Every conversation is either drawn as a row or counted by one of the two more-lines, so the
    // three numbers add up to twelve.
    EXPECT_EQ(more.above + rows + more.below, 12) << view;
    EXPECT_LE(screentest::Lines(view).size() - 1, 18u) << view;
    EXPECT_THAT(view, HasSubstr("A R C H I V E S")) << view;
    EXPECT_THAT(view, HasSubstr("📚 12 conversation(s) dans la bibliothèque")) << view;
    EXPECT_THAT(view, HasSubstr("Esc Retour")) << view;
    // Cursor i sits on index i, which holds conv(11-i), so the selected message ends in fin(11-i).
    const std::string end = fmt::format("fin{}.", 11 - i);
    // The 💬 marker and the selected message's end appear together or not at all, so the panel
    // never shows a message cut short.
    EXPECT_EQ(view.find("💬") == std::string::npos, view.find(end) == std::string::npos) << view;
    d.Key("down");
  }
}

// A file named like an option must never reach the agent CLI.
TEST_F(Archives, AnIdThatCouldReadAsAnOptionIsNotResumed) {
  Transcript("-p", UserLine("bonjour", "2026-03-05T10:11:12Z"));
  auto screen = tui::newArchibald(platform::Now());
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host);
  d.Start();
  // Enter on the only row, whose ID begins with a dash, must produce no resume message.
  d.Key("enter");
  EXPECT_EQ(d.Last<tui::archibaldResumeMsg>(), nullptr);
}

TEST_F(Archives, UnreadableFirstMessageAndOutsideText) {
  // abc holds a line that is not JSON. evil holds a message whose JSON text decodes to an ESC byte
  // inside the text.
  Transcript("abc", "not json\n");
  Transcript("evil", UserLine("x\\u001b[2Jy", "2026-03-05T10:11:12Z"));
  auto screen = Open();
  // The raw view is searched, not the stripped one, so an escape sequence copied from the
  // transcript would be caught.
  std::string view = screen.view(0, 80);
  EXPECT_THAT(StripAnsi(view), HasSubstr("(message illisible — session abc)"));
  EXPECT_EQ(view.find("\x1b[2J"), std::string::npos);
}

TEST(ArchiveFormat, Truncate) {
  // Surrounding spaces are trimmed and the newline becomes a space. With room to spare, nothing is
  // cut.
  EXPECT_EQ(tui::truncate("  a\nb  ", 10), "a b");
  // Over the limit, a limit of 56 keeps 55 bytes of text and adds the ellipsis.
  EXPECT_EQ(tui::truncate(std::string(60, 'a'), 56), std::string(55, 'a') + "…");
  // The cut at 55 bytes falls inside an "é" in the second case: the cut keeps whole characters only.
  EXPECT_EQ(tui::truncate(std::string(53, 'a') + "éé", 56), std::string(53, 'a') + "é…");
  // With 54 a's, a 55-byte cut would split the first é. The é is dropped, and the ellipsis follows
  // the a's directly.
  EXPECT_EQ(tui::truncate(std::string(54, 'a') + "éé", 56), std::string(54, 'a') + "…");
  // A limit of 3 on six bytes yields the first three bytes with no ellipsis.
  EXPECT_EQ(tui::truncate("abcdef", 3), "abc");
}

TEST(ArchiveFormat, SizesAndIds) {
  // Below 1024 the size stays in bytes. Kilobytes show no decimal and megabytes show one.
  EXPECT_EQ(tui::formatSize(1023), "1023 B");
  EXPECT_EQ(tui::formatSize(1500), "1 KB");
  EXPECT_EQ(tui::formatSize(1048576), "1.0 MB");
  EXPECT_EQ(tui::shortID("abc"), "abc");
  // shortID keeps at most the first eight characters; shorter IDs are returned whole.
  EXPECT_EQ(tui::shortID("0123456789"), "01234567");
}

TEST(ArchiveFormat, Ages) {
  platform::TimePoint now{};
  ASSERT_TRUE(platform::ParseRFC3339("2026-03-20T12:00:00Z", now));
  platform::SetClockForTest([now] { return now; });
  // A zero time point reads as an unknown date. Anything under a minute old, or in the future,
  // reads as just now.
  EXPECT_EQ(tui::formatRelative(platform::TimePoint{}, now), "date inconnue");
  EXPECT_EQ(tui::formatRelative(now - 59s, now), "à l'instant");
  EXPECT_EQ(tui::formatRelative(now + 1h, now), "à l'instant");
  // Past the hour, whole hours are shown: 61 minutes gives 1h.
  EXPECT_EQ(tui::formatRelative(now - 61min, now), "il y a 1h");
  EXPECT_EQ(tui::formatRelative(now - 5min, now), "il y a 5 min");
  // Six days and 23 hours is still counted in days. At seven days, called with a third argument of
  // 0, a calendar date is printed instead.
  EXPECT_EQ(tui::formatRelative(now - (6 * 24h + 23h), now), "il y a 6 j");
  EXPECT_EQ(tui::formatRelative(now - 7 * 24h, now, 0), "13 Mar 2026");
  platform::SetClockForTest(nullptr);
}

TEST(ArchiveFormat, PanelKeepsTheTranscriptsOwnOffset) {
  library::ArchibaldSession s;
  s.ID = "a1";
  // The stamp carries +02:00 and StartedOffset holds the same 7200 seconds. The panel shows 10:11,
  // the transcript's own local time.
  ASSERT_TRUE(platform::ParseRFC3339("2026-03-05T10:11:12.123+02:00", s.StartedAt));
  s.StartedOffset = 7200;
  // A 250-byte first message still earns the 💬 section in a 100-column panel.
  s.FirstMsg = std::string(250, 'q');
  std::string panel = StripAnsi(tui::archibaldDetailPanel(s, 0, 100));
  EXPECT_THAT(panel, HasSubstr("Thu 5 Mar 2026 · 10:11"));
  EXPECT_THAT(panel, HasSubstr("💬"));
}

}  // namespace
