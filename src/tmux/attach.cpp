#include "tmux/attach.h"

#include <chrono>

#include "platform/background.h"
#include "platform/debuglog.h"
#include "platform/proc.h"
#include "platform/term/handover.h"
#include "tmux/tmux.h"

namespace tmux {

namespace {

// How long a client has to give the terminal back when the launcher is ended
// under it: tmux answers at once, unless its server hangs.
constexpr std::chrono::seconds kClientStopGrace{2};

}  // namespace

platform::Status Attach(const std::string& sessionName) {
  platform::proc::Command c;
  c.interactive = true;
  platform::Result<platform::proc::Outcome> r;
  const bool inside = !platform::proc::Getenv("TMUX").empty();
  if (inside) {
    // The transfer service reads this record to know which session a web terminal shows.
    if (auto saved = SaveWebTerminalTarget(sessionName); !saved)
      platform::dbg("web terminal target save failed: {}", saved.error().message);
    c.argv = {"tmux", "switch-client", "-t", SessionTarget(sessionName)};
    r = platform::proc::Run(c);
  } else {
    // The client holds the terminal (alternate screen, raw mode, the mouse)
    // for as long as the launcher waits on it: ended with the launcher, not
    // left reading the keyboard of the shell that comes back.
    c.argv = {"tmux", "attach-session", "-t", SessionTarget(sessionName)};
    r = platform::term::RunHandedOver(c, kClientStopGrace);
  }
  // Inside tmux the switch returns at once and the process would end with
  // the typing into the new session cut short: let it finish first.
  platform::background::Wait(inside ? platform::background::kSwitchGrace : platform::background::kGrace);
  if (!r) return std::unexpected(r.error());
  return r->AsStatus();
}

}  // namespace tmux
