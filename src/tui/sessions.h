#pragma once
// The active tmux sessions ("Grimoire des sessions"): one row per session of
// the shared account with its project, branch, agent tool, developer and
// preview, and the ways out (new project, previews, tools, onboarding, quit).
// init() is its load command; the rows arrive with sessionsLoadedMsg.
#include <string>
#include <vector>

#include "config/config.h"
#include "tmux/active.h"
#include "tui/listwindow.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

using sessionItem = tmux::ActiveSession;

struct sessionsModel {
  ConfigPtr cfg;
  config::Account currentUser;
  std::vector<sessionItem> sessions;
  // The list has arrived; until then no empty state is claimed.
  bool loaded = false;
  int cursor = 0;
  // The load this screen waits for.
  RequestID request = 0;
  // The number of the mascot's quote under the list, drawn by the router.
  int mascotQuote = 0;
  // Handed by the application; the sessions that do not fit it scroll.
  pageRoom room;
  listWindow window;

  Cmd init() const;
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
  void resize(const pageRoom& r);

 private:
  std::string head(int rainbowOffset, int width) const;
  std::string foot(int rainbowOffset, int width) const;
  Cmd handle(const Msg& msg);
  int rowLines(int index) const;
  void refit();
};

sessionsModel newSessions(ConfigPtr cfg, const config::Account& user);

// The agent tool's badge: a coloured badge when selected, a soft one otherwise.
std::string cliBadge(const std::string& cli, bool selected);
std::string renderSessionRow(const sessionItem& item, int index, int cursor, int rainbowOffset, int width);

}  // namespace tui
