#include "scheduled/runner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "agent/agent.h"
#include "agent/claudedir.h"
#include "automator/automator.h"
#include "git/git.h"
#include "launch/steps.h"
#include "launch/workfolder.h"
#include "machine/github.h"
#include "platform/fsx.h"
#include "platform/locks.h"
#include "platform/proc.h"
#include "tmux/tmux.h"

namespace scheduled {
namespace {

namespace fsx = platform::fsx;
namespace proc = platform::proc;
using namespace std::chrono_literals;

constexpr std::chrono::seconds kStopGrace{10};
const std::vector<std::string> kContextFiles = {"AGENTS.md", "CLAUDE.md"};

std::string lockName(const std::string& actionID) { return "zor-scheduled-" + safeShort(actionID) + ".lock"; }

// The locks' folder is the service's own: no other account can plant a lock
// there (stopping an action for good) or remove one. It is opened without
// following links and taken only as a folder of this user that nobody else
// can enter; the locks are then made and removed relative to it.
[[nodiscard]] Result<fsx::UniqueFd> openLockDir() {
  const std::string dir = lockDir();
  if (auto made = fsx::MkdirAll(fsx::Dir(dir), 0755); !made) return std::unexpected(made.error());
  auto fd = fsx::OpenPrivateDir(dir, true);
  if (!fd && fd.error().code != 0)
    return platform::Failf("dossier des verrous {}: {}", dir, std::strerror(fd.error().code));
  if (!fd)
    return platform::Failf("dossier des verrous {} refusé: il doit être un dossier de ce compte, fermé aux autres",
                           dir);
  return std::move(*fd);
}

// The per-action lock: a pid lock in the locks' folder, so a run killed or
// crashed leaves a lock the next run takes over.
class ActionLock {
 public:
  using State = fsx::PidLock::State;

  [[nodiscard]] Result<State> acquire(const std::string& actionID) {
    auto dir = openLockDir();
    if (!dir) return std::unexpected(dir.error());
    auto held = lock_.Acquire(std::move(*dir), lockName(actionID), lockPath(actionID));
    if (!held) return platform::Failf("verrou {}", held.error().message);
    return *held;
  }

 private:
  fsx::PidLock lock_;
};

int64_t millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Adds a line to what a record says, after what it says already.
void appendSaid(std::string& said, const std::string& line) {
  if (line.empty()) return;
  said += said.empty() ? line : "; " + line;
}

// One run under way: its record and how to close it.
struct Run {
  const Action& action;
  RunRecord record;
  std::chrono::steady_clock::time_point start;
  // Kept in the record beside its outcome, failing nothing: what the agent
  // ran without that nobody would see otherwise.
  std::string warning;
  void warn(const std::string& line) { appendSaid(warning, line); }

  // `err` fails the run; `note` is a reason recorded without failing it (a skip).
  RunResult finish(std::string_view status, int exitCode, const std::string& session,
                   std::optional<platform::Error> err, std::string note = "") {
    record.status = status;
    record.exit_code = exitCode;
    if (!session.empty()) record.session_name = session;
    record.error = err ? err->message : std::move(note);
    appendSaid(record.error, warning);
    record.finished_at = nowString();
    record.duration_ms = millisSince(start);
    // A run whose record could not be kept is not reported as it went: what
    // was lost is added to its error, so the action keeps it when only the
    // log failed, and the caller shows it either way.
    bool lost = false;
    auto keep = [&](std::string_view what, const platform::Status& s) {
      if (s) return;
      lost = true;
      std::string line = fmt::format("{}: {}", what, s.error().message);
      record.error += record.error.empty() ? line : "; " + line;
    };
    keep("exécution non inscrite au journal", AppendRun(record));
    keep("action non mise à jour", UpdateActionAfterRun(action, record));
    if (lost) {
      if (!err) err = platform::Error{};
      err->message = record.error;
    }
    return {record, std::move(err)};
  }
  RunResult fail(const platform::Error& err, int exitCode = 0, const std::string& session = "") {
    return finish(kStatusError, exitCode, session, err);
  }
};

[[nodiscard]] Result<std::string> ensureAutomationWorktree(const std::string& projectDir, const Action& action) {
  std::string root = config::WorktreesDir(fsx::Base(projectDir));
  std::string folder = automationWorktreeDir(action);
  if (fsx::ExistsNoFollow(folder)) {
    // Reused as found, but only when it is the project's own checkout: the
    // agent runs there with every permission.
    if (auto found = git::CheckExistingWorktree(projectDir, folder); !found) return std::unexpected(found.error());
    return folder;
  }
  if (auto made = fsx::MkdirAll(root, 0755); !made) return std::unexpected(made.error());
  (void)git::FetchPrune(projectDir);
  std::string branch = automationBranch(action);
  if (git::RefExists(projectDir, "refs/heads/" + branch)) {
    if (auto added = git::AddWorktree(projectDir, folder, branch); !added) return std::unexpected(added.error());
    return folder;
  }
  auto base = git::BranchStartRef(projectDir);
  if (!base) return platform::Failf("aucune branche main/master trouvée pour {}", projectDir);
  if (auto added = git::AddWorktree(projectDir, folder, branch, *base); !added) return std::unexpected(added.error());
  git::LinkBranchesFolder(projectDir, root);
  return folder;
}

[[nodiscard]] Result<std::string> prepareWorkDir(const Action& action) {
  if (action.scope == kScopeAutomator) {
    if (auto s = automator::EnsureScaffold(action.project); !s) return std::unexpected(s.error());
    return config::AutomatorProjectDir(action.project);
  }
  return ensureAutomationWorktree(config::ProjectDir(action.project), action);
}

// The one plan of a run: the folder is prepared with it, and an interactive
// run's session loop gets it on its command line, so both describe the
// action alike.
launch::Plan runPlan(const Action& action, const std::string& workDir, const config::Account* user, agent::CLI cli) {
  const bool workspace = action.scope == kScopeAutomator;
  return {.user = user ? *user : config::Account{},
          .project = action.project,
          .branch = workspace ? std::string("automator") : automationBranch(action),
          .workDir = workDir,
          .kind = workspace ? launch::Kind::Automator : launch::Kind::Code,
          .cli = cli,
          .sessionName = interactiveSessionName(action),
          .scheduled = AgentContext(action, workDir),
          .anonymous = user == nullptr};
}

int exitCode(const Result<proc::Outcome>& r) {
  if (!r) return 1;
  if (r->term_signal != 0) return -1;
  return r->exit_code;
}

// Created owner-only: an agent may print anything, secrets included.
[[nodiscard]] Result<fsx::UniqueFd> openPrivate(const std::string& path) {
  auto fd = fsx::Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd) (void)fsx::Chmod(fd->get(), 0600);
  return fd;
}

// Streamed from git into the file: a patch of any size costs no memory.
std::string writeDiff(const std::string& workDir, const std::string& artifacts) {
  std::string path = fsx::Join({artifacts, "diff.patch"});
  auto fd = openPrivate(path);
  if (!fd) return "";
  bool whole = git::WriteWorkingDiff(workDir, kContextFiles, fd->get());
  auto st = fsx::Stat(fd->get());
  bool any = st && st->st_size > 0;
  bool closed = fd->Close().has_value();
  if (whole && any && closed) return path;
  (void)fsx::RemoveFile(path);
  return "";
}

RunResult runStandalone(const platform::Context& ctx, Run& run, const config::Account* user, agent::CLI cli) {
  const Action& a = run.action;
  const std::string& workDir = run.record.workdir;
  std::string artifacts = runArtifactsDir(a.id, run.record.run_id);
  if (auto made = fsx::MkdirAll(artifacts, 0755); !made) return run.fail(made.error());
  run.record.output_path = fsx::Join({artifacts, "output.jsonl"});
  auto out = openPrivate(run.record.output_path);
  if (!out) return run.fail({fmt::format("open {}: {}", run.record.output_path, std::strerror(out.error().code))});

  proc::Command c;
  c.argv = agent::UnattendedArgv(cli, workDir, a.prompt, a.scope == kScopeAutomator);
  c.dir = workDir;
  c.base_env = user ? agent::BuildEnv(*user) : proc::Environ();
  c.env = agent::MCPBearerEnv();
  // Claude Code keeps to the folder of the account the action runs as, even
  // when a launch moves ~/.claude while it works. Nobody watches this run:
  // what the copy of the team's servers has to say goes into its output.
  if (user && cli == agent::CLI::Claude) {
    const int fd = out->get();
    const auto say = [&](const std::string& line) {
      (void)fsx::WriteAll(fd, line + "\n", run.record.output_path);
      run.warn(line);
    };
    const auto warn = [&](const platform::Error& e) { say(agent::ClaudeFileFailureLine(user->name, e)); };
    const auto note = [&](const std::string& line) { say("warn: " + line); };
    for (auto& entry : agent::ClaudeEnv(user->name, warn, note)) c.env.push_back(std::move(entry));
  }
  // gh's active login is whoever switched last; the run acts as its own
  // account's, fetched now and handed to the agent alone.
  if (user) {
    machine::GitHubToken github = machine::GitHubTokenFor(user->github_user);
    for (auto& entry : github.env) c.env.push_back(std::move(entry));
    run.warn(github.warning);
  }
  c.output_fd = out->get();
  c.context = &ctx;
  c.stop_grace = kStopGrace;
  auto outcome = proc::Run(c);
  out->reset();

  run.record.diff_path = writeDiff(workDir, artifacts);
  int code = exitCode(outcome);
  if (!outcome) return run.fail(outcome.error(), code);
  if (outcome->canceled) return run.fail({ctx.Err()}, code);
  if (!outcome->Success()) return run.fail({outcome->Describe()}, code);
  return run.finish(kStatusSuccess, 0, "", std::nullopt);
}

std::mutex& waitsMu() {
  static std::mutex mu;
  return mu;
}
SessionWaits& waits() {
  static SessionWaits w;
  return w;
}

// Whether the session's pane runs the agent now. The session loop marks its
// pane while its agent runs; whatever else shows there (the loop's menu, a
// shell, an agent that failed to start) must not get the prompt, which would
// answer it.
bool agentRuns(const std::string& session, const std::string& sessionID, const std::string& agent) {
  auto pane = tmux::ActivePane(session);
  return pane && (sessionID.empty() || pane->sessionID == sessionID) && pane->agent == agent;
}

RunResult runInteractive(const platform::Context& ctx, Run& run, const launch::Plan& plan) {
  const Action& a = run.action;
  SessionWaits w;
  {
    std::lock_guard lock(waitsMu());
    w = waits();
  }
  const std::string& session = plan.sessionName;
  std::string sessionID;
  if (!tmux::SessionExists(session)) {
    std::string left = fmt::format(" scheduled | {} | {} ", a.project, a.name);
    if (auto s = launch::OpenSession(plan, "", left, ""); !s) return run.fail(s.error(), 0, session);
    if (auto pane = tmux::ActivePane(session)) sessionID = pane->sessionID;
    // Give the session loop time to start its agent before typing.
    if (ctx.WaitFor(w.start)) return run.fail({ctx.Err()}, 0, session);
  }
  for (auto until = std::chrono::steady_clock::now() + w.agentStart;
       !agentRuns(session, sessionID, std::string(agent::Name(plan.cli)));) {
    if (std::chrono::steady_clock::now() >= until) return run.fail({"l'agent n'a pas démarré"}, 0, session);
    if (ctx.WaitFor(200ms)) return run.fail({ctx.Err()}, 0, session);
  }
  if (auto s = tmux::SendKeys(session, a.prompt); !s) return run.fail(s.error(), 0, session);
  return run.finish(kStatusSuccess, 0, session, std::nullopt);
}

}  // namespace

std::string safeShort(const std::string& id) {
  std::string out;
  for (char ch : id) {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) && c < 0x80) out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out.empty() ? "run" : out;
}

std::string automationBranch(const Action& action) { return "automation/" + action.Slug(); }

agent::ScheduledActionContext AgentContext(const Action& action, const std::string& workDir) {
  return {action.id, action.name, action.cron, action.scope, action.mode, action.prompt, action.params, workDir};
}

std::string automationWorktreeDir(const Action& action) {
  return fsx::Join({config::WorktreesDir(action.project), "automation-" + action.Slug()});
}

std::string interactiveSessionName(const Action& action) {
  return "scheduled-" + action.Slug() + "-" + safeShort(action.id);
}

std::string lockDir() { return fsx::Join({config::ConfigDir(), "scheduled-locks"}); }

std::string lockPath(const std::string& actionID) { return fsx::Join({lockDir(), lockName(actionID)}); }

std::string runArtifactsDir(const std::string& actionID, const std::string& runID) {
  return fsx::Join({config::ConfigDir(), "scheduled-action-runs", safeShort(actionID), runID});
}

void SetSessionWaitsForTest(const SessionWaits& w) {
  std::lock_guard lock(waitsMu());
  waits() = w;
}

std::optional<config::Account> findUserForAction(const config::Config& cfg, const Action& action) {
  const auto& accounts = cfg.Accounts.accounts;
  if (const auto* a = config::FindAccount(accounts, action.created_by)) return *a;
  if (!accounts.empty()) return accounts.front();
  return std::nullopt;
}

RunResult RunAction(const platform::Context& ctx, const Action& action, const config::Account* user) {
  if (auto v = action.Validate(); !v) return {RunRecord{}, v.error()};
  Run run{action, {}, std::chrono::steady_clock::now()};
  RunRecord& r = run.record;
  r.run_id = newID();
  r.action_id = action.id;
  r.action_name = action.name;
  r.project = action.project;
  r.scope = action.scope;
  r.cli = action.cli;
  r.mode = action.mode;
  r.status = kStatusRunning;
  r.started_at = nowString();

  ActionLock lock;
  auto held = lock.acquire(action.id);
  if (!held) return run.fail(held.error());
  if (*held == ActionLock::State::Busy) {
    // A skip is recorded, not a failure.
    return run.finish(kStatusSkippedOverlap, 0, "", std::nullopt, "une occurrence est déjà en cours");
  }

  auto workDir = prepareWorkDir(action);
  if (!workDir) return run.fail(workDir.error());
  r.workdir = *workDir;
  const agent::CLI cli = agent::ParseCLI(action.cli);
  const launch::Plan plan = runPlan(action, r.workdir, user, cli);
  // The agent's skills, MCP servers and context block, as for an interactive
  // session (skills and MCP are best effort; the context block is required).
  if (auto s = launch::PrepareWorkFolder(plan, config::PreviewsFile{}, launch::Preparation{}, nullptr); !s)
    return run.fail(s.error());
  if (ctx.Done()) return run.fail({ctx.Err()});
  if (action.mode == kModeInteractive) {
    if (!user) return run.fail({"aucun utilisateur disponible pour la session interactive"});
    return runInteractive(ctx, run, plan);
  }
  return runStandalone(ctx, run, user, cli);
}

RunResult RunActionByID(const platform::Context& ctx, const std::string& id) {
  auto action = FindAction(id);
  if (!action) return {RunRecord{}, action.error()};
  config::Config cfg;
  if (auto loaded = config::Load(); loaded) cfg = std::move(*loaded);
  auto user = findUserForAction(cfg, *action);
  return RunAction(ctx, *action, user ? &*user : nullptr);
}

}  // namespace scheduled
