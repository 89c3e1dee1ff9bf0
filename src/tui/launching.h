#pragma once
// The launch sequence: a code branch (five steps), a question-and-answer
// session on a branch (three) or an automator workspace (three). Each step is
// one command off the loop that answers with one launchStepMsg; the model
// records it and starts the next step, and after the last one waits 500 ms
// and sends execTmuxMsg with the session name. Only the step that creates the
// tmux session stops the launch when it fails; then the page stays on the
// failed row and handles no key (ctrl+c, handled by the application, is the
// way out).
//
// The steps work on a fresh read of the state files and save through their
// locked read-modify-write, so a launch never drops what other launchers
// wrote meanwhile; what they change of the application's configuration
// comes back in the step's answer and is applied on the loop.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cli.h"
#include "config/config.h"
#include "platform/error.h"
#include "tui/messages.h"
#include "tui/screen.h"

namespace tui {

// One row of the launch.
struct launchStep {
  std::string label;
  // Finished; also set for a step whose error did not stop the launch.
  bool done = false;
  std::optional<platform::Error> err;
};

// A step's answer with what it changed of the configuration: the previews
// as on disk after the preview step, the sessions as merged on disk after
// the records step. Applied to the application's configuration, then handled
// as `result`.
struct launchStepOutcomeMsg {
  launchStepMsg result;
  std::optional<config::PreviewsFile> previews;
  std::optional<config::SessionsFile> sessions;
};

// The pause between the last step and execTmuxMsg.
inline constexpr std::chrono::milliseconds kLaunchExecDelay{500};

struct launchingModel {
  static constexpr bool built = true;

  // The application's configuration, updated on the loop from the steps' answers.
  ConfigPtr cfg;
  config::Account currentUser;
  // Project name, or automator workspace name.
  std::string project;
  // The repository folder; the workspace folder for an automator launch.
  std::string projectDir;
  // "automator" for an automator launch.
  std::string branch;
  // Where the agent works; kept even when the worktree step fails.
  std::string workDir;
  std::string color;
  bool resume = false;
  bool askOnly = false;
  bool automator = false;
  // Never empty: "claude" when the caller gave none.
  agent::CLI cli;
  // Empty for ask-only.
  std::string conversationID;
  std::string conversationTitle;
  std::vector<launchStep> steps;
  // The step now running; stays on a failed fatal step.
  int currentStep = 0;
  std::string sessionName;

  Cmd init() const;
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;

  // The command of one step; none for an index with no step.
  Cmd runStep(int step) const;
  Cmd runStepCode(int step) const;
  Cmd runStepAskOnly(int step) const;
  Cmd runStepAutomator(int step) const;
  // The step that creates the tmux session: its failure ends the launch.
  bool fatalStep(int step) const;
};

launchingModel newLaunching(ConfigPtr cfg, const config::Account& user, const std::string& project,
                            const std::string& projectDir, const std::string& branch, const std::string& workDir,
                            const std::string& color, bool resume, const agent::CLI& cli,
                            const std::string& conversationID, const std::string& conversationTitle);
launchingModel newLaunchingAskOnly(ConfigPtr cfg, const config::Account& user, const std::string& project,
                                   const std::string& projectDir, const std::string& branch, const std::string& workDir,
                                   const std::string& color);
launchingModel newLaunchingAutomator(ConfigPtr cfg, const config::Account& user, const std::string& project,
                                     const std::string& workDir, const std::string& color, bool resume,
                                     const agent::CLI& cli, const std::string& conversationID,
                                     const std::string& conversationTitle);

// ---- The progress display -------------------------------------------------

extern const std::array<std::string_view, 12> launchFunMessages;
extern const std::array<std::string_view, 8> launchDoneEmojis;

// One line of scattered coloured stars: two blanks and width - 4 cells
// (a width of 0 or less counts as 60).
std::string launchStarField(int offset, int width);
// "  ╠" + barWidth cells + "╣ N%" (a barWidth of 0 or less counts as 40).
std::string launchProgressBar(int done, int total, int barWidth, int offset);

// ---- Status bar texts (exposed for tests) -----------------------------------

std::string codeStatusLeft(const std::string& userName, const std::string& project, const std::string& branch,
                           const std::string& conversationTitle);
std::string askOnlyStatusLeft(const std::string& userName, const std::string& project, const std::string& branch);
std::string automatorStatusLeft(const std::string& userName, const std::string& workspace,
                                const std::string& conversationTitle);

}  // namespace tui
