#pragma once
// Archiving a merged branch. Every launch writes its own files into the
// branch's worktree (the context block in CLAUDE.md or AGENTS.md, the preview
// block in .env.local); those are not work, so they never keep a worktree
// that is otherwise clean. Anything else uncommitted keeps it.
#include <string>
#include <vector>

#include "git/git.h"
#include "platform/error.h"

namespace launch {

// Whether a change of the worktree of `project` is only what the launcher
// writes there: CLAUDE.md, AGENTS.md or .env.local at the top of the folder
// that, without their managed blocks, are what was committed (a tracked
// file) or hold nothing the launcher did not write (an untracked one).
bool IsLauncherChange(const std::string& project, const std::string& worktree, const git::WorktreeChange& change);

// The sessions among `sessions` that the launcher names after this branch
// of the project: for any agent tool, with or without a conversation, and
// the question-and-answer one.
std::vector<std::string> BranchSessions(const std::string& project, const std::string& branch,
                                        const std::vector<std::string>& sessions);

// git::ArchiveBranch with the launcher's own files not counted as work. A
// branch with a live tmux session of the launcher is someone's running
// agent: it is left alone, with the error "session active : {names}"; the
// sessions are looked at again just before the worktree is removed.
[[nodiscard]] platform::Status ArchiveBranch(const std::string& projectDir, const std::string& branchName);

}  // namespace launch
