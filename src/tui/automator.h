#pragma once
// The automator workspace list: every workspace under the automator root with
// its description, creator and base-skill count. From here a workspace opens
// with an agent, its base skills or scheduled actions open, or a new one is
// created. init() is its load command (automatorLoadedMsg).
#include <optional>
#include <string>
#include <vector>

#include "automator/automator.h"
#include "config/config.h"
#include "platform/error.h"
#include "tui/listwindow.h"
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

  // Handed by the application; the workspaces that do not fit it scroll.
  pageRoom room;
  listWindow window;

  Cmd init() const;
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
  void resize(const pageRoom& r);

 private:
  // Above the list: the title and any error; under it, the count, the
  // unreadable records and the keys.
  std::string head(int rainbowOffset, int width) const;
  std::string foot(int width) const;
  Cmd handle(const Msg& msg);
  void refit();
};

automatorListModel newAutomatorList(ConfigPtr cfg, const config::Account& user);

std::string renderAutomatorRow(const automator::Workspace& project, size_t baseSkills, int index, int cursor,
                               int rainbowOffset, int width);

}  // namespace tui
