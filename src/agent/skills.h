#pragma once
// Making the shared library's skills visible to an agent: one folder per
// skill holding a SKILL.md link to the file variant written for that agent,
// in the folder where the agent looks for skills under the home directory.
//
//   codex     ~/.agents/skills (all ours) and ~/.codex/skills (shared with the
//             developer; only folders holding .korvel-managed are ours)
//   opencode  ~/.config/opencode/skills (all ours)
//   claude    skills-overlay (all ours) in the developer's Claude Code folder,
//             ~/.claude-users/<name> (~/.claude while that is a real folder),
//             and skills there links to it by that folder's own path, never
//             through ~/.claude, which every colleague's launch moves
//
// Every call brings these folders to the library's current state without
// remaking them: a skill folder already right is left as it is (a library
// of thousands of skills costs a look at each, not thousands of folders made
// and removed on every launch), missing ones are added, wrong ones replaced
// and stale ones removed. Each change is made beside the folder and renamed
// into place, so an agent starting at the same moment finds every entry
// either as it was or whole.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cli.h"
#include "platform/error.h"
#include "platform/listing.h"

namespace agent {

inline constexpr std::string_view kManagedSkillMarker = ".korvel-managed";
inline constexpr std::string_view kManagedSkillMarkerText = "managed by korvel-code\n";

// Materialises the library's skills (config::SkillsDir) for the agent under
// $HOME; Claude Code's in the folder of the developer it runs for
// (agent::ClaudeFolderOf).
[[nodiscard]] platform::Status MaterializeSkills(CLI cli, const std::string& accountName = {});

// ---- Internal, exposed for tests -------------------------------------------

// claudeDir: Claude Code's folder; empty for home/.claude.
[[nodiscard]] platform::Status materializeSkills(CLI cli, const std::string& home, const std::string& sharedSkillsDir,
                                                 const std::string& claudeDir = {});
[[nodiscard]] platform::Status syncCodexSkillsDir(const std::string& codexSkillsDir,
                                                  const std::vector<platform::fsx::DirEntry>& entries,
                                                  const std::string& sharedSkillsDir, CLI cli);
// Removes every marked entry of root except those named in keep.
[[nodiscard]] platform::Status removeManagedSkillDirs(const std::string& root, const std::set<std::string>& keep = {});
// One folder per usable skill of the listing: a SKILL.md link to its variant,
// plus the marker file with writeMarker; with preserveExisting an existing
// entry of the same name is left alone. Returns through `written` the names created.
[[nodiscard]] platform::Status writeSkillLinks(const std::string& root,
                                               const std::vector<platform::fsx::DirEntry>& entries,
                                               const std::string& sharedSkillsDir, CLI cli, bool writeMarker,
                                               bool preserveExisting, std::vector<std::string>* written = nullptr);
// The first existing variant of the agent's order, or empty.
std::string pickSkillVariant(const std::string& skillDir, CLI cli);
// The agent's variant order: codex SKILL.codex.md, SKILL.md; claude
// SKILL.claude.md, SKILL.md; opencode SKILL.opencode.md, SKILL.codex.md, SKILL.md.
std::vector<std::string> skillVariants(CLI cli);
// A skill id usable as a folder name: not empty, not "." or "..", no "/",
// no leading "-" (nor NUL). Ids from settings that fail are refused.
bool validSkillID(std::string_view id);

}  // namespace agent
