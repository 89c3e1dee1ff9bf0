#pragma once
// The fork flow of the projects screen: the address of a GitHub repository,
// the name of the fork and of its local project, proposed from it, then the
// fork, its clone and its upstream run off the loop behind an animated page.
// A failed fork comes back to the address page with its error. The projects
// list holds it while it runs.
#include <optional>
#include <string>

#include "tui/projects_address.h"
#include "tui/projects_flow.h"
#include "tui/screen.h"

namespace tui {

struct forkFlow {
  enum class page { address, name, forking };
  page step = page::address;
  addressPages fields;
  // The projects screen's: the fork's answer carries it.
  RequestID request = 0;

  // `ended` is set when the flow is over: back to the list, or the new project.
  Cmd update(const Msg& msg, std::optional<flowEnd>& ended);
  std::string view(int rainbowOffset, int width) const;

  std::string viewAddress(int rainbowOffset, int width) const;
  std::string viewName(int rainbowOffset, int width) const;
  std::string viewForking(int rainbowOffset, int width) const;
};

}  // namespace tui
