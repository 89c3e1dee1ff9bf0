#pragma once
// The base skills of a project or an automator workspace.
//
// Placeholder: shows the page name until the screen is built.
#include <string>

#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct projectSkillsModel {
  static constexpr bool built = false;

  ConfigPtr cfg;
  std::string project;
  // The project name, or "automator:" + workspace name.
  std::string settingsKey;
  std::string contextLabel;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

projectSkillsModel newProjectSkillsWithKey(ConfigPtr cfg, const std::string& project, const std::string& settingsKey,
                                           const std::string& contextLabel);
projectSkillsModel newProjectSkills(ConfigPtr cfg, const std::string& project);
projectSkillsModel newAutomatorSkills(ConfigPtr cfg, const std::string& workspace);

}  // namespace tui
