#pragma once
// The process's one registry of background tasks: work that may run past the
// end of the message loop (the typing into a fresh agent session, the
// proxy's reload after a site change). The process waits for them, within a
// bound, before it ends, so their work is not cut short.
#include <chrono>
#include <functional>

namespace platform::background {

// Runs the task on its own thread; false when no thread could be started
// (the task did not run). A task that throws is logged in the debug log.
bool Start(std::function<void()> task);

// Waits until every task has ended or `bound` has passed; true when none is left.
bool Wait(std::chrono::milliseconds bound);

// Waits, without bound, until every task has ended.
void WaitAll();

// How long the entry point's hand-off waits for them at most: after an
// attach, which the developer has just left and whose shell waits meanwhile,
// a few seconds; after a switch inside tmux, which returns at once, as long
// as the typing into the new session may wait for its agent to read keys.
inline constexpr std::chrono::milliseconds kGrace{8000};
inline constexpr std::chrono::milliseconds kSwitchGrace{70000};

}  // namespace platform::background
