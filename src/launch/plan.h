#pragma once
// What a launch is about, decided once on the screens and carried unchanged
// to the launch steps, to the session-loop command and, through that command,
// to the session loop. Every rule that names a launch (its tmux session,
// its work folder) is here, once.
#include <optional>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/cli.h"
#include "agent/context.h"
#include "config/config.h"
#include "platform/error.h"
#include "theme/grades.h"

namespace launch {

enum class Kind {
  Code,
  // A read-only question-and-answer session with Claude Code on a branch.
  AskOnly,
  // An automator workspace: branch "automator", work folder = workspace folder.
  Automator,
};

struct Plan {
  config::Account user;
  // Project name, or automator workspace name.
  std::string project;
  // The repository folder; the workspace folder for an automator launch.
  std::string projectDir;
  // "automator" for an automator launch.
  std::string branch;
  // Where the agent works; kept even when the worktree step fails.
  std::string workDir;
  Kind kind = Kind::Code;
  // Always Claude Code for ask-only.
  agent::CLI cli = agent::CLI::Claude;
  // Empty for ask-only.
  std::string conversationID;
  std::string conversationTitle;
  bool resume = false;
  // The session colour typed into a fresh Claude Code session.
  std::string color;
  std::string sessionName;
  // A scheduled action's run: its description goes into the context block,
  // and an action whose author has no account left runs without identity.
  std::optional<agent::ScheduledActionContext> scheduled;
  bool anonymous = false;
  // The project's base skills as the launch read them, handed to the session
  // loop for its first run; none when the loop is to read them itself.
  std::optional<std::vector<std::string>> baseSkills;
  // The grade icons and labels the screens knew when the launch was chosen,
  // for the tmux status bar; the session loop is not given them.
  theme::GradeTables grades;
};

// The tmux session of a launch: project-branch (the branch as a folder
// name), "-codex"/"-opencode" for those agents, the conversation's random
// part as "-c…", and for a question-and-answer session "-ask" instead.
std::string SessionName(Kind kind, const std::string& project, const std::string& branch, agent::CLI cli,
                        const std::string& conversationID);

// The work folder of a branch: the project folder for a base branch, else
// the branch's worktree folder (not created here).
std::string WorkDirForBranch(const std::string& projectDir, const std::string& branch);

Plan CodePlan(const config::Account& user, const std::string& project, const std::string& projectDir,
              const std::string& branch, const std::string& workDir, const std::string& color, bool resume,
              agent::CLI cli, const std::string& conversationID, const std::string& conversationTitle);
// Always Claude Code, never resumed, no conversation.
Plan AskOnlyPlan(const config::Account& user, const std::string& project, const std::string& projectDir,
                 const std::string& branch, const std::string& workDir, const std::string& color);
Plan AutomatorPlan(const config::Account& user, const std::string& workspace, const std::string& workDir,
                   const std::string& color, bool resume, agent::CLI cli, const std::string& conversationID,
                   const std::string& conversationTitle);

// The settings the session loop and the agents read from the environment,
// as this process resolved them ("NAME=VALUE"): a tmux server started by
// someone else gives a new session its own environment, not the launcher's.
std::vector<std::string> SessionSettings();

// The package npx installs for the OpenCode login: $KVX_OPENCODE_AUTH_PACKAGE,
// else the pinned default, so no unreviewed latest release runs unasked.
std::string OpenCodeAuthPackage();

// The program and arguments the launch's tmux session starts, without a
// shell between tmux and them: the session loop with the plan; without its
// base skills when, with them, tmux would be sent more than its command
// budget to open the session.
std::vector<std::string> SessionLoopArgv(const Plan& plan);
// The same words as one shell-quoted line, for the debug log.
std::string SessionLoopCommand(const Plan& plan);
// The session loop's run of the plan's agent: in the foreground of the
// terminal, in the work folder, with the account's identity; waits for it.
// The error is the start failure or the non-zero exit. `env`: NAME=VALUE
// entries for the agent process alone (the developer's GitHub token), which
// the plan never carries, so no command line or log holds them.
[[nodiscard]] platform::Status RunAgent(const Plan& plan, std::vector<std::string> env = {});

}  // namespace launch
