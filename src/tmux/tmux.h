#pragma once
// The only place that talks to the tmux server. Every call runs the `tmux`
// program with an explicit argument list and waits for it.
//
// Targets: tmux resolves a plain `-t NAME` by prefix and pattern, so
// `kill-session -t shop-main` would kill "shop-main-codex" when "shop-main"
// does not exist. Every target built here is exact ("=NAME" for a session,
// "=NAME:" for its current window or pane), and callers that run tmux
// themselves (attach-session, switch-client) should use SessionTarget.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/places.h"

namespace tmux {

using platform::Result;
using platform::Status;

// One listed session.
struct SessionInfo {
  std::string Name;
  int Windows = 0;
  // The creation time as tmux formats it ("Sat Dec 12 18:56:46 2026").
  std::string Created;
};

// ---- Sessions -------------------------------------------------------------

// The server's sessions in tmux's order; any failure (no server included)
// gives an empty list.
std::vector<SessionInfo> ListSessions();
// The names of the server's sessions; none when no server runs. Any other
// failure is an error, for callers that must not take "tmux broken" for
// "nothing runs". Error: "tmux list-sessions: {output}: {cause}". With a
// timeout, a client still running past it is ended, and the error's code
// is ETIMEDOUT. With an output cap, a client that prints more is ended and
// the answer is an error whose code is EFBIG.
[[nodiscard]] Result<std::vector<std::string>> SessionNames(std::chrono::milliseconds timeout = {},
                                                            size_t outputCap = 0);
// Whether a session of exactly this name exists; false when tmux fails.
bool SessionExists(const std::string& name);
// Starts a detached session running `command` (handed by tmux to the shell)
// in workDir, with LANG and LC_ALL set to C.UTF-8 and every NAME=VALUE of
// `env` set in the session's environment.
// Error: "tmux new-session: {output}: {cause}", or, for a command tmux
// refuses as too long, "tmux new-session : commande trop longue pour tmux
// ({n} octets), session non créée".
// Gives tmux's id of the new session ("$3").
[[nodiscard]] Result<std::string> CreateSession(const std::string& name, const std::string& command,
                                                const std::string& workDir, const std::vector<std::string>& env = {});
// The same with the program and its arguments as they are (two words or
// more): tmux starts the program itself, without a shell, so no word needs
// quoting and none is read as shell syntax. Errors as CreateSession's.
[[nodiscard]] Result<std::string> CreateSessionDirect(const std::string& name, const std::vector<std::string>& argv,
                                                      const std::string& workDir,
                                                      const std::vector<std::string>& env = {});
// tmux sends a command's arguments to its server in one message and refuses
// one of about 16 KB or more ("command too long"). A command built from
// lists of any length stays within this budget, well under that limit.
inline constexpr size_t kCommandBudget = 8 * 1024;
// The size of the arguments CreateSession sends tmux for these values.
size_t CreateSessionBytes(const std::string& name, const std::string& command, const std::string& workDir,
                          const std::vector<std::string>& env = {});
// The size of the arguments CreateSessionDirect sends tmux for these values.
size_t CreateSessionBytes(const std::string& name, const std::vector<std::string>& argv, const std::string& workDir,
                          const std::vector<std::string>& env = {});
// Kills the session of exactly this name.
[[nodiscard]] Status KillSession(const std::string& name);

// The exact target of a session: "=" + name.
std::string SessionTarget(const std::string& name);

// ---- Dressing (errors ignored) ---------------------------------------------

// Names window 0 of the session and the outer terminal after the cleaned title.
void SetWindowTitle(const std::string& sessionName, const std::string& title);
// Same for the window this process runs in; outside tmux ($TMUX empty) it
// writes the terminal title sequence instead.
void SetCurrentWindowTitle(const std::string& title);
// Status line: left text, right text followed by the scroll help. Both texts
// are shown literally ("#" carries no tmux format meaning in them). When they
// do not fit the client's width the left one is cut first, down to a third of
// the width, so the start of the right one (the preview address) stays whole.
void SetStatusBar(const std::string& sessionName, const std::string& left, const std::string& right);
// Keeps left and right unchanged in the session's "@zor-status-left" and
// "@zor-status-right" options, which the scroll-mode hook restores.
void SaveStatusBar(const std::string& sessionName, const std::string& left, const std::string& right);
// A new left text, shown and saved, for the session this process runs in
// ($TMUX_PANE); outside tmux nothing happens.
void SetCurrentStatusLeft(const std::string& left);
// Mouse scrolling, vi copy mode entered with Ctrl+B and left with Escape,
// "d" or "D" in copy mode detaching the client (so Ctrl+B then D detaches),
// and the hook that shows the "MODE SCROLL" banner while in copy mode.
// Key bindings and terminal features are server-wide.
void EnableScrolling(const std::string& sessionName);

// All four above for a new session (title, scrolling, status bar and its
// saved texts) in one tmux invocation, and the account the session belongs
// to kept in its option "@kvx-owner" (none when empty).
void DressSession(const std::string& sessionName, const std::string& title, const std::string& left,
                  const std::string& right, const std::string& owner = "");

// ---- Typing ------------------------------------------------------------------

// Types `keys` literally into the session's active pane, then presses Enter.
// Control characters (line breaks, escape, C1 controls) are typed as spaces:
// the only key pressed is the final Enter.
[[nodiscard]] Status SendKeys(const std::string& sessionName, const std::string& keys);
// Pastes text into the session's active pane through a private named buffer
// (no Enter added). Errors: "invalid tmux session name %q" (nothing run),
// "tmux load-buffer: {output}: {cause}", "tmux paste-buffer: {output}: {cause}".
[[nodiscard]] Status PasteText(const std::string& sessionName, const std::string& text);

// ---- The agent of a pane -----------------------------------------------------

// The session loop's own foreground process group holds the agent it runs,
// so tmux's pane_current_command names the loop, never the agent: the loop
// marks its pane (option "@kvx-agent") for as long as its agent runs. Each
// mark also counts the run in the pane (option "@kvx-run": "1" for the first,
// kept when the mark is cleared), so that lines meant for one run of an agent
// can tell it from the next, and keeps where the pane's screen stood then
// (option "@kvx-run-screen"), so that what the run has drawn since shows. An
// empty name clears the mark; outside tmux ($TMUX_PANE empty) nothing happens.
void MarkPaneAgent(const std::string& agent);
// Both of the above for this process's pane and window in one tmux call: the
// session loop does both around every agent run.
void MarkPaneAgent(const std::string& agent, const std::string& title);

struct PaneState {
  // tmux's id of the session ("$3"): a session of the same name made later has another.
  std::string sessionID;
  // The agent the pane runs now; empty when none.
  std::string agent;
  // Which run of the session loop's agent the pane shows or last showed
  // ("1" for the first); empty before the first.
  std::string run;
  // How many clients show the session.
  int attached = 0;
  // The account the session was opened for (DressSession); empty when unknown.
  std::string owner;
  // The pane's terminal, as tmux names it ("/dev/pts/3").
  std::string tty;
  // Where the pane's screen stands (history, cursor, alternate screen), and
  // where it stood when the current or last run was marked (empty before).
  // They differ once that run has drawn anything.
  std::string screen;
  std::string runScreen;
};
// The state of the session's active pane; nullopt when tmux fails.
std::optional<PaneState> ActivePane(const std::string& sessionName);

// Types like SendKeys, only while the session's active pane is still the
// session of `run.sessionID` running run `run.run` of `run.agent`: tmux checks
// and types in one step, so an agent that ends meanwhile never has the lines
// meant for it reach the menu or the run after it. True when typed; false
// when the pane shows something else. Ids and names that are not plain
// words are refused ("invalid pane run …"), nothing run.
[[nodiscard]] Result<bool> SendKeysToRun(const std::string& sessionName, const PaneState& run, const std::string& keys);

// ---- Names ------------------------------------------------------------------

// project + "-" + branch ("/" as "-"), plus "-codex" or "-opencode" for those
// tools. Characters tmux would store differently ("." and ":", "$",
// backslash, control characters, invalid UTF-8, characters without a display
// width) become "_", so the name returned is the name tmux lists.
std::string SessionName(const std::string& project, const std::string& branch, const std::string& cli);
// SessionName + "-c" + the last 8 letters or digits (lower-cased) of the
// conversation id, the id's random part; SessionName alone when the id has none.
std::string SessionNameForConversation(const std::string& project, const std::string& branch, const std::string& cli,
                                       const std::string& conversationID);

struct ParsedSessionName {
  std::string project;
  std::string branch;
};
// Split at the first "-"; a name without "-" is all project.
ParsedSessionName ParseSessionName(const std::string& name);

// Every character an ASCII letter, digit, "_" or "-" (the empty text passes).
bool isSafeSessionToken(const std::string& text);
// Not empty and isSafeSessionToken.
bool ValidTmuxSessionName(const std::string& name);

// ---- Web-terminal target file ------------------------------------------------

// 1 to 64 bytes, each an ASCII letter, digit, "_" or "-".
bool ValidWebTerminalID(const std::string& id);
// baseDir joined with id; nullopt when baseDir is empty or the id is invalid.
std::optional<std::string> WebTerminalTargetPath(const std::string& baseDir, const std::string& id);
// The folder of the target files: $ZOR_WEB_TERMINAL_TARGET_DIR, else
// ~/.config/claude-code/web-terminal-targets, else (shared)
// ${TMPDIR:-/tmp}/claude-code/web-terminal-targets.
platform::fsx::StateDir webTerminalTargetsDir();
// Records which session the current web terminal shows (file named after
// $ZOR_WEB_TERMINAL_ID, content name + "\n", mode 0600). Outside a web
// terminal ($ZOR_WEB_TERMINAL not "1") does nothing and succeeds.
// Errors: "invalid web terminal id %q", "invalid tmux session name %q",
// "invalid web terminal target path for %q", or the folder/write failure.
[[nodiscard]] Status SaveWebTerminalTarget(const std::string& sessionName);

}  // namespace tmux
