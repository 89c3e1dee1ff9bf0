#include "git/git.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include <utf8proc.h>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/proc.h"
#include "platform/text.h"

namespace git {
namespace {

namespace fsx = platform::fsx;
namespace proc = platform::proc;
namespace text = platform::text;

using Args = std::vector<std::string>;

// Asks the GitHub command-line tool for the credentials of a web remote.
const Args kCredentialPrefix = {"-c", "credential.helper=!gh auth git-credential"};
// A prompt for a user name or password would wait forever on a terminal
// nobody looks at (the full-screen launcher owns it).
const std::string kNoPrompt = "GIT_TERMINAL_PROMPT=0";
constexpr std::chrono::seconds kFetchDeadline{5};
// Pushes and pulls outside the fetch: a hanging ssh must not block a
// branch creation or an archive for ever.
constexpr std::chrono::seconds kRemoteDeadline{60};

proc::Command withDeadline(proc::Command c) {
  c.timeout = kRemoteDeadline;
  return c;
}

Args withCredentials(const Args& args) {
  Args out = kCredentialPrefix;
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

// A child of the project folder with the inherited environment. Standard
// input stays empty (proc gives the child /dev/null).
proc::Command command(const std::string& dir, const Args& args) {
  proc::Command c;
  c.argv.push_back("git");
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.dir = dir;
  c.env = {kNoPrompt};
  return c;
}

// A child of branch creation: exactly the caller's environment.
proc::Command gitCommand(const std::string& dir, const std::vector<std::string>& env, const Args& args) {
  proc::Command c = command(dir, args);
  c.base_env = env;
  return c;
}

bool succeeds(const proc::Command& c) {
  auto r = proc::Run(c);
  return r && r->Success();
}

bool succeeds(const std::string& dir, const Args& args) { return succeeds(command(dir, args)); }

std::optional<std::string> output(const std::string& dir, const Args& args) {
  auto out = proc::Output(command(dir, args));
  if (!out) return std::nullopt;
  return *out;
}

// The lock's file, in the git folder the repository's worktrees share.
constexpr std::string_view kLockName = "kvx-writes.lock";

[[nodiscard]] Result<std::string> sharedGitDir(const std::string& dir) {
  const std::string own = fsx::Join({dir, ".git"});
  if (fsx::IsDirNoFollow(own)) return own;
  auto common = output(dir, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
  if (!common || text::Trim(*common).empty()) return platform::Failf("pas de dossier git");
  return text::Trim(*common);
}

std::vector<std::string> nonEmptyLines(const std::string& out) {
  std::vector<std::string> lines;
  for (const auto& line : text::Split(text::Trim(out), "\n")) {
    std::string t = text::Trim(line);
    if (!t.empty()) lines.push_back(std::move(t));
  }
  return lines;
}

}  // namespace

Result<platform::fsx::WaitedLock> LockRepository(const std::string& projectDir, std::chrono::milliseconds wait) {
  auto gitDir = sharedGitDir(projectDir);
  if (!gitDir) return platform::Failf("verrou du dépôt {} : {}", projectDir, gitDir.error().message);
  fsx::WaitedLock lock;
  auto state = lock.Acquire(fsx::Join({*gitDir, std::string(kLockName)}), wait);
  if (!state) return platform::Failf("verrou du dépôt {} : {}", projectDir, state.error().message);
  if (*state == fsx::WaitedLock::State::Busy) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    const std::string waited = secs > 0 ? fmt::format("{} s", secs) : fmt::format("{} ms", wait.count());
    return platform::Failf(
        "dépôt {} occupé : une autre opération git y écrit depuis plus de {}, réessaie dans un instant", projectDir,
        waited);
  }
  return lock;
}

namespace {

struct BaseRef {
  std::string branch;
  std::string ref;
  bool remote = true;
};

// Where a new branch starts, in order: a fork's "upstream" remote wins over
// "origin", and a remote base over the local one.
const BaseRef kBaseCandidates[] = {{"main", "refs/remotes/upstream/main"}, {"master", "refs/remotes/upstream/master"},
                                   {"main", "refs/remotes/origin/main"},   {"master", "refs/remotes/origin/master"},
                                   {"main", "refs/heads/main", false},     {"master", "refs/heads/master", false}};

// The first row that `exists` finds.
template <class Exists>
std::optional<std::string> firstStartRef(Exists exists) {
  for (const auto& c : kBaseCandidates) {
    if (exists(c)) return c.ref;
  }
  return std::nullopt;
}

// Paths compared after resolving links, as git lists worktrees by real path.
std::string realPath(const std::string& path) {
  auto resolved = fsx::RealPath(path);
  return resolved ? std::move(*resolved) : fsx::Clean(path);
}

struct Worktree {
  std::string path;
  std::string branchRef;  // empty when detached or bare
  // git would prune it: its folder is gone (or was made anew) since it was added.
  bool prunable = false;
};

std::vector<Worktree> listWorktrees(const std::string& dir) {
  std::vector<Worktree> list;
  auto out = output(dir, {"worktree", "list", "--porcelain"});
  if (!out) return list;
  for (const auto& line : text::Split(*out, "\n")) {
    if (text::StartsWith(line, "worktree ")) {
      list.push_back({realPath(line.substr(9)), ""});
    } else if (text::StartsWith(line, "branch ") && !list.empty()) {
      list.back().branchRef = line.substr(7);
    } else if ((line == "prunable" || text::StartsWith(line, "prunable ")) && !list.empty()) {
      list.back().prunable = true;
    }
  }
  return list;
}

// The refs that the listing and the base-branch step need, read in one run
// of git: short name (as `git branch` shows it), the commit (a tag peeled to
// its commit, none for other objects) and whether the project folder has it
// checked out, by full name.
struct ListedRef {
  std::string shortName;
  std::string commit;
  bool checkedOut = false;
};
using RefTable = std::map<std::string, ListedRef, std::less<>>;
struct RefListing {
  RefTable refs;
  std::vector<std::string> localOrder, remoteOrder;  // git's order: by full name
};

std::string commitOf(const RefTable& refs, std::string_view fullName) {
  auto it = refs.find(fullName);
  return it == refs.end() ? std::string() : it->second.commit;
}

[[nodiscard]] Result<RefListing> readRefs(const std::string& dir) {
  auto listed = proc::Output(command(
      dir, {"for-each-ref",
            "--format=%(refname)%09%(refname:short)%09%(objectname)%09%(objecttype)%09%(*objectname)%09%(*objecttype)%"
            "09%(HEAD)",
            "refs/heads", "refs/remotes/origin", "refs/remotes/upstream/main", "refs/remotes/upstream/master"}));
  if (!listed) return std::unexpected(listed.error());
  RefListing out;
  for (const auto& line : text::Split(*listed, "\n")) {
    auto f = text::Split(line, "\t");
    if (f.size() < 7) continue;
    std::string commit = f[3] == "commit" ? f[2] : f[3] == "tag" && f[5] == "commit" ? f[4] : std::string();
    if (text::StartsWith(f[0], "refs/heads/")) {
      out.localOrder.push_back(f[0]);
    } else if (text::StartsWith(f[0], "refs/remotes/origin/")) {
      out.remoteOrder.push_back(f[0]);
    }
    out.refs[f[0]] = ListedRef{f[1], std::move(commit), f[6] == "*"};
  }
  return out;
}

std::optional<BaseRef> preferredBaseBranchRef(const RefTable& refs) {
  for (const auto& c : kBaseCandidates) {
    if (c.remote && refs.count(c.ref)) return c;
  }
  return std::nullopt;
}

// Moves the local base branch to the fetched one, forward only. Moving a
// branch that a working tree has checked out would leave that tree showing
// the other side of every new commit as a local change, so the project
// folder is fast-forwarded as a whole instead (only when it has no local
// changes) and other worktrees' branches are left to them. Reads the refs
// from the listing; true when it tried to move one.
bool advanceBaseBranch(const std::string& dir, const RefTable& refs) {
  auto base = preferredBaseBranchRef(refs);
  if (!base) return false;
  const std::string localRef = "refs/heads/" + base->branch;
  std::string target = commitOf(refs, base->ref);
  if (target.empty()) return false;
  std::string current = commitOf(refs, localRef);
  if (current == target) return false;

  bool checkedOut = false;
  if (auto local = refs.find(localRef); local != refs.end()) {
    checkedOut = local->second.checkedOut;
  } else {
    // No such branch yet: HEAD may still name it (a clone of an empty remote).
    auto head = output(dir, {"symbolic-ref", "-q", "HEAD"});
    checkedOut = head && text::Trim(*head) == localRef;
  }
  if (checkedOut) {
    auto changes = output(dir, {"status", "--porcelain", "--untracked-files=no"});
    if (!changes || !text::Trim(*changes).empty()) return false;
    (void)proc::Run(command(dir, {"merge", "--ff-only", "--quiet", target}));
    return true;
  }
  for (const auto& wt : listWorktrees(dir)) {
    if (wt.branchRef == localRef) return false;
  }
  if (!current.empty() && !succeeds(dir, {"merge-base", "--is-ancestor", current, target})) return false;
  // The expected old value makes a concurrent move by another launcher fail
  // instead of being overwritten.
  (void)proc::Run(command(dir, {"update-ref", localRef, target, current}));
  return true;
}

// The commits the tips have and `base` has not, with their parents, from
// one walk of git. A parent outside the walk is a commit `base` has, so
// what a tip has and `base` has not is what the walk reaches from it.
class Walk {
 public:
  bool Read(const std::string& dir, const std::vector<std::string>& tips, const std::string& base) {
    proc::Command c = command(dir, {"rev-list", "--parents", "--stdin"});
    std::string in;
    for (const auto& tip : tips) in += tip + "\n";
    in += "^" + base + "\n";
    c.input = std::move(in);
    auto out = proc::Output(c);
    if (!out) return false;
    text_ = std::move(*out);
    std::string_view rest = text_;
    while (!rest.empty()) {
      size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      std::vector<std::string_view> ids;
      while (!line.empty()) {
        size_t sp = line.find(' ');
        if (sp != 0) ids.push_back(line.substr(0, sp));
        line = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
      }
      if (ids.empty()) continue;
      index_.emplace(ids.front(), commits_.size());
      commits_.push_back(std::move(ids));
    }
    stamps_.assign(commits_.size(), 0);
    return true;
  }

  bool Has(std::string_view commit) const { return index_.count(commit) > 0; }

  // The commits of the walk reachable from `from`, each once; `outside` is
  // called with every parent outside the walk met on the way.
  template <class Visit, class Outside>
  void Reach(std::string_view from, Visit&& visit, Outside&& outside) {
    auto it = index_.find(from);
    if (it == index_.end()) return;
    ++stamp_;
    std::vector<size_t> todo{it->second};
    stamps_[it->second] = stamp_;
    while (!todo.empty()) {
      size_t at = todo.back();
      todo.pop_back();
      visit(at);
      const auto& ids = commits_[at];
      for (size_t p = 1; p < ids.size(); ++p) {
        auto parent = index_.find(ids[p]);
        if (parent == index_.end()) {
          outside(ids[p]);
        } else if (stamps_[parent->second] != stamp_) {
          stamps_[parent->second] = stamp_;
          todo.push_back(parent->second);
        }
      }
    }
  }

  size_t Count(std::string_view from) {
    size_t n = 0;
    Reach(
        from, [&](size_t) { ++n; }, [](std::string_view) {});
    return n;
  }

  size_t Index(std::string_view commit) const { return index_.at(commit); }
  size_t Size() const { return commits_.size(); }

 private:
  std::string text_;
  std::vector<std::vector<std::string_view>> commits_;  // each: commit, then its parents
  std::unordered_map<std::string_view, size_t> index_;
  std::vector<unsigned> stamps_;
  unsigned stamp_ = 0;
};

// The commits among `tips` that lie on the first-parent history of `base`:
// the line of commits the base branch itself went through. The walk stops
// below the oldest common ancestor of the tips, so it covers only the part
// of the history the tips are in. When git cannot tell, every tip counts as
// on the line.
std::set<std::string> onFirstParentLine(const std::string& dir, const std::string& base,
                                        const std::set<std::string>& tips) {
  if (tips.empty()) return {};
  Args walk = {"rev-list", "--first-parent", base};
  Args common = {"merge-base", "--octopus"};
  common.insert(common.end(), tips.begin(), tips.end());
  if (auto oldest = output(dir, common); oldest && !text::Trim(*oldest).empty()) {
    walk.insert(walk.end(), {"--not", text::Trim(*oldest) + "^@"});
  }
  auto out = output(dir, walk);
  if (!out) return tips;
  std::set<std::string> line;
  for (auto& commit : nonEmptyLines(*out)) {
    if (tips.count(commit)) line.insert(std::move(commit));
  }
  return line;
}

// The base merges are judged against: origin/main, or main without it;
// none when neither exists (master-only projects never show merged branches).
std::string mergeTarget(const RefTable& refs) {
  return refs.count("refs/remotes/origin/main") ? "origin/main" : refs.count("refs/heads/main") ? "main" : "";
}

// The local branches whose tips `into` reaches, by name, with their tips.
std::map<std::string, std::string> reachedBy(const std::string& dir, const RefTable& refs, const std::string& into) {
  std::map<std::string, std::string> tipOf;
  auto out = output(dir, {"branch", "--merged", into, "--format=%(refname:short)"});
  if (!out) return tipOf;
  for (auto& name : nonEmptyLines(*out)) {
    std::string tip = commitOf(refs, "refs/heads/" + name);
    if (!tip.empty()) tipOf[std::move(name)] = std::move(tip);
  }
  return tipOf;
}

// Among the branches `into` reaches, the merged ones. A branch whose tip
// lies on the base branch's own first-parent history was created from the
// base and never worked on, however far the base has moved on since: it is
// not merged (archiving it would delete a colleague's fresh branch).
std::set<std::string> mergedAmong(const std::string& dir, const std::string& into,
                                  const std::map<std::string, std::string>& tipOf) {
  std::set<std::string> merged;
  std::set<std::string> tips;
  for (const auto& [name, tip] : tipOf) tips.insert(tip);
  const std::set<std::string> fresh = onFirstParentLine(dir, into, tips);
  for (const auto& [name, tip] : tipOf) {
    if (!fresh.count(tip)) merged.insert(name);
  }
  return merged;
}

void ensureGitConfig(const std::string& dir, const std::vector<std::string>& env, const std::string& key,
                     const std::string& fallback) {
  auto out = proc::Output(gitCommand(dir, env, {"config", "--get", key}));
  if (out && !text::Trim(*out).empty()) return;
  (void)proc::Run(gitCommand(dir, env, {"config", key, fallback}));
}

// The committer address written into a repository that has none, so that
// the bootstrap commit of an empty repository can be made.
std::string fallbackCommitterEmail() { return "korvel-code@" + config::Domain(); }

}  // namespace

namespace {

// The listing of the project's branches from its refs: ahead counts from
// one walk of git over every local tip and origin's base, merges judged
// from that walk too when it can tell.
std::vector<BranchInfo> listFrom(const std::string& projectDir, const RefListing& listing) {
  const RefTable& refs = listing.refs;
  // Ahead counts against the local main, or master without it; merges are
  // judged against the base as origin has it.
  const std::string aheadBase = refs.count("refs/heads/main") ? "main" : "master";
  const std::string aheadBaseCommit = commitOf(refs, "refs/heads/" + aheadBase);
  std::string mergeBaseCommit = commitOf(refs, "refs/remotes/origin/main");
  if (mergeBaseCommit.empty()) mergeBaseCommit = commitOf(refs, "refs/remotes/origin/master");
  if (mergeBaseCommit.empty()) mergeBaseCommit = commitOf(refs, "refs/heads/main");
  const std::string into = mergeTarget(refs);
  const std::string intoCommit =
      into.empty() ? std::string() : commitOf(refs, into == "main" ? "refs/heads/main" : "refs/remotes/origin/main");

  // A branch just created from the base and not worked on yet is not merged.
  auto mayBeMerged = [&](const std::string& name, const std::string& tip) {
    return !config::IsBaseBranch(name) && !(mergeBaseCommit == tip && !mergeBaseCommit.empty());
  };

  std::vector<std::string> tips;
  for (const auto& full : listing.localOrder) {
    const ListedRef& ref = refs.at(full);
    if (!ref.commit.empty() && ref.commit != aheadBaseCommit) tips.push_back(ref.commit);
  }
  if (!intoCommit.empty() && intoCommit != aheadBaseCommit) tips.push_back(intoCommit);
  Walk walk;
  const bool walked = !aheadBaseCommit.empty() && (tips.empty() || walk.Read(projectDir, tips, aheadBaseCommit));

  // The tips `into` reaches, read off the walk: a tip outside it is one the
  // ahead base has, which `into` reaches when it reaches that base.
  std::vector<char> reachedFromInto(walk.Size(), 0);
  bool intoHasAheadBase = intoCommit == aheadBaseCommit;
  if (walked && !intoCommit.empty()) {
    walk.Reach(
        intoCommit, [&](size_t at) { reachedFromInto[at] = 1; },
        [&](std::string_view parent) { intoHasAheadBase = intoHasAheadBase || parent == aheadBaseCommit; });
  }

  std::optional<std::set<std::string>> merged;
  auto mergedNow = [&]() -> const std::set<std::string>& {
    if (merged) return *merged;
    if (into.empty()) return merged.emplace();
    std::map<std::string, std::string> tipOf;
    bool known = walked;
    for (const auto& full : listing.localOrder) {
      const ListedRef& ref = refs.at(full);
      if (!known || ref.commit.empty()) continue;
      if (walk.Has(ref.commit)) {
        if (reachedFromInto[walk.Index(ref.commit)]) tipOf[ref.shortName] = ref.commit;
      } else if (intoHasAheadBase) {
        tipOf[ref.shortName] = ref.commit;
      } else {
        known = false;  // the walk cannot tell: git answers
      }
    }
    if (!known) tipOf = reachedBy(projectDir, refs, into);
    return merged.emplace(mergedAmong(projectDir, into, tipOf));
  };

  std::vector<BranchInfo> branches;
  std::set<std::string> localNames;
  for (const auto& full : listing.localOrder) {
    const ListedRef& ref = refs.at(full);
    localNames.insert(ref.shortName);
    BranchInfo b;
    b.Name = ref.shortName;
    b.IsLocal = true;
    if (walked && ref.commit != aheadBaseCommit) b.Ahead = static_cast<int>(walk.Count(ref.commit));
    if (mayBeMerged(b.Name, ref.commit)) b.IsMerged = mergedNow().count(b.Name) > 0;
    branches.push_back(std::move(b));
  }

  for (const auto& full : listing.remoteOrder) {
    const std::string& line = refs.at(full).shortName;
    if (!text::StartsWith(line, "origin/")) continue;
    if (text::Contains(line, "HEAD")) continue;
    std::string name = line.substr(7);
    if (config::IsBaseBranch(name)) continue;
    if (localNames.count(name)) continue;
    BranchInfo b;
    b.Name = name;
    b.IsRemote = true;
    branches.push_back(std::move(b));
  }
  return branches;
}

// `git fetch --all --prune` with its deadline.
[[nodiscard]] Status fetchAll(const std::string& projectDir) {
  auto fetch = command(projectDir, withCredentials({"fetch", "--all", "--prune"}));
  // The deadline kills the child's whole process group: an ssh started by
  // git for the remote dies with it.
  fetch.timeout = kFetchDeadline;
  if (auto r = proc::Run(fetch); !r) {
    return platform::Wrap("git fetch", r.error());
  } else if (!r->Success()) {
    return platform::Failf("git fetch: {}", r->Describe());
  }
  return {};
}

}  // namespace

Status FetchPrune(const std::string& projectDir) {
  Status result = fetchAll(projectDir);
  if (auto listing = readRefs(projectDir)) (void)advanceBaseBranch(projectDir, listing->refs);
  return result;
}

Result<std::vector<BranchInfo>> ListBranches(const std::string& projectDir) {
  auto listing = readRefs(projectDir);
  if (!listing) return platform::Wrap("git branch", listing.error());
  return listFrom(projectDir, *listing);
}

Result<std::vector<BranchInfo>> FetchAndListBranches(const std::string& projectDir) {
  (void)fetchAll(projectDir);
  auto listing = readRefs(projectDir);
  if (listing && advanceBaseBranch(projectDir, listing->refs)) listing = readRefs(projectDir);
  if (!listing) return platform::Wrap("git branch", listing.error());
  return listFrom(projectDir, *listing);
}

void SortBranches(std::vector<BranchInfo>& branches, const std::string& userName) {
  const std::string prefix = userName + "/";
  auto mine = [&](const BranchInfo& b) { return text::StartsWith(b.Name, prefix); };
  std::stable_sort(branches.begin(), branches.end(), [&](const BranchInfo& a, const BranchInfo& b) {
    if (config::IsBaseBranch(a.Name)) return false;
    if (config::IsBaseBranch(b.Name)) return true;
    if (mine(a) != mine(b)) return mine(a);
    return a.Name < b.Name;
  });
}

std::vector<BranchInfo> MergedBranches(const std::vector<BranchInfo>& branches) {
  std::vector<BranchInfo> out;
  for (const auto& b : branches) {
    if (b.IsMerged && !config::IsBaseBranch(b.Name)) out.push_back(b);
  }
  return out;
}

std::vector<BranchInfo> ActiveBranches(const std::vector<BranchInfo>& branches) {
  std::vector<BranchInfo> out;
  for (const auto& b : branches) {
    if (!b.IsMerged && !config::IsBaseBranch(b.Name)) out.push_back(b);
  }
  return out;
}

const BranchInfo* MainBranch(const std::vector<BranchInfo>& branches) {
  for (const auto& b : branches) {
    if (config::IsBaseBranch(b.Name)) return &b;
  }
  return nullptr;
}

// A remote can hold a branch named like an option ("--detach"); git would
// read it as one wherever a branch name is passed, so such names are refused.
[[nodiscard]] static Status checkBranchArgument(const std::string& branchName) {
  if (branchName.empty() || branchName.front() == '-')
    return platform::Failf("invalid branch name {}", platform::Quote(branchName));
  return {};
}

namespace {

// What `push -u` writes once the push went through, written apart under the
// repository's lock: the push itself may take a minute, and holding the
// lock that long would stall every other writer.
[[nodiscard]] Status setUpstream(const std::string& dir, const std::string& branchName,
                                 const std::vector<std::string>& env) {
  auto lock = LockRepository(dir);
  if (!lock) return std::unexpected(lock.error());
  (void)proc::Run(gitCommand(dir, env, {"config", "branch." + branchName + ".remote", "origin"}));
  (void)proc::Run(gitCommand(dir, env, {"config", "branch." + branchName + ".merge", "refs/heads/" + branchName}));
  return {};
}

// Pushes the local branch to origin and makes origin's its upstream.
[[nodiscard]] Status pushWithUpstream(const std::string& dir, const std::string& branchName,
                                      const std::vector<std::string>& env) {
  auto pushed = proc::CombinedOutput(
      withDeadline(gitCommand(dir, env, withCredentials({"push", "origin", "refs/heads/" + branchName}))));
  if (!pushed.status) return platform::WrapOutput("push", pushed.output, pushed.status.error());
  return setUpstream(dir, branchName, env);
}

// A branch whose creation was cut short (ctrl+c between the creation and the
// push) exists here only: it is pushed as a new one would be. Its commits
// may be someone's work, so a failed push leaves it in place.
[[nodiscard]] Status pushExistingBranch(const std::string& dir, const std::string& branchName,
                                        const std::vector<std::string>& env) {
  (void)proc::Run(withDeadline(gitCommand(dir, env, withCredentials({"fetch", "--all", "--prune"}))));
  if (succeeds(gitCommand(dir, env, {"rev-parse", "--verify", "--quiet", "refs/remotes/origin/" + branchName})))
    return {};
  return pushWithUpstream(dir, branchName, env);
}

}  // namespace

Status CreateBranchWithEnv(const std::string& projectDir, const std::string& branchName,
                           const std::vector<std::string>& env) {
  if (auto ok = checkBranchArgument(branchName); !ok) return ok;
  const std::string& dir = projectDir;
  if (!succeeds(gitCommand(dir, env, {"rev-parse", "HEAD"}))) {
    // No commit yet: give the repository a base branch to branch from.
    auto lock = LockRepository(dir);
    if (!lock) return std::unexpected(lock.error());
    // Another launcher may have made it while this one waited.
    if (!succeeds(gitCommand(dir, env, {"rev-parse", "HEAD"}))) {
      ensureGitConfig(dir, env, "user.name", "Korvel Code");
      ensureGitConfig(dir, env, "user.email", fallbackCommitterEmail());
      auto prep = proc::CombinedOutput(gitCommand(dir, env, {"symbolic-ref", "HEAD", "refs/heads/main"}));
      if (!prep.status) return platform::WrapOutput("prepare main", prep.output, prep.status.error());
      auto commit = proc::CombinedOutput(gitCommand(dir, env, {"commit", "--allow-empty", "-m", "initial commit"}));
      if (!commit.status) return platform::WrapOutput("initial commit", commit.output, commit.status.error());
      lock->Release();
      (void)pushWithUpstream(dir, "main", env);
    }
  }

  if (succeeds(gitCommand(dir, env, {"rev-parse", "--verify", "refs/heads/" + branchName})))
    return pushExistingBranch(dir, branchName, env);

  // The project folder's own checkout may be behind or hold local changes
  // (a question-and-answer session writes its block there): the branch starts
  // from the remote base as fetched now, and the folder is left alone.
  (void)proc::Run(withDeadline(gitCommand(dir, env, withCredentials({"fetch", "--all", "--prune"}))));
  // The local bases are asked with the account's environment, as they always were.
  auto start = firstStartRef([&](const BaseRef& c) {
    return c.remote ? RefExists(dir, c.ref)
                    : succeeds(gitCommand(dir, env, {"rev-parse", "--verify", "--quiet", c.ref}));
  });
  if (!start) return platform::Failf("no base branch: neither main nor master");

  {
    auto lock = LockRepository(dir);
    if (!lock) return std::unexpected(lock.error());
    auto created = proc::CombinedOutput(gitCommand(dir, env, {"branch", "--no-track", branchName, *start}));
    if (!created.status) return platform::WrapOutput("create branch", created.output, created.status.error());
  }
  auto pushed = proc::CombinedOutput(
      withDeadline(gitCommand(dir, env, withCredentials({"push", "origin", "refs/heads/" + branchName}))));
  if (!pushed.status) {
    // Not half made: the next attempt creates and pushes it again.
    if (auto lock = LockRepository(dir)) (void)proc::Run(gitCommand(dir, env, {"branch", "-D", branchName}));
    return platform::WrapOutput("push", pushed.output, pushed.status.error());
  }
  return setUpstream(dir, branchName, env);
}

Result<std::vector<WorktreeChange>> UncommittedChanges(const std::string& folder) {
  auto out = proc::Output(command(folder, {"status", "--porcelain=v1", "-z", "--untracked-files=all"}));
  if (!out) return std::unexpected(platform::Wrap("git status", out.error()));
  std::vector<WorktreeChange> changes;
  auto fields = text::Split(*out, std::string(1, '\0'));
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    if (f.size() < 4) continue;
    changes.push_back(WorktreeChange{f.substr(3), f.starts_with("??")});
    // A rename or copy is followed by its old path, itself a change.
    if ((f[0] == 'R' || f[0] == 'C') && i + 1 < fields.size()) changes.push_back(WorktreeChange{fields[++i], false});
  }
  return changes;
}

std::optional<std::string> FileAtHead(const std::string& dir, const std::string& path) {
  return output(dir, {"show", "HEAD:./" + path});
}

Status ArchiveBranch(const std::string& projectDir, const std::string& branchName, const OwnChange& own,
                     const std::function<Status()>& beforeRemoval) {
  if (auto ok = checkBranchArgument(branchName); !ok) return ok;
  std::string folder = WorktreeDir(projectDir, branchName);
  // Taken before the worktree's removal, kept through the branch's deletion.
  platform::fsx::WaitedLock lock;
  if (fsx::ExistsNoFollow(folder)) {
    std::string real = realPath(folder);
    for (const auto& wt : listWorktrees(projectDir)) {
      if (wt.path != real || wt.branchRef != "refs/heads/" + branchName) continue;
      auto changes = UncommittedChanges(folder);
      if (!changes) return platform::Failf("worktree illisible : {}", changes.error().message);
      std::vector<std::string> work;
      for (const auto& c : *changes)
        if (!own || !own(folder, c)) work.push_back(c.path);
      if (!work.empty()) return platform::Failf("travail non commité dans le worktree : {}", text::Join(work, ", "));
      if (beforeRemoval) {
        if (auto go = beforeRemoval(); !go) return go;
      }
      auto taken = LockRepository(projectDir);
      if (!taken) return std::unexpected(taken.error());
      lock = std::move(*taken);
      // What is left is the launcher's own files, which git would refuse to
      // drop without force.
      auto removed = proc::CombinedOutput(command(projectDir, {"worktree", "remove", "--force", folder}));
      if (!removed.status) {
        return platform::Failf("worktree non supprimé : {}", text::Trim(removed.output));
      }
      break;
    }
  }
  // A branch that was never here is archived all the same; one git refuses
  // to drop (checked out in a worktree of its own elsewhere) is kept, with its
  // origin copy, and not reported archived.
  if (!lock.held()) {
    auto taken = LockRepository(projectDir);
    if (!taken) return std::unexpected(taken.error());
    lock = std::move(*taken);
  }
  auto deleted = proc::CombinedOutput(command(projectDir, {"branch", "-D", branchName}));
  if (!deleted.status && RefExists(projectDir, "refs/heads/" + branchName)) {
    return platform::Failf("branche locale non supprimée : {}", text::Trim(deleted.output));
  }
  lock.Release();
  (void)proc::Run(withDeadline(command(projectDir, {"push", "origin", "--delete", branchName})));
  return {};
}

std::string WorktreeDir(const std::string& projectDir, const std::string& branchName) {
  return fsx::Join({config::WorktreesDir(fsx::Base(projectDir)), config::BranchFolderName(branchName)});
}

namespace {

// A .git file holds one line and a path.
constexpr size_t kMaxGitFileBytes = 64 << 10;

// The git directory a worktree's .git file names, as a real path; none when
// .git is not a plain file (a link is not followed) or names none.
std::optional<std::string> ownGitDir(const std::string& folder) {
  auto file = fsx::ReadRegular(fsx::Join({folder, ".git"}), kMaxGitFileBytes);
  if (!file) return std::nullopt;
  std::string line = text::Trim(text::SplitN(*file, "\n", 2).front());
  if (!text::StartsWith(line, "gitdir:")) return std::nullopt;
  std::string dir = text::Trim(line.substr(7));
  if (dir.empty()) return std::nullopt;
  if (!dir.starts_with('/')) dir = fsx::Join({folder, dir});
  return realPath(dir);
}

// Whether the folder's own git directory is the project's entry for that
// folder: an entry in the project's worktrees folder whose way back names
// this very folder's .git.
bool ownsEntry(const std::string& projectDir, const std::string& real) {
  auto gitDir = ownGitDir(real);
  if (!gitDir) return false;
  auto common = output(projectDir, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
  if (!common) return false;
  if (fsx::Dir(*gitDir) != realPath(fsx::Join({text::Trim(*common), "worktrees"}))) return false;
  auto back = fsx::ReadRegular(fsx::Join({*gitDir, "gitdir"}), kMaxGitFileBytes);
  if (!back) return false;
  std::string named = text::Trim(*back);
  if (!named.starts_with('/')) named = fsx::Join({*gitDir, named});
  return realPath(named) == fsx::Join({real, ".git"});
}

// The worktree at the real folder `real` read from git's own files, without
// starting git, when they show it plainly as one of the project's worktrees
// that git would list and keep: the project's .git a folder of its own, the
// folder's .git naming an entry of its worktrees folder, that entry naming
// this folder's .git back by an absolute path, and its HEAD a branch or a
// commit. Nothing otherwise: git is asked then, and its answer tells why.
std::optional<Worktree> plainWorktreeOnDisk(const std::string& projectDir, const std::string& real) {
  // git would look elsewhere than the project's own .git folder.
  if (!proc::Getenv("GIT_DIR").empty() || !proc::Getenv("GIT_COMMON_DIR").empty()) return std::nullopt;
  const std::string common = fsx::Join({projectDir, ".git"});
  if (!fsx::IsDirNoFollow(common) || fsx::ExistsNoFollow(fsx::Join({common, "commondir"}))) return std::nullopt;
  auto entry = ownGitDir(real);
  if (!entry || fsx::Dir(*entry) != realPath(fsx::Join({common, "worktrees"}))) return std::nullopt;
  auto back = fsx::ReadRegular(fsx::Join({*entry, "gitdir"}), kMaxGitFileBytes);
  if (!back) return std::nullopt;
  // git lists the entry at its path with the line end and "/.git" dropped.
  const std::string named = text::TrimRight(*back, " \t\r\n\v\f");
  if (named != text::Trim(*back) || !named.starts_with('/') || !named.ends_with("/.git")) return std::nullopt;
  if (realPath(named) != fsx::Join({real, ".git"})) return std::nullopt;
  if (realPath(named.substr(0, named.size() - 5)) != real) return std::nullopt;
  auto head = fsx::ReadRegular(fsx::Join({*entry, "HEAD"}), kMaxGitFileBytes);
  if (!head) return std::nullopt;
  Worktree wt{real, ""};
  if (text::StartsWith(*head, "ref:")) {
    wt.branchRef = text::Trim(std::string_view(*head).substr(4));
    // A ref store other than files (its HEAD names "refs/heads/.invalid"), a
    // name git would refuse, or a branch that is itself a link to another:
    // what git names the branch is not in this file.
    if (!text::StartsWith(wt.branchRef, "refs/heads/") || text::Contains(wt.branchRef, "/.") ||
        text::Contains(wt.branchRef, ".."))
      return std::nullopt;
    const std::string loose = fsx::Join({common, wt.branchRef});
    if (fsx::ExistsNoFollow(loose)) {
      auto ref = fsx::ReadRegular(loose, kMaxGitFileBytes);
      if (!ref || text::StartsWith(*ref, "ref:")) return std::nullopt;
    }
  }
  return wt;
}

// The project's worktree at `folder` as git lists it (its branch ref, empty
// when detached), from git's own files or one listing; the error
// CheckExistingWorktree gives otherwise.
[[nodiscard]] Result<Worktree> existingWorktree(const std::string& projectDir, const std::string& folder) {
  // A link there would send the agent, with all its permissions, wherever it
  // points; a plain folder git does not know is no checkout of the project.
  if (fsx::IsSymlink(folder))
    return platform::Failf("worktree {} : un lien symbolique occupe cet emplacement, il n'est pas suivi", folder);
  if (!fsx::IsDirNoFollow(folder)) return platform::Failf("worktree {} : ce n'est pas un dossier", folder);
  const std::string real = realPath(folder);
  if (auto plain = plainWorktreeOnDisk(projectDir, real)) return std::move(*plain);
  const std::string project = realPath(projectDir);
  for (auto& wt : listWorktrees(projectDir)) {
    if (wt.path != real || wt.path == project) continue;
    // The worktree's folder was removed and another made at its place: git
    // lists the path still, but what is there now is not that checkout.
    if (wt.prunable)
      return platform::Failf("worktree {} : ce dossier a remplacé le worktree du projet {}, il n'est pas utilisé",
                             folder, projectDir);
    // Its .git may lead into another repository (or another worktree's entry).
    if (!ownsEntry(projectDir, real))
      return platform::Failf("worktree {} : son .git ne mène pas au worktree du projet {}, il n'est pas utilisé",
                             folder, projectDir);
    return std::move(wt);
  }
  return platform::Failf("worktree {} : ce dossier n'est pas un worktree du projet {}", folder, projectDir);
}

}  // namespace

Status CheckExistingWorktree(const std::string& projectDir, const std::string& folder) {
  if (auto found = existingWorktree(projectDir, folder); !found) return std::unexpected(found.error());
  return {};
}

Status CheckWorktreePlace(const std::string& projectDir, const std::string& branchName) {
  if (auto ok = checkBranchArgument(branchName); !ok) return ok;
  const std::string path = WorktreeDir(projectDir, branchName);
  if (!fsx::ExistsNoFollow(path)) return {};
  auto found = existingWorktree(projectDir, path);
  if (!found) return std::unexpected(found.error());
  // Branches such as "a/b" and "a-b" share a folder: handing one the
  // other's worktree would have its agent commit on the wrong branch.
  constexpr std::string_view heads = "refs/heads/";
  if (text::StartsWith(found->branchRef, heads)) {
    const std::string other = found->branchRef.substr(heads.size());
    if (other != branchName) {
      return platform::Failf("worktree {}: dossier déjà pris par la branche {}, impossible d'y ouvrir {}", path,
                             platform::Quote(other), platform::Quote(branchName));
    }
  }
  return {};
}

namespace {

// `git worktree add`, the repository's lock being held by the caller.
[[nodiscard]] Status addWorktreeLocked(const std::string& projectDir, const std::string& folder,
                                       const std::string& branch, const std::string& newBranchBase) {
  Args args = newBranchBase.empty() ? Args{"worktree", "add", folder, branch}
                                    : Args{"worktree", "add", "-b", branch, folder, newBranchBase};
  auto added = proc::CombinedOutput(command(projectDir, args));
  if (!added.status) return platform::WrapOutput("worktree add", added.output, added.status.error());
  return {};
}

// A branch this repository knows neither as its own nor as origin's: one a
// colleague pushed after the last fetch (opened by name, not from the
// branches page, which fetches first). Only that branch is fetched.
[[nodiscard]] Status fetchUnknownBranch(const std::string& projectDir, const std::string& branch) {
  // Whatever git would take as it is (a local branch, a tag, a commit) is
  // left to `worktree add`.
  if (RefExists(projectDir, branch + "^{commit}") || RefExists(projectDir, "refs/remotes/origin/" + branch)) return {};
  // A pattern or an odd name would make the refspec fetch other branches.
  if (!succeeds(projectDir, {"check-ref-format", "refs/heads/" + branch}))
    return platform::Failf("nom de branche invalide : {}", platform::Quote(branch));
  auto fetch = command(projectDir, withCredentials({"fetch", "--no-tags", "origin",
                                                    "+refs/heads/" + branch + ":refs/remotes/origin/" + branch}));
  fetch.combine_output = true;
  auto fetched = proc::Run(withDeadline(fetch));
  if (fetched && fetched->Success()) return {};
  // Whether origin lacks the branch or could not be asked: git's exit
  // status tells (2: no such ref), whatever language its messages are in.
  auto ask =
      command(projectDir, withCredentials({"ls-remote", "--exit-code", "--heads", "origin", "refs/heads/" + branch}));
  ask.combine_output = true;
  auto asked = proc::Run(withDeadline(ask));
  if (asked && asked->exit_code == 2 && asked->term_signal == 0 && !asked->timed_out)
    return platform::Failf("la branche {} n'existe ni dans ce dépôt ni sur origin", branch);
  std::string why = fetched ? text::Trim(fetched->out) : fetched.error().message;
  if (why.empty() && fetched) why = fetched->Describe();
  return platform::Failf("la branche {} n'est pas dans ce dépôt et origin n'a pas pu être consulté : {}", branch, why);
}

}  // namespace

Result<std::string> EnsureWorktree(const std::string& projectDir, const std::string& branchName) {
  if (auto ok = checkBranchArgument(branchName); !ok) return std::unexpected(ok.error());
  std::string root = config::WorktreesDir(fsx::Base(projectDir));
  std::string path = WorktreeDir(projectDir, branchName);
  if (fsx::ExistsNoFollow(path)) {
    if (auto place = CheckWorktreePlace(projectDir, branchName); !place) return std::unexpected(place.error());
    return path;
  }
  if (auto known = fetchUnknownBranch(projectDir, branchName); !known) return std::unexpected(known.error());
  (void)fsx::MkdirAll(root, 0755);
  {
    auto lock = LockRepository(projectDir);
    if (!lock) return std::unexpected(lock.error());
    // Another launcher may have made it while this one waited: it serves
    // as any existing folder does.
    if (fsx::ExistsNoFollow(path)) {
      lock->Release();
      if (auto place = CheckWorktreePlace(projectDir, branchName); !place) return std::unexpected(place.error());
      return path;
    }
    if (auto added = addWorktreeLocked(projectDir, path, branchName, ""); !added) return std::unexpected(added.error());
  }
  LinkBranchesFolder(projectDir, root);
  return path;
}

bool RefExists(const std::string& projectDir, const std::string& ref) {
  return succeeds(projectDir, {"rev-parse", "--verify", "--quiet", ref});
}

std::optional<std::string> BranchStartRef(const std::string& projectDir) {
  return firstStartRef([&](const BaseRef& c) { return RefExists(projectDir, c.ref); });
}

Status AddWorktree(const std::string& projectDir, const std::string& folder, const std::string& branch,
                   const std::string& newBranchBase) {
  if (auto ok = checkBranchArgument(branch); !ok) return ok;
  auto lock = LockRepository(projectDir);
  if (!lock) return std::unexpected(lock.error());
  return addWorktreeLocked(projectDir, folder, branch, newBranchBase);
}

void LinkBranchesFolder(const std::string& projectDir, const std::string& worktreesRoot) {
  std::string link = fsx::Join({projectDir, "branches"});
  if (fsx::ExistsNoFollow(link)) return;
  std::string target = worktreesRoot.starts_with('/') ? worktreesRoot : realPath(worktreesRoot);
  (void)fsx::Symlink(target, link);
}

bool WriteWorkingDiff(const std::string& workDir, const std::vector<std::string>& leaveOut, int out) {
  auto untracked = output(workDir, {"ls-files", "--others", "--exclude-standard", "-z"});
  std::string paths;
  for (const auto& p : text::Split(untracked.value_or(""), std::string(1, '\0'))) {
    if (p.empty() || std::find(leaveOut.begin(), leaveOut.end(), p) != leaveOut.end()) continue;
    paths += p;
    paths.push_back('\0');
  }
  // New files show in the diff once marked "intent to add"; the mark is
  // taken back afterwards so the folder's index is left as found. Paths are
  // literal: a file named like a pathspec must not select others.
  auto pathspecCommand = [&](Args args) {
    args.insert(args.begin(), "--literal-pathspecs");
    args.push_back("--pathspec-from-file=-");
    args.push_back("--pathspec-file-nul");
    proc::Command c = command(workDir, args);
    c.input = paths;
    return c;
  };
  bool marked = !paths.empty() && succeeds(pathspecCommand({"add", "-N"}));
  Args diff = {"diff", "--binary", "HEAD", "--", "."};
  for (const auto& name : leaveOut) diff.push_back(":(top,exclude,literal)" + name);
  proc::Command c = command(workDir, diff);
  c.stdout_fd = out;
  bool whole = succeeds(c);
  if (marked) (void)proc::Run(pathspecCommand({"reset", "-q"}));
  return whole;
}

std::string CleanBranchName(const std::string& name) {
  std::string out;
  for (char32_t cp : text::Decode(name)) {
    auto lower = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
    if (lower == U' ' || lower == U'_') lower = U'-';
    if ((lower >= U'a' && lower <= U'z') || (lower >= U'0' && lower <= U'9') || lower == U'-' || lower == U'/')
      out.push_back(static_cast<char>(lower));
  }
  return out;
}

namespace {

// Runs git and gives its combined output trimmed; a failure carries that
// output as its text, since it is shown to the developer as git wrote it.
[[nodiscard]] Result<std::string> combined(proc::Command c) {
  auto r = proc::CombinedOutput(c);
  std::string out = text::Trim(r.output);
  if (!r.status) return platform::Fail(out.empty() ? r.status.error().message : out);
  return out;
}

[[nodiscard]] Result<std::string> inFolder(const std::string& folder, Args args) {
  args.insert(args.begin(), {"-C", folder});
  return combined(command("", args));
}

}  // namespace

Result<std::string> Clone(const std::string& address, const std::string& folder) {
  Args args = {"clone", "--progress"};
  args.insert(args.end(), kCredentialPrefix.begin(), kCredentialPrefix.end());
  args.insert(args.end(), {"--", address, folder});
  return combined(command("", args));
}

Result<std::string> RemoteURL(const std::string& folder, const std::string& remote) {
  return inFolder(folder, {"remote", "get-url", remote});
}

Status AddRemote(const std::string& folder, const std::string& name, const std::string& address) {
  auto r = inFolder(folder, {"remote", "add", name, address});
  if (!r) return std::unexpected(r.error());
  return {};
}

Status FetchRemote(const std::string& folder, const std::string& remote) {
  auto r = inFolder(folder, {"fetch", remote, "--prune"});
  if (!r) return std::unexpected(r.error());
  return {};
}

namespace {

// A folder whose .git is no repository would otherwise answer for a
// repository above it.
proc::Command inFolderOnly(const std::string& folder, const Args& args) {
  Args all = {"-C", folder};
  all.insert(all.end(), args.begin(), args.end());
  proc::Command c = command("", all);
  c.env.push_back("GIT_CEILING_DIRECTORIES=" + fsx::Dir(folder));
  return c;
}

}  // namespace

Result<std::string> ConfigGet(const std::string& folder, const std::string& key) {
  return combined(inFolderOnly(folder, {"config", "--local", "--get", key}));
}

bool IsRepository(const std::string& folder) { return succeeds(inFolderOnly(folder, {"rev-parse", "--git-dir"})); }

}  // namespace git
