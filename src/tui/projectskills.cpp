#include "tui/projectskills.h"

#include <utility>

namespace tui {

projectSkillsModel newProjectSkillsWithKey(ConfigPtr cfg, const std::string& project, const std::string& settingsKey,
                                           const std::string& contextLabel) {
  projectSkillsModel m;
  m.cfg = std::move(cfg);
  m.project = project;
  m.settingsKey = settingsKey;
  m.contextLabel = contextLabel;
  return m;
}

projectSkillsModel newProjectSkills(ConfigPtr cfg, const std::string& project) {
  return newProjectSkillsWithKey(std::move(cfg), project, project, "projet Code");
}

projectSkillsModel newAutomatorSkills(ConfigPtr cfg, const std::string& workspace) {
  return newProjectSkillsWithKey(std::move(cfg), workspace, "automator:" + workspace, "workspace Automator");
}

Cmd projectSkillsModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(goBackMsg{});
  return {};
}

std::string projectSkillsModel::view(int rainbowOffset, int width) const {
  return placeholderView("ProjectSkills", rainbowOffset, width);
}

}  // namespace tui
