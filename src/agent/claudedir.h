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
// ~/.claude-users/<name>/.claude.json, a file of that developer's own: Claude
// Code locks it with a folder beside the path it was given, so a file shared
// through links by several developers would lose their writes to each other.
// The team's MCP servers stay declared once, in ~/.claude.json, and are
// copied into each developer's file before each start.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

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

// Hears what kept the developer's global file from being brought up to date.
using ClaudeFileWarn = std::function<void(const platform::Error&)>;
// Hears, one line each, what a copy that went through still has to tell the
// developer (a server of theirs kept over the team's, an empty team file).
using ClaudeFileNote = std::function<void(const std::string&)>;

// The "warn:" line (no line break) a start shows for a copy that failed.
std::string ClaudeFileFailureLine(const std::string& accountName, const platform::Error& e);

// The folder a Claude Code started for the developer is told to keep to:
// ~/.claude-users/<name>, made when missing, its global file brought up to
// date with the team's MCP servers first (SyncClaudeGlobalFile; a failure
// goes to `warn`, what the copy says to `note`, and the folder is given all
// the same). None while ~/.claude is a real folder (the team shares it, and
// Claude Code is left to find it), or for a name that cannot be a folder or a
// developer folder that is not a folder of its own (a link).
std::optional<std::string> ClaudeConfigDir(const std::string& accountName, const ClaudeFileWarn& warn = {},
                                           const ClaudeFileNote& note = {});

// The environment entries of a Claude Code process started for the
// developer: "CLAUDE_CONFIG_DIR=" and the folder above, or none.
std::vector<std::string> ClaudeEnv(const std::string& accountName, const ClaudeFileWarn& warn = {},
                                   const ClaudeFileNote& note = {});

// Copies the top-level "mcpServers" of ~/.claude.json into the developer's
// ~/.claude-users/<name>/.claude.json (agent::syncMCPClaudeToDeveloperPaths),
// the link an earlier launcher left there becoming a copy of the team file;
// gives what the copy has to tell the developer. Nothing to do while
// ~/.claude is a real folder or for a name that cannot be a folder.
[[nodiscard]] platform::Result<std::vector<std::string>> SyncClaudeGlobalFile(const std::string& accountName);

// Where the developer's Claude Code reads its folder, by a path that no
// colleague's launch moves: ~/.claude-users/<name> (made when missing), or
// ~/.claude itself while that is a real folder, for no account, or when the
// developer's folder cannot be used.
std::string ClaudeFolderOf(const std::string& accountName);

}  // namespace agent
