#pragma once
// Starting the three agent command-line tools (Claude Code, Codex, OpenCode)
// in the foreground of the terminal with the developer's git identity and SSH
// key, and the command line with which tmux starts a session loop.
//
// Everything written into a work folder or an agent's own configuration
// before a start lives in the sibling headers, included here for callers
// that want the whole module.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cli.h"
#include "agent/context.h"
#include "agent/mcp.h"
#include "agent/preview_env.h"
#include "agent/skills.h"
#include "config/config.h"
#include "platform/error.h"

namespace agent {

// One agent run, or one session-loop command line.
struct LaunchOpts {
  config::Account User;
  std::string Project;
  std::string Branch;
  std::string WorkDir;
  bool Resume = false;
  bool AskOnly = false;
  bool Automator = false;
  ::agent::CLI CLI = ::agent::CLI::Claude;
  std::string ConversationID;
  std::string ConversationTitle;
  // A scheduled action's session: the loop describes that action in the
  // context block, as the run that opened the session did.
  std::string ScheduledActionID;
  // The project's base skills as the launcher knew them, for the loop's
  // first run: its start then reads no history. None: the loop reads them.
  std::optional<std::vector<std::string>> BaseSkills;
  // NAME=VALUE entries for the agent process alone (the developer's GitHub
  // token): never in the session-loop command, nor in tmux's environment.
  std::vector<std::string> Env;
};

// Tool patterns of read-only Claude Code sessions: seven tools, then git and
// gh commands that only read.
inline constexpr std::array<std::string_view, 42> AskOnlyAllowedTools = {
    "Read",
    "Grep",
    "Glob",
    "WebSearch",
    "WebFetch",
    "Task",
    "TodoWrite",
    "Bash(git log:*)",
    "Bash(git show:*)",
    "Bash(git diff:*)",
    "Bash(git status:*)",
    "Bash(git blame:*)",
    "Bash(git branch --list:*)",
    "Bash(git branch -a:*)",
    "Bash(git branch -r:*)",
    "Bash(git branch --show-current)",
    "Bash(git ls-files:*)",
    "Bash(git grep:*)",
    "Bash(git remote -v)",
    "Bash(git remote show:*)",
    "Bash(git describe:*)",
    "Bash(git rev-parse:*)",
    "Bash(git rev-list:*)",
    "Bash(git tag --list:*)",
    "Bash(git stash list:*)",
    "Bash(git shortlog:*)",
    "Bash(git reflog:*)",
    "Bash(gh pr view:*)",
    "Bash(gh pr list:*)",
    "Bash(gh pr diff:*)",
    "Bash(gh pr checks:*)",
    "Bash(gh pr status:*)",
    "Bash(gh issue view:*)",
    "Bash(gh issue list:*)",
    "Bash(gh issue status:*)",
    "Bash(gh run view:*)",
    "Bash(gh run list:*)",
    "Bash(gh run view --log:*)",
    "Bash(gh release view:*)",
    "Bash(gh release list:*)",
    "Bash(gh repo view:*)",
    "Bash(gh auth status:*)",
};

// The line tmux gives to a shell to start the session loop:
//   <BaseDir>/kvx --session-loop --user U --project P --branch B --workdir W --cli C
//   [--ask-only] [--automator] [--initial-resume] [--conversation-id ID] [--conversation-title 'T']
// Branch names come from a shared remote and names from users, so every value
// that is not a plain word is shell-quoted; the title always is.
std::string BuildSessionLoopCommand(const LaunchOpts& opts);
// The same command as the program and its arguments, each value as it is:
// the words a shell makes of BuildSessionLoopCommand, for tmux to start the
// session loop without a shell.
std::vector<std::string> BuildSessionLoopArgv(const LaunchOpts& opts);

// The process environment in its order, followed by GIT_SSH_COMMAND and the
// git author and committer identity of the account (the last entry of a name wins).
std::vector<std::string> BuildEnv(const config::Account& user);

// Each adapter runs its agent in WorkDir on the terminal and waits for it.
// The error is the start failure or the non-zero exit.
[[nodiscard]] platform::Status RunClaude(const LaunchOpts& opts);
[[nodiscard]] platform::Status RunCodex(const LaunchOpts& opts);
[[nodiscard]] platform::Status RunOpenCode(const LaunchOpts& opts);

// The command of an unattended run that prints the agent's work as it goes:
//   codex     exec --json --dangerously-bypass-approvals-and-sandbox --cd DIR
//             [--skip-git-repo-check outside a repository] PROMPT
//   opencode  run PROMPT
//   claude    -p --dangerously-skip-permissions --output-format stream-json PROMPT
// A prompt starting with "-" follows "--", so it is never read as an option.
std::vector<std::string> UnattendedArgv(CLI cli, const std::string& workDir, const std::string& prompt,
                                        bool outsideRepository);

// Installs a work folder's npm dependencies when it has package.json and no
// node_modules: `npm ci --silent` with a lock file, `npm install --silent` without.
[[nodiscard]] platform::Status NpmInstall(const std::string& workDir);

// ---- Internal, exposed for tests -------------------------------------------

// 'text' with every ' written as '\''.
std::string shellQuote(std::string_view text);
// A plain word (non-empty; letters, digits and _ . / : @ % + = , -) as is,
// anything else shell-quoted.
std::string shellWord(std::string_view text);
// The 42 patterns joined with single blanks.
std::string askOnlyToolsArg();

}  // namespace agent
