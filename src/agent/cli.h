#pragma once
// The agent tools a session can run, one row each.
#include <array>
#include <cstddef>
#include <string_view>

namespace agent {

enum class CLI { Claude, Codex, OpenCode };

struct CLIRow {
  CLI cli;
  // The tool's name as stored (sessions.json, scheduled actions), on the
  // session loop's command line and in its tmux session's name.
  std::string_view name;
  // The program started.
  std::string_view command;
  // As the screens name the tool.
  std::string_view label;
  // The context block's file in the work folder.
  std::string_view contextFile;
};

inline constexpr std::array<CLIRow, 3> kCLIRows = {{
    {CLI::Claude, "claude", "claude", "Claude Code", "CLAUDE.md"},
    {CLI::Codex, "codex", "codex", "Codex CLI", "AGENTS.md"},
    {CLI::OpenCode, "opencode", "opencode", "OpenCode", "AGENTS.md"},
}};

constexpr bool inCLIOrder() {
  for (std::size_t i = 0; i < kCLIRows.size(); ++i)
    if (static_cast<std::size_t>(kCLIRows[i].cli) != i) return false;
  return true;
}
static_assert(inCLIOrder(), "one row per agent tool, in CLI order");

constexpr const CLIRow& Row(CLI cli) { return kCLIRows[static_cast<std::size_t>(cli)]; }
constexpr std::string_view Name(CLI cli) { return Row(cli).name; }

// A tool's name read from a stored file or a flag: exactly "codex" or
// "opencode" select those tools; any other text (empty, unknown, another
// case) is Claude Code, as such a file has always been read.
constexpr CLI ParseCLI(std::string_view name) {
  for (const CLIRow& row : kCLIRows)
    if (row.name == name) return row.cli;
  return CLI::Claude;
}

}  // namespace agent
