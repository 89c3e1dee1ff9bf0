#pragma once
// The home screen: two portals, Code (git projects) and Automator (plain
// workspaces). Choosing one sends modeChosenMsg; back ends the application
// (the application model decides both).
#include <functional>
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/page.h"
#include "tui/screen.h"

namespace tui {

struct modeSelectModel {
  // 0 = Code, 1 = Automator; the application model puts it back to 0 on every return home.
  int cursor = 0;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

modeSelectModel newModeSelect();

}  // namespace tui
