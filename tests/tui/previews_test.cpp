/*
 * Tests the previews page and its row renderer. WithPreviews builds a config holding only a
 * preview list, and newPreviews turns that config into a screen. A Driver wraps the screen in a
 * host, feeds it keys and records the messages it emits, so each test can check the cursor, the
 * stop and exit messages and the view with colour stripped. The last test builds a sandbox where
 * the previews file is a FIFO and the sessions file has the wrong shape, then checks that every
 * page reading those files shows the load's reason instead of an empty list.
 */
#include "tui/previews.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "agent/cli.h"
#include "config/config.h"
#include "platform/style/style.h"
#include "platform/term/testing.h"
#include "support/screenhost.h"
#include "support/testenv.h"
#include "tui/conversation.h"
#include "tui/scheduledactions.h"
#include "tui/sessions.h"

namespace {

using platform::term::testing::Driver;
using style::StripAnsi;
using ::testing::HasSubstr;
using ::testing::Not;

// Each call makes a fresh config, so no two screens share a preview list; every other section of
// the config keeps its defaults.
tui::ConfigPtr WithPreviews(std::vector<config::Preview> previews) {
  auto cfg = std::make_shared<config::Config>();
  cfg->Previews.previews = std::move(previews);
  return cfg;
}

TEST(Previews, EmptyListShowsTheHintAndStopDoesNothing) {
  auto screen = tui::newPreviews(WithPreviews({}));
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host);
  std::string view = StripAnsi(d.View());
  EXPECT_THAT(view, HasSubstr("✦ Aucune preview active ✦"));
  EXPECT_THAT(view, HasSubstr("Lance 'preview start' dans un projet pour en créer une."));
  // With nothing listed, no separator row is drawn at all.
  EXPECT_THAT(view, Not(HasSubstr("───")));
  d.Key("s");
  // With no row under the cursor, the stop key emits no previewStopMsg.
  EXPECT_EQ(d.Last<tui::previewStopMsg>(), nullptr);
}

TEST(Previews, KeysMoveStopAndLeave) {
  auto screen = tui::newPreviews(WithPreviews(
      {{"shop-main", 3001, "shop", "main", "ana", "next", 0}, {"shop-x", 3002, "shop", "x", "ana", "", 0}}));
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host);
  // k on the first row leaves the cursor at 0: it does not wrap to the last row.
  d.Key("k");
  EXPECT_EQ(screen.cursor, 0);
  d.Key("down");
  d.Key("j");
  // down and j each move one row, and with two rows the cursor stops at 1.
  EXPECT_EQ(screen.cursor, 1);
  // Capital S stops the same way lower-case s does, and it names the row under the cursor.
  d.Key("S");
  ASSERT_NE(d.Last<tui::previewStopMsg>(), nullptr);
  EXPECT_EQ(d.Last<tui::previewStopMsg>()->subdomain, "shop-x");
  // A second stop waits for the rebuilt list.
  size_t before = d.Messages().size();
  d.Key("s");
  // The count grows by the key's own message alone, so no second previewStopMsg was sent.
  EXPECT_EQ(d.Messages().size(), before + 1);
  // Each exit key gets a fresh empty screen, so no earlier key can have changed the state it
  // starts from.
  for (const char* key : {"q", "Q", "esc"}) {
    auto other = tui::newPreviews(WithPreviews({}));
    screentest::Host<decltype(other)&> h(other);
    Driver dd(h);
    dd.Key(key);
    EXPECT_NE(dd.Last<tui::previewsExitMsg>(), nullptr) << key;
  }
}

TEST(PreviewRow, CutsAddressProjectAndBranchAndDropsAMissingFramework) {
  // ScopedEnv sets the domain only for this test and restores it afterwards.
  testenv::ScopedEnv domain("ZOR_PREVIEW_DOMAIN", std::string("ex.io"));
  // "https://" + 51 + ".ex.io" = 64 characters, more than 62.
  config::Preview p{std::string(51, 's'), 3001, std::string(30, 'p'), std::string(40, 'b'), "ana", "", 0};
  std::string row = StripAnsi(tui::renderPreviewRow(p, 1, 0, 0, 0));
  // The full address is 64 characters and only 62 fit, so it keeps its first 61 characters (8 for
  // the scheme, 51 for the subdomain and ".e") and ends in an ellipsis.
  EXPECT_THAT(row, HasSubstr("https://" + std::string(51, 's') + ".e…"));
  // The project is cut to 27 characters plus an ellipsis and the branch to 33 plus an ellipsis,
  // and the branch ends the line.
  EXPECT_THAT(row, HasSubstr(std::string(27, 'p') + "… · " + std::string(33, 'b') + "…\n"));
  EXPECT_THAT(row, HasSubstr(":3001"));
  // The status word still appears when the framework field is empty.
  EXPECT_THAT(row, HasSubstr("active"));
}

TEST(PreviewRow, OutsideTextIsCleaned) {
  config::Preview p{"shop", 1, "p\x1b[2J", "b\x07", "ana", "f\x1b]0;x\x07", 0};
  // The row is not stripped here, so the checks see the exact bytes a terminal would receive.
  std::string row = tui::renderPreviewRow(p, 0, 0, 0, 80);
  // The clear-screen sequence taken from the project text and the bell bytes taken from the branch
  // and framework text must not reach the output.
  EXPECT_EQ(row.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(row.find('\x07'), std::string::npos);
}

// The display loads skip a state file they cannot read and keep why: each
// page drawn from such a file says so, rather than an empty list that reads
// as the truth ("Aucune preview active" over a FIFO at previews.json).
TEST(SkippedFiles, EveryPageDrawnFromASkippedFileSaysWhy) {
  testenv::Sandbox sandbox;
  testenv::WriteFile(config::SessionsPath(), R"({"conversations": 5})");
  // A FIFO stands where the previews file is expected, so the load finds something at that path
  // that it cannot read as a file.
  ASSERT_EQ(::mkfifo(config::PreviewsPath().c_str(), 0644), 0);
  auto cfg = std::make_shared<config::Config>();
  cfg->Previews = config::LoadPreviews();
  cfg->Sessions = config::LoadSessions();
  // Each reason is prefixed with the cross mark the pages draw before it, so the match also checks
  // the mark.
  const std::string previewsWhy = "✗ " + cfg->Previews.unreadable;
  const std::string sessionsWhy = "✗ " + cfg->Sessions.unreadable;
  ASSERT_THAT(previewsWhy, HasSubstr("previews.json"));
  ASSERT_THAT(sessionsWhy, HasSubstr("sessions.json"));

  config::Account ana;
  ana.name = "ana";
  struct Case {
    std::string page;
    std::function<std::string()> view;
    std::vector<std::string> shown, absent;
  };
  const std::vector<Case> cases = {
      {"previews", [&] { return tui::newPreviews(cfg).view(0, 80); }, {previewsWhy}, {"Aucune preview active"}},
      {"sessions",
       [&] {
         auto m = tui::newSessions(cfg, ana);
         // The page is marked as loaded directly, since no load command runs in this test.
         m.loaded = true;
         return m.view(0, 80);
       },
       {sessionsWhy, previewsWhy},
       {}},
      {"conversations",
       [&] { return tui::newConversation("shop", "ana/x", cfg, ana, agent::CLI::Claude, false).view(0, 80); },
       {sessionsWhy, previewsWhy},
       {"Aucune conversation encore"}},
      // A workspace has no preview: only the history counts.
      {"workspace conversations",
       [&] { return tui::newConversation("ws", "automator", cfg, ana, agent::CLI::Claude, true).view(0, 80); },
       {sessionsWhy},
       {previewsWhy, "Aucune conversation encore"}},
      {"scheduled actions",
       [&] { return tui::newScheduledActions(cfg, ana, "shop", "code").view(0, 80); },
       {sessionsWhy},
       {previewsWhy}},
  };
  for (const auto& c : cases) {
    // Wrapped reasons read back whole once their lines are joined.
    std::string flat;
    for (const auto& line : screentest::Lines(c.view())) {
      // Leading spaces are dropped and blank lines are skipped, so a wrap indent can never split a
      // reason.
      const auto start = line.find_first_not_of(' ');
      if (start != std::string::npos) flat += (flat.empty() ? "" : " ") + line.substr(start);
    }
    for (const auto& want : c.shown) EXPECT_THAT(flat, HasSubstr(want)) << c.page;
    // Each page's absent list holds the text that an unreadable file must not be mistaken for.
    for (const auto& not_ : c.absent) EXPECT_THAT(flat, Not(HasSubstr(not_))) << c.page;
  }
}

}  // namespace
