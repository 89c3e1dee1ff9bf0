#pragma once
// The automator workspace list: every workspace under the automator root with
// its description, creator and base-skill count. From here a workspace opens
// with an agent, its base skills or scheduled actions open, or a new one is
// created. init() is its load command (automatorLoadedMsg).
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "automator/automator.h"
#include "config/config.h"
#include "platform/error.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct automatorListModel {
  ConfigPtr cfg;
  config::Account currentUser;
  std::vector<automator::Workspace> projects;
  // Workspace folders whose record could not be read: why, one line each.
  std::vector<std::string> unreadable;
  // The list has arrived; until then no empty state is claimed.
  bool loaded = false;
  int cursor = 0;
  std::optional<platform::Error> err;
  // The load this screen waits for.
  RequestID request = 0;

  // The rows as drawn when the cursor is elsewhere, at the width in
  // plainRowsWidth: such a row does not move with the rainbow, so it is
  // styled once, the first time it is shown, with the workspace it shows.
  // Kept by index for the rows shown so far only: a slot for every one of
  // ten thousand workspaces would be megabytes touched for a first frame.
  struct plainRow {
    automator::Workspace shown;
    std::string text;
    bool built = false;
  };
  mutable std::unordered_map<size_t, plainRow> plainRows;
  mutable int plainRowsWidth = -1;

  Cmd init() const;
  Cmd update(const Msg& msg);
  // height: the terminal's (0 unknown); only the rows it can show are drawn.
  std::string view(int rainbowOffset, int width, int height = 0) const;

 private:
  const std::string& plainRowAt(size_t index, int width) const;
};

automatorListModel newAutomatorList(ConfigPtr cfg, const config::Account& user);

std::string renderAutomatorRow(const automator::Workspace& project, size_t baseSkills, int index, int cursor,
                               int rainbowOffset, int width);

}  // namespace tui
