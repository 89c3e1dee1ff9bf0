#include <gtest/gtest.h>

#include <string>

#include "tui/provisioning_animation.h"

namespace tui {
namespace {

TEST(ProgressAnimation, OffsetZeroShowsTheFirstFrame) {
  EXPECT_EQ(cloneSpinner(0), "⠋");
  EXPECT_EQ(clonePhaseEmoji(0), "🔗");
  EXPECT_EQ(progressPhase(0), 0);
  EXPECT_EQ(cloneFunMessage(0), "Connexion SSH...");

  auto bar = progressBarCells(0, progressBarWidth(56));
  ASSERT_EQ(bar.size(), 50u);
  EXPECT_EQ(bar[0].kind, barCell::Sparkle);
  EXPECT_EQ(bar[0].glyph, "✦");
  for (size_t i = 1; i < bar.size(); ++i) EXPECT_EQ(bar[i].glyph, "░") << i;

  auto stars = starLine(0);
  std::string shown;
  for (size_t i = 0; i < stars.size(); ++i) {
    if (!stars[i].empty()) shown += std::to_string(i) + ":" + std::string(stars[i]) + " ";
  }
  EXPECT_EQ(shown, "0:✦ 9:✶ 18:⋆ 27:✧ ");
}

TEST(ProgressAnimation, PhasesSpinnersAndMessagesFollowTheOffset) {
  EXPECT_EQ(progressPhase(150), 3);
  EXPECT_EQ(progressPhase(200), 0);
  EXPECT_EQ(cloneSpinner(60), "◑");   // quarter circles, frame 6 mod 4
  EXPECT_EQ(cloneSpinner(120), "⡿");  // braille blocks, frame 12 mod 8
  EXPECT_EQ(dotsSpinner(90), "⠏");
  EXPECT_EQ(clonePhaseEmoji(350), "🔗");  // 350 / 40 = 8 wraps to the first
  EXPECT_EQ(cloneFunMessage(175), "Teletransport des fichiers...");
}

TEST(ProgressAnimation, BarWidthAndCells) {
  EXPECT_EQ(progressBarWidth(0), 50);
  EXPECT_EQ(progressBarWidth(-3), 50);
  EXPECT_EQ(progressBarWidth(20), 14);
  EXPECT_EQ(progressBarWidth(200), 50);
  EXPECT_EQ(progressBarCells(0, progressBarWidth(6)).size(), 50u);

  // offset 30: progress 10, waves from (5 + i) mod 5, sparkle 30 / 8 = 3.
  auto bar = progressBarCells(30, 14);
  ASSERT_EQ(bar.size(), 14u);
  EXPECT_EQ(bar[0].glyph, "█");
  EXPECT_EQ(bar[1].glyph, "▓");
  EXPECT_EQ(bar[2].glyph, "▒");
  EXPECT_EQ(bar[9].kind, barCell::Wave);
  EXPECT_EQ(bar[10].kind, barCell::Sparkle);
  EXPECT_EQ(bar[10].glyph, "✶");
  EXPECT_EQ(bar[11].kind, barCell::Empty);
}

}  // namespace
}  // namespace tui
