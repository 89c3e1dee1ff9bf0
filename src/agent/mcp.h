#pragma once
// Mirroring the MCP servers that developers declare once in Claude Code's
// ~/.claude.json into the Codex configuration (a managed section of
// ~/.codex/config.toml) and the OpenCode configuration (entries of
// ~/.config/opencode/opencode.json, remembered in a side file).
//
// Bearer tokens never go into the Codex file: it names an environment
// variable, and the tokens stay in a process-wide table, guarded by a
// reader-writer lock, that the Codex adapter adds to the agent's environment.
// No token ever appears in an error message. An account without
// ~/.claude.json has nothing to mirror, which is no failure.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The declarations below only name the json type: the full library stays out
// of the many files that include this header through agent/agent.h.
#include <nlohmann/json_fwd.hpp>

#include "platform/error.h"

namespace agent {

inline constexpr std::string_view kCodexSectionStart = "# === korvel-code:mcp-sync ===";
inline constexpr std::string_view kCodexSectionEnd = "# === korvel-code:mcp-sync-end ===";
inline constexpr std::string_view kOpenCodeSchemaURL = "https://opencode.ai/config.json";

// One server entry of ~/.claude.json ("mcpServers").
struct claudeMCPServer {
  std::string type;
  std::string url;
  std::map<std::string, std::string> headers;
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;

  // type "http" or a non-empty url.
  bool remote() const;
};
using claudeConfigMCPRoot = std::map<std::string, claudeMCPServer>;

[[nodiscard]] platform::Status SyncMCPClaudeToCodex();
[[nodiscard]] platform::Status SyncMCPClaudeToOpenCode();
[[nodiscard]] platform::Status syncMCPClaudeToOpenCodePaths(const std::string& claudePath,
                                                            const std::string& openCodePath,
                                                            const std::string& managedPath);

// Claude Code's own lock on a global file: a folder made with mkdir beside
// the path it was given, "<path>.lock". One left by a process that died
// counts as free once it is older than kClaudeLockStale, as Claude Code
// counts it, whatever it is (a folder with files in it, a plain file); a
// live holder keeps it for one write.
inline constexpr std::chrono::seconds kClaudeLockStale{10};
inline constexpr std::chrono::milliseconds kClaudeLockWait{2000};

// Mirrors the team's servers, the top-level "mcpServers" of teamPath
// (~/.claude.json), into a developer's own global file devPath
// (~/.claude-users/<name>/.claude.json), remembering in managedPath which
// entries it wrote and of which state of the team file: a team file
// unchanged since then costs a look at three files and writes nothing.
// Entries it wrote that left the team file go; the developer's other
// entries and every other key stay. An entry it did not write, or wrote and
// the developer changed since, is the developer's: neither replaced nor
// removed, and the team's server of that name is not copied. An entry equal
// to the team's counts as written. devPath is written under Claude Code's
// lock on it and by a rename, never through a link; the link an earlier
// launcher made there to teamPath becomes, once, a copy of the team file. A
// developer file that is not a plain file, or not a JSON object, is left as
// it is with an error, as is everything when the lock stays held `lockWait`.
// A team file with nothing in it changes nothing; no team file at all
// declares no server. Gives what the developer is told of a copy that went
// through all the same: each server of theirs kept over the team's, an
// empty team file.
[[nodiscard]] platform::Result<std::vector<std::string>> syncMCPClaudeToDeveloperPaths(
    const std::string& teamPath, const std::string& devPath, const std::string& managedPath,
    std::chrono::milliseconds lockWait = kClaudeLockWait);

// NAME=token for each entry of the bearer table, in no particular order.
std::vector<std::string> MCPBearerEnv();

// ---- Internal, exposed for tests -------------------------------------------

// Reads the "mcpServers" of ~/.claude.json; errors name keys, never values.
// No file at all (Claude Code never ran for the account) declares no server.
[[nodiscard]] platform::Result<claudeConfigMCPRoot> readClaudeMCPServers(const std::string& claudePath);
// The token of the Authorization header (any letter case), if any.
std::pair<std::string, bool> extractBearer(const std::map<std::string, std::string>& headers);
std::string bearerEnvVarName(std::string_view mcpName);
std::string tomlString(std::string_view text);
std::string tomlSectionName(std::string_view name);
std::string tomlStringArray(const std::vector<std::string>& items);
std::string tomlInlineTable(const std::map<std::string, std::string>& table);
// The managed section for the servers, and the bearer table it implies.
std::string buildCodexSection(const claudeConfigMCPRoot& servers, std::map<std::string, std::string>* bearers);
std::string mergeManagedSection(const std::string& existing, const std::string& managed);
nlohmann::json openCodeMCPServer(const claudeMCPServer& server);
// Two-space indentation, sorted keys, <, > and & escaped, one final newline.
std::string openCodeJSON(const nlohmann::json& value);
// Replaces the bearer table (tests only need it to start from a known state).
void setMCPBearerEnvForTest(std::map<std::string, std::string> table);

}  // namespace agent
