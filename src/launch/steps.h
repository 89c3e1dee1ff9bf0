#pragma once
// The launch steps as one table per kind of launch: five for code (worktree,
// npm install, preview site, context + tmux session, records), three for a
// question-and-answer session and three for an automator workspace. Each
// row's `run` blocks (the screen runs it off its loop) and works on a fresh
// read of the state files, saving through their locked read-modify-write, so
// a launch never drops what other launchers wrote meanwhile; what it changed
// of the shared files comes back in its Outcome. The rows that create the
// tmux session and, for a code branch other than the base, its worktree are
// fatal: without them there is nothing to attach to, or it runs elsewhere.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "launch/plan.h"
#include "platform/error.h"
#include "theme/grades.h"

namespace launch {

// What the screen knew when the step was built: stands in when a fresh
// read of the files fails or lacks the record.
struct Known {
  config::PreviewsFile previews;
  std::optional<config::Conversation> conversation;
};

// A line the developer is to read on the launch page before the attach.
struct Notice {
  // A warning: something the launch could not do although the agent starts.
  bool warning = false;
  std::string text;
};

struct Outcome {
  platform::Status status;
  std::vector<Notice> notices;
  // The previews as saved by the preview step.
  std::optional<config::PreviewsFile> previews;
  // The sessions as merged on disk by the records step.
  std::optional<config::SessionsFile> sessions;
};

struct Step {
  std::string label;
  bool fatal = false;
  // The rows of one table share what they hand on to each other.
  std::function<Outcome(const Plan&, const Known&)> run;
};

// The table of the plan's kind (labels name the plan's agent).
std::vector<Step> Steps(const Plan& plan);

// Creates the plan's tmux session running the session loop (started by tmux
// itself, without a shell), with the session settings of this process, then
// dresses it: window title (none when empty), scrolling, status bar and its
// saved texts, and the account it is opened for (none for an anonymous run).
// Only the creation can fail. The launch steps and the scheduled runs open
// their sessions here.
// Gives tmux's id of the session.
[[nodiscard]] platform::Result<std::string> OpenSession(const Plan& plan, const std::string& title,
                                                        const std::string& statusLeft, const std::string& statusRight);

// The left side of the session's status bar: the account's grade icon and
// label as `grades` has them.
std::string CodeStatusLeft(const theme::GradeTables& grades, const std::string& userName, const std::string& project,
                           const std::string& branch, const std::string& conversationTitle);
std::string AskOnlyStatusLeft(const theme::GradeTables& grades, const std::string& userName, const std::string& project,
                              const std::string& branch);
std::string AutomatorStatusLeft(const theme::GradeTables& grades, const std::string& userName,
                                const std::string& workspace, const std::string& conversationTitle);

}  // namespace launch
