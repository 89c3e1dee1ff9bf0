#pragma once
// Shared between the provisioning sources; not part of the module's interface.
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace provision {

// Hands one line to the log sink, credentials in addresses redacted.
void logLine(std::string_view line);

template <class... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  logLine(fmt::format(format, std::forward<Args>(args)...));
}

// An entry of that name exists, a link included whatever it points to.
bool existsNoFollow(const std::string& path);

// Lower case in every alphabet.
std::string lowerAll(std::string_view s);

}  // namespace provision
