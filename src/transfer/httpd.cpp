#include "transfer/httpd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/fsx.h"

namespace transfer::httpd {
namespace {

namespace fsx = platform::fsx;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A kept-alive connection with no new request is closed soon: the web
// terminal opens a fresh one at no cost on loopback.
constexpr auto kIdleTimeout = seconds(5);
// A body (or an answer) with no byte moving for this long is given up, and
// after it one must average at least kMinRate bytes a second.
constexpr auto kStallTimeout = seconds(10);
constexpr uint64_t kMinRate = 8 << 10;
// What a refused client may still send after its answer, read and dropped
// so that it sees the answer instead of a reset.
constexpr auto kDrainTime = seconds(2);
constexpr size_t kDrainBytes = 1 << 20;
constexpr size_t kMaxConnections = 512;
constexpr int kMaxWorkers = 128;
constexpr size_t kMaxChunkLine = 1024;
constexpr size_t kMaxTrailers = 8 << 10;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool tchar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

std::string_view trimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

const char* reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
  }
}

std::string errorJSON(const std::string& message) {
  // The messages of this file are fixed texts without characters to escape.
  return "{\"error\":\"" + message + "\"}\n";
}

std::string plainAnswer(int status, const std::string& message) {
  std::string body = errorJSON(message);
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: {}\r\nConnection: "
      "close\r\n\r\n{}",
      status, reason(status), body.size(), body);
}

int pollOne(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  int r = ::poll(&p, 1, timeoutMs);
  return r < 0 && errno == EINTR ? 0 : r;
}

}  // namespace

// ---- Heads ------------------------------------------------------------------

HeadScan HeadScanner::Scan(std::string_view received) {
  auto refuse = [](int status, std::string error) {
    HeadScan s;
    s.kind = HeadScan::Refused;
    s.status = status;
    s.error = std::move(error);
    return s;
  };
  for (;;) {
    size_t nl = received.find('\n', line_);
    if (nl == std::string_view::npos) {
      if (received.size() - line_ > kMaxLineBytes)
        return lines_ == 0 ? refuse(414, "request URI too long") : refuse(431, "request header line too long");
      if (received.size() > kMaxHeadBytes) return refuse(431, "request headers too large");
      return {};
    }
    const size_t len = nl + 1 - line_;
    const bool blank = len == 1 || (len == 2 && received[line_] == '\r');
    line_ = nl + 1;
    if (len > kMaxLineBytes + 2)
      return lines_ == 0 ? refuse(414, "request URI too long") : refuse(431, "request header line too long");
    if (line_ > kMaxHeadBytes) return refuse(431, "request headers too large");
    // Empty lines before a request are left over from the one before.
    if (blank && lines_ == 0) continue;
    if (blank) {
      HeadScan s;
      s.kind = HeadScan::Complete;
      s.length = line_;
      return s;
    }
    if (++lines_ > kMaxHeaderLines + 1) return refuse(431, "too many request headers");
  }
}

std::string PercentDecode(std::string_view s, bool plusIsSpace) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else if (s[i] == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::variant<Request, HeadError> ParseHead(std::string_view head) {
  auto bad = [](std::string error = "malformed request") { return HeadError{400, std::move(error)}; };
  Request req;
  bool first = true;
  while (!head.empty()) {
    size_t nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    head.remove_prefix(nl == std::string_view::npos ? head.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      if (first) continue;
      break;
    }
    if (first) {
      first = false;
      size_t sp1 = line.find(' ');
      size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
      if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return bad();
      req.method = line.substr(0, sp1);
      req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
      std::string_view version = line.substr(sp2 + 1);
      if (req.method.empty() || !std::all_of(req.method.begin(), req.method.end(), tchar)) return bad();
      if (req.target.empty() || req.target[0] != '/') return bad();
      for (unsigned char c : req.target)
        if (c <= 0x20 || c == 0x7f) return bad();
      if (version == "HTTP/1.1") {
        req.minor = 1;
      } else if (version == "HTTP/1.0") {
        req.minor = 0;
      } else if (version.starts_with("HTTP/")) {
        return HeadError{505, "HTTP version not supported"};
      } else {
        return bad();
      }
      size_t q = req.target.find('?');
      req.path = PercentDecode(std::string_view(req.target).substr(0, q), false);
      if (q != std::string::npos) req.query = req.target.substr(q + 1);
      continue;
    }
    // Folded lines are obsolete and a classic way to smuggle a header.
    if (line.front() == ' ' || line.front() == '\t') return bad();
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return bad();
    std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), tchar)) return bad();
    std::string_view value = trimOWS(line.substr(colon + 1));
    for (unsigned char c : value)
      if ((c < 0x20 && c != '\t') || c == 0x7f) return bad();
    req.headers.emplace_back(std::string(name), std::string(value));
  }
  if (first) return bad();

  bool hasTE = false;
  for (const auto& [name, value] : req.headers) {
    if (equalFold(name, "Content-Length")) {
      if (value.empty() || value.size() > 18 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return bad("invalid content length");
      uint64_t n = std::stoull(value);
      if (req.contentLength && *req.contentLength != n) return bad("invalid content length");
      req.contentLength = n;
    } else if (equalFold(name, "Transfer-Encoding")) {
      if (hasTE || !equalFold(value, "chunked")) return HeadError{501, "unsupported transfer encoding"};
      hasTE = true;
      req.chunked = true;
    }
  }
  // A length beside chunks leaves the end of the body to interpretation.
  if (req.chunked && req.contentLength) return bad("invalid content length");
  return req;
}

const std::string* Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equalFold(k, name)) return &v;
  return nullptr;
}

std::string Request::get(std::string_view name) const {
  const std::string* v = header(name);
  return v ? *v : std::string();
}

std::string Request::param(std::string_view key) const {
  std::string_view rest(query);
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
    size_t eq = pair.find('=');
    if (PercentDecode(pair.substr(0, eq), true) != key) continue;
    return eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1), true);
  }
  return {};
}

// ---- Connections --------------------------------------------------------------

class Connection {
 public:
  enum class State { Waiting, Head, Busy, Draining };

  explicit Connection(fsx::UniqueFd fd) : fd_(std::move(fd)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_.get(); }

  // Bytes of the socket, the ones received ahead first. > 0, 0 at the end
  // of the stream, -1 on a failure or a body that moves too slowly.
  ssize_t readSome(char* buf, size_t want) {
    if (pos_ < in_.size()) {
      size_t n = std::min(want, in_.size() - pos_);
      std::memcpy(buf, in_.data() + pos_, n);
      pos_ += n;
      if (pos_ == in_.size()) {
        in_.clear();
        pos_ = 0;
      }
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      ssize_t n = ::recv(fd_.get(), buf, want, 0);
      if (n > 0) {
        moved(static_cast<uint64_t>(n));
        return n;
      }
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!waitFor(POLLIN)) return -1;
    }
  }

  void unread(const char* p, size_t n) {
    in_ = std::string(p, n) + in_.substr(pos_);
    pos_ = 0;
  }

  bool writeAll(const char* p, size_t n) {
    while (n > 0) {
      ssize_t w = ::send(fd_.get(), p, n, MSG_NOSIGNAL);
      if (w > 0) {
        moved(static_cast<uint64_t>(w));
        p += w;
        n -= static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!waitFor(POLLOUT)) return false;
    }
    return true;
  }

  bool sendFile(int fd, int64_t offset, int64_t length) {
    off_t off = offset;
    while (length > 0) {
      ssize_t w = ::sendfile(fd_.get(), fd, &off, static_cast<size_t>(std::min<int64_t>(length, 1 << 20)));
      if (w > 0) {
        moved(static_cast<uint64_t>(w));
        length -= w;
        continue;
      }
      // A file cut short while it is sent ends the answer early.
      if (w == 0) return false;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!waitFor(POLLOUT)) return false;
    }
    return true;
  }

  // Starts the clock of a body or an answer.
  void startTransfer() {
    start_ = last_ = Clock::now();
    moved_ = 0;
  }

  // The loop's side.
  State state = State::Waiting;
  Clock::time_point since = Clock::now();
  bool fresh = true;
  size_t drained = 0;
  HeadScanner scanner;
  std::string& pending() {
    if (pos_ > 0) {
      in_.erase(0, pos_);
      pos_ = 0;
    }
    return in_;
  }

 private:
  void moved(uint64_t n) {
    last_ = Clock::now();
    moved_ += n;
  }

  // Waits for the socket while the transfer keeps its pace.
  bool waitFor(short events) {
    for (;;) {
      const auto now = Clock::now();
      if (now - last_ > kStallTimeout) return false;
      const auto elapsed = now - start_;
      if (elapsed > kStallTimeout) {
        const auto ms = std::chrono::duration_cast<milliseconds>(elapsed - kStallTimeout).count();
        if (moved_ < kMinRate * static_cast<uint64_t>(ms) / 1000) return false;
      }
      int r = pollOne(fd_.get(), events, 1000);
      if (r < 0) return false;
      if (r > 0) return true;
    }
  }

  fsx::UniqueFd fd_;
  std::string in_;
  size_t pos_ = 0;
  Clock::time_point start_ = Clock::now(), last_ = Clock::now();
  uint64_t moved_ = 0;
};

// ---- Bodies and answers ---------------------------------------------------------

ssize_t Exchange::Read(char* buf, size_t cap) {
  if (failed_) return -1;
  if (done_ || cap == 0) return 0;
  auto failWith = [&] {
    failed_ = true;
    close_ = true;
    return ssize_t{-1};
  };
  if (!started_) {
    started_ = true;
    conn_.startTransfer();
    if (!req_.hasBody()) {
      done_ = true;
      return 0;
    }
    if (req_.contentLength && *req_.contentLength > limit_) {
      overLimit_ = true;
      return failWith();
    }
    if (equalFold(req_.get("Expect"), "100-continue") && req_.minor == 1) {
      static constexpr std::string_view go = "HTTP/1.1 100 Continue\r\n\r\n";
      if (!conn_.writeAll(go.data(), go.size())) return failWith();
      conn_.startTransfer();
    }
    remaining_ = req_.contentLength.value_or(0);
  }
  if (!req_.chunked) {
    if (remaining_ == 0) {
      done_ = true;
      return 0;
    }
    ssize_t n = conn_.readSome(buf, static_cast<size_t>(std::min<uint64_t>(cap, remaining_)));
    if (n <= 0) return failWith();
    taken_ += static_cast<uint64_t>(n);
    remaining_ -= static_cast<uint64_t>(n);
    return n;
  }
  // Chunks are decoded in place: the framing is cut out of buf.
  for (;;) {
    ssize_t got = conn_.readSome(buf, cap);
    if (got <= 0) return failWith();
    taken_ += static_cast<uint64_t>(got);
    if (taken_ > limit_) {
      overLimit_ = true;
      return failWith();
    }
    const size_t n = static_cast<size_t>(got);
    size_t in = 0, out = 0;
    while (in < n && !done_) {
      switch (chunk_) {
        case Chunk::Size: {
          const char c = buf[in++];
          if (c != '\n') {
            if (line_.size() >= kMaxChunkLine) return failWith();
            line_.push_back(c);
            break;
          }
          if (!line_.empty() && line_.back() == '\r') line_.pop_back();
          std::string_view size = trimOWS(std::string_view(line_).substr(0, line_.find(';')));
          if (size.empty() || size.size() > 15) return failWith();
          uint64_t v = 0;
          for (char h : size) {
            int d = (h >= '0' && h <= '9')   ? h - '0'
                    : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                    : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                             : -1;
            if (d < 0) return failWith();
            v = v * 16 + static_cast<uint64_t>(d);
          }
          line_.clear();
          remaining_ = v;
          chunk_ = v == 0 ? Chunk::Trailers : Chunk::Data;
          break;
        }
        case Chunk::Data: {
          const size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, n - in));
          std::memmove(buf + out, buf + in, take);
          in += take;
          out += take;
          remaining_ -= take;
          if (remaining_ == 0) chunk_ = Chunk::DataEnd;
          break;
        }
        case Chunk::DataEnd: {
          const char c = buf[in++];
          line_.push_back(c);
          if (line_ == "\r") break;
          if (line_ != "\r\n" && line_ != "\n") return failWith();
          line_.clear();
          chunk_ = Chunk::Size;
          break;
        }
        case Chunk::Trailers: {
          const char c = buf[in++];
          if (++trailerBytes_ > kMaxTrailers) return failWith();
          if (c != '\n') {
            line_.push_back(c);
            break;
          }
          const bool blank = line_.empty() || line_ == "\r";
          line_.clear();
          if (blank) done_ = true;
          break;
        }
      }
    }
    // Bytes past the last chunk belong to the next request.
    if (in < n) conn_.unread(buf + in, n - in);
    if (out > 0) return static_cast<ssize_t>(out);
    if (done_) return 0;
  }
}

bool Exchange::sendHead(int status, const std::vector<std::string>& headers, uint64_t length) {
  answered_ = true;
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", status, reason(status));
  for (const auto& h : headers) head += h + "\r\n";
  if (status != 304) head += fmt::format("Content-Length: {}\r\n", length);
  if (close_) head += "Connection: close\r\n";
  head += "\r\n";
  conn_.startTransfer();
  if (!conn_.writeAll(head.data(), head.size())) {
    close_ = true;
    return false;
  }
  return true;
}

void Exchange::Reply(int status, const std::vector<std::string>& headers, std::string_view body) {
  if (answered_) return;
  const bool withBody = req_.method != "HEAD" && status != 304;
  if (!sendHead(status, headers, body.size())) return;
  if (withBody && !body.empty() && !conn_.writeAll(body.data(), body.size())) close_ = true;
}

void Exchange::ReplyJSON(int status, std::string_view json) {
  Reply(status, {"Content-Type: application/json; charset=utf-8"}, json);
}

void Exchange::ReplyFile(int status, const std::vector<std::string>& headers, int fd, int64_t offset, int64_t length) {
  if (answered_) return;
  if (!sendHead(status, headers, static_cast<uint64_t>(length))) return;
  if (req_.method != "HEAD" && length > 0 && !conn_.sendFile(fd, offset, length)) close_ = true;
}

// ---- The loop and its workers -------------------------------------------------------

namespace {

struct Job {
  std::unique_ptr<Connection> conn;
  Request req;
};

class Workers {
 public:
  Workers(Handler handler, fsx::UniqueFd wake) : handler_(std::move(handler)), wake_(std::move(wake)) {}

  int wakeFd() const { return wake_.get(); }

  void submit(Job job) {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    if (idle_ == 0 && threads_ < kMaxWorkers) {
      ++threads_;
      std::thread([this] { run(); }).detach();
    }
    cv_.notify_one();
  }

  std::vector<std::unique_ptr<Connection>> takeReturned() {
    std::lock_guard lock(mu_);
    return std::exchange(returned_, {});
  }

  // Connections held by workers, queued ones included.
  size_t busy() const { return busy_.load(); }
  void hold() { ++busy_; }

 private:
  void run() {
    for (;;) {
      std::unique_lock lock(mu_);
      ++idle_;
      cv_.wait(lock, [&] { return !jobs_.empty(); });
      --idle_;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      serve(job);
    }
  }

  void serve(Job& job) {
    Connection& conn = *job.conn;
    const Request& req = job.req;
    Exchange ex(conn, req);
    try {
      handler_(ex);
    } catch (const std::exception&) {
      ex.CloseAfter();
    }
    if (!ex.answered()) {
      ex.CloseAfter();
      ex.ReplyJSON(500, errorJSON("internal error"));
    }
    bool keep = !ex.closing() && req.minor == 1 && !equalFold(req.get("Connection"), "close");
    if (keep && req.hasBody() && !ex.BodyDone()) keep = false;
    std::unique_ptr<Connection> back = std::move(job.conn);
    if (keep) {
      back->state = Connection::State::Waiting;
      back->fresh = false;
    } else if (req.hasBody() && !ex.BodyDone()) {
      back->state = Connection::State::Draining;
    } else {
      back.reset();
    }
    --busy_;
    std::lock_guard lock(mu_);
    if (back) {
      back->since = Clock::now();
      returned_.push_back(std::move(back));
    }
    fsx::Wake(wake_.get());
  }

  Handler handler_;
  fsx::UniqueFd wake_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  std::vector<std::unique_ptr<Connection>> returned_;
  int idle_ = 0, threads_ = 0;
  std::atomic<size_t> busy_{0};
};

// A small answer on a socket the loop owns: it fits the empty send buffer
// of a fresh answer, and what does not fit is dropped with the connection.
void answerAndDrain(Connection& c, int status, const std::string& message) {
  std::string a = plainAnswer(status, message);
  (void)::send(c.fd(), a.data(), a.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(c.fd(), SHUT_WR);
  c.state = Connection::State::Draining;
  c.since = Clock::now();
}

}  // namespace

platform::Status Serve(int listenFd, Handler handler) {
  // Every connection is a descriptor: make room for the most this allows.
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = std::min<rlim_t>(rl.rlim_max, 8192);
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }
  ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
  auto counter = fsx::WakeCounter();
  if (!counter) return std::unexpected(counter.error());
  // Workers are detached and live as long as the process, like the loop
  // (and the counter they wake it with).
  auto* workers = new Workers(std::move(handler), std::move(*counter));
  const int wake = workers->wakeFd();
  std::vector<std::unique_ptr<Connection>> conns;
  std::vector<pollfd> fds;
  Clock::time_point acceptPause;

  // Hands a connection whose head is complete to a worker; false when the
  // connection stays with the loop.
  auto dispatch = [&](std::unique_ptr<Connection>& c) {
    std::string& in = c->pending();
    HeadScan scan = c->scanner.Scan(in);
    if (scan.kind == HeadScan::Incomplete) return false;
    if (scan.kind == HeadScan::Refused) {
      answerAndDrain(*c, scan.status, scan.error);
      return false;
    }
    auto parsed = ParseHead(std::string_view(in).substr(0, scan.length));
    in.erase(0, scan.length);
    c->scanner.Reset();
    if (auto* err = std::get_if<HeadError>(&parsed)) {
      answerAndDrain(*c, err->status, err->error);
      return false;
    }
    c->state = Connection::State::Busy;
    workers->hold();
    workers->submit(Job{std::move(c), std::move(std::get<Request>(parsed))});
    return true;
  };

  for (;;) {
    for (auto& c : workers->takeReturned()) {
      if (c->state == Connection::State::Draining) ::shutdown(c->fd(), SHUT_WR);
      if (c->state == Connection::State::Waiting && !c->pending().empty()) {
        c->state = Connection::State::Head;
        if (dispatch(c)) continue;
      }
      conns.push_back(std::move(c));
    }

    auto now = Clock::now();
    auto deadlineOf = [&](const Connection& c) {
      switch (c.state) {
        case Connection::State::Waiting: return c.since + (c.fresh ? kHeadTimeout : kIdleTimeout);
        case Connection::State::Head: return c.since + kHeadTimeout;
        default: return c.since + kDrainTime;
      }
    };
    auto next = now + seconds(1);
    if (now < acceptPause) next = std::min(next, acceptPause);
    for (const auto& c : conns) next = std::min(next, deadlineOf(*c));

    fds.clear();
    fds.push_back({wake, POLLIN, 0});
    fds.push_back({listenFd, static_cast<short>(now < acceptPause ? 0 : POLLIN), 0});
    for (const auto& c : conns) fds.push_back({c->fd(), POLLIN, 0});
    const int timeout = static_cast<int>(
        std::clamp<int64_t>(std::chrono::duration_cast<milliseconds>(next - now).count() + 1, 0, 1000));
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
      return platform::Failf("poll: {}", std::strerror(errno));
    now = Clock::now();

    if (fds[0].revents) {
      fsx::TakeWakes(wake);
    }
    if (fds[1].revents & (POLLERR | POLLNVAL)) return platform::Fail("the listening socket failed");

    for (size_t i = 0; i < conns.size(); ++i) {
      Connection& c = *conns[i];
      const short rev = fds[i + 2].revents;
      bool drop = false;
      if (rev & (POLLIN | POLLHUP | POLLERR)) {
        char buf[16 << 10];
        if (c.state == Connection::State::Draining) {
          ssize_t n = ::recv(c.fd(), buf, sizeof buf, MSG_DONTWAIT);
          if (n > 0) c.drained += static_cast<size_t>(n);
          drop = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || c.drained > kDrainBytes;
        } else {
          std::string& in = c.pending();
          // Never more than one byte past what a head may hold.
          const size_t room = kMaxHeadBytes + 1 - std::min(in.size(), kMaxHeadBytes);
          ssize_t n = ::recv(c.fd(), buf, std::min(sizeof buf, room), MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            drop = true;
          } else if (n > 0) {
            if (c.state == Connection::State::Waiting) {
              c.state = Connection::State::Head;
              c.since = now;
            }
            in.append(buf, static_cast<size_t>(n));
            if (dispatch(conns[i])) continue;
          }
        }
      }
      if (!drop && now >= deadlineOf(c)) {
        if (c.state == Connection::State::Head) {
          answerAndDrain(c, 408, "request headers not received in time");
        } else {
          drop = true;
        }
      }
      if (drop) conns[i].reset();
    }
    std::erase_if(conns, [](const auto& c) { return c == nullptr; });

    if (fds[1].revents & POLLIN) {
      for (;;) {
        fsx::UniqueFd fd(::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.valid()) {
          // Out of descriptors: the waiting connection would wake the loop
          // at once again and again; let some close first.
          if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            acceptPause = now + milliseconds(100);
          break;
        }
        if (conns.size() + workers->busy() >= kMaxConnections) {
          // Room for the newcomer is made by the connection that has waited
          // longest without a request; when workers hold them all, the
          // newcomer is closed.
          auto oldest = std::min_element(conns.begin(), conns.end(),
                                         [](const auto& a, const auto& b) { return a->since < b->since; });
          if (oldest == conns.end()) continue;  // closes the newcomer
          conns.erase(oldest);
        }
        conns.push_back(std::make_unique<Connection>(std::move(fd)));
      }
    }
  }
}

}  // namespace transfer::httpd
