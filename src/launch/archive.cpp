#include "launch/archive.h"

#include <algorithm>
#include <string_view>

#include "agent/cli.h"
#include "agent/context.h"
#include "agent/preview_env.h"
#include "platform/fsx.h"
#include "platform/text.h"
#include "tmux/tmux.h"

namespace launch {

namespace fsx = platform::fsx;
namespace text = platform::text;

namespace {

// The content without any of the blocks between the markers, and without
// the blank lines the launcher adds around them.
std::string withoutBlocks(std::string content, std::string_view start, std::string_view end) {
  while (true) {
    size_t from = content.find(start);
    if (from == std::string::npos) break;
    size_t to = content.find(end, from + start.size());
    if (to == std::string::npos) break;
    content.erase(from, to + end.size() - from);
  }
  return text::TrimRight(content, " \t\r\n");
}

std::string outsideBlocks(const std::string& file, const std::string& content) {
  if (file == ".env.local") return withoutBlocks(content, agent::kPreviewStartMarker, agent::kPreviewEndMarker);
  return withoutBlocks(content, agent::kContextStartMarker, agent::kContextEndMarker);
}

}  // namespace

bool IsLauncherChange(const std::string& project, const std::string& worktree, const git::WorktreeChange& change) {
  const std::string& file = change.path;
  if (file != "CLAUDE.md" && file != "AGENTS.md" && file != ".env.local") return false;
  auto content = fsx::ReadFile(fsx::Join({worktree, file}));
  // A deleted or unreadable file is someone's doing, not the launcher's.
  if (!content) return false;
  const std::string mine = outsideBlocks(file, *content);
  if (change.untracked) {
    if (mine.empty()) return true;
    // A context file the launcher created holds its starter text too.
    return file != ".env.local" && mine == text::TrimRight(agent::buildFreshClaudeMD(project), " \t\r\n");
  }
  auto committed = git::FileAtHead(worktree, file);
  return committed && outsideBlocks(file, *committed) == mine;
}

std::vector<std::string> BranchSessions(const std::string& project, const std::string& branch,
                                        const std::vector<std::string>& sessions) {
  const std::string base = tmux::SessionName(project, branch, std::string(agent::Name(agent::CLI::Claude)));
  // What may follow the branch's part of a name: a tool, then a
  // conversation's letters and digits; or the question-and-answer mark.
  auto launcherSuffix = [](std::string_view rest) {
    if (rest.empty() || rest == "-ask") return true;
    for (std::string_view tool : {"-codex", "-opencode"}) {
      if (rest.starts_with(tool)) {
        rest.remove_prefix(tool.size());
        break;
      }
    }
    if (rest.empty()) return true;
    if (!rest.starts_with("-c")) return false;
    rest.remove_prefix(2);
    if (rest.empty() || rest.size() > 8) return false;
    return std::all_of(rest.begin(), rest.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
  };
  std::vector<std::string> out;
  for (const auto& name : sessions) {
    if (name.starts_with(base) && launcherSuffix(std::string_view(name).substr(base.size()))) out.push_back(name);
  }
  return out;
}

platform::Status ArchiveBranch(const std::string& projectDir, const std::string& branchName) {
  const std::string project = fsx::Base(projectDir);
  // Asked for each branch before anything goes, and again just before its
  // worktree is removed: a colleague's launch may open a session while the
  // worktree's changes are read. When tmux cannot say what runs, an agent
  // may run here: keep the branch.
  auto noLiveSession = [&]() -> platform::Status {
    auto names = tmux::SessionNames();
    if (!names) return platform::Failf("sessions tmux illisibles : {}", names.error().message);
    if (auto live = BranchSessions(project, branchName, *names); !live.empty()) {
      return platform::Failf("session active : {}", text::Join(live, ", "));
    }
    return {};
  };
  if (auto free = noLiveSession(); !free) return free;
  return git::ArchiveBranch(
      projectDir, branchName,
      [&project](const std::string& worktree, const git::WorktreeChange& change) {
        return IsLauncherChange(project, worktree, change);
      },
      noLiveSession);
}

}  // namespace launch
