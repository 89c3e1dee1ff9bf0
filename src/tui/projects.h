#pragma once
// The projects list with its clone, fork and creation steps. Leaving the list ends
// the application by itself (no goBackMsg).
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct projectsModel {
  static constexpr bool built = false;

  ConfigPtr cfg;
  config::Account currentUser;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

projectsModel newProjects(ConfigPtr cfg, const config::Account& user);

}  // namespace tui
