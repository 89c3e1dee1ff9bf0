#include "launch/recount.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <utility>

#include "config/config.h"
#include "git/history.h"
#include "platform/debuglog.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "platform/text.h"
#include "machine/github.h"

namespace launch {

namespace {
namespace fsx = platform::fsx;
namespace text = platform::text;
constexpr size_t kMaxActivityLine = 65536;
// Years of launches of a whole team, as far as the log is ever appended to;
// read in chunks, never held whole.
constexpr size_t kMaxActivityBytes = fsx::kMaxLogBytes;
constexpr size_t kActivityChunk = size_t{1} << 20;

// The counts cache: one line per user and project,
//   user TAB project TAB refs-key TAB commits TAB branches TAB repo TAB merged-PRs
// with "-" for merged pull requests gh could not count. It is only a
// shortcut: a file that is missing, malformed or too big is read as empty
// and written again whole.
constexpr std::string_view kCacheHeader = "kvx-stats-cache 1";
constexpr size_t kMaxCacheBytes = size_t{8} << 20;
constexpr size_t kMaxCacheEntries = 20000;
constexpr size_t kMaxCachedName = 1024;

struct Cached {
  std::string key;
  int64_t commits = 0;
  int64_t branches = 0;
  std::string repo;
  std::optional<int64_t> prs;
  bool operator==(const Cached&) const = default;
};
using Cache = std::map<std::pair<std::string, std::string>, Cached>;

// A name that fits a field of a line.
bool fieldSafe(std::string_view s) {
  for (char c : s) {
    if (c == '\t' || c == '\n' || c == '\r' || c == '\0') return false;
  }
  return s.size() <= kMaxCachedName;
}

std::optional<int64_t> parseCount(std::string_view s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool isKey(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Cache readCache(const std::string& path) {
  auto content = fsx::ReadRegular(path, kMaxCacheBytes);
  if (!content) return {};
  auto lines = text::Split(*content, "\n");
  if (lines.empty() || lines.front() != kCacheHeader) return {};
  Cache cache;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty() && i + 1 == lines.size()) break;
    auto f = text::Split(lines[i], "\t");
    if (f.size() != 7 || f[0].empty() || f[1].empty() || !isKey(f[2])) return {};
    auto commits = parseCount(f[3]), branches = parseCount(f[4]);
    if (!commits || !branches) return {};
    Cached c{f[2], *commits, *branches, f[5], std::nullopt};
    if (f[6] != "-") {
      c.prs = parseCount(f[6]);
      if (!c.prs) return {};
    }
    if (cache.size() >= kMaxCacheEntries) return {};
    cache[{f[0], f[1]}] = std::move(c);
  }
  return cache;
}

// Replaces the user's lines with this recount's; the other users' lines stay
// unless the file would outgrow its bound. Two launchers writing at once may
// each drop the other's new lines: that only costs a recount later.
void writeCache(const std::string& path, const std::string& userName, const Cache& mine) {
  Cache all = readCache(path);
  Cache before;
  for (const auto& e : all) {
    if (e.first.first == userName) before.insert(e);
  }
  // Nothing moved: no write at every login.
  if (before == mine && fsx::Exists(path)) return;
  std::erase_if(all, [&](const auto& e) { return e.first.first == userName; });
  if (all.size() + mine.size() > kMaxCacheEntries) all.clear();
  all.insert(mine.begin(), mine.end());
  if (all.size() > kMaxCacheEntries) return;
  std::string out(kCacheHeader);
  out += '\n';
  for (const auto& [who, c] : all) {
    out += who.first + '\t' + who.second + '\t' + c.key + '\t' + std::to_string(c.commits) + '\t' +
           std::to_string(c.branches) + '\t' + c.repo + '\t' + (c.prs ? std::to_string(*c.prs) : "-") + '\n';
  }
  if (!fsx::MkdirAll(fsx::Dir(path), 0755)) return;
  fsx::RemoveStaleTemporaries(path);
  (void)fsx::WriteFileAtomic(path, out, 0644);
}

}  // namespace

int64_t CountSessions(const std::string& userName, const std::string& activityPath) {
  // Anyone on the account can put something else in the log's place: it is
  // opened without following a link or waiting on a FIFO, counted only as a
  // regular file, a chunk at a time, and no further than its first
  // kMaxActivityBytes (as no further than a line that is too long).
  auto fd = fsx::Open(activityPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) {
    if (fd.error().code != ENOENT) platform::dbg("activity log not counted: {}", fd.error().message);
    return 0;
  }
  auto st = fsx::Stat(fd->get());
  if (!st || !S_ISREG(st->st_mode)) {
    platform::dbg("activity log not counted: {} is no regular file", activityPath);
    return 0;
  }
  int64_t n = 0;
  auto count = [&](std::string_view line) {
    auto f = text::Fields(line);
    if (f.size() >= 3 && f[2] == userName) ++n;
  };
  std::string pending;
  size_t read = 0;
  while (read < kMaxActivityBytes) {
    auto chunk = fsx::ReadUpTo(fd->get(), std::min(kActivityChunk, kMaxActivityBytes - read), activityPath);
    if (!chunk) {
      platform::dbg("activity log counted in part: {}", chunk.error().message);
      return n;
    }
    if (chunk->empty()) {
      // The last line, without its line break.
      if (pending.size() <= kMaxActivityLine) count(pending);
      return n;
    }
    read += chunk->size();
    pending += *chunk;
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      if (end - start > kMaxActivityLine) return n;
      count(std::string_view(pending).substr(start, end - start));
    }
    pending.erase(0, start);
    if (pending.size() > kMaxActivityLine) return n;
  }
  platform::dbg("activity log counted up to its first {} bytes", kMaxActivityBytes);
  return n;
}

gamification::GitStats CountGitStats(const std::string& userName, const std::string& projectsDir,
                                     const std::string& cachePath) {
  gamification::GitStats total;
  auto entries = fsx::ReadDir(projectsDir);
  if (!entries) return total;
  const bool caching = !cachePath.empty() && !userName.empty() && fieldSafe(userName);
  Cache cache = caching ? readCache(cachePath) : Cache{};
  Cache mine;
  for (const auto& e : *entries) {
    if (!e.is_dir || text::StartsWith(e.name, ".")) continue;
    std::string dir = fsx::Join({projectsDir, e.name});
    // The key is taken before counting: refs moving meanwhile leave a key
    // that no longer matches, never counts filed under the new refs.
    std::optional<std::string> key;
    if (caching && fieldSafe(e.name)) key = git::RefsKey(dir);
    if (key) {
      auto hit = cache.find({userName, e.name});
      if (hit != cache.end() && hit->second.key == *key) {
        Cached c = hit->second;
        // Merged pull requests live on GitHub; they are kept with the refs
        // because the fetch that brings a merge moves them. A count gh
        // could not give is asked again.
        if (!c.prs && !c.repo.empty()) c.prs = machine::MergedPRCount(c.repo);
        total.commits += c.commits;
        total.branches += c.branches;
        total.prs_merged += c.prs.value_or(0);
        mine[{userName, e.name}] = std::move(c);
        continue;
      }
    }
    auto commits = git::CountAuthorCommits(dir, userName, projectsDir);
    auto listing = git::BranchListing(dir, projectsDir);
    int64_t branches = listing ? git::CountUserBranches(userName, *listing) : 0;
    if (commits) total.commits += *commits;
    total.branches += branches;
    // Without a repository gh would query whatever folder it runs in.
    std::string repo = git::GitHubRepo(dir);
    std::optional<int64_t> prs = 0;
    if (!repo.empty()) prs = machine::MergedPRCount(repo);
    total.prs_merged += prs.value_or(0);
    if (key && commits && listing && fieldSafe(repo))
      mine[{userName, e.name}] = Cached{*key, *commits, branches, repo, prs};
  }
  if (caching) writeCache(cachePath, userName, mine);
  return total;
}

std::string StatsCachePath() { return fsx::Join({config::ConfigDir(), "stats-cache.tsv"}); }

void RecountStats(const std::string& userName, const std::string& activityPath, const std::string& projectsDir) {
  // Count first: git and gh can take a while and must not hold the file's lock.
  int64_t sessions = CountSessions(userName, activityPath);
  gamification::GitStats counts = CountGitStats(userName, projectsDir, StatsCachePath());
  (void)gamification::ApplyCounts(userName, sessions, counts);
}

}  // namespace launch
