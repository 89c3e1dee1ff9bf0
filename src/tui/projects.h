#pragma once
// The projects map: every repository under the projects root as a card with
// its CLAUDE.md state and base-skill count. From the list the developer opens
// a project's branches, its base skills or scheduled actions, or jumps to the
// sessions, onboarding, tools, statistics and previews screens. The clone,
// fork and template flows are steps of the same model (cloneStep); the
// creation and CLAUDE.md flows are models of their own (createFlow,
// claudeMDFlow) the list holds while they run. Leaving the list ends the
// application by itself (no goBackMsg).
// init() reads the rows (projectsLoadedMsg), as does the return to the list
// after a flow.
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/error.h"
#include "tui/messages.h"
#include "tui/projects_claude.h"
#include "tui/projects_create.h"
#include "tui/projects_flow.h"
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
  std::string templateOwnerRepo;
  int templateCursor = 0;
  // What the flows' commands carry; a result for another request is dropped.
  RequestID request = 0;
  // A name refused on a clone or fork name page, shown there until the next
  // key (cloneStatus stays the address pages' own).
  platform::Status nameStatus;
  // The CLAUDE.md flow, while step is stepClaudeMD.
  std::optional<claudeMDFlow> claudeMD;
  // The creation flow, while it runs (step then stays stepList).
  std::optional<createFlow> create;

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

  // The other accounts with a GitHub login, in file order.
  std::vector<config::Account> otherTeamMembers() const;
  // Entries of the creation flow: from the list (everything afresh) and
  // from the template choice (the name proposed for the clone kept).
  void enterCreate();
  void enterCreateFromTemplate(const std::string& name, const std::string& templateOwner);
  // The keys and answers while the creation flow runs, and its pages (the
  // list when there is none).
  Cmd updateCreate(const Msg& msg);
  std::string viewCreate(int rainbowOffset, int width) const;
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

  // What the list does when a flow tells it it is over.
  Cmd endFlow(const flowEnd& end);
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
