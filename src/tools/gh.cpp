#include "tools/gh.h"

#include <chrono>

#include "platform/json.h"
#include "platform/proc.h"

namespace tools {

namespace {
using namespace std::chrono_literals;
// The recount runs while the interface waits: gh may not hang it.
constexpr auto kGhTimeout = 30s;
}  // namespace

int64_t CountMergedPRs(const std::string& repo) {
  platform::proc::Command c;
  c.argv = {"gh", "pr", "list", "--state", "merged", "--author", "@me", "--repo=" + repo, "--limit", "500",
            "--json", "number"};
  c.timeout = kGhTimeout;
  auto out = platform::proc::Output(c);
  if (!out) return 0;
  auto parsed = platform::json::Parse(*out);
  if (!parsed || !parsed->is_array()) return 0;
  for (const auto& e : *parsed) {
    if (!e.is_object()) return 0;
  }
  return static_cast<int64_t>(parsed->size());
}

}  // namespace tools
