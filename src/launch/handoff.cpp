#include "launch/handoff.h"

#include <fmt/format.h>
#include <termios.h>

#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/background.h"
#include "platform/debuglog.h"
#include "platform/fsx.h"
#include "preview/preview.h"
#include "tmux/tmux.h"

namespace launch {

namespace {

std::mutex& hookMu() {
  static std::mutex mu;
  return mu;
}
TypingPauses& pauses() {
  static TypingPauses p;
  return p;
}
std::function<void(const TypingRequest&)>& starter() {
  static std::function<void(const TypingRequest&)> s;
  return s;
}
// Sessions this process created, by name, with tmux's id for each.
std::map<std::string, std::string>& created() {
  static std::map<std::string, std::string> c;
  return c;
}

// The lines are meant for the agent that starts in the session the launch
// created, its first run: the developer may have ended it and started
// another from the session's menu by the time the typing comes.
constexpr std::string_view kFirstRun = "1";

tmux::PaneState firstRun(const TypingRequest& r) {
  return {.sessionID = r.sessionID, .agent = r.agent, .run = std::string(kFirstRun)};
}

bool firstRunGoes(const TypingRequest& r, const std::optional<tmux::PaneState>& pane) {
  return pane && pane->sessionID == r.sessionID && pane->agent == r.agent && pane->run == kFirstRun;
}

// The first run has started and is over: the pane shows the menu after it,
// or a later run.
bool firstRunOver(const TypingRequest& r, const std::optional<tmux::PaneState>& pane) {
  return pane && pane->sessionID == r.sessionID && !pane->run.empty() && !firstRunGoes(r, pane);
}

// The session it types into has ended (its agent quit at once, archived
// meanwhile) when its pane is another session's or gone with it: nothing will
// ever start in it, and the launcher, which waits for this typing before it
// goes on, must not wait the whole pause for it.
bool sessionEnded(const TypingRequest& r, const std::optional<tmux::PaneState>& pane) {
  if (pane) return pane->sessionID != r.sessionID;
  return !tmux::SessionExists(r.session);
}

// An interactive agent takes its terminal out of line mode when it starts
// reading keys; before, the terminal keeps what is typed, and Claude Code
// finds every line typed by then in its prompt as one draft. The terminal's
// name comes from tmux, for the pane this launch created.
bool readsKeys(const std::string& tty) {
  if (!tty.starts_with("/dev/") || platform::fsx::Clean(tty) != tty) return false;
  auto modes = platform::fsx::TerminalModes(tty);
  return modes && (modes->c_lflag & ICANON) == 0;
}

// Why the agent of the first run cannot take the lines yet; empty once it
// reads keys and has drawn something (its prompt) since the run began.
std::string_view notReady(const TypingRequest& r, const std::optional<tmux::PaneState>& pane) {
  if (!firstRunGoes(r, pane)) return "agent not started";
  if (!readsKeys(pane->tty)) return "agent not reading keys";
  if (pane->runScreen.empty() || pane->screen == pane->runScreen) return "nothing drawn by the agent";
  return {};
}

}  // namespace

std::optional<TypingRequest> TypingFor(const Plan& plan, const config::PreviewsFile& previews) {
  TypingRequest request{plan.sessionName, plan.project, plan.branch, plan.color, "", 0};
  switch (plan.kind) {
    case Kind::AskOnly: return request;
    case Kind::Automator:
      if (plan.cli != agent::CLI::Claude) return std::nullopt;
      request.branch = "automator";
      return request;
    case Kind::Code: break;
  }
  if (plan.cli != agent::CLI::Claude) return std::nullopt;
  if (auto recorded = preview::RecordedAddress(previews, plan.project, plan.branch))
    std::tie(request.previewURL, request.port) = *recorded;
  return request;
}

void NoteCreatedSession(const std::string& name) { NoteCreatedSession(name, ""); }

void NoteCreatedSession(const std::string& name, const std::string& sessionID) {
  std::string id = sessionID;
  if (id.empty()) {
    auto pane = tmux::ActivePane(name);
    if (!pane) return;
    id = pane->sessionID;
  }
  std::lock_guard lock(hookMu());
  created()[name] = id;
}

void StartTyping(TypingRequest request) {
  std::function<void(const TypingRequest&)> hook;
  {
    std::lock_guard lock(hookMu());
    auto it = created().find(request.session);
    if (it == created().end()) return;
    request.sessionID = it->second;
    created().erase(it);
    hook = starter();
  }
  if (hook) {
    hook(request);
    return;
  }
  (void)platform::background::Start([request] { Type(request); });
}

void Type(const TypingRequest& r) {
  TypingPauses p;
  {
    std::lock_guard lock(hookMu());
    p = pauses();
  }
  const auto until = std::chrono::steady_clock::now() + p.ready;
  std::this_thread::sleep_for(p.start);
  // The session loop may still be getting ready (credentials, gh), and a
  // loaded server gives Claude Code tens of seconds to draw its prompt.
  for (;;) {
    auto pane = tmux::ActivePane(r.session);
    const std::string_view why = notReady(r, pane);
    if (why.empty()) break;
    if (sessionEnded(r, pane) || firstRunOver(r, pane)) return;
    if (std::chrono::steady_clock::now() >= until) {
      platform::dbg("typing into {}: {} after {} s, nothing typed", r.session, why,
                    std::chrono::duration_cast<std::chrono::seconds>(p.ready).count());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Each line only while that run still goes; a tmux error skips the line alone.
  auto type = [&](const std::string& line) {
    auto typed = tmux::SendKeysToRun(r.session, firstRun(r), line);
    return !typed || *typed;
  };
  if (!r.color.empty()) {
    if (!type("/color " + r.color)) return;
    std::this_thread::sleep_for(p.between);
  }
  if (!type(fmt::format("/rename {} — {}", r.project, r.branch))) return;
  std::this_thread::sleep_for(p.between);
  if (!r.previewURL.empty()) {
    (void)type(
        fmt::format("Note: la preview de cette branche est sur {} (port {}). Utilise ce "
                    "port pour le dev server.",
                    r.previewURL, r.port));
  }
}

void SetTypingPausesForTest(const TypingPauses& p) {
  std::lock_guard lock(hookMu());
  pauses() = p;
}

void SetTypingStarterForTest(std::function<void(const TypingRequest&)> s) {
  std::lock_guard lock(hookMu());
  starter() = std::move(s);
}

}  // namespace launch
