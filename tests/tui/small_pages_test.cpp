// The pages inside the application on terminals so short that the renderer
// cuts the frame: what is being typed or chosen, and what the page exists to
// say, stay on screen.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "launch/plan.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "support/screenhost.h"
#include "tui/app.h"
#include "tui/fixture.h"
#include "tui/launching.h"

namespace {

using platform::term::testing::Driver;

// git's answer to a push the server refused: what was refused comes last.
const char* kRefusedPush =
    "push ana/fix: exit status 1\n"
    "remote: Vérification de la politique du dépôt\n"
    "remote: refus 01 : la branche ana/fix ne suit pas le modèle imposé\n"
    "remote: refus 02 : la branche ana/fix ne suit pas le modèle imposé\n"
    "remote: refus 03 : la branche ana/fix ne suit pas le modèle imposé\n"
    "remote: refus 04 : la branche ana/fix ne suit pas le modèle imposé\n"
    "remote: refus 05 : la branche ana/fix ne suit pas le modèle imposé\n"
    "remote: refus 06 : la branche ana/fix ne suit pas le modèle imposé\n"
    "remote: refus 07 : la branche ana/fix ne suit pas le modèle imposé\n"
    "remote: refus 08 : la branche ana/fix ne suit pas le modèle imposé\n"
    "To /srv/git/shop.git\n"
    " ! [remote rejected] ana/fix -> ana/fix (pre-receive hook declined)\n"
    "error: failed to push some refs to '/srv/git/shop.git'\n";

// Config loads the test configuration and adds three skills, k0 to k2, so the base-skills page has
// entries to select.
class SmallPages : public tuitest::AppTest {
 protected:
  // A catalogue of three skills.
  tui::ConfigPtr Config() {
    auto cfg = LoadConfig();
    for (int i = 0; i < 3; ++i) {
      config::LibraryItem item;
      item.id = fmt::format("k{}", i);
      item.name = fmt::format("Skill {}", i);
      item.description = "Fait la chose " + std::to_string(i);
      cfg->Library.skills.push_back(item);
    }
    return cfg;
  }
};

// Page x terminal size -> a text that must be on screen, and one that must
// not (a note's end shown without its middle).
struct Case {
  // page is a key of the open map; shown must appear in the lines kept at that size; an empty
  // notShown means no negative check.
  std::string page;
  int width, height;
  std::string shown;
  std::string notShown;
};

// For every case, a fresh application with a fresh configuration is resized first and only then
// opened on the page, and the check runs on what fits in width × height.
TEST_F(SmallPages, WhatIsTypedOrChosenAndWhatThePageSaysStayInSight) {
  // The account written to disk matches the current user set on each application below.
  WriteAccounts({tuitest::Acct("ana", true, true)});
  MakeProject("shop");
  using Opener = std::function<void(tui::AppModel&, Driver&)>;
  // A flow of the projects list, started by its key, `typed` typed into its first field.
  const auto projectsFlow = [](std::string key, std::string typed) -> Opener {
    // key and typed are captured by value, so the returned opener still holds them after
    // projectsFlow returns.
    return [key, typed](tui::AppModel& app, Driver& d) {
      app.open<tui::PageProjects>(tui::newProjects(app.cfg, *app.currentUser));
      d.Key(key);
      d.Type(typed);
    };
  };
  // Each page opened in the application as a developer reaches it.
  const std::map<std::string, Opener> open = {
      {"fork", projectsFlow("f", "ana/typed")},
      {"new repository", projectsFlow("c", "typed")},
      {"new project", projectsFlow("n", "ana/typed")},
      {"new scheduled action",
       [](tui::AppModel&, Driver& d) {
         // The message opens the scheduled actions of project shop for the Code kind, and n starts
         // a new action whose first field receives the typed text.
         d.Send(tui::scheduledActionsMsg{"shop", launch::Kind::Code});
         d.Key("n");
         d.Type("typed");
       }},
      {"base skills",
       [](tui::AppModel&, Driver& d) {
         // Space toggles the skill under the cursor, which gives the count of one selected skill
         // that the cases expect.
         d.Send(tui::projectSkillsMsg{"shop", false});
         d.Key(" ");
       }},
      {"home",
       [](tui::AppModel& app, Driver& d) {
         // The home page moves its cursor one row before the check.
         app.goHome();
         d.Key("down");
       }},
      {"agent choice",
       [](tui::AppModel& app, Driver& d) {
         app.open<tui::PageCLISelect>(tui::newCLISelect("shop", "ana/fix"));
         d.Key("down");
       }},
      {"conversation",
       [](tui::AppModel& app, Driver&) {
         app.open<tui::PageConversation>(
             tui::newConversation("shop", "ana/fix", app.cfg, *app.currentUser, agent::CLI::Claude, false));
       }},
      {"new workspace",
       [](tui::AppModel& app, Driver& d) {
         app.open<tui::PageAutomatorCreate>(tui::newAutomatorCreate(*app.currentUser));
         d.Key("tab");
         d.Type("typed");
       }},
      {"launch",
       [](tui::AppModel& app, Driver&) {
         auto launching =
             tui::newLaunching(app.cfg, launch::CodePlan(tuitest::Dev("ana"), "shop", "/p/shop", "ana/fix", "/w", "",
                                                         false, agent::CLI::Claude, "20260101-000000-abcdef12", "C1"));
         // A stopped launch whose first step failed with the refused push; at 140x45 the refused
         // reference, which comes last in git's answer, must stay in sight.
         launching.stopped = true;
         launching.steps[0].err = platform::Error{kRefusedPush};
         app.open<tui::PageLaunching>(std::move(launching));
       }},
  };
  // At 40x8 the base-skills note must not show its last word without the text before it.
  const std::vector<Case> cases = {
      {"fork", 30, 8, "ana/typed▊"},
      {"new repository", 30, 8, "typed▊"},
      {"new project", 30, 8, "ana/typed▊"},
      {"new scheduled action", 40, 10, "│  typed"},
      {"new scheduled action", 30, 8, "│  typed"},
      {"base skills", 30, 8, "1 skill(s) sélectionnée(s)"},
      {"base skills", 40, 8, "1 skill(s) sélectionnée(s)", "\n  lancement."},
      {"home", 30, 8, "🤖 Automator"},
      {"agent choice", 30, 8, "Claude Code"},
      {"conversation", 30, 7, "Nouvelle conversation"},
      {"new workspace", 30, 8, "typed▊"},
      {"launch", 140, 45, "[remote rejected]"},
  };
  for (const auto& c : cases) {
    // Failures are labelled with the page and the terminal size.
    SCOPED_TRACE(fmt::format("{} at {}x{}", c.page, c.width, c.height));
    auto app = tui::NewApp(Config(), {});
    app.currentUser = tuitest::Acct("ana", true, true);
    Driver d(app);
    d.Resize(c.width, c.height);
    open.at(c.page)(app, d);
    // Shown cuts the raw frame to the terminal's width and height, and Join turns the kept lines
    // back into one text for substring checks.
    const auto lines = screentest::Shown(d.RawView(), c.width, c.height);
    const std::string shown = platform::text::Join(lines, "\n");
    EXPECT_THAT(shown, ::testing::HasSubstr(c.shown)) << shown;
    if (!c.notShown.empty()) {
      EXPECT_THAT(shown, ::testing::Not(::testing::HasSubstr(c.notShown))) << shown;
    }
  }
}

}  // namespace
