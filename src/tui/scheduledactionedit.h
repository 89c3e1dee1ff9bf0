#pragma once
// The scheduled action editor: ten steps (name, schedule kind, hour, minute,
// the kind's value, agent, mode, prompt, params, confirmation) over a copy
// of one action. The schedule is never typed as cron text except in the
// advanced kind: the form keeps a kind and a few numbers, turned into cron
// text on save. It is the "edit" mode of the scheduled actions screen: the
// list holds it while it runs, hands it the keys and its save's answer, and
// takes the page back when it tells it it is over.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "scheduled/scheduled.h"
#include "tui/screen.h"

namespace tui {

inline constexpr std::array<std::string_view, 6> scheduledKindOptions = {"daily",  "weekly",        "monthly",
                                                                         "hourly", "every_minutes", "advanced"};
inline constexpr std::array<std::string_view, 3> scheduledCLIOptions = {"codex", "claude", "opencode"};
inline constexpr std::array<std::string_view, 2> scheduledModeOptions = {"run", "interactive"};
inline constexpr int kScheduledEditSteps = 10;

// The editor's save has been written, or why not.
struct scheduledSavedMsg {
  platform::Status status;
  RequestID request = 0;
};

// How the editor ends: left without saving, or saved.
enum class scheduledEditEnd { cancelled, saved };

struct scheduledEditModel {
  // The copy being edited; what the form does not show passes through.
  scheduled::Action action;
  // An action from the registry (else a new one).
  bool existing = false;
  int step = 0;
  // 0 name, 1 hour, 2 minute, 3 schedule value, 4 prompt, 5 params.
  std::vector<std::string> fields;
  int scheduleIdx = 0;
  int cliIdx = 0;
  int modeIdx = 0;
  // The last save's error, shown under the form.
  std::optional<platform::Error> err;
  // The save is being written: keys wait for its answer.
  bool saving = false;
  // The list's: shown in the title, stamped on a new action as its author,
  // carried by the save's answer.
  std::string project;
  std::string createdBy;
  RequestID request = 0;

  // `ended` is set when the editor is over: "esc", or its save written. A
  // save that failed keeps the form open with its cause.
  Cmd update(const Msg& msg, std::optional<scheduledEditEnd>& ended);
  std::string view(int rainbowOffset, int width) const;

  // The action to save, or the first failing check.
  [[nodiscard]] platform::Result<scheduled::Action> editedAction() const;
  [[nodiscard]] platform::Result<std::string> editCron() const;
  void normalizeScheduleFields();
  // True when the step's value changed.
  bool adjustScheduleField(int delta);
  // The value shown in the box of step `row`.
  std::string editValue(int row) const;
  std::string scheduleValueLabel() const;

  std::string kind() const;
  bool usesTime() const;
  bool usesScheduleValue() const;
  // The field of a step, -1 for the steps without one (1, 5, 6, 9).
  static int stepFieldIndex(int step);
  // Whether the current step types this byte.
  bool acceptsRune(char c) const;
  // The step-4 text: the value, weekly as its weekday's name.
  std::string scheduleValue() const;
  const std::string& field(int i) const;

 private:
  Cmd updateKeys(const Msg& msg, std::optional<scheduledEditEnd>& ended);
  Cmd save();
};

// The editor over a copy of `action`, its fields read from it.
scheduledEditModel newScheduledEdit(const scheduled::Action& action, bool existing, std::string project,
                                    std::string createdBy, RequestID request);

std::vector<std::string> scheduleKindLabels();
// The values in order, the selected one in brackets, joined by two blanks.
std::string segmentedValue(const std::vector<std::string>& values, int selected);
std::string scheduleValueFromPreset(const scheduled::SchedulePreset& preset);
// The trimmed text as a decimal integer; "<label> manquant" when empty,
// "<label> invalide" when it is not one.
[[nodiscard]] platform::Result<int> parseEditInt(std::string_view text, std::string_view label);
// The field's number, or the fallback when it is empty or not a number.
int editIntOr(std::string_view text, int fallback);
// A value below lo becomes hi, one above hi becomes lo.
int wrapInt(int value, int lo, int hi);
// The width of the prompt and editor boxes: ContentWidth - 8 within [28, max].
int scheduledBoxWidth(int width, int max);

}  // namespace tui
