#include "launch/archive.h"

#include "agent/context.h"
#include "agent/preview_env.h"
#include "platform/fsx.h"
#include "platform/text.h"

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

platform::Status ArchiveBranch(const std::string& projectDir, const std::string& branchName) {
  const std::string project = fsx::Base(projectDir);
  return git::ArchiveBranch(projectDir, branchName,
                            [&project](const std::string& worktree, const git::WorktreeChange& change) {
                              return IsLauncherChange(project, worktree, change);
                            });
}

}  // namespace launch
