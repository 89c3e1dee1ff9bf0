#include "tui/launching.h"

#include <utility>

#include "platform/term/term.h"
#include "tmux/tmux.h"
#include "tui/dbg.h"

namespace tui {

namespace term = platform::term;

namespace {

std::string contextLabel(const agent::CLI& cli) {
  if (cli == agent::kCodex || cli == agent::kOpenCode) return "AGENTS.md + session tmux";
  return "CLAUDE.md + session tmux";
}

std::string agentLabel(const agent::CLI& cli) {
  if (cli == agent::kCodex) return "Codex CLI demarre...";
  if (cli == agent::kOpenCode) return "OpenCode demarre...";
  return "Claude Code demarre...";
}

std::vector<launchStep> rows(std::initializer_list<std::string> labels) {
  std::vector<launchStep> out;
  for (const auto& l : labels) out.push_back(launchStep{l, false, std::nullopt});
  return out;
}

launchingModel base(ConfigPtr cfg, const config::Account& user, const std::string& project,
                    const std::string& projectDir, const std::string& branch, const std::string& workDir,
                    const std::string& color, bool resume, const agent::CLI& cli, const std::string& conversationID,
                    const std::string& conversationTitle) {
  launchingModel m;
  m.cfg = cfg ? std::move(cfg) : std::make_shared<config::Config>();
  m.currentUser = user;
  m.project = project;
  m.projectDir = projectDir;
  m.branch = branch;
  m.workDir = workDir;
  m.color = color;
  m.resume = resume;
  m.cli = cli.empty() ? agent::kClaude : cli;
  m.conversationID = conversationID;
  m.conversationTitle = conversationTitle;
  return m;
}

}  // namespace

launchingModel newLaunching(ConfigPtr cfg, const config::Account& user, const std::string& project,
                            const std::string& projectDir, const std::string& branch, const std::string& workDir,
                            const std::string& color, bool resume, const agent::CLI& cli,
                            const std::string& conversationID, const std::string& conversationTitle) {
  launchingModel m = base(std::move(cfg), user, project, projectDir, branch, workDir, color, resume, cli,
                          conversationID, conversationTitle);
  m.steps = rows({"Worktree", "npm install", "Preview HTTPS", contextLabel(m.cli), agentLabel(m.cli)});
  m.sessionName = tmux::SessionNameForConversation(project, branch, m.cli.String(), conversationID);
  dbg("launching: user={} project={} branch={} workDir={} cli={} conversation={} session={}", user.name, project,
      branch, workDir, m.cli.String(), conversationID, m.sessionName);
  return m;
}

launchingModel newLaunchingAskOnly(ConfigPtr cfg, const config::Account& user, const std::string& project,
                                   const std::string& projectDir, const std::string& branch, const std::string& workDir,
                                   const std::string& color) {
  launchingModel m =
      base(std::move(cfg), user, project, projectDir, branch, workDir, color, false, agent::kClaude, "", "");
  m.askOnly = true;
  m.steps = rows({"CLAUDE.md (read-only)", "tmux session Q&A", "Claude (Read-only mode) demarre..."});
  m.sessionName = tmux::SessionName(project, branch, agent::kClaude.String()) + "-ask";
  dbg("launching(ask-only): user={} project={} branch={} workDir={} session={}", user.name, project, branch, workDir,
      m.sessionName);
  return m;
}

launchingModel newLaunchingAutomator(ConfigPtr cfg, const config::Account& user, const std::string& project,
                                     const std::string& workDir, const std::string& color, bool resume,
                                     const agent::CLI& cli, const std::string& conversationID,
                                     const std::string& conversationTitle) {
  launchingModel m = base(std::move(cfg), user, project, workDir, "automator", workDir, color, resume, cli,
                          conversationID, conversationTitle);
  m.automator = true;
  m.steps = rows({"Workspace", contextLabel(m.cli), agentLabel(m.cli)});
  m.sessionName = tmux::SessionNameForConversation(project, "automator", m.cli.String(), conversationID);
  dbg("launching(automator): user={} project={} workDir={} cli={} conversation={} session={}", user.name, project,
      workDir, m.cli.String(), conversationID, m.sessionName);
  return m;
}

Cmd launchingModel::init() const { return runStep(0); }

bool launchingModel::fatalStep(int step) const {
  if (askOnly || automator) return step == 1;
  return step == 3;
}

Cmd launchingModel::update(const Msg& msg) {
  const launchStepMsg* r = msg.as<launchStepMsg>();
  if (const auto* outcome = msg.as<launchStepOutcomeMsg>()) {
    if (cfg) {
      if (outcome->previews) cfg->Previews = *outcome->previews;
      if (outcome->sessions) cfg->Sessions = *outcome->sessions;
    }
    r = &outcome->result;
  }
  if (r == nullptr || r->step < 0) return {};

  const int n = static_cast<int>(steps.size());
  const bool failed = !r->err.has_value();
  launchStep* row = r->step < n ? &steps[static_cast<size_t>(r->step)] : nullptr;
  if (row != nullptr) {
    row->done = r->done;
    row->err = failed ? std::optional<platform::Error>(r->err.error()) : std::nullopt;
  }
  if (failed) {
    // Without its tmux session there is nothing to attach to: the page stays
    // on the failed row and the launch goes no further.
    if (fatalStep(r->step)) return {};
    dbg("launch step {}: error (non-fatal, continuing): {}", r->step, r->err.error().message);
    if (row != nullptr) row->done = true;
  }

  currentStep = r->step + 1;
  if (currentStep < n) return runStep(currentStep);
  return term::Tick(kLaunchExecDelay, [name = sessionName](platform::TimePoint) -> Msg { return execTmuxMsg{name}; });
}

Cmd launchingModel::runStep(int step) const {
  if (step < 0 || step >= static_cast<int>(steps.size())) return {};
  if (automator) return runStepAutomator(step);
  if (askOnly) return runStepAskOnly(step);
  return runStepCode(step);
}

}  // namespace tui
