/*
 * Turns either form of the tool library into one flat list, walking skills, MCP servers, then
 * plugins in file order and tagging each with its category; also stores base skills in memory
 * before saving the sessions part.
 */
#include <string_view>
#include <unordered_set>

#include "library/library.h"

namespace library {

namespace {

template <class Lib>
std::vector<Tool> toolsOf(const Lib& lib) {
  std::vector<Tool> out;
  out.reserve(lib.skills.size() + lib.mcp_servers.size() + lib.plugins.size());
  auto add = [&out](const auto& it, const char* category) {
    Tool t{it.id, it.name, it.description, category, it.avg_rating, {}};
    // Only entry types that carry a record field copy it; for the others the span stays empty.
    if constexpr (requires { it.record; }) t.record = it.record;
    out.push_back(std::move(t));
  };
  for (const auto& it : lib.skills) add(it, "skill");
  for (const auto& it : lib.mcp_servers) add(it, "mcp");
  for (const auto& it : lib.plugins) add(it, "plugin");
  return out;
}

}  // namespace

std::vector<Tool> Tools(const config::LibraryFile& lib) { return toolsOf(lib); }

std::vector<Tool> Tools(const config::LibraryList& lib) { return toolsOf(lib); }

platform::Status SaveBaseSkills(config::Config& cfg, const std::string& settingsKey,
                                const std::vector<std::string>& ids) {
  // cfg changes before the save, so a failed save still leaves the new ids in memory.
  cfg.SetBaseSkillsForProjectKey(settingsKey, ids);
  return config::SaveSessions(cfg.Sessions);
}

}  // namespace library
