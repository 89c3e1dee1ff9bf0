#include "tui/sessions.h"

#include <utility>

namespace tui {

sessionsModel newSessions(ConfigPtr cfg, const config::Account& user) {
  sessionsModel m;
  m.cfg = std::move(cfg);
  m.currentUser = user;
  return m;
}

Cmd sessionsModel::init() const { return {}; }

Cmd sessionsModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(goBackMsg{});
  return {};
}

std::string sessionsModel::view(int rainbowOffset, int width) const {
  return placeholderView("Sessions", rainbowOffset, width);
}

}  // namespace tui
