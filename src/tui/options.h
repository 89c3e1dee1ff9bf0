#pragma once
// Start options of the full-screen application and its result for the entry point.
#include <string>
#include <vector>

#include "platform/error.h"

namespace tui {

struct Options {
  std::string DirectProject;
  std::string DirectBranch;
  bool Resume = false;
  bool Tools = false;
  bool Tutorial = false;
  bool Onboard = false;
  // The configuration came without the conversation history: the application
  // reads it after its first frame, and what needs it waits for it.
  bool ReadHistory = false;
};

// The positional words of the command line: "tuto", "tools" and "resume"
// select a start screen; any other first word names a project and the second a branch.
Options ParseArgs(const std::vector<std::string>& words);

// The application's result: the tmux session to attach to, or a pending-action word.
struct LaunchInfo {
  std::string SessionName;
  // SessionName is a tmux session the application chose (launched or picked
  // from the list), whatever it looks like: never a pending-action word.
  bool Reattach = false;
};

}  // namespace tui
