#include <string_view>
#include <unordered_set>

#include "library/library.h"

namespace library {

std::vector<Tool> Tools(const config::LibraryFile& lib) {
  std::vector<Tool> out;
  out.reserve(lib.skills.size() + lib.mcp_servers.size() + lib.plugins.size());
  auto add = [&out](const config::LibraryItem& it, const char* category) {
    out.push_back(Tool{it.id, it.name, it.description, category, it.avg_rating});
  };
  for (const auto& it : lib.skills) add(it, "skill");
  for (const auto& it : lib.mcp_servers) add(it, "mcp");
  for (const auto& it : lib.plugins) add(it, "plugin");
  return out;
}

std::vector<std::string> SelectedIDs(const std::vector<config::LibraryItem>& catalogue,
                                     const std::vector<std::string>& ticked) {
  const std::unordered_set<std::string_view> tickedSet(ticked.begin(), ticked.end());
  std::vector<std::string> out;
  for (const auto& item : catalogue) {
    if (tickedSet.contains(item.id)) out.push_back(item.id);
  }
  return out;
}

platform::Status SaveBaseSkills(config::Config& cfg, const std::string& settingsKey,
                                const std::vector<std::string>& ids) {
  cfg.SetBaseSkillsForProjectKey(settingsKey, ids);
  return config::SaveSessions(cfg.Sessions);
}

}  // namespace library
