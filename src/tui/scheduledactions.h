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
#include "platform/error.h"
#include "scheduled/scheduled.h"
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
// The editor's save has been written, or why not.
struct scheduledSavedMsg {
  platform::Status status;
  RequestID request = 0;
};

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
  // "list", "detail" or "edit".
  std::string mode = "list";
  // The error of the last load, toggle or test.
  std::optional<platform::Error> err;
  // A test started from this page has not reported back yet.
  bool testing = false;
  std::string testMessage;
  scheduledEditState edit;
  RequestID request = 0;

  Cmd init() const { return loadActionsCmd(); }
  Cmd update(const Msg& msg);
  std::string view(int rainbowOffset, int width) const;

  Cmd loadActionsCmd() const;
  Cmd loadRunsCmd(const std::string& actionID) const;
  // Runs the action as stored now through the runner, off the loop.
  Cmd startTest(const scheduled::Action& action) const;
  Cmd toggleCmd(const scheduled::Action& action) const;

  // The editor (scheduledactionedit.cpp).
  void beginEdit(const scheduled::Action& action, bool existing);
  Cmd updateEdit(const Msg& msg);
  std::string viewEdit(int rainbowOffset, int width) const;
  // The action to save, or the first failing check.
  platform::Result<scheduled::Action> editedAction() const;
  platform::Result<std::string> editCron() const;
  void normalizeScheduleFields();
  // True when the step's value changed.
  bool adjustScheduleField(int delta);
  std::string editValue(int step) const;
  std::string scheduleValueLabel() const;

  std::string viewList(int rainbowOffset, int width) const;
  std::string viewDetail(int rainbowOffset, int width) const;

 private:
  Cmd updateList(const std::string& key);
  Cmd updateDetail(const std::string& key);
  Cmd test();
  Cmd save();
  const scheduled::Action* selected() const;
};

// In mode "list" with nothing loaded; the caller starts init() at once.
scheduledActionsModel newScheduledActions(ConfigPtr cfg, const config::Account& user, const std::string& project,
                                          const std::string& scope);

// ---- what the views are made of --------------------------------------------------

std::string renderScheduledActionRow(const scheduled::Action& action, int index, int cursor, int rainbowOffset,
                                     int width);
// "-" for a paused action, "cron invalide" for a cron that cannot be read,
// else the next start as the loop computes it, in local time.
std::string nextRunLabel(const scheduled::Action& action);
std::string statusText(const scheduled::Action& action);
std::string runStatusBadge(const std::string& status);
// An RFC 3339 time as local "01-02 15:04"; any other text unchanged.
std::string shortTime(const std::string& text);
std::string emptyDash(const std::string& text);
// The width of the prompt and editor boxes: ContentWidth - 8 within [28, max].
int scheduledBoxWidth(int width, int max);

// ---- tests running in this process --------------------------------------------

// Ends every test run of this process (their agents get SIGTERM, their runs
// close as "error" and release their locks) and refuses new ones; true when
// one was running. The application calls it when it ends, then waits for
// the background tasks within kScheduledTestStop.
bool stopScheduledTests();
// The runner gives an agent 10 s between SIGTERM and SIGKILL; the run then
// still writes its record.
inline constexpr std::chrono::milliseconds kScheduledTestStop{15000};

}  // namespace tui
