#pragma once
// Test runs of scheduled actions started by this process (the launcher's
// scheduled actions screen). Each runs as a task of the process's background
// registry, not on the caller's thread: when the launcher ends, it stops
// them and waits for their runs to close, instead of leaving a half-written
// run and its lock behind.
#include <chrono>
#include <string>

#include "scheduled/runner.h"

namespace scheduled {

// Runs the action `id` as stored now (RunActionByID) as a background task
// and waits for its result. Refused, with an error, once StopTestRuns was called.
RunResult RunTest(const std::string& id);

// Ends every test run of this process (their agents get SIGTERM, their runs
// close as "error" and release their locks) and refuses new ones; true when
// one was running. The caller then waits for the background tasks within
// kTestRunStop.
bool StopTestRuns();

// Tests only: takes a StopTestRuns back, so that later tests of the same
// program may start test runs again.
void ReopenTestRunsForTest();

// The runner gives an agent 10 s between SIGTERM and SIGKILL; the run then
// still writes its record.
inline constexpr std::chrono::milliseconds kTestRunStop{15000};

}  // namespace scheduled
