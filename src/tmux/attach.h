#pragma once
// Handing the terminal to a tmux session at the end of the launcher.
#include <string>

#include "platform/error.h"

namespace tmux {

// switch-client inside tmux (after recording the session for a web
// terminal), attach-session outside. Then waits, within a bound, for the
// process's background tasks (the typing into that session) to end: a few
// seconds after an attach, about a minute after a switch.
// A SIGTERM or SIGHUP during the attach ends the client too, within a
// couple of seconds, gives the terminal back and ends the process by it.
[[nodiscard]] platform::Status Attach(const std::string& sessionName);

}  // namespace tmux
