// The new-branch form without git: typing, the creating state, the result
// messages and the animation pieces.
#include "tui/branchinput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/style/style.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "support/screenhost.h"
#include "tui/app.h"
#include "tui/fixture.h"
#include "tui/page.h"

namespace {

using platform::term::testing::Driver;
using ::testing::HasSubstr;
using ::testing::Not;

using InputHost = screentest::Host<tui::branchInputModel>;

// A fresh host for each case, so no typed text or creating state leaks from one case into the
// next.
InputHost NewHost() { return InputHost(tui::newBranchInput("ana", "shop")); }

TEST(BranchInput, StartsEmptyUnderTheDevelopersPrefix) {
  auto m = tui::newBranchInput("ana", "shop");
  EXPECT_EQ(m.userName, "ana");
  EXPECT_EQ(m.project, "shop");
  EXPECT_EQ(m.prefix, "ana/");
  EXPECT_TRUE(m.input.empty());
  EXPECT_FALSE(m.creating);
  // A status holding a value means no error is shown.
  EXPECT_TRUE(m.status.has_value());
}

TEST(BranchInput, KeepsOnlyWhatABranchNameMayHold) {
  struct Case {
    std::vector<std::string> keys;
    std::string want;
  };
  // Letters are lowered, while the underscore, space, dot and accented letter are dropped and
  // digits kept; dashes stay even at the start, and a backspace on an empty field does nothing.
  const std::vector<Case> cases = {
      {{"F", "i", "X", "_", " ", "h", ".", "é", "2"}, "fixh2"},
      {{"-", "-", "-"}, "---"},
      // Named keys type nothing, whatever letters their names hold.
      {{"up"}, ""},
      {{"f", "left", "left", "pgdown", "tab", "home", "f5", "ctrl+a", "alt+x", "shift+tab", "x"}, "fx"},
      {{"a", "backspace", "backspace", "b"}, "b"},
  };
  // Each case gets its own host and driver; fullName is always the prefix followed by the filtered
  // input.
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
  // Pasted text goes through the same filter: the slash, the spaces and the exclamation mark are
  // dropped.
  d.Paste("Feature City/Pages!");
  EXPECT_EQ(h.screen.input, "featurecitypages");
}

TEST(BranchInput, EnterWithNothingTypedDoesNothing) {
  auto h = NewHost();
  // With run_commands off, commands returned by updates are queued, not run, so PendingCommands
  // counts what a key asked for.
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
  // While the creation runs, escape, typing and backspace are all ignored: no cancel message and
  // the typed text is unchanged.
  d.Key("esc");
  d.Key("x");
  d.Key("backspace");
  EXPECT_EQ(d.Count<tui::branchInputCancelMsg>(), 0u);
  EXPECT_EQ(h.screen.input, "fix");

  auto h2 = NewHost();
  // An idle screen with commands run sends the cancel message on escape.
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
  // Three steps are shown while creating, the first being the checkout and pull of main.
  ASSERT_EQ(h.screen.steps.size(), 3u);
  EXPECT_EQ(h.screen.steps[0].label, "Checkout main + pull");
  // offset drives the animation frame; setting it by hand gives fixed spinner and caption frames,
  // compared at offsets 0 and 50.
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
  // Drops the queued creation so the only reply is the one built below, which copies the screen's
  // request so it counts as the answer to this creation.
  d.DropPending();
  tui::branchCreatedMsg failed;
  failed.status = platform::Fail("creation branche: create branch: fatal: bad\nname: exit status 128");
  failed.request = h.screen.request;
  d.Send(failed);
  // A failure leaves the creating state, clears the steps and keeps the typed name.
  EXPECT_FALSE(h.screen.creating);
  EXPECT_TRUE(h.screen.steps.empty());
  EXPECT_EQ(h.screen.input, "fix");
  std::string v = d.View();
  // Each line of git's answer stays a line, under the text after the mark.
  EXPECT_THAT(v, HasSubstr("  ✗ creation branche: create branch: fatal: bad\n    name: exit status 128\n"));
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
  // The status field is left default, which the screen takes as success.
  d.Send(tui::branchCreatedMsg{"ana/fix", "/w/ana-fix", {}, h.screen.request});
  const auto* chosen = d.Last<tui::branchChosenMsg>();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->branch, "ana/fix");
  EXPECT_EQ(chosen->workDir, "/w/ana-fix");
  EXPECT_FALSE(chosen->askOnly);
  // After success the screen stays in its creating state instead of going back to the field.
  EXPECT_TRUE(h.screen.creating);

  // An answer this screen did not ask for is dropped.
  auto idle = NewHost();
  Driver d2(idle);
  d2.Start();
  // The idle screen never pressed enter, so this reply is dropped even though it carries the
  // screen's own request value.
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
  // Enter only queues the creation as a command and marks the screen creating; nothing runs inside
  // the update.
  EXPECT_EQ(d.PendingCommands(), 1u);
}

TEST(BranchInput, ProgressBarCells) {
  // Counts the bar's cells after removing colour codes and the two leading spaces every bar starts
  // with.
  auto cells = [](int offset, int barWidth) {
    std::string s = style::StripAnsi(tui::branchCreationProgressBar(offset, barWidth));
    EXPECT_EQ(s.substr(0, 2), "  ");
    return platform::text::RuneCount(s) - 2;
  };
  // Terminal widths 1 and 8 give bar widths -7 and 0, which both fall back to a 40-cell bar, while
  // 52 is used as given.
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
    // Only the bar line holds fill or empty cells.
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
  // Two leading spaces, then thirty cells.
  ASSERT_EQ(runes.size(), 32u) << stars;
  // Offset 0: cells 0, 7, 14, 21 and 28 hold stars ((13 i) mod 7 == 0).
  for (size_t i = 0; i < 30; ++i) {
    // Cell i sits two runes in, after the leading spaces.
    bool star = runes[i + 2] != U' ';
    EXPECT_EQ(star, i % 7 == 0) << i;
  }
  EXPECT_EQ(platform::text::Encode(runes.substr(2, 1)), "✦");
  EXPECT_EQ(platform::text::Encode(runes.substr(9, 1)), "⋆");  // cell 7: entry (0 + 7) mod 4
}

// git's answer to a refused push, as the creation reports it: more lines
// than a short terminal has rows.
const char* kRefusedPush =
    "creation branche: create branch: push ana/fix: exit status 1: remote: Vérification de la politique du dépôt\n"
    "remote: refus 01 : la branche ana/fix ne suit pas le modèle imposé par l'équipe\n"
    "remote: refus 02 : la branche ana/fix ne suit pas le modèle imposé par l'équipe\n"
    "remote: refus 03 : la branche ana/fix ne suit pas le modèle imposé par l'équipe\n"
    "remote: refus 04 : la branche ana/fix ne suit pas le modèle imposé par l'équipe\n"
    "remote: refus 05 : la branche ana/fix ne suit pas le modèle imposé par l'équipe\n"
    "remote: refus 06 : la branche ana/fix ne suit pas le modèle imposé par l'équipe\n"
    "remote: refus 07 : la branche ana/fix ne suit pas le modèle imposé par l'équipe\n"
    "remote: refus 08 : la branche ana/fix ne suit pas le modèle imposé par l'équipe\n"
    "To /srv/git/shop.git\n"
    " ! [remote rejected] ana/fix -> ana/fix (pre-receive hook declined)\n"
    "error: failed to push some refs to '/srv/git/shop.git'\n";

// The page inside the application, a failed creation shown: what a terminal
// of that size shows of it, as the renderer cuts a frame.
class BranchInputApp : public tuitest::AppTest {};

// Each size builds a new app with the page open, sends a creation reply carrying the long
// refused-push text, and reads the frame as a terminal of that size would show it.
TEST_F(BranchInputApp, AFailureStaysUnderItsMarkAndTheFieldStaysOnAShortTerminal) {
  WriteAccounts({tuitest::Acct("ana", true, true)});
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{80, 24}, Size{80, 15}, Size{40, 10}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    auto app = tui::NewApp(LoadConfig(), {});
    app.currentUser = tuitest::Acct("ana", true, true);
    app.open<tui::PageBranchInput>(tui::newBranchInput("ana", "shop"));
    Driver d(app, {.run_commands = false});
    d.Resize(size.width, size.height);
    d.Type("fix");
    d.Key("enter");
    d.DropPending();
    tui::branchCreatedMsg failed;
    failed.status = platform::Fail(kRefusedPush);
    failed.request = app.at<tui::PageBranchInput>().request;
    d.Send(failed);
    // What a terminal shows: the lines under the mark, and the count of the
    // ones left out.
    struct Failure {
      std::vector<std::string> lines;
      // Reason lines on screen: the mark line plus the four-space indented lines after it,
      // stopping at the line with de plus, which carries the count of hidden lines.
      int reason = 0;
      // How many lines More reports as left out below.
      int left = 0;
    };
    const auto look = [&](int height) {
      Failure f;
      // Shown cuts the raw frame to the given width and height as the renderer would.
      f.lines = screentest::Shown(d.RawView(), size.width, height);
      const auto mark = std::ranges::find_if(f.lines, [](const std::string& l) { return l.starts_with("  ✗ "); });
      if (mark == f.lines.end()) return f;
      f.reason = 1;
      for (auto it = mark + 1;
           it != f.lines.end() && it->starts_with("    ") && it->find("de plus") == std::string::npos; ++it)
        ++f.reason;
      f.left = screentest::More(platform::text::Join(f.lines, "\n")).below;
      return f;
    };
    const auto holds = [](const std::vector<std::string>& lines, const std::string& text) {
      return std::ranges::any_of(lines, [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    const Failure f = look(size.height);
    const std::string all = platform::text::Join(f.lines, "\n");
    EXPECT_LE(static_cast<int>(f.lines.size()), size.height) << all;
    EXPECT_TRUE(holds(f.lines, "  ✗ creation branche:")) << all;
    EXPECT_TRUE(holds(f.lines, "ana/fix▊")) << all;
    EXPECT_TRUE(holds(f.lines, "Esc Annuler")) << all;
    // The text is longer than any of these heights, so some lines must be left out.
    EXPECT_GT(f.left, 0) << all;
    // Every line of the reason is either shown under the mark or counted.
    d.Resize(size.width, 60);
    const Failure tall = look(60);
    // At 60 rows the same total appears, so lines only move between shown and counted, none lost.
    EXPECT_EQ(f.reason + f.left, tall.reason + tall.left) << all << "\n" << platform::text::Join(tall.lines, "\n");
    if (size.width == 80) {
      // git's own lines are not joined into one paragraph.
      EXPECT_TRUE(holds(tall.lines, "    remote: refus 01 : la branche ana/fix"))
          << platform::text::Join(tall.lines, "\n");
    }
    // Back at the tested size, typing must still reach the field and the error must stay in view.
    d.Resize(size.width, size.height);
    std::vector<std::string> lines;
    // Typing still edits the field the page shows.
    d.Type("x");
    lines = screentest::Shown(d.RawView(), size.width, size.height);
    EXPECT_TRUE(holds(lines, "ana/fixx▊")) << platform::text::Join(lines, "\n");
    EXPECT_TRUE(holds(lines, "  ✗ creation branche:")) << platform::text::Join(lines, "\n");
  }
}

}  // namespace
