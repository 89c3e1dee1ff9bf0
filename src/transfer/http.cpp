// The HTTP side of the transfer service: the cross-site guard, routing, the
// four endpoints and the listener, on the small server of httpd.h.
#include <fcntl.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include "config/config.h"
#include "platform/ascii.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "platform/proc.h"
#include "platform/text.h"
#include "transfer/httpd.h"
#include "transfer/multipart.h"
#include "transfer/paste.h"
#include "transfer/store.h"
#include "transfer/transfer.h"

namespace transfer {
namespace {

namespace fsx = platform::fsx;
using Json = platform::json::Json;
using httpd::Exchange;
using httpd::Request;

constexpr const char* kUpload = "/terminal/api/transfers/upload";
constexpr const char* kPaste = "/terminal/api/transfers/paste";
constexpr const char* kOutbox = "/terminal/api/transfers/outbox";
constexpr const char* kDownload = "/terminal/api/transfers/download";

// Room for the largest text a paste accepts written with JSON escapes (at
// most six bytes for one), and no more: every worker may hold one.
constexpr size_t kPasteBodyCap = 448 << 10;
constexpr size_t kMaxFileParts = 1024;
constexpr size_t kMaxValueBytes = 1 << 20;

void writeJSON(Exchange& ex, int status, const Json& value) { ex.ReplyJSON(status, jsonText(value)); }

void writeError(Exchange& ex, int status, const std::string& message) {
  Json body = Json::object();
  body["error"] = message;
  writeJSON(ex, status, body);
}

// An answer given before the body was read: the rest of the body would
// otherwise be read as the next request.
void refuse(Exchange& ex, int status, const std::string& message) {
  if (ex.request().hasBody() && !ex.BodyDone()) ex.CloseAfter();
  writeError(ex, status, message);
}

// A terminal id that names no session: the connection ends with the
// answer. A web terminal's own id names its session; ids made up by the
// thousand would otherwise each keep a connection open for its next
// request, and every connection open is one more for the loop to watch.
void unresolved(Exchange& ex, const platform::Error& error) {
  ex.CloseAfter();
  // tmux that has not told is no proof that the session is gone.
  writeError(ex, error.message == kSessionsUnanswered ? 503 : 400, error.message);
}

// An answer given at once: no body is taken.
std::unique_ptr<httpd::BodyTaker> refused(Exchange& ex, int status, const std::string& message) {
  refuse(ex, status, message);
  return nullptr;
}

const char* methodOf(const std::string& path) {
  if (path == kUpload || path == kPaste) return "POST";
  if (path == kOutbox || path == kDownload) return "GET";
  return nullptr;
}

// The web terminal's host: the variable, else the preview domain itself.
std::string webTerminalHost() {
  std::string host = platform::proc::Getenv("ZOR_WEB_TERMINAL_HOST");
  return host.empty() ? config::Domain() : host;
}

// Reduces a sent file name to what follows its last "/".
std::string partFileName(const std::string& sent) {
  size_t slash = sent.rfind('/');
  return slash == std::string::npos ? sent : sent.substr(slash + 1);
}

struct Manifest {
  std::vector<std::string> paths;
  bool forceZip = false;
};

std::optional<Manifest> decodeManifest(const std::string& text) {
  auto parsed = platform::json::Parse(text);
  if (!parsed) return std::nullopt;
  Manifest m;
  if (parsed->is_null()) return m;
  if (!parsed->is_object()) return std::nullopt;
  if (auto it = parsed->find("paths"); it != parsed->end() && !it->is_null()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& p : *it) {
      if (p.is_null()) {
        m.paths.emplace_back();
      } else if (p.is_string()) {
        m.paths.push_back(p.get<std::string>());
      } else {
        return std::nullopt;
      }
    }
  }
  if (auto it = parsed->find("force_zip"); it != parsed->end() && !it->is_null()) {
    if (!it->is_boolean()) return std::nullopt;
    m.forceZip = it->get<bool>();
  }
  return m;
}

// Receives one multipart upload: file parts go to staging files in the
// session folder as they arrive, so memory stays the same whatever the size.
class UploadReceiver {
 public:
  UploadReceiver(const Server& server, std::string session) : server_(server), session_(std::move(session)) {}

  bool begin(const multipart::PartHead& part) {
    kind_ = Kind::Discard;
    if (part.name == "files" && part.hasFilename && !part.filename.empty()) {
      if (files_.size() >= kMaxFileParts) return false;
      kind_ = Kind::File;
      files_.push_back({partFileName(part.filename), {}});
      if (!prepareStorage()) return true;  // reported after the form is read
      auto staged = store::Staged::Create(sessionFd_.get(), sessionPath_, ".part");
      if (!staged) {
        writeFailed_ = true;
        return false;
      }
      files_.back().staged = std::move(*staged);
    } else if (part.name == "manifest" && !part.hasFilename && !manifest_) {
      kind_ = Kind::Manifest;
      manifest_.emplace();
    }
    return true;
  }

  bool data(const char* p, size_t n) {
    switch (kind_) {
      case Kind::File:
        if (files_.back().staged.fd() >= 0 &&
            !fsx::WriteAll(files_.back().staged.fd(), std::string_view(p, n), files_.back().staged.path())) {
          writeFailed_ = true;
          return false;
        }
        return true;
      case Kind::Manifest:
        if (manifest_->size() + n > kMaxValueBytes) return false;
        manifest_->append(p, n);
        return true;
      case Kind::Discard: return true;
    }
    return true;
  }

  // Closes the file of the part that ends.
  bool end() {
    if (kind_ == Kind::File && files_.back().staged.fd() >= 0 && !files_.back().staged.Close()) {
      writeFailed_ = true;
      return false;
    }
    kind_ = Kind::Discard;
    return true;
  }

  void answer(Exchange& ex, bool readOK) {
    if (writeFailed_) return refuse(ex, 500, mayBeZip() ? "cannot write zip" : "cannot write upload");
    if (!readOK) return refuse(ex, 400, "invalid multipart upload");
    Manifest manifest;
    if (manifest_ && !platform::text::Trim(*manifest_).empty()) {
      auto m = decodeManifest(*manifest_);
      if (!m) return writeError(ex, 400, "invalid upload manifest");
      manifest = std::move(*m);
    }
    if (files_.empty()) return writeError(ex, 400, "no files uploaded");
    std::vector<std::string> rels;
    for (size_t i = 0; i < files_.size(); ++i) {
      const std::string& raw =
          i < manifest.paths.size() && !manifest.paths[i].empty() ? manifest.paths[i] : files_[i].name;
      std::string rel = sanitizeRelPath(raw);
      rels.push_back(rel.empty() ? fmt::format("file-{}", i + 1) : rel);
    }
    dedupeRelPaths(rels);
    if (storageFailed_) return writeError(ex, 500, "cannot create inbox");
    auto inbox = store::OpenSubdir(sessionFd_.get(), "inbox", true);
    if (!inbox) return writeError(ex, 500, "cannot create inbox");
    const std::string inboxPath = fsx::Join({sessionPath_, "inbox"});
    const std::string stamp = server_.timestamp();

    std::string kind;
    Result<std::string> name = platform::Fail("not stored");
    if (manifest.forceZip || files_.size() > 1 || containsNestedPath(rels)) {
      kind = "zip";
      name = publishZip(inbox->get(), stamp + "-upload.zip", rels);
      if (!name) return writeError(ex, 500, "cannot write zip");
    } else {
      kind = "file";
      name = files_[0].staged.PublishFree(inbox->get(), stamp + "-" + sanitizeComponent(fsx::Base(rels[0])));
      if (!name) return writeError(ex, 500, "cannot write upload");
    }
    Json body = Json::object();
    body["path"] = fsx::Join({inboxPath, *name});
    body["kind"] = kind;
    body["files"] = files_.size();
    body["session"] = session_;
    // The staging files go before the answer: a client that has it finds the
    // session folder as the upload leaves it.
    files_.clear();
    writeJSON(ex, 200, body);
  }

 private:
  enum class Kind { Discard, File, Manifest };
  struct FilePart {
    std::string name;
    store::Staged staged;
  };

  bool mayBeZip() const { return files_.size() > 1; }

  // The session folder holds the staging files, on the file system of the inbox.
  bool prepareStorage() {
    if (sessionFd_.valid()) return true;
    if (storageFailed_) return false;
    std::string base = server_.baseDir();
    auto baseFd = store::OpenBase(base, true);
    auto sessionFd = baseFd ? store::OpenSubdir(baseFd->get(), session_, true)
                            : std::expected<store::Fd, store::OpenFailure>(std::unexpected(baseFd.error()));
    if (!sessionFd) {
      storageFailed_ = true;
      return false;
    }
    sessionFd_ = std::move(*sessionFd);
    sessionPath_ = fsx::Join({base, session_});
    return true;
  }

  [[nodiscard]] Result<std::string> publishZip(int inbox, const std::string& name,
                                               const std::vector<std::string>& rels) {
    auto staged = store::Staged::Create(sessionFd_.get(), sessionPath_, ".zip");
    if (!staged) return std::unexpected(staged.error());
    if (auto s = staged->Close(); !s) return std::unexpected(s.error());
    std::vector<store::ZipEntry> entries;
    for (size_t i = 0; i < files_.size(); ++i) entries.push_back({rels[i], files_[i].staged.path()});
    if (auto s = store::WriteZip(staged->path(), entries); !s) return std::unexpected(s.error());
    if (auto s = staged->Chmod(0600); !s) return std::unexpected(s.error());
    return staged->PublishFree(inbox, name);
  }

  const Server& server_;
  std::string session_;
  Kind kind_ = Kind::Discard;
  // Declared before the files: the staging files are removed through it.
  store::Fd sessionFd_;
  std::string sessionPath_;
  std::vector<FilePart> files_;
  std::optional<std::string> manifest_;
  bool storageFailed_ = false;
  bool writeFailed_ = false;
};

// An upload's body: file parts go to disk block by block on a worker.
class UploadTaker : public httpd::BodyTaker {
 public:
  UploadTaker(const Server& server, std::string session, std::string boundary)
      : rx_(server, std::move(session)),
        parser_(std::move(boundary),
                {[this](const multipart::PartHead& h) { return rx_.begin(h); },
                 [this](const char* p, size_t n) { return rx_.data(p, n); }, [this] { return rx_.end(); }}) {}

  bool Data(const char* p, size_t n) override { return parser_.Feed(p, n); }
  void Finish(Exchange& ex, httpd::BodyEnd end) override {
    rx_.answer(ex, end == httpd::BodyEnd::Complete && parser_.Done());
  }

 private:
  UploadReceiver rx_;
  multipart::Parser parser_;
};

// A paste's body, decoded on the poll loop as it arrives: no tree, only the
// two strings, so a hostile body costs no more than a paste's text.
class PasteTaker : public httpd::BodyTaker {
 public:
  explicit PasteTaker(const Server& server) : server_(server) {}

  bool Inline() const override { return true; }
  bool Data(const char* p, size_t n) override {
    return decoder_.Feed(std::string_view(p, n)) != PasteDecoder::State::Invalid;
  }
  void Finish(Exchange& ex, httpd::BodyEnd end) override {
    if (end == httpd::BodyEnd::OverLimit) return refuse(ex, 400, "paste text is too large");
    if (end != httpd::BodyEnd::Complete || decoder_.Finish() != PasteDecoder::State::Done)
      return refuse(ex, 400, "invalid paste request");
    if (decoder_.textTooLarge()) return writeError(ex, 400, "paste text is too large");
    if (decoder_.idTooLong()) return writeError(ex, 400, "invalid terminal id");
    auto session = server_.resolveSession(decoder_.terminalID(), ex.arrived());
    if (!session) return unresolved(ex, session.error());
    const std::string text = removePasteMarkers(decoder_.text());
    // tmux makes no buffer of an empty text: there is nothing to paste.
    if (!text.empty() && !server_.pasteText(*session, text)) {
      // A session found a moment ago stays found for a while: one that has
      // ended since is gone, no fault of tmux's.
      if (server_.sessionGone(*session)) return writeError(ex, 400, "terminal session not found");
      return writeError(ex, 500, "cannot paste into terminal");
    }
    Json ok = Json::object();
    ok["ok"] = true;
    writeJSON(ex, 200, ok);
  }

 private:
  const Server& server_;
  PasteDecoder decoder_;
};

class Api {
 public:
  Api(const Server& server, std::string address, int port)
      : server_(server), address_(std::move(address)), port_(port) {}

  std::unique_ptr<httpd::BodyTaker> serve(Exchange& ex) {
    const Request& req = ex.request();
    size_t hosts = 0;
    for (const auto& h : req.headers) hosts += platform::text::EqualFold(h.first, "Host") ? 1 : 0;
    if (hosts > 1) return refused(ex, 400, "multiple host headers");
    if (hosts == 0 && req.minor == 1) return refused(ex, 400, "missing host header");
    // A page whose name was pointed at this machine (DNS rebinding) sends
    // its own name: only this service's names and the web terminal's are served.
    const std::string terminalHost = webTerminalHost();
    if (hosts == 1 && !servedHost(req.get("Host"), address_, port_, terminalHost))
      return refused(ex, 421, "misdirected request");
    const std::string* origin = req.header("Origin");
    if (crossSiteRequest(origin ? std::optional<std::string_view>(*origin) : std::nullopt, req.get("Sec-Fetch-Site"),
                         req.get("Host"), terminalHost))
      return refused(ex, 403, "cross-site request refused");
    const char* method = methodOf(req.path);
    if (!method) return refused(ex, 404, "unknown transfer endpoint");
    if (req.method != method) return refused(ex, 405, "method not allowed");
    if (req.path == kUpload) return upload(ex);
    if (req.path == kPaste) return paste(ex);
    // Neither listing nor download takes a body.
    if (req.hasBody()) ex.CloseAfter();
    if (req.path == kOutbox) outbox(ex);
    if (req.path == kDownload) download(ex);
    return nullptr;
  }

 private:
  std::unique_ptr<httpd::BodyTaker> upload(Exchange& ex) {
    const Request& req = ex.request();
    auto session = server_.resolveSession(req.param("terminal_id"), ex.arrived());
    if (!session) {
      unresolved(ex, session.error());
      return nullptr;
    }
    const int64_t limit = server_.maxUpload();
    auto boundary = multipart::Boundary(req.get("Content-Type"));
    if (!boundary || !req.hasBody() || (req.contentLength && *req.contentLength > static_cast<uint64_t>(limit)))
      return refused(ex, 400, "invalid multipart upload");
    // The limit counts every byte of the body as sent: delimiters, part
    // heads and chunk framing are not free.
    ex.SetLimit(static_cast<uint64_t>(limit));
    return std::make_unique<UploadTaker>(server_, *session, *boundary);
  }

  std::unique_ptr<httpd::BodyTaker> paste(Exchange& ex) {
    const Request& req = ex.request();
    if (req.contentLength && *req.contentLength > kPasteBodyCap) return refused(ex, 400, "paste text is too large");
    if (multipart::Boundary(req.get("Content-Type"))) return refused(ex, 400, "invalid paste request");
    ex.SetLimit(kPasteBodyCap);
    return std::make_unique<PasteTaker>(server_);
  }

  void outbox(Exchange& ex) {
    const std::string id = ex.request().param("terminal_id");
    auto session = server_.resolveSession(id, ex.arrived());
    if (!session) return unresolved(ex, session.error());
    Json files = Json::array();
    auto answer = [&] {
      Json body = Json::object();
      body["files"] = files;
      writeJSON(ex, 200, body);
    };
    auto base = store::OpenBase(server_.baseDir(), false);
    auto sess = base ? store::OpenSubdir(base->get(), *session, false)
                     : std::expected<store::Fd, store::OpenFailure>(std::unexpected(base.error()));
    auto box = sess ? store::OpenSubdir(sess->get(), "outbox", false)
                    : std::expected<store::Fd, store::OpenFailure>(std::unexpected(sess.error()));
    if (!box) {
      if (box.error() == store::OpenFailure::Missing) return answer();
      return writeError(ex, 500, "cannot read outbox");
    }
    auto names = fsx::ListNames(box->get());
    if (!names) return writeError(ex, 500, "cannot read outbox");
    struct Item {
      std::string name;
      int64_t size, mtime;
    };
    std::vector<Item> items;
    for (const auto& name : *names) {
      auto st = fsx::StatAt(box->get(), name);
      if (!st || !S_ISREG(st->st_mode)) continue;
      items.push_back({name, static_cast<int64_t>(st->st_size), static_cast<int64_t>(st->st_mtim.tv_sec)});
    }
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.mtime != b.mtime ? a.mtime > b.mtime : a.name < b.name; });
    for (const auto& it : items) {
      Json f = Json::object();
      f["name"] = it.name;
      f["size"] = it.size;
      f["modified_at"] = it.mtime;
      f["download_url"] =
          "/terminal/api/transfers/download?terminal_id=" + queryEscape(id) + "&name=" + queryEscape(it.name);
      files.push_back(std::move(f));
    }
    answer();
  }

  void download(Exchange& ex) {
    const Request& req = ex.request();
    auto session = server_.resolveSession(req.param("terminal_id"), ex.arrived());
    if (!session) return unresolved(ex, session.error());
    const std::string name = req.param("name");
    if (!validDownloadName(name)) return writeError(ex, 400, "invalid download name");
    auto file = openOutboxFile(*session, name);
    platform::Result<struct stat> stat = platform::Fail("");
    if (file) stat = platform::fsx::Stat(file->get());
    if (!stat || !S_ISREG(stat->st_mode)) return writeError(ex, 404, "download not found");
    const struct stat& st = *stat;

    const int64_t size = st.st_size;
    const std::string lastModified = formatHTTPDate(st.st_mtim.tv_sec);
    std::vector<std::string> headers = {
        "Content-Disposition: attachment; filename=" + platform::Quote(name),
        "X-Content-Type-Options: nosniff",
        "Last-Modified: " + lastModified,
        "Accept-Ranges: bytes",
    };
    if (auto since = parseHTTPDate(req.get("If-Modified-Since")); since && st.st_mtim.tv_sec <= *since)
      return ex.Reply(304, headers, "");
    std::string head(512, '\0');
    auto got = platform::fsx::ReadAt(file->get(), head.data(), head.size(), 0, name);
    head.resize(got ? *got : 0);
    headers.push_back("Content-Type: " + contentType(name, head));

    int64_t start = 0, length = size;
    int status = 200;
    const std::string ifRange = req.get("If-Range");
    if (req.header("Range") && (ifRange.empty() || ifRange == lastModified)) {
      if (auto range = parseRange(req.get("Range"), size)) {
        if (range->length == 0) {
          headers.push_back(fmt::format("Content-Range: bytes */{}", size));
          return ex.Reply(416, headers, "");
        }
        start = range->start;
        length = range->length;
        status = 206;
        headers.push_back(fmt::format("Content-Range: bytes {}-{}/{}", start, start + length - 1, size));
      }
    }
    ex.ReplyFile(status, headers, std::move(*file), start, length);
  }

  // The outbox file itself, never a link: the outbox is written by the
  // agent, and a link there could point anywhere this user can read.
  std::optional<store::Fd> openOutboxFile(const std::string& session, const std::string& name) {
    auto base = store::OpenBase(server_.baseDir(), false);
    if (!base) return std::nullopt;
    auto sess = store::OpenSubdir(base->get(), session, false);
    if (!sess) return std::nullopt;
    auto box = store::OpenSubdir(sess->get(), "outbox", false);
    if (!box) return std::nullopt;
    auto fd = platform::fsx::OpenAt(box->get(), name, O_RDONLY | O_NONBLOCK);
    if (!fd) return std::nullopt;
    return std::move(*fd);
  }

  const Server& server_;
  std::string address_;
  int port_;
};

struct HostPort {
  std::string host;
  int port = 0;
};

[[nodiscard]] Result<HostPort> splitAddr(const std::string& addr) {
  size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return platform::Failf("address {}: missing port in address", addr);
  std::string host = addr.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto port = parseInt(addr.substr(colon + 1));
  if (!port || *port < 0 || *port > 65535 || addr[colon + 1] == '+' || addr[colon + 1] == '-')
    return platform::Failf("address {}: invalid port", addr);
  return HostPort{host.empty() ? "0.0.0.0" : host, static_cast<int>(*port)};
}

bool loopback(const std::string& host) { return host == "localhost" || host == "::1" || host.starts_with("127."); }

[[nodiscard]] Result<platform::fsx::UniqueFd> listenOn(const HostPort& hp, const std::string& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(hp.port);
  if (int e = ::getaddrinfo(hp.host.c_str(), port.c_str(), &hints, &found); e != 0)
    return platform::Failf("listen tcp {}: {}", address, ::gai_strerror(e));
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> guard(found, ::freeaddrinfo);
  int err = 0;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    platform::fsx::UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
    if (!fd.valid()) {
      err = errno;
      continue;
    }
    int yes = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd.get(), ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd.get(), 512) == 0) return fd;
    err = errno;
  }
  return platform::Failf("listen tcp {}: {}", address, err ? std::strerror(err) : "cannot listen");
}

// TERM, INT and HUP stop the service without leaving anything behind: the
// staging files of uploads under way are removed and the tmux clients of
// looks and pastes under way ended, then the process ends by the signal it
// was sent, as it did before. The signals are taken by one thread, blocked
// in every other (which all start after this).
void stopOnSignals(const Server* server) {
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, sig);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread([server, stops] {
    int sig = 0;
    while (sigwait(&stops, &sig) != 0) {
    }
    store::RemoveStagingInFlight();
    server->endTmuxClients();
    std::signal(sig, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    ::raise(sig);
  }).detach();
}

}  // namespace

Status Server::ListenAndServe(const std::string& addr) const {
  // A client that goes away mid-answer must not end the service.
  std::signal(SIGPIPE, SIG_IGN);
  // The server and its workers live as long as the process.
  const auto* server = new Server(*this);
  stopOnSignals(server);
  const std::string address = addr.empty() ? "127.0.0.1:7683" : addr;
  if (auto zip = store::LoadZip(); !zip) return zip;
  std::thread([copy = *this] { copy.cleanupLoop(); }).detach();

  auto hp = splitAddr(address);
  if (!hp) return platform::Wrap("listen tcp", hp.error());
  if (!loopback(hp->host)) {
    std::fprintf(stderr,
                 "terminal transfer server: warning: %s is not a loopback address; anyone who can reach it can "
                 "upload files and type into tmux sessions\n",
                 address.c_str());
  }
  auto fd = listenOn(*hp, address);
  if (!fd) return std::unexpected(fd.error());
  auto* api = new Api(*server, address, hp->port);
  // A request that would wait for a look at tmux's sessions waits with its
  // socket alone, not on a worker that honest requests need.
  httpd::Gate gate;
  gate.open = [server](const Request& req, httpd::Clock::time_point arrived) {
    if (req.path != kUpload && req.path != kOutbox && req.path != kDownload) return true;
    return server->sessionSettled(req.param("terminal_id"), arrived);
  };
  gate.subscribe = [server](std::function<void()> askAgain) { server->onSessionLook(std::move(askAgain)); };
  gate.holdFor = SessionWait();
  auto served = httpd::Serve(
      fd->get(), [api](Exchange& ex) { return api->serve(ex); }, std::move(gate));
  fd->reset();
  if (!served) return platform::Wrap(fmt::format("serve {}", address), served.error());
  return {};
}

}  // namespace transfer
