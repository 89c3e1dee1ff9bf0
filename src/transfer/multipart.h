#pragma once
// A push parser of multipart/form-data bodies: the body is fed in blocks of
// any size, delimiters are found with memmem over whole blocks, and part
// contents are handed on as spans of the fed blocks, never copied. A
// delimiter split across two blocks is found all the same: at most the
// delimiter's length minus one byte is held back between blocks.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace transfer::multipart {

// The boundary of a Content-Type "multipart/form-data; boundary=..." value,
// or nullopt when it is not such a type or the boundary is unusable.
std::optional<std::string> Boundary(std::string_view contentType);

struct PartHead {
  std::string name;
  std::string filename;
  bool hasFilename = false;
};

class Parser {
 public:
  // Each callback returns false to stop the parse (Feed then fails).
  struct Handlers {
    std::function<bool(const PartHead&)> begin;
    std::function<bool(const char*, size_t)> data;
    std::function<bool()> end;
  };

  Parser(std::string boundary, Handlers handlers);

  // Feeds the next block; false once the body is malformed or a handler
  // stopped. Bytes after the closing delimiter are ignored.
  bool Feed(const char* p, size_t n);
  // Whether the closing delimiter was seen: a body that ends before it is malformed.
  bool Done() const { return state_ == State::Epilogue; }

 private:
  enum class State { Preamble, AfterDelimiter, Headers, Body, Epilogue, Failed };

  bool scan(const char*& p, const char* end);
  bool afterDelimiter(const char*& p, const char* end);
  bool headers(const char*& p, const char* end);
  bool emit(const char* p, size_t n);
  bool fail();

  std::string delimiter_;  // "\r\n--" + boundary
  Handlers on_;
  State state_ = State::Preamble;
  std::string carry_;  // a held-back prefix of the delimiter
  std::string line_;   // the delimiter's line rest, or the part's headers
  size_t headerLines_ = 0;
  bool dashes_ = false;
};

}  // namespace transfer::multipart
