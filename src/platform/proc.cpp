#include "platform/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>
#include <unordered_map>

extern char** environ;

namespace platform::proc {
namespace {

using Clock = std::chrono::steady_clock;

std::string envName(const std::string& entry) {
  auto eq = entry.find('=');
  return eq == std::string::npos ? entry : entry.substr(0, eq);
}

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// A write to a child's standard input after it exited must not kill us.
void ignoreSigpipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);
  });
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

class ChildGroup {
 public:
  std::mutex mu;
  std::condition_variable changed;
  std::set<pid_t> running;
  bool ended = false;
};

namespace {

thread_local std::shared_ptr<ChildGroup> tChildGroup;

void joinGroup(const std::shared_ptr<ChildGroup>& group, pid_t pid) {
  if (!group) return;
  std::lock_guard lock(group->mu);
  group->running.insert(pid);
  if (group->ended) ::kill(-pid, SIGKILL);
}

// Reaps the child. A child of a group leaves the group while it can still
// be waited for, so its process group is never signalled once the pid may
// belong to someone else.
pid_t reap(const std::shared_ptr<ChildGroup>& group, pid_t pid, int* status, int flags) {
  if (group) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (flags & WNOHANG)) != 0) return -1;
    if (info.si_pid != pid) return 0;
    std::lock_guard lock(group->mu);
    group->running.erase(pid);
    group->changed.notify_all();
  }
  return ::waitpid(pid, status, flags);
}

}  // namespace

ChildGroupScope::ChildGroupScope(std::shared_ptr<ChildGroup> group)
    : previous_(std::exchange(tChildGroup, std::move(group))) {}
ChildGroupScope::~ChildGroupScope() { tChildGroup = std::move(previous_); }

std::shared_ptr<ChildGroup> NewChildGroup() { return std::make_shared<ChildGroup>(); }
std::shared_ptr<ChildGroup> CurrentChildGroup() { return tChildGroup; }

void EndChildGroup(ChildGroup& group, std::chrono::milliseconds grace) {
  std::unique_lock lock(group.mu);
  group.ended = true;
  for (pid_t pid : group.running) ::kill(-pid, SIGTERM);
  if (group.changed.wait_for(lock, grace, [&] { return group.running.empty(); })) return;
  for (pid_t pid : group.running) ::kill(-pid, SIGKILL);
}

std::string Outcome::Describe() const {
  if (over_cap) return fmt::format("output over {} bytes", out.size() + err.size());
  if (timed_out) {
    auto ms = timeout.count();
    if (ms % 1000 == 0) return fmt::format("timed out after {}s", ms / 1000);
    return fmt::format("timed out after {}ms", ms);
  }
  if (term_signal != 0) {
    const char* name = ::strsignal(term_signal);
    std::string n = name ? name : fmt::format("signal {}", term_signal);
    for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "signal: " + n;
  }
  return fmt::format("exit status {}", exit_code);
}

Status Outcome::AsStatus() const {
  if (Success()) return {};
  return Fail(Describe());
}

std::string Getenv(const char* name) {
  const char* v = ::getenv(name);
  return v ? std::string(v) : std::string();
}

std::vector<std::string> Environ() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

std::vector<std::string> MergeEnv(const std::vector<std::string>& base, const std::vector<std::string>& overrides,
                                  const std::vector<std::string>& unset) {
  std::vector<std::string> out;
  std::unordered_map<std::string, size_t> index;
  auto put = [&](const std::string& entry) {
    std::string name = envName(entry);
    for (const auto& u : unset)
      if (u == name) return;
    auto it = index.find(name);
    if (it != index.end()) {
      out[it->second] = entry;
    } else {
      index.emplace(name, out.size());
      out.push_back(entry);
    }
  };
  for (const auto& e : base) put(e);
  for (const auto& e : overrides) put(e);
  return out;
}

Result<std::string> LookPath(const std::string& name) {
  if (name.empty()) return Fail("exec: no command");
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    return Failf("exec: {}: {}", Quote(name), isExecutableFile(name) ? "" : "executable file not found");
  }
  std::string path = Getenv("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return Failf("exec: {}: executable file not found in $PATH", Quote(name));
}

namespace {

// The ends of the pipes between the launcher and one child.
struct Pipes {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};

  void CloseAll() {
    for (int* p : {in, out, err}) {
      closeFd(p[0]);
      closeFd(p[1]);
    }
  }
};

// A started child: its pid, a descriptor that becomes readable when it exits
// (-1 where the kernel has none) and the launcher's ends of its pipes.
struct Child {
  pid_t pid = -1;
  int pidfd = -1;
  Pipes pipes;
};

// Standard output and error go to a descriptor as the child writes them.
bool allToFd(const Command& c) { return !c.interactive && c.output_fd >= 0; }
// Only standard output goes to a descriptor; standard error is captured.
bool stdoutToFd(const Command& c) { return !c.interactive && !allToFd(c) && c.stdout_fd >= 0; }

// What the child is given between its start and its program, as
// posix_spawn's attributes and file actions. posix_spawn starts it without
// copying this process's memory map (a fork of a launcher holding a long
// history costs several times a program's own start) and returns once the
// program runs, or with the errno of the step that failed.
class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = ::posix_spawnattr_init(&attr_) == 0;
    if (::posix_spawn_file_actions_init(&actions_) == 0) {
      actionsMade_ = true;
    } else {
      ok_ = false;
    }
  }
  ~SpawnSetup() {
    if (actionsMade_) ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Every signal at its default and none blocked, as after a fresh login;
  // a child that is not interactive in a session of its own: no
  // controlling terminal, so nothing it runs (ssh asking for a password or
  // a host key) can draw over the caller's screen or wait on its keyboard.
  void Attributes(bool ownSession) {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownSession) flags |= POSIX_SPAWN_SETSID;
    ok_ = ok_ && ::posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
          ::posix_spawnattr_setsigmask(&attr_, &none) == 0 && ::posix_spawnattr_setflags(&attr_, flags) == 0;
  }
  void NullInput() { ok_ = ok_ && ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0; }
  void Dup(int from, int to) { ok_ = ok_ && ::posix_spawn_file_actions_adddup2(&actions_, from, to) == 0; }
  void Chdir(const std::string& dir) {
    ok_ = ok_ && ::posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str()) == 0;
  }

  bool ok() const { return ok_; }
  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  bool actionsMade_ = false;
  bool ok_ = false;
};

// Starts the child and returns once its program runs (or could not start).
[[nodiscard]] Result<Child> spawn(const Command& c, const std::string& path, char* const* argv, char* const* envp) {
  Child child;
  Pipes& p = child.pipes;
  bool ok = true;
  if (!c.interactive && !allToFd(c)) {
    if (c.input) ok = ok && ::pipe2(p.in, O_CLOEXEC) == 0;
    if (!stdoutToFd(c)) ok = ok && ::pipe2(p.out, O_CLOEXEC) == 0;
    if (!c.combine_output || stdoutToFd(c)) ok = ok && ::pipe2(p.err, O_CLOEXEC) == 0;
  }
  if (!ok) {
    int e = errno;
    p.CloseAll();
    return Failf("exec: pipe: {}", std::strerror(e));
  }

  SpawnSetup setup;
  // The session is the child's own, made before its program runs, so the
  // group exists before any kill of it.
  setup.Attributes(!c.interactive);
  if (allToFd(c)) {
    setup.NullInput();
    setup.Dup(c.output_fd, 1);
    setup.Dup(c.output_fd, 2);
  } else if (!c.interactive) {
    const bool toFd = stdoutToFd(c);
    if (c.input) {
      setup.Dup(p.in[0], 0);
    } else {
      setup.NullInput();
    }
    setup.Dup(toFd ? c.stdout_fd : p.out[1], 1);
    setup.Dup(c.combine_output && !toFd ? p.out[1] : p.err[1], 2);
  }
  if (!c.dir.empty()) setup.Chdir(c.dir);
  if (!setup.ok()) {
    int e = errno;
    p.CloseAll();
    return Failf("exec: spawn setup: {}", std::strerror(e));
  }

  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), argv, envp);
  closeFd(p.in[0]);
  closeFd(p.out[1]);
  closeFd(p.err[1]);
  if (failed != 0) {
    p.CloseAll();
    if (!c.dir.empty() && failed == ENOENT) return Failf("chdir {}: {}", c.dir, std::strerror(failed));
    return Failf("fork/exec {}: {}", path, std::strerror(failed));
  }
  child.pid = pid;
  // Not yet reaped, so the pid is still this child's. Without pidfds
  // (kernels before 5.3) reaping falls back to polling.
  child.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return child;
}

// The deadline and the context of one run, and what has been done about them.
class Watch {
 public:
  Watch(const Command& c, pid_t pid, Outcome& outcome)
      : c_(c), pid_(pid), outcome_(outcome), hasDeadline_(c.timeout.count() > 0), deadline_(Clock::now() + c.timeout) {}

  // Worth watching while the child runs: a deadline or a context to honour.
  bool Watched() const { return hasDeadline_ || c_.context; }
  bool Killed() const { return killed_; }
  bool GaveUp(Clock::time_point now) const { return killed_ && now >= giveUp_; }

  // A context that ended: TERM the group first so the child can clean up,
  // KILL it when the grace has passed. True once KILL was sent.
  bool StopOnCancel(Clock::time_point now) {
    if (!c_.context || killed_ || !c_.context->Done()) return false;
    if (!outcome_.canceled) {
      outcome_.canceled = true;
      stopAt_ = now;
      const int first = c_.stop_signal ? c_.stop_signal->load() : 0;
      signal(first > 0 ? first : SIGTERM);
      return false;
    }
    if (now - stopAt_ < c_.stop_grace && !c_.context->Hurried()) return false;
    kill(now);
    return true;
  }

  // True when the output has just gone past its cap and the group was killed.
  bool KillOverCap(Clock::time_point now, size_t captured) {
    if (c_.output_cap == 0 || killed_ || captured <= c_.output_cap) return false;
    kill(now);
    outcome_.over_cap = true;
    return true;
  }

  // True when the deadline has just passed and the group was killed.
  bool KillOnDeadline(Clock::time_point now) {
    if (!hasDeadline_ || killed_ || now < deadline_) return false;
    kill(now);
    outcome_.timed_out = true;
    return true;
  }

  // How long a wait may last before the deadline, the give-up after a kill
  // or the context need another look (-1: no limit). `contextPoll` is how
  // often a context, which has no descriptor to wait on, is looked at.
  int WaitMs(Clock::time_point now, int contextPoll) const {
    int ms = -1;
    if (killed_)
      ms = msUntil(giveUp_, now);
    else if (hasDeadline_)
      ms = msUntil(deadline_, now);
    if (c_.context && (ms < 0 || ms > contextPoll)) ms = contextPoll;
    return ms;
  }

 private:
  static int msUntil(Clock::time_point t, Clock::time_point now) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count()) + 1;
  }
  // The child's own group, and the child (which may have left it); an
  // interactive child is in the caller's group, and alone gets it.
  void signal(int sig) const {
    if (!c_.interactive) ::kill(-pid_, sig);
    ::kill(pid_, sig);
  }
  void kill(Clock::time_point now) {
    signal(SIGKILL);
    killed_ = true;
    // Orphaned grandchildren may keep the pipes open; do not wait on them for long.
    giveUp_ = now + std::chrono::seconds(1);
  }

  const Command& c_;
  const pid_t pid_;
  Outcome& outcome_;
  const bool hasDeadline_;
  const Clock::time_point deadline_;
  bool killed_ = false;
  Clock::time_point giveUp_{};
  Clock::time_point stopAt_{};
};

// Feeds the child its input and collects its output until both output pipes
// are closed, honouring the deadline and the context meanwhile.
void pump(const Command& c, Child& child, Watch& watch, Outcome& outcome) {
  Pipes& p = child.pipes;
  const std::string& input = c.input ? *c.input : std::string();
  size_t written = 0;
  if (p.in[1] >= 0) ::fcntl(p.in[1], F_SETFL, O_NONBLOCK);
  if (p.in[1] >= 0 && input.empty()) closeFd(p.in[1]);
  char buf[65536];
  while (p.out[0] >= 0 || p.err[0] >= 0) {
    pollfd fds[3];
    int nfds = 0;
    int idxOut = -1, idxErr = -1, idxIn = -1;
    if (p.out[0] >= 0) {
      idxOut = nfds;
      fds[nfds++] = {p.out[0], POLLIN, 0};
    }
    if (p.err[0] >= 0) {
      idxErr = nfds;
      fds[nfds++] = {p.err[0], POLLIN, 0};
    }
    if (p.in[1] >= 0) {
      idxIn = nfds;
      fds[nfds++] = {p.in[1], POLLOUT, 0};
    }
    auto now = Clock::now();
    if (watch.StopOnCancel(now)) continue;
    if (watch.GaveUp(now)) break;
    if (watch.KillOnDeadline(now)) continue;
    int r = ::poll(fds, static_cast<nfds_t>(nfds), watch.WaitMs(now, 50));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) continue;
    auto drain = [&](int idx, int& fd, std::string& sink) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        sink.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        closeFd(fd);
      }
    };
    drain(idxOut, p.out[0], outcome.out);
    drain(idxErr, p.err[0], outcome.err);
    // What comes past the cap is not read: the child goes, and so does what
    // it still had to say.
    if (watch.KillOverCap(Clock::now(), outcome.out.size() + outcome.err.size())) break;
    if (idxIn >= 0 && (fds[idxIn].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = ::write(p.in[1], input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      if (w < 0 && errno != EAGAIN && errno != EINTR) closeFd(p.in[1]);
      if (written >= input.size()) closeFd(p.in[1]);
    }
  }
  p.CloseAll();
}

// Waits for the child's exit and collects its status. Once the output is
// closed the child may still run: a watched one keeps its deadline and
// context honoured, waking on its exit through the pidfd.
int reapChild(const Command& c, Child& child, Watch& watch, const std::shared_ptr<ChildGroup>& group) {
  int status = 0;
  while (true) {
    if (watch.Watched() && !watch.Killed()) {
      pid_t w = reap(group, child.pid, &status, WNOHANG);
      if (w == child.pid) break;
      if (w < 0 && errno != EINTR) break;
      auto now = Clock::now();
      if (watch.StopOnCancel(now)) continue;
      if (watch.KillOnDeadline(now)) continue;
      if (child.pidfd >= 0) {
        pollfd exited{child.pidfd, POLLIN, 0};
        ::poll(&exited, 1, watch.WaitMs(now, 20));
      } else {
        ::usleep(c.timeout.count() > 0 ? 5000 : 20000);
      }
      continue;
    }
    pid_t w = reap(group, child.pid, &status, 0);
    if (w == child.pid) break;
    if (w < 0 && errno != EINTR) break;
  }
  closeFd(child.pidfd);
  if (watch.Killed() && !c.interactive) ::kill(-child.pid, SIGKILL);
  return status;
}

}  // namespace

Result<Outcome> Run(const Command& c) {
  if (c.argv.empty()) return Fail("exec: no command");
  // The kernel reads each of these up to its first NUL: the child would get
  // a cut argument (a prompt without its end) and run as if nothing was lost.
  constexpr char kNul = '\0';
  for (size_t i = 0; i < c.argv.size(); ++i)
    if (c.argv[i].find(kNul) != std::string::npos)
      return Failf("exec: {}: argument {} holds a NUL byte", Quote(c.argv[0]), i);
  if (c.dir.find(kNul) != std::string::npos)
    return Failf("exec: {}: working folder holds a NUL byte", Quote(c.argv[0]));
  auto resolved = LookPath(c.argv[0]);
  if (!resolved) return std::unexpected(resolved.error());
  ignoreSigpipeOnce();

  std::vector<std::string> env = MergeEnv(c.base_env ? *c.base_env : Environ(), c.env, c.unset_env);
  for (const auto& e : env)
    if (e.find(kNul) != std::string::npos)
      return Failf("exec: {}: environment entry {} holds a NUL byte", Quote(c.argv[0]),
                   Quote(e.substr(0, e.find('='))));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = c.argv;
  std::vector<char*> argvp;
  for (auto& a : args) argvp.push_back(a.data());
  argvp.push_back(nullptr);

  auto child = spawn(c, *resolved, argvp.data(), envp.data());
  if (!child) return std::unexpected(child.error());

  // Interactive children share this process group: they are the terminal's
  // and end with it.
  const std::shared_ptr<ChildGroup> group = c.interactive ? nullptr : tChildGroup;
  joinGroup(group, child->pid);

  Outcome outcome;
  outcome.timeout = c.timeout;
  Watch watch(c, child->pid, outcome);
  if (!c.interactive) pump(c, *child, watch, outcome);
  int status = reapChild(c, *child, watch, group);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.term_signal = WTERMSIG(status);
  return outcome;
}

Result<std::string> Output(const Command& command) {
  auto r = Run(command);
  if (!r) return std::unexpected(r.error());
  if (!r->Success()) return Fail(r->Describe());
  return std::move(r->out);
}

Combined CombinedOutput(const Command& command) {
  Command c = command;
  c.combine_output = true;
  auto r = Run(c);
  if (!r) return {"", std::unexpected(r.error())};
  return {std::move(r->out), r->AsStatus()};
}

Status Exec(const std::string& path, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execve(path.c_str(), args.data(), environ);
  const int e = errno;
  return std::unexpected(Error{fmt::format("exec {}: {}", path, std::strerror(e)), e});
}

}  // namespace platform::proc
