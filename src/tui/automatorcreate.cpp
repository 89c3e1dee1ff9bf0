#include "tui/automatorcreate.h"

namespace tui {

automatorCreateModel newAutomatorCreate(const config::Account& user) {
  automatorCreateModel m;
  m.currentUser = user;
  return m;
}

Cmd automatorCreateModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(automatorCreateCancelMsg{});
  return {};
}

std::string automatorCreateModel::view(int rainbowOffset, int width) const {
  return placeholderView("AutomatorCreate", rainbowOffset, width);
}

}  // namespace tui
