#pragma once
// The agent CLI choice, cursor on the first card.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct cliSelectModel {
  static constexpr bool built = false;

  std::string project;
  std::string branch;
  int cursor = 0;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

cliSelectModel newCLISelect(const std::string& project, const std::string& branch);

}  // namespace tui
