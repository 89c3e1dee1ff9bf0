#include "tui/conversation.h"

#include <utility>

namespace tui {

conversationModel newConversation(const std::string& project, const std::string& branch, ConfigPtr cfg,
                                  const config::Account& user, const agent::CLI& cli, bool automator) {
  conversationModel m;
  m.project = project;
  m.branch = branch;
  m.cfg = std::move(cfg);
  m.currentUser = user;
  m.cli = cli;
  m.automator = automator;
  return m;
}

Cmd conversationModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(goBackMsg{});
  return {};
}

std::string conversationModel::view(int rainbowOffset, int width) const {
  return placeholderView("Conversation", rainbowOffset, width);
}

}  // namespace tui
