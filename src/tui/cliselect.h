#pragma once
// The agent CLI choice: three option cards (OpenCode, Claude Code, Codex CLI)
// under the project and branch the session is for. The screen reads nothing
// and runs nothing; it answers with cliChosenMsg or goBackMsg.
#include <array>
#include <string>
#include <string_view>

#include "agent/cli.h"
#include "config/config.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

// One card of the choice; its index in cliCards is the cursor that selects it.
struct cliCard {
  std::string_view emoji;
  std::string_view desc;
  agent::CLI cli;
};

extern const std::array<cliCard, 3> cliCards;

struct cliSelectModel {
  // Shown in the header line ("automator" as branch for a workspace).
  std::string project;
  std::string branch;
  // 0 OpenCode, 1 Claude Code, 2 Codex CLI.
  int cursor = 0;

  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
};

// Always starts on OpenCode: the screen never remembers an earlier choice.
cliSelectModel newCLISelect(const std::string& project, const std::string& branch);

}  // namespace tui
