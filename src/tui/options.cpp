#include "tui/options.h"

#include "platform/proc.h"
#include "tmux/tmux.h"
#include "platform/background.h"
#include "platform/debuglog.h"

namespace tui {

using platform::dbg;

Options ParseArgs(const std::vector<std::string>& words) {
  Options o;
  if (words.empty()) return o;
  const std::string& first = words[0];
  if (first == "tuto") {
    o.Tutorial = true;
  } else if (first == "tools") {
    o.Tools = true;
  } else if (first == "resume") {
    o.Resume = true;
  } else {
    o.DirectProject = first;
    if (words.size() > 1) o.DirectBranch = words[1];
  }
  return o;
}

platform::Status ExecTmuxAttach(const std::string& sessionName) {
  platform::proc::Command c;
  c.interactive = true;
  if (!platform::proc::Getenv("TMUX").empty()) {
    // The transfer service reads this record to know which session a web terminal shows.
    if (auto saved = tmux::SaveWebTerminalTarget(sessionName); !saved)
      dbg("web terminal target save failed: {}", saved.error().message);
    c.argv = {"tmux", "switch-client", "-t", tmux::SessionTarget(sessionName)};
  } else {
    c.argv = {"tmux", "attach-session", "-t", tmux::SessionTarget(sessionName)};
  }
  auto r = platform::proc::Run(c);
  // Inside tmux the switch returns at once and the process would end with
  // the typing into the new session cut short: let it finish first.
  platform::background::Wait(platform::background::kGrace);
  if (!r) return std::unexpected(r.error());
  return r->AsStatus();
}

}  // namespace tui
