#pragma once
// End-to-end harness: runs the built kvx unchanged inside a private mount
// namespace (tmpfs on /opt and /etc/caddy) in a pane of a private tmux
// server, with a temporary HOME and fake outside programs first on PATH. The
// test drives the pane with send-keys and reads it with capture-pane.
#include <chrono>
#include <string>
#include <vector>

#include "support/testenv.h"

namespace e2e {

class Harness {
 public:
  Harness();
  // False when this machine cannot make a private mount namespace (not root).
  bool available() const { return available_; }

  std::string home() const { return dir_.path() + "/home"; }
  std::string work() const { return dir_.path() + "/work"; }
  std::string path(const std::string& rel) const { return dir_.path() + "/" + rel; }
  testenv::FakeBin& bin() { return bin_; }
  // The built kvx binary.
  static std::string KvxBinary();

  // Shell lines run inside the namespace after /opt and /etc/caddy are
  // mounted and /opt/claude-code/kvx is installed, before the pane starts.
  void AddSetup(const std::string& shellLines) { setup_ += shellLines + "\n"; }
  // Starts session "e2e" whose pane runs `command` (a shell line) in the namespace.
  bool Start(const std::string& command, int width = 160, int height = 48);

  std::string Capture() const;
  // Sends tmux key names (e.g. "Enter", "C-c") or, with literal, the text as typed.
  void Keys(const std::vector<std::string>& keys) const;
  void Type(const std::string& text) const;
  // Pastes the text as a terminal paste (bracketed when the program asked for it).
  void Paste(const std::string& text) const;
  // Waits until the pane shows `text`; false on time-out.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits until one line of the pane holds every one of `parts` (a list row
  // with its badge, not only the page it belongs to); false on time-out.
  bool WaitForLine(const std::vector<std::string>& parts,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // For an account already welcomed: keys through the welcome (a first one
  // shows everything, the next one leaves it) until the home screen shows.
  bool ReachHome() const;
  // Then on to the projects page ("1" on the home screen), until its title
  // shows, and the row of `project` too when one is named.
  bool ReachProjects(const std::string& project = "") const;
  bool WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  bool SessionAlive() const;
  // A tmux format evaluated for the pane, e.g. "#{alternate_on}".
  std::string Format(const std::string& format) const;
  // Runs tmux on the private server (for any of its sessions, the ones kvx
  // made too); its output without the final newline.
  std::string Tmux(const std::vector<std::string>& args) const { return tmux_.Run(args); }

 private:
  testenv::TempDir dir_;
  testenv::ScopedEnv env_;
  testenv::FakeBin bin_;
  testenv::PrivateTmux tmux_;
  std::string setup_;
  bool available_ = false;
};

}  // namespace e2e
