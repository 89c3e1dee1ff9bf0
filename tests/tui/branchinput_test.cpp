// The new-branch form without git: typing, the creating state, the result
// messages and the animation pieces.
#include "tui/branchinput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/style/style.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "support/screenhost.h"
#include "tui/page.h"

namespace {

using platform::term::testing::Driver;
using ::testing::HasSubstr;
using ::testing::Not;

using InputHost = screentest::Host<tui::branchInputModel>;

InputHost NewHost() { return InputHost(tui::newBranchInput("ana", "shop")); }

TEST(BranchInput, StartsEmptyUnderTheDevelopersPrefix) {
  auto m = tui::newBranchInput("ana", "shop");
  EXPECT_EQ(m.userName, "ana");
  EXPECT_EQ(m.project, "shop");
  EXPECT_EQ(m.prefix, "ana/");
  EXPECT_TRUE(m.input.empty());
  EXPECT_FALSE(m.creating);
  EXPECT_TRUE(m.status.has_value());
}

TEST(BranchInput, KeepsOnlyWhatABranchNameMayHold) {
  struct Case {
    std::vector<std::string> keys;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"F", "i", "X", "_", " ", "h", ".", "é", "2"}, "fixh2"},
      {{"-", "-", "-"}, "---"},
      // Named keys type nothing, whatever letters their names hold.
      {{"up"}, ""},
      {{"f", "left", "left", "pgdown", "tab", "home", "f5", "ctrl+a", "alt+x", "shift+tab", "x"}, "fx"},
      {{"a", "backspace", "backspace", "b"}, "b"},
  };
  for (const auto& c : cases) {
    auto h = NewHost();
    Driver d(h);
    d.Start();
    for (const auto& k : c.keys) d.Key(k);
    EXPECT_EQ(h.screen.input, c.want);
    EXPECT_EQ(h.screen.fullName(), "ana/" + c.want);
  }
  auto h = NewHost();
  Driver d(h);
  d.Start();
  d.Paste("Feature City/Pages!");
  EXPECT_EQ(h.screen.input, "featurecitypages");
}

TEST(BranchInput, EnterWithNothingTypedDoesNothing) {
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  d.Key("enter");
  EXPECT_FALSE(h.screen.creating);
  EXPECT_EQ(d.PendingCommands(), 0u);
}

TEST(BranchInput, EscapeCancelsUnlessCreating) {
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  d.Type("fix");
  d.Key("enter");
  ASSERT_TRUE(h.screen.creating);
  EXPECT_EQ(d.PendingCommands(), 1u);
  d.Key("esc");
  d.Key("x");
  d.Key("backspace");
  EXPECT_EQ(d.Count<tui::branchInputCancelMsg>(), 0u);
  EXPECT_EQ(h.screen.input, "fix");

  auto h2 = NewHost();
  Driver d2(h2);
  d2.Start();
  d2.Key("esc");
  EXPECT_EQ(d2.Count<tui::branchInputCancelMsg>(), 1u);
}

TEST(BranchInput, CreatingShowsTheAnimationAndNoKeyBar) {
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  d.Type("fix-header");
  std::string input = d.View();
  EXPECT_THAT(input, HasSubstr("🌱  N O U V E L L E   B R A N C H E  🌱"));
  EXPECT_THAT(input, HasSubstr("Projet: shop"));
  EXPECT_THAT(input, HasSubstr("✦ Prefixe auto : ana/"));
  EXPECT_THAT(input, HasSubstr("✧ Ex: fix-header, feature-city-pages"));
  EXPECT_THAT(input, HasSubstr("│   ana/fix-header▊ │"));
  EXPECT_THAT(input, HasSubstr("Enter Creer   Esc Annuler"));

  d.Key("enter");
  ASSERT_EQ(h.screen.steps.size(), 3u);
  EXPECT_EQ(h.screen.steps[0].label, "Checkout main + pull");
  h.offset = 0;
  std::string v = d.View();
  EXPECT_THAT(v, HasSubstr("→ ana/fix-header"));
  EXPECT_THAT(v, HasSubstr("⠋  Checkout main + pull  🌿"));
  EXPECT_THAT(v, HasSubstr("◐  Creation branche  🌱"));
  EXPECT_THAT(v, HasSubstr("⣾  Worktree  🌳"));
  EXPECT_THAT(v, HasSubstr("    Germination en cours..."));
  EXPECT_THAT(v, Not(HasSubstr("Esc")));
  h.offset = 50;
  v = d.View();
  EXPECT_THAT(v, HasSubstr("⠴  Checkout main + pull  🌳"));
  EXPECT_THAT(v, HasSubstr("◓  Creation branche  🌲"));
  EXPECT_THAT(v, HasSubstr("⣟  Worktree  🍀"));
  EXPECT_THAT(v, HasSubstr("Arrosage des commits..."));
}

TEST(BranchInput, FailureComesBackToTheInputWithTheError) {
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  d.Type("fix");
  d.Key("enter");
  d.DropPending();
  tui::branchCreatedMsg failed;
  failed.status = platform::Fail("creation branche: create branch: fatal: bad\nname: exit status 128");
  failed.request = h.screen.request;
  d.Send(failed);
  EXPECT_FALSE(h.screen.creating);
  EXPECT_TRUE(h.screen.steps.empty());
  EXPECT_EQ(h.screen.input, "fix");
  std::string v = d.View();
  EXPECT_THAT(v, HasSubstr("✗ creation branche: create branch: fatal: bad name: exit status 128"));
  EXPECT_THAT(v, HasSubstr("ana/fix▊"));
  EXPECT_EQ(d.Count<tui::branchChosenMsg>(), 0u);

  // The next enter tries again with the same name.
  d.Key("enter");
  EXPECT_TRUE(h.screen.creating);
  EXPECT_EQ(d.PendingCommands(), 1u);
  EXPECT_THAT(d.View(), Not(HasSubstr("✗")));
}

TEST(BranchInput, SuccessHandsTheBranchOn) {
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  d.Type("fix");
  d.Key("enter");
  d.DropPending();
  d.Send(tui::branchCreatedMsg{"ana/fix", "/w/ana-fix", {}, h.screen.request});
  const auto* chosen = d.Last<tui::branchChosenMsg>();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->branch, "ana/fix");
  EXPECT_EQ(chosen->workDir, "/w/ana-fix");
  EXPECT_FALSE(chosen->askOnly);
  EXPECT_TRUE(h.screen.creating);

  // An answer this screen did not ask for is dropped.
  auto idle = NewHost();
  Driver d2(idle);
  d2.Start();
  d2.Send(tui::branchCreatedMsg{"ana/x", "/w", {}, idle.screen.request});
  EXPECT_EQ(d2.Count<tui::branchChosenMsg>(), 0u);
}

TEST(BranchInput, EnterCreatesOffTheLoop) {
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  d.Type("fix");
  EXPECT_THAT(d.View(), HasSubstr("Enter Creer"));
  d.Key("enter");
  EXPECT_TRUE(h.screen.creating);
  EXPECT_EQ(d.PendingCommands(), 1u);
}

TEST(BranchInput, ProgressBarCells) {
  auto cells = [](int offset, int barWidth) {
    std::string s = style::StripAnsi(tui::branchCreationProgressBar(offset, barWidth));
    EXPECT_EQ(s.substr(0, 2), "  ");
    return platform::text::RuneCount(s) - 2;
  };
  for (int w : {1, 8}) EXPECT_EQ(cells(0, w - 8), 40u) << w;
  EXPECT_EQ(cells(0, 60 - 8), 52u);
  EXPECT_EQ(cells(0, 0), 40u);

  // Offset 30: position 10 of a 40-cell bar: ten filled cells, the sparkle, then empty ones.
  std::string s = style::StripAnsi(tui::branchCreationProgressBar(30, 40));
  std::string empty;
  for (int i = 0; i < 29; ++i) empty += "░";
  EXPECT_EQ(s, "  ▒█▓█▒█▓█▒█✶" + empty);
  // At the end of the track the bar is full, without sparkle.
  std::string full = style::StripAnsi(tui::branchCreationProgressBar(3 * 40, 40));
  EXPECT_EQ(full.find("░"), std::string::npos);
  for (auto sparkle : {"✦", "✧", "⋆", "✶"}) EXPECT_EQ(full.find(sparkle), std::string::npos);
}

TEST(BranchInput, WidthZeroCountsAsSixty) {
  auto h = NewHost();
  Driver d(h, {.width = 0, .run_commands = false});
  d.Start();
  d.Type("x");
  d.Key("enter");
  std::string v = d.View();
  // The bar line: two spaces and 52 cells.
  bool found = false;
  for (const auto& line : platform::text::Split(v, "\n")) {
    if (line.find("░") != std::string::npos || line.find("█") != std::string::npos) {
      EXPECT_EQ(platform::text::RuneCount(line), 54u) << line;
      found = true;
    }
  }
  EXPECT_TRUE(found) << v;
}

TEST(BranchInput, StarLine) {
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  d.Type("x");
  d.Key("enter");
  h.offset = 0;
  auto lines = platform::text::Split(d.View(), "\n");
  // The last line before the final line break.
  ASSERT_GE(lines.size(), 2u);
  std::string stars = lines[lines.size() - 2];
  auto runes = platform::text::Decode(stars);
  ASSERT_EQ(runes.size(), 32u) << stars;
  // Offset 0: cells 0, 7, 14, 21 and 28 hold stars ((13 i) mod 7 == 0).
  for (size_t i = 0; i < 30; ++i) {
    bool star = runes[i + 2] != U' ';
    EXPECT_EQ(star, i % 7 == 0) << i;
  }
  EXPECT_EQ(platform::text::Encode(runes.substr(2, 1)), "✦");
  EXPECT_EQ(platform::text::Encode(runes.substr(9, 1)), "⋆");  // cell 7: entry (0 + 7) mod 4
}

}  // namespace
