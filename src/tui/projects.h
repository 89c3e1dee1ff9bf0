#pragma once
// The projects map: every repository under the projects root as a card with
// its CLAUDE.md state and base-skill count. From the list the developer opens
// a project's branches, its base skills or scheduled actions, or jumps to the
// sessions, onboarding, tools, statistics and previews screens. The list also
// starts the flows that make a project (clone, fork, creation) and the
// CLAUDE.md flow that follows one; each is a model of its own, in its own
// file, and the list holds the one that runs (at most one), hands it the keys
// and its answers, and takes the list back when it ends (flowEnd). Leaving
// the list ends the application by itself (no goBackMsg).
// init() reads the rows (projectsLoadedMsg), as does the return to the list
// after a new project.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "config/config.h"
#include "theme/grades.h"
#include "tui/listwindow.h"
#include "tui/messages.h"
#include "tui/projects_claude.h"
#include "tui/projects_clone.h"
#include "tui/projects_create.h"
#include "tui/projects_flow.h"
#include "tui/projects_fork.h"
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
  std::shared_ptr<std::vector<projectItem>> rows;
  std::string select;
  RequestID request = 0;
};

// The list itself, no flow running.
struct noFlow {};

// What the projects screen shows: the list, or the one flow that runs over it.
using projectsFlow = std::variant<noFlow, cloneFlow, forkFlow, createFlow, claudeMDFlow>;

struct projectsModel {
  ConfigPtr cfg;
  config::Account currentUser;
  // In name order.
  std::vector<projectItem> projects;
  // The rows have arrived; until then, and again while a reload after a
  // flow is under way, the list says it is loading (no rows, no empty state).
  bool loaded = false;
  int cursor = 0;
  projectsFlow flow;
  // What the flows' commands carry; a result for another request is dropped.
  RequestID request = 0;
  // The application's grade tables: the collaborators' icons.
  theme::GradeTables grades;
  // What the last creation tells beside its project (teammates not added),
  // shown on the list until another flow starts.
  std::vector<std::string> notices;
  // Handed by the application; the projects that do not fit it scroll.
  pageRoom room;
  listWindow window;

  Cmd init() const;
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
  void resize(const pageRoom& r);

  Cmd updateList(const Msg& msg);
  std::string viewList(int rainbowOffset, int width) const;

  // The other accounts with a GitHub login, in file order: the creation's
  // collaborators.
  std::vector<config::Account> otherTeamMembers() const;
  // The step after a clone, fork or creation: the list with the new project
  // selected, or the CLAUDE.md flow when it has none.
  Cmd afterNewProject(const std::string& name, bool hasClaudeMD);
  // What the list does when a flow tells it it is over.
  Cmd endFlow(const flowEnd& end);
  // Back to the list after a flow: the rows read again and the cursor on the
  // row named `name`, else kept within the rows. The rows from before are
  // dropped at once: the list loads until the new ones arrive.
  Cmd reloadAndSelect(const std::string& name);
  // The command reading the rows for the cursor on `select`.
  Cmd loadCmd(const std::string& select) const;

 private:
  std::string listHead(int rainbowOffset, int width) const;
  std::string listFoot(int rainbowOffset, int width) const;
  Cmd handle(const Msg& msg);
  void refit();
};

std::vector<projectItem> loadProjects(const config::Config& cfg);
// Without rows: init() reads them.
projectsModel newProjects(ConfigPtr cfg, const config::Account& user);

std::string projectCard(const projectItem& row, int index, int cursor, int offset, int width);
std::string projectEmptyState(int offset, int width);

}  // namespace tui
