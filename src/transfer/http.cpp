// The HTTP side of the transfer service: routing, the four endpoints and the
// listener, on cpp-httplib.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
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

#include <httplib.h>

#include "platform/fsx.h"
#include "platform/text.h"
#include "transfer/store.h"
#include "transfer/transfer.h"

namespace transfer {
namespace {

namespace fsx = platform::fsx;
using Json = platform::json::Json;
using httplib::Request;
using httplib::Response;

constexpr const char* kUpload = "/terminal/api/transfers/upload";
constexpr const char* kPaste = "/terminal/api/transfers/paste";
constexpr const char* kOutbox = "/terminal/api/transfers/outbox";
constexpr const char* kDownload = "/terminal/api/transfers/download";

// Room for the largest text a paste accepts, written with JSON escapes.
constexpr size_t kPasteBodyCap = 1 << 20;
constexpr size_t kPasteTextMax = 65536;
constexpr size_t kMaxFileParts = 1024;
constexpr size_t kMaxValueBytes = 1 << 20;
constexpr size_t kWriteBuffer = 256 << 10;
constexpr size_t kReadChunk = 256 << 10;
constexpr unsigned kMinWorkers = 32;

void writeJSON(Response& res, int status, const Json& value) {
  res.status = status;
  res.set_content(jsonText(value), "application/json; charset=utf-8");
}

void writeError(Response& res, int status, const std::string& message) {
  Json body = Json::object();
  body["error"] = message;
  writeJSON(res, status, body);
}

std::optional<uint64_t> declaredLength(const Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  auto v = parseInt(req.get_header_value("Content-Length"));
  if (!v || *v < 0) return std::nullopt;
  return static_cast<uint64_t>(*v);
}

bool hasBody(const Request& req) {
  auto len = declaredLength(req);
  return (len && *len > 0) || req.has_header("Transfer-Encoding");
}

// Set by a handler that answers without reading the whole body: the
// connection then ends after the answer, since the rest of the body would
// otherwise be read as the next request.
thread_local bool closeConnection = false;

void closeAfter(Response& res) {
  res.set_header("Connection", "close");
  closeConnection = true;
}

const char* methodOf(const std::string& path) {
  if (path == kUpload || path == kPaste) return "POST";
  if (path == kOutbox || path == kDownload) return "GET";
  return nullptr;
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
  UploadReceiver(const Server& server, std::string session, int64_t limit)
      : server_(server), session_(std::move(session)), limit_(limit) {}

  bool begin(const httplib::MultipartFormData& part) {
    if (!endFile()) return false;
    kind_ = Kind::Discard;
    if (part.name == "files" && !part.filename.empty()) {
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
    } else if (part.name == "manifest" && part.filename.empty() && !manifest_) {
      kind_ = Kind::Manifest;
      manifest_.emplace();
    }
    return true;
  }

  bool data(const char* p, size_t n) {
    received_ += static_cast<int64_t>(n);
    if (received_ > limit_) return false;
    switch (kind_) {
      case Kind::File:
        if (!files_.back().staged.path().empty()) {
          if (buffer_.size() + n > kWriteBuffer && !flush()) return false;
          buffer_.append(p, n);
        }
        return true;
      case Kind::Manifest:
        if (manifest_->size() + n > kMaxValueBytes) return false;
        manifest_->append(p, n);
        return true;
      case Kind::Discard:
        return true;
    }
    return true;
  }

  // Flushes and closes the last file part.
  bool endFile() {
    if (kind_ != Kind::File || files_.back().staged.path().empty()) return true;
    kind_ = Kind::Discard;
    if (!flush() || !files_.back().staged.Close()) {
      writeFailed_ = true;
      return false;
    }
    return true;
  }

  void answer(Response& res, bool readOK) {
    readOK = endFile() && readOK;
    if (writeFailed_) return writeError(res, 500, mayBeZip() ? "cannot write zip" : "cannot write upload");
    if (!readOK) return writeError(res, 400, "invalid multipart upload");
    Manifest manifest;
    if (manifest_ && !platform::text::Trim(*manifest_).empty()) {
      auto m = decodeManifest(*manifest_);
      if (!m) return writeError(res, 400, "invalid upload manifest");
      manifest = std::move(*m);
    }
    if (files_.empty()) return writeError(res, 400, "no files uploaded");
    std::vector<std::string> rels;
    for (size_t i = 0; i < files_.size(); ++i) {
      const std::string& raw =
          i < manifest.paths.size() && !manifest.paths[i].empty() ? manifest.paths[i] : files_[i].name;
      std::string rel = sanitizeRelPath(raw);
      rels.push_back(rel.empty() ? fmt::format("file-{}", i + 1) : rel);
    }
    dedupeRelPaths(rels);
    if (storageFailed_) return writeError(res, 500, "cannot create inbox");
    auto inbox = store::OpenSubdir(sessionFd_.get(), "inbox", true);
    if (!inbox) return writeError(res, 500, "cannot create inbox");
    const std::string inboxPath = fsx::Join({sessionPath_, "inbox"});
    const std::string stamp = server_.timestamp();

    std::string name, kind;
    if (manifest.forceZip || files_.size() > 1 || containsNestedPath(rels)) {
      kind = "zip";
      name = stamp + "-upload.zip";
      if (!publishZip(inbox->get(), name, rels)) return writeError(res, 500, "cannot write zip");
    } else {
      kind = "file";
      name = stamp + "-" + sanitizeComponent(fsx::Base(rels[0]));
      if (!files_[0].staged.Publish(inbox->get(), name)) return writeError(res, 500, "cannot write upload");
    }
    Json body = Json::object();
    body["path"] = fsx::Join({inboxPath, name});
    body["kind"] = kind;
    body["files"] = files_.size();
    body["session"] = session_;
    writeJSON(res, 200, body);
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
    buffer_.reserve(kWriteBuffer);
    return true;
  }

  bool flush() {
    if (buffer_.empty()) return true;
    bool ok = store::WriteAll(files_.back().staged.fd(), buffer_.data(), buffer_.size());
    buffer_.clear();
    if (!ok) writeFailed_ = true;
    return ok;
  }

  bool publishZip(int inbox, const std::string& name, const std::vector<std::string>& rels) {
    auto staged = store::Staged::Create(sessionFd_.get(), sessionPath_, ".zip");
    if (!staged || !staged->Close()) return false;
    std::vector<store::ZipEntry> entries;
    for (size_t i = 0; i < files_.size(); ++i) entries.push_back({rels[i], files_[i].staged.path()});
    return store::WriteZip(staged->path(), entries) && staged->Chmod(0600) && staged->Publish(inbox, name);
  }

  const Server& server_;
  std::string session_;
  int64_t limit_;
  int64_t received_ = 0;
  Kind kind_ = Kind::Discard;
  // Declared before the files: the staging files are removed through it.
  store::Fd sessionFd_;
  std::string sessionPath_;
  std::vector<FilePart> files_;
  std::optional<std::string> manifest_;
  std::string buffer_;
  bool storageFailed_ = false;
  bool writeFailed_ = false;
};

class Api {
 public:
  explicit Api(const Server& server) : server_(server) {}

  httplib::Server::HandlerResponse preRouting(const Request& req, Response& res) {
    // Byte ranges are applied by the download alone; left in place, the
    // library would also cut JSON answers to them.
    const_cast<Request&>(req).ranges.clear();
    if (refuseEarly(req, res, false)) return httplib::Server::HandlerResponse::Handled;
    if (req.path == kOutbox) {
      outbox(req, res);
    } else if (req.path == kDownload) {
      download(req, res);
    } else {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (hasBody(req)) closeAfter(res);
    return httplib::Server::HandlerResponse::Handled;
  }

  // A client that waits before sending its body gets a refusal at once.
  int expectContinue(const Request& req, Response& res) { return refuseEarly(req, res, true) ? res.status : 100; }

  void upload(const Request& req, Response& res, const httplib::ContentReader& reader) {
    auto session = server_.resolveSession(req.get_param_value("terminal_id"));
    if (!session) return refuseUnread(res, 400, session.error().message);
    const int64_t limit = server_.maxUpload();
    if (auto len = declaredLength(req); len && *len > static_cast<uint64_t>(limit))
      return refuseUnread(res, 400, "invalid multipart upload");
    if (!req.is_multipart_form_data() || !hasBody(req)) return refuseUnread(res, 400, "invalid multipart upload");

    UploadReceiver rx(server_, *session, limit);
    bool ok = reader([&](const httplib::MultipartFormData& part) { return rx.begin(part); },
                     [&](const char* data, size_t n) { return rx.data(data, n); });
    rx.answer(res, ok);
    if (!ok) closeAfter(res);
  }

  void paste(const Request& req, Response& res, const httplib::ContentReader& reader) {
    if (auto len = declaredLength(req); len && *len > kPasteBodyCap)
      return refuseUnread(res, 400, "paste text is too large");
    if (req.is_multipart_form_data()) return refuseUnread(res, 400, "invalid paste request");
    std::string body;
    bool tooLarge = false;
    // Without a length or chunks a request has no body; the library would
    // wait for the connection to close instead.
    bool ok = !hasBody(req) || reader([&](const char* data, size_t n) {
      if (body.size() + n > kPasteBodyCap) {
        tooLarge = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    if (tooLarge) return refuseUnread(res, 400, "paste text is too large");
    if (!ok) return refuseUnread(res, 400, "invalid paste request");

    Json value;
    try {
      std::istringstream in(body);
      in >> value;
    } catch (const std::exception&) {
      return writeError(res, 400, "invalid paste request");
    }
    std::string id, text;
    if (!value.is_null()) {
      if (!value.is_object()) return writeError(res, 400, "invalid paste request");
      for (auto [key, field] : {std::pair{"terminal_id", &id}, std::pair{"text", &text}}) {
        auto it = value.find(key);
        if (it == value.end() || it->is_null()) continue;
        if (!it->is_string()) return writeError(res, 400, "invalid paste request");
        *field = it->get<std::string>();
      }
    }
    if (text.size() > kPasteTextMax) return writeError(res, 400, "paste text is too large");
    auto session = server_.resolveSession(id);
    if (!session) return writeError(res, 400, session.error().message);
    if (!server_.pasteText(*session, text)) return writeError(res, 500, "cannot paste into terminal");
    Json ok_ = Json::object();
    ok_["ok"] = true;
    writeJSON(res, 200, ok_);
  }

 private:
  void refuseUnread(Response& res, int status, const std::string& message) {
    writeError(res, status, message);
    closeAfter(res);
  }

  // Cross-site refusal, routing and method check; with `bodyChecks` also what
  // an endpoint can refuse before reading the body.
  bool refuseEarly(const Request& req, Response& res, bool bodyChecks) {
    auto refuse = [&](int status, const std::string& message) {
      writeError(res, status, message);
      if (hasBody(req)) closeAfter(res);
      return true;
    };
    // Uploads and pastes are simple requests that any web page could send
    // through the browser: only the terminal's own pages may.
    if (req.get_header_value("Sec-Fetch-Site") == "cross-site") return refuse(403, "cross-site request refused");
    const char* method = methodOf(req.path);
    if (!method) return refuse(404, "unknown transfer endpoint");
    if (req.method != method) return refuse(405, "method not allowed");
    if (!bodyChecks) return false;
    auto len = declaredLength(req);
    if (req.path == kPaste && len && *len > kPasteBodyCap) return refuse(400, "paste text is too large");
    if (req.path == kUpload) {
      auto session = server_.resolveSession(req.get_param_value("terminal_id"));
      if (!session) return refuse(400, session.error().message);
      if ((len && *len > static_cast<uint64_t>(server_.maxUpload())) || !req.is_multipart_form_data())
        return refuse(400, "invalid multipart upload");
    }
    return false;
  }

  void outbox(const Request& req, Response& res) {
    const std::string id = req.get_param_value("terminal_id");
    auto session = server_.resolveSession(id);
    if (!session) return writeError(res, 400, session.error().message);
    Json files = Json::array();
    auto answer = [&] {
      Json body = Json::object();
      body["files"] = files;
      writeJSON(res, 200, body);
    };
    auto base = store::OpenBase(server_.baseDir(), false);
    auto sess = base ? store::OpenSubdir(base->get(), *session, false)
                     : std::expected<store::Fd, store::OpenFailure>(std::unexpected(base.error()));
    auto box = sess ? store::OpenSubdir(sess->get(), "outbox", false)
                    : std::expected<store::Fd, store::OpenFailure>(std::unexpected(sess.error()));
    if (!box) {
      if (box.error() == store::OpenFailure::Missing) return answer();
      return writeError(res, 500, "cannot read outbox");
    }
    auto names = store::ListNames(box->get());
    if (!names) return writeError(res, 500, "cannot read outbox");
    struct Item {
      std::string name;
      int64_t size, mtime;
    };
    std::vector<Item> items;
    for (const auto& name : *names) {
      struct stat st {};
      if (::fstatat(box->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      items.push_back({name, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec)});
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      return a.mtime != b.mtime ? a.mtime > b.mtime : a.name < b.name;
    });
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

  void download(const Request& req, Response& res) {
    auto session = server_.resolveSession(req.get_param_value("terminal_id"));
    if (!session) return writeError(res, 400, session.error().message);
    const std::string name = req.get_param_value("name");
    if (!validDownloadName(name)) return writeError(res, 400, "invalid download name");
    auto file = openOutboxFile(*session, name);
    struct stat st {};
    if (!file || ::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode))
      return writeError(res, 404, "download not found");

    const int64_t size = st.st_size;
    const std::string lastModified = formatHTTPDate(st.st_mtim.tv_sec);
    res.set_header("Content-Disposition", "attachment; filename=" + platform::Quote(name));
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Last-Modified", lastModified);
    res.set_header("Accept-Ranges", "bytes");
    if (auto since = parseHTTPDate(req.get_header_value("If-Modified-Since")); since && st.st_mtim.tv_sec <= *since) {
      res.status = 304;
      return;
    }
    std::string head(512, '\0');
    ssize_t got = ::pread(file->get(), head.data(), head.size(), 0);
    head.resize(got > 0 ? static_cast<size_t>(got) : 0);
    const std::string type = contentType(name, head);

    int64_t start = 0, length = size;
    res.status = 200;
    const std::string ifRange = req.get_header_value("If-Range");
    if (req.has_header("Range") && (ifRange.empty() || ifRange == lastModified)) {
      if (auto range = parseRange(req.get_header_value("Range"), size)) {
        if (range->length == 0) {
          res.status = 416;
          res.set_header("Content-Range", fmt::format("bytes */{}", size));
          return;
        }
        start = range->start;
        length = range->length;
        res.status = 206;
        res.set_header("Content-Range", fmt::format("bytes {}-{}/{}", start, start + length - 1, size));
      }
    }
    if (length == 0) return res.set_content("", type);
    auto fd = std::make_shared<store::Fd>(std::move(*file));
    res.set_content_provider(
        static_cast<size_t>(length), type,
        [fd, start](size_t offset, size_t want, httplib::DataSink& sink) {
          std::string chunk(std::min(want, kReadChunk), '\0');
          ssize_t n = ::pread(fd->get(), chunk.data(), chunk.size(), start + static_cast<off_t>(offset));
          // A file cut short while it is sent ends the answer early.
          if (n <= 0) return false;
          return sink.write(chunk.data(), static_cast<size_t>(n));
        },
        [fd](bool) { fd->reset(); });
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
    store::Fd fd(::openat(box->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    return fd;
  }

  const Server& server_;
};

bool waitFor(int sock, short events, int timeoutMs) {
  pollfd p{sock, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// The connection as the library reads and writes it, with a read buffer so
// that header lines and bodies arrive in large reads.
class Connection : public httplib::Stream {
 public:
  static constexpr int kReadTimeoutMs = 10'000;
  static constexpr int kWriteTimeoutMs = 60'000;

  explicit Connection(int sock) : sock_(sock), buffer_(64 << 10) {}

  bool is_readable() const override { return begin_ < end_ || waitFor(sock_, POLLIN, kReadTimeoutMs); }
  bool is_writable() const override { return waitFor(sock_, POLLOUT, kWriteTimeoutMs); }

  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == end_) {
      if (!is_readable()) return -1;
      if (size >= buffer_.size()) return recvSome(ptr, size);
      ssize_t n = recvSome(buffer_.data(), buffer_.size());
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_.data() + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  int socket() const override { return sock_; }

  // Waits for the next request on a kept-alive connection.
  bool nextRequest(int timeoutMs) const { return begin_ < end_ || waitFor(sock_, POLLIN, timeoutMs); }

 private:
  ssize_t recvSome(char* ptr, size_t size) {
    for (;;) {
      ssize_t n = ::recv(sock_, ptr, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (get(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
      return;
    ip = host;
    port = std::atoi(serv);
  }

  int sock_;
  std::vector<char> buffer_;
  size_t begin_ = 0, end_ = 0;
};

// cpp-httplib's server with its own connection loop: a connection whose
// answer left part of the body unread is closed gracefully after the answer
// (the client reads the answer before the connection goes), and the
// listening socket does not share its port with another process.
class HttpServer : public httplib::Server {
 public:
  HttpServer() {
    set_socket_options([](int sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
  }

 private:
  static constexpr int kKeepAliveRequests = 5;
  static constexpr int kKeepAliveTimeoutMs = 5'000;

  bool process_and_close_socket(int sock) override {
    Connection conn(sock);
    bool lingering = false;
    for (int left = kKeepAliveRequests; left > 0; --left) {
      if (!conn.nextRequest(left == kKeepAliveRequests ? Connection::kReadTimeoutMs : kKeepAliveTimeoutMs)) break;
      closeConnection = false;
      bool closed = false;
      bool ok = process_request(conn, left == 1, closed, {});
      lingering = closeConnection;
      if (!ok || closed || closeConnection) break;
    }
    if (lingering) {
      // Let the client see the answer before its unread body is refused:
      // end our side, then drop what still arrives for a short while.
      ::shutdown(sock, SHUT_WR);
      char sink[16 << 10];
      for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
           std::chrono::steady_clock::now() < end && waitFor(sock, POLLIN, 200);) {
        if (::recv(sock, sink, sizeof sink, 0) <= 0) break;
      }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }
};

std::string regexEscape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (std::strchr(".^$|()[]{}*+?\\", c)) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

struct HostPort {
  std::string host;
  int port = 0;
};

Result<HostPort> splitAddr(const std::string& addr) {
  size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return platform::Failf("address {}: missing port in address", addr);
  std::string host = addr.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto port = parseInt(addr.substr(colon + 1));
  if (!port || *port < 0 || *port > 65535 || addr[colon + 1] == '+' || addr[colon + 1] == '-')
    return platform::Failf("address {}: invalid port", addr);
  return HostPort{host.empty() ? "0.0.0.0" : host, static_cast<int>(*port)};
}

bool loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

}  // namespace

Status Server::ListenAndServe(const std::string& addr) const {
  // A client that goes away mid-answer must not end the service.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string address = addr.empty() ? "127.0.0.1:7683" : addr;
  std::thread([copy = *this] { copy.cleanupLoop(); }).detach();

  auto hp = splitAddr(address);
  if (!hp) return platform::Wrap("listen tcp", hp.error());
  if (!loopback(hp->host)) {
    std::fprintf(stderr,
                 "terminal transfer server: warning: %s is not a loopback address; anyone who can reach it can "
                 "upload files and type into tmux sessions\n",
                 address.c_str());
  }

  Api api(*this);
  HttpServer http;
  const unsigned workers = std::max(kMinWorkers, std::thread::hardware_concurrency());
  http.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  http.set_pre_routing_handler([&api](const Request& req, Response& res) { return api.preRouting(req, res); });
  http.set_expect_100_continue_handler(
      [&api](const Request& req, Response& res) { return api.expectContinue(req, res); });
  http.Post(regexEscape(kUpload), [&api](const Request& req, Response& res, const httplib::ContentReader& reader) {
    api.upload(req, res, reader);
  });
  http.Post(regexEscape(kPaste), [&api](const Request& req, Response& res, const httplib::ContentReader& reader) {
    api.paste(req, res, reader);
  });

  errno = 0;
  if (!http.bind_to_port(hp->host, hp->port)) {
    int e = errno;
    return platform::Failf("listen tcp {}: {}", address, e ? std::strerror(e) : "cannot listen");
  }
  if (!http.listen_after_bind()) return platform::Failf("serve {}: the listener stopped", address);
  return {};
}

}  // namespace transfer
