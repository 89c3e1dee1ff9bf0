#pragma once
// The executable's own operations: flags and mode dispatch, the launcher's
// debug log, pending actions with the restart of the launcher, the tool
// installer session, and the session loop that runs inside every agent tmux
// session. They live in kvx::main because the global name main belongs to the
// program's entry function.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "launch/plan.h"
#include "platform/flags.h"
#include "tui/options.h"

namespace kvx::main {

// Every flag of the program, declared on one flag set.
struct Flags {
  bool sessionLoop = false;
  bool scheduledActionsLoop = false;
  platform::flags::Duration scheduledActionsInterval{};
  bool terminalTransferServer = false;
  std::string terminalTransferAddr;
  bool onboard = false;
  std::string user, project, branch, workdir;
  bool askOnly = false;
  bool automator = false;
  std::string cli;
  bool initialResume = false;
  std::string conversationID;
  std::string conversationTitle;
  std::string scheduledAction;
  // The session the previous launcher chose, which ended before its attach
  // (the launcher's restart).
  std::string sessionEnded;
  // The project's base skills as a JSON list (session-loop); empty: none handed over.
  std::string baseSkills;
};
void DeclareFlags(platform::flags::FlagSet& fs, Flags& f);

std::string envDefault(const std::string& name, const std::string& fallback);

// Outside effects of the entry point, replaceable in tests.
struct Hooks {
  // Runs the full-screen application and gives its result (none when it
  // ended without one); an error when the run itself failed.
  std::function<platform::Result<std::optional<tui::Outcome>>(config::Config&, const tui::Options&)> runApp;
  // Attaches to (or switches the client to) a tmux session.
  std::function<platform::Status(const std::string& sessionName)> attach;
  // Whether a tmux session is still there (a session chosen may end before
  // the attach); none: taken as there.
  std::function<bool(const std::string& sessionName)> sessionExists;
};
Hooks DefaultHooks();

// The whole program: returns the exit status.
int Main(const std::vector<std::string>& args, const Hooks& hooks);

// The scheduled-actions service; returns the exit status.
int runScheduledActionsLoop(platform::flags::Duration interval);

// Pending actions (see tui/pendingactions.h): runs the action on the plain
// terminal, then starts the launcher again.
void runPendingAction(const tui::RunPending& pending);
// `env`: entries added to the process's environment for the command.
void runInteractiveCmd(const std::string& name, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {});
void restartKVX(const std::vector<std::string>& extraArgs);
void runArchibald(const std::string& sessionID, const std::vector<std::string>& env = {});
std::string archibaldPrompt();

// ---- Session loop ----------------------------------------------------------

// The plan as the session-loop command carries it (the account by name only;
// a scheduled action by its id alone, read from the registry at each pass).
launch::Plan sessionLoopPlan(const Flags& f);
int runSessionLoop(launch::Plan plan);
// An account name becomes a folder under HOME: refuse what would leave it.
bool validAccountName(const std::string& name);
// Both return the shared commands not linked because the developer has an own
// file (or link) of that name, which is kept.
std::vector<std::string> switchCredentials(const std::string& accountName);
std::vector<std::string> ensureSharedCommands(const std::string& claudeDir);
void switchGitHubAccount(const config::Account& account);
// The menu shown when the agent has ended, and the developer's answer:
// 1 new conversation, 2 resume, 3 another account, 4 another branch; 5, an
// empty answer or the end of the input quit; any other answer is asked again.
enum class MenuChoice { New, Resume, Switch, Change, Quit };
MenuChoice postSessionMenu(const std::string& project, const std::string& branch, const std::string& title,
                           const config::Config& cfg, const config::Account& current, std::istream& in,
                           std::ostream& out);
std::optional<config::Account> pickOtherUser(const config::Config& cfg, const std::string& currentName,
                                             std::istream& in, std::ostream& out);
// The line shown before the menu when the agent could not start or ended in
// error, naming the program and the reason; empty after a clean run.
std::string agentFailureLine(const std::string& program, const std::string& workdir, const platform::Status& run);

}  // namespace kvx::main
