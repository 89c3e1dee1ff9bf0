#include "launch/plan.h"

#include <utility>

#include "agent/context.h"
#include "git/git.h"
#include "platform/proc.h"
#include "tmux/tmux.h"

namespace launch {

std::string SessionName(Kind kind, const std::string& project, const std::string& branch, agent::CLI cli,
                        const std::string& conversationID) {
  if (kind == Kind::AskOnly)
    return tmux::SessionName(project, branch, std::string(agent::Name(agent::CLI::Claude))) + "-ask";
  return tmux::SessionNameForConversation(project, branch, std::string(agent::Name(cli)), conversationID);
}

std::string WorkDirForBranch(const std::string& projectDir, const std::string& branch) {
  if (config::IsBaseBranch(branch)) return projectDir;
  return git::WorktreeDir(projectDir, branch);
}

namespace {

Plan base(Kind kind, const config::Account& user, const std::string& project, const std::string& projectDir,
          const std::string& branch, const std::string& workDir, const std::string& color, bool resume, agent::CLI cli,
          const std::string& conversationID, const std::string& conversationTitle) {
  return {.user = user,
          .project = project,
          .projectDir = projectDir,
          .branch = branch,
          .workDir = workDir,
          .kind = kind,
          .cli = cli,
          .conversationID = conversationID,
          .conversationTitle = conversationTitle,
          .resume = resume,
          .color = color,
          .sessionName = SessionName(kind, project, branch, cli, conversationID)};
}

}  // namespace

Plan CodePlan(const config::Account& user, const std::string& project, const std::string& projectDir,
              const std::string& branch, const std::string& workDir, const std::string& color, bool resume,
              agent::CLI cli, const std::string& conversationID, const std::string& conversationTitle) {
  return base(Kind::Code, user, project, projectDir, branch, workDir, color, resume, cli, conversationID,
              conversationTitle);
}

Plan AskOnlyPlan(const config::Account& user, const std::string& project, const std::string& projectDir,
                 const std::string& branch, const std::string& workDir, const std::string& color) {
  return base(Kind::AskOnly, user, project, projectDir, branch, workDir, color, false, agent::CLI::Claude, "", "");
}

Plan AutomatorPlan(const config::Account& user, const std::string& workspace, const std::string& workDir,
                   const std::string& color, bool resume, agent::CLI cli, const std::string& conversationID,
                   const std::string& conversationTitle) {
  return base(Kind::Automator, user, workspace, workDir, "automator", workDir, color, resume, cli, conversationID,
              conversationTitle);
}

namespace {

// The plan as the agent module takes it.
agent::LaunchOpts agentOpts(const Plan& plan) {
  agent::LaunchOpts opts;
  opts.User = plan.user;
  opts.Project = plan.project;
  opts.Branch = plan.branch;
  opts.WorkDir = plan.workDir;
  opts.Resume = plan.resume;
  opts.AskOnly = plan.kind == Kind::AskOnly;
  opts.Automator = plan.kind == Kind::Automator;
  opts.CLI = plan.cli;
  opts.ConversationID = plan.conversationID;
  opts.ConversationTitle = plan.conversationTitle;
  if (plan.scheduled) opts.ScheduledActionID = plan.scheduled->ActionID;
  opts.BaseSkills = plan.baseSkills;
  return opts;
}

}  // namespace

std::string OpenCodeAuthPackage() {
  std::string v = platform::proc::Getenv("KVX_OPENCODE_AUTH_PACKAGE");
  return v.empty() ? "opencode-openai-codex-auth@4.4.0" : v;
}

std::vector<std::string> SessionSettings() {
  std::vector<std::string> env = {"ZOR_PREVIEW_DOMAIN=" + config::Domain(),
                                  "ZOR_WEB_TERMINAL_HOST=" + agent::WebTerminalHost(),
                                  "KVX_OPENCODE_AUTH_PACKAGE=" + OpenCodeAuthPackage()};
  // Without a value the session loop's own default is the launcher's too.
  if (std::string dir = platform::proc::Getenv("ZOR_WEB_TERMINAL_TARGET_DIR"); !dir.empty())
    env.push_back("ZOR_WEB_TERMINAL_TARGET_DIR=" + dir);
  // The launcher that "Changer de branche" starts inside the session finds
  // its developer by this address; the server's own value is whoever
  // started it. Empty stays empty: better no remembered account than another's.
  env.push_back("SSH_CLIENT=" + platform::proc::Getenv("SSH_CLIENT"));
  // That launcher also records which session its web terminal shows: the
  // terminal is this launcher's, not the server's. Empty means none.
  for (const char* name : {"ZOR_WEB_TERMINAL", "ZOR_WEB_TERMINAL_ID"})
    env.push_back(std::string(name) + "=" + platform::proc::Getenv(name));
  return env;
}

namespace {

// The plan's options for its session loop, without the base skills when,
// with them, tmux would be sent more than its command budget to open the
// session: the loop then reads them from the settings itself, as it does on
// later runs. Measured on the words tmux is handed.
agent::LaunchOpts sessionLoopOpts(const Plan& plan) {
  agent::LaunchOpts opts = agentOpts(plan);
  if (opts.BaseSkills && tmux::CreateSessionBytes(plan.sessionName, agent::BuildSessionLoopArgv(opts), plan.workDir,
                                                  SessionSettings()) > tmux::kCommandBudget)
    opts.BaseSkills.reset();
  return opts;
}

}  // namespace

std::string SessionLoopCommand(const Plan& plan) { return agent::BuildSessionLoopCommand(sessionLoopOpts(plan)); }

std::vector<std::string> SessionLoopArgv(const Plan& plan) {
  return agent::BuildSessionLoopArgv(sessionLoopOpts(plan));
}

platform::Status RunAgent(const Plan& plan, std::vector<std::string> env) {
  agent::LaunchOpts opts = agentOpts(plan);
  opts.Env = std::move(env);
  switch (plan.cli) {
    case agent::CLI::Codex: return agent::RunCodex(opts);
    case agent::CLI::OpenCode: return agent::RunOpenCode(opts);
    case agent::CLI::Claude: break;
  }
  return agent::RunClaude(opts);
}

}  // namespace launch
