#pragma once
// The hand-off to a fresh Claude Code session: once the launcher has handed
// the terminal over, a background task types "/color", "/rename" and, for a
// branch with a preview site, a note with its address into the session.
// Only into a session this launch created, and only while its pane runs the
// first run of the agent there: typed into a running conversation the lines
// would be sent to it, typed into the session loop's menu they would answer
// it, and a run the developer started later from that menu is not theirs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "config/config.h"
#include "launch/plan.h"

namespace launch {

// What is typed, and where.
struct TypingRequest {
  std::string session;
  std::string project;
  std::string branch;
  std::string color;
  std::string previewURL;
  int64_t port = 0;
  // The agent the pane must be running (tmux::PaneState::agent).
  std::string agent = "claude";
  // tmux's id of the session as this launch created it; set by StartTyping.
  std::string sessionID;
};

// Records that this launch has just created the session (with tmux's id for
// it): only such a session gets the typing, once.
void NoteCreatedSession(const std::string& name);
// Same, with the id tmux gave at the creation (empty: asked of tmux).
void NoteCreatedSession(const std::string& name, const std::string& sessionID);

// The typing a launch gets, if any: every question-and-answer session and
// every Claude Code session; the preview note only for a code branch whose
// site is recorded in `previews`.
std::optional<TypingRequest> TypingFor(const Plan& plan, const config::PreviewsFile& previews);

// Starts the typing as a background task (see platform/background.h) when
// the session was noted as created by this launch; does nothing otherwise.
void StartTyping(TypingRequest request);

// Types the lines into the session once its agent reads keys, with pauses
// that let Claude Code take each line; each line is typed only while the
// session is still the one created (same id) and its pane runs the agent's
// first run, and the typing stops once that run is over. tmux errors are
// ignored. Blocks for seconds, up to a minute.
void Type(const TypingRequest& request);

// The pauses of Type: the least wait before the first line, the pause after
// each of the first two, and the bound of the whole wait for the agent to
// read keys (from the start), past which nothing is typed.
struct TypingPauses {
  std::chrono::milliseconds start{3000};
  std::chrono::milliseconds between{1000};
  std::chrono::milliseconds ready{60000};
};
void SetTypingPausesForTest(const TypingPauses& pauses);

// Replaces how StartTyping starts the typing (tests record the requests
// instead); an empty function restores the background task.
void SetTypingStarterForTest(std::function<void(const TypingRequest&)> starter);

}  // namespace launch
