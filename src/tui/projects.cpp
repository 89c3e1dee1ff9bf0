#include "tui/projects.h"

#include <utility>

namespace tui {

projectsModel newProjects(ConfigPtr cfg, const config::Account& user) {
  projectsModel m;
  m.cfg = std::move(cfg);
  m.currentUser = user;
  return m;
}

Cmd projectsModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Quit();
  return {};
}

std::string projectsModel::view(int rainbowOffset, int width) const {
  return placeholderView("Projects", rainbowOffset, width);
}

}  // namespace tui
