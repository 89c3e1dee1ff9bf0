#pragma once
// The installer's archived conversations.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct archibaldModel {
  static constexpr bool built = false;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

archibaldModel newArchibald();

}  // namespace tui
