#pragma once
// The CLAUDE.md flow of the projects screen: a project just cloned, forked or
// created without a CLAUDE.md gets one copied from another project, written
// from the template, or goes without. The projects list holds it while it runs
// and reads the rows again on the project when it ends.
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "tui/projects_flow.h"
#include "tui/screen.h"

namespace tui {

struct claudeMDFlow {
  // The new project.
  std::string project;
  // The projects that have one, in list order.
  std::vector<std::string> sources;
  // Equal to sources.size(): the template row.
  int cursor = 0;
  // The write is under way: keys wait for it.
  bool writing = false;
  // The projects screen's: the write's answer carries it.
  RequestID request = 0;
  // Why the last write left no file: shown under the choices, which stay
  // open for another try or for going without.
  std::optional<platform::Error> err;
  // What the creation that made the project tells beside it.
  std::vector<std::string> notices;

  // `ended` is set when the flow is over (always a newProject on `project`:
  // it has its CLAUDE.md now, or goes without). A write that failed keeps the
  // flow open with its cause.
  Cmd update(const Msg& msg, std::optional<flowEnd>& ended);
  // `noteLines`: the lines the collaborator warnings may take (0: all).
  std::string view(int rainbowOffset, int width, int noteLines = 0) const;
};

}  // namespace tui
