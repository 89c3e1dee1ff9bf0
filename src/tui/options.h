#pragma once
// Start options of the full-screen application and its result for the entry point.
#include <string>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "tui/pendingactions.h"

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
  // The tmux session the previous run chose, which ended before the attach:
  // said on the first page shown, until another page replaces it.
  std::string SessionEnded;
};

// The positional words of the command line: "tuto", "tools" and "resume"
// select a start screen; any other first word names a project and the second a branch.
Options ParseArgs(const std::vector<std::string>& words);

// The application's result, one of:
// - a tmux session it chose (launched or picked from the list), attached
//   whatever its name looks like;
struct AttachSession {
  std::string name;
  // The start words that lead back to the page the session was chosen from
  // (ParseArgs), should it end before the attach.
  std::vector<std::string> back;
  bool operator==(const AttachSession&) const = default;
};
// - a pending action to run on the plain terminal, with, for the
//   installer's resume, the installer conversation to resume, and the
//   account identified in the run, for whom the action runs (empty when
//   none was).
struct RunPending {
  Pending action = Pending::ToolInstall;
  std::string sessionID;
  std::string user;
  bool operator==(const RunPending&) const = default;
};
using Outcome = std::variant<AttachSession, RunPending>;

}  // namespace tui
