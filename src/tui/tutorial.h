#pragma once
// The guided tour, from its first step; receives the tick.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct tutorialModel {
  static constexpr bool built = false;

  int step = 0;
  // Ticks received: the application model forwards the 100 ms tick to this page.
  int tickCount = 0;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

tutorialModel newTutorial();

}  // namespace tui
