#include "transfer/httpd.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "platform/ascii.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "platform/proc.h"
#include "transfer/pool.h"

namespace transfer::httpd {
namespace {

namespace fsx = platform::fsx;
using platform::text::EqualFold;
using platform::text::HexDigit;
using platform::text::TrimOWS;

using std::chrono::milliseconds;
using std::chrono::seconds;

// A kept-alive connection with no new request is closed soon: the web
// terminal opens a fresh one at no cost on loopback.
constexpr auto kIdleTimeout = seconds(5);
// What a refused client may still send after its answer, read and dropped
// so that it sees the answer instead of a reset.
constexpr auto kDrainTime = seconds(2);
constexpr size_t kDrainBytes = 1 << 20;
constexpr uint64_t kMaxConnections = 512;
constexpr uint64_t kMaxHeads = 1024;
constexpr uint64_t kMaxWorkers = 128;
constexpr size_t kMaxChunkLine = 1024;
constexpr size_t kMaxTrailers = 8 << 10;

bool tchar(char c) {
  // Not strchr: it finds the terminating NUL, which would make NUL a token
  // character and "Content-Length\0" a header nobody reads.
  static constexpr std::string_view kPunct = "!#$%&'*+-.^_`|~";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kPunct.find(c) != std::string_view::npos;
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
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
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
      // The cap is on a line without its end, however its bytes arrive: a
      // CR that came without its LF yet may be the start of that end.
      const size_t partial = received.size() - line_ - (received.size() > line_ && received.back() == '\r' ? 1 : 0);
      if (partial > kMaxLineBytes)
        return lines_ == 0 ? refuse(414, "request URI too long") : refuse(431, "request header line too long");
      if (received.size() > kMaxHeadBytes) return refuse(431, "request headers too large");
      return {};
    }
    const size_t len = nl + 1 - line_;
    const bool blank = len == 1 || (len == 2 && received[line_] == '\r');
    const size_t content = len - 1 - (len >= 2 && received[nl - 1] == '\r' ? 1 : 0);
    line_ = nl + 1;
    if (content > kMaxLineBytes)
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
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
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
    std::string_view value = TrimOWS(line.substr(colon + 1));
    for (unsigned char c : value)
      if ((c < 0x20 && c != '\t') || c == 0x7f) return bad();
    req.headers.emplace_back(std::string(name), std::string(value));
  }
  if (first) return bad();

  bool hasTE = false;
  for (const auto& [name, value] : req.headers) {
    if (EqualFold(name, "Content-Length")) {
      if (value.empty() || value.size() > 18 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return bad("invalid content length");
      uint64_t n = std::stoull(value);
      if (req.contentLength && *req.contentLength != n) return bad("invalid content length");
      req.contentLength = n;
    } else if (EqualFold(name, "Transfer-Encoding")) {
      if (hasTE || !EqualFold(value, "chunked")) return HeadError{501, "unsupported transfer encoding"};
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
    if (EqualFold(k, name)) return &v;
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

// ---- Bodies -------------------------------------------------------------------

BodyDecoder::BodyDecoder(const Request& req, uint64_t limit)
    : state_(req.hasBody() ? State::More : State::Done), chunked_(req.chunked), limit_(limit) {
  if (!chunked_) remaining_ = req.contentLength.value_or(0);
  if (!chunked_ && remaining_ > limit_) state_ = State::OverLimit;
}

size_t BodyDecoder::Feed(std::string_view in, std::string& out) {
  if (state_ != State::More) return 0;
  if (chunked_) return chunked(in, out);
  const size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, in.size()));
  out.append(in.data(), take);
  remaining_ -= take;
  taken_ += take;
  if (remaining_ == 0) state_ = State::Done;
  return take;
}

size_t BodyDecoder::chunked(std::string_view in, std::string& out) {
  size_t i = 0;
  auto fail = [&](State s) {
    state_ = s;
    return i;
  };
  while (i < in.size() && state_ == State::More) {
    if (chunk_ == Chunk::Data) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, in.size() - i));
      if (taken_ + take > limit_) return fail(State::OverLimit);
      out.append(in.data() + i, take);
      i += take;
      taken_ += take;
      remaining_ -= take;
      if (remaining_ == 0) chunk_ = Chunk::DataEnd;
      continue;
    }
    const char c = in[i++];
    if (++taken_ > limit_) return fail(State::OverLimit);
    switch (chunk_) {
      case Chunk::Size: {
        if (c != '\n') {
          if (line_.size() >= kMaxChunkLine) return fail(State::Malformed);
          line_.push_back(c);
          break;
        }
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        // Extensions after ";" are allowed and ignored.
        std::string_view size = TrimOWS(std::string_view(line_).substr(0, line_.find(';')));
        if (size.empty() || size.size() > 15) return fail(State::Malformed);
        uint64_t v = 0;
        for (char h : size) {
          const int d = HexDigit(h);
          if (d < 0) return fail(State::Malformed);
          v = v * 16 + static_cast<uint64_t>(d);
        }
        line_.clear();
        remaining_ = v;
        chunk_ = v == 0 ? Chunk::Trailers : Chunk::Data;
        break;
      }
      case Chunk::DataEnd:
        line_.push_back(c);
        if (line_ == "\r") break;
        if (line_ != "\r\n" && line_ != "\n") return fail(State::Malformed);
        line_.clear();
        chunk_ = Chunk::Size;
        break;
      case Chunk::Trailers: {
        if (++trailerBytes_ > kMaxTrailers) return fail(State::Malformed);
        if (c != '\n') {
          line_.push_back(c);
          break;
        }
        const bool blank = line_.empty() || line_ == "\r";
        line_.clear();
        if (blank) state_ = State::Done;
        break;
      }
      case Chunk::Data: break;
    }
  }
  return i;
}

// ---- Pace and room -------------------------------------------------------------

void Pace::Start(Clock::time_point now) {
  *this = Pace();
  start_ = last_ = now;
}

void Pace::Moved(Clock::time_point now, uint64_t n) {
  last_ = std::max(last_, now);
  moved_ += n;
  const int64_t slot = std::max<int64_t>(slotOf(now), 0);
  if (slot > newest_) {
    // The slots passed over since the last write got nothing.
    for (int64_t s = std::max(newest_ + 1, slot - kSlots + 1); s <= slot; ++s) slots_[s % kSlots] = 0;
    newest_ = slot;
  }
  if (slot > newest_ - kSlots) slots_[slot % kSlots] += n;
}

bool Pace::Kept(Clock::time_point now) const {
  if (now - last_ > kStallTimeout) return false;
  const auto elapsed = now - start_;
  if (elapsed <= kStallTimeout) return true;
  const auto ms = std::chrono::duration_cast<milliseconds>(elapsed - kStallTimeout).count();
  return moved_ >= kMinRate * static_cast<uint64_t>(ms) / 1000;
}

uint64_t Pace::RecentRate(Clock::time_point now) const {
  const int64_t slot = std::max<int64_t>(slotOf(now), 0);
  const int64_t first = std::max<int64_t>(slot - kSlots + 1, 0);
  uint64_t bytes = 0;
  for (int64_t s = std::max(first, newest_ - kSlots + 1); s <= std::min(slot, newest_); ++s)
    bytes += slots_[s % kSlots];
  const double span = std::chrono::duration<double>(now - (start_ + first * kSlot)).count();
  const auto rate = static_cast<uint64_t>(static_cast<double>(bytes) / std::max(span, 0.001));
  return now - start_ < seconds(1) ? std::max(rate, kMinRate) : rate;
}

Eviction EvictionRank(Phase phase, uint64_t recentRate, bool answeredBefore) {
  switch (phase) {
    case Phase::Idle:
    case Phase::Draining: return Eviction::Answered;
    case Phase::Fresh:
    case Phase::Head: return Eviction::NoHead;
    case Phase::Held: return Eviction::Held;
    case Phase::Body: return recentRate < kMinRate ? Eviction::SlowBody : Eviction::Body;
    case Phase::Sending: return recentRate < kMinRate ? Eviction::SlowAnswer : Eviction::Answer;
    // Kept-alive connections re-asking as fast as they are answered would
    // otherwise fill the table with their line and turn every newcomer away.
    case Phase::Ready: return answeredBefore ? Eviction::AskedAgain : Eviction::Never;
    case Phase::Busy: return Eviction::Never;
  }
  return Eviction::Never;
}

std::optional<size_t> Victim(const std::vector<Candidate>& candidates, Claim claim) {
  auto answer = [](Eviction r) { return r == Eviction::SlowAnswer || r == Eviction::Answer; };
  auto body = [](Eviction r) { return r == Eviction::SlowBody || r == Eviction::Body; };
  // A request closes one of the kind that holds more places, so that
  // neither a flood of downloads nor one of bodies takes every place from
  // the other kind; a file answer on a tie, as a cut download can be asked
  // for again.
  const auto answers = std::ranges::count_if(candidates, answer, &Candidate::rank);
  const auto bodies = std::ranges::count_if(candidates, body, &Candidate::rank);
  auto allowed = [&](Eviction r) {
    if (claim == Claim::Connect) return r <= Eviction::SlowBody;
    return answers >= bodies ? answer(r) : body(r);
  };
  auto before = [&](const Candidate& a, const Candidate& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if ((answer(a.rank) || body(a.rank)) && a.rate != b.rate) return a.rate < b.rate;
    return a.since < b.since;
  };
  std::optional<size_t> best;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (allowed(candidates[i].rank) && (!best || before(candidates[i], candidates[*best]))) best = i;
  }
  return best;
}

Admission Admit(const Room& room) {
  if (room.workerFree && room.ahead == 0) {
    if (room.requestRoom) return Admission::Start;
    if (room.bodyMayGiveWay) return Admission::StartInPlaceOfABody;
  }
  return Admission::Wait;
}

// ---- Connections --------------------------------------------------------------

namespace {

// A body is handed to a worker in blocks of this size (or at its end): the
// most a connection whose body is read by the loop holds in memory.
constexpr size_t kBlock = 64 << 10;
// A worker reads what the socket holds in larger pieces: fewer calls for a fast upload.
constexpr size_t kWorkerRead = 256 << 10;
constexpr int kFastSenderWait = 20;  // ms
// The most of a file answer sent in one go, so that one fast reader does
// not keep the loop from the others.
constexpr int64_t kSendRound = 1 << 20;
// How often the loop looks at what the reader of a file answer has taken
// while its socket is full: the socket tells it is writable again only
// once a third of its buffer is free, which a slow reader takes minutes to
// empty. Often enough for the recent rate a full table ranks answers by;
// every answer is looked at on the same beat, so the loop wakes for all of
// them at once.
constexpr auto kSendCheck = std::chrono::milliseconds(250);
Clock::time_point nextSendCheck(Clock::time_point now) {
  return Clock::time_point((now.time_since_epoch() / kSendCheck + 1) * kSendCheck);
}

// What follows an answer on its connection.
enum class Next { KeepAlive, Drain, Close };
// How much a file answer has sent so far.
enum class Sent { Done, More, Failed };

}  // namespace

class Connection {
 public:
  // The request under way, from its head to its answer.
  struct Current {
    Request req;
    std::unique_ptr<Exchange> ex;
    std::unique_ptr<BodyTaker> taker;
    bool inlineTaker = false;
    BodyDecoder body;
    std::string block;  // payload not yet handed to the taker
    bool stopped = false, tooSlow = false;
    Pace pace;
    Clock::time_point arrived;  // when its head was whole

    bool readyForWorker() const { return stopped || tooSlow || body.ended() || block.size() >= kBlock; }
  };

  Connection(fsx::UniqueFd fd, Clock::time_point now) : fd_(std::move(fd)), since_(now) { answer_.Start(now); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_.get(); }

  // Its life. Each step below is the only place its phase changes, and the
  // time the phase began is set with it.
  Phase phase() const { return phase_; }
  Clock::time_point since() const { return since_; }
  // The first bytes of a head: it must be whole kHeadTimeout later.
  void HeadBegins(Clock::time_point now) { enter(Phase::Head, now); }
  // The head is whole; its request waits for room, then a worker.
  void HeadWhole(Clock::time_point now) { enter(Phase::Ready, now); }
  // The head is whole, but its handler would only wait yet (see Gate).
  void Holds(Clock::time_point now, Clock::duration holdFor) {
    enter(Phase::Held, now);
    holdFor_ = holdFor;
  }
  void ToWorker(Clock::time_point now) { enter(Phase::Busy, now); }
  // A worker has taken what there was; the loop reads the rest of the body.
  void BodyToLoop(Clock::time_point now) { enter(Phase::Body, now); }
  // Answered and kept alive for its next request.
  void KeptAlive(Clock::time_point now) {
    enter(Phase::Idle, now);
    answeredBefore_ = true;
  }
  bool answeredBefore() const { return answeredBefore_; }
  // Answered; what it still sends is dropped for a while.
  void Drains(Clock::time_point now) { enter(Phase::Draining, now); }
  // Its answer's file goes on from the loop; then `next`.
  void Sends(Clock::time_point now, Next next) {
    enter(Phase::Sending, now);
    next_ = next;
    checkAt_ = nextSendCheck(now);
  }
  Next next() const { return next_; }

  // When its phase runs out (a body's pace is checked beside it).
  Clock::time_point Deadline() const {
    switch (phase_) {
      case Phase::Fresh:
      case Phase::Head: return since_ + kHeadTimeout;
      case Phase::Idle: return since_ + kIdleTimeout;
      case Phase::Body: return cur->pace.StallAt();
      case Phase::Draining: return since_ + kDrainTime;
      case Phase::Held: return since_ + holdFor_;
      case Phase::Ready: return since_ + kLineWait;
      case Phase::Sending: return std::min(checkAt_, answer_.StallAt());
      case Phase::Busy: break;
    }
    return Clock::time_point::max();
  }

  // Bytes there now: > 0, 0 at the end of the stream, -1 on a failure, -2
  // when nothing has arrived.
  ssize_t recvNow(char* buf, size_t want) {
    for (;;) {
      ssize_t n = ::recv(fd_.get(), buf, want, MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
    }
  }

  bool writeAll(const char* p, size_t n) {
    while (n > 0) {
      ssize_t w = ::send(fd_.get(), p, n, MSG_NOSIGNAL);
      if (w > 0) {
        took(static_cast<uint64_t>(w));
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

  // A file answer: its head, then `length` bytes of the file from `offset`
  // (none without a file), sent by SendSome as the socket takes them.
  void QueueFile(std::string head, Fd file, int64_t offset, int64_t length) {
    out_ = std::move(head);
    file_ = std::move(file);
    fileAt_ = offset;
    fileLeft_ = file_.valid() ? length : 0;
  }
  bool sending() const { return !out_.empty() || fileLeft_ > 0; }

  // Sends what the socket takes now, kSendRound at most, never waiting.
  Sent SendSome() {
    int64_t budget = kSendRound;
    while (!out_.empty()) {
      ssize_t w = ::send(fd_.get(), out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) {
        took(static_cast<uint64_t>(w));
        out_.erase(0, static_cast<size_t>(w));
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      return w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Sent::More : endFile(Sent::Failed);
    }
    while (fileLeft_ > 0 && budget > 0) {
      off_t off = fileAt_;
      ssize_t w = ::sendfile(fd_.get(), file_.get(), &off, static_cast<size_t>(std::min(fileLeft_, budget)));
      if (w > 0) {
        took(static_cast<uint64_t>(w));
        fileAt_ += w;
        fileLeft_ -= w;
        budget -= w;
        continue;
      }
      // A file cut short while it is sent ends the answer early.
      if (w == 0) return endFile(Sent::Failed);
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? Sent::More : endFile(Sent::Failed);
    }
    return fileLeft_ > 0 ? Sent::More : endFile(Sent::Done);
  }

  // Whether the reader of a file answer keeps the pace; looked at again
  // on the next beat.
  bool AnswerKept(Clock::time_point now) {
    countDelivered();
    checkAt_ = nextSendCheck(now);
    return answer_.Kept(now);
  }
  uint64_t AnswerRate(Clock::time_point now) const { return answer_.RecentRate(now); }

  // Starts the clock of what this side writes.
  void startTransfer() {
    answer_.Start(Clock::now());
    written_ = counted_ = 0;
    // What an earlier answer left queued leaves before this one's bytes.
    queuedAtStart_ = queued().value_or(0);
  }

  // Body bytes received (by the loop or a worker): decoded into the block,
  // or straight to a taker that runs inline; what follows the body's end is
  // kept for the next request.
  void takeBody(std::string_view bytes) {
    Current& r = *cur;
    r.pace.Moved(Clock::now(), bytes.size());
    const size_t used = r.body.Feed(bytes, r.block);
    if (used < bytes.size()) pending().append(bytes.substr(used));
    if (r.inlineTaker && !r.block.empty()) {
      if (!r.stopped && !r.taker->Data(r.block.data(), r.block.size())) r.stopped = true;
      r.block.clear();
    }
  }

  void markBodyDone() { cur->ex->bodyDone_ = true; }

  size_t drained = 0;
  HeadScanner scanner;
  std::unique_ptr<Current> cur;
  std::string& pending() { return in_; }

 private:
  void enter(Phase phase, Clock::time_point now) {
    phase_ = phase;
    since_ = now;
  }

  // Bytes written to the socket and not yet acknowledged by the client.
  std::optional<uint64_t> queued() const {
    int n = 0;
    if (::ioctl(fd_.get(), SIOCOUTQ, &n) != 0 || n < 0) return std::nullopt;
    return static_cast<uint64_t>(n);
  }

  // An answer moves as the client takes its bytes, not as the socket takes
  // them: the send buffer grows to megabytes and becomes writable again only
  // once a third of it is free, which a reader of 100 KB/s takes longer than
  // the stall time to empty.
  void took(uint64_t n) {
    written_ += n;
    countDelivered();
  }
  void countDelivered() {
    const auto q = queued();
    const uint64_t sent = queuedAtStart_ + written_;
    const uint64_t delivered = q ? (sent > *q ? sent - *q : 0) : written_;
    if (delivered > counted_) {
      answer_.Moved(Clock::now(), delivered - counted_);
      counted_ = delivered;
    }
  }

  // Waits for the socket while the answer keeps its pace.
  bool waitFor(short events) {
    for (;;) {
      countDelivered();
      if (!answer_.Kept(Clock::now())) return false;
      int r = pollOne(fd_.get(), events, 1000);
      if (r < 0) return false;
      if (r > 0) return true;
    }
  }

  Sent endFile(Sent how) {
    out_.clear();
    file_.reset();
    fileLeft_ = 0;
    return how;
  }

  fsx::UniqueFd fd_;
  Phase phase_ = Phase::Fresh;
  Clock::time_point since_;
  bool answeredBefore_ = false;
  Clock::duration holdFor_{};
  std::string in_;
  Pace answer_;
  uint64_t written_ = 0, counted_ = 0, queuedAtStart_ = 0;
  // A file answer not yet all sent, and what comes after it.
  std::string out_;
  Fd file_;
  int64_t fileAt_ = 0, fileLeft_ = 0;
  Next next_ = Next::Close;
  Clock::time_point checkAt_;
};

// ---- Answers -------------------------------------------------------------------

std::string Exchange::head(int status, const std::vector<std::string>& headers, uint64_t length) {
  answered_ = true;
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", status, reason(status));
  for (const auto& h : headers) head += h + "\r\n";
  if (status != 304) head += fmt::format("Content-Length: {}\r\n", length);
  if (close_) head += "Connection: close\r\n";
  head += "\r\n";
  conn_.startTransfer();
  return head;
}

void Exchange::Reply(int status, const std::vector<std::string>& headers, std::string_view body) {
  if (answered_) return;
  const bool withBody = req_.method != "HEAD" && status != 304;
  const std::string h = head(status, headers, body.size());
  if (!conn_.writeAll(h.data(), h.size()) || (withBody && !body.empty() && !conn_.writeAll(body.data(), body.size())))
    close_ = true;
}

void Exchange::ReplyJSON(int status, std::string_view json) {
  Reply(status, {"Content-Type: application/json; charset=utf-8"}, json);
}

void Exchange::ReplyFile(int status, const std::vector<std::string>& headers, Fd file, int64_t offset, int64_t length) {
  if (answered_) return;
  std::string h = head(status, headers, static_cast<uint64_t>(length));
  if (req_.method == "HEAD" || length <= 0) file.reset();
  conn_.QueueFile(std::move(h), std::move(file), offset, length);
  if (conn_.SendSome() == Sent::Failed) close_ = true;
}

std::chrono::milliseconds TestSetting(const char* variable, std::chrono::milliseconds otherwise) {
  const std::string v = platform::proc::Getenv(variable);
  int64_t ms = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
  if (ec != std::errc() || end != v.data() + v.size() || ms <= 0) return otherwise;
  return milliseconds(ms);
}

Capacity CapacityFor(uint64_t openFiles, uint64_t inUse) {
  // Room kept for the listening socket, the wake counter, the clean-up
  // walk and what the libraries open.
  constexpr uint64_t kReserve = 16;
  // A worker's request opens at most this many more: base, session and
  // inbox folders, a staged file and the archive, a tmux child's pipes.
  constexpr uint64_t kPerWorker = 8;
  // An upload keeps its session folder and the file it stages open between
  // the blocks of its body, while no worker holds it: with its socket, three.
  // Counting a connection as one let slow uploads take the descriptors a
  // worker then needed for tmux, and a live session was reported missing.
  constexpr uint64_t kPerConnection = 3;
  const uint64_t budget = openFiles > inUse + kReserve ? openFiles - inUse - kReserve : 0;
  Capacity cap;
  cap.workers = static_cast<size_t>(std::clamp<uint64_t>(budget / (2 * kPerWorker), 1, kMaxWorkers));
  const uint64_t forWorkers = cap.workers * kPerWorker;
  const uint64_t rest = budget > forWorkers ? budget - forWorkers : 0;
  // Each connection with a request brings room for one waiting for its head.
  cap.connections =
      static_cast<size_t>(std::clamp<uint64_t>(rest / (kPerConnection + 1), cap.workers + 1, kMaxConnections));
  const uint64_t forConnections = cap.connections * kPerConnection;
  cap.heads =
      static_cast<size_t>(std::clamp<uint64_t>(rest > forConnections ? rest - forConnections : 0, 1, kMaxHeads));
  return cap;
}

// ---- Workers -------------------------------------------------------------------

namespace {

// A connection handed to a worker: its head just arrived, or a block of its
// body is ready (or its body ended).
struct Job {
  std::unique_ptr<Connection> conn;
  bool head = false;
};

BodyEnd endOf(const Connection::Current& r) {
  if (r.tooSlow) return BodyEnd::TooSlow;
  if (r.stopped) return BodyEnd::Malformed;
  switch (r.body.state()) {
    case BodyDecoder::State::Done: return BodyEnd::Complete;
    case BodyDecoder::State::OverLimit: return BodyEnd::OverLimit;
    default: return BodyEnd::Malformed;
  }
}

class Workers {
 public:
  Workers(Handler handler, fsx::UniqueFd wake, size_t maxThreads)
      : handler_(std::move(handler)), wake_(std::move(wake)), maxThreads_(maxThreads), pool_(maxThreads) {}

  int wakeFd() const { return wake_.get(); }

  void submit(Job job) {
    job.conn->ToWorker(Clock::now());
    ++busy_;
    ++active_;
    pool_.Submit([this, job = std::move(job)]() mutable { work(std::move(job)); });
  }

  std::vector<std::unique_ptr<Connection>> takeReturned() {
    std::lock_guard lock(mu_);
    busy_ -= returned_.size();
    return std::exchange(returned_, {});
  }

  // Connections held by workers, queued ones and those on their way back
  // to the loop included: the loop counts each either here or as its own.
  size_t busy() const { return busy_.load(); }

  // Jobs queued or on a worker: requests whose handler has begun, and
  // blocks of bodies.
  size_t active() const { return active_.load(); }
  // Whether a job submitted now would be taken at once, not queued.
  bool free() const { return active_.load() < maxThreads_; }
  // Set by the loop while requests wait in line for a worker.
  void lineWaits(bool waits) { lineWaits_.store(waits); }

 private:
  // A job on a thread of the pool: the handler's part, a block of the body
  // or its end; then the connection goes back to the loop, or ends.
  void work(Job job) {
    std::unique_ptr<Connection> back = std::move(job.conn);
    if (job.head ? !begin(*back) : !pump(*back)) back = complete(std::move(back));
    --active_;
    // A connection that ended needs the loop only when a request waits
    // for this worker: a flood of refused requests costs no wake each.
    const bool wake = back || lineWaits_.load();
    std::lock_guard lock(mu_);
    if (back) {
      returned_.push_back(std::move(back));
    } else {
      --busy_;
    }
    if (wake) fsx::Wake(wake_.get());
  }

  // The handler's part once the head is there; true while the body goes on.
  bool begin(Connection& c) {
    Connection::Current& r = *c.cur;
    r.ex = std::make_unique<Exchange>(c, r.req, r.arrived);
    try {
      r.taker = handler_(*r.ex);
    } catch (const std::exception&) {
      r.ex->CloseAfter();
    }
    if (!r.taker) return false;
    r.inlineTaker = r.taker->Inline();
    r.body = BodyDecoder(r.req, r.ex->limit());
    if (!r.body.ended() && EqualFold(r.req.get("Expect"), "100-continue") && r.req.minor == 1) {
      static constexpr std::string_view go = "HTTP/1.1 100 Continue\r\n\r\n";
      c.startTransfer();
      if (!c.writeAll(go.data(), go.size())) {
        r.ex->CloseAfter();
        return finish(c, BodyEnd::Malformed);
      }
    }
    r.pace.Start(Clock::now());
    // What arrived with the head is the body's first part.
    if (std::string early = std::exchange(c.pending(), {}); !early.empty()) c.takeBody(early);
    return pump(c);
  }

  // Hands the block to the taker and goes on with what the socket holds
  // now, never waiting for more; true when the loop is to read the rest.
  bool pump(Connection& c) {
    static thread_local std::unique_ptr<char[]> buf(new char[kWorkerRead]);
    Connection::Current& r = *c.cur;
    size_t taken = 0;
    for (;;) {
      if (!r.inlineTaker && !r.block.empty() && !r.stopped && !r.taker->Data(r.block.data(), r.block.size()))
        r.stopped = true;
      r.block.clear();
      if (r.stopped || r.tooSlow || r.body.ended()) return finish(c, endOf(r));
      ssize_t n = c.recvNow(buf.get(), kWorkerRead);
      // A sender whose bytes kept coming while this worker read is given a
      // moment for the next ones rather than a round through the loop; the
      // wait is short and comes at most once per block for a slow sender.
      if (n == -2 && taken > 0 && pollOne(c.fd(), POLLIN, kFastSenderWait) > 0) {
        taken = 0;
        n = c.recvNow(buf.get(), kWorkerRead);
      }
      if (n == -2) {
        // The loop holds at most a block for this connection.
        if (r.block.capacity() > kBlock) std::string().swap(r.block);
        c.BodyToLoop(Clock::now());
        return true;
      }
      if (n <= 0) return finish(c, BodyEnd::Malformed);
      taken += static_cast<size_t>(n);
      c.takeBody(std::string_view(buf.get(), static_cast<size_t>(n)));
    }
  }

  bool finish(Connection& c, BodyEnd end) {
    Connection::Current& r = *c.cur;
    if (r.body.state() == BodyDecoder::State::Done) c.markBodyDone();
    try {
      r.taker->Finish(*r.ex, end);
    } catch (const std::exception&) {
      r.ex->CloseAfter();
    }
    return false;
  }

  // After the answer: the connection waits for its next request, drains
  // what is left of a refused body, or ends.
  std::unique_ptr<Connection> complete(std::unique_ptr<Connection> c) {
    Exchange& ex = *c->cur->ex;
    const Request& req = c->cur->req;
    if (!ex.answered()) {
      ex.CloseAfter();
      ex.ReplyJSON(500, errorJSON("internal error"));
    }
    const bool bodyLeft = req.hasBody() && !ex.BodyDone();
    const bool keep = !ex.closing() && !bodyLeft && req.minor == 1 && !EqualFold(req.get("Connection"), "close");
    const Next next = keep ? Next::KeepAlive : bodyLeft ? Next::Drain : Next::Close;
    // The taker goes here, on a worker: it may remove files.
    c->cur.reset();
    const auto now = Clock::now();
    if (c->sending()) {
      c->Sends(now, next);
    } else if (next == Next::KeepAlive) {
      c->KeptAlive(now);
    } else if (next == Next::Drain) {
      c->Drains(now);
    } else {
      c.reset();
    }
    return c;
  }

  Handler handler_;
  fsx::UniqueFd wake_;
  const size_t maxThreads_;
  Pool pool_;
  std::mutex mu_;  // of the connections returned
  std::vector<std::unique_ptr<Connection>> returned_;
  std::atomic<size_t> busy_{0};
  std::atomic<size_t> active_{0};  // jobs queued or on a worker
  std::atomic<bool> lineWaits_{false};
};

// A small answer on a socket the loop owns: it fits the empty send buffer
// of a fresh answer, and what does not fit is dropped with the connection.
void sendPlain(Connection& c, int status, const std::string& message) {
  std::string a = plainAnswer(status, message);
  (void)::send(c.fd(), a.data(), a.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void answerAndDrain(Connection& c, int status, const std::string& message, Clock::time_point now) {
  sendPlain(c, status, message);
  ::shutdown(c.fd(), SHUT_WR);
  c.Drains(now);
}

// What a connection has sent and nobody has read; false when it has sent
// nothing. A socket closed with unread bytes resets its connection, and
// the client may lose the answer written just before.
bool readWhatIsThere(Connection& c, char* buf) {
  bool any = false;
  for (size_t taken = 0; taken < kDrainBytes;) {
    const ssize_t n = c.recvNow(buf, kBlock);
    if (n <= 0) break;
    any = true;
    taken += static_cast<size_t>(n);
  }
  return any;
}

// Closes a connection to make room, or a newcomer there is no room for,
// telling it so when it has a request under way or may be sending one:
// nobody is left without a status line. A kept-alive connection that has
// sent nothing, one that drains after its answer and one in the middle of
// a file answer are closed without a word.
void closeForRoom(std::unique_ptr<Connection>& slot, char* buf) {
  Connection& c = *slot;
  const bool sentNow = c.phase() != Phase::Sending && readWhatIsThere(c, buf);
  switch (c.phase()) {
    case Phase::Sending:
    case Phase::Draining: break;
    case Phase::Idle:
      if (sentNow || !c.pending().empty()) sendPlain(c, 503, "too many connections");
      break;
    case Phase::Held:
    case Phase::Ready: sendPlain(c, 503, "too many requests waiting"); break;
    case Phase::Fresh:
    case Phase::Head:
    case Phase::Body:
    case Phase::Busy: sendPlain(c, 503, "too many connections"); break;
  }
  slot.reset();
}

// The poll loop: accepts, reads heads and bodies, keeps the time limits and
// hands connections to the workers.
class Loop {
 public:
  Loop(int listenFd, Workers* workers, const Capacity& cap, Gate gate)
      : listen_(listenFd),
        workers_(workers),
        gate_(std::move(gate)),
        maxRequests_(cap.connections),
        maxOpen_(cap.connections + cap.heads),
        // Each newcomer gets a look at its socket before a later one may
        // take its place.
        acceptBatch_(std::max<size_t>(cap.heads / 2, 1)),
        buf_(new char[kBlock]) {
    if (gate_.open && gate_.subscribe) {
      gate_.subscribe([this] {
        askAgain_.store(true);
        fsx::Wake(workers_->wakeFd());
      });
    }
  }

  [[nodiscard]] platform::Status run() {
    for (;;) {
      auto now = Clock::now();
      takeReturned(now);
      releaseHeld(now);
      startReady(now);
      std::erase_if(conns_, [](const auto& c) { return c == nullptr; });
      auto next = now + seconds(1);
      if (now < acceptPause_) next = std::min(next, acceptPause_);
      for (const auto& c : conns_) next = std::min(next, c->Deadline());
      fds_.clear();
      fds_.push_back({workers_->wakeFd(), POLLIN, 0});
      fds_.push_back({listen_, static_cast<short>(now < acceptPause_ ? 0 : POLLIN), 0});
      // A request waiting for room, or held, is not read until it has a
      // worker; a file answer waits for room in its socket.
      for (const auto& c : conns_) {
        const bool waits = c->phase() == Phase::Ready || c->phase() == Phase::Held;
        fds_.push_back({waits ? -1 : c->fd(), static_cast<short>(c->phase() == Phase::Sending ? POLLOUT : POLLIN), 0});
      }
      int timeout = static_cast<int>(
          std::clamp<int64_t>(std::chrono::duration_cast<milliseconds>(next - now).count() + 1, 0, 1000));
      // A worker that ended its job before it could see the line wakes no
      // one: look again at once.
      workers_->lineWaits(waiting_ > 0);
      if (waiting_ > 0 && workers_->free()) timeout = 0;
      if (::poll(fds_.data(), fds_.size(), timeout) < 0 && errno != EINTR)
        return platform::Failf("poll: {}", std::strerror(errno));
      now = Clock::now();
      if (fds_[0].revents) fsx::TakeWakes(workers_->wakeFd());
      if (fds_[1].revents & (POLLERR | POLLNVAL)) return platform::Fail("the listening socket failed");
      for (size_t i = 0; i < conns_.size(); ++i)
        if (conns_[i]) serveOne(conns_[i], fds_[i + 2].revents, now);
      std::erase_if(conns_, [](const auto& c) { return c == nullptr; });
      if (fds_[1].revents & POLLIN) acceptSome(now);
    }
  }

 private:
  void takeReturned(Clock::time_point now) {
    for (auto& c : workers_->takeReturned()) {
      if (c->phase() == Phase::Draining) ::shutdown(c->fd(), SHUT_WR);
      if (nextRequest(c, now)) continue;
      conns_.push_back(std::move(c));
    }
  }

  // The next request came with the last one (with its body, or behind its
  // head): true when it went to a worker at once.
  bool nextRequest(std::unique_ptr<Connection>& c, Clock::time_point now) {
    if (c->phase() != Phase::Idle || c->pending().empty()) return false;
    c->HeadBegins(now);
    return dispatch(c, now);
  }

  // A file answer all sent: the connection goes on as its request said.
  void answered(std::unique_ptr<Connection>& slot, Clock::time_point now) {
    switch (slot->next()) {
      case Next::KeepAlive:
        slot->KeptAlive(now);
        nextRequest(slot, now);
        return;
      case Next::Drain:
        ::shutdown(slot->fd(), SHUT_WR);
        slot->Drains(now);
        return;
      case Next::Close: slot.reset(); return;
    }
  }

  // Held requests whose handler can now run without waiting, or that have
  // been held long enough, join the line.
  void releaseHeld(Clock::time_point now) {
    const bool ask = askAgain_.exchange(false);
    for (auto& c : conns_) {
      if (!c || c->phase() != Phase::Held) continue;
      if (now >= c->Deadline() || (ask && gate_.open(c->cur->req, c->cur->arrived))) c->HeadWhole(now);
    }
  }

  // Requests whose head is whole, in the order they came, as workers and
  // room free up; counts those left in line.
  void startReady(Clock::time_point now) {
    waiting_ = 0;
    for (auto& c : conns_) {
      if (!c || c->phase() != Phase::Ready) continue;
      if (waiting_ == 0 && admit(now) != Admission::Wait) {
        workers_->submit(Job{std::move(c), true});
      } else {
        ++waiting_;
      }
    }
  }

  // Hands a connection whose head is complete to a worker; false when the
  // connection stays with the loop (its head incomplete or refused, or no
  // room for its request yet).
  bool dispatch(std::unique_ptr<Connection>& c, Clock::time_point now) {
    std::string& in = c->pending();
    HeadScan scan = c->scanner.Scan(in);
    if (scan.kind == HeadScan::Incomplete) return false;
    if (scan.kind == HeadScan::Refused) {
      answerAndDrain(*c, scan.status, scan.error, now);
      return false;
    }
    auto parsed = ParseHead(std::string_view(in).substr(0, scan.length));
    in.erase(0, scan.length);
    c->scanner.Reset();
    if (auto* err = std::get_if<HeadError>(&parsed)) {
      answerAndDrain(*c, err->status, err->error, now);
      return false;
    }
    c->cur = std::make_unique<Connection::Current>();
    c->cur->req = std::move(std::get<Request>(parsed));
    c->cur->arrived = now;
    if (gate_.open && !gate_.open(c->cur->req, now)) {
      c->Holds(now, gate_.holdFor);
      return false;
    }
    c->HeadWhole(now);
    if (admit(now) == Admission::Wait) {
      ++waiting_;
      return false;
    }
    workers_->submit(Job{std::move(c), true});
    return true;
  }

  // Whether the request whose head is whole, behind those waiting, may
  // start now; when it takes a body's place, that body is closed here.
  // Wait leaves everyone as they are.
  Admission admit(Clock::time_point now) {
    Room room{workers_->free(), false, false, waiting_};
    if (room.workerFree && room.ahead == 0) {
      // Not busy(): answered connections on their way back are no
      // requests. A file answer sent by the loop is one: it holds its file.
      size_t underWay = workers_->active();
      for (const auto& c : conns_) underWay += c && (c->phase() == Phase::Body || c->phase() == Phase::Sending) ? 1 : 0;
      room.requestRoom = underWay < maxRequests_;
      if (!room.requestRoom) room.bodyMayGiveWay = victim(Claim::Request, now).has_value();
    }
    const Admission a = Admit(room);
    if (a == Admission::StartInPlaceOfABody) closeForRoom(conns_[*victim(Claim::Request, now)], buf_.get());
    return a;
  }

  // Closes the connection whose place the claim takes (see Victim); its
  // slot is left empty. nullopt when there is none to close.
  std::optional<size_t> closeFor(Claim claim, Clock::time_point now) {
    auto slot = victim(claim, now);
    if (slot) closeForRoom(conns_[*slot], buf_.get());
    return slot;
  }

  // The slot of the connection whose place the claim would take.
  std::optional<size_t> victim(Claim claim, Clock::time_point now) {
    candidates_.clear();
    slots_.clear();
    for (size_t i = 0; i < conns_.size(); ++i) {
      if (!conns_[i]) continue;
      const Connection& c = *conns_[i];
      const uint64_t rate = c.phase() == Phase::Body      ? c.cur->pace.RecentRate(now)
                            : c.phase() == Phase::Sending ? c.AnswerRate(now)
                                                          : 0;
      candidates_.push_back({EvictionRank(c.phase(), rate, c.answeredBefore()), c.since(), rate});
      slots_.push_back(i);
    }
    auto chosen = Victim(candidates_, claim);
    if (!chosen) return std::nullopt;
    return slots_[*chosen];
  }

  void serveOne(std::unique_ptr<Connection>& slot, short rev, Clock::time_point now) {
    Connection& c = *slot;
    // Released by releaseHeld, whatever its time.
    if (c.phase() == Phase::Held) return;
    if (c.phase() == Phase::Sending) return sendMore(slot, rev, now);
    bool drop = false;
    if (rev & (POLLIN | POLLHUP | POLLERR)) {
      if (c.phase() == Phase::Draining) {
        ssize_t n = c.recvNow(buf_.get(), kBlock);
        if (n > 0) c.drained += static_cast<size_t>(n);
        drop = n == 0 || n == -1 || c.drained > kDrainBytes;
      } else if (c.phase() == Phase::Body) {
        // Never more than a block: a worker takes it from there.
        const size_t room = kBlock - std::min(c.cur->block.size(), kBlock - 1);
        ssize_t n = c.recvNow(buf_.get(), room);
        if (n > 0) c.takeBody(std::string_view(buf_.get(), static_cast<size_t>(n)));
        // The end of the stream or a failure: the worker finds it too.
        if (n != -2 && (n <= 0 || c.cur->readyForWorker())) return workers_->submit(Job{std::move(slot), false});
      } else {
        std::string& in = c.pending();
        // Never more than one byte past what a head may hold.
        const size_t room = kMaxHeadBytes + 1 - std::min(in.size(), kMaxHeadBytes);
        ssize_t n = c.recvNow(buf_.get(), std::min<size_t>(16 << 10, room));
        if (n == 0 || n == -1) {
          drop = true;
        } else if (n > 0) {
          if (c.phase() != Phase::Head) c.HeadBegins(now);
          in.append(buf_.get(), static_cast<size_t>(n));
          if (dispatch(slot, now)) return;
        }
      }
    }
    if (!drop && c.phase() == Phase::Body && !c.cur->pace.Kept(now)) {
      c.cur->tooSlow = true;
      return workers_->submit(Job{std::move(slot), false});
    }
    if (!drop && c.phase() != Phase::Body && now >= c.Deadline()) {
      if (c.phase() == Phase::Head) {
        answerAndDrain(c, 408, "request headers not received in time", now);
      } else if (c.phase() == Phase::Ready) {
        c.cur.reset();
        answerAndDrain(c, 503, "too many requests waiting", now);
      } else {
        drop = true;
      }
    }
    if (drop) slot.reset();
  }

  // A file answer: more of it when its socket has room, and its reader's
  // pace looked at now and then; the same rule as a body's.
  void sendMore(std::unique_ptr<Connection>& slot, short rev, Clock::time_point now) {
    Connection& c = *slot;
    if (rev & (POLLERR | POLLHUP | POLLNVAL)) return slot.reset();
    if (rev & POLLOUT) {
      const Sent sent = c.SendSome();
      if (sent == Sent::Failed) return slot.reset();
      if (sent == Sent::Done) return answered(slot, now);
    }
    if (now >= c.Deadline() && !c.AnswerKept(now)) slot.reset();
  }

  void acceptSome(Clock::time_point now) {
    for (size_t taken = 0; taken < acceptBatch_; ++taken) {
      fsx::UniqueFd fd(::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!fd.valid()) {
        // Out of descriptors all the same: the waiting connection would
        // wake the loop at once again and again; let some close first.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
          acceptPause_ = now + milliseconds(100);
        return;
      }
      auto c = std::make_unique<Connection>(std::move(fd), now);
      if (conns_.size() + workers_->busy() >= maxOpen_) {
        auto closed = closeFor(Claim::Connect, now);
        if (!closed) {
          // Kept-alive connections answered as fast as they ask are mostly
          // on their way back from the workers when the table is looked at:
          // counted there, out of reach here. Once back, they can give way.
          takeReturned(now);
          closed = closeFor(Claim::Connect, now);
        }
        if (!closed) {
          // Nothing it may replace: the newcomer goes, told so.
          closeForRoom(c, buf_.get());
          continue;
        }
        conns_.erase(conns_.begin() + static_cast<std::ptrdiff_t>(*closed));
      }
      conns_.push_back(std::move(c));
      // A request comes with its connection, mostly: read it now rather
      // than after one more round of the whole table.
      serveOne(conns_.back(), POLLIN, now);
    }
  }

  int listen_;
  Workers* workers_;
  Gate gate_;
  std::atomic<bool> askAgain_{false};
  const size_t maxRequests_, maxOpen_, acceptBatch_;
  size_t waiting_ = 0;  // requests in line for a worker
  std::unique_ptr<char[]> buf_;
  std::vector<std::unique_ptr<Connection>> conns_;
  std::vector<pollfd> fds_;
  std::vector<Candidate> candidates_;
  std::vector<size_t> slots_;
  Clock::time_point acceptPause_;
};

// Descriptors open now, counted from the process's own list.
uint64_t openDescriptors() {
  auto dir = fsx::OpenDir("/proc/self/fd", true);
  auto names = dir ? fsx::ListNames(dir->get()) : platform::Result<std::vector<std::string>>(platform::Fail(""));
  return names ? names->size() : 16;
}

}  // namespace

platform::Status Serve(int listenFd, Handler handler, Gate gate) {
  ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
  rlimit rl{};
  const uint64_t openFiles =
      ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? rl.rlim_cur : 1 << 20;
  const Capacity cap = CapacityFor(openFiles, openDescriptors());
  auto counter = fsx::WakeCounter();
  if (!counter) return std::unexpected(counter.error());
  // Workers are detached and live as long as the process, like the loop
  // (and the counter they wake it with).
  auto* workers = new Workers(std::move(handler), std::move(*counter), cap.workers);
  // So is the loop: a look at tmux's sessions may still call on it.
  auto* loop = new Loop(listenFd, workers, cap, std::move(gate));
  return loop->run();
}

}  // namespace transfer::httpd
