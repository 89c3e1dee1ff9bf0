#pragma once
// Titles of terminal windows and tmux windows, so a developer with many tabs
// can tell the launcher, logins and each agent session apart.
#include <string>

namespace terminal {

// Trimmed, C0 control characters removed, at most 80 characters ("…" marks a cut).
std::string CleanTitle(const std::string& title);
// Writes ESC ] 0 ; title BEL to standard output when it is a terminal;
// nothing for an empty title, nor into a file or a pipe.
void SetTitle(const std::string& title);
// The bytes SetTitle writes (empty when the cleaned title is empty).
std::string TitleSequence(const std::string& title);

std::string WorktreeName(const std::string& workDir, const std::string& project, const std::string& branch);
std::string AgentTitle(const std::string& workDir, const std::string& project, const std::string& branch,
                       const std::string& cli);
std::string AppTitle(const std::string& mode);
std::string WorktreeTitle(const std::string& workDir, const std::string& project, const std::string& branch,
                          const std::string& mode);
// "Codex", "OpenCode", or "Claude" for any other tool.
std::string AgentLabel(const std::string& cli);

}  // namespace terminal
