#pragma once
// Errors are values: every fallible operation returns Result<T> (or Status),
// and a caller adds its own context with Wrap, giving messages such as
// "worktree add: fatal: ...: exit status 128".
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace platform {

struct Error {
  std::string message;
  int code = 0;  // errno of the failed system call, 0 when none
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

template <class... Args>
std::unexpected<Error> Failf(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected(Error{fmt::format(f, std::forward<Args>(args)...)});
}

// "context: cause"
inline std::unexpected<Error> Wrap(std::string_view context, const Error& cause) {
  return std::unexpected(Error{fmt::format("{}: {}", context, cause.message)});
}

// "context: output: cause", the shape used for failed outside commands.
inline std::unexpected<Error> WrapOutput(std::string_view context, std::string_view output, const Error& cause) {
  return std::unexpected(Error{fmt::format("{}: {}: {}", context, output, cause.message)});
}

// Quotes text as a double-quoted literal with backslash escapes: control
// characters, quotes and backslashes escaped, invalid UTF-8 bytes as \xNN.
std::string Quote(std::string_view text);

}  // namespace platform
