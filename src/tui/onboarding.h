#pragma once
// The onboarding checks: one row per tool or login a developer needs on the
// shared server (GitHub SSH key, GitHub CLI, Claude Code, Codex, OpenCode,
// Vercel, Hostinger MCP), each with the action that fixes it. Logins need the
// plain terminal, so the screen asks the application model to end with a
// pending action; the entry point runs the login and starts the launcher
// again on this screen.
#include <string>
#include <vector>

#include "config/config.h"
#include "tui/listwindow.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

struct onboardingModel {
  // The account checked (its name and github_key are read).
  config::Account user;
  // What the checks' and the key's answers carry; an answer to another
  // opening of the page is dropped.
  RequestID request = 0;
  // The seven rows, in the fixed order of the checks.
  std::vector<onboardItem> items;
  int cursor = 0;
  // Checking until the first answer, then the list, or the key to copy.
  enum class Phase { Checking, List, GitHubShow };
  Phase phase = Phase::Checking;
  // The public half shown in phase GitHubShow.
  std::string pubKey;
  // Handed by the application; the rows that do not fit it scroll.
  pageRoom room;
  listWindow window;
  // The last checks found a real folder at ~/.claude, shared by the whole
  // team, instead of a link to the account's own folder.
  bool sharedClaudeDir = false;

  // Points ~/.claude at the account's own folder, then runs the seven
  // checks one after the other, off the loop, and yields
  // onboardCheckDoneMsg with the rows in their order.
  Cmd init() const;
  // Every key-generation result, whatever page is shown.
  void updateGithubKey(const githubKeyGenMsg& msg);
  Cmd update(const Msg& msg);
  Cmd updateList(const std::string& key);
  Cmd updateGitHubShow(const std::string& key);
  void resize(const pageRoom& r);
  // Creates the account's key when it has none, then reads its public half.
  Cmd generateGitHubKey() const;

  // The width wraps the note on a shared ~/.claude; the rows are short and
  // the panels size themselves.
  std::string view(int rainbowOffset, int width) const;
  std::string viewList(int rainbowOffset, int width) const;
  std::string viewGitHubKey(int rainbowOffset, int width) const;

 private:
  // The list's parts above and below its rows.
  std::string listHead(int width) const;
  std::string listFoot(int width) const;
  void refit();
};

onboardingModel newOnboarding(const config::Account& user);

// The instruction panel text of a login row (1 to 5); empty for the others.
std::string onboardInstructions(int row);

// What to do when ~/.claude is a real folder shared by the team, wrapped to
// the width, ending with an empty line; in at most `lines` lines (its first
// ones and a count of the others) when that is above 0.
std::string sharedClaudeDirNote(int width, int lines = 0);

}  // namespace tui
