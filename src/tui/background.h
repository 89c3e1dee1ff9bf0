#pragma once
// Background tasks of the launcher that run past the end of the message loop
// (the typing into a fresh Claude Code session). The process waits for them,
// within a bound, before it ends, so their work is not cut short.
#include <chrono>
#include <functional>

namespace tui {

// Runs the task on its own thread.
void startBackground(std::function<void()> task);

// Waits until every background task has ended or `bound` has passed; true
// when none is left.
bool WaitBackground(std::chrono::milliseconds bound);

// How long the entry point's hand-off waits for them at most.
inline constexpr std::chrono::milliseconds kBackgroundGrace{8000};

}  // namespace tui
