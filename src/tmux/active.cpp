/*
 * Turns tmux session names into project, branch and agent tool, and lists the live sessions with
 * their preview addresses. A name first loses a conversation suffix, then a tool suffix, and is
 * then matched against the known project names, longest first, before falling back to
 * ParseSessionName. ListActiveSessions reads the project list once per listing. A conversation
 * stored under the same session name replaces the parsed fields, and the preview is looked up from
 * the final project and branch.
 */
#include "tmux/active.h"

#include <algorithm>

#include "platform/text.h"
#include "tmux/tmux.h"

namespace tmux {

namespace text = platform::text;

std::string StripConversationSuffix(const std::string& name) {
  size_t at = name.rfind("-c");
  // Only a last "-c" followed by exactly eight ASCII letters or digits is a conversation suffix:
  // "web-main-cab12cd34" becomes "web-main", and any other tail leaves the name whole.
  if (at == std::string::npos || name.size() - (at + 2) != 8) return name;
  bool alnum = std::all_of(name.begin() + static_cast<long>(at + 2), name.end(), text::IsAsciiAlnum);
  return alnum ? name.substr(0, at) : name;
}

SessionParts ParseSessionNameWithProjects(const std::string& name, const std::vector<std::string>& projects) {
  SessionParts out;
  std::string base = StripConversationSuffix(name);
  // Only these two tools leave a suffix; a name without one keeps cli empty.
  for (const char* tool : {"opencode", "codex"}) {
    std::string suffix = std::string("-") + tool;
    if (base.ends_with(suffix)) {
      out.cli = tool;
      base.resize(base.size() - suffix.size());
      break;
    }
  }
  std::vector<std::string> byLength = projects;
  // Longest projects first, so "web-admin-main" matches project "web-admin" with branch "main"
  // instead of "web" with "admin-main"; stable_sort keeps the given order among equal lengths.
  std::stable_sort(byLength.begin(), byLength.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& p : byLength) {
    if (base == p) {
      out.project = p;
      return out;
    }
    if (base.size() > p.size() && base.starts_with(p) && base[p.size()] == '-') {
      out.project = p;
      out.branch = base.substr(p.size() + 1);
      return out;
    }
  }
  auto split = ParseSessionName(base);
  out.project = std::move(split.project);
  out.branch = std::move(split.branch);
  return out;
}

std::string PreviewForSessionBranch(const config::Config& cfg, const std::string& project, const std::string& branch) {
  if (auto url = cfg.PreviewForBranch(project, branch); !url.empty()) return url;
  for (const auto& p : cfg.Previews.previews) {
    // Each preview's branch is compared in its BranchFolderName form, which is the form the branch
    // takes in the session name.
    if (p.project == project && config::BranchFolderName(p.branch) == branch)
      return config::PreviewAddress(p.subdomain);
  }
  return {};
}

std::vector<ActiveSession> ListActiveSessions(const config::Config& cfg) {
  std::vector<ActiveSession> out;
  auto sessions = ListSessions();
  if (sessions.empty()) return out;
  // One read of the projects folder serves every session of this listing.
  const std::vector<std::string> projects = config::ListProjects();
  for (const auto& s : sessions) {
    ActiveSession item;
    item.name = s.Name;
    auto parts = ParseSessionNameWithProjects(s.Name, projects);
    item.project = std::move(parts.project);
    item.branch = std::move(parts.branch);
    item.cli = std::move(parts.cli);
    if (!s.Name.empty()) {
      // A stored conversation overrides every parsed field and adds its title and user.
      if (auto conv = cfg.ConversationByTmuxSession(s.Name)) {
        item.project = conv->project;
        item.branch = conv->branch;
        item.title = conv->title;
        item.cli = conv->cli;
        item.user = conv->user;
      }
    }
    item.previewURL = PreviewForSessionBranch(cfg, item.project, item.branch);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace tmux
