#pragma once
// The new-branch form.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct branchInputModel {
  static constexpr bool built = false;

  std::string userName;
  std::string project;
  // userName + "/".
  std::string prefix;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

branchInputModel newBranchInput(const std::string& userName, const std::string& project);

}  // namespace tui
