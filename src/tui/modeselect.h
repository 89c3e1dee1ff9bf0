#pragma once
// The home screen: Code or Automator.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct modeSelectModel {
  static constexpr bool built = false;

  // 0 = Code, 1 = Automator; the application model puts it back to 0 on every return home.
  int cursor = 0;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

modeSelectModel newModeSelect();

}  // namespace tui
