#pragma once
// The pending actions: what the launcher does on the plain terminal once the
// full screen has ended with an action instead of a session (a login the
// onboarding asked for, the tool installer). One row per action: the
// application ends with the action, the entry point runs its row and starts
// the launcher again. The programs are only named here; the entry point
// runs them.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

enum class Pending { ClaudeLogin, CodexLogin, OpenCodeLogin, GHLogin, VercelLogin, ToolInstall, ToolResume };

struct PendingRow {
  Pending action;
  // The window title's mode while the action runs.
  std::string_view title;
  // Printed before the commands; empty for none.
  std::string_view intro;
  // The programs run in turn on the terminal, each with its arguments
  // (read when the action runs: a package may come from the environment).
  std::vector<std::vector<std::string>> (*commands)();
  // Runs the tool installer (Claude Code in the library with the installer's
  // prompt, which greets on its own) instead of commands.
  bool installer = false;
  // Runs Claude Code: ~/.claude is pointed at the developer's own folder
  // first, so a login or a conversation lands in theirs.
  bool claudeDir = false;
  // The launcher's arguments when it starts again.
  std::span<const std::string_view> restart;
};

// The rows, in Pending order.
std::span<const PendingRow> PendingActions();

}  // namespace tui
