// The scheduled action editor: every step's keys, the normalisation of the
// schedule fields per kind, the save and its errors, and a save that must
// not undo a run recorded while the form was open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/json.h"
#include "platform/term/render.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "scheduled/scheduled.h"
#include "support/screenhost.h"
#include "support/testenv.h"
#include "tui/scheduledactions.h"
#include "tui/textfield.h"

namespace {

namespace term = platform::term;
using scheduled::Action;
using ::testing::HasSubstr;

Action existingAction(const std::string& cron) {
  Action a = scheduled::NewAction("Revue", "code", "shop", "vasco");
  a.id = "20261212-100000-abcdef01";
  a.cron = cron;
  a.prompt = "Relis";
  return a;
}

// A screen whose editor is open on an action with this cron, at `step`.
tui::scheduledActionsModel editing(const std::string& cron, int step, bool existing = true) {
  config::Account user;
  user.name = "vasco";
  auto m = tui::newScheduledActions(nullptr, user, "shop", "code");
  m.beginEdit(existingAction(cron), existing);
  m.edit.step = step;
  return m;
}

void keys(tui::scheduledActionsModel& m, const std::vector<std::string>& ks) {
  for (const auto& k : ks) (void)m.update(term::KeyMsg{k});
}

TEST(ScheduledEditor, StartFromStoredShapes) {
  struct Case {
    std::string cron;
    std::string kind;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"0 9 * * *", "daily", {"Revue", "09", "00", "-", "Relis", ""}},
      {"30 8 * * 3", "weekly", {"Revue", "08", "30", "3", "Relis", ""}},
      {"5 7 31 * *", "monthly", {"Revue", "07", "05", "31", "Relis", ""}},
      {"0 * * * *", "hourly", {"Revue", "09", "00", "-", "Relis", ""}},
      {"*/20 * * * *", "every_minutes", {"Revue", "09", "00", "20", "Relis", ""}},
      {"*/7 1-3 * * 1", "advanced", {"Revue", "09", "00", "*/7 1-3 * * 1", "Relis", ""}},
      // Out of range for the kind: the kind's default.
      {"*/2 * * * *", "every_minutes", {"Revue", "09", "00", "15", "Relis", ""}},
  };
  for (const auto& c : cases) {
    auto m = editing(c.cron, 0);
    EXPECT_EQ(m.mode, tui::scheduledMode::Edit);
    EXPECT_EQ(m.edit.kind(), c.kind) << c.cron;
    EXPECT_EQ(m.edit.fields, c.fields) << c.cron;
  }
}

TEST(ScheduledEditor, StepKeys) {
  struct Case {
    std::string cron;
    int step;
    std::vector<std::string> keys;
    int wantStep;
    std::string wantBox;  // editValue of the step reached
  };
  const Case cases[] = {
      // Moving between steps stops at both ends; typing never moves.
      {"0 9 * * *", 0, {"up"}, 0, "Revue"},
      {"0 9 * * *",
       8,
       {"down", "tab", "enter", "down"},
       9,
       "Enter pour enregistrer. L'action reste en pause tant que tu ne l'actives pas."},
      {"0 9 * * *", 0, {"enter", "up"}, 0, "Revue"},
      // Name: "h" and "l" are letters, a space is typed, "é" is not, backspace takes one character.
      {"0 9 * * *",
       0,
       {"backspace", "backspace", "backspace", "backspace", "backspace", "backspace", "h", "e", "l", "l", "o", " ", "é",
        "ctrl+a", "left"},
       0,
       "hello "},
      // Kind: choices stop at the ends.
      {"0 9 * * *",
       1,
       {"left"},
       1,
       "[Tous les jours]  Chaque semaine  Chaque mois  Toutes les heures  Toutes les X minutes  Cron avancé"},
      {"*/7 1-3 * * 1",
       1,
       {"right", "l"},
       1,
       "Tous les jours  Chaque semaine  Chaque mois  Toutes les heures  Toutes les X minutes  [Cron avancé]"},
      {"0 9 * * *",
       1,
       {"l"},
       1,
       "Tous les jours  [Chaque semaine]  Chaque mois  Toutes les heures  Toutes les X minutes  Cron avancé"},
      // Hour and minute wrap; "h" and "l" adjust; only digits are typed.
      {"0 23 * * *", 2, {"right"}, 2, "00"},
      {"0 0 * * *", 2, {"h"}, 2, "23"},
      {"0 9 * * *", 2, {"l", "l", "x"}, 2, "11"},
      {"0 9 * * *", 2, {"backspace", "backspace", "3", "0", "right"}, 2, "00"},
      {"0 9 * * *", 2, {"backspace", "backspace", "3", "0", "left"}, 2, "00"},
      {"0 9 * * *", 2, {"backspace", "backspace", "9", "9"}, 2, "99"},
      {"0 9 * * *", 3, {"left"}, 3, "59"},
      {"59 9 * * *", 3, {"right"}, 3, "00"},
      // Hourly uses no time: the box shows "-" and keys do nothing.
      {"0 * * * *", 2, {"left", "right", "5"}, 2, "-"},
      // The value step by kind.
      {"0 9 * * 6", 4, {"right"}, 4, "Dimanche"},
      {"0 9 * * 0", 4, {"left"}, 4, "Samedi"},
      {"0 9 * * 1", 4, {"backspace", "9"}, 4, "Jour invalide"},
      {"0 9 31 * *", 4, {"right"}, 4, "1"},
      {"0 9 1 * *", 4, {"h"}, 4, "31"},
      {"*/55 * * * *", 4, {"right"}, 4, "5"},
      {"*/5 * * * *", 4, {"left"}, 4, "59"},
      {"*/7 * * * *", 4, {"left"}, 4, "59"},
      {"*/15 * * * *", 4, {"l", "a"}, 4, "20"},
      {"0 9 * * *", 4, {"left", "right", "5"}, 4, "-"},
      {"*/7 1-3 * * 1", 4, {"backspace", "h", "l"}, 4, "*/7 1-3 * * hl"},
      // Agent and mode stop at the ends.
      {"0 9 * * *", 5, {"left"}, 5, "[codex]  claude  opencode"},
      {"0 9 * * *", 5, {"right", "l", "right"}, 5, "codex  claude  [opencode]"},
      {"0 9 * * *", 6, {"right", "right"}, 6, "run  [interactive]"},
      {"0 9 * * *", 6, {"l", "h", "left"}, 6, "[run]  interactive"},
      // Prompt and params are free text; empty params show "{}".
      {"0 9 * * *", 7, {"backspace", "!", "h"}, 7, "Reli!h"},
      {"0 9 * * *", 8, {}, 8, "{}"},
      {"0 9 * * *", 8, {"[", "1", "]"}, 8, "[1]"},
      {"0 9 * * *",
       9,
       {"x", "backspace", "left"},
       9,
       "Enter pour enregistrer. L'action reste en pause tant que tu ne l'actives pas."},
  };
  for (const auto& c : cases) {
    auto m = editing(c.cron, c.step);
    keys(m, c.keys);
    std::string label = c.cron + " step " + std::to_string(c.step) + " " + testing::PrintToString(c.keys);
    EXPECT_EQ(m.edit.step, c.wantStep) << label;
    EXPECT_EQ(m.edit.editValue(m.edit.step), c.wantBox) << label;
    EXPECT_EQ(m.mode, tui::scheduledMode::Edit) << label;
  }
}

TEST(ScheduledEditor, HiddenHourStillShortensAndComesBack) {
  auto m = editing("0 * * * *", 2);
  keys(m, {"backspace"});
  EXPECT_EQ(m.edit.editValue(2), "-");
  m.edit.step = 1;
  keys(m, {"left", "left", "left"});
  ASSERT_EQ(m.edit.kind(), "daily");
  EXPECT_EQ(m.edit.editValue(2), "0");
}

TEST(ScheduledEditor, BackspaceRemovesWholeCharacters) {
  auto m = editing("0 9 * * *", 0);
  m.edit.fields[0] = "Café 🦤";
  keys(m, {"backspace"});
  EXPECT_EQ(m.edit.fields[0], "Café ");
  keys(m, {"backspace", "backspace"});
  EXPECT_EQ(m.edit.fields[0], "Caf");
  EXPECT_EQ(tui::withoutLastCharacter("ab\xff"), "ab");
  EXPECT_EQ(tui::withoutLastCharacter(""), "");
}

TEST(ScheduledEditor, KindChangesNormaliseTheValue) {
  struct Case {
    std::string cron;
    int kindIdx;
    std::string kind;
    std::string value;
  };
  const Case cases[] = {
      {"0 9 * * 3", 2, "monthly", "3"},
      {"0 9 31 * *", 1, "weekly", "1"},
      {"30 8 * * *", 5, "advanced", "30 8 * * *"},
      {"0 * * * *", 5, "advanced", "0 * * * *"},
      {"0 9 * * 3", 5, "advanced", "3"},
      {"*/7 1-3 * * 1", 4, "every_minutes", "15"},
      {"0 9 31 * *", 4, "every_minutes", "31"},
      {"0 9 31 * *", 3, "hourly", "-"},
  };
  for (const auto& c : cases) {
    auto m = editing(c.cron, 1);
    m.edit.scheduleIdx = c.kindIdx;
    m.edit.normalizeScheduleFields();
    EXPECT_EQ(m.edit.kind(), c.kind) << c.cron;
    EXPECT_EQ(m.edit.fields[3], c.value) << c.cron;
  }
  // The keys of step 1 normalise at each change of kind.
  auto m = editing("0 9 * * 3", 1);
  keys(m, {"right"});
  EXPECT_EQ(m.edit.fields[3], "3");
  keys(m, {"left", "left"});
  EXPECT_EQ(m.edit.fields[3], "-");
  // A new action's advanced text is the default schedule.
  config::Account none;
  auto fresh = tui::newScheduledActions(nullptr, none, "shop", "code");
  keys(fresh, {"n"});
  fresh.edit.scheduleIdx = 5;
  fresh.edit.normalizeScheduleFields();
  EXPECT_EQ(fresh.edit.fields[3], "0 9 * * *");
}

class ScheduledEditorSave : public ::testing::Test {
 protected:
  testenv::Sandbox sb;
};

TEST_F(ScheduledEditorSave, NewActionWithNameAndPromptIsStoredDailyAtNinePaused) {
  config::Account user;
  user.name = "vasco";
  screentest::Host host(tui::newScheduledActions(nullptr, user, "shop", "code"));
  term::testing::Driver d(host);
  d.Start();
  d.Key("n");
  d.Type("hello");
  for (int i = 0; i < 7; ++i) d.Key("enter");
  ASSERT_EQ(host.screen.edit.step, 7);
  d.Type("Relis le code");
  d.Key("enter");
  d.Key("enter");
  d.Key("enter");
  EXPECT_EQ(host.screen.mode, tui::scheduledMode::List);
  auto saved = scheduled::ActionsFor("code", "shop");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 1u);
  const Action& a = saved->front();
  EXPECT_EQ(a.name, "hello");
  EXPECT_EQ(a.cron, "0 9 * * *");
  EXPECT_EQ(a.cli, "codex");
  EXPECT_EQ(a.mode, "run");
  EXPECT_EQ(a.prompt, "Relis le code");
  EXPECT_EQ(a.params, "");
  EXPECT_EQ(a.created_by, "vasco");
  EXPECT_FALSE(a.enabled);
  ASSERT_EQ(host.screen.actions.size(), 1u);
  EXPECT_THAT(d.View(), HasSubstr("pause   hello"));
}

TEST_F(ScheduledEditorSave, SaveErrors) {
  struct Case {
    std::string name;
    std::function<void(tui::scheduledEditModel&)> change;
    std::string error;  // empty: saved
  };
  auto kindTo = [](int idx, std::string value) {
    return [idx, value](tui::scheduledEditModel& e) {
      e.scheduleIdx = idx;
      e.fields[3] = value;
    };
  };
  const Case cases[] = {
      {"empty hour first",
       [](auto& e) {
         e.fields[0] = "";
         e.fields[1] = " ";
       },
       "heure manquant"},
      {"hour not a number", [](auto& e) { e.fields[1] = "9h"; }, "heure invalide"},
      {"hour out of range", [](auto& e) { e.fields[1] = "99"; }, "heure invalide"},
      {"minute missing", [](auto& e) { e.fields[2] = ""; }, "minute manquant"},
      {"weekday", kindTo(1, "9"), "jour de semaine invalide"},
      {"weekday missing", kindTo(1, ""), "jour de semaine manquant"},
      {"month day", kindTo(2, "x"), "jour du mois invalide"},
      {"interval", kindTo(4, "4"), "intervalle minutes invalide"},
      {"advanced empty", kindTo(5, "  "), "cron manquant"},
      {"advanced number", kindTo(5, "3"), "cron invalide: "},
      {"params", [](auto& e) { e.fields[5] = "{"; }, "params JSON invalides"},
      {"name", [](auto& e) { e.fields[0] = "  "; }, "nom manquant"},
      {"prompt", [](auto& e) { e.fields[4] = ""; }, "prompt manquant"},
      {"params object", [](auto& e) { e.fields[5] = " {} "; }, ""},
      {"params list", [](auto& e) { e.fields[5] = "[1, 2, 3]"; }, ""},
      {"params blank", [](auto& e) { e.fields[5] = "   "; }, ""},
      {"advanced valid", kindTo(5, "*/7 1-3 * * 1"), ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(scheduled::SaveRegistry({}));
    auto m = editing("0 9 * * *", 9, false);
    c.change(m.edit);
    if (!c.error.empty()) {
      term::Cmd cmd = m.update(term::KeyMsg{"enter"});
      EXPECT_FALSE(cmd) << c.name;
      ASSERT_TRUE(m.edit.err) << c.name;
      EXPECT_EQ(m.edit.err->message.substr(0, c.error.size()), c.error) << c.name << ": " << m.edit.err->message;
      EXPECT_EQ(m.mode, tui::scheduledMode::Edit) << c.name;
      EXPECT_EQ(m.edit.step, 9) << c.name;
      EXPECT_TRUE(scheduled::LoadRegistry()->actions.empty()) << c.name;
      continue;
    }
    screentest::Host host(std::move(m));
    term::testing::Driver d(host);
    d.Start();
    d.Key("enter");
    EXPECT_EQ(host.screen.mode, tui::scheduledMode::List) << c.name;
    EXPECT_FALSE(host.screen.edit.err) << c.name;
    ASSERT_EQ(scheduled::LoadRegistry()->actions.size(), 1u) << c.name;
    // The registry keeps the JSON value; a blank field keeps none.
    const std::string typed = platform::text::Trim(host.screen.edit.fields[5]);
    const std::string saved = scheduled::LoadRegistry()->actions[0].params;
    if (typed.empty()) {
      EXPECT_EQ(saved, "") << c.name;
    } else {
      EXPECT_EQ(platform::json::Parse(saved)->dump(), platform::json::Parse(typed)->dump()) << c.name;
    }
  }
}

TEST_F(ScheduledEditorSave, RegistryErrorKeepsTheEditorOnTheLastStep) {
  testenv::WriteFile(config::ScheduledActionsPath(), "[ cassé");
  auto m = editing("0 9 * * *", 9, false);
  screentest::Host host(std::move(m));
  term::testing::Driver d(host);
  d.Start();
  d.Key("enter");
  EXPECT_EQ(host.screen.mode, tui::scheduledMode::Edit);
  EXPECT_EQ(host.screen.edit.step, 9);
  ASSERT_TRUE(host.screen.edit.err);
  EXPECT_THAT(d.View(), HasSubstr(host.screen.edit.err->message.substr(0, 20)));
  EXPECT_EQ(testenv::ReadFile(config::ScheduledActionsPath()), "[ cassé");
}

TEST_F(ScheduledEditorSave, RunAndPauseRecordedWhileEditingAreKept) {
  Action a = existingAction("0 9 * * *");
  a.enabled = true;
  a.last_run_at = "2026-12-01T09:00:00Z";
  ASSERT_TRUE(scheduled::UpsertAction(a));
  config::Account user;
  user.name = "vasco";
  screentest::Host host(tui::newScheduledActions(nullptr, user, "shop", "code"));
  term::testing::Driver d(host);
  d.Start();
  d.Key("enter");
  d.Key("e");
  ASSERT_EQ(host.screen.mode, tui::scheduledMode::Edit);

  // The loop runs the action and someone pauses it while the form is open.
  scheduled::RunRecord run;
  run.action_id = a.id;
  run.status = "success";
  run.started_at = "2026-12-12T09:00:00Z";
  run.workdir = "/opt/worktrees/shop/automation-revue";
  ASSERT_TRUE(scheduled::UpdateActionAfterRun(a, run));
  ASSERT_TRUE(scheduled::SetActionEnabled(a.id, false));

  d.Type(" du soir");
  d.Key("down");
  d.Key("right");  // weekly
  for (int i = 0; i < 9; ++i) d.Key("enter");
  ASSERT_EQ(host.screen.mode, tui::scheduledMode::List);
  auto stored = scheduled::FindAction(a.id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->name, "Revue du soir");
  EXPECT_EQ(stored->cron, "0 9 * * 1");
  EXPECT_EQ(stored->last_run_at, "2026-12-12T09:00:00Z");
  EXPECT_EQ(stored->last_status, "success");
  EXPECT_EQ(stored->last_workdir, "/opt/worktrees/shop/automation-revue");
  EXPECT_FALSE(stored->enabled);
  EXPECT_EQ(stored->created_by, "vasco");
  // The due rule counts from the run that happened, so it does not run twice.
  platform::TimePoint at;
  ASSERT_TRUE(platform::ParseRFC3339("2026-12-12T09:00:30Z", at));
  Action active = *stored;
  active.enabled = true;
  EXPECT_FALSE(scheduled::IsDue(active, at));
}

TEST_F(ScheduledEditorSave, ActionRemovedWhileEditingIsNotBroughtBack) {
  ASSERT_TRUE(scheduled::SaveRegistry({}));
  screentest::Host host(editing("0 9 * * *", 9));
  term::testing::Driver d(host);
  d.Start();
  d.Key("enter");
  ASSERT_TRUE(host.screen.edit.err);
  EXPECT_EQ(host.screen.edit.err->message, "action \"20261212-100000-abcdef01\" introuvable");
  EXPECT_EQ(host.screen.mode, tui::scheduledMode::Edit);
  EXPECT_TRUE(scheduled::LoadRegistry()->actions.empty());
}

TEST_F(ScheduledEditorSave, EscapeLeavesWithoutSaving) {
  Action a = existingAction("0 9 * * *");
  ASSERT_TRUE(scheduled::UpsertAction(a));
  const std::string before = testenv::ReadFile(config::ScheduledActionsPath());
  config::Account user;
  screentest::Host host(tui::newScheduledActions(nullptr, user, "shop", "code"));
  term::testing::Driver d(host);
  d.Start();
  d.Key("enter");
  d.Key("e");
  d.Type("xyz");
  d.Key("esc");
  EXPECT_EQ(host.screen.mode, tui::scheduledMode::Detail);
  d.Key("esc");
  d.Key("n");
  d.Type("nouvelle");
  d.Key("esc");
  EXPECT_EQ(host.screen.mode, tui::scheduledMode::List);
  EXPECT_EQ(testenv::ReadFile(config::ScheduledActionsPath()), before);
}

TEST(ScheduledEditorView, FormTextsAndTheCurrentStepOnAShortTerminal) {
  auto m = editing("0 9 * * 6", 0, false);
  m.edit.fields[0] = "Nom\x1b[2J propre";
  std::string view = screentest::Plain(m.edit.view(0, 80));
  EXPECT_THAT(view, HasSubstr("NOUVELLE ACTION"));
  EXPECT_THAT(view, HasSubstr("shop · sauvegardée désactivée sauf choix explicite"));
  EXPECT_THAT(view, HasSubstr("Nom[2J propre"));
  EXPECT_THAT(view, HasSubstr("Jour de la semaine"));
  EXPECT_THAT(view, HasSubstr("Samedi"));
  EXPECT_THAT(view, HasSubstr("[codex]  claude  opencode"));
  EXPECT_THAT(view, HasSubstr("{}"));
  EXPECT_THAT(view, HasSubstr("Tab Suivant"));
  for (const auto& line : screentest::Lines(view)) EXPECT_LE(platform::text::RuneCount(line), 80u) << line;

  // At 80x24 under the application's header, the current step, the error
  // and the key bar stay on screen.
  m.edit.step = 7;
  m.edit.err = platform::Error{"prompt manquant"};
  auto shown = term::FitToHeight(platform::text::Split(m.edit.view(0, 80), "\n"), 18);
  std::string fitted = screentest::Plain(platform::text::Join(shown, "\n"));
  EXPECT_THAT(fitted, HasSubstr("› Prompt"));
  EXPECT_THAT(fitted, HasSubstr("Relis"));
  EXPECT_THAT(fitted, HasSubstr("prompt manquant"));
  EXPECT_THAT(fitted, HasSubstr("Esc Annuler"));

  m.edit.existing = true;
  EXPECT_THAT(screentest::Plain(m.view(0, 80)), HasSubstr("EDITER ACTION"));
}

}  // namespace
