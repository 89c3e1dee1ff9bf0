#pragma once
// The automator workspace list. init() is its load command (automatorLoadedMsg).
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct automatorListModel {
  static constexpr bool built = false;

  ConfigPtr cfg;
  config::Account currentUser;

  Cmd init() const;
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

automatorListModel newAutomatorList(ConfigPtr cfg, const config::Account& user);

}  // namespace tui
