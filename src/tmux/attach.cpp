#include "tmux/attach.h"

#include "platform/background.h"
#include "platform/debuglog.h"
#include "platform/proc.h"
#include "tmux/tmux.h"

namespace tmux {

platform::Status Attach(const std::string& sessionName) {
  platform::proc::Command c;
  c.interactive = true;
  const bool inside = !platform::proc::Getenv("TMUX").empty();
  if (inside) {
    // The transfer service reads this record to know which session a web terminal shows.
    if (auto saved = SaveWebTerminalTarget(sessionName); !saved)
      platform::dbg("web terminal target save failed: {}", saved.error().message);
    c.argv = {"tmux", "switch-client", "-t", SessionTarget(sessionName)};
  } else {
    c.argv = {"tmux", "attach-session", "-t", SessionTarget(sessionName)};
  }
  auto r = platform::proc::Run(c);
  // Inside tmux the switch returns at once and the process would end with
  // the typing into the new session cut short: let it finish first.
  platform::background::Wait(inside ? platform::background::kSwitchGrace : platform::background::kGrace);
  if (!r) return std::unexpected(r.error());
  return r->AsStatus();
}

}  // namespace tmux
