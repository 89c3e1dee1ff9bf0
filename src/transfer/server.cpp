// Settings, session resolution and the clean-up of the transfer service.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>

#include "platform/fsx.h"
#include "platform/listing.h"
#include "platform/places.h"
#include "platform/proc.h"
#include "platform/text.h"
#include "tmux/tmux.h"
#include "transfer/httpd.h"
#include "transfer/sessions.h"
#include "transfer/store.h"
#include "transfer/transfer.h"

namespace transfer {
namespace {

namespace fsx = platform::fsx;
namespace proc = platform::proc;

// The folder of the transfer files: the field, else the variable, else
// under the private folder of the home folder, else under the temporary
// folder (the same chain as the web-terminal targets' folder).
std::string resolveBaseDir(const std::string& field) {
  if (!field.empty()) return field;
  if (std::string v = proc::Getenv("ZOR_TERMINAL_TRANSFER_DIR"); !v.empty()) return v;
  return fsx::PrivateStateDir("terminal-transfers").path;
}

// A target file holds one session name: anything larger is not one.
constexpr size_t kMaxTargetFile = 512;

// The content of a web-terminal target file, read without following a link
// or waiting on a pipe, from a regular file of at most kMaxTargetFile bytes.
// With `shared`, the folder and its parent must be private folders of this
// user, reached without links.
std::optional<std::string> readTargetFile(const std::string& dir, const std::string& name, bool shared) {
  platform::Result<fsx::UniqueFd> folder = platform::Fail("");
  if (shared) {
    auto parent = fsx::OpenPrivateDir(fsx::Dir(dir), false);
    if (!parent) return std::nullopt;
    folder = fsx::OpenPrivateDirAt(parent->get(), fsx::Base(dir));
  } else {
    folder = fsx::OpenDir(dir, true);
  }
  if (!folder) return std::nullopt;
  auto fd = fsx::OpenAt(folder->get(), name, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::nullopt;
  auto st = fsx::Stat(fd->get());
  if (!st || !S_ISREG(st->st_mode) || st->st_size > static_cast<off_t>(kMaxTargetFile)) return std::nullopt;
  auto content = fsx::ReadUpTo(fd->get(), kMaxTargetFile + 1, name);
  if (!content || content->size() > kMaxTargetFile) return std::nullopt;
  return *content;
}

// The shared look at tmux's sessions, for the life of the process.
SessionLook& sharedLook() {
  // A client that never answers is ended, so that its place frees.
  static auto* look =
      new SessionLook([] { return tmux::SessionNames(SessionLook::kLookBound, SessionLook::kLookOutput); });
  return *look;
}

// The tmux clients of the pastes under way, for the life of the process:
// a stop ends them as it ends the looks' clients.
const std::shared_ptr<proc::ChildGroup>& pasteClients() {
  static const auto* group = new std::shared_ptr<proc::ChildGroup>(proc::NewChildGroup());
  return *group;
}

// Whether a session exists for a question asked at `asked`, by the field
// when it is set, else from the shared look; nullopt when tmux has not
// answered by `until`.
std::optional<bool> sessionExistsFor(const Server& server, const std::string& session,
                                     SessionLook::Clock::time_point asked, SessionLook::Clock::time_point until) {
  if (server.SessionExists) return server.SessionExists(session);
  return sharedLook().Exists(session, asked, until);
}

}  // namespace

Server NewServer() { return Server{}; }

std::chrono::milliseconds SessionWait() {
  static const auto wait = httpd::TestSetting("KVX_TRANSFER_SESSION_WAIT_MS", kSessionWait);
  return wait;
}

std::string Server::baseDir() const { return resolveBaseDir(BaseDir); }

// The folder the launcher writes the target files into, found by the same function.
fsx::StateDir Server::targetDir() const {
  return TargetDir.empty() ? tmux::webTerminalTargetsDir() : fsx::StateDir{TargetDir, false};
}

int64_t Server::maxUpload() const {
  if (MaxUpload > 0) return MaxUpload;
  return uploadLimitFromSetting(proc::Getenv("ZOR_TERMINAL_TRANSFER_MAX_MB"));
}

std::chrono::seconds Server::cleanupMaxAge() const {
  if (CleanupMaxAge.count() > 0) return CleanupMaxAge;
  return maxAgeFromSetting(proc::Getenv("ZOR_TERMINAL_TRANSFER_TTL_DAYS"));
}

std::chrono::seconds Server::cleanupEvery() const {
  return CleanupEvery.count() > 0 ? CleanupEvery : std::chrono::hours(24);
}

TimePoint Server::now() const { return Now ? Now() : platform::Now(); }

bool Server::sessionExists(const std::string& session) const {
  const auto now = SessionLook::Clock::now();
  return sessionExistsFor(*this, session, now, now + SessionWait()).value_or(false);
}

bool Server::sessionSettled(const std::string& terminalID, SessionLook::Clock::time_point asked) const {
  if (SessionExists || !tmux::ValidWebTerminalID(terminalID)) return true;
  return sharedLook().Known("web-" + terminalID, asked).has_value();
}

bool Server::sessionGone(const std::string& session) const {
  if (SessionExists) return !SessionExists(session);
  const auto now = SessionLook::Clock::now();
  return sharedLook().Exists(session, now, now + SessionWait(), true) == false;
}

void Server::endTmuxClients() const {
  proc::EndChildGroup(*pasteClients(), std::chrono::milliseconds(0));
  if (!SessionExists) sharedLook().EndLooks();
}

void Server::onSessionLook(std::function<void()> listener) const {
  if (!SessionExists) sharedLook().OnLook(std::move(listener));
}

Status Server::pasteText(const std::string& session, const std::string& text) const {
  proc::ChildGroupScope scope(pasteClients());
  return PasteText ? PasteText(session, text) : tmux::PasteText(session, text);
}

std::optional<std::string> Server::stickyTarget(const std::string& terminalID) const {
  const auto now = SessionLook::Clock::now();
  auto found = stickyTargetAt(terminalID, now, now + SessionWait());
  return found && *found ? std::optional<std::string>(**found) : std::nullopt;
}

std::optional<std::optional<std::string>> Server::stickyTargetAt(const std::string& terminalID,
                                                                 SessionLook::Clock::time_point asked,
                                                                 SessionLook::Clock::time_point until) const {
  const fsx::StateDir dir = targetDir();
  auto path = tmux::WebTerminalTargetPath(dir.path, terminalID);
  if (!path) return std::optional<std::string>();
  // Under the shared temporary folder another account could have made the
  // folder first and filled it: it counts only as the writer leaves it.
  auto content = readTargetFile(dir.path, terminalID, dir.shared);
  if (!content) return std::optional<std::string>();
  std::string name = platform::text::Trim(*content);
  if (!tmux::ValidTmuxSessionName(name) || name == "web-" + terminalID) return std::optional<std::string>();
  auto exists = sessionExistsFor(*this, name, asked, until);
  if (!exists) return std::nullopt;
  return *exists ? std::optional<std::string>(name) : std::optional<std::string>();
}

Result<std::string> Server::resolveSession(const std::string& terminalID) const {
  return resolveSession(terminalID, SessionLook::Clock::now());
}

Result<std::string> Server::resolveSession(const std::string& terminalID, SessionLook::Clock::time_point asked) const {
  if (!tmux::ValidWebTerminalID(terminalID)) return platform::Fail("invalid terminal id");
  // Whatever the request has waited already counts against the bound.
  const auto until = asked + SessionWait();
  auto sticky = stickyTargetAt(terminalID, asked, until);
  if (!sticky) return platform::Fail(kSessionsUnanswered);
  if (*sticky) return **sticky;
  std::string fallback = "web-" + terminalID;
  if (!tmux::ValidTmuxSessionName(fallback)) return platform::Fail("terminal session not found");
  auto exists = sessionExistsFor(*this, fallback, asked, until);
  if (!exists) return platform::Fail(kSessionsUnanswered);
  if (*exists) return fallback;
  return platform::Fail("terminal session not found");
}

std::string Server::timestamp() const { return formatStamp(now()); }

void Server::cleanupLoop() const {
  const auto every = cleanupEvery();
  for (;;) {
    cleanupOldTransfers();
    std::this_thread::sleep_for(every);
  }
}

void Server::cleanupOldTransfers() const { (void)cleanupOldTransfersAt(now()); }

Status Server::cleanupOldTransfersAt(TimePoint now) const {
  std::string base = baseDir();
  std::string cleaned = fsx::Clean(base);
  // A misconfigured base folder must never turn the clean-up loose on a
  // whole home folder or file system.
  if (cleaned == "/" || (!fsx::HomeDir().empty() && cleaned == fsx::Clean(fsx::HomeDir())))
    return platform::Failf("refusing to clean {}", base);
  auto baseFd = store::OpenBase(base, false);
  if (!baseFd) {
    if (baseFd.error() == store::OpenFailure::Missing) return {};
    return platform::Failf("refusing to clean {}: not a private folder of this user", base);
  }
  auto sinceEpoch = now.time_since_epoch();
  auto nowSec = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  long nowNsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - nowSec).count());
  int64_t cutoffSec = nowSec.count() - cleanupMaxAge().count();
  for (const auto& session : fsx::ListNames(baseFd->get()).value_or(std::vector<std::string>{})) {
    if (!tmux::ValidTmuxSessionName(session)) continue;
    auto sessionFd = store::OpenSubdir(baseFd->get(), session, false);
    if (!sessionFd) continue;
    for (const char* sub : {"inbox", "outbox"}) {
      if (auto dir = store::OpenSubdir(sessionFd->get(), sub, false))
        store::RemoveOlderThan(dir->get(), cutoffSec, nowNsec);
    }
    store::RemoveOldStaging(sessionFd->get(), cutoffSec, nowNsec);
  }
  return {};
}

}  // namespace transfer
