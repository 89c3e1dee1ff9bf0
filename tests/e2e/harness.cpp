/*
 * Implements the end-to-end harness. The constructor makes the temporary home and work folders,
 * points the environment at them, and checks whether a private mount namespace can be made. Start
 * writes a shell script, runs it under `unshare -m`, and leaves a detached tmux session "e2e"
 * running the command on the private server. Every other method drives or reads that session
 * through `tmux_`, so they need a successful Start first. The waiting methods poll the pane every
 * 50 ms until a deadline.
 */
#include "e2e/harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <thread>

#include "platform/fsx.h"
#include "platform/proc.h"

namespace e2e {

namespace proc = platform::proc;
using namespace std::chrono_literals;

std::string Harness::KvxBinary() { return std::string(KVX_BINARY_DIR) + "/kvx"; }

Harness::Harness() {
  (void)platform::fsx::MkdirAll(home(), 0755);
  (void)platform::fsx::MkdirAll(work(), 0755);
  env_.Set("HOME", home());
  env_.Set("SSH_CLIENT", std::nullopt);
  env_.Set("CLAUDE_CONFIG_DIR", std::nullopt);
  // Git reads its global config only from the temporary home, and GIT_CONFIG_NOSYSTEM skips the
  // system file.
  env_.Set("GIT_CONFIG_GLOBAL", home() + "/.gitconfig");
  env_.Set("GIT_CONFIG_NOSYSTEM", "1");
  env_.Set("TERM", "xterm-256color");
  // The harness is available only when running as root and `unshare -m true` exits successfully
  // within 10 s.
  auto probe = proc::Run({.argv = {"unshare", "-m", "true"}, .timeout = 10s});
  available_ = ::geteuid() == 0 && probe && probe->Success();
}

bool Harness::Start(const std::string& command, int width, int height) {
  // With `set -e`, any failed mount or copy aborts the script before tmux starts. The command
  // arrives as `$1`, so it is never spliced into the script text. `exec` hands the shell over to
  // tmux, which keeps the namespace alive in its server.
  std::string script =
      "set -e\n"
      "mount -t tmpfs tmpfs /opt\n"
      "if [ -d /etc/caddy ]; then mount -t tmpfs tmpfs /etc/caddy; fi\n"
      "mkdir -p /opt/claude-code /opt/projects /opt/automator\n"
      // Copied before /tmp is replaced: the build may live under /tmp.
      "cp '" +
      KvxBinary() +
      "' /opt/claude-code/kvx\n"
      // The launcher truncates /tmp/kvx-debug.log: inside the namespace /tmp
      // is a fresh tmpfs, with the tests' own folders bound back into it.
      "mkdir -p /opt/.host-tmp\n"
      "mount --rbind /tmp /opt/.host-tmp\n"
      "mount -t tmpfs tmpfs /tmp\n"
      // Other tests' folders may vanish meanwhile: a failed bind is no error.
      "for d in /opt/.host-tmp/kvx-test-*; do [ -d \"$d\" ] || continue; mkdir -p \"/tmp/${d##*/}\" && "
      "mount --rbind \"$d\" \"/tmp/${d##*/}\" 2>/dev/null || true; done\n" +
      setup_ + "exec tmux -u new-session -d -s e2e -x " + std::to_string(width) + " -y " + std::to_string(height) +
      " \"$1\"\n";
  testenv::WriteFile(path("start.sh"), script, 0755);
  // Combined output puts both streams into the failure message printed below.
  auto r =
      proc::Run({.argv = {"unshare", "-m", "sh", path("start.sh"), command}, .combine_output = true, .timeout = 30s});
  if (!r || !r->Success()) {
    std::fprintf(stderr, "e2e start failed: %s\n",
                 r ? (r->Describe() + "\n" + r->out).c_str() : r.error().message.c_str());
    return false;
  }
  return true;
}

// "=e2e:" makes tmux match the session name exactly, so a session like "e2e-x" is never picked.
std::string Harness::Capture() const { return tmux_.Run({"capture-pane", "-p", "-t", "=e2e:"}); }

void Harness::Keys(const std::vector<std::string>& keys) const {
  std::vector<std::string> args = {"send-keys", "-t", "=e2e:"};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux_.Run(args);
}

// `-l` sends the text literally, and `--` keeps text that starts with "-" from being read as an
// option.
void Harness::Type(const std::string& text) const { tmux_.Run({"send-keys", "-t", "=e2e:", "-l", "--", text}); }

void Harness::Paste(const std::string& text) const {
  tmux_.Run({"set-buffer", "-b", "e2e-paste", "--", text});
  // `-p` pastes as a bracketed paste when the pane asked for it, and `-d` deletes the buffer
  // afterwards.
  tmux_.Run({"paste-buffer", "-p", "-d", "-b", "e2e-paste", "-t", "=e2e:"});
}

// A zero timeout returns false without capturing at all.
bool Harness::WaitFor(const std::string& text, std::chrono::milliseconds timeout) const {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (Capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// An empty `parts` matches any line, so the wait succeeds as soon as the pane has one line.
bool Harness::WaitForLine(const std::vector<std::string>& parts, std::chrono::milliseconds timeout) const {
  auto holdsAll = [&](const std::string& line) {
    return std::all_of(parts.begin(), parts.end(),
                       [&](const std::string& part) { return line.find(part) != std::string::npos; });
  };
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    std::istringstream in(Capture());
    for (std::string line; std::getline(in, line);) {
      if (holdsAll(line)) return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool Harness::ReachHome() const {
  // Twenty presses with up to 1 s of waiting each gives about 20 s at most.
  for (int i = 0; i < 20; ++i) {
    Keys({"Space"});
    if (WaitFor("CHOISIS TON PORTAIL", 1s)) return true;
  }
  return false;
}

bool Harness::ReachProjects(const std::string& project) const {
  if (!ReachHome()) return false;
  Type("1");
  // The project row is awaited only after the title shows, and not at all when `project` is empty.
  return WaitFor("CARTE DES PROJETS") && (project.empty() || WaitFor(project));
}

std::string Harness::Format(const std::string& format) const {
  return tmux_.Run({"display-message", "-p", "-t", "=e2e:", format});
}

bool Harness::SessionAlive() const {
  int code = 0;
  tmux_.Run({"has-session", "-t", "=e2e"}, &code);
  return code == 0;
}

bool Harness::WaitForExit(std::chrono::milliseconds timeout) const {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (!SessionAlive()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

}  // namespace e2e
