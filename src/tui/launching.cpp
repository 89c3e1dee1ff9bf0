#include "tui/launching.h"

#include <utility>

namespace tui {

launchingModel newLaunching(ConfigPtr cfg, const config::Account& user, const std::string& project,
                            const std::string& projectDir, const std::string& branch, const std::string& workDir,
                            const std::string& color, bool resume, const agent::CLI& cli,
                            const std::string& conversationID, const std::string& conversationTitle) {
  launchingModel m;
  m.cfg = std::move(cfg);
  m.currentUser = user;
  m.project = project;
  m.projectDir = projectDir;
  m.branch = branch;
  m.workDir = workDir;
  m.color = color;
  m.resume = resume;
  m.cli = cli;
  m.conversationID = conversationID;
  m.conversationTitle = conversationTitle;
  return m;
}

launchingModel newLaunchingAskOnly(ConfigPtr cfg, const config::Account& user, const std::string& project,
                                   const std::string& projectDir, const std::string& branch, const std::string& workDir,
                                   const std::string& color) {
  launchingModel m =
      newLaunching(std::move(cfg), user, project, projectDir, branch, workDir, color, false, agent::kClaude, "", "");
  m.askOnly = true;
  return m;
}

launchingModel newLaunchingAutomator(ConfigPtr cfg, const config::Account& user, const std::string& project,
                                     const std::string& workDir, const std::string& color, bool resume,
                                     const agent::CLI& cli, const std::string& conversationID,
                                     const std::string& conversationTitle) {
  launchingModel m = newLaunching(std::move(cfg), user, project, workDir, "automator", workDir, color, resume, cli,
                                  conversationID, conversationTitle);
  m.automator = true;
  return m;
}

Cmd launchingModel::init() const { return {}; }

Cmd launchingModel::update(const Msg& msg) {
  (void)msg;
  return {};
}

std::string launchingModel::view(int rainbowOffset, int width) const {
  return placeholderView("Launching", rainbowOffset, width);
}

}  // namespace tui
