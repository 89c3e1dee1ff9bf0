#pragma once
// The one preparation of a work folder before its agent starts: the preview
// block and the context block (with the branch's preview address) for code,
// the read-only context for a question-and-answer session, the automator
// context for a workspace; then the agent's skills and its MCP servers. The
// launch, the session loop before each run, and scheduled runs all call it.
#include <functional>

#include "config/config.h"
#include "launch/plan.h"
#include "platform/error.h"

namespace launch {

// One part of the preparation, so each caller reports failures its own way.
enum class Part { PreviewEnv, Context, Skills, Mcp };

struct Preparation {
  // The agent's skills written to where it reads them.
  bool skills = true;
  // Claude Code's MCP servers mirrored to Codex or OpenCode.
  bool mcp = true;
};

using PartFailed = std::function<void(Part, const platform::Error&)>;

// Runs every part even when one fails, reporting each failure; `previews`
// gives the branch's preview address. Returns the context part's status:
// a question-and-answer launch cannot go on without its read-only context.
[[nodiscard]] platform::Status PrepareWorkFolder(const Plan& plan, const config::PreviewsFile& previews,
                                                 const Preparation& parts, const PartFailed& failed);

}  // namespace launch
