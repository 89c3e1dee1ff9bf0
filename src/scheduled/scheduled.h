#pragma once
// Scheduled actions: agent jobs that run by themselves on a cron schedule,
// in a worktree of their own inside a project (scope "code") or in an
// automator workspace (scope "automator"), unattended with their output and
// diff kept (mode "run") or typed into a tmux session (mode "interactive").
//
// The registry (scheduled-actions.json) and the run log
// (scheduled-action-runs.jsonl) live in config::ConfigDir(). The loop service
// and every launcher share them: each change of the registry is a locked
// read-modify-write of a fresh read, saved through an atomic replace, and
// each run-log line is appended with one write.
//
// What the actions screen needs is here as plain functions: load and save
// actions, runs of an action, presets to and from cron text, their French
// wording, the next run, and running one action now (runner.h).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/json_kept.h"

namespace scheduled {

using platform::Result;
using platform::Status;
using platform::TimePoint;

inline constexpr std::string_view kScopeCode = "code";
inline constexpr std::string_view kScopeAutomator = "automator";
inline constexpr std::string_view kModeRun = "run";
inline constexpr std::string_view kModeInteractive = "interactive";
inline constexpr std::string_view kStatusRunning = "running";  // in memory only, never stored
inline constexpr std::string_view kStatusSuccess = "success";
inline constexpr std::string_view kStatusError = "error";
inline constexpr std::string_view kStatusSkippedOverlap = "skipped_overlap";

struct Action {
  std::string id;
  std::string name;
  bool enabled = false;
  std::string scope;
  std::string project;
  std::string cron;
  std::string cli;  // as stored; agent::ParseCLI reads it
  std::string mode;
  std::string prompt;
  std::string params;  // raw JSON text; empty when none
  std::string created_by;
  std::string created_at;
  std::string updated_at;
  std::string last_run_at;
  std::string last_status;
  std::string last_error;
  std::string last_workdir;
  std::string last_session;
  platform::json::KeptKeys kept;  // keys this version does not know

  // The first failing rule, as a French message.
  [[nodiscard]] Status Validate() const;
  // The first occurrence strictly after `after` (fields read in UTC unless
  // the text names its own zone); none when there is no occurrence within
  // five years. The error is the cron parser's.
  [[nodiscard]] Result<std::optional<TimePoint>> NextRun(TimePoint after) const;
  // Short lower-case name for branches, folders and tmux sessions.
  std::string Slug() const;
};

struct Registry {
  int64_t version = 1;
  std::vector<Action> actions;
  platform::json::KeptKeys kept;
};

struct RunRecord {
  std::string run_id;
  std::string action_id;
  std::string action_name;
  std::string project;
  std::string scope;
  std::string cli;
  std::string mode;
  std::string status;
  std::string started_at;
  std::string finished_at;
  int64_t duration_ms = 0;
  std::string workdir;
  std::string session_name;
  std::string output_path;
  std::string diff_path;
  int exit_code = 0;
  std::string error;
};

// ---- Actions and the registry ----------------------------------------------

// A new, disabled action (not stored): cron "0 9 * * *", cli "codex", mode "run".
Action NewAction(const std::string& name, const std::string& scope, const std::string& project,
                 const std::string& createdBy);

// Actions sorted by updated_at, newest first. A missing file is an empty
// registry; an unreadable or malformed one is an error naming the file, and
// no operation writes over it. Malformed includes valid JSON of another
// shape ("actions" not a list, an action that is not an object, a known key
// holding another type): read as empty, it would be saved back as such.
// Keys this version does not know are kept, in place, through every save.
[[nodiscard]] Result<Registry> LoadRegistry();
// Writes the registry whole (under the registry lock), unless the file on
// disk is malformed: what it holds would be lost.
[[nodiscard]] Status SaveRegistry(Registry registry);
// Actions of exactly this scope and project, newest updated first.
[[nodiscard]] Result<std::vector<Action>> ActionsFor(const std::string& scope, const std::string& project);
// "action \"ID\" introuvable" when no action has the id.
[[nodiscard]] Result<Action> FindAction(const std::string& id);
// Stores the action (replacing the one with its id, whose created_at it
// keeps, or added at the end); stamps updated_at. Does not validate.
[[nodiscard]] Status UpsertAction(Action action);
[[nodiscard]] Status SetActionEnabled(const std::string& id, bool enabled);
// An edited action saved over the stored one with its id, read afresh under
// the lock: only what an editor changes (name, cron, cli, mode, prompt,
// params, and created_by while the stored one is empty) is taken, so a pause
// or a run recorded while the editor was open is kept. Stamps updated_at;
// "action \"ID\" introuvable" when no action has the id.
[[nodiscard]] Status SaveEditedAction(const Action& edited);
// Copies a finished run's outcome into the stored action; an unknown id is no error.
[[nodiscard]] Status UpdateActionAfterRun(const Action& action, const RunRecord& run);

// Appends one line to the run log; an error when the line is not there (a
// log that is no regular file, a link, a FIFO, or one that is full).
[[nodiscard]] Status AppendRun(const RunRecord& run);
// The runs of one action (all with an empty id), newest start first, at
// most `limit` (all when limit <= 0), read back from the log's end until no
// older line can be among them: within its newest 64 MiB while they hold
// `limit` runs, else on back to its start (a block and a line held at a time,
// however long the log); all runs come from the newest 64 MiB only. A log
// that is a link or no regular file is an error.
[[nodiscard]] Result<std::vector<RunRecord>> RecentRuns(const std::string& actionID, int limit);

// Enabled actions whose next occurrence after their last run (else their
// creation) is not later than `at`, in registry order.
[[nodiscard]] Result<std::vector<Action>> DueActions(TimePoint at);
// The due rule of one action (exposed for the screen and tests).
bool IsDue(const Action& action, TimePoint at);

// ---- Presets and wording ------------------------------------------------------

struct SchedulePreset {
  std::string Kind;  // "daily", "weekly", "monthly", "hourly", "every_minutes", "advanced"
  int Hour = 9;
  int Minute = 0;
  int Weekday = 1;
  int MonthDay = 1;
  int EveryMinutes = 15;
  std::string Cron;

  // The canonical cron text, or a French message for a value out of range.
  [[nodiscard]] Result<std::string> ToCron() const;
  bool operator==(const SchedulePreset&) const = default;
};

SchedulePreset DefaultSchedulePreset();
// Recognises the guided shapes; anything else is "advanced". Never fails.
SchedulePreset PresetFromCron(std::string_view cron);
// French sentence describing a cron text.
std::string HumanCron(std::string_view cron);
std::string WeekdayLabel(int day);
std::string ScheduleKindLabel(std::string_view kind);
// The next run of an action as shown to people: "-" when it has none
// (paused actions included), else the local time "2006-01-02 15:04".
std::string NextRunLabel(const Action& action, TimePoint now);
// NextRunLabel at `now`, and the first instant after `now` at which it may
// read otherwise (TimePoint::max() when only a change of the action can
// change it): a list shows the label again only once that instant is past.
struct NextRunShown {
  std::string label;
  TimePoint until;
};
NextRunShown NextRunLabelUntil(const Action& action, TimePoint now);
// A name or an error text made fit for one log line: line breaks become
// " / ", tabs spaces, other control characters (escape sequences included)
// and bytes that are not UTF-8 cannot reach the log.
std::string LogText(std::string_view text);

// ---- Internal, exposed for tests ------------------------------------------------

std::string nowString();
std::string newID();
std::string slug(std::string_view name, std::string_view fallback);
[[nodiscard]] Status validateTime(int hour, int minute);
std::string encodeRegistry(const Registry& registry);
[[nodiscard]] Result<Registry> decodeRegistry(std::string_view text);
std::string encodeRun(const RunRecord& run);
[[nodiscard]] Result<RunRecord> decodeRun(std::string_view line);

}  // namespace scheduled
