#pragma once
// The context block: the part of CLAUDE.md (Claude Code) or AGENTS.md (Codex,
// OpenCode) that the system owns and rewrites before every agent run. It
// tells the agent where it runs, for whom, on what, the house rules, the
// project's base skills and, for a scheduled run, the action to carry out.
// Everything outside the markers belongs to the project and is kept.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cli.h"
#include "config/config.h"
#include "platform/error.h"

namespace agent {

inline constexpr std::string_view kContextStartMarker = "<!-- KORVEL-CODE-CONTEXT-START -->";
inline constexpr std::string_view kContextEndMarker = "<!-- KORVEL-CODE-CONTEXT-END -->";
inline constexpr std::string_view kContextStartMarkerEscaped = "<!-- KORVEL-CODE-CONTEXT-START escaped -->";
inline constexpr std::string_view kContextEndMarkerEscaped = "<!-- KORVEL-CODE-CONTEXT-END escaped -->";

// The scheduled action a block describes; filled by the scheduled-actions
// runner from the action record and the run it prepares.
struct ScheduledActionContext {
  std::string ActionID;
  std::string ActionName;
  std::string Schedule;  // five-field cron expression
  std::string Scope;     // "code" or "automator"
  std::string Mode;      // "run" or "interactive"
  std::string Prompt;
  std::string Params;  // raw JSON text, may be empty
  std::string WorkDir;
};

// One base skill loaded for a block.
struct baseSkillContext {
  std::string ID;
  std::string Path;     // the SKILL file chosen; empty when none was found
  std::string Content;  // empty on any failure
  std::optional<platform::Error> Err;
};

// ---- Entry points ------------------------------------------------------------

// A project session (preview given by the caller).
// `baseSkillIDs`: the project's base skills as the caller already knows
// them; null reads them from the project settings.
[[nodiscard]] platform::Status InjectContext(const std::string& workDir, const config::Account& user,
                                             const std::string& project, const std::string& branch,
                                             const std::string& previewURL, int64_t previewPort, CLI cli,
                                             const std::vector<std::string>* baseSkillIDs = nullptr);
// A read-only question-and-answer session: always CLAUDE.md.
[[nodiscard]] platform::Status InjectAskOnlyContext(const std::string& workDir, const config::Account& user,
                                                    const std::string& project, const std::string& branch);
// An automator workspace session (branch "automator").
[[nodiscard]] platform::Status InjectAutomatorContext(const std::string& workDir, const config::Account& user,
                                                      const std::string& name, CLI cli,
                                                      const std::vector<std::string>* baseSkillIDs = nullptr);
// A scheduled run; user is null when the server has no account.
[[nodiscard]] platform::Status InjectScheduledActionContext(const std::string& workDir, const config::Account* user,
                                                            const std::string& project, const std::string& branch,
                                                            bool automator, CLI cli, ScheduledActionContext action);

// ---- Texts of the block (pure) -----------------------------------------------

// The web terminal's host named in the transfer section: $ZOR_WEB_TERMINAL_HOST,
// or the preview base domain when unset or empty.
std::string WebTerminalHost();

std::string askOnlyNotice(const config::Account& user, const std::string& project, const std::string& branch);
// The project body, or for automator the automator body.
std::string contextBlockBody(const config::Account* user, const std::string& project, const std::string& branch,
                             const std::string& previewURL, int64_t previewPort, bool askOnly, bool automator,
                             const std::vector<baseSkillContext>& baseSkills,
                             const std::optional<ScheduledActionContext>& scheduled);
std::string automatorBlockBody(const config::Account* user, const std::string& project,
                               const std::vector<baseSkillContext>& baseSkills,
                               const std::optional<ScheduledActionContext>& scheduled);
std::string terminalTransferBlock();
std::string scheduledActionBlock(ScheduledActionContext action);

// ---- Internal, exposed for tests ---------------------------------------------

// "AGENTS.md" for codex and opencode, "CLAUDE.md" otherwise.
std::string contextFileName(CLI cli);
// The project skeleton written in front of the block of an otherwise empty file.
std::string buildFreshClaudeMD(const std::string& project);

[[nodiscard]] platform::Status injectContext(const std::string& workDir, const config::Account* user,
                                             const std::string& project, const std::string& branch,
                                             const std::string& previewURL, int64_t previewPort, bool askOnly,
                                             bool automator, CLI cli,
                                             const std::optional<ScheduledActionContext>& scheduled,
                                             const std::vector<std::string>* baseSkillIDs = nullptr);
// Start marker, [read-only notice], body, end marker. No text inside can be
// taken for a marker: every marker in the inserted values is escaped.
std::string buildBlock(const config::Account* user, const std::string& project, const std::string& branch,
                       const std::string& previewURL, int64_t previewPort, bool askOnly, bool automator,
                       const std::vector<baseSkillContext>& baseSkills,
                       const std::optional<ScheduledActionContext>& scheduled);
// Replaces the first start marker .. first end marker after it with the new
// block, which always ends the file; the skeleton goes first when nothing else is left.
std::string mergeContextBlock(const std::string& existing, const std::string& project, const std::string& block);

std::vector<baseSkillContext> loadBaseSkillContexts(const std::string& project, CLI cli);
std::vector<baseSkillContext> loadBaseSkillContextsForKey(const std::string& key, CLI cli);
std::vector<baseSkillContext> loadBaseSkillContextsFromIDs(const std::vector<std::string>& ids, CLI cli);
baseSkillContext loadSingleSkillContext(const std::string& id, CLI cli);
// Markers escaped, white space trimmed at both ends.
std::string sanitizeInjectedSkillContent(std::string_view content);
// Markers escaped only.
std::string escapeContextMarkers(std::string_view text);

}  // namespace agent
