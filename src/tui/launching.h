#pragma once
// The launch sequence of a code branch, a question-and-answer session or an
// automator workspace. init() is the first step; the screen ends with execTmuxMsg.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "agent/cli.h"
#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct launchingModel {
  static constexpr bool built = false;

  ConfigPtr cfg;
  config::Account currentUser;
  std::string project;
  std::string projectDir;
  std::string branch;
  std::string workDir;
  std::string color;
  bool resume = false;
  agent::CLI cli;
  std::string conversationID;
  std::string conversationTitle;
  bool askOnly = false;
  bool automator = false;

  Cmd init() const;
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

launchingModel newLaunching(ConfigPtr cfg, const config::Account& user, const std::string& project,
                            const std::string& projectDir, const std::string& branch, const std::string& workDir,
                            const std::string& color, bool resume, const agent::CLI& cli,
                            const std::string& conversationID, const std::string& conversationTitle);
launchingModel newLaunchingAskOnly(ConfigPtr cfg, const config::Account& user, const std::string& project,
                                   const std::string& projectDir, const std::string& branch, const std::string& workDir,
                                   const std::string& color);
launchingModel newLaunchingAutomator(ConfigPtr cfg, const config::Account& user, const std::string& project,
                                     const std::string& workDir, const std::string& color, bool resume,
                                     const agent::CLI& cli, const std::string& conversationID,
                                     const std::string& conversationTitle);

}  // namespace tui
