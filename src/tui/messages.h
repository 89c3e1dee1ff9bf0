#pragma once
// Every event of the full-screen application that is not a key, a paste or
// a window size, named after what happened. A screen sends one by returning
// a command that yields it; the application model either acts on it (the
// first group) or passes it to the page being shown (the second group: the
// results of a screen's own commands). Messages are plain values: they carry
// copies, never references into a model, because they cross threads.
//
// A message is one value shared, read-only, by every copy of it. A big list
// (a history, a directory of workspaces, a repository's branches) rides in
// a std::shared_ptr to a value that is not const: its one reader moves the
// list out of it, and the loop copies no row.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/cli.h"
#include "automator/automator.h"
#include "config/config.h"
#include "gamification/gamification.h"
#include "git/git.h"
#include "launch/plan.h"
#include "library/library.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "tmux/active.h"
#include "machine/onboarding.h"
#include "tui/screen.h"

namespace tui {

// ---- Acted on by the application model --------------------------------------

// The 100 ms animation beat.
struct tickMsg {
  platform::TimePoint time;
};

// The conversation history, read after the first frame.
struct historyReadMsg {
  // Moved into the configuration by its one receiver.
  std::shared_ptr<config::SessionsFile> sessions;
};

// Identity screens.
struct userIdentifiedMsg {
  config::Account user;
};
struct goToUserSelectMsg {};

// First-run chain.
struct welcomeDoneMsg {};
// What the progress file held for a celebration after the welcome (taken
// from the file by the read), with the grade then.
struct celebrationReadMsg {
  std::optional<gamification::PendingCelebration> news;
  gamification::GradeInfo grade;
  RequestID request = 0;
};
struct tutorialDoneMsg {};
struct celebrationDoneMsg {};

// Home: Code for the projects, Automator for the workspaces.
struct modeChosenMsg {
  launch::Kind kind = launch::Kind::Code;
};

// Road to a session.
struct projectChosenMsg {
  std::string project;
  std::string dir;
};
struct branchChosenMsg {
  std::string branch;
  std::string workDir;
  bool askOnly = false;
};
struct goToBranchInputMsg {};
struct branchInputCancelMsg {};
struct cliChosenMsg {
  agent::CLI cli = agent::CLI::Claude;
};
// conversationID empty for a new conversation; branch may be empty; no cli
// keeps the one chosen on the agent screen.
struct conversationChosenMsg {
  bool resume = false;
  std::string conversationID;
  std::string branch;
  std::optional<agent::CLI> cli;
};
// The random part of a new conversation's id (config::DrawConversationIDPart),
// drawn off the loop.
struct conversationIDPartMsg {
  std::string part;
  RequestID request = 0;
};
// The launch is done: the application hands its session over (the plan's
// session name) and ends with it.
struct execTmuxMsg {
  launch::Plan plan;
};

// From the sessions screen and the projects list: where to go next.
enum class sessionAction {
  // Home, for a new project.
  New,
  Quit,
  Stats,
  Tools,
  Onboard,
  Previews,
  // The session named in the message.
  Reattach,
  // The list of active sessions.
  Sessions,
};
struct sessionChosenMsg {
  sessionAction action;
  std::string name;
};

// Leave the screen the way back; where it leads depends on the page.
struct goBackMsg {};

// Previews screen.
struct previewStopMsg {
  std::string subdomain;
};
// The configuration read afresh after a stop (none when it could not be
// read), or why the preview was not stopped.
struct previewStoppedMsg {
  std::shared_ptr<config::Config> cfg;
  std::optional<platform::Error> err;
};
struct previewsExitMsg {};

// kind: Code for a project, Automator for a workspace.
struct scheduledActionsMsg {
  std::string project;
  launch::Kind kind = launch::Kind::Code;
};
struct projectSkillsMsg {
  std::string project;
  bool automator = false;
};

// Automator workspaces.
struct automatorChosenMsg {
  std::string name;
  std::string dir;
};
struct automatorCreateMsg {};
struct automatorCreateCancelMsg {};

// One entry of the tool library, as the library reads it.
using toolItem = library::Tool;
struct toolDetailMsg {
  toolItem item;
};
struct toolDetailExitMsg {};
struct toolInstallMsg {};
struct toolRateMsg {
  toolItem item;
};
struct toolsExitMsg {};
struct archibaldArchivesMsg {};
struct archibaldExitMsg {};
// sessionID: an archived installer conversation.
struct archibaldResumeMsg {
  std::string sessionID;
};

// Onboarding: the logins that need the plain terminal, and the way out.
struct onboardRunClaudeLoginMsg {};
struct onboardRunCodexLoginMsg {};
struct onboardRunOpenCodeLoginMsg {};
struct onboardRunGHLoginMsg {};
struct onboardRunVercelLoginMsg {};
struct onboardingExitMsg {};
// Result of the SSH key generation, handed to the onboarding model whatever
// page is shown.
struct githubKeyGenMsg {
  std::string pubKey;
  // Success, or why there is no key.
  platform::Status status;
  RequestID request = 0;
};

struct statsExitMsg {};

// ---- Passed to the page being shown ------------------------------------------
// A background result carries the request it answers (see RequestID); the
// page drops one that answers another request, and ignores what it does not
// know.

// A repository's branches as the branches page groups them.
struct branchGroups {
  std::vector<git::BranchInfo> merged;
  std::vector<git::BranchInfo> mine;
  std::vector<git::BranchInfo> others;
  std::optional<git::BranchInfo> mainBr;
};
struct branchesLoadedMsg {
  // None when the branches could not be listed.
  std::shared_ptr<branchGroups> groups;
  platform::Status status;
  RequestID request = 0;
};
// A chosen branch's worktree is ready; the branches page that asked turns it
// into branchChosenMsg (a page left meanwhile drops it).
struct worktreeReadyMsg {
  std::string branch;
  std::string workDir;
  RequestID request = 0;
};
struct archiveDoneMsg {
  std::vector<std::string> archived;
  // Branches kept (a running agent, work in their worktree), with the reason.
  std::vector<std::pair<std::string, std::string>> kept;
  RequestID request = 0;
};
struct branchCreatedMsg {
  std::string branch;
  std::string workDir;
  // Success, or why the branch could not be created.
  platform::Status status;
  RequestID request = 0;
};
struct cloneDoneMsg {
  std::string name;
  bool hasClaudeMD = false;
  platform::Status status;
  RequestID request = 0;
};
struct createDoneMsg {
  std::string name;
  bool hasClaudeMD = false;
  platform::Status status;
  RequestID request = 0;
  // One line per teammate a successful creation could not add.
  std::vector<std::string> collaboratorNotices;
};
struct templateDetectedMsg {
  std::string ownerRepo;
  RequestID request = 0;
};
struct launchStepMsg {
  int step = 0;
  bool done = false;
  // Success, or the step's error.
  platform::Status status;
};
struct sessionsLoadedMsg {
  std::shared_ptr<std::vector<tmux::ActiveSession>> sessions;
  RequestID request = 0;
};
struct automatorLoadedMsg {
  // The workspaces, or why the automator root could not be read.
  platform::Result<std::shared_ptr<std::vector<automator::Workspace>>> workspaces;
  RequestID request = 0;
  // Why the records of some workspace folders could not be read.
  std::vector<std::string> unreadable = {};
};
struct automatorCreatedMsg {
  std::string name;
  std::string dir;
  platform::Status status;
  RequestID request = 0;
};

// One row of the onboarding checks: label and icon from the screen's table,
// the check's state and what it said.
struct onboardItem {
  std::string label;
  std::string icon;
  machine::CheckStatus status = machine::CheckStatus::Checking;
  std::string detail;
};
struct onboardCheckDoneMsg {
  std::vector<onboardItem> items;
  RequestID request = 0;
  // A real folder stands at ~/.claude: every developer's Claude Code login
  // is the same one.
  bool sharedClaudeDir = false;
};

}  // namespace tui
