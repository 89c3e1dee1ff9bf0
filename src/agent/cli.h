#pragma once
// The agent tool of a session.
#include <string>
#include <string_view>
#include <utility>

namespace agent {

// The agent tool of a session: "claude", "codex" or "opencode". Any text can
// be held; only ParseCLI normalises.
class CLI {
 public:
  CLI() = default;
  // Implicit, so callers can pass "codex" where a CLI is expected.
  CLI(std::string value) : value_(std::move(value)) {}
  CLI(const char* value) : value_(value) {}
  bool IsValid() const;
  const std::string& String() const { return value_; }
  bool empty() const { return value_.empty(); }
  bool operator==(const CLI&) const = default;

 private:
  std::string value_;
};

inline const CLI kClaude{"claude"};
inline const CLI kCodex{"codex"};
inline const CLI kOpenCode{"opencode"};

// Exactly "codex" or "opencode" select those tools; anything else is "claude".
CLI ParseCLI(std::string_view text);

}  // namespace agent
