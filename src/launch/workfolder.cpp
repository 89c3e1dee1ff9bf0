#include "launch/workfolder.h"

#include "agent/claudedir.h"
#include "agent/context.h"
#include "agent/mcp.h"
#include "agent/preview_env.h"
#include "agent/skills.h"
#include "preview/preview.h"

namespace launch {

namespace {

[[nodiscard]] platform::Status checked(Part part, platform::Status status, const PartFailed& failed) {
  if (!status && failed) failed(part, status.error());
  return status;
}

const std::vector<std::string>* baseSkillsOf(const Plan& plan) { return plan.baseSkills ? &*plan.baseSkills : nullptr; }

[[nodiscard]] platform::Status context(const Plan& plan, const config::PreviewsFile& previews,
                                       const PartFailed& failed) {
  if (plan.scheduled) {
    return agent::InjectScheduledActionContext(plan.workDir, plan.anonymous ? nullptr : &plan.user, plan.project,
                                               plan.branch, plan.kind == Kind::Automator, plan.cli, *plan.scheduled);
  }
  switch (plan.kind) {
    case Kind::AskOnly: return agent::InjectAskOnlyContext(plan.workDir, plan.user, plan.project, plan.branch);
    case Kind::Automator:
      return agent::InjectAutomatorContext(plan.workDir, plan.user, plan.project, plan.cli, baseSkillsOf(plan));
    case Kind::Code: break;
  }
  auto [url, port] = preview::AddressOf(previews, plan.project, plan.branch);
  (void)checked(Part::PreviewEnv, agent::WritePreviewEnv(plan.workDir, url, port), failed);
  return agent::InjectContext(plan.workDir, plan.user, plan.project, plan.branch, url, port, plan.cli,
                              baseSkillsOf(plan));
}

// Claude Code's own global file gets the team's servers where every Claude
// Code start goes, agent::ClaudeEnv, not here: a start would copy them twice.
[[nodiscard]] platform::Status syncMcp(agent::CLI cli) {
  if (cli == agent::CLI::Codex) return agent::SyncMCPClaudeToCodex();
  if (cli == agent::CLI::OpenCode) return agent::SyncMCPClaudeToOpenCode();
  return {};
}

}  // namespace

platform::Status PrepareWorkFolder(const Plan& plan, const config::PreviewsFile& previews, const Preparation& parts,
                                   const PartFailed& failed) {
  platform::Status result = checked(Part::Context, context(plan, previews, failed), failed);
  if (parts.skills) {
    // On a home without ~/.claude, it is made the developer's own folder
    // first, or Claude Code would make it a real folder that no account
    // switch changes. The skills go into the developer's folder by its own
    // path: a colleague's launch may move ~/.claude meanwhile.
    if (!plan.anonymous) agent::ClaimClaudeDir(plan.user.name);
    (void)checked(Part::Skills, agent::MaterializeSkills(plan.cli, plan.anonymous ? "" : plan.user.name), failed);
  }
  if (parts.mcp) (void)checked(Part::Mcp, syncMcp(plan.cli), failed);
  return result;
}

}  // namespace launch
