#pragma once
// The full-screen application's debug log: lines "[tui] HH:MM:SS message"
// appended to the launcher's debug log file (the entry point truncates it
// at each launcher start), or to standard error when the file cannot be
// opened. Safe to call from any thread, background tasks included.
#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace tui {

void dbgLine(std::string_view message);

template <class... Args>
void dbg(fmt::format_string<Args...> format, Args&&... args) {
  dbgLine(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace tui
