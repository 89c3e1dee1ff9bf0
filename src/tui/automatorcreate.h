#pragma once
// The automator workspace creation form.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct automatorCreateModel {
  static constexpr bool built = false;

  config::Account currentUser;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

automatorCreateModel newAutomatorCreate(const config::Account& user);

}  // namespace tui
