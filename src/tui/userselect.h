#pragma once
// The account list: every account of accounts.json to pick from.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct userSelectModel {
  static constexpr bool built = false;

  ConfigPtr cfg;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

userSelectModel newUserSelect(ConfigPtr cfg);

}  // namespace tui
