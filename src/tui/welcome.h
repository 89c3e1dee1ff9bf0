#pragma once
// The animated welcome after every plain identification; receives the tick.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct welcomeModel {
  static constexpr bool built = false;

  std::string userName;
  // Ticks received: the application model forwards the 100 ms tick to this page.
  int tickCount = 0;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

welcomeModel newWelcome(const config::Account& user);

}  // namespace tui
