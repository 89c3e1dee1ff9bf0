#pragma once
// The tmux sessions of the shared account as the sessions screen lists them:
// each name read back into project, branch and agent tool, completed by the
// conversation record that names the session and by the branch's preview.
#include <string>
#include <vector>

#include "config/config.h"

namespace tmux {

// One listed session. Texts are as tmux and the records hold them; a screen
// cleans them before drawing.
struct ActiveSession {
  std::string name;   // the tmux session name, what an attach targets
  std::string title;  // conversation title; empty without a record
  std::string project;
  std::string branch;
  std::string cli;         // empty means Claude Code
  std::string user;        // empty without a record
  std::string previewURL;  // empty when the branch has no preview site
};

// Every session of the server, in tmux's order (none when there is no server).
std::vector<ActiveSession> ListActiveSessions(const config::Config& cfg);

struct SessionParts {
  std::string project;
  std::string branch;
  std::string cli;
};
// Reads a session name back: conversation suffix dropped, then one tool
// suffix ("-opencode" tested before "-codex"), then the longest project name
// that is the whole rest or its start before a "-"; without one, the split
// at the first "-". Branches keep "-" where they had "/".
SessionParts ParseSessionNameWithProjects(const std::string& name, const std::vector<std::string>& projects);
// The name without a final "-c" + exactly 8 ASCII letters or digits.
std::string StripConversationSuffix(const std::string& name);
// The preview address of the branch: the record of exactly that project and
// branch, else the first record of the project whose branch, "/" read as
// "-", equals it (session names lose the "/"); empty when none.
std::string PreviewForSessionBranch(const config::Config& cfg, const std::string& project, const std::string& branch);

}  // namespace tmux
