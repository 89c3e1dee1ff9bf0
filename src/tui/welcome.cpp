#include "tui/welcome.h"

namespace tui {

welcomeModel newWelcome(const config::Account& user) {
  welcomeModel m;
  m.userName = user.name;
  return m;
}

Cmd welcomeModel::update(const Msg& msg) {
  if (msg.is<tickMsg>()) {
    ++tickCount;
    return {};
  }
  if (isEscape(msg)) return platform::term::Emit(welcomeDoneMsg{});
  return {};
}

std::string welcomeModel::view(int rainbowOffset, int width) const {
  return placeholderView("Welcome", rainbowOffset, width);
}

}  // namespace tui
