#include "git/history.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "platform/proc.h"
#include "platform/text.h"

namespace git {

namespace {

namespace proc = platform::proc;
namespace fsx = platform::fsx;
namespace text = platform::text;
using namespace std::chrono_literals;

// The recount runs while the interface waits: no call may hang it.
constexpr auto kGitTimeout = 20s;

std::optional<std::string> run(const std::string& dir, std::vector<std::string> args, const std::string& ceiling) {
  proc::Command c;
  c.argv = {"git", "-C", dir};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  // A project folder that is no repository must not count the repository
  // that holds the projects folder, if any.
  if (!ceiling.empty()) c.env = {"GIT_CEILING_DIRECTORIES=" + ceiling};
  c.timeout = kGitTimeout;
  auto out = proc::Output(c);
  if (!out) return std::nullopt;
  return *out;
}

}  // namespace

std::optional<int64_t> CountAuthorCommits(const std::string& dir, const std::string& author,
                                          const std::string& ceiling) {
  auto out = run(dir, {"log", "--all", "--oneline", "--author=" + author, "--no-merges"}, ceiling);
  if (!out) return std::nullopt;
  int64_t n = 0;
  for (const auto& l : text::Split(text::Trim(*out), "\n")) {
    if (!l.empty()) ++n;
  }
  return n;
}

std::optional<std::string> BranchListing(const std::string& dir, const std::string& ceiling) {
  return run(dir, {"branch", "-a"}, ceiling);
}

int64_t CountUserBranches(const std::string& userName, std::string_view listing) {
  int64_t n = 0;
  for (const auto& raw : text::Split(text::Trim(listing), "\n")) {
    std::string l = text::Trim(raw);
    if (text::StartsWith(l, "* ")) l = l.substr(2);
    if (text::StartsWith(l, "remotes/")) {
      l = l.substr(8);
      auto slash = l.find('/');
      l = slash == std::string::npos ? std::string() : l.substr(slash + 1);
    }
    if (text::StartsWith(l, userName + "/") || text::StartsWith(l, userName + "-")) ++n;
  }
  return n;
}

std::string GitHubRepo(const std::string& dir) {
  auto out = run(dir, {"config", "--get", "remote.origin.url"}, "");
  if (!out) return {};
  std::string url = text::Trim(*out);
  if (text::EndsWith(url, ".git")) url.resize(url.size() - 4);
  // The rest as written, not config::GitHubOwnerRepo: the recount has always
  // asked gh about whatever path the remote names.
  auto path = config::GitHubPath(url);
  return path ? std::string(*path) : std::string();
}

namespace {

// Bounds of what a fingerprint reads: beyond them the counts are simply
// taken afresh, so a hostile or huge repository costs what it cost before.
constexpr size_t kMaxRefBytes = 64 * 1024;
constexpr size_t kMaxRefFiles = 100000;
constexpr int kMaxRefDepth = 32;

// Two independent 64-bit hashes over framed input: names and lengths go in
// with the contents, so no two different sets of files give the same stream.
class Fingerprint {
 public:
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) {
      a_ = (a_ ^ c) * 0x100000001b3ULL;
      b_ = ((b_ << 7) | (b_ >> 57)) ^ c;
      b_ *= 0xff51afd7ed558ccdULL;
    }
  }
  void file(std::string_view name, std::string_view content) {
    add(name);
    add(std::string_view("\0", 1));
    add(std::to_string(content.size()));
    add(std::string_view("\0", 1));
    add(content);
  }
  std::string hex() const { return fmt::format("{:016x}{:016x}", a_, b_); }

 private:
  uint64_t a_ = 0xcbf29ce484222325ULL;
  uint64_t b_ = 0x9e3779b97f4a7c15ULL;
};

enum class Seen { Absent, Added, Unsound };

// A file that may be missing; any other failure makes the fingerprint unsound.
Seen addOptional(Fingerprint& fp, const std::string& path, std::string_view name, size_t cap) {
  if (auto st = fsx::Lstat(path); !st) return st.error().code == ENOENT ? Seen::Absent : Seen::Unsound;
  auto content = fsx::ReadRegular(path, cap);
  if (!content) return Seen::Unsound;
  fp.file(name, *content);
  return Seen::Added;
}

// Every file under a refs folder, in name order, links refused.
bool addTree(Fingerprint& fp, const std::string& path, const std::string& name, int depth, size_t& files) {
  if (depth > kMaxRefDepth) return false;
  auto entries = fsx::ReadDir(path);
  if (!entries) return false;
  fp.file(name + "/", "");
  for (const auto& e : *entries) {
    std::string childPath = path + "/" + e.name, childName = name + "/" + e.name;
    if (e.is_dir) {
      if (!addTree(fp, childPath, childName, depth + 1, files)) return false;
    } else if (e.is_regular) {
      if (++files > kMaxRefFiles) return false;
      auto content = fsx::ReadRegular(childPath, kMaxRefBytes);
      if (!content) return false;
      fp.file(childName, *content);
    } else {
      return false;
    }
  }
  return true;
}

bool addOptionalTree(Fingerprint& fp, const std::string& path, const std::string& name, size_t& files) {
  auto st = fsx::Lstat(path);
  if (!st) return st.error().code == ENOENT;
  if (!S_ISDIR(st->st_mode)) return false;
  return addTree(fp, path, name, 0, files);
}

}  // namespace

std::optional<std::string> RefsKey(const std::string& dir) {
  const std::string gitDir = dir + "/.git";
  if (!fsx::IsDirNoFollow(gitDir)) return std::nullopt;
  Fingerprint fp;
  size_t files = 0;
  if (addOptional(fp, gitDir + "/HEAD", "HEAD", kMaxRefBytes) != Seen::Added) return std::nullopt;
  // The configuration names the origin; shallow, grafts and alternates change
  // the walk; the reftable list replaces the loose refs where it is used; a
  // mailmap in the work tree can change whom --author matches.
  const std::pair<std::string, std::string_view> optional[] = {
      {gitDir + "/packed-refs", "packed-refs"},
      {gitDir + "/config", "config"},
      {gitDir + "/shallow", "shallow"},
      {gitDir + "/info/grafts", "info/grafts"},
      {gitDir + "/objects/info/alternates", "objects/info/alternates"},
      {gitDir + "/reftable/tables.list", "reftable/tables.list"},
      {dir + "/.mailmap", ".mailmap"},
  };
  for (const auto& [path, name] : optional) {
    if (addOptional(fp, path, name, fsx::kMaxStateBytes) == Seen::Unsound) return std::nullopt;
  }
  if (!addOptionalTree(fp, gitDir + "/refs", "refs", files)) return std::nullopt;
  // --all also walks the HEAD and the own refs of every linked work tree.
  if (auto st = fsx::Lstat(gitDir + "/worktrees")) {
    if (!S_ISDIR(st->st_mode)) return std::nullopt;
    auto worktrees = fsx::ReadDir(gitDir + "/worktrees");
    if (!worktrees) return std::nullopt;
    for (const auto& w : *worktrees) {
      if (!w.is_dir) return std::nullopt;
      std::string path = gitDir + "/worktrees/" + w.name, name = "worktrees/" + w.name;
      if (addOptional(fp, path + "/HEAD", name + "/HEAD", kMaxRefBytes) == Seen::Unsound) return std::nullopt;
      if (!addOptionalTree(fp, path + "/refs", name + "/refs", files)) return std::nullopt;
    }
  } else if (errno != ENOENT) {
    return std::nullopt;
  }
  return fp.hex();
}

}  // namespace git
