#pragma once
// The driver of the `git` program for the branch workflow. Every project is a
// repository in config::ProjectsDir() whose own folder stays on the base
// branch ("main" or "master"); every other branch lives in its own worktree
// under the hidden folder "." + project + "-worktrees" beside it.
//
// Children run in the project folder with empty standard input and
// GIT_TERMINAL_PROMPT=0, so no run ever waits for a password.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/locks.h"

namespace git {

using platform::Result;
using platform::Status;

// One listed branch.
struct BranchInfo {
  // Short name (main, vasco/login); a remote-only branch without "origin/".
  std::string Name;
  // Commits of the branch that the local base branch does not have.
  int Ahead = 0;
  bool IsMerged = false;
  bool IsLocal = false;
  // Exists only as "origin/" + Name.
  bool IsRemote = false;
};

// `git fetch --all --prune` with a 5-second deadline (the whole process
// group, ssh included, is killed when it passes), then brings the local base
// branch forward to upstream/main, upstream/master, origin/main or
// origin/master (the first that exists). The move is fast-forward only, and
// when the project folder has that branch checked out its working tree is
// fast-forwarded with it, or left alone when it has local changes.
// Returns the fetch's failure; the base-branch move never fails it.
[[nodiscard]] Status FetchPrune(const std::string& projectDir);

// Local branches (with ahead count and merged flag), then origin's branches
// that have no local twin. Merged: reachable from origin/main (main without
// it) and not on that branch's first-parent history, where a branch made
// from the base and never worked on stays. Error: "git branch: {cause}" when
// the local listing fails.
[[nodiscard]] Result<std::vector<BranchInfo>> ListBranches(const std::string& projectDir);

// FetchPrune, then ListBranches, the refs read once for the base-branch step
// and the listing (again only when that step moved the base). The fetch's
// failure is not one: the list shows what the repository knows.
[[nodiscard]] Result<std::vector<BranchInfo>> FetchAndListBranches(const std::string& projectDir);

// Stable sort in place: userName + "/" branches first, then the others, each
// by name in byte order; the base branch last.
void SortBranches(std::vector<BranchInfo>& branches, const std::string& userName);
// Entries with IsMerged, base branch excluded, order kept.
std::vector<BranchInfo> MergedBranches(const std::vector<BranchInfo>& branches);
// Entries without IsMerged (remote-only included), base branch excluded, order kept.
std::vector<BranchInfo> ActiveBranches(const std::vector<BranchInfo>& branches);
// The first entry named "main" or "master" in the given list, or nullptr.
const BranchInfo* MainBranch(const std::vector<BranchInfo>& branches);

// Creates branchName from the remote base branch as fetched now (upstream's
// or origin's main or master; the local base branch when there is no remote
// one) and pushes it to origin; the project folder's checkout is not touched.
// git runs with exactly `env` (NAME=VALUE entries) plus GIT_TERMINAL_PROMPT=0.
// A repository without commits first gets a "main" branch with an empty
// "initial commit". An existing local branch that origin lacks (a creation
// cut short before its push) is pushed; one origin has is left as it is. A
// failed push removes a new local branch again, never an existing one.
// Errors: "prepare main: {output}: {cause}", "initial commit: {output}: {cause}",
// "no base branch: neither main nor master", "create branch: {output}: {cause}",
// "push: {output}: {cause}", LockRepository's.
[[nodiscard]] Status CreateBranchWithEnv(const std::string& projectDir, const std::string& branchName,
                                         const std::vector<std::string>& env);

// One uncommitted change of a worktree: a path `git status` lists.
struct WorktreeChange {
  std::string path;  // relative to the worktree
  bool untracked = false;
};
// Whether a change of the worktree folder is not work (a file the launcher
// itself writes there).
using OwnChange = std::function<bool(const std::string& worktree, const WorktreeChange& change)>;

// Every uncommitted change of the folder (untracked files included, ignored
// ones not). Error: "git status: {cause}".
[[nodiscard]] Result<std::vector<WorktreeChange>> UncommittedChanges(const std::string& folder);
// The file's committed content at HEAD; nullopt when HEAD has no such file.
std::optional<std::string> FileAtHead(const std::string& dir, const std::string& path);

// Removes the branch's worktree, its local branch and its origin branch.
// Uncommitted work is never discarded: a worktree with changes that `own`
// does not claim is kept, its branches are left alone, and the error says
// why, in the words the branches screen shows: "travail non commité dans le
// worktree : {paths}"; one with only owned changes is removed with force. A
// status git cannot give is "worktree illisible : {cause}", a removal git
// refuses "worktree non supprimé : {git's output}", a repository another
// writer keeps LockRepository's error. Other failures are ignored.
// `beforeRemoval`, when given, is asked just before the worktree goes: its
// error keeps everything and is returned.
[[nodiscard]] Status ArchiveBranch(const std::string& projectDir, const std::string& branchName,
                                   const OwnChange& own = {}, const std::function<Status()>& beforeRemoval = {});

// Whether what exists at `folder` may serve as one of the project's
// worktrees: a folder (no link) that git lists as a worktree of projectDir,
// not marked prunable, whose own .git file (a plain file, read without
// following a link) names the project's entry for that very folder.
// Errors: "worktree {folder} : un lien symbolique occupe cet emplacement, il
// n'est pas suivi", "worktree {folder} : ce n'est pas un dossier", "worktree
// {folder} : ce dossier n'est pas un worktree du projet {projectDir}",
// "worktree {folder} : ce dossier a remplacé le worktree du projet
// {projectDir}, il n'est pas utilisé", "worktree {folder} : son .git ne mène
// pas au worktree du projet {projectDir}, il n'est pas utilisé".
[[nodiscard]] Status CheckExistingWorktree(const std::string& projectDir, const std::string& folder);

// Whether the branch's worktree folder can serve it: nothing there yet, or a
// folder CheckExistingWorktree accepts (its error otherwise) that is not the
// project's worktree of another branch ("a/b" and "a-b" share a folder),
// refused with "worktree {folder}: dossier déjà pris par la branche {other},
// impossible d'y ouvrir {branch}". Asked before anything is made for the
// branch, so a refusal leaves nothing behind.
[[nodiscard]] Status CheckWorktreePlace(const std::string& projectDir, const std::string& branchName);

// The branch's worktree folder, created with `git worktree add` when nothing
// exists there yet. An existing folder is returned as found when
// CheckWorktreePlace accepts it (its error otherwise). A branch the
// repository knows neither locally nor as origin's (a colleague pushed it
// since the last fetch) is first fetched from origin; when origin lacks it
// too the error says so: "la branche {branch} n'existe ni dans ce dépôt ni
// sur origin", or "la branche {branch} n'est pas dans ce dépôt et origin n'a
// pas pu être consulté : {git's output}". The first creation also links
// projectDir/branches to the worktrees folder.
// Error: "worktree add: {output}: {cause}".
[[nodiscard]] Result<std::string> EnsureWorktree(const std::string& projectDir, const std::string& branchName);

// ---- Writes to a repository's shared files ------------------------------------

// The git steps that write what a repository's worktrees share (worktree
// entries, branches, .git/config and its upstream settings) take the
// repository's lock first: git refuses a second writer outright ("could not
// lock config file"), and launchers, the branches page, archives and
// scheduled runs of several processes write the same repository. Read-only
// calls, fetches and pushes take no lock. The lock is a flock on
// "kvx-writes.lock" in the repository's own git folder (the common one when
// the project folder is itself a worktree).
inline constexpr std::chrono::seconds kRepositoryWait{60};

// Takes the repository's lock, waiting at most `wait` for another writer.
// Errors: "dépôt {projectDir} occupé : une autre opération git y écrit
// depuis plus de {n} s, réessaie dans un instant" when the wait runs out,
// "verrou du dépôt {projectDir} : {cause}" when the lock cannot be taken.
[[nodiscard]] Result<platform::fsx::WaitedLock> LockRepository(const std::string& projectDir,
                                                               std::chrono::milliseconds wait = kRepositoryWait);

// ---- Automation worktrees and run diffs ---------------------------------------

// Whether `git rev-parse --verify` accepts the ref in projectDir.
bool RefExists(const std::string& projectDir, const std::string& ref);
// The ref a new branch starts from: the first that exists of upstream's main
// and master, origin's main and master, then the local main and master.
std::optional<std::string> BranchStartRef(const std::string& projectDir);
// `git worktree add folder branch` for an existing branch, or with a base
// `git worktree add -b branch folder base`, under the repository's lock.
// Errors: "worktree add: {output}: {cause}", LockRepository's.
[[nodiscard]] Status AddWorktree(const std::string& projectDir, const std::string& folder, const std::string& branch,
                                 const std::string& newBranchBase = "");
// Links projectDir/branches to the worktrees root unless something is there.
void LinkBranchesFolder(const std::string& projectDir, const std::string& worktreesRoot);
// Writes the work folder's changes against HEAD as a binary patch to the
// descriptor `out` as git produces it (a patch of any size costs no memory),
// new untracked files included (their paths go to git on standard input, so
// any number of them fits), without the top-level files named in `leaveOut`.
// Nothing is written when nothing changed. False when git could not give the
// whole patch (the folder is no repository): what `out` holds is then no patch.
bool WriteWorkingDiff(const std::string& workDir, const std::vector<std::string>& leaveOut, int out);

// Lower-cased, spaces and "_" as "-", then only a-z, 0-9, "-" and "/" kept.
std::string CleanBranchName(const std::string& name);

// config::ProjectsDir() / ("." + base name of projectDir + "-worktrees") /
// (branchName with "/" as "-").
std::string WorktreeDir(const std::string& projectDir, const std::string& branchName);

// Repository provisioning. Every call below runs git with "-C" and the given
// folder (clones in the caller's folder), empty standard input and
// GIT_TERMINAL_PROMPT=0. Failures carry git's own output, trimmed (or the
// exit description when git printed nothing).

// `git clone --progress -c credential.helper=... -- address folder`: the
// address can never be read as an option. No deadline: a large repository
// takes as long as it takes. Success gives git's output.
[[nodiscard]] Result<std::string> Clone(const std::string& address, const std::string& folder);

// The address of a remote as git uses it (`remote get-url`, which applies
// url.<base>.insteadOf).
[[nodiscard]] Result<std::string> RemoteURL(const std::string& folder, const std::string& remote);

// `remote add name address`.
[[nodiscard]] Status AddRemote(const std::string& folder, const std::string& name, const std::string& address);

// `fetch remote --prune`, without a deadline (it brings a whole history).
[[nodiscard]] Status FetchRemote(const std::string& folder, const std::string& remote);

// `config --local --get key` of the repository in the folder itself, never
// of one around it (discovery stops at the folder), with the value as
// written: url.<base>.insteadOf is not applied.
[[nodiscard]] Result<std::string> ConfigGet(const std::string& folder, const std::string& key);

// Whether git reads the folder itself as a repository, never one around it
// (discovery stops at the folder, as for ConfigGet).
bool IsRepository(const std::string& folder);

}  // namespace git
