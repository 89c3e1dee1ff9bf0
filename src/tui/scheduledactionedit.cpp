/*
 * The form that edits one scheduled action walks ten steps, holding the edits in six text fields
 * and three option indexes. fields[0] to fields[5] are the name, the hour, the minute, the
 * schedule value, the prompt and the params. Keys move between steps, left and right change a
 * choice or step a number, and typed characters go into the current step's field. "enter" on the
 * last step builds the action, with a cron made from the preset, and stores it off the loop.
 * scheduledSavedMsg with the same request ends the form or shows the error. kind() decides which
 * fields matter and how they are checked, and normalizeScheduleFields refits the schedule value
 * whenever the kind changes.
 */
#include "tui/scheduledactionedit.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/json.h"
#include "platform/term/render.h"
#include "platform/term/term.h"
#include "platform/text.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/textfield.h"

namespace tui {

namespace term = platform::term;
namespace text = platform::text;

namespace {

// Step 4 has no fixed label: the view asks scheduleValueLabel for the current kind's.
constexpr std::array<std::string_view, kScheduledEditSteps> kStepLabels = {
    "Nom", "Périodicité", "Heure", "Minute", "", "Agent", "Mode", "Prompt", "Params JSON", "Confirmer"};

// Fallbacks of the numbers: the default preset's values.
constexpr int kDefaultHour = 9;
constexpr int kDefaultMinute = 0;
constexpr int kDefaultWeekday = 1;
constexpr int kDefaultMonthDay = 1;
constexpr int kDefaultInterval = 15;

template <size_t N>
int indexOf(const std::array<std::string_view, N>& table, std::string_view value) {
  for (size_t i = 0; i < N; ++i)
    if (table[i] == value) return static_cast<int>(i);
  return 0;
}

template <size_t N>
std::vector<std::string> strings(const std::array<std::string_view, N>& table) {
  return {table.begin(), table.end()};
}

// One leading '+' is allowed, and the whole text must be digits after an optional sign. "+7" gives
// 7, while "12a", "" and out-of-range numbers fail.
bool readInt(std::string_view s, int& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// The value is trimmed before it is read; a text that is not a number is out of range.
bool inRange(const std::string& value, int lo, int hi) {
  int n = 0;
  return readInt(text::Trim(value), n) && n >= lo && n <= hi;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---- the state ------------------------------------------------------------------

std::string scheduledEditModel::kind() const {
  // An index outside the options reads as "daily".
  if (scheduleIdx < 0 || scheduleIdx >= static_cast<int>(scheduledKindOptions.size())) return "daily";
  return std::string(scheduledKindOptions[static_cast<size_t>(scheduleIdx)]);
}

// daily uses only the time; weekly and monthly use the time and the value; every_minutes and
// advanced use only the value.
bool scheduledEditModel::usesTime() const {
  const std::string k = kind();
  return k == "daily" || k == "weekly" || k == "monthly";
}

bool scheduledEditModel::usesScheduleValue() const {
  const std::string k = kind();
  return k == "weekly" || k == "monthly" || k == "every_minutes" || k == "advanced";
}

// Only the text steps have a field: step 4 types into fields[3]. The choice steps 1, 5 and 6 and
// the confirm step 9 answer -1.
int scheduledEditModel::stepFieldIndex(int step) {
  switch (step) {
    case 0: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 7: return 4;
    case 8: return 5;
    default: return -1;
  }
}

const std::string& scheduledEditModel::field(int i) const {
  // A static empty string, so an out-of-range index still returns a valid reference.
  static const std::string none;
  return i >= 0 && i < static_cast<int>(fields.size()) ? fields[static_cast<size_t>(i)] : none;
}

// Only printable ASCII is taken. Name, prompt and params take anything printable. Hour and minute
// take digits, and only when the kind uses a time. The value takes anything for advanced, digits
// for the numeric kinds, nothing otherwise.
bool scheduledEditModel::acceptsRune(char c) const {
  if (c < 0x20 || c > 0x7e) return false;
  switch (step) {
    case 0:
    case 7:
    case 8: return true;
    case 2:
    case 3: return usesTime() && isDigit(c);
    case 4: {
      const std::string k = kind();
      if (k == "advanced") return true;
      return (k == "weekly" || k == "monthly" || k == "every_minutes") && isDigit(c);
    }
    default: return false;
  }
}

std::string scheduledEditModel::scheduleValue() const {
  // "-" stands for a kind without a schedule value.
  if (!usesScheduleValue()) return "-";
  const std::string& value = field(3);
  int day = 0;
  // A weekly day number shows as its weekday label; a text that is not a number shows as typed.
  if (kind() == "weekly" && readInt(text::Trim(value), day)) return scheduled::WeekdayLabel(day);
  return value;
}

// ---- small pieces ---------------------------------------------------------------

std::vector<std::string> scheduleKindLabels() {
  std::vector<std::string> out;
  for (auto k : scheduledKindOptions) out.push_back(scheduled::ScheduleKindLabel(k));
  return out;
}

// For example {"a", "b", "c"} with 1 gives "a  [b]  c"; a selection out of range brackets nothing.
std::string segmentedValue(const std::vector<std::string>& values, int selected) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < values.size(); ++i)
    parts.push_back(static_cast<int>(i) == selected ? "[" + values[i] + "]" : values[i]);
  return text::Join(parts, "  ");
}

// daily, and any kind not listed here, has no value: "-".
std::string scheduleValueFromPreset(const scheduled::SchedulePreset& preset) {
  if (preset.Kind == "weekly") return fmt::format("{}", preset.Weekday);
  if (preset.Kind == "monthly") return fmt::format("{}", preset.MonthDay);
  if (preset.Kind == "every_minutes") return fmt::format("{}", preset.EveryMinutes);
  if (preset.Kind == "advanced") return preset.Cron;
  return "-";
}

// The label names the field in the error: "" gives "heure manquant" and "9h" gives "heure
// invalide". The range is not checked here.
platform::Result<int> parseEditInt(std::string_view value, std::string_view label) {
  const std::string trimmed = text::Trim(value);
  if (trimmed.empty()) return platform::Failf("{} manquant", label);
  int n = 0;
  if (!readInt(trimmed, n)) return platform::Failf("{} invalide", label);
  return n;
}

// Blank or unparsable text takes the fallback.
int editIntOr(std::string_view value, int fallback) {
  int n = 0;
  return readInt(text::Trim(value), n) ? n : fallback;
}

// It wraps to the far end: 24 on 0..23 becomes 0 and -1 becomes 23, as does any value beyond that
// end.
int wrapInt(int value, int lo, int hi) {
  if (value < lo) return hi;
  if (value > hi) return lo;
  return value;
}

// The box is the content width less 8, at least 28 and at most `max` columns.
int scheduledBoxWidth(int width, int max) { return std::clamp(theme::ContentWidth(width) - 8, 28, max); }

// ---- the editor ---------------------------------------------------------------------

scheduledEditModel newScheduledEdit(const scheduled::Action& action, bool existing, std::string project,
                                    std::string createdBy, RequestID request) {
  // The stored cron is read back into a preset, which gives the kind, the time and the value.
  const scheduled::SchedulePreset preset = scheduled::PresetFromCron(action.cron);
  scheduledEditModel edit;
  edit.action = action;
  edit.existing = existing;
  edit.fields = {action.name,
                 fmt::format("{:02d}", preset.Hour),
                 fmt::format("{:02d}", preset.Minute),
                 scheduleValueFromPreset(preset),
                 action.prompt,
                 action.params};
  // A kind, CLI or mode missing from its table falls back to option 0.
  edit.scheduleIdx = indexOf(scheduledKindOptions, preset.Kind);
  edit.cliIdx = indexOf(scheduledCLIOptions, action.cli);
  edit.modeIdx = indexOf(scheduledModeOptions, action.mode);
  edit.project = std::move(project);
  edit.createdBy = std::move(createdBy);
  edit.request = request;
  // Blank or out-of-range numbers from the stored cron get defaults before the form shows.
  edit.normalizeScheduleFields();
  return edit;
}

void scheduledEditModel::normalizeScheduleFields() {
  auto& f = fields;
  // Keeps the six-field layout that the indexes below rely on.
  if (f.size() < 6) f.resize(6);
  // A blank hour or minute becomes "09" or "00".
  if (text::Trim(f[1]).empty()) f[1] = fmt::format("{:02d}", kDefaultHour);
  if (text::Trim(f[2]).empty()) f[2] = fmt::format("{:02d}", kDefaultMinute);
  const std::string k = kind();
  std::string& value = f[3];
  if (k == "weekly") {
    // Out-of-range values are replaced: weekly outside 0..6 and monthly outside 1..31 become "1",
    // and intervals outside 5..59 become "15".
    if (!inRange(value, 0, 6)) value = "1";
  } else if (k == "monthly") {
    if (!inRange(value, 1, 31)) value = "1";
  } else if (k == "every_minutes") {
    if (!inRange(value, 5, 59)) value = "15";
  } else if (k == "advanced") {
    // A blank or "-" cron takes the stored one, or "0 9 * * *" when none was stored.
    if (text::Trim(value).empty() || value == "-") value = text::Trim(action.cron).empty() ? "0 9 * * *" : action.cron;
  } else {
    value = "-";
  }
}

bool scheduledEditModel::adjustScheduleField(int delta) {
  const std::string k = kind();
  auto& f = fields;
  if (f.size() < 6) f.resize(6);
  // An unparsable hour starts from the default: "ab" plus 1 gives "10".
  if (step == 2 && usesTime()) {
    f[1] = fmt::format("{:02d}", wrapInt(editIntOr(f[1], kDefaultHour) + delta, 0, 23));
    return true;
  }
  if (step == 3 && usesTime()) {
    f[2] = fmt::format("{:02d}", wrapInt(editIntOr(f[2], kDefaultMinute) + delta, 0, 59));
    return true;
  }
  if (step != 4) return false;
  if (k == "weekly") {
    f[3] = fmt::format("{}", wrapInt(editIntOr(f[3], kDefaultWeekday) + delta, 0, 6));
    return true;
  }
  if (k == "monthly") {
    f[3] = fmt::format("{}", wrapInt(editIntOr(f[3], kDefaultMonthDay) + delta, 1, 31));
    return true;
  }
  if (k == "every_minutes") {
    // Intervals move by 5 and wrap: 55 + 5 gives 5, and 5 - 5 gives 59.
    f[3] = fmt::format("{}", wrapInt(editIntOr(f[3], kDefaultInterval) + 5 * delta, 5, 59));
    return true;
  }
  // The advanced cron and the other kinds have nothing to step, so nothing changes.
  return false;
}

platform::Result<std::string> scheduledEditModel::editCron() const {
  // Starting from the default preset, the parts this kind does not set keep their default values.
  scheduled::SchedulePreset preset = scheduled::DefaultSchedulePreset();
  preset.Kind = kind();
  const std::string& k = preset.Kind;
  // The three timed kinds must have both numbers. ToCron receives whatever numbers were typed.
  if (k == "daily" || k == "weekly" || k == "monthly") {
    auto hour = parseEditInt(field(1), "heure");
    if (!hour) return std::unexpected(hour.error());
    auto minute = parseEditInt(field(2), "minute");
    if (!minute) return std::unexpected(minute.error());
    preset.Hour = *hour;
    preset.Minute = *minute;
  }
  if (k == "weekly") {
    auto day = parseEditInt(field(3), "jour de semaine");
    if (!day) return std::unexpected(day.error());
    preset.Weekday = *day;
  } else if (k == "monthly") {
    auto day = parseEditInt(field(3), "jour du mois");
    if (!day) return std::unexpected(day.error());
    preset.MonthDay = *day;
  } else if (k == "every_minutes") {
    auto every = parseEditInt(field(3), "intervalle minutes");
    if (!every) return std::unexpected(every.error());
    preset.EveryMinutes = *every;
  } else if (k == "advanced") {
    // The advanced cron is taken as typed.
    preset.Cron = field(3);
  }
  return preset.ToCron();
}

platform::Result<scheduled::Action> scheduledEditModel::editedAction() const {
  // Starting from the stored action, the fields the form does not edit keep their values.
  scheduled::Action a = action;
  a.name = text::Trim(field(0));
  auto cron = editCron();
  if (!cron) return std::unexpected(cron.error());
  a.cron = *cron;
  // The indexes are clamped into the first three CLI options and the first two modes.
  a.cli = std::string(scheduledCLIOptions[static_cast<size_t>(std::clamp(cliIdx, 0, 2))]);
  a.mode = std::string(scheduledModeOptions[static_cast<size_t>(std::clamp(modeIdx, 0, 1))]);
  a.prompt = text::Trim(field(4));
  a.params = text::Trim(field(5));
  // Params are optional, but when present they must parse as JSON.
  if (!a.params.empty() && !platform::json::Parse(a.params)) return platform::Fail("params JSON invalides");
  // The creator is set only when none is stored, so an edit keeps the original one.
  if (a.created_by.empty()) a.created_by = createdBy;
  // Validate runs last, on the fully built action.
  if (auto valid = a.Validate(); !valid) return std::unexpected(valid.error());
  return a;
}

Cmd scheduledEditModel::save() {
  // A form that does not build shows its error and sends nothing; saving stays false, so the keys
  // still work.
  auto made = editedAction();
  if (!made) {
    err = made.error();
    return {};
  }
  err.reset();
  // Until the answer comes, the keys are ignored.
  saving = true;
  // An existing action takes only the form's fields over the stored one, so
  // a run or a pause recorded while the form was open is not undone.
  return [action = std::move(*made), existing = existing, request = request]() -> Msg {
    // An existing action goes through SaveEditedAction, a new one through UpsertAction.
    return scheduledSavedMsg{existing ? scheduled::SaveEditedAction(action) : scheduled::UpsertAction(action), request};
  };
}

Cmd scheduledEditModel::update(const Msg& msg, std::optional<scheduledEditEnd>& ended) {
  if (const auto* saved = msg.as<scheduledSavedMsg>()) {
    // An answer to another request, or one that comes while no save runs, changes nothing.
    if (saved->request != request || !saving) return {};
    saving = false;
    // A failed save keeps the form open with the stored error, so the user can correct and press
    // enter again.
    if (!saved->status) {
      err = saved->status.error();
      return {};
    }
    err.reset();
    ended = scheduledEditEnd::saved;
    return {};
  }
  return updateKeys(msg, ended);
}

Cmd scheduledEditModel::updateKeys(const Msg& msg, std::optional<scheduledEditEnd>& ended) {
  const auto* key = msg.as<term::KeyMsg>();
  // While a save runs every key is dropped, "esc" included.
  if (key == nullptr || saving) return {};
  const std::string& k = key->key;
  const int typedField = stepFieldIndex(step);
  // On the free-text steps "h" and "l" are letters like any other.
  const bool freeText = step == 0 || step == 7 || step == 8 || (step == 4 && kind() == "advanced");
  // In the name step "h" types an h; in the hour step it lowers the hour.
  const bool left = k == "left" || (k == "h" && !freeText);
  const bool right = k == "right" || (k == "l" && !freeText);

  if (k == "up") {
    // "up" stops at the first step and "down" or "tab" at the last; neither wraps.
    if (step > 0) --step;
  } else if (k == "down" || k == "tab") {
    if (step < kScheduledEditSteps - 1) ++step;
  } else if (k == "enter") {
    // "enter" moves to the next step and saves only from the confirm step.
    if (step < kScheduledEditSteps - 1) {
      ++step;
    } else {
      return save();
    }
  } else if (left || right) {
    const int delta = right ? 1 : -1;
    // Choices stop at their ends instead of wrapping.
    auto choose = [&](int& index, int count) { index = std::clamp(index + delta, 0, count - 1); };
    if (step == 1) {
      int before = scheduleIdx;
      choose(scheduleIdx, static_cast<int>(scheduledKindOptions.size()));
      // Only a real change of kind refits the fields. Going from weekly "0" to monthly turns the
      // value into "1".
      if (scheduleIdx != before) normalizeScheduleFields();
    } else if (step >= 2 && step <= 4) {
      (void)adjustScheduleField(delta);
    } else if (step == 5) {
      choose(cliIdx, static_cast<int>(scheduledCLIOptions.size()));
    } else if (step == 6) {
      choose(modeIdx, static_cast<int>(scheduledModeOptions.size()));
    }
  } else if (k == "esc") {
    ended = scheduledEditEnd::cancelled;
  } else if (typedField >= 0) {
    // Only steps with a field take typing; the choice and confirm steps ignore it.
    if (fields.size() < 6) fields.resize(6);
    typeInField(fields[static_cast<size_t>(typedField)], msg, [this](std::string_view typed) {
      // One character of a key: a longer text is a character outside ASCII.
      return typed.size() == 1 && acceptsRune(typed[0]) ? std::string(typed) : std::string();
    });
  }
  return {};
}

// ---- view ---------------------------------------------------------------------

std::string scheduledEditModel::scheduleValueLabel() const {
  // Step 4's heading follows the kind; "Réglage" serves kinds without a value.
  const std::string k = kind();
  if (k == "weekly") return "Jour de la semaine";
  if (k == "monthly") return "Jour du mois";
  if (k == "every_minutes") return "Intervalle minutes";
  if (k == "advanced") return "Cron avancé";
  return "Réglage";
}

std::string scheduledEditModel::editValue(int row) const {
  switch (row) {
    case 0: return field(0);
    case 1: return segmentedValue(scheduleKindLabels(), scheduleIdx);
    // The time rows show "-" when the kind does not use a time.
    case 2: return usesTime() ? field(1) : "-";
    case 3: return usesTime() ? field(2) : "-";
    case 4: return scheduleValue();
    case 5: return segmentedValue(strings(scheduledCLIOptions), cliIdx);
    case 6: return segmentedValue(strings(scheduledModeOptions), modeIdx);
    case 7: return field(4);
    // Empty params show as "{}".
    case 8: return field(5).empty() ? "{}" : field(5);
    case 9: return "Enter pour enregistrer. L'action reste en pause tant que tu ne l'actives pas.";
    default: return {};
  }
}

std::string scheduledEditModel::view(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  std::string s = "\n " + theme::ScreenTitle("⏱", existing ? "Editer action" : "Nouvelle action", o) + "\n";
  s += "  " + theme::Meta(text::SafeText(project), "sauvegardée désactivée sauf choix explicite") + "\n\n";
  // At most 86 columns wide.
  const int box = scheduledBoxWidth(width, 86);
  for (int row = 0; row < kScheduledEditSteps; ++row) {
    const bool current = row == step;
    const std::string label = row == 4 ? scheduleValueLabel() : std::string(kStepLabels[static_cast<size_t>(row)]);
    // The current step's arrow hue moves 12 per row.
    std::string marker = current ? " " + theme::RainbowString("›", o + 12 * row) + " " : std::string("  ");
    s += marker + theme::Dim.Render(label) + "\n";
    // A short terminal keeps the current step's value in sight, the one typed into.
    const std::string value = inputBox(text::SafeText(editValue(row)), current, o + 10 * row, box);
    s += (current ? focusInside(value) : value) + "\n";
  }
  // The error of a failed build or save shows under the steps.
  if (err) s += "\n" + errorLines(text::SafeText(err->message), width) + "\n";
  s += "\n" + keyBar({"Tab", "Suivant", "←/→", "Choix", "Enter", "Valider", "Esc", "Annuler"}, width) + "\n";
  return s;
}

}  // namespace tui
