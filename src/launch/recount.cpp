#include "launch/recount.h"

#include "git/history.h"
#include "platform/fsx.h"
#include "platform/text.h"
#include "tools/github.h"

namespace launch {

namespace {
namespace fsx = platform::fsx;
namespace text = platform::text;
constexpr size_t kMaxActivityLine = 65536;
}  // namespace

int64_t CountSessions(const std::string& userName, const std::string& activityPath) {
  auto content = fsx::ReadFile(activityPath);
  if (!content) return 0;
  int64_t n = 0;
  for (const auto& line : text::Split(*content, "\n")) {
    if (line.size() > kMaxActivityLine) break;
    auto f = text::Fields(line);
    if (f.size() >= 3 && f[2] == userName) ++n;
  }
  return n;
}

gamification::GitStats CountGitStats(const std::string& userName, const std::string& projectsDir) {
  gamification::GitStats total;
  auto entries = fsx::ReadDir(projectsDir);
  if (!entries) return total;
  for (const auto& e : *entries) {
    if (!e.is_dir || text::StartsWith(e.name, ".")) continue;
    std::string dir = fsx::Join({projectsDir, e.name});
    if (auto commits = git::CountAuthorCommits(dir, userName, projectsDir)) total.commits += *commits;
    if (auto listing = git::BranchListing(dir, projectsDir)) total.branches += git::CountUserBranches(userName, *listing);
    // Without a repository gh would query whatever folder it runs in.
    if (std::string repo = git::GitHubRepo(dir); !repo.empty()) total.prs_merged += tools::CountMergedPRs(repo);
  }
  return total;
}

void RecountStats(const std::string& userName, const std::string& activityPath, const std::string& projectsDir) {
  // Count first: git and gh can take a while and must not hold the file's lock.
  int64_t sessions = CountSessions(userName, activityPath);
  gamification::GitStats counts = CountGitStats(userName, projectsDir);
  (void)gamification::ApplyCounts(userName, sessions, counts);
}

}  // namespace launch
