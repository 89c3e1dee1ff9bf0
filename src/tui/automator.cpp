#include "tui/automator.h"

#include <utility>

namespace tui {

automatorListModel newAutomatorList(ConfigPtr cfg, const config::Account& user) {
  automatorListModel m;
  m.cfg = std::move(cfg);
  m.currentUser = user;
  return m;
}

Cmd automatorListModel::init() const { return {}; }

Cmd automatorListModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(goBackMsg{});
  return {};
}

std::string automatorListModel::view(int rainbowOffset, int width) const {
  return placeholderView("AutomatorList", rainbowOffset, width);
}

}  // namespace tui
