#pragma once
// The process's one debug log. Its place is chosen by the layer that knows
// the fixed locations (config) through SetPath; before that, and whenever
// the file cannot be opened, lines go to standard error. Safe to call from
// any thread, background tasks included.
#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace platform::debuglog {

// Where the log lives, asked at every line so a moved location (tests
// redirect it) is followed. Never follows a link planted at that name, waits
// on a FIFO there, or writes to a file that has another name as well.
void SetPath(std::function<std::string()> where);

// Empties the log and keeps it open: the start of a launcher run.
void Restart();

// Appends `bytes` as they are; dropped when the file cannot be opened (the
// entry point's lines, written while the terminal is still the user's).
void Write(std::string_view bytes);

// "[tui] HH:MM:SS message" and a newline; to standard error when the file
// cannot be opened.
void Line(std::string_view message);

}  // namespace platform::debuglog

namespace platform {

template <class... Args>
void dbg(fmt::format_string<Args...> format, Args&&... args) {
  debuglog::Line(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace platform
