#pragma once
// The small HTTP/1.1 server under the transfer service. One thread polls
// every connection that is between requests, sending its head, sending its
// body or taking a file answer, so idle and slow sockets hold no worker; a
// worker takes a request once its whole head has arrived, and its body in
// whole blocks.
// Every client is bounded: the head in size, line count and time (10 s
// from its first byte), the body and the answer by one pace rule, an idle
// kept-alive connection by a few seconds, and the number of open
// connections by what the descriptors allow. A full table makes room by
// closing the connection that least deserves its place (see Eviction): a
// connection that has sent nothing never takes the place of a body that
// keeps the minimum rate. A request whose head is whole waits for a worker
// in a line, holding its socket alone, kLineWait at most (see Admit).
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "platform/fsx.h"

namespace transfer::httpd {

using Fd = platform::fsx::UniqueFd;

inline constexpr size_t kMaxHeadBytes = 64 << 10;
inline constexpr size_t kMaxHeaderLines = 100;
inline constexpr size_t kMaxLineBytes = 8 << 10;
inline constexpr auto kHeadTimeout = std::chrono::seconds(10);
// A body or an answer with no byte moving for this long is given up, and
// after it one must average at least kMinRate bytes a second.
inline constexpr auto kStallTimeout = std::chrono::seconds(10);
inline constexpr uint64_t kMinRate = 8 << 10;

using Clock = std::chrono::steady_clock;

// How the bytes of a body or of an answer move. The one pace rule that
// both keep, and the recent rate a full table ranks bodies by.
class Pace {
 public:
  void Start(Clock::time_point now);
  void Moved(Clock::time_point now, uint64_t n);
  // No stall of kStallTimeout, and past that time at least kMinRate bytes
  // a second on average over what came after it.
  bool Kept(Clock::time_point now) const;
  // When it stalls if no byte moves before.
  Clock::time_point StallAt() const { return last_ + kStallTimeout; }
  // Bytes a second over about the last two seconds. In its first second a
  // body counts as keeping the floor: it has had no time to show its rate,
  // and the average since its start would make it the slowest of all.
  uint64_t RecentRate(Clock::time_point now) const;

 private:
  static constexpr auto kSlot = std::chrono::milliseconds(250);
  static constexpr int64_t kSlots = 8;
  int64_t slotOf(Clock::time_point t) const { return (t - start_) / kSlot; }

  Clock::time_point start_{}, last_{};
  uint64_t moved_ = 0;
  std::array<uint64_t, kSlots> slots_{};  // bytes per quarter second, a ring
  int64_t newest_ = 0;                    // the slot last written
};

// Where a connection is in its life.
enum class Phase {
  Fresh,     // accepted, nothing received yet
  Idle,      // kept alive after an answer, waiting for its next request
  Head,      // a head under way
  Held,      // its head whole, held until its handler can run without waiting (see Gate)
  Ready,     // its head whole, waiting in line for a worker and room
  Body,      // its body read by the poll loop
  Busy,      // with a worker
  Sending,   // its answer's file sent by the poll loop as the socket takes it
  Draining,  // answered; what it still sends is read and dropped
};

// Which connection a full table closes first, in this order, for a
// newcomer (see Claim for a request). A worker's connection, and a
// connection's first request in line, are never closed for room.
enum class Eviction {
  Answered,    // idle after its answer, or draining
  NoHead,      // has not completed a head, whatever its age: oldest first
  Held,        // a whole head held by the gate, answered 503 as it goes: oldest first
  AskedAgain,  // in line again after an answer on the same connection, answered 503: oldest first
  SlowAnswer,  // a file answer whose reader takes less than kMinRate of late: slowest first
  SlowBody,    // a body below kMinRate of late: slowest first
  Answer,      // a file answer that keeps the floor: slowest first
  Body,        // a body that keeps the floor: slowest first
  Never,
};
// `answeredBefore`: the connection has had an answer to an earlier request.
Eviction EvictionRank(Phase phase, uint64_t recentRate, bool answeredBefore);

// Who asks for room: a newcomer that has sent nothing, which may take the
// place of anything up to a slow body; or a request whose head is whole,
// a worker free to start it at once, and every place for a request taken,
// which only a file answer or a body can give up: one of the kind, file
// answers or bodies, that holds more places than the other (file answers
// on a tie), the slowest of that kind first. So neither downloads nor
// bodies, however many, take every place from the other kind, and neither
// keeps a request from its place.
enum class Claim { Connect, Request };
struct Candidate {
  Eviction rank;
  Clock::time_point since;  // when it entered its phase
  uint64_t rate;            // a body's or a file answer's recent rate
};
// The candidate to close for the claim, or nullopt when none may be.
std::optional<size_t> Victim(const std::vector<Candidate>& candidates, Claim claim);

// What becomes of a request whose head is whole, or of the first in the
// line of those waiting. It starts only with a worker free to take it at
// once and none in line before it; a request that waits for a worker
// takes no one's place, since a body closed for it would be lost while it
// only waited. It waits in line with its socket alone, and is answered 503
// once it has waited kLineWait. The line is bounded by that time, not by a
// count: kept-alive connections re-asking as fast as they are answered
// would keep a line of any length full, and a fresh client that came when
// it was would be refused while the workers answer thousands a second. For
// the same reason such a connection, once in line again, gives its place
// in the table to a newcomer (Eviction::AskedAgain).
enum class Admission {
  Start,
  StartInPlaceOfABody,  // every place for a request taken: the Claim::Request victim goes
  Wait,
};
struct Room {
  bool workerFree;      // a worker would take it now, not queue it
  bool requestRoom;     // fewer requests under way than their places
  bool bodyMayGiveWay;  // Victim for Claim::Request finds one
  size_t ahead;         // requests waiting in line before it
};
Admission Admit(const Room& room);
inline constexpr auto kLineWait = std::chrono::seconds(5);

struct Request {
  std::string method;
  std::string target;  // as sent
  std::string path;    // percent-decoded, without the query
  std::string query;   // raw, without "?"
  int minor = 1;       // HTTP/1.<minor>
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<uint64_t> contentLength;
  bool chunked = false;

  // The first header of that name (case-insensitive), or nullptr.
  const std::string* header(std::string_view name) const;
  std::string get(std::string_view name) const;
  // The first value of a query parameter, decoded ("+" is a space); "" when absent.
  std::string param(std::string_view key) const;
  bool hasBody() const { return chunked || contentLength.value_or(0) > 0; }
};

// Where the head of a request ends in what has arrived so far. Lines
// already looked at are not looked at again when more bytes arrive.
struct HeadScan {
  enum Kind { Incomplete, Complete, Refused } kind = Incomplete;
  size_t length = 0;  // Complete: bytes of the head, blank line included
  int status = 0;     // Refused: the answer
  std::string error;
};
class HeadScanner {
 public:
  // `received` is everything received for this request so far.
  HeadScan Scan(std::string_view received);
  void Reset() { *this = HeadScanner(); }

 private:
  size_t line_ = 0;  // start of the line not yet complete
  size_t lines_ = 0;
};

// Parses a complete head; a refusal gives its status and error text.
struct HeadError {
  int status;
  std::string error;
};
std::variant<Request, HeadError> ParseHead(std::string_view head);

std::string PercentDecode(std::string_view s, bool plusIsSpace);

// The framing of one request body, a length or chunks, decoded from the
// bytes as they arrive: a pure decoder, fed whatever the socket gave. Every
// byte as sent (chunk framing included) counts against the limit.
class BodyDecoder {
 public:
  enum class State { More, Done, Malformed, OverLimit };

  BodyDecoder() = default;
  BodyDecoder(const Request& req, uint64_t limit);

  // Decodes from `in`, appending the payload to `out`; gives how many bytes
  // of `in` belong to the body (what follows its end is the next request's).
  size_t Feed(std::string_view in, std::string& out);
  State state() const { return state_; }
  bool ended() const { return state_ != State::More; }

 private:
  enum class Chunk { Size, Data, DataEnd, Trailers };
  size_t chunked(std::string_view in, std::string& out);

  State state_ = State::Done;
  bool chunked_ = false;
  uint64_t limit_ = UINT64_MAX;
  uint64_t taken_ = 0;
  uint64_t remaining_ = 0;  // of the current chunk or of a fixed length
  Chunk chunk_ = Chunk::Size;
  std::string line_;
  size_t trailerBytes_ = 0;
};

class Connection;

// One request as a handler sees it: its head and the one answer.
class Exchange {
 public:
  Exchange(Connection& conn, const Request& req, Clock::time_point arrived)
      : conn_(conn), req_(req), arrived_(arrived) {}
  const Request& request() const { return req_; }
  // When its head was whole.
  Clock::time_point arrived() const { return arrived_; }

  // The most body bytes, as sent, this request may have (before a body is taken).
  void SetLimit(uint64_t limit) { limit_ = limit; }
  uint64_t limit() const { return limit_; }
  bool BodyDone() const { return bodyDone_; }

  // The answer; headers are "Name: value" lines without line ends.
  void Reply(int status, const std::vector<std::string>& headers, std::string_view body);
  void ReplyJSON(int status, std::string_view json);
  // An answer whose body is `length` bytes of the file from `offset`: what
  // the socket takes at once goes now, the rest from the poll loop as the
  // client takes it, so a slow reader holds no worker.
  void ReplyFile(int status, const std::vector<std::string>& headers, Fd file, int64_t offset, int64_t length);
  // Ends the connection after the answer (an error left the body unread, or
  // the request cannot be trusted to end where its length says).
  void CloseAfter() { close_ = true; }
  bool closing() const { return close_; }
  bool answered() const { return answered_; }

 private:
  friend class Connection;
  std::string head(int status, const std::vector<std::string>& headers, uint64_t length);

  Connection& conn_;
  const Request& req_;
  Clock::time_point arrived_;
  uint64_t limit_ = UINT64_MAX;
  bool bodyDone_ = false;
  bool close_ = false;
  bool answered_ = false;
};

// How a body ended, as its taker is told.
enum class BodyEnd { Complete, Malformed, OverLimit, TooSlow };

// What takes a request's body. The server reads bodies beside the heads, in
// its poll loop, so a slow sender holds no worker: a taker is handed blocks
// of the body on a worker (or, when `Inline`, each piece on the loop itself),
// then the end, where it answers.
class BodyTaker {
 public:
  virtual ~BodyTaker() = default;
  // Cheap and free of I/O: fed on the poll loop as the bytes arrive.
  virtual bool Inline() const { return false; }
  // The next payload bytes; false stops the body (Finish gets Malformed).
  virtual bool Data(const char* p, size_t n) = 0;
  virtual void Finish(Exchange& ex, BodyEnd end) = 0;
};

// Called on a worker once a head has arrived: answers at once and gives
// nullptr, or gives the taker of the body (also for a request without one).
using Handler = std::function<std::unique_ptr<BodyTaker>(Exchange&)>;

// How many connections and workers the descriptors this process may open
// leave room for: every connection with a request under way is up to three
// (an upload between blocks keeps its folder and staged file, a download
// its file), and a worker's request opens a few more (folders, files, a
// tmux child's pipes).
// Beside them, `heads` more connections may wait for a head with their
// socket alone, so that a table full of bodies still lets a fresh request in.
struct Capacity {
  size_t connections;
  size_t workers;
  size_t heads;
};
Capacity CapacityFor(uint64_t openFiles, uint64_t inUse);

// What keeps a request whose head is whole away from the workers while its
// handler would only wait (for tmux, say): such a request is held by the
// loop with its socket alone, and goes to a worker once `open` says so, or
// after `holdFor` whatever it says.
inline constexpr auto kHoldFor = std::chrono::seconds(5);
struct Gate {
  // Asked on the loop: must not block. `arrived` is when the head was whole.
  std::function<bool(const Request&, Clock::time_point arrived)> open;
  // Given once the function that has the loop ask again about every request
  // held; callable from any thread.
  std::function<void(std::function<void()> askAgain)> subscribe;
  std::chrono::milliseconds holdFor = kHoldFor;
};

// The milliseconds of a setting that only tests give, so that a bound of
// the service can be made longer on a busy machine, or shorter; `otherwise`
// when it is unset or not a positive number.
std::chrono::milliseconds TestSetting(const char* variable, std::chrono::milliseconds otherwise);

// Serves on a listening socket until the socket fails.
[[nodiscard]] platform::Status Serve(int listenFd, Handler handler, Gate gate = {});

}  // namespace transfer::httpd
