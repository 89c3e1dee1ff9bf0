#pragma once
// Claude Code's folder on a Unix account shared by a team: each developer
// has their own, ~/.claude-users/<name>, and ~/.claude links to the folder
// of the developer whose session loop switched last. A real folder at
// ~/.claude (one made before the launcher managed it) is left alone: it
// holds someone's logins and conversations.
//
// The link alone cannot keep a running Claude Code in its developer's folder:
// Claude Code follows ~/.claude at every write, and a colleague's launch may
// move it meanwhile. So each Claude Code started for a developer is also told
// its folder (CLAUDE_CONFIG_DIR); it then keeps its global file there too,
// which is a link back to ~/.claude.json, where the team's MCP servers and
// shared settings stay one file.
#include <optional>
#include <string>
#include <vector>

namespace agent {

// Whether an account name can name a folder under the home folder: not
// empty, not "." or "..", no "/" (nor NUL).
bool ValidAccountFolderName(const std::string& name);

// Points ~/.claude at the developer's own folder (made 0700 when missing),
// unless a real folder stands there. Gives ~/.claude's path. Failures are
// ignored: the agent then runs with whatever ~/.claude is.
std::string SwitchClaudeDir(const std::string& accountName);

// The same, only while nothing exists at ~/.claude yet: for whoever writes
// under ~/.claude before any session loop switched, so that it is not born
// a real folder that no switch would ever change again.
void ClaimClaudeDir(const std::string& accountName);

// What pointing ~/.claude at a developer's folder found there.
enum class ClaudeDirPoint {
  // ~/.claude now links to the developer's own folder.
  Own,
  // A real folder stands at ~/.claude: Claude Code made it before any link,
  // and every developer shares it; it was left alone.
  Shared,
  // Neither: a plain file, an account name that cannot be a folder, or a
  // failed call; nothing was changed.
  Untouched,
};

// For what reads or runs Claude Code for a developer outside a session loop
// (a login, the tool installer, the onboarding checks, the installer's
// archives): points ~/.claude at the developer's own folder, made when
// missing, switched from a colleague's, so that what Claude Code writes
// lands in that developer's folder. Never replaces a real folder or a file.
ClaudeDirPoint PointClaudeDir(const std::string& accountName);

// The folder a Claude Code started for the developer is told to keep to:
// ~/.claude-users/<name>, made when missing, with .claude.json in it linking
// to ~/.claude.json when nothing stands at that name (anything there is left
// alone). None while ~/.claude is a real folder (the team shares it, and
// Claude Code is left to find it), or for a name that cannot be a folder or
// a developer folder that is not a folder of its own (a link).
std::optional<std::string> ClaudeConfigDir(const std::string& accountName);

// The environment entries of a Claude Code process started for the
// developer: "CLAUDE_CONFIG_DIR=" and the folder above, or none.
std::vector<std::string> ClaudeEnv(const std::string& accountName);

}  // namespace agent
