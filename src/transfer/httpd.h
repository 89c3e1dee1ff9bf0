#pragma once
// The small HTTP/1.1 server under the transfer service. One thread polls
// every connection that is between requests or still sending its headers,
// so idle and slow sockets hold no worker; a request goes to a worker only
// once its whole head has arrived. Every client is bounded: the head in
// size, line count and time (10 s from its first byte), the body by a
// minimum rate, an idle kept-alive connection by a few seconds, and the
// number of open connections by a constant.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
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

class Connection;

// One request as a handler sees it: its head, its body as a stream, and
// the one answer.
class Exchange {
 public:
  Exchange(Connection& conn, const Request& req) : conn_(conn), req_(req) {}
  const Request& request() const { return req_; }

  // Reads the next body bytes into buf: > 0 bytes, 0 at the end of the
  // body, -1 when the body is malformed, too slow, cut short, or longer
  // than `limit` bytes as sent (chunk framing included).
  ssize_t Read(char* buf, size_t cap);
  void SetLimit(uint64_t limit) { limit_ = limit; }
  bool OverLimit() const { return overLimit_; }
  bool BodyDone() const { return done_; }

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
  uint64_t taken_ = 0;      // body bytes as sent
  uint64_t remaining_ = 0;  // of the current chunk or of a fixed length
  enum class Chunk { Size, Data, DataEnd, Trailers } chunk_ = Chunk::Size;
  std::string line_;
  size_t trailerBytes_ = 0;
  bool started_ = false;
  bool done_ = false;
  bool overLimit_ = false;
  bool failed_ = false;
  bool close_ = false;
  bool answered_ = false;
};

using Handler = std::function<void(Exchange&)>;

// Serves on a listening socket until the socket fails.
[[nodiscard]] platform::Status Serve(int listenFd, Handler handler);

}  // namespace transfer::httpd
