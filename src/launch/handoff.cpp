#include "launch/handoff.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/background.h"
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
  std::this_thread::sleep_for(p.start);
  // The session loop may still be getting ready (credentials, gh) before
  // its agent starts.
  for (auto until = std::chrono::steady_clock::now() + p.agentStart;;) {
    auto pane = tmux::ActivePane(r.session);
    if (firstRunGoes(r, pane)) break;
    if (std::chrono::steady_clock::now() >= until || sessionEnded(r, pane) || firstRunOver(r, pane)) return;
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
