#pragma once
// The clone flow of the projects screen: an address, the project name
// proposed from it, then the clone run off the loop behind an animated page.
// The clone first asks whether the address is a GitHub template; if it is,
// the flow offers a choice instead of cloning: create a repository of one's
// own from it (the flow ends into the creation), or clone it as it is. The
// choice is this flow's page because it is answered by the clone's own
// command and goes on with its address and name. A failed clone comes back
// to the address page with its error. The projects list holds it while it
// runs.
#include <optional>
#include <string>

#include "tui/projects_address.h"
#include "tui/projects_flow.h"
#include "tui/screen.h"

namespace tui {

struct cloneFlow {
  enum class page { address, name, cloning, templateChoice };
  page step = page::address;
  addressPages fields;
  // The template the address names, while the choice is shown.
  std::string templateOwnerRepo;
  // 0 create from the template, 1 clone it as it is.
  int templateCursor = 0;
  // The projects screen's: the clone's answers carry it.
  RequestID request = 0;

  // `ended` is set when the flow is over: back to the list, the new project,
  // or the creation from the template.
  Cmd update(const Msg& msg, std::optional<flowEnd>& ended);
  std::string view(int rainbowOffset, int width) const;

  Cmd updateCloning(const Msg& msg, std::optional<flowEnd>& ended);
  Cmd updateTemplate(const Msg& msg, std::optional<flowEnd>& ended);
  std::string viewAddress(int rainbowOffset, int width) const;
  std::string viewName(int rainbowOffset, int width) const;
  std::string viewCloning(int rainbowOffset, int width) const;
  std::string viewTemplate(int rainbowOffset, int width) const;
};

}  // namespace tui
