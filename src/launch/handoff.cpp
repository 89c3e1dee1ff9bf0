#include "launch/handoff.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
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

bool agentRunsIn(const TypingRequest& r) {
  auto pane = tmux::ActivePane(r.session);
  return pane && pane->sessionID == r.sessionID && pane->agent == r.agent;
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
    if (pane && pane->sessionID == r.sessionID && pane->agent == r.agent) break;
    if (std::chrono::steady_clock::now() >= until || sessionEnded(r, pane)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!r.color.empty()) {
    (void)tmux::SendKeys(r.session, "/color " + r.color);
    std::this_thread::sleep_for(p.between);
  }
  if (!agentRunsIn(r)) return;
  (void)tmux::SendKeys(r.session, fmt::format("/rename {} — {}", r.project, r.branch));
  std::this_thread::sleep_for(p.between);
  if (!r.previewURL.empty()) {
    if (!agentRunsIn(r)) return;
    (void)tmux::SendKeys(r.session, fmt::format("Note: la preview de cette branche est sur {} (port {}). Utilise ce "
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
