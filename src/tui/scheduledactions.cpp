/*
 * The scheduled actions screen for one scope and project, in three modes: a list, an action's
 * detail, and the editor. Registry work (loading actions, loading runs, a test run, a pause
 * toggle, a blank new action) runs in commands that answer with messages stamped with the screen's
 * request, and the handlers drop any answer carrying another request. update routes each message
 * by its type first, then by mode. After each message it refits the scroll window and refreshes
 * the cached next-run labels of the rows on screen. In edit mode the keys go to the editor until
 * it reports an end, when the page comes back to the list or the detail.
 */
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

// The time is read after the load, so the labels computed from it match the list just read; either
// the actions or the error is filled, never both. toggleCmd reuses it so that a toggle answers
// with a fresh list.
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

// The same framed bar measures the room in refit and keepNextLabels and is drawn in viewList, so
// the measured height and the drawn one agree.
std::string keyLines(const std::vector<std::string>& items, int width) { return "\n" + keyBar(items, width) + "\n"; }

// Pairs of a key and its label, in the order the bar shows them.
const std::vector<std::string> kListKeys = {"N",           "Nouvelle", "Enter",  "Détail", "Space",
                                            "Pause/Actif", "T",        "Tester", "Esc",    "Retour"};
const std::vector<std::string> kDetailKeys = {"E", "Editer", "Space", "Pause/Actif", "T", "Tester", "Esc", "Liste"};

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
  // Scope, project and request are copied into the command, so it reads nothing from the model
  // after it is returned.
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
    // The tested id travels with the answer, so the handler can still load that action's runs when
    // the record names none.
    return scheduledRunDoneMsg{std::move(result.record), std::move(result.error), id, request};
  };
}

Cmd scheduledActionsModel::toggleCmd(const scheduled::Action& action) const {
  // The new state is fixed when the key is pressed: the opposite of the action's state as the list
  // showed it.
  return [id = action.id, enable = !action.enabled, scope = scope, project = project, request = request]() -> Msg {
    auto toggled = scheduled::SetActionEnabled(id, enable);
    auto out = loadActions(scope, project, request);
    // A failed toggle's error replaces whatever the reload reported, so the failure is what the
    // head shows.
    if (!toggled) out.err = toggled.error();
    return out;
  };
}

Cmd scheduledActionsModel::newActionCmd() const {
  return [scope = scope, project = project, user = currentUser.name, request = request]() -> Msg {
    // The blank action is only opened if the page is still on the list when the answer arrives.
    return scheduledNewActionMsg{scheduled::NewAction("", scope, project, user), request};
  };
}

// ---- update -------------------------------------------------------------------

const scheduled::Action* scheduledActionsModel::selected() const {
  // Null on an empty list or a cursor out of range; every caller checks for it.
  if (cursor < 0 || cursor >= static_cast<int>(actions.size())) return nullptr;
  return &actions[static_cast<size_t>(cursor)];
}

Cmd scheduledActionsModel::update(const Msg& msg) {
  // A tick only moves the clock; nothing in the layout changed, so no refit is needed.
  if (const auto* tick = msg.as<tickMsg>()) {
    now = tick->time;
    keepNextLabels();
    return {};
  }
  // Any other message may change the actions, the mode or the error, and so the height of the
  // head, so the window is refit after it.
  Cmd cmd = handle(msg);
  refit();
  keepNextLabels();
  return cmd;
}

void scheduledActionsModel::resize(const pageRoom& r) {
  room = r;
  refit();
  keepNextLabels();
}

void scheduledActionsModel::refit() {
  if (mode == scheduledMode::List) {
    const std::string keys = keyLines(kListKeys, room.width);
    // Two lines per row, matching the two lines that renderScheduledActionRow draws.
    window.follow(cursor, static_cast<int>(actions.size()), listLines(room, listHead(0, room.width), keys), 2);
  } else if (mode == scheduledMode::Detail) {
    // A zero scroll only brings the detail window back within the body's new length.
    scrollDetail(0);
  }
}

void scheduledActionsModel::keepNextLabels() {
  if (mode != scheduledMode::List) return;
  nextLabels.resize(actions.size());
  // Labels are computed only for the rows on screen; rows off screen keep whatever entry they had,
  // and nextRunOf computes theirs on demand.
  const auto span = window.shown(cursor, static_cast<int>(actions.size()),
                                 listLines(room, listHead(0, room.width), keyLines(kListKeys, room.width)), 2);
  for (auto i = static_cast<size_t>(span.first); i < static_cast<size_t>(span.last); ++i) {
    const scheduled::Action& action = actions[i];
    nextLabel& kept = nextLabels[i];
    // A row's entry is rebuilt from its cron, its state and the current time only when holds
    // rejects it for this action and time.
    if (!kept.holds(action, now))
      kept = {action.cron, action.enabled, scheduled::NextRunLabelUntil(action, now), now, true};
  }
}

std::string scheduledActionsModel::nextRunOf(size_t i) const {
  const scheduled::Action& action = actions[i];
  // A label computed here is not stored, because this method is const; the cache is filled only by
  // keepNextLabels.
  if (i < nextLabels.size() && nextLabels[i].holds(action, now)) return nextLabels[i].next.label;
  return scheduled::NextRunLabelUntil(action, now).label;
}

Cmd scheduledActionsModel::handle(const Msg& msg) {
  if (const auto* done = msg.as<scheduledRunDoneMsg>()) {
    if (done->request != request) return {};
    testing = false;
    // testErr outlives the next loads: they clear err and fall back on it, so a test's failure
    // stays on screen after the reload it triggers.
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
    // The list is reloaded too, since the test changes the action's last status.
    return term::Batch(loadActionsCmd(), loadRunsCmd(id));
  }
  if (const auto* loaded = msg.as<scheduledActionsLoadedMsg>()) {
    if (loaded->request != request) return {};
    // The detail stays on the action it shows when a pause, a save or a
    // test moves it up the list; the list keeps its index.
    std::string shown;
    // The id is taken before the list is replaced, while the cursor still points at the shown
    // action.
    if (mode == scheduledMode::Detail && selected()) shown = selected()->id;
    // A default time point leaves the screen's clock as it was.
    if (loaded->now != platform::TimePoint{}) now = loaded->now;
    actions = loaded->actions;
    // Indexes may now name other actions, so every cached label is dropped.
    nextLabels.clear();
    err = loaded->err ? loaded->err : testErr;
    if (!shown.empty()) {
      auto it = std::find_if(actions.begin(), actions.end(), [&](const auto& a) { return a.id == shown; });
      if (it != actions.end()) cursor = static_cast<int>(it - actions.begin());
    }
    // The cursor is clamped into the new list: five actions with the cursor on 7 give 4. An empty
    // list gives -1, then 0, which selected() treats as no action.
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
  // The editor gets the screen's request, so its save's answer passes the same check as the other
  // answers.
  edit = newScheduledEdit(action, existing, project, currentUser.name, request);
}

Cmd scheduledActionsModel::updateEdit(const Msg& msg) {
  std::optional<scheduledEditEnd> ended;
  Cmd cmd = edit.update(msg, ended);
  // While the editor runs, its command is passed through unchanged.
  if (!ended) return cmd;
  err.reset();
  if (*ended == scheduledEditEnd::cancelled) {
    // A cancelled edit returns to where it began: the detail for an existing action, the list for
    // a new one.
    mode = edit.existing ? scheduledMode::Detail : scheduledMode::List;
    return cmd;
  }
  mode = scheduledMode::List;
  // After a save the list is reloaded to show the written action.
  return loadActionsCmd();
}

Cmd scheduledActionsModel::test() {
  const auto* action = selected();
  // One test at a time: testing stays set until a scheduledRunDoneMsg with this request clears it.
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
    // On an empty list the bound is -1, so the cursor does not move.
    if (cursor < static_cast<int>(actions.size()) - 1) ++cursor;
    return {};
  }
  if (k == "enter") {
    if (action == nullptr) return {};
    mode = scheduledMode::Detail;
    // The detail's scroll restarts at the top for each action opened.
    detailWindow = {};
    return loadRunsCmd(action->id);
  }
  if (k == "n" || k == "N") return newActionCmd();
  if (k == " " || k == "spacebar") return action ? toggleCmd(*action) : Cmd{};
  if (k == "t" || k == "T") return test();
  // Leaving the screen is left to whoever handles goBackMsg.
  if (k == "q" || k == "esc") return term::Emit(goBackMsg{});
  return {};
}

Cmd scheduledActionsModel::updateDetail(const std::string& k) {
  const auto* action = selected();
  // A reload can empty the list under the detail; with no action left, the page falls back to the
  // list.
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
  // What does not fit the page scrolls.
  if (k == "up" || k == "k") scrollDetail(-1);
  if (k == "down" || k == "j") scrollDetail(1);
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
  // A time that does not parse as RFC 3339 is shown as its raw text.
  if (!platform::ParseRFC3339(value, t)) return text::SafeText(value);
  return platform::FormatLocal(t, "%m-%d %H:%M");
}

// A value made only of blanks counts as empty; any other value is returned as it was, untrimmed.
std::string emptyDash(const std::string& value) { return text::Trim(value).empty() ? "-" : value; }

std::string renderScheduledActionRow(const scheduled::Action& action, const std::string& nextRun, int index, int cursor,
                                     int rainbowOffset, int width) {
  const bool isSelected = index == cursor;
  // The name gets the content width less 42 cells, but never fewer than 18: a content width of 100
  // leaves 58.
  std::string name = theme::Truncate(text::SafeText(action.name), std::max(theme::ContentWidth(width) - 42, 18));
  // Each row shifts the colours by 20, so the selected name's colours depend on its place in the
  // list.
  name = isSelected ? theme::RainbowString(name, rainbowOffset + 20 * index) : theme::Bold.Render(name);
  std::string badge;
  // An error as the last status wins over the active and paused badges.
  if (action.last_status == scheduled::kStatusError)
    badge = theme::Badge("erreur", "#ff3366");
  else if (action.enabled)
    badge = theme::Badge("actif", "#33cc66");
  else
    badge = theme::Badge("pause", "#777777");
  std::string second = theme::Meta(text::SafeText(scheduled::HumanCron(action.cron)), "prochain " + nextRun,
                                   "dernier " + emptyDash(text::SafeText(action.last_status)));
  // Two lines: the badges and name, then the schedule, next run and last status indented below.
  return fmt::format("  {}{}  {}  {} {}\n     {}\n", theme::CursorMark(isSelected, rainbowOffset), badge, name,
                     theme::SoftBadge(text::SafeText(action.cli)), theme::SoftBadge(text::SafeText(action.mode)),
                     second);
}

std::string scheduledActionsModel::view(int rainbowOffset, int width) const {
  if (mode == scheduledMode::Edit) return edit.view(rainbowOffset, width);
  if (mode == scheduledMode::Detail) return viewDetail(rainbowOffset, width);
  return viewList(rainbowOffset, width);
}

std::string scheduledActionsModel::listHead(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  // A width of zero or less draws the rule at 60 cells.
  const int w = width > 0 ? width : 60;
  std::string s = "\n " + theme::ScreenTitle("⏱", "Actions programmées · " + text::SafeText(project), o) + "\n";
  s += "  " + theme::Meta("Périodicité guidée · worktrees isolés · brouillons sans push", text::SafeText(scope)) + "\n";
  if (err) s += "\n" + errorLines("Erreur: " + text::SafeText(err->message), width) + "\n";
  // The runs take the base skills from the history file: skipped, they run
  // without them.
  if (cfg && !cfg->Sessions.unreadable.empty()) s += "\n" + skippedFileLines({cfg->Sessions.unreadable}, width);
  if (!testMessage.empty()) s += "  " + theme::Dim.Render(text::SafeText(testMessage)) + "\n";
  // The rule appears only above a list that has actions; an empty one gets the hint to create one.
  if (!actions.empty()) {
    s += theme::MagicRule(w, o + 20) + "\n\n";
  } else {
    s += "\n  " + theme::RainbowString("Aucune action programmée", o + 20) + "\n";
    s += "  " + theme::Dim.Render("Appuie sur N pour créer un premier job.") + "\n";
  }
  return s;
}

std::string scheduledActionsModel::viewList(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  std::string s = listHead(o, width);
  const std::string keys = keyLines(kListKeys, width);
  const auto span = window.shown(cursor, static_cast<int>(actions.size()), listLines(room, s, keys), 2);
  s += span.aboveLine();
  for (int i = span.first; i < span.last; ++i) {
    const auto at = static_cast<size_t>(i);
    s += renderScheduledActionRow(actions[at], nextRunOf(at), i, cursor, o, width);
  }
  return s + span.belowLine() + keys;
}

std::string scheduledActionsModel::detailTitle(const scheduled::Action& a, int rainbowOffset) const {
  std::string s = "\n " + theme::ScreenTitle("⏱", text::SafeText(a.name), rainbowOffset) + "\n";
  return s + "  " + theme::Meta(text::SafeText(project), "action programmée") + "\n";
}

std::vector<std::string> scheduledActionsModel::detailBody(const scheduled::Action& a, int rainbowOffset,
                                                           int width) const {
  const int o = rainbowOffset;
  std::vector<std::string> lines{"\n"};
  auto label = [&](std::string_view name, const std::string& value) {
    lines.push_back(fmt::format("  {} {}\n", theme::Dim.Render(name), value));
  };
  label("Statut:", statusText(a));
  label("Périodicité:", theme::Bold.Render(text::SafeText(scheduled::HumanCron(a.cron))));
  // The raw cron text is shown only for the advanced kind; the other kinds show only the readable
  // label.
  if (scheduled::PresetFromCron(a.cron).Kind == "advanced") label("Cron:", theme::Bold.Render(text::SafeText(a.cron)));
  lines.push_back(
      fmt::format("  {} {} · {}\n", theme::Dim.Render("Agent:"), text::SafeText(a.cli), text::SafeText(a.mode)));
  label("Prochain:", scheduled::NextRunLabel(a, now));
  label("Worktree:", emptyDash(text::SafeText(a.last_workdir)));
  if (!a.last_error.empty()) {
    // The cause is read whole: it goes on under its label, broken between
    // words, or after a separator of a path or an address.
    for (const auto& line :
         wrapCells("Dernière erreur: " + text::SafeText(a.last_error), theme::ContentWidth(width) - 2))
      lines.push_back("  " + theme::Error.Render(line) + "\n");
  }
  if (!testMessage.empty()) lines.push_back("  " + theme::Dim.Render(text::SafeText(testMessage)) + "\n");
  // The prompt box follows the page width but never exceeds 96 cells.
  const int box = scheduledBoxWidth(width, 96);
  lines.push_back("\n");
  lines.push_back("  " + theme::Dim.Render("Prompt") + "\n");
  // The prompt is cut to the box's width before it is boxed.
  for (const auto& line : text::Split(inputBox(theme::Truncate(text::SafeText(a.prompt), box), false, o, box), "\n"))
    lines.push_back(line + "\n");
  // Only this action's runs: a list loaded for another one (or for none,
  // which gives every action's runs) is not presented as its own.
  bool first = true;
  // The heading is added before the first run of this action only, so with no matching run neither
  // heading nor rows appear.
  for (const auto& r : runs) {
    if (r.action_id != a.id) continue;
    if (first) {
      lines.push_back("\n");
      lines.push_back("  " + theme::Dim.Render("Derniers runs") + "\n");
      first = false;
    }
    lines.push_back(fmt::format("  {} {}  {}\n", runStatusBadge(r.status), shortTime(r.started_at),
                                theme::Dim.Render(emptyDash(text::SafeText(r.error)))));
  }
  return lines;
}

scheduledActionsModel::detailParts scheduledActionsModel::detailFit(const scheduled::Action& a, int rainbowOffset,
                                                                    int width) const {
  detailParts d{detailTitle(a, rainbowOffset), detailBody(a, rainbowOffset, width), keyLines(kDetailKeys, width)};
  // The rows left for the body once the title and the keys are placed.
  d.lines = listLines(room, d.title, d.keys);
  // Too short for more than a line of the body and its count.
  if (room.rows > 0 && static_cast<int>(d.body.size()) > d.lines && d.lines < 3) {
    // Every body entry that is only a blank line goes, the leading one included.
    std::erase(d.body, std::string("\n"));
    // The blank lines above the title and the keys go too.
    d.title.erase(0, 1);
    d.keys.erase(0, 1);
    // Measured again, since the title and the keys each lost a line.
    d.lines = listLines(room, d.title, d.keys);
  }
  return d;
}

void scheduledActionsModel::scrollDetail(int delta) {
  const auto* action = selected();
  if (action == nullptr) return;
  // Colour offset 0: the offset changes colours, not the layout, so it does not change the
  // measure.
  const auto d = detailFit(*action, 0, room.width);
  // Each body entry counts as one line, the same count viewDetail draws with.
  detailWindow.scroll(delta, static_cast<int>(d.body.size()), d.lines, [](int) { return 1; });
}

std::string scheduledActionsModel::viewDetail(int rainbowOffset, int width) const {
  const auto* action = selected();
  if (action == nullptr) return viewList(rainbowOffset, width);
  // The title and the keys stay; what is between them scrolls when it does
  // not fit the page.
  const auto d = detailFit(*action, rainbowOffset, width);
  std::string s = d.title;
  // One line per body entry, with no cursor to follow: the window moves only by scrollDetail.
  const auto span = detailWindow.shown(-1, static_cast<int>(d.body.size()), d.lines, 1);
  // The counts stay with the keys, however short the terminal.
  const paintMore kept = [](std::string_view more) {
    return std::string(platform::term::kKeepLine) + theme::Dim.Render(more);
  };
  s += span.aboveLine(kept);
  for (int i = span.first; i < span.last; ++i) s += d.body[static_cast<size_t>(i)];
  return s + span.belowLine(kept) + d.keys;
}

}  // namespace tui
