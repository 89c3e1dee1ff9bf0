#include "tui/scheduledactions.h"

#include <utility>

namespace tui {

scheduledActionsModel newScheduledActions(ConfigPtr cfg, const config::Account& user, const std::string& project,
                                          const std::string& scope) {
  scheduledActionsModel m;
  m.cfg = std::move(cfg);
  m.currentUser = user;
  m.project = project;
  m.scope = scope;
  return m;
}

Cmd scheduledActionsModel::init() const { return {}; }

Cmd scheduledActionsModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(goBackMsg{});
  return {};
}

std::string scheduledActionsModel::view(int rainbowOffset, int width) const {
  return placeholderView("ScheduledActions", rainbowOffset, width);
}

}  // namespace tui
