#pragma once
// The branches of a project, built in its loading state. init() is the branch
// loader (branchesLoadedMsg).
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct branchesModel {
  static constexpr bool built = false;

  ConfigPtr cfg;
  config::Account currentUser;
  std::string project;
  std::string projectDir;

  Cmd init() const;
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

branchesModel newBranches(ConfigPtr cfg, const config::Account& user, const std::string& project,
                          const std::string& projectDir);

}  // namespace tui
