#include "tmux/tmux.h"

#include <errno.h>
#include <locale.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <thread>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/proc.h"
#include "platform/text.h"
#include "terminal/terminal.h"

namespace tmux {
namespace {

namespace proc = platform::proc;
namespace text = platform::text;

const std::string kScrollHelp = " Molette scroll | Selection souris | Ctrl+B ";
const std::string kStatusStyle = "bg=#1a1a2e,fg=#e0e0e0";
const std::string kCopyModeStyle = "bg=#e6a817,fg=#1a1a2e,bold";
const std::string kClipboardFeature = ",xterm*:clipboard:ccolour:cstyle:focus:title";

std::string scrollModeLeftStatus() {
  static const char* const kColours[] = {"#ff3366", "#ff6633", "#ffcc33", "#33cc66", "#3399ff", "#9933ff"};
  std::string blocks;
  for (const char* colour : kColours) {
    if (blocks.empty()) {
      blocks += fmt::format("#[fg=#1a1a2e,bg={}] ", colour);
    } else {
      blocks += fmt::format("#[bg={}] ", colour);
    }
  }
  return blocks + "#[bg=#1a1a2e,fg=#e0e0e0,bold] MODE SCROLL  ↑↓ scroller  #[fg=#ffcc33]Esc retour  D détacher " +
         blocks;
}

// tmux reads a command-line argument ending in ";" as the end of a command
// and drops the ";"; a backslash before it keeps it literal.
std::string arg(const std::string& s) {
  if (s.empty() || s.back() != ';') return s;
  return s.substr(0, s.size() - 1) + "\\;";
}

// Texts that tmux expands as formats ("#(...)" runs a shell command, "#{...}"
// inserts a value, "#S" the session name) are escaped so they arrive as
// written. Expansion turns "##" into "#" but copies a run of "#" followed by
// "[" untouched (a style, left to the status drawing), so only the other
// runs are doubled. Where tmux also applies strftime, "%" is doubled too.
std::string escapeFormat(const std::string& s, bool strftime) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '#') {
      size_t run = s.find_first_not_of('#', i);
      if (run == std::string::npos) run = s.size();
      size_t k = run - i;
      bool style = run < s.size() && s[run] == '[';
      out.append(style ? k : 2 * k, '#');
      i = run;
      continue;
    }
    if (strftime && s[i] == '%') out.push_back('%');
    out.push_back(s[i++]);
  }
  return out;
}

// Names and folders of a new session and window names: expanded once.
std::string literal(const std::string& s) { return arg(escapeFormat(s, false)); }
// The terminal title: expanded once, with strftime.
std::string literalTitle(const std::string& s) { return arg(escapeFormat(s, true)); }

// Exact window/pane target: the session's current window and pane.
std::string paneTarget(const std::string& session) { return SessionTarget(session) + ":"; }

proc::Command command(std::vector<std::string> args) {
  proc::Command c;
  c.argv.reserve(args.size() + 1);
  c.argv.push_back("tmux");
  for (auto& a : args) c.argv.push_back(std::move(a));
  return c;
}

void runIgnored(std::vector<std::string> args) { (void)proc::Run(command(std::move(args))); }

[[nodiscard]] Status runStatus(std::vector<std::string> args) {
  auto r = proc::Run(command(std::move(args)));
  if (!r) return std::unexpected(r.error());
  return r->AsStatus();
}

// Commands gathered to be sent to the server as one chained invocation.
using Commands = std::vector<std::vector<std::string>>;

// Every argument already passed through arg() where it could end in ";", so
// only the separators end in one. tmux stops a chain at its first failing
// command, which here can only be a missing session: the rest would fail too.
void runChained(const Commands& commands) {
  std::vector<std::string> args;
  for (const auto& c : commands) {
    if (!args.empty()) args.push_back(";");
    args.insert(args.end(), c.begin(), c.end());
  }
  if (!args.empty()) runIgnored(std::move(args));
}

bool hasClipboardTerminalFeature() {
  auto out = proc::Output(command({"show", "-s", "-gqv", "terminal-features"}));
  return out && text::Contains(*out, "clipboard");
}

// Mouse selection is left to the outer terminal.
void disableMouseSelectionBindings(Commands& out) {
  const char* const keys[] = {"MouseDrag1Pane", "MouseDragEnd1Pane", "DoubleClick1Pane", "TripleClick1Pane"};
  for (const char* key : keys) out.push_back({"unbind-key", "-n", key});
  for (const char* key : keys) out.push_back({"unbind-key", "-T", "copy-mode-vi", key});
}

void windowTitleCommands(Commands& out, const std::string& sessionName, const std::string& title) {
  std::string t = terminal::CleanTitle(title);
  if (t.empty()) return;
  std::string window = SessionTarget(sessionName) + ":0";
  std::string session = paneTarget(sessionName);
  out.push_back({"rename-window", "-t", window, "--", literal(t)});
  out.push_back({"set-window-option", "-t", window, "automatic-rename", "off"});
  out.push_back({"set-window-option", "-t", window, "allow-rename", "off"});
  out.push_back({"set-option", "-t", session, "set-titles", "on"});
  out.push_back({"set-option", "-t", session, "set-titles-string", literalTitle(t)});
}

// The two status texts, shown as written from the raw texts held in two user
// options, and fitted to the client's width. Left alone, tmux draws the left
// part whole and squeezes the right part into what remains by dropping its
// start, so at 80 columns the left text hid the preview address. Here the
// left part takes at most the columns the right part leaves, but always a
// third of the width; the right part gets the rest and loses its end, never
// its start. Without a client (no width) both stay whole.
struct FittedStatus {
  std::string left;
  std::string right;
};

FittedStatus fittedStatus(const std::string& leftOption, const std::string& rightOption) {
  const std::string width = "#{client_width}";
  // "q/h" escapes a "#" of the raw text for the drawing; "w" then counts what is drawn.
  const std::string leftText = "#{q/h:" + leftOption + "}";
  const std::string rightText = "#{q/h:" + rightOption + "}";
  const std::string leftWidth = "#{w:" + leftText + "}";
  const std::string rightWidth = "#{w:" + rightText + "}";
  const std::string leftOver = fmt::format("#{{e|-:{},{}}}", width, rightWidth);
  const std::string third = fmt::format("#{{e|/:{},3}}", width);
  const std::string leftMax = fmt::format("#{{?#{{e|>:{0},{1}}},{0},{1}}}", leftOver, third);
  const std::string leftShown = fmt::format("#{{?#{{e|<:{0},{1}}},{0},{1}}}", leftWidth, leftMax);
  const std::string rightMax = fmt::format("#{{e|-:{},{}}}", width, leftShown);
  // A cut text ends in its marker, which the limit does not count.
  auto fit = [&](const std::string& option, const std::string& text, const std::string& textWidth,
                 const std::string& max, const std::string& marker, int markerWidth) {
    return fmt::format("#{{?#{{&&:{},#{{e|>:{},{}}}}},#{{=|#{{e|-:{},{}}}|{};q/h:{}}},{}}}", width, textWidth, max, max,
                       markerWidth, marker, option, text);
  };
  return {fit(leftOption, leftText, leftWidth, leftMax, "… ", 2),
          fit(rightOption, rightText, rightWidth, rightMax, "…", 1)};
}

void statusBarCommands(Commands& out, const std::string& sessionName, const std::string& left,
                       const std::string& right) {
  std::string fullRight = right.empty() ? kScrollHelp : right + " | " + kScrollHelp;
  FittedStatus shown = fittedStatus("@kvx-status-left", "@kvx-status-right");
  std::string t = paneTarget(sessionName);
  out.push_back({"set", "-t", t, "status", "on"});
  out.push_back({"set", "-t", t, "status-left-length", "80"});
  out.push_back({"set", "-t", t, "status-right-length", "80"});
  out.push_back({"set", "-t", t, "@kvx-status-left", arg(left)});
  out.push_back({"set", "-t", t, "@kvx-status-right", arg(fullRight)});
  out.push_back({"set", "-t", t, "status-left", shown.left});
  out.push_back({"set", "-t", t, "status-right", shown.right});
  out.push_back({"set", "-t", t, "status-style", kStatusStyle});
}

// The saved texts stay raw; the scroll-mode hook restores them through the
// "q/h" format modifier, which escapes their "#" for the status drawing, and
// tmux does not expand a referenced option's value again, so they show as written.
void saveStatusBarCommands(Commands& out, const std::string& sessionName, const std::string& left,
                           const std::string& right) {
  std::string t = paneTarget(sessionName);
  out.push_back({"set", "-t", t, "@zor-status-left", arg(left)});
  out.push_back({"set", "-t", t, "@zor-status-right", arg(right)});
}

// The clipboard feature is server-wide and appended only when missing, which
// takes a read first: the only command that cannot join the chain.
void scrollingCommands(Commands& out, const std::string& sessionName) {
  std::string t = paneTarget(sessionName);
  out.push_back({"set", "-t", t, "history-limit", "50000"});
  out.push_back({"set", "-t", t, "mouse", "on"});
  out.push_back({"set", "-t", t, "set-clipboard", "on"});
  if (!hasClipboardTerminalFeature()) out.push_back({"set", "-as", "terminal-features", kClipboardFeature});
  out.push_back({"set", "-t", t, "mode-keys", "vi"});
  out.push_back({"set", "-t", t, "mode-style", kCopyModeStyle});
  out.push_back({"set", "-t", t, "prefix", "None"});
  out.push_back({"bind", "-n", "C-b", "copy-mode"});
  out.push_back({"bind", "-T", "copy-mode-vi", "Escape", "send-keys", "-X", "cancel"});
  // Sessions have no prefix, so Ctrl+B then D (the usual way to leave a
  // session running) passes through scroll mode: there D detaches, and the
  // pane leaves scroll mode first so the agent shows on the way back.
  for (const char* table : {"copy-mode", "copy-mode-vi"}) {
    for (const char* key : {"d", "D"}) out.push_back({"bind", "-T", table, key, "send-keys -X cancel ; detach-client"});
  }
  disableMouseSelectionBindings(out);
  FittedStatus saved = fittedStatus("@zor-status-left", "@zor-status-right");
  std::string hook = fmt::format(
      "if-shell -F \"#{{pane_in_mode}}\" \"set status-left '{}'; set status-right '{}'\" "
      "\"set status-left '{}'; set status-right '{}'\"",
      scrollModeLeftStatus(), "", saved.left, saved.right);
  out.push_back({"set-hook", "-t", t, "pane-mode-changed", hook});
}

// Letters and digits only, lower-cased.
std::string safeSessionPart(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (text::IsAsciiAlnum(c)) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

// Whether tmux keeps a character as it is in a name: it escapes characters
// its UTF-8 locale gives no width (C1 controls, unassigned code points,
// noncharacters, separators such as U+2028). The server runs under a UTF-8
// locale of this same C library, so wcwidth in one gives its answer.
bool keptByTmux(char32_t cp) {
  static const locale_t utf8 = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
  }();
  if (!utf8) return false;
  locale_t previous = ::uselocale(utf8);
  int w = ::wcwidth(static_cast<wchar_t>(cp));
  ::uselocale(previous);
  return w >= 0;
}

// tmux stores "." and ":" as "_", escapes backslashes, control characters,
// invalid UTF-8 and characters without a width, and puts a backslash before
// "$" when a letter, "_" or "{" follows (and would escape its own escapes
// again on the next creation). Every "$" and every such character becomes
// "_" here, so the name built is the name listed.
std::string storedSessionName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) {
      size_t n = text::ValidUtf8SequenceLength(name, i);
      if (n == 0) {
        out.push_back('_');
        ++i;
        continue;
      }
      if (keptByTmux(text::DecodeAt(name, i))) {
        out.append(name, i, n);
      } else {
        out.push_back('_');
      }
      i += n;
      continue;
    }
    if (c == '.' || c == ':' || c == '\\' || c == '$' || c < 0x20 || c == 0x7f) {
      out.push_back('_');
    } else {
      out.push_back(static_cast<char>(c));
    }
    ++i;
  }
  return out;
}

}  // namespace

std::string SessionTarget(const std::string& name) { return "=" + name; }

std::vector<SessionInfo> ListSessions() {
  auto out =
      proc::Output(command({"list-sessions", "-F", "#{session_name}\t#{session_windows}\t#{t:session_created}"}));
  std::vector<SessionInfo> sessions;
  if (!out) return sessions;
  for (const auto& line : text::Split(text::Trim(*out), "\n")) {
    if (line.empty()) continue;
    auto fields = text::SplitN(line, "\t", 3);
    SessionInfo info;
    info.Name = fields[0];
    if (fields.size() > 1) {
      int n = 0;
      const std::string& w = fields[1];
      auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), n);
      info.Windows = (ec == std::errc() && ptr == w.data() + w.size()) ? n : 0;
    }
    if (fields.size() > 2) info.Created = fields[2];
    sessions.push_back(std::move(info));
  }
  return sessions;
}

Result<std::vector<std::string>> SessionNames(std::chrono::milliseconds timeout, size_t outputCap) {
  auto c = command({"list-sessions", "-F", "#{session_name}"});
  c.combine_output = true;
  c.timeout = timeout;
  c.output_cap = outputCap;
  auto r = proc::Run(c);
  if (!r) return platform::WrapOutput("tmux list-sessions", "", r.error());
  std::vector<std::string> names;
  if (r->over_cap) return std::unexpected(platform::Error{"tmux list-sessions: " + r->Describe(), EFBIG});
  if (!r->Success()) {
    if (r->timed_out) return std::unexpected(platform::Error{"tmux list-sessions: " + r->Describe(), ETIMEDOUT});
    // No socket, or a socket nobody answers on: no server, so no session.
    bool noServer =
        text::Contains(r->out, "no server running") ||
        (text::Contains(r->out, "error connecting to") &&
         (text::Contains(r->out, "No such file or directory") || text::Contains(r->out, "Connection refused")));
    if (noServer) return names;
    return platform::WrapOutput("tmux list-sessions", r->out, platform::Error{r->Describe()});
  }
  for (const auto& line : text::Split(text::Trim(r->out), "\n"))
    if (!line.empty()) names.push_back(line);
  return names;
}

bool SessionExists(const std::string& name) {
  auto r = proc::Run(command({"has-session", "-t", SessionTarget(name)}));
  return r && r->Success();
}

namespace {

// new-session up to its command. A running server gives new sessions its own
// environment, not the client's: the UTF-8 locale and the caller's settings
// are therefore set on the session itself. The new session's id comes back
// with it, which spares the launch a question to tmux.
std::vector<std::string> newSessionArgs(const std::string& name, const std::string& workDir,
                                        const std::vector<std::string>& env) {
  std::vector<std::string> args = {"-u", "new-session",   "-d", "-P", "-F", "#{session_id}", "-s", literal(name),
                                   "-c", literal(workDir)};
  for (const std::string& entry : std::vector<std::string>{"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}) {
    args.push_back("-e");
    args.push_back(entry);
  }
  for (const std::string& entry : env) {
    if (entry.find('=') == std::string::npos) continue;
    args.push_back("-e");
    args.push_back(entry);
  }
  return args;
}

// A command line, which tmux hands to the shell.
std::vector<std::string> lineArgs(const std::string& name, const std::string& cmd, const std::string& workDir,
                                  const std::vector<std::string>& env) {
  std::vector<std::string> args = newSessionArgs(name, workDir, env);
  args.push_back(arg(cmd));
  return args;
}

// A program and its arguments: tmux hands a command of two words or more to
// exec, not to a shell.
std::vector<std::string> wordArgs(const std::string& name, const std::vector<std::string>& argv,
                                  const std::string& workDir, const std::vector<std::string>& env) {
  std::vector<std::string> args = newSessionArgs(name, workDir, env);
  args.push_back("--");
  for (const auto& word : argv) args.push_back(arg(word));
  return args;
}

size_t argumentBytes(const std::vector<std::string>& args) {
  size_t n = 0;
  for (const auto& a : args) n += a.size() + 1;
  return n;
}

[[nodiscard]] Result<std::string> newSession(std::vector<std::string> args) {
  const size_t bytes = argumentBytes(args);
  auto c = command(std::move(args));
  c.env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  auto r = proc::CombinedOutput(c);
  // A session replaced when it was the server's only one ends that server,
  // which may still take the next client before it goes: it creates nothing
  // and the client reports it. The next try meets no server and starts one.
  for (int retry = 1; retry <= 3 && !r.status && text::Contains(r.output, "server exited unexpectedly"); ++retry) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * retry));
    r = proc::CombinedOutput(c);
  }
  if (!r.status) {
    if (text::Contains(r.output, "command too long"))
      return platform::Failf("tmux new-session : commande trop longue pour tmux ({} octets), session non créée", bytes);
    return platform::WrapOutput("tmux new-session", r.output, r.status.error());
  }
  return text::Trim(r.output);
}

}  // namespace

size_t CreateSessionBytes(const std::string& name, const std::string& cmd, const std::string& workDir,
                          const std::vector<std::string>& env) {
  return argumentBytes(lineArgs(name, cmd, workDir, env));
}

size_t CreateSessionBytes(const std::string& name, const std::vector<std::string>& argv, const std::string& workDir,
                          const std::vector<std::string>& env) {
  return argumentBytes(wordArgs(name, argv, workDir, env));
}

Result<std::string> CreateSession(const std::string& name, const std::string& cmd, const std::string& workDir,
                                  const std::vector<std::string>& env) {
  return newSession(lineArgs(name, cmd, workDir, env));
}

Result<std::string> CreateSessionDirect(const std::string& name, const std::vector<std::string>& argv,
                                        const std::string& workDir, const std::vector<std::string>& env) {
  return newSession(wordArgs(name, argv, workDir, env));
}

Status KillSession(const std::string& name) { return runStatus({"kill-session", "-t", SessionTarget(name)}); }

void SetWindowTitle(const std::string& sessionName, const std::string& title) {
  Commands c;
  windowTitleCommands(c, sessionName, title);
  runChained(c);
}

namespace {

void currentWindowTitleCommands(Commands& out, const std::string& cleanTitle) {
  out.push_back({"rename-window", "--", literal(cleanTitle)});
  out.push_back({"set-window-option", "automatic-rename", "off"});
  out.push_back({"set-window-option", "allow-rename", "off"});
  out.push_back({"set-option", "set-titles", "on"});
  out.push_back({"set-option", "set-titles-string", literalTitle(cleanTitle)});
}

// Where a pane's screen stands: any output moves the cursor, scrolls into
// the history or changes screens.
constexpr std::string_view kScreenFormat = "#{history_size},#{cursor_x},#{cursor_y},#{alternate_on}";

void markPaneCommands(Commands& out, const std::string& pane, const std::string& agent) {
  if (agent.empty()) {
    out.push_back({"set-option", "-p", "-u", "-t", pane, "@kvx-agent"});
    return;
  }
  out.push_back({"set-option", "-p", "-t", pane, "@kvx-agent", arg(agent)});
  // Counted by tmux in the pane itself: a loop that runs the installed
  // program in its place goes on counting where it was.
  out.push_back({"set-option", "-p", "-t", pane, "-F", "@kvx-run", "#{e|+:#{@kvx-run},1}"});
  // In the same tmux step as the count: tmux reads no pane output between
  // the two. The agent starts meanwhile, and one that draws before tmux
  // takes the step has that first drawing counted as the screen of before.
  out.push_back({"set-option", "-p", "-t", pane, "-F", "@kvx-run-screen", std::string(kScreenFormat)});
}

}  // namespace

void SetCurrentWindowTitle(const std::string& title) {
  std::string t = terminal::CleanTitle(title);
  if (t.empty()) return;
  if (proc::Getenv("TMUX").empty()) {
    terminal::SetTitle(t);
    return;
  }
  // One tmux process for the five settings: the session loop sets a title
  // before and after every agent run.
  Commands c;
  currentWindowTitleCommands(c, t);
  runChained(c);
}

void SetStatusBar(const std::string& sessionName, const std::string& left, const std::string& right) {
  Commands c;
  statusBarCommands(c, sessionName, left, right);
  runChained(c);
}

void SaveStatusBar(const std::string& sessionName, const std::string& left, const std::string& right) {
  Commands c;
  saveStatusBarCommands(c, sessionName, left, right);
  runChained(c);
}

void SetCurrentStatusLeft(const std::string& left) {
  const std::string pane = proc::Getenv("TMUX_PANE");
  if (pane.empty() || proc::Getenv("TMUX").empty()) return;
  // Both sides show the texts of these options: the status line as set up
  // by SetStatusBar, and the scroll-mode hook once it has run.
  runChained({{"set", "-t", pane, "@kvx-status-left", arg(left)}, {"set", "-t", pane, "@zor-status-left", arg(left)}});
}

void EnableScrolling(const std::string& sessionName) {
  Commands c;
  scrollingCommands(c, sessionName);
  runChained(c);
}

void DressSession(const std::string& sessionName, const std::string& title, const std::string& left,
                  const std::string& right, const std::string& owner) {
  Commands c;
  // First: a chain stops at its first failing command.
  if (!owner.empty()) c.push_back({"set-option", "-t", paneTarget(sessionName), "@kvx-owner", arg(owner)});
  windowTitleCommands(c, sessionName, title);
  scrollingCommands(c, sessionName);
  statusBarCommands(c, sessionName, left, right);
  saveStatusBarCommands(c, sessionName, left, right);
  runChained(c);
}

namespace {

std::string withoutControls(const std::string& keys) {
  std::string out;
  for (char32_t cp : text::Decode(keys)) {
    // A line break would press Enter and an escape could start a key
    // sequence: in an agent running without permission checks either acts.
    bool control = cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0);
    out += control ? std::string(" ") : text::Encode(cp);
  }
  return out;
}

}  // namespace

Status SendKeys(const std::string& sessionName, const std::string& keys) {
  // -l and "--": a text starting with "-" or equal to a key name is typed as is.
  if (auto s = runStatus({"send-keys", "-t", paneTarget(sessionName), "-l", "--", arg(withoutControls(keys))}); !s)
    return s;
  return runStatus({"send-keys", "-t", paneTarget(sessionName), "Enter"});
}

void MarkPaneAgent(const std::string& agent) {
  std::string pane = proc::Getenv("TMUX_PANE");
  if (pane.empty()) return;
  Commands c;
  markPaneCommands(c, pane, agent);
  runChained(c);
}

void MarkPaneAgent(const std::string& agent, const std::string& title) {
  std::string pane = proc::Getenv("TMUX_PANE");
  std::string t = terminal::CleanTitle(title);
  if (pane.empty() || proc::Getenv("TMUX").empty()) {
    MarkPaneAgent(agent);
    SetCurrentWindowTitle(title);
    return;
  }
  // The mark first: a chain stops at its first failing command, and the
  // hand-off typing waits for the mark.
  Commands c;
  markPaneCommands(c, pane, agent);
  if (!t.empty()) currentWindowTitleCommands(c, t);
  runChained(c);
}

std::optional<PaneState> ActivePane(const std::string& sessionName) {
  // The owner, an account's name, stays last: whatever it holds, the fields
  // before it keep their places.
  auto out =
      proc::Output(command({"display-message", "-p", "-t", paneTarget(sessionName),
                            fmt::format("#{{session_id}}\t#{{session_attached}}\t#{{@kvx-agent}}\t#{{@kvx-run}}\t"
                                        "#{{pane_tty}}\t{}\t#{{@kvx-run-screen}}\t#{{@kvx-owner}}",
                                        kScreenFormat)}));
  if (!out) return std::nullopt;
  auto fields = text::SplitN(text::TrimRight(*out, "\n"), "\t", 8);
  if (fields.size() != 8 || fields[0].empty()) return std::nullopt;
  int attached = 0;
  (void)std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), attached);
  return PaneState{.sessionID = fields[0],
                   .agent = fields[2],
                   .run = fields[3],
                   .attached = attached,
                   .owner = fields[7],
                   .tty = fields[4],
                   .screen = fields[5],
                   .runScreen = fields[6]};
}

namespace {

// A name for a buffer of this process's own: concurrent calls must never
// share one, so the stamp is the clock's nanoseconds, moved past the last one
// handed out.
std::string privateBuffer(std::string_view purpose) {
  static std::atomic<int64_t> last{0};
  const int64_t now = platform::UnixNanos(platform::Now());
  int64_t prev = last.load();
  int64_t stamp = 0;
  do {
    stamp = std::max(now, prev + 1);
  } while (!last.compare_exchange_weak(prev, stamp));
  return fmt::format("{}-{}-{}", purpose, ::getpid(), stamp);
}

// Compared inside a tmux format: nothing that could end or nest one.
bool plainWord(const std::string& s, std::string_view alsoAllowed = "") {
  return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) {
    return text::IsAsciiAlnum(c) || c == '_' || c == '-' || alsoAllowed.find(c) != std::string_view::npos;
  });
}

}  // namespace

Result<bool> SendKeysToRun(const std::string& sessionName, const PaneState& run, const std::string& keys) {
  if (!ValidTmuxSessionName(sessionName) || !plainWord(run.sessionID, "$") || !plainWord(run.agent) ||
      !plainWord(run.run))
    return platform::Failf("invalid pane run {}",
                           platform::Quote(sessionName + " " + run.sessionID + " " + run.agent + " " + run.run));
  // The text waits in a buffer, so the command tmux parses once the check
  // holds is made of this function's own words only.
  const std::string buffer = privateBuffer("kvx-typing");
  const std::string pane = paneTarget(sessionName);
  const std::string typed = "typed";
  auto out = proc::Output(command(
      {"set-buffer", "-b", buffer, "--", arg(withoutControls(keys)), ";", "if-shell", "-F", "-t", pane,
       fmt::format("#{{==:#{{session_id}}/#{{@kvx-agent}}/#{{@kvx-run}},{}/{}/{}}}", run.sessionID, run.agent, run.run),
       fmt::format("paste-buffer -d -b {0} -t {1} ; send-keys -t {1} Enter ; display-message -p {2}", buffer, pane,
                   typed),
       fmt::format("delete-buffer -b {}", buffer)}));
  if (!out) {
    // Left behind when the session went away between the two commands.
    runIgnored({"delete-buffer", "-b", buffer});
    return std::unexpected(out.error());
  }
  return text::TrimRight(*out, "\n") == typed;
}

Status PasteText(const std::string& sessionName, const std::string& data) {
  if (!ValidTmuxSessionName(sessionName))
    return platform::Failf("invalid tmux session name {}", platform::Quote(sessionName));
  std::string buffer = privateBuffer("zor-transfer");
  // A tmux that hung must not hold the caller (a worker of the transfer
  // service) for good: its client is ended past this bound.
  constexpr std::chrono::seconds kPasteBound{10};

  auto load = command({"load-buffer", "-b", buffer, "-"});
  load.input = data;
  load.timeout = kPasteBound;
  auto loaded = proc::CombinedOutput(load);
  if (!loaded.status) return platform::WrapOutput("tmux load-buffer", loaded.output, loaded.status.error());

  // A bracketed paste (-p) when the pane's program asked for one: pasted
  // control characters then arrive as text, not as keys.
  auto paste = command({"paste-buffer", "-p", "-b", buffer, "-t", paneTarget(sessionName)});
  paste.timeout = kPasteBound;
  auto pasted = proc::CombinedOutput(paste);
  runIgnored({"delete-buffer", "-b", buffer});
  if (!pasted.status) return platform::WrapOutput("tmux paste-buffer", pasted.output, pasted.status.error());
  return {};
}

std::string SessionName(const std::string& project, const std::string& branch, const std::string& cli) {
  std::string safe = config::BranchFolderName(branch);
  std::string name = (cli == "codex" || cli == "opencode") ? fmt::format("{}-{}-{}", project, safe, cli)
                                                           : fmt::format("{}-{}", project, safe);
  return storedSessionName(name);
}

std::string SessionNameForConversation(const std::string& project, const std::string& branch, const std::string& cli,
                                       const std::string& conversationID) {
  std::string base = SessionName(project, branch, cli);
  if (conversationID.empty()) return base;
  // Conversation ids end in 8 random hexadecimal digits; the date and time
  // before them are shared by conversations started in the same second.
  std::string part = safeSessionPart(conversationID);
  std::string suffix = part.size() > 8 ? part.substr(part.size() - 8) : part;
  if (suffix.empty()) return base;
  return fmt::format("{}-c{}", base, suffix);
}

ParsedSessionName ParseSessionName(const std::string& name) {
  auto dash = name.find('-');
  if (dash == std::string::npos) return {name, ""};
  return {name.substr(0, dash), name.substr(dash + 1)};
}

bool isSafeSessionToken(const std::string& s) {
  for (char c : s) {
    if (!(text::IsAsciiAlnum(c) || c == '_' || c == '-')) return false;
  }
  return true;
}

bool ValidTmuxSessionName(const std::string& name) { return !name.empty() && isSafeSessionToken(name); }

}  // namespace tmux
