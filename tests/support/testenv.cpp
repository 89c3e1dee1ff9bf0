/*
 * Provides the shared test sandbox: temporary folders removed with their contents, environment
 * changes undone in reverse order, a HOME and config roots of its own, and fake programs written
 * as shell scripts that log every call for Calls to read back. Beside these sit runners: tmux on a
 * private socket folder, commands that must succeed, polling until a condition holds, stdout
 * captured on a pseudo-terminal, and a step run in a forked child under a time limit. Sandbox
 * builds on ScopedEnv and resets it before ResetRoots, so the real roots are computed from the
 * restored HOME.
 */
#include <thread>
#include "support/testenv.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/places.h"
#include "platform/proc.h"
#include "platform/text.h"

namespace testenv {

namespace fsx = platform::fsx;

TempDir::TempDir() {
  // Throws when no folder can be made, so the test fails at construction instead of writing
  // somewhere shared.
  auto d = fsx::MakeTempDir("kvx-test-");
  if (!d) throw std::runtime_error(d.error().message);
  path_ = *d;
}

TempDir::~TempDir() { fsx::RemoveAll(path_); }

// Each call saves the previous value, or its absence, before changing it; nullopt unsets the
// variable. Setting one name twice saves two entries.
void ScopedEnv::Set(const std::string& name, std::optional<std::string> value) {
  const char* old = ::getenv(name.c_str());
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  // Reverse order makes repeated names end at their first saved value: PATH original, then A, then
  // B restores B's entry to A, then A's entry to the original.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

Sandbox::Sandbox() {
  (void)fsx::MkdirAll(home(), 0755);
  // Held in an optional so the destructor can restore the environment before recomputing roots.
  // Git's global config points into the sandbox and the system config is off, so the machine's git
  // settings never reach a test.
  env_.emplace();
  env_->Set("HOME", home());
  env_->Set("SSH_CLIENT", std::nullopt);
  // A test run from inside Claude Code: its agents would find another folder.
  env_->Set("CLAUDE_CONFIG_DIR", std::nullopt);
  env_->Set("ZOR_PREVIEW_DOMAIN", std::nullopt);
  env_->Set("GIT_CONFIG_GLOBAL", home() + "/.gitconfig");
  env_->Set("GIT_CONFIG_NOSYSTEM", "1");
  config::SetRootsForTest(root());
}

Sandbox::~Sandbox() {
  // Restore HOME before recomputing the real locations.
  env_.reset();
  config::ResetRoots();
}

void WriteFile(const std::string& path, const std::string& content, unsigned mode) {
  (void)fsx::MkdirAll(fsx::Dir(path), 0755);
  // Parent folders are made first; an existing file is truncated, and chmod afterwards applies the
  // mode to it too.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  f.close();
  ::chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
  // A missing or unreadable file reads as empty; use Exists to tell the two apart.
  auto r = fsx::ReadFile(path);
  return r ? *r : std::string();
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat, so a dangling symbolic link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// Prepended, so a fake shadows a real program of the same name; env_ puts PATH back when the
// FakeBin goes.
FakeBin::FakeBin() { env_.Set("PATH", dir_.path() + ":" + platform::proc::Getenv("PATH")); }
FakeBin::~FakeBin() = default;

void FakeBin::AddScript(const std::string& name, const std::string& body) {
  WriteFile(dir_.path() + "/" + name, "#!/bin/sh\n" + body, 0755);
}

void FakeBin::Add(const std::string& name, int exit_code, const std::string& stdout_text,
                  const std::vector<std::string>& record_env, const std::string& extra_script) {
  // Each call appends one block to name.calls: its arguments, working folder, the record_env
  // variables, then "---"; then the script prints the stored stdout, runs extra_script and exits
  // with exit_code, unless extra_script exits first.
  std::string log = dir_.path() + "/" + name + ".calls";
  std::string out = dir_.path() + "/" + name + ".stdout";
  WriteFile(out, stdout_text);
  std::ostringstream s;
  s << "{\n";
  // sed marks every line after the first, so an argument "a\nb" is logged as "arg: a" then "arg+
  // b".
  s << "  for a in \"$@\"; do printf 'arg: %s\\n' \"$a\" | sed '2,$s/^/arg+ /'; done\n";
  s << "  printf 'cwd: %s\\n' \"$(pwd)\"\n";
  // ${v-<unset>} tells unset from empty: a variable set to "" logs "env: V=".
  for (const auto& v : record_env) s << "  printf 'env: " << v << "=%s\\n' \"${" << v << "-<unset>}\"\n";
  s << "  echo ---\n";
  s << "} >> '" << log << "'\n";
  // The stdout text lives in its own file, so quotes in it cannot break the script.
  s << "cat '" << out << "'\n";
  s << extra_script << "\n";
  s << "exit " << exit_code << "\n";
  AddScript(name, s.str());
}

void AddMultiLoginGh(FakeBin& bin, const std::vector<std::string>& logins, const std::string& active, bool older) {
  // The active account is kept in gh.active so a switch lasts across calls. With older set, --user
  // and switch fail and status prints the single-account form on stderr. Every path of the script
  // exits itself, so the 0 given to Add is never reached.
  const std::string state = bin.dir() + "/gh.active";
  WriteFile(state, active);
  std::string script = "logins='" + platform::text::Join(logins, " ") + "'; older=" + (older ? "1" : "0") +
                       "; state='" + state + "'; active=$(cat \"$state\")\n" +
                       R"SH(known() { for l in $logins; do [ "$l" = "$1" ] && return 0; done; return 1; }
if [ "$1" = --version ]; then
  if [ $older = 1 ]; then echo 'gh version 2.23.0 (2023-02-21)'; else echo 'gh version 2.45.0 (2024-03-04)'; fi
  exit 0
fi
[ "$1" = auth ] || exit 0
case "$2" in
token)
  if [ "$3" = --user ]; then
    if [ $older = 1 ]; then echo 'unknown flag: --user' >&2; exit 1; fi
    if known "$4"; then echo "gho_$4"; exit 0; fi
    echo "no oauth token found for github.com account $4" >&2; exit 1
  fi
  if known "$active"; then echo "gho_$active"; exit 0; fi
  echo 'no oauth token found for github.com' >&2; exit 1;;
switch)
  if [ $older = 1 ]; then echo 'unknown command "switch" for "gh auth"' >&2; exit 1; fi
  if [ "$3" = --user ] && known "$4"; then printf '%s' "$4" > "$state"; exit 0; fi
  echo "not logged in to github.com account $4" >&2; exit 1;;
status)
  if [ -z "$logins" ]; then echo 'You are not logged into any GitHub hosts. To log in, run: gh auth login' >&2; exit 1; fi
  if [ $older = 1 ]; then
    echo github.com >&2
    echo "  ✓ Logged in to github.com as $active (/home/dev/.config/gh/hosts.yml)" >&2
    echo '  ✓ Token: gho_****' >&2
    exit 0
  fi
  echo github.com
  for l in $logins; do
    if [ "$l" = "$active" ]; then a=true; else a=false; fi
    echo "  ✓ Logged in to github.com account $l (keyring)"
    echo "  - Active account: $a"
    echo '  - Git operations protocol: ssh'
    echo '  - Token: gho_****'
    echo
  done
  exit 0;;
esac
exit 0)SH";
  bin.Add("gh", 0, "", {"GH_TOKEN"}, script);
}

// A call counts only once its "---" is read, so a call whose block is unfinished is left out; with
// no log file the list is empty.
std::vector<FakeBin::Call> FakeBin::Calls(const std::string& name) const {
  std::vector<Call> calls;
  std::string content = ReadFile(dir_.path() + "/" + name + ".calls");
  Call cur;
  for (const auto& line : platform::text::Split(content, "\n")) {
    if (line == "---") {
      calls.push_back(std::move(cur));
      cur = Call{};
    } else if (line.starts_with("arg: ")) {
      cur.args.push_back(line.substr(5));
    } else if (line.starts_with("arg+ ")) {
      // A continuation with no argument before it is dropped.
      if (!cur.args.empty()) cur.args.back() += "\n" + line.substr(5);
    } else if (line.starts_with("cwd: ")) {
      cur.cwd = line.substr(5);
    } else if (line.starts_with("env: ")) {
      auto kv = line.substr(5);
      auto eq = kv.find('=');
      // Split at the first '=', so a value holding '=' stays whole.
      if (eq != std::string::npos) cur.env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
  }
  return calls;
}

// A server of the test's own; with TMUX and TMUX_PANE unset, tmux commands cannot reach the
// session the tests run in.
PrivateTmux::PrivateTmux() {
  env_.Set("TMUX_TMPDIR", dir_.path());
  env_.Set("TMUX", std::nullopt);
  env_.Set("TMUX_PANE", std::nullopt);
}

PrivateTmux::~PrivateTmux() {
  // Its result is ignored: with no server left, there is nothing to stop.
  platform::proc::Command c{.argv = {"tmux", "kill-server"}};
  c.timeout = std::chrono::seconds(10);
  (void)platform::proc::Run(c);
}

// Drops one trailing newline from the output; when tmux cannot run at all, exit_code is -1 and the
// output empty.
std::string PrivateTmux::Run(const std::vector<std::string>& args, int* exit_code) const {
  platform::proc::Command c;
  c.argv = {"tmux"};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.timeout = std::chrono::seconds(20);
  auto r = platform::proc::Run(c);
  if (!r) {
    if (exit_code) *exit_code = -1;
    return {};
  }
  if (exit_code) *exit_code = r->exit_code;
  std::string out = r->out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string MustRun(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env) {
  platform::proc::Command c{.argv = argv, .dir = dir, .env = env};
  // A failure is recorded but the test goes on and still gets the output; stderr is combined so
  // the message shows why.
  c.combine_output = true;
  c.timeout = std::chrono::seconds(60);
  auto r = platform::proc::Run(c);
  if (!r) {
    ADD_FAILURE() << "cannot run " << argv[0] << ": " << r.error().message;
    return {};
  }
  if (!r->Success()) ADD_FAILURE() << platform::text::Join(argv, " ") << ": " << r->Describe() << "\n" << r->out;
  return r->out;
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // Checks every 20 ms, and once more after the limit, so a zero limit still makes a single check.
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

std::string StdoutOnTerminal(const std::function<void()>& step) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    if (master >= 0) ::close(master);
    return "";
  }
  const int pane = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int saved = ::dup(STDOUT_FILENO);
  if (pane < 0 || saved < 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    ::close(master);
    return "";
  }
  // Flushing before and after keeps buffered output on the stream it was written for; during step,
  // stdout is the terminal's pane, so isatty checks see a terminal.
  std::fflush(stdout);
  ::dup2(pane, STDOUT_FILENO);
  step();
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(pane);
  // The pane is closed: the master gives what was written, then EIO.
  std::string got;
  char buf[256];
  pollfd p{master, POLLIN, 0};
  // Waits up to two seconds per chunk; a read of 0 or an error (EIO once drained) ends it.
  while (::poll(&p, 1, 2000) == 1) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(master);
  return got;
}

// Each entry plants something other than a plain log file at the path and gives the message ending
// expected when it is refused.
std::vector<PlantedLog> PlantedLogs() {
  return {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
       " : pas un fichier ordinaire"},
      {"a link to /dev/zero", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
       " : lien symbolique refusé"},
      {"a link to a log elsewhere",
       [](const std::string& path) {
         WriteFile(path + ".elsewhere", "kept\n");
         ASSERT_EQ(::symlink((path + ".elsewhere").c_str(), path.c_str()), 0);
       },
       " : lien symbolique refusé"},
      {"a dangling link",
       [](const std::string& path) { ASSERT_EQ(::symlink((path + ".elsewhere").c_str(), path.c_str()), 0); },
       " : lien symbolique refusé"},
      {"a second name of a file elsewhere (hard link)",
       [](const std::string& path) {
         WriteFile(path + ".elsewhere", "kept\n");
         ASSERT_EQ(::link((path + ".elsewhere").c_str(), path.c_str()), 0);
       },
       " : lié plus d'une fois (lien physique), refusé"},
  };
}

// nullopt when the pipe or fork fails, when the alarm ends the child, when a write fails (exit 3),
// or on any other nonzero status. _exit skips the child's copy of static destructors and exit
// handlers.
std::optional<std::string> InChild(const std::function<std::string()>& step, std::chrono::seconds limit) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(out[0]);
    // The default action of SIGALRM ends the child: the parent's read ends with it.
    ::alarm(static_cast<unsigned>(limit.count()));
    const std::string answer = step();
    size_t done = 0;
    while (done < answer.size()) {
      const ssize_t n = ::write(out[1], answer.data() + done, answer.size() - done);
      if (n <= 0) ::_exit(3);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string answer;
  char buf[4096];
  ssize_t n = 0;
  // Ends at end of file, once the child's write end closes with its exit; reads interrupted by a
  // signal are retried.
  while ((n = ::read(out[0], buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

std::string MakeBareRepo(const std::string& parent, const std::string& name, const std::string& branch) {
  // A bare repository takes no commit directly, so a scratch repository commits the seed and
  // pushes it. The ident variables let the commit work without any identity in the sandbox HOME.
  std::string bare = parent + "/" + name + ".git";
  std::string scratch = parent + "/" + name + "-seed";
  const std::vector<std::string> ident = {"GIT_AUTHOR_NAME=Test", "GIT_AUTHOR_EMAIL=test@example.com",
                                          "GIT_COMMITTER_NAME=Test", "GIT_COMMITTER_EMAIL=test@example.com"};
  MustRun({"git", "init", "-q", "--bare", "-b", branch, bare});
  MustRun({"git", "init", "-q", "-b", branch, scratch});
  WriteFile(scratch + "/README.md", "seed\n");
  MustRun({"git", "add", "README.md"}, scratch);
  MustRun({"git", "commit", "-q", "-m", "seed"}, scratch, ident);
  MustRun({"git", "push", "-q", bare, branch}, scratch);
  fsx::RemoveAll(scratch);
  return bare;
}

// The agent waits for the @kvx-run pane option, prints "starting" and stays in line mode for
// lineMode seconds, then goes raw without echo and waits undrawn seconds before its prompt; each
// line read is appended to log. With lineMode 0 and undrawn 2: no "starting", raw at once, prompt
// after 2 s.
std::string InteractiveAgent(int lineMode, int undrawn, const std::string& log) {
  return fmt::format(R"SH(until [ -n "$(tmux show-options -pqv -t "$TMUX_PANE" @kvx-run)" ]; do sleep 0.05; done
[ {0} -eq 0 ] || printf 'starting\n'
sleep {0}
stty -icanon -echo
sleep {1}
printf 'ready> '
while IFS= read -r line; do printf '%s\n' "$line" >> '{2}'; done
)SH",
                     lineMode, undrawn, log);
}

}  // namespace testenv
