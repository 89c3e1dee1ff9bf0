#include "tui/scheduledactions.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "platform/clock.h"
#include "platform/term/render.h"
#include "platform/term/term.h"
#include "platform/text.h"
#include "scheduled/testruns.h"
#include "theme/theme.h"
#include "tui/helpers.h"

namespace tui {

namespace term = platform::term;
namespace text = platform::text;

namespace {

scheduledActionsLoadedMsg loadActions(const std::string& scope, const std::string& project, RequestID request) {
  scheduledActionsLoadedMsg out;
  out.request = request;
  auto loaded = scheduled::ActionsFor(scope, project);
  out.now = platform::Now();
  if (loaded)
    out.actions = std::move(*loaded);
  else
    out.err = loaded.error();
  return out;
}

std::string keyLines(const std::vector<std::string>& items, int width) { return "\n" + keyBar(items, width) + "\n"; }

}  // namespace

scheduledActionsModel newScheduledActions(ConfigPtr cfg, const config::Account& user, const std::string& project,
                                          const std::string& scope) {
  scheduledActionsModel m;
  m.cfg = std::move(cfg);
  m.currentUser = user;
  m.project = project;
  m.scope = scope;
  m.request = NewRequest();
  return m;
}

// ---- commands -------------------------------------------------------------------

Cmd scheduledActionsModel::loadActionsCmd() const {
  return
      [scope = scope, project = project, request = request]() -> Msg { return loadActions(scope, project, request); };
}

Cmd scheduledActionsModel::loadRunsCmd(const std::string& actionID) const {
  return [actionID, request = request]() -> Msg {
    scheduledRunsLoadedMsg out;
    out.request = request;
    auto loaded = scheduled::RecentRuns(actionID, 6);
    if (loaded)
      out.runs = std::move(*loaded);
    else
      out.err = loaded.error();
    return out;
  };
}

Cmd scheduledActionsModel::startTest(const scheduled::Action& action) const {
  return [id = action.id, request = request]() -> Msg {
    auto result = scheduled::RunTest(id);
    return scheduledRunDoneMsg{std::move(result.record), std::move(result.error), id, request};
  };
}

Cmd scheduledActionsModel::toggleCmd(const scheduled::Action& action) const {
  return [id = action.id, enable = !action.enabled, scope = scope, project = project, request = request]() -> Msg {
    auto toggled = scheduled::SetActionEnabled(id, enable);
    auto out = loadActions(scope, project, request);
    if (!toggled) out.err = toggled.error();
    return out;
  };
}

Cmd scheduledActionsModel::newActionCmd() const {
  return [scope = scope, project = project, user = currentUser.name, request = request]() -> Msg {
    return scheduledNewActionMsg{scheduled::NewAction("", scope, project, user), request};
  };
}

// ---- update -------------------------------------------------------------------

const scheduled::Action* scheduledActionsModel::selected() const {
  if (cursor < 0 || cursor >= static_cast<int>(actions.size())) return nullptr;
  return &actions[static_cast<size_t>(cursor)];
}

Cmd scheduledActionsModel::update(const Msg& msg) {
  if (const auto* tick = msg.as<tickMsg>()) {
    now = tick->time;
    return {};
  }
  if (const auto* done = msg.as<scheduledRunDoneMsg>()) {
    if (done->request != request) return {};
    testing = false;
    testErr = done->err;
    if (done->err) {
      err = done->err;
      testMessage = "Test en erreur";
    } else {
      err.reset();
      testMessage = "Test terminé: " + done->record.status;
    }
    // A test refused before its run was opened names no action in its
    // record: the runs shown stay those of the tested action.
    const std::string& id = done->record.action_id.empty() ? done->actionID : done->record.action_id;
    return term::Batch(loadActionsCmd(), loadRunsCmd(id));
  }
  if (const auto* loaded = msg.as<scheduledActionsLoadedMsg>()) {
    if (loaded->request != request) return {};
    // The detail stays on the action it shows when a pause, a save or a
    // test moves it up the list; the list keeps its index.
    std::string shown;
    if (mode == scheduledMode::Detail && selected()) shown = selected()->id;
    if (loaded->now != platform::TimePoint{}) now = loaded->now;
    actions = loaded->actions;
    err = loaded->err ? loaded->err : testErr;
    if (!shown.empty()) {
      auto it = std::find_if(actions.begin(), actions.end(), [&](const auto& a) { return a.id == shown; });
      if (it != actions.end()) cursor = static_cast<int>(it - actions.begin());
    }
    if (cursor >= static_cast<int>(actions.size())) cursor = static_cast<int>(actions.size()) - 1;
    if (cursor < 0) cursor = 0;
    return {};
  }
  if (const auto* loaded = msg.as<scheduledRunsLoadedMsg>()) {
    if (loaded->request != request) return {};
    runs = loaded->runs;
    err = loaded->err ? loaded->err : testErr;
    return {};
  }
  if (const auto* made = msg.as<scheduledNewActionMsg>()) {
    // Only the list asks for one; a second "n" before the answer opens the editor once.
    if (made->request != request || mode != scheduledMode::List) return {};
    beginEdit(made->action, false);
    return {};
  }
  // The save's answer reaches the editor whatever the page shows.
  if (msg.is<scheduledSavedMsg>() || mode == scheduledMode::Edit) return updateEdit(msg);
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  if (mode == scheduledMode::Detail) return updateDetail(key->key);
  return updateList(key->key);
}

void scheduledActionsModel::beginEdit(const scheduled::Action& action, bool existing) {
  mode = scheduledMode::Edit;
  edit = newScheduledEdit(action, existing, project, currentUser.name, request);
}

Cmd scheduledActionsModel::updateEdit(const Msg& msg) {
  std::optional<scheduledEditEnd> ended;
  Cmd cmd = edit.update(msg, ended);
  if (!ended) return cmd;
  err.reset();
  if (*ended == scheduledEditEnd::cancelled) {
    mode = edit.existing ? scheduledMode::Detail : scheduledMode::List;
    return cmd;
  }
  mode = scheduledMode::List;
  return loadActionsCmd();
}

Cmd scheduledActionsModel::test() {
  const auto* action = selected();
  if (action == nullptr || testing) return {};
  testing = true;
  testMessage = "Test en cours...";
  err.reset();
  testErr.reset();
  return startTest(*action);
}

Cmd scheduledActionsModel::updateList(const std::string& k) {
  const auto* action = selected();
  if (k == "up" || k == "k") {
    if (cursor > 0) --cursor;
    return {};
  }
  if (k == "down" || k == "j") {
    if (cursor < static_cast<int>(actions.size()) - 1) ++cursor;
    return {};
  }
  if (k == "enter") {
    if (action == nullptr) return {};
    mode = scheduledMode::Detail;
    return loadRunsCmd(action->id);
  }
  if (k == "n" || k == "N") return newActionCmd();
  if (k == " " || k == "spacebar") return action ? toggleCmd(*action) : Cmd{};
  if (k == "t" || k == "T") return test();
  if (k == "q" || k == "esc") return term::Emit(goBackMsg{});
  return {};
}

Cmd scheduledActionsModel::updateDetail(const std::string& k) {
  const auto* action = selected();
  if (action == nullptr) {
    mode = scheduledMode::List;
    return {};
  }
  if (k == "e" || k == "E") {
    beginEdit(*action, true);
    return {};
  }
  if (k == " " || k == "spacebar") return toggleCmd(*action);
  if (k == "t" || k == "T") return test();
  if (k == "q" || k == "esc") mode = scheduledMode::List;
  return {};
}

// ---- view ---------------------------------------------------------------------

std::string statusText(const scheduled::Action& action) {
  return action.enabled ? theme::Success.Render("actif") : theme::Dim.Render("pause");
}

std::string runStatusBadge(const std::string& status) {
  if (status == scheduled::kStatusSuccess) return theme::Badge("ok", "#33cc66");
  if (status == scheduled::kStatusError) return theme::Badge("err", "#ff3366");
  if (status == scheduled::kStatusSkippedOverlap) return theme::Badge("skip", "#ffcc33");
  return theme::SoftBadge(text::SafeText(status));
}

std::string shortTime(const std::string& value) {
  platform::TimePoint t;
  if (!platform::ParseRFC3339(value, t)) return text::SafeText(value);
  return platform::FormatLocal(t, "%m-%d %H:%M");
}

std::string emptyDash(const std::string& value) { return text::Trim(value).empty() ? "-" : value; }

std::string renderScheduledActionRow(const scheduled::Action& action, const std::string& nextRun, int index, int cursor,
                                     int rainbowOffset, int width) {
  const bool isSelected = index == cursor;
  std::string name = theme::Truncate(text::SafeText(action.name), std::max(theme::ContentWidth(width) - 42, 18));
  name = isSelected ? theme::RainbowString(name, rainbowOffset + 20 * index) : theme::Bold.Render(name);
  std::string badge;
  if (action.last_status == scheduled::kStatusError)
    badge = theme::Badge("erreur", "#ff3366");
  else if (action.enabled)
    badge = theme::Badge("actif", "#33cc66");
  else
    badge = theme::Badge("pause", "#777777");
  std::string second = theme::Meta(text::SafeText(scheduled::HumanCron(action.cron)), "prochain " + nextRun,
                                   "dernier " + emptyDash(text::SafeText(action.last_status)));
  return fmt::format("  {}{}  {}  {} {}\n     {}\n", theme::CursorMark(isSelected, rainbowOffset), badge, name,
                     theme::SoftBadge(text::SafeText(action.cli)), theme::SoftBadge(text::SafeText(action.mode)),
                     second);
}

std::string scheduledActionsModel::view(int rainbowOffset, int width, int height) const {
  if (mode == scheduledMode::Edit) return edit.view(rainbowOffset, width);
  if (mode == scheduledMode::Detail) return viewDetail(rainbowOffset, width);
  return viewList(rainbowOffset, width, height);
}

namespace {

// The fields a list row shows.
bool sameRow(const scheduled::Action& a, const scheduled::Action& b) {
  return a.name == b.name && a.enabled == b.enabled && a.cron == b.cron && a.cli == b.cli && a.mode == b.mode &&
         a.last_status == b.last_status;
}

}  // namespace

const scheduledActionsModel::plainRow& scheduledActionsModel::plainRowAt(size_t i, int width) const {
  if (plainRowsWidth != width || plainRows.size() != actions.size()) {
    plainRows.assign(actions.size(), plainRow{});
    plainRowsWidth = width;
  }
  plainRow& row = plainRows[i];
  const scheduled::Action& action = actions[i];
  // A clock set back may show an earlier start: the label is looked at again.
  const bool labelHolds = row.built && now >= row.since && now < row.next.until;
  if (!row.built || !sameRow(row.shown, action) || !labelHolds) {
    row.next = scheduled::NextRunLabelUntil(action, now);
    row.since = now;
    row.text = renderScheduledActionRow(action, row.next.label, static_cast<int>(i), -1, 0, width);
    row.shown = action;
    row.built = true;
  }
  return row;
}

std::string scheduledActionsModel::viewList(int rainbowOffset, int width, int height) const {
  const int o = rainbowOffset;
  const int w = width > 0 ? width : 60;
  std::string s = "\n " + theme::ScreenTitle("⏱", "Actions programmées · " + text::SafeText(project), o) + "\n";
  s += "  " + theme::Meta("Périodicité guidée · worktrees isolés · brouillons sans push", text::SafeText(scope)) + "\n";
  if (err) s += "\n" + errorLines("Erreur: " + text::SafeText(err->message), width) + "\n";
  // The runs take the base skills from the history file: skipped, they run
  // without them.
  if (cfg && !cfg->Sessions.unreadable.empty()) s += "\n" + skippedFileLines({cfg->Sessions.unreadable}, width);
  if (!testMessage.empty()) s += "  " + theme::Dim.Render(text::SafeText(testMessage)) + "\n";
  if (!actions.empty()) {
    s += theme::MagicRule(w, o + 20) + "\n\n";
    const auto [first, last] = rowWindow(actions.size(), cursor, 2, height);
    for (size_t i = first; i < last; ++i) {
      const plainRow& row = plainRowAt(i, width);
      const int index = static_cast<int>(i);
      s += index == cursor ? renderScheduledActionRow(actions[i], row.next.label, index, cursor, o, width) : row.text;
    }
  } else {
    s += "\n  " + theme::RainbowString("Aucune action programmée", o + 20) + "\n";
    s += "  " + theme::Dim.Render("Appuie sur N pour créer un premier job.") + "\n";
  }
  s += keyLines({"N", "Nouvelle", "Enter", "Détail", "Space", "Pause/Actif", "T", "Tester", "Esc", "Retour"}, width);
  return s;
}

std::string scheduledActionsModel::viewDetail(int rainbowOffset, int width) const {
  const auto* action = selected();
  if (action == nullptr) return viewList(rainbowOffset, width);
  const scheduled::Action& a = *action;
  const int o = rainbowOffset;
  auto label = [](std::string_view name, const std::string& value) {
    return fmt::format("  {} {}\n", theme::Dim.Render(name), value);
  };
  std::string s = "\n " + theme::ScreenTitle("⏱", text::SafeText(a.name), o) + "\n";
  s += "  " + theme::Meta(text::SafeText(project), "action programmée") + "\n\n";
  s += label("Statut:", statusText(a));
  s += label("Périodicité:", theme::Bold.Render(text::SafeText(scheduled::HumanCron(a.cron))));
  if (scheduled::PresetFromCron(a.cron).Kind == "advanced")
    s += label("Cron:", theme::Bold.Render(text::SafeText(a.cron)));
  s += fmt::format("  {} {} · {}\n", theme::Dim.Render("Agent:"), text::SafeText(a.cli), text::SafeText(a.mode));
  s += label("Prochain:", scheduled::NextRunLabel(a, now));
  s += label("Worktree:", emptyDash(text::SafeText(a.last_workdir)));
  if (!a.last_error.empty()) {
    const int room = std::max(theme::ContentWidth(width) - 18, 24);
    s += "  " + theme::Error.Render("Dernière erreur: " + theme::Truncate(text::SafeText(a.last_error), room)) + "\n";
  }
  if (!testMessage.empty()) s += "  " + theme::Dim.Render(text::SafeText(testMessage)) + "\n";
  const int box = scheduledBoxWidth(width, 96);
  s += "\n  " + theme::Dim.Render("Prompt") + "\n";
  s += inputBox(theme::Truncate(text::SafeText(a.prompt), box), false, o, box) + "\n";
  // Only this action's runs: a list loaded for another one (or for none,
  // which gives every action's runs) is not presented as its own.
  std::string runLines;
  for (const auto& r : runs) {
    if (r.action_id != a.id) continue;
    runLines += fmt::format("  {} {}  {}\n", runStatusBadge(r.status), shortTime(r.started_at),
                            theme::Dim.Render(emptyDash(text::SafeText(r.error))));
  }
  // No focus here: a short terminal shows the page from the top, so the
  // action's own lines stay and the runs below are what it cuts.
  if (!runLines.empty()) s += "\n  " + theme::Dim.Render("Derniers runs") + "\n" + runLines;
  s += keyLines({"E", "Editer", "Space", "Pause/Actif", "T", "Tester", "Esc", "Liste"}, width);
  return s;
}

}  // namespace tui
