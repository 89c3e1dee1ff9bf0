#pragma once
// Greets the account remembered for this SSH client and asks for a yes or no.
// The application model reads detectedUser and runs init() at start.
//
// Placeholder: shows the page name until the screen is built.
#include <optional>
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct splashModel {
  static constexpr bool built = false;

  ConfigPtr cfg;
  // The account remembered for this SSH client, if any.
  std::optional<config::Account> detectedUser;

  Cmd init() const;
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

splashModel newSplash(ConfigPtr cfg);

}  // namespace tui
