#pragma once
// Handing the terminal to a tmux session at the end of the launcher.
#include <string>

#include "platform/error.h"

namespace tmux {

// switch-client inside tmux (after recording the session for a web
// terminal), attach-session outside. Then waits, within a few seconds, for
// the process's background tasks (the typing into that session) to end.
[[nodiscard]] platform::Status Attach(const std::string& sessionName);

}  // namespace tmux
