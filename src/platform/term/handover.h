#pragma once
// The terminal handed to a program that takes it over whole (a tmux client)
// for as long as it runs, by a process that may be ended meanwhile.
#include <chrono>

#include "platform/error.h"
#include "platform/proc.h"

namespace platform::term {

// Runs `command` as an interactive child on this process's terminal. A
// SIGTERM or SIGHUP meanwhile ends the child with this process, which would
// otherwise leave it reading the keyboard of the shell that comes back: the
// signal is handed on to the child, which is given `grace` to end and
// killed past it, the terminal is given back as it was before the child,
// and this process then ends by that signal: the call does not return.
// SIGINT and SIGQUIT are the child's alone while it runs. A termination
// signal ignored at start stays ignored; while a full-screen program runs
// the child is run plainly.
[[nodiscard]] Result<proc::Outcome> RunHandedOver(proc::Command command, std::chrono::milliseconds grace);

}  // namespace platform::term
