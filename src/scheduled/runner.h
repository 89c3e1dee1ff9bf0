#pragma once
// Running one scheduled action once: check it, hold its lock, prepare its
// work folder (an automation worktree of the project on the branch
// "automation/" + slug, or the automator workspace), prepare the agent as
// for an interactive session, then either run the agent unattended with its
// output streamed to disk and the resulting changes kept as a patch, or type
// the prompt into a tmux session running the session loop once its agent
// shows in the pane. Every run that
// gets past the check is recorded once in the run log and in the action.
#include <chrono>
#include <optional>
#include <string>

#include "agent/context.h"
#include "config/config.h"
#include "platform/context.h"
#include "scheduled/scheduled.h"

namespace scheduled {

// A run's record and, for a run that failed (or an action that could not
// run at all), its error. A skipped run has no error. A run whose record
// could not be written to the run log or into the action has one, whatever
// its status: the record's error then ends with what was not kept.
struct RunResult {
  RunRecord record;
  std::optional<platform::Error> error;
};

// The whole run. When `ctx` ends, the agent's process group gets SIGTERM,
// then SIGKILL after 10 s, and the run closes as "error" with ctx.Err().
// `user` may be null (no account on the server).
RunResult RunAction(const platform::Context& ctx, const Action& action, const config::Account* user);
// Looks the action up, loads the configuration and picks its account, then
// RunAction. A screen calls it off its loop; cancelling `ctx` stops the run.
RunResult RunActionByID(const platform::Context& ctx, const std::string& id);

// How long an interactive run lets a session it made start before it looks
// at its pane, then how long it waits for the agent to show there (the
// prompt is typed only into a running agent).
struct SessionWaits {
  std::chrono::milliseconds start{5000};
  std::chrono::milliseconds agentStart{25000};
};
void SetSessionWaitsForTest(const SessionWaits& waits);

// The action as its agent's context block describes it, run in `workDir`.
agent::ScheduledActionContext AgentContext(const Action& action, const std::string& workDir);

// The account that runs an action: its creator's, else the first one.
std::optional<config::Account> findUserForAction(const config::Config& cfg, const Action& action);

// ---- Names derived from an action (exposed for the screen and tests) ----------

// The id's ASCII letters and digits, lower-cased; "run" when none.
std::string safeShort(const std::string& id);
// "automation/" + slug.
std::string automationBranch(const Action& action);
// config::WorktreesDir(project) / ("automation-" + slug).
std::string automationWorktreeDir(const Action& action);
// "scheduled-" + slug + "-" + action key.
std::string interactiveSessionName(const Action& action);
// The folder of the per-action locks: config::ConfigDir() / "scheduled-locks",
// created 0700 and used only while it is this user's alone.
std::string lockDir();
// lockDir() / ("zor-scheduled-" + action key + ".lock").
std::string lockPath(const std::string& actionID);
// config::ConfigDir() / "scheduled-action-runs" / action key / run id.
std::string runArtifactsDir(const std::string& actionID, const std::string& runID);

}  // namespace scheduled
