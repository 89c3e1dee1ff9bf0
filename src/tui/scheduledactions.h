#pragma once
// The scheduled actions of a project or workspace (list, detail, editor). init()
// is its first command, the load of the actions.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct scheduledActionsModel {
  static constexpr bool built = false;

  ConfigPtr cfg;
  config::Account currentUser;
  std::string project;
  // "code" or "automator".
  std::string scope;

  Cmd init() const;
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

scheduledActionsModel newScheduledActions(ConfigPtr cfg, const config::Account& user, const std::string& project,
                                          const std::string& scope);

}  // namespace tui
