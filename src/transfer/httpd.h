#pragma once
// The small HTTP/1.1 server under the transfer service. One thread polls
// every connection that is between requests, sending its head or sending
// its body, so idle and slow sockets hold no worker; a worker takes a
// request once its whole head has arrived, and its body in whole blocks.
// Every client is bounded: the head in size, line count and time (10 s
// from its first byte), the body by a minimum rate, an idle kept-alive
// connection by a few seconds, and the number of open connections by what
// the descriptors allow. A full table makes room by closing the connection
// that least deserves its place: one already answered, one idle, else the
// slowest body.
#include <sys/types.h>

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

namespace transfer::httpd {

inline constexpr size_t kMaxHeadBytes = 64 << 10;
inline constexpr size_t kMaxHeaderLines = 100;
inline constexpr size_t kMaxLineBytes = 8 << 10;
inline constexpr auto kHeadTimeout = std::chrono::seconds(10);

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
  Exchange(Connection& conn, const Request& req) : conn_(conn), req_(req) {}
  const Request& request() const { return req_; }

  // The most body bytes, as sent, this request may have (before a body is taken).
  void SetLimit(uint64_t limit) { limit_ = limit; }
  uint64_t limit() const { return limit_; }
  bool BodyDone() const { return bodyDone_; }

  // The answer; headers are "Name: value" lines without line ends.
  void Reply(int status, const std::vector<std::string>& headers, std::string_view body);
  void ReplyJSON(int status, std::string_view json);
  // An answer whose body is `length` bytes of fd from `offset`.
  void ReplyFile(int status, const std::vector<std::string>& headers, int fd, int64_t offset, int64_t length);
  // Ends the connection after the answer (an error left the body unread, or
  // the request cannot be trusted to end where its length says).
  void CloseAfter() { close_ = true; }
  bool closing() const { return close_; }
  bool answered() const { return answered_; }

 private:
  friend class Connection;
  bool sendHead(int status, const std::vector<std::string>& headers, uint64_t length);

  Connection& conn_;
  const Request& req_;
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
// leave room for: every connection is up to three (an upload between blocks
// keeps its folder and staged file), and a worker's request opens a few more
// (folders, files, a tmux child's pipes).
struct Capacity {
  size_t connections;
  size_t workers;
};
Capacity CapacityFor(uint64_t openFiles, uint64_t inUse);

// Serves on a listening socket until the socket fails.
[[nodiscard]] platform::Status Serve(int listenFd, Handler handler);

}  // namespace transfer::httpd
