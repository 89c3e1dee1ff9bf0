#pragma once
// The launch page: the rows of the plan's launch steps (see launch/steps.h).
// Each step is one command off the loop that answers with one
// launchStepMsg; the page records it and starts the next step, and after
// the last one waits 500 ms and sends execTmuxMsg with the plan. A
// failed fatal step (the worktree of a branch, the tmux session) stops the
// launch: the page stays on the failed row, shows its key bar, and "esc"
// sends goBackMsg so the application reopens the page before the launch.
//
// What a step changes of the shared files comes back in its answer and is
// applied to the application's configuration on the loop.
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "launch/plan.h"
#include "launch/steps.h"
#include "platform/error.h"
#include "tui/listwindow.h"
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
  // Shared, not copied: the history is handed to the page's configuration
  // once, on the interface thread, while the agent starts.
  std::shared_ptr<config::SessionsFile> sessions;
  // Lines for the developer, shown under the rows.
  std::vector<launch::Notice> notices;
  RequestID request = 0;
};

// A resumed conversation's record has been written before the launch (its
// steps start only then), or why it could not be.
struct resumeRecordedMsg {
  platform::Status status;
  RequestID request = 0;
};

// The pause between the last step and execTmuxMsg, and the longer one when
// the steps left lines for the developer to read first.
inline constexpr std::chrono::milliseconds kLaunchExecDelay{500};
inline constexpr std::chrono::milliseconds kLaunchNoticeDelay{3000};

struct launchingModel {
  // The application's configuration, updated on the loop from the steps' answers.
  ConfigPtr cfg;
  launch::Plan plan;
  std::vector<launch::Step> table;
  std::vector<launchStep> steps;
  // The step now running; stays on a failed fatal step.
  int currentStep = 0;
  // A fatal step failed: nothing more runs, "esc" leaves.
  bool stopped = false;
  // The resumed conversation's record could not be written: no step ran.
  std::optional<platform::Error> recordErr;
  // What the steps had to tell, in the order they told it.
  std::vector<launch::Notice> notices;
  // What the steps' answers carry; an answer to another launch is dropped.
  RequestID request = 0;
  // The room the application hands the page: on a short terminal the
  // notices give way to the steps, each keeping its first line, and the
  // lines left out are counted.
  pageRoom room;

  Cmd init() const;
  void resize(const pageRoom& r) { room = r; }
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;

  // The command of one step; none for an index with no step.
  Cmd runStep(int step) const;
  // Instead of init() for a resumed conversation: writes `sessions` (the
  // record as resumed) first; the steps start once it is written, and a
  // failed write stops the launch before them.
  Cmd recordThenRun(config::SessionsFile sessions) const;
};

// The launch page of a plan.
launchingModel newLaunching(ConfigPtr cfg, launch::Plan plan);

// ---- The progress display -------------------------------------------------

extern const std::array<std::string_view, 12> launchFunMessages;
extern const std::array<std::string_view, 8> launchDoneEmojis;

// One line of scattered coloured stars: two blanks and width - 4 cells
// (a width of 0 or less counts as 60).
std::string launchStarField(int offset, int width);
// "  ╠" + barWidth cells + "╣ N%" (a barWidth of 0 or less counts as 40).
std::string launchProgressBar(int done, int total, int barWidth, int offset);

}  // namespace tui
