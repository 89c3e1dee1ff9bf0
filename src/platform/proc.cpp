#include "platform/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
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
  std::string path = *resolved;

  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, execPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* p : {inPipe, outPipe, errPipe, execPipe}) {
      closeFd(p[0]);
      closeFd(p[1]);
    }
  };
  const bool toFd = !c.interactive && c.output_fd >= 0;
  const bool stdoutToFd = !c.interactive && !toFd && c.stdout_fd >= 0;
  bool ok = ::pipe2(execPipe, O_CLOEXEC) == 0;
  if (ok && !c.interactive && !toFd) {
    if (c.input) ok = ok && ::pipe2(inPipe, O_CLOEXEC) == 0;
    if (!stdoutToFd) ok = ok && ::pipe2(outPipe, O_CLOEXEC) == 0;
    if (!c.combine_output || stdoutToFd) ok = ok && ::pipe2(errPipe, O_CLOEXEC) == 0;
  }
  if (!ok) {
    int e = errno;
    closeAll();
    return Failf("exec: pipe: {}", std::strerror(e));
  }

  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    closeAll();
    return Failf("exec: fork: {}", std::strerror(e));
  }
  if (pid == 0) {
    // Child: only async-signal-safe calls from here on.
    // Its own session: no controlling terminal, so nothing it runs (ssh
    // asking for a password or a host key) can draw over the caller's screen
    // or wait on its keyboard; it fails at once instead.
    if (!c.interactive) ::setsid();
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (toFd) {
      int in = ::open("/dev/null", O_RDONLY);
      if (in < 0 || ::dup2(in, 0) < 0) goto fail;
      if (::dup2(c.output_fd, 1) < 0 || ::dup2(c.output_fd, 2) < 0) goto fail;
    } else if (!c.interactive) {
      int in = c.input ? inPipe[0] : ::open("/dev/null", O_RDONLY);
      if (in < 0 || ::dup2(in, 0) < 0) goto fail;
      if (::dup2(stdoutToFd ? c.stdout_fd : outPipe[1], 1) < 0) goto fail;
      if (::dup2(c.combine_output && !stdoutToFd ? outPipe[1] : errPipe[1], 2) < 0) goto fail;
    }
    if (!c.dir.empty() && ::chdir(c.dir.c_str()) != 0) goto fail;
    ::execve(path.c_str(), argvp.data(), envp.data());
  fail:
    int e = errno;
    ssize_t w = ::write(execPipe[1], &e, sizeof e);
    (void)w;
    ::_exit(127);
  }

  // The child's setsid() also made its process group, before the exec that
  // the read below waits for, so the group exists before any kill of it.
  closeFd(execPipe[1]);
  closeFd(inPipe[0]);
  closeFd(outPipe[1]);
  closeFd(errPipe[1]);

  int childErrno = 0;
  ssize_t n;
  do {
    n = ::read(execPipe[0], &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  closeFd(execPipe[0]);
  if (n == static_cast<ssize_t>(sizeof childErrno)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    closeAll();
    if (!c.dir.empty() && childErrno == ENOENT) return Failf("chdir {}: {}", c.dir, std::strerror(childErrno));
    return Failf("fork/exec {}: {}", path, std::strerror(childErrno));
  }

  // Interactive children share this process group: they are the terminal's
  // and end with it.
  const std::shared_ptr<ChildGroup> group = c.interactive ? nullptr : tChildGroup;
  joinGroup(group, pid);

  Outcome outcome;
  outcome.timeout = c.timeout;
  const bool hasDeadline = c.timeout.count() > 0;
  const auto deadline = Clock::now() + c.timeout;
  Clock::time_point giveUp{};
  bool killed = false;
  const bool watched = hasDeadline || (c.context && !c.interactive);
  Clock::time_point stopAt{};
  // A context that ended: TERM the group first so the child can clean up,
  // KILL it when the grace has passed. True once KILL was sent.
  auto stopOnCancel = [&](Clock::time_point now) {
    if (!c.context || c.interactive || killed || !c.context->Done()) return false;
    if (!outcome.canceled) {
      outcome.canceled = true;
      stopAt = now;
      ::kill(-pid, SIGTERM);
      ::kill(pid, SIGTERM);
      return false;
    }
    if (now - stopAt < c.stop_grace && !c.context->Hurried()) return false;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    killed = true;
    giveUp = now + std::chrono::seconds(1);
    return true;
  };

  if (!c.interactive) {
    const std::string& input = c.input ? *c.input : std::string();
    size_t written = 0;
    if (inPipe[1] >= 0) ::fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    if (inPipe[1] >= 0 && input.empty()) closeFd(inPipe[1]);
    char buf[65536];
    while (outPipe[0] >= 0 || errPipe[0] >= 0) {
      pollfd fds[3];
      int nfds = 0;
      int idxOut = -1, idxErr = -1, idxIn = -1;
      if (outPipe[0] >= 0) {
        idxOut = nfds;
        fds[nfds++] = {outPipe[0], POLLIN, 0};
      }
      if (errPipe[0] >= 0) {
        idxErr = nfds;
        fds[nfds++] = {errPipe[0], POLLIN, 0};
      }
      if (inPipe[1] >= 0) {
        idxIn = nfds;
        fds[nfds++] = {inPipe[1], POLLOUT, 0};
      }
      int waitMs = -1;
      auto now = Clock::now();
      if (stopOnCancel(now)) continue;
      if (killed) {
        // Orphaned grandchildren may keep the pipes open; do not wait on them for long.
        if (now >= giveUp) break;
        waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - now).count()) + 1;
      } else if (hasDeadline) {
        if (now >= deadline) {
          ::kill(-pid, SIGKILL);
          ::kill(pid, SIGKILL);
          killed = true;
          outcome.timed_out = true;
          giveUp = now + std::chrono::seconds(1);
          continue;
        }
        waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
      }
      if (c.context && (waitMs < 0 || waitMs > 50)) waitMs = 50;
      int r = ::poll(fds, static_cast<nfds_t>(nfds), waitMs);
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
      drain(idxOut, outPipe[0], outcome.out);
      drain(idxErr, errPipe[0], outcome.err);
      if (idxIn >= 0 && (fds[idxIn].revents & (POLLOUT | POLLERR | POLLHUP))) {
        ssize_t w = ::write(inPipe[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 && errno != EAGAIN && errno != EINTR) closeFd(inPipe[1]);
        if (written >= input.size()) closeFd(inPipe[1]);
      }
    }
    closeAll();
  }

  int status = 0;
  while (true) {
    if (watched && !killed && !c.interactive) {
      // Output is closed but the child may still run: keep honouring the
      // deadline and the context.
      pid_t w = reap(group, pid, &status, WNOHANG);
      if (w == pid) break;
      if (w < 0 && errno != EINTR) break;
      if (stopOnCancel(Clock::now())) continue;
      if (hasDeadline && Clock::now() >= deadline) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        killed = true;
        outcome.timed_out = true;
        continue;
      }
      ::usleep(hasDeadline ? 5000 : 20000);
      continue;
    }
    pid_t w = reap(group, pid, &status, 0);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
  }
  if (killed && !c.interactive) ::kill(-pid, SIGKILL);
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

}  // namespace platform::proc
