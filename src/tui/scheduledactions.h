#pragma once
// The scheduled actions of one project (scope "code") or automator workspace
// (scope "automator"): the list, the detail of one action with its recent
// runs, pause and activation, a test run, and the ten-step editor
// (scheduledactionedit.h). Nothing is kept on disk by the screen: every list
// comes from the registry and run log, every change goes through the
// scheduled module, and each of those is a command answering with one
// message that carries the screen's request. init() is the first load.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "scheduled/scheduled.h"
#include "tui/listwindow.h"
#include "tui/messages.h"
#include "tui/scheduledactionedit.h"
#include "tui/screen.h"

namespace tui {

// ---- results of the screen's commands ----------------------------------------

// The actions of the scope and project (empty when err is set), after a
// load or a pause/activation (err then holds the toggle's error first).
struct scheduledActionsLoadedMsg {
  std::vector<scheduled::Action> actions;
  std::optional<platform::Error> err;
  RequestID request = 0;
  // When the load was made: the next starts are counted from it until the
  // next tick. A message without one leaves the screen's time as it is.
  platform::TimePoint now{};
};
struct scheduledRunsLoadedMsg {
  std::vector<scheduled::RunRecord> runs;
  std::optional<platform::Error> err;
  RequestID request = 0;
};
// A test has ended. actionID names the tested action even when the run
// failed before its record was opened (record then empty).
struct scheduledRunDoneMsg {
  scheduled::RunRecord record;
  std::optional<platform::Error> err;
  std::string actionID;
  RequestID request = 0;
};
// A new action for the editor, made off the loop: its id is drawn and its
// creation stamped there.
struct scheduledNewActionMsg {
  scheduled::Action action;
  RequestID request = 0;
};

// What the scheduled actions screen shows: the list, one action's detail, or
// the editor.
enum class scheduledMode { List, Detail, Edit };

struct scheduledActionsModel {
  ConfigPtr cfg;
  config::Account currentUser;
  std::string project;
  // "code" or "automator".
  std::string scope;
  // Registry order: most recently updated first.
  std::vector<scheduled::Action> actions;
  // The recent runs last loaded for the detail view (at most 6).
  std::vector<scheduled::RunRecord> runs;
  int cursor = 0;
  scheduledMode mode = scheduledMode::List;
  // The time the next starts are counted from: the last load's, then each
  // tick's (the application forwards the tick to this page).
  platform::TimePoint now{};
  // The error of the last load, toggle or test.
  std::optional<platform::Error> err;
  // The last test's error: the reloads after it would otherwise clear its
  // cause while "Test en erreur" stays. Kept until the next test.
  std::optional<platform::Error> testErr;
  // A test started from this page has not reported back yet.
  bool testing = false;
  std::string testMessage;
  scheduledEditModel edit;
  RequestID request = 0;
  // Handed by the application: the actions that do not fit it scroll with
  // the cursor, and a detail's lines under its title (its runs last) with
  // "up" and "down".
  pageRoom room;
  listWindow window;
  listWindow detailWindow;
  // The next start's label of each row shown, worked out in update for the
  // schedule it was worked out from and kept while it reads the same
  // (scheduled::NextRunLabelUntil), by index in `actions`.
  struct nextLabel {
    std::string cron;
    bool enabled = false;
    scheduled::NextRunShown next;
    platform::TimePoint since{};
    bool built = false;
    // Still what `action` reads at `now` (a clock set back may show an
    // earlier start: the label is looked at again).
    bool holds(const scheduled::Action& action, platform::TimePoint now) const {
      return built && cron == action.cron && enabled == action.enabled && now >= since && now < next.until;
    }
  };
  std::vector<nextLabel> nextLabels;

  Cmd init() const { return loadActionsCmd(); }
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;
  void resize(const pageRoom& r);

  Cmd loadActionsCmd() const;
  Cmd loadRunsCmd(const std::string& actionID) const;
  // Runs the action as stored now through the runner, off the loop.
  Cmd startTest(const scheduled::Action& action) const;
  Cmd toggleCmd(const scheduled::Action& action) const;
  Cmd newActionCmd() const;

  // The editor over `action`, shown in place of the list or detail.
  void beginEdit(const scheduled::Action& action, bool existing);

  std::string viewList(int rainbowOffset, int width) const;
  std::string viewDetail(int rainbowOffset, int width) const;

 private:
  Cmd handle(const Msg& msg);
  // The parts of the list and of the detail around their rows.
  std::string listHead(int rainbowOffset, int width) const;
  std::string detailTitle(const scheduled::Action& a, int rainbowOffset) const;
  // The detail's lines under its title, each with its line break: the
  // action's settings, its last error, its prompt, then its runs.
  std::vector<std::string> detailBody(const scheduled::Action& a, int rainbowOffset, int width) const;
  // The detail as drawn in the page's room: its title, body and keys, and
  // the lines left to the body. On a terminal too short for more than one
  // line of the body the blank lines that space them out go, so that lines
  // of the body still show.
  struct detailParts {
    std::string title;
    std::vector<std::string> body;
    std::string keys;
    int lines = 0;
  };
  detailParts detailFit(const scheduled::Action& a, int rainbowOffset, int width) const;
  void scrollDetail(int delta);
  // Row i's next start at `now`: the label kept for it while it holds.
  std::string nextRunOf(size_t i) const;
  void refit();
  void keepNextLabels();
  Cmd updateList(const std::string& key);
  Cmd updateDetail(const std::string& key);
  Cmd test();
  // Hands the editor a message, and takes the page back when it ends.
  Cmd updateEdit(const Msg& msg);
  const scheduled::Action* selected() const;
};

// Showing the list, with nothing loaded; the caller starts init() at once.
scheduledActionsModel newScheduledActions(ConfigPtr cfg, const config::Account& user, const std::string& project,
                                          const std::string& scope);

// ---- what the views are made of --------------------------------------------------

// `nextRun` is the next start's label (scheduled::NextRunLabelUntil), worked
// out once a row is built and kept while it holds.
std::string renderScheduledActionRow(const scheduled::Action& action, const std::string& nextRun, int index, int cursor,
                                     int rainbowOffset, int width);
std::string statusText(const scheduled::Action& action);
std::string runStatusBadge(const std::string& status);
// An RFC 3339 time as local "01-02 15:04"; any other text unchanged.
std::string shortTime(const std::string& text);
std::string emptyDash(const std::string& text);

}  // namespace tui
