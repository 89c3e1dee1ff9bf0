#include "scheduled/runner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "agent/agent.h"
#include "automator/automator.h"
#include "git/git.h"
#include "launch/workfolder.h"
#include "platform/fsx.h"
#include "platform/proc.h"
#include "tmux/tmux.h"

namespace scheduled {
namespace {

namespace fsx = platform::fsx;
namespace proc = platform::proc;
using namespace std::chrono_literals;

constexpr std::chrono::seconds kSessionStartWait{5};
constexpr std::chrono::seconds kStopGrace{10};
const std::vector<std::string> kContextFiles = {"AGENTS.md", "CLAUDE.md"};

std::string tempDir() {
  std::string t = proc::Getenv("TMPDIR");
  return t.empty() ? "/tmp" : t;
}

bool sameFile(int fd, const std::string& path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The per-action lock: a file holding the holder's pid, on which the holder
// keeps an exclusive flock for as long as it runs. The file appears only
// complete and already locked (written beside it, then linked into place),
// so a lock whose flock can be taken and whose recorded pid no longer runs
// has lost its holder (killed, crashed) and is taken over.
class ActionLock {
 public:
  enum class State { Held, Busy };
  ActionLock() = default;
  ActionLock(const ActionLock&) = delete;
  ActionLock& operator=(const ActionLock&) = delete;
  ~ActionLock() { release(); }

  Result<State> acquire(const std::string& path) {
    path_ = path;
    std::string pidLine = fmt::format("{}\n", ::getpid());
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::string tmp = fmt::format("{}.{}.{}.tmp", path, ::getpid(), counter()++);
      int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0) return platform::Failf("verrou {}: {}", tmp, std::strerror(errno));
      bool ready = ::fchmod(fd, 0644) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                   ::write(fd, pidLine.data(), pidLine.size()) == static_cast<ssize_t>(pidLine.size());
      int linked = ready ? ::link(tmp.c_str(), path.c_str()) : -1;
      int e = errno;
      ::unlink(tmp.c_str());
      if (linked == 0) {
        fd_ = fd;
        return State::Held;
      }
      ::close(fd);
      if (!ready || e != EEXIST) return platform::Failf("verrou {}: {}", path, std::strerror(e));
      // The lock exists: busy unless its holder is gone.
      int old = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (old < 0) {
        if (errno == ENOENT) continue;  // released meanwhile
        return platform::Failf("verrou {}: {}", path, std::strerror(errno));
      }
      if (::flock(old, LOCK_EX | LOCK_NB) != 0 || holderRuns(old)) {
        ::close(old);
        return State::Busy;
      }
      if (!sameFile(old, path)) {  // removed or replaced between open and flock
        ::close(old);
        continue;
      }
      if (::ftruncate(old, 0) != 0 || ::pwrite(old, pidLine.data(), pidLine.size(), 0) < 0) {
        int we = errno;
        ::close(old);
        return platform::Failf("verrou {}: {}", path, std::strerror(we));
      }
      fd_ = old;
      return State::Held;
    }
    return State::Busy;
  }

  void release() {
    if (fd_ < 0) return;
    if (sameFile(fd_, path_)) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
  }

 private:
  // A lock written by something that does not flock (an older build): its
  // holder counts as gone only once its recorded pid no longer runs.
  static bool holderRuns(int fd) {
    char buf[32] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return false;
    char* end = nullptr;
    long pid = std::strtol(buf, &end, 10);
    if (end == buf || pid <= 0 || pid == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  }
  static std::atomic<unsigned>& counter() {
    static std::atomic<unsigned> c{0};
    return c;
  }
  std::string path_;
  int fd_ = -1;
};

int64_t millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// One run under way: its record and how to close it.
struct Run {
  const Action& action;
  RunRecord record;
  std::chrono::steady_clock::time_point start;

  RunResult finish(std::string_view status, int exitCode, const std::string& session,
                   std::optional<platform::Error> err) {
    record.status = status;
    record.exit_code = exitCode;
    if (!session.empty()) record.session_name = session;
    if (err) record.error = err->message;
    record.finished_at = nowString();
    record.duration_ms = millisSince(start);
    (void)AppendRun(record);
    (void)UpdateActionAfterRun(action, record);
    return {record, std::move(err)};
  }
  RunResult fail(const platform::Error& err, int exitCode = 0, const std::string& session = "") {
    return finish(kStatusError, exitCode, session, err);
  }
};

Result<std::string> ensureAutomationWorktree(const std::string& projectDir, const Action& action) {
  std::string root = config::WorktreesDir(fsx::Base(projectDir));
  std::string folder = automationWorktreeDir(action);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) return folder;
  if (auto made = fsx::MkdirAll(root, 0755); !made) return std::unexpected(made.error());
  (void)git::FetchPrune(projectDir);
  std::string branch = automationBranch(action);
  if (git::RefExists(projectDir, "refs/heads/" + branch)) {
    if (auto added = git::AddWorktree(projectDir, folder, branch); !added) return std::unexpected(added.error());
    return folder;
  }
  std::string base;
  for (const char* ref : {"refs/remotes/upstream/main", "refs/remotes/upstream/master", "refs/remotes/origin/main",
                          "refs/remotes/origin/master", "refs/heads/main", "refs/heads/master"}) {
    if (git::RefExists(projectDir, ref)) {
      base = ref;
      break;
    }
  }
  if (base.empty()) return platform::Failf("aucune branche main/master trouvée pour {}", projectDir);
  if (auto added = git::AddWorktree(projectDir, folder, branch, base); !added) return std::unexpected(added.error());
  git::LinkBranchesFolder(projectDir, root);
  return folder;
}

Result<std::string> prepareWorkDir(const Action& action) {
  if (action.scope == kScopeAutomator) {
    if (auto s = automator::EnsureScaffold(action.project); !s) return std::unexpected(s.error());
    return config::AutomatorProjectDir(action.project);
  }
  return ensureAutomationWorktree(config::ProjectDir(action.project), action);
}

// The agent's skills, MCP servers and context block, as for an interactive
// session (skills and MCP are best effort; the context block is required).
platform::Status prepareAgentFolder(const std::string& workDir, const config::Account* user, const Action& action,
                                    const agent::CLI& cli) {
  launch::Plan plan;
  if (user) plan.user = *user;
  plan.anonymous = user == nullptr;
  plan.project = action.project;
  plan.branch = automationBranch(action);
  plan.workDir = workDir;
  plan.kind = action.scope == kScopeAutomator ? launch::Kind::Automator : launch::Kind::Code;
  plan.cli = cli;
  plan.scheduled = agent::ScheduledActionContext{action.id,     action.name,   action.cron, action.scope,
                                                 action.mode,   action.prompt, action.params, workDir};
  return launch::PrepareWorkFolder(plan, config::PreviewsFile{}, launch::Preparation{}, nullptr);
}

int exitCode(const Result<proc::Outcome>& r) {
  if (!r) return 1;
  if (r->term_signal != 0) return -1;
  return r->exit_code;
}

// Created owner-only: an agent may print anything, secrets included.
int openPrivate(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) (void)::fchmod(fd, 0600);
  return fd;
}

std::string writeDiff(const std::string& workDir, const std::string& artifacts) {
  std::string patch = git::WorkingDiff(workDir, kContextFiles);
  if (patch.empty()) return "";
  std::string path = fsx::Join({artifacts, "diff.patch"});
  int fd = openPrivate(path);
  if (fd < 0) return "";
  size_t done = 0;
  while (done < patch.size()) {
    ssize_t n = ::write(fd, patch.data() + done, patch.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done != patch.size()) {
    ::unlink(path.c_str());
    return "";
  }
  return path;
}

RunResult runStandalone(const platform::Context& ctx, Run& run, const config::Account* user, const agent::CLI& cli) {
  const Action& a = run.action;
  const std::string& workDir = run.record.workdir;
  std::string artifacts = runArtifactsDir(a.id, run.record.run_id);
  if (auto made = fsx::MkdirAll(artifacts, 0755); !made) return run.fail(made.error());
  run.record.output_path = fsx::Join({artifacts, "output.jsonl"});
  int out = openPrivate(run.record.output_path);
  if (out < 0) return run.fail({fmt::format("open {}: {}", run.record.output_path, std::strerror(errno))});

  proc::Command c;
  c.argv = agent::UnattendedArgv(cli, workDir, a.prompt, a.scope == kScopeAutomator);
  c.dir = workDir;
  c.base_env = user ? agent::BuildEnv(*user) : proc::Environ();
  c.env = agent::MCPBearerEnv();
  c.output_fd = out;
  c.context = &ctx;
  c.stop_grace = kStopGrace;
  auto outcome = proc::Run(c);
  ::close(out);

  run.record.diff_path = writeDiff(workDir, artifacts);
  int code = exitCode(outcome);
  if (!outcome) return run.fail(outcome.error(), code);
  if (outcome->canceled) return run.fail({ctx.Err()}, code);
  if (!outcome->Success()) return run.fail({outcome->Describe()}, code);
  return run.finish(kStatusSuccess, 0, "", std::nullopt);
}

RunResult runInteractive(const platform::Context& ctx, Run& run, const config::Account* user, const agent::CLI& cli) {
  const Action& a = run.action;
  if (!user) return run.fail({"aucun utilisateur disponible pour la session interactive"});
  std::string session = interactiveSessionName(a);
  if (!tmux::SessionExists(session)) {
    agent::LaunchOpts o;
    o.User = *user;
    o.Project = a.project;
    o.Branch = a.scope == kScopeAutomator ? std::string("automator") : automationBranch(a);
    o.WorkDir = run.record.workdir;
    o.Automator = a.scope == kScopeAutomator;
    o.CLI = cli;
    if (auto s = tmux::CreateSession(session, agent::BuildSessionLoopCommand(o), o.WorkDir); !s)
      return run.fail(s.error(), 0, session);
    tmux::EnableScrolling(session);
    std::string left = fmt::format(" scheduled | {} | {} ", a.project, a.name);
    tmux::SetStatusBar(session, left, "");
    tmux::SaveStatusBar(session, left, "");
    // Give the session loop time to start its agent before typing.
    if (ctx.WaitFor(kSessionStartWait)) return run.fail({ctx.Err()}, 0, session);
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

std::string automationWorktreeDir(const Action& action) {
  return fsx::Join({config::WorktreesDir(action.project), "automation-" + action.Slug()});
}

std::string interactiveSessionName(const Action& action) {
  return "scheduled-" + action.Slug() + "-" + safeShort(action.id);
}

std::string lockPath(const std::string& actionID) {
  return fsx::Join({tempDir(), "zor-scheduled-" + safeShort(actionID) + ".lock"});
}

std::string runArtifactsDir(const std::string& actionID, const std::string& runID) {
  return fsx::Join({config::ConfigDir(), "scheduled-action-runs", safeShort(actionID), runID});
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
  auto held = lock.acquire(lockPath(action.id));
  if (!held) return run.fail(held.error());
  if (*held == ActionLock::State::Busy) {
    RunResult skipped = run.finish(kStatusSkippedOverlap, 0, "", platform::Error{"une occurrence est déjà en cours"});
    skipped.error.reset();  // a skip is recorded, not a failure
    return skipped;
  }

  auto workDir = prepareWorkDir(action);
  if (!workDir) return run.fail(workDir.error());
  r.workdir = *workDir;
  const agent::CLI cli = agent::ParseCLI(action.cli);
  if (auto s = prepareAgentFolder(r.workdir, user, action, cli); !s) return run.fail(s.error());
  if (ctx.Done()) return run.fail({ctx.Err()});
  if (action.mode == kModeInteractive) return runInteractive(ctx, run, user, cli);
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
