#include "tui/branches.h"

#include <utility>

namespace tui {

branchesModel newBranches(ConfigPtr cfg, const config::Account& user, const std::string& project,
                          const std::string& projectDir) {
  branchesModel m;
  m.cfg = std::move(cfg);
  m.currentUser = user;
  m.project = project;
  m.projectDir = projectDir;
  return m;
}

Cmd branchesModel::init() const { return {}; }

Cmd branchesModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(goBackMsg{});
  return {};
}

std::string branchesModel::view(int rainbowOffset, int width) const {
  return placeholderView("Branches", rainbowOffset, width);
}

}  // namespace tui
