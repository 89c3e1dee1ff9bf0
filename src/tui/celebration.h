#pragma once
// A level-up or new medals, celebrated once; receives the tick.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "gamification/gamification.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct celebrationModel {
  static constexpr bool built = false;

  std::string userName;
  gamification::PendingCelebration data;
  // Ticks received: the application model forwards the 100 ms tick to this page.
  int tickCount = 0;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

celebrationModel newCelebration(const std::string& userName, const gamification::PendingCelebration& data);

}  // namespace tui
