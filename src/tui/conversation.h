#pragma once
// A new conversation or one of the account's conversations to resume.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "agent/cli.h"
#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct conversationModel {
  static constexpr bool built = false;

  std::string project;
  std::string branch;
  ConfigPtr cfg;
  config::Account currentUser;
  agent::CLI cli;
  bool automator = false;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

conversationModel newConversation(const std::string& project, const std::string& branch, ConfigPtr cfg,
                                  const config::Account& user, const agent::CLI& cli, bool automator);

}  // namespace tui
