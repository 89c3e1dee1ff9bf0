#pragma once
// A level-up or new medals, celebrated once after the welcome: a star field,
// the title, Archibald's speech for the new level, the old and new grades
// with the XP bar, the new medals and an invitation to press a key, revealed
// by the 100 ms tick that the application model forwards to this page.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "gamification/gamification.h"
#include "tui/messages.h"
#include "tui/screen.h"
#include "tui/welcome_stars.h"

namespace tui {

struct celebrationModel {
  std::string userName;
  gamification::PendingCelebration data;
  // The grade as the progress file held it when the page opened, for the XP bar.
  gamification::GradeInfo grade;
  // Ticks received: the application model forwards the 100 ms tick to this page.
  int tickCount = 0;
  // 0 stars and title, 1 speech, 2 levels and XP bar, 3 new medals, 4 hint.
  int phase = 0;
  // Made with the screen, as wide as the widest layout: a narrower terminal
  // shows its left part.
  std::vector<star> stars;
  // Places and twinkles the stars.
  randomSource rand;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

// `grade`: the account's grade as the progress file holds it now. A seeded
// source gives a repeatable star field.
celebrationModel newCelebration(const std::string& userName, const gamification::PendingCelebration& data,
                                const gamification::GradeInfo& grade, randomSource rand = processRandom());

// Archibald's speech for reaching each level: entry n - 1 is level n and
// names grade n. Asterisks mark stage directions, removed when shown.
extern const std::array<std::string_view, 200> archibaldCelebrationQuotes;

// The speech shown for a level (held within the table), asterisks removed.
std::string celebrationSpeech(int64_t level);

}  // namespace tui
