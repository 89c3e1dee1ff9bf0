#pragma once
// The conversation screen: where the agent will work (project, branch, agent
// CLI, preview address, base skills), a card for a new conversation, and the
// developer's own conversations on this branch or workspace, each marked
// active when its tmux session runs. It answers with conversationChosenMsg
// (new or resumed) or goBackMsg, and writes nothing. init() asks tmux which
// sessions run (conversationStatesMsg).
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cli.h"
#include "config/config.h"
#include "tui/listwindow.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

// One listed conversation.
struct conversationItem {
  config::Conversation conv;
  // Its tmux session existed when the screen asked.
  bool active = false;
};

// The names of the tmux sessions running when the screen asked.
struct conversationStatesMsg {
  std::set<std::string> running;
  RequestID request = 0;
};

struct conversationModel {
  // Project name, or automator workspace name.
  std::string project;
  // "automator" in automator mode.
  std::string branch;
  ConfigPtr cfg;
  config::Account currentUser;
  // As chosen on the agent screen.
  agent::CLI cli = agent::CLI::Claude;
  // 0 = the new-conversation card; k from 1 = the k-th listed conversation.
  int cursor = 0;
  // Empty in automator mode.
  std::string previewURL;
  // Newest update first.
  std::vector<conversationItem> conversations;
  // Empty in automator mode.
  std::vector<std::string> baseSkills;
  bool automator = false;
  // The states this screen waits for.
  RequestID request = 0;
  // Handed by the application; the conversations that do not fit it scroll
  // under the card, which stays.
  pageRoom room;
  listWindow window;

  Cmd init() const;
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
  void resize(const pageRoom& r);

 private:
  // Compact: the card on one line and no blank lines, for a terminal too
  // short to show a conversation under the whole card.
  std::string head(int rainbowOffset, int width, bool compact) const;
  std::string foot(int rainbowOffset, int width, bool compact) const;
  bool compact() const;
  // The listed conversation the window keeps in view: the cursor's, or the
  // first while the card is chosen.
  int listCursor() const { return std::max(cursor - 1, 0); }
  void refit();
};

// Reads the configuration; init() asks tmux once, and the states are not
// refreshed while the screen is shown.
conversationModel newConversation(const std::string& project, const std::string& branch, ConfigPtr cfg,
                                  const config::Account& user, agent::CLI cli, bool automator);

// The new-conversation card (ends with a line break).
std::string conversationOptionBox(std::string_view label, std::string_view description, std::string_view emoji,
                                  bool selected, int rainbowOffset, int width);
// The two lines of one listed conversation; idx counts as the cursor does
// (first conversation 1).
std::string renderConversationLine(const conversationItem& item, int idx, int cursor, int offset, int width);
// A stored RFC 3339 time as local "02/01 15:04"; "jamais" for none; a text
// that does not read as a time is shown as stored.
std::string shortConversationTime(const std::string& ts);

}  // namespace tui
