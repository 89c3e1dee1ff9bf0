#pragma once
// How a flow of the projects screen (clone, fork, creation, CLAUDE.md) tells
// the list it is over: back to the list as it was, a new project made, or on
// from the clone's template choice into the creation from that template.
#include <string>
#include <vector>

namespace tui {

struct flowEnd {
  enum kind {
    // Cancelled: the list shown again, its rows not read again.
    back,
    // The project `name` exists now: the list read again on it, after the
    // CLAUDE.md flow when it has none (hasClaudeMD false).
    newProject,
    // The clone's address is a GitHub template: the creation from it
    // (templateOwner) with the name proposed for the clone.
    createFromTemplate,
  };
  kind what = back;
  std::string name;
  bool hasClaudeMD = false;
  std::string templateOwner;
  // What the new project's pages tell beside it: the teammates a creation
  // could not add.
  std::vector<std::string> notices;
};

}  // namespace tui
