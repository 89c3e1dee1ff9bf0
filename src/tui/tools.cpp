#include "tui/tools.h"

#include <utility>

namespace tui {

toolsModel newTools(ConfigPtr cfg, const config::Account& user) {
  toolsModel m;
  m.cfg = std::move(cfg);
  m.currentUser = user;
  return m;
}

Cmd toolsModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(toolsExitMsg{});
  return {};
}

std::string toolsModel::view(int rainbowOffset, int width) const {
  return placeholderView("Tools", rainbowOffset, width);
}

}  // namespace tui
