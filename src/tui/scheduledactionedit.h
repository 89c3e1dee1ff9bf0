#pragma once
// The scheduled action editor: ten steps (name, schedule kind, hour, minute,
// the kind's value, agent, mode, prompt, params, confirmation) over a copy
// of one action. The schedule is never typed as cron text except in the
// advanced kind: the form keeps a kind and a few numbers, turned into cron
// text on save. It is the "edit" mode of the scheduled actions screen; the
// model's editor members live in scheduledactionedit.cpp.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "scheduled/scheduled.h"

namespace tui {

inline constexpr std::array<std::string_view, 6> scheduledKindOptions = {"daily",  "weekly",        "monthly",
                                                                         "hourly", "every_minutes", "advanced"};
inline constexpr std::array<std::string_view, 3> scheduledCLIOptions = {"codex", "claude", "opencode"};
inline constexpr std::array<std::string_view, 2> scheduledModeOptions = {"run", "interactive"};
inline constexpr int kScheduledEditSteps = 10;

struct scheduledEditState {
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
};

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

}  // namespace tui
