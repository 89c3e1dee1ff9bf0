#pragma once
// The projects map: every repository under the projects root as a card with
// its CLAUDE.md state and base-skill count. From the list the developer opens
// a project's branches, its base skills or scheduled actions, or jumps to the
// sessions, onboarding, tools, statistics and previews screens. The clone,
// fork, creation, CLAUDE.md and template flows are steps of the same model
// (cloneStep); leaving the list ends the application by itself (no goBackMsg).
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/error.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct projectItem {
  // The folder's name under the projects root.
  std::string name;
  bool hasClaudeMD = false;
  int baseSkillCount = 0;
};

// The sub-screens of the projects model, in the order of their handlers.
enum cloneStep : int {
  stepList = 0,
  stepInputURL,
  stepInputName,
  stepCloning,
  stepClaudeMD,
  stepTemplate,
  stepCreateName,
  stepCreateDesc,
  stepCreateVisibility,
  stepCreateShare,
  stepCreating,
  stepForkURL,
  stepForkName,
  stepForking,
};

inline constexpr int kCloneStepCount = stepForking + 1;

// Whether a step's sub-screen exists. Only the list does so far: no key
// leads to another step until its flow is built.
bool stepBuilt(cloneStep step);

struct projectsModel {
  static constexpr bool built = true;

  ConfigPtr cfg;
  config::Account currentUser;
  // In name order.
  std::vector<projectItem> projects;
  int cursor = 0;
  cloneStep step = stepList;
  std::string inputName;
  std::string inputURL;
  platform::Status cloneErr;
  std::vector<std::string> claudeSources;
  // Equal to claudeSources.size(): the template row.
  int claudeCursor = 0;
  std::string templateOwnerRepo;
  int templateCursor = 0;
  std::string createDesc;
  bool createPrivate = false;
  // 0 private, 1 public.
  int createVisCursor = 0;
  // One flag per shareMembers entry.
  std::vector<bool> createTeam;
  int createTeamCursor = 0;
  bool createFromTmpl = false;
  std::string createTmplOwner;
  std::vector<config::Account> shareMembers;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;

  Cmd updateList(const Msg& msg);
  std::string viewList(int rainbowOffset, int width) const;

  // Back to the list after a flow: the rows read again and the cursor on the
  // row named `name`, else kept within the rows.
  void reloadAndSelect(const std::string& name);
};

std::vector<projectItem> loadProjects(const config::Config& cfg);
projectsModel newProjects(ConfigPtr cfg, const config::Account& user);

std::string projectCard(const projectItem& row, int index, int cursor, int offset, int width);
std::string projectEmptyState(int offset, int width);

// Typed or pasted key text without bracketed-paste markers, surrounding
// "[", "]", "~" and white space.
std::string cleanPasteArtifacts(std::string_view s);
// cleanPasteArtifacts, then without one enclosing "[...]" and any leading
// "[" or trailing "]".
std::string cleanURLInput(std::string_view s);
// The first character in upper case.
std::string capitalizeFirst(std::string_view s);

}  // namespace tui
