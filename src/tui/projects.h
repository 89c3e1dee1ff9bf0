#pragma once
// The projects map: every repository under the projects root as a card with
// its CLAUDE.md state and base-skill count. From the list the developer opens
// a project's branches, its base skills or scheduled actions, or jumps to the
// sessions, onboarding, tools, statistics and previews screens. The clone,
// fork, creation, CLAUDE.md and template flows are steps of the same model
// (cloneStep); leaving the list ends the application by itself (no goBackMsg).
// init() reads the rows (projectsLoadedMsg), as does the return to the list
// after a flow.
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

// The rows read off the loop; the cursor goes on the row named `select`,
// else stays within the rows.
struct projectsLoadedMsg {
  std::vector<projectItem> rows;
  std::string select;
  RequestID request = 0;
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

struct projectsModel {
  ConfigPtr cfg;
  config::Account currentUser;
  // In name order.
  std::vector<projectItem> projects;
  // The rows have arrived; until then no empty state is claimed.
  bool loaded = false;
  int cursor = 0;
  cloneStep step = stepList;
  std::string inputName;
  std::string inputURL;
  platform::Status cloneStatus;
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
  // What the flows' commands carry; a result for another request is dropped.
  RequestID request = 0;
  // A name refused on a clone or fork name page, shown there until the next
  // key (cloneStatus stays the address pages' own).
  platform::Status nameStatus;
  // The CLAUDE.md step's write is under way: keys wait for it.
  bool claudeWriting = false;

  Cmd init() const;
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;

  Cmd updateList(const Msg& msg);
  std::string viewList(int rainbowOffset, int width) const;

  // Clone and fork.
  Cmd updateInputURL(const Msg& msg);
  Cmd updateInputName(const Msg& msg);
  Cmd updateCloning(const Msg& msg);
  Cmd updateForkURL(const Msg& msg);
  Cmd updateForkName(const Msg& msg);
  Cmd updateForking(const Msg& msg);
  std::string viewInputURL(int rainbowOffset, int width) const;
  std::string viewInputName(int rainbowOffset, int width) const;
  std::string viewCloning(int rainbowOffset, int width) const;
  std::string viewForkURL(int rainbowOffset, int width) const;
  std::string viewForkName(int rainbowOffset, int width) const;
  std::string viewForking(int rainbowOffset, int width) const;

  // CLAUDE.md and template.
  Cmd updateClaudeMD(const Msg& msg);
  Cmd updateTemplate(const Msg& msg);
  std::string viewClaudeMD(int rainbowOffset, int width) const;
  std::string viewTemplate(int rainbowOffset, int width) const;

  // Creation.
  Cmd updateCreateName(const Msg& msg);
  Cmd updateCreateDesc(const Msg& msg);
  Cmd updateCreateVisibility(const Msg& msg);
  Cmd updateCreateShare(const Msg& msg);
  Cmd updateCreating(const Msg& msg);
  std::string viewCreateName(int rainbowOffset, int width) const;
  std::string viewCreateDesc(int rainbowOffset, int width) const;
  std::string viewCreateVisibility(int rainbowOffset, int width) const;
  std::string viewCreateShare(int rainbowOffset, int width) const;
  std::string viewCreating(int rainbowOffset, int width) const;
  Cmd startCreateRepo();

  // The other accounts with a GitHub login, in file order.
  std::vector<config::Account> otherTeamMembers() const;
  // Entries of the creation wizard: from the list (everything reset) and
  // from the template choice (the clone flow's name kept).
  void enterCreate();
  void enterCreateFromTemplate();
  // The step after a clone, fork or creation: the list with the new project
  // selected, or the CLAUDE.md step when it has none.
  Cmd afterNewProject(const std::string& name, bool hasClaudeMD);
  // A result of the running step: on failure its page (onFailure) with the
  // error, else afterNewProject. A result for another request is dropped.
  template <class Done>
  Cmd finishFlow(const Done& done, cloneStep onFailure) {
    if (done.request != request) return {};
    if (!done.status) {
      cloneStatus = done.status;
      step = onFailure;
      return {};
    }
    return afterNewProject(done.name, done.hasClaudeMD);
  }

  // Back to the list after a flow: the rows read again and the cursor on the
  // row named `name`, else kept within the rows.
  Cmd reloadAndSelect(const std::string& name);
  // The command reading the rows for the cursor on `select`.
  Cmd loadCmd(const std::string& select) const;
};

std::vector<projectItem> loadProjects(const config::Config& cfg);
// Without rows: init() reads them.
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
