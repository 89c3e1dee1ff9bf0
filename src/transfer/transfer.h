#pragma once
// The web-terminal transfer service: a local HTTP API through which a
// browser-based web terminal uploads files into its tmux session's inbox,
// pastes text into the session, and lists and downloads the session's outbox.
//
// Layout under the base folder, one folder per tmux session name:
//   <base>/<session>/inbox   uploads (folders 0700, files 0600)
//   <base>/<session>/outbox  files offered for download, filled by zor-send
// Every request resolves its settings, session and folders again; nothing
// is kept between requests.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/json.h"
#include "platform/places.h"

namespace transfer {

using platform::Result;
using platform::Status;
using platform::TimePoint;

// The settings and replaceable operations of the service. An empty or
// non-positive field is resolved from the environment at every use.
struct Server {
  std::string BaseDir;
  std::string TargetDir;
  int64_t MaxUpload = 0;
  std::chrono::seconds CleanupMaxAge{0};
  std::chrono::seconds CleanupEvery{0};
  std::function<bool(const std::string&)> SessionExists;
  std::function<Status(const std::string& session, const std::string& text)> PasteText;
  std::function<TimePoint()> Now;

  // Starts the clean-up task, then serves the API on addr ("" means
  // 127.0.0.1:7683) until serving fails; returns that failure.
  [[nodiscard]] Status ListenAndServe(const std::string& addr) const;

  // Settings, computed at every call.
  std::string baseDir() const;
  platform::fsx::StateDir targetDir() const;
  int64_t maxUpload() const;
  std::chrono::seconds cleanupMaxAge() const;
  std::chrono::seconds cleanupEvery() const;
  TimePoint now() const;
  bool sessionExists(const std::string& session) const;
  [[nodiscard]] Status pasteText(const std::string& session, const std::string& text) const;

  // The tmux session of a web terminal id. Errors: "invalid terminal id",
  // "terminal session not found", and kSessionsUnanswered when tmux has not
  // told within SessionWait() of the question.
  [[nodiscard]] Result<std::string> resolveSession(const std::string& terminalID) const;
  // The same for a request that arrived at `asked`: a session is taken for
  // missing only from a look at tmux's sessions begun after that time.
  [[nodiscard]] Result<std::string> resolveSession(const std::string& terminalID,
                                                   std::chrono::steady_clock::time_point asked) const;
  // The live session another than "web-<id>" named by the id's target file.
  std::optional<std::string> stickyTarget(const std::string& terminalID) const;
  // Without waiting: whether the id's own session can be told for a request
  // that arrived at `asked` (a look that can tell is otherwise on its way).
  bool sessionSettled(const std::string& terminalID, std::chrono::steady_clock::time_point asked) const;
  // Whether a look at tmux's sessions begun now finds the session gone;
  // false when tmux does not tell in time.
  bool sessionGone(const std::string& session) const;
  // Called after every look at tmux's sessions ends.
  void onSessionLook(std::function<void()> listener) const;
  // Ends the tmux clients of the looks and pastes under way, and any they
  // start from now on, for a service that stops.
  void endTmuxClients() const;
  // The upload stamp: UTC to the second, "20260615-143022-000000000".
  std::string timestamp() const;

  void cleanupLoop() const;
  // stickyTarget for a request that arrived at `asked`: nullopt when tmux
  // has not told by `until`, else the session found, if any.
  std::optional<std::optional<std::string>> stickyTargetAt(const std::string& terminalID,
                                                           std::chrono::steady_clock::time_point asked,
                                                           std::chrono::steady_clock::time_point until) const;
  void cleanupOldTransfers() const;
  // Removes regular files older than the age limit from every session's
  // inbox and outbox; links are never followed.
  [[nodiscard]] Status cleanupOldTransfersAt(TimePoint now) const;
};

Server NewServer();

// The longest a request waits for tmux to tell whether its session exists:
// kSessionWait, or the milliseconds of KVX_TRANSFER_SESSION_WAIT_MS, which
// lets a test on a busy machine wait longer for its tmux.
inline constexpr auto kSessionWait = std::chrono::seconds(5);
std::chrono::milliseconds SessionWait();
// The error of a request whose session tmux has not told about in time.
inline constexpr const char* kSessionsUnanswered = "terminal session check timed out";

// ---- Pure parts -----------------------------------------------------------

// One path element made safe: ASCII letters, digits, ".", "_" and "-" only,
// at most 96 bytes, never empty.
std::string sanitizeComponent(std::string_view element);
// A relative path made safe, or "" when it climbs out of its folder.
std::string sanitizeRelPath(std::string_view path);
// Renames repeated paths ("a.txt" twice gives "a.txt", "a-2.txt") so that
// every path of the list is unique.
void dedupeRelPaths(std::vector<std::string>& paths);
bool containsNestedPath(const std::vector<std::string>& paths);
bool validDownloadName(std::string_view name);

// A base-10 integer with an optional sign and nothing else; nullopt when it
// is malformed or out of range.
std::optional<int64_t> parseInt(std::string_view text);
// ZOR_TERMINAL_TRANSFER_MAX_MB and _TTL_DAYS values, clamped so that no
// setting can overflow: bytes and seconds.
int64_t uploadLimitFromSetting(std::string_view value);
std::chrono::seconds maxAgeFromSetting(std::string_view value);

std::string formatStamp(TimePoint t);
// URL query escaping: letters, digits and "-_.~" kept, space as "+".
std::string queryEscape(std::string_view text);
// Compact JSON and a newline; <, > and & escaped; invalid UTF-8 replaced.
std::string jsonText(const platform::json::Json& value);

// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT") in whole seconds since 1970.
std::string formatHTTPDate(int64_t unixSeconds);
std::optional<int64_t> parseHTTPDate(std::string_view text);
// One byte range of a Range header against a file size: start and length.
// Unsatisfiable gives a length of 0; nullopt means "serve the whole file".
struct ByteRange {
  int64_t start = 0;
  int64_t length = 0;
};
std::optional<ByteRange> parseRange(std::string_view header, int64_t size);
// Content type from the name's extension, else from the first bytes.
std::string contentType(std::string_view name, std::string_view head);

// Whether a request comes from a page other than the web terminal's own:
// with an Origin, unless its host (and port) is the request's Host or the
// web terminal's host; without one, when Sec-Fetch-Site says "cross-site"
// or "same-site" (every preview is a subdomain of the terminal's domain).
bool crossSiteRequest(std::optional<std::string_view> origin, std::string_view fetchSite, std::string_view host,
                      std::string_view terminalHost);

// Whether a request's Host names this service: its own address (127.0.0.1,
// localhost or [::1] with its port, or the address it listens on), or the
// web terminal's host with any port or none, as its proxy passes it on.
bool servedHost(std::string_view host, std::string_view listenAddr, int port, std::string_view terminalHost);

}  // namespace transfer
