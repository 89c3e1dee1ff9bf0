#pragma once
// The tool library: skills, MCP servers and plugins.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct toolsModel {
  static constexpr bool built = false;

  ConfigPtr cfg;
  config::Account currentUser;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

toolsModel newTools(ConfigPtr cfg, const config::Account& user);

}  // namespace tui
