/*
 * Tests the Automator workspace list and creation form screens against workspaces made in a
 * sandbox. List tests create workspaces through automator::CreateWorkspace, load the list through
 * a host and driver, and check which message each key emits. Some tests skip the driver and feed
 * automatorLoadedMsg straight into update, tagged with the model's own request, to set the loaded
 * list exactly. Form tests type a name and a description, then check validation, the created
 * folder and its .automator.json record. They also check that keys are ignored while a creation
 * runs.
 */
#include "tui/automator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "automator/automator.h"
#include "config/config.h"
#include "platform/fsx.h"
#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/text.h"
#include "platform/term/testing.h"
#include "support/screenhost.h"
#include "support/testenv.h"
#include "tui/fixture.h"
#include "tui/automatorcreate.h"

namespace {

using platform::term::testing::Driver;
using style::StripAnsi;
using ::testing::HasSubstr;
using ::testing::Not;

class AutomatorScreens : public ::testing::Test {
 protected:
  void Create(const std::string& name, const std::string& desc, const config::Account& who) {
    // The assertion stops the test at setup if a workspace cannot be created, before any screen is
    // checked.
    ASSERT_TRUE(automator::CreateWorkspace(name, desc, who).has_value()) << name;
  }
  testenv::Sandbox sandbox;
};

TEST_F(AutomatorScreens, EmptyRootShowsTheEmptyStateAndOnlyCreationAndBackAct) {
  auto list = tui::newAutomatorList(std::make_shared<config::Config>(), tuitest::Acct("ana"));
  screentest::Host<decltype(list)&> host(list);
  Driver d(host);
  d.Start();
  std::string view = StripAnsi(d.View());
  EXPECT_THAT(view, HasSubstr("✦ Aucun atelier Automator pour l'instant ✦"));
  EXPECT_THAT(view, HasSubstr("Appuie sur N pour créer ton premier workspace."));
  EXPECT_THAT(view, Not(HasSubstr("workspace(s) Automator")));
  // With no workspace, each of these keys still produces exactly one message, so the test counts
  // messages rather than checking their type.
  for (const char* key : {"enter", "a", "A", "b", "B"}) {
    size_t before = d.Messages().size();
    d.Key(key);
    EXPECT_EQ(d.Messages().size(), before + 1) << key;
  }
  // Each creation key gets a fresh, unstarted list, so a message left by an earlier key cannot
  // satisfy Last.
  for (const char* key : {"n", "N", "+"}) {
    auto other = tui::newAutomatorList(std::make_shared<config::Config>(), tuitest::Acct("ana"));
    screentest::Host<decltype(other)&> h(other);
    Driver dd(h);
    dd.Key(key);
    EXPECT_NE(dd.Last<tui::automatorCreateMsg>(), nullptr) << key;
  }
  d.Key("esc");
  EXPECT_NE(d.Last<tui::goBackMsg>(), nullptr);
}

TEST_F(AutomatorScreens, ListsWorkspacesWithBadgesAndSendsTheFolderName) {
  Create("veille", "", tuitest::Acct("ana"));
  // An empty account leaves the creator unnamed, and this workspace's description is drawn on its
  // own indented line.
  Create("ops", "Tri des tickets", config::Account{});
  auto cfg = std::make_shared<config::Config>();
  // One base skill stored under veille's settings key shows on its row as the 1 skills badge.
  cfg->SetBaseSkillsForProjectKey(config::AutomatorProjectSettingsKey("veille"), {"seo"});
  auto list = tui::newAutomatorList(cfg, tuitest::Acct("ana"));
  screentest::Host<decltype(list)&> host(list);
  Driver d(host, {.width = 100});
  d.Start();
  ASSERT_EQ(list.projects.size(), 2u);
  std::string view = StripAnsi(d.View());
  EXPECT_THAT(view, HasSubstr("pas de description · ana"));
  EXPECT_THAT(view, HasSubstr("     Tri des tickets\n"));
  EXPECT_THAT(view, HasSubstr("1 skills"));
  EXPECT_THAT(view, HasSubstr("workspace(s) Automator"));
  EXPECT_THAT(view, HasSubstr("A Actions"));

  // The test does not rely on load order, so the cursor is put on veille by its index.
  int veille = list.projects[0].name == "veille" ? 0 : 1;
  list.cursor = veille;
  d.Key("enter");
  ASSERT_NE(d.Last<tui::automatorChosenMsg>(), nullptr);
  EXPECT_EQ(d.Last<tui::automatorChosenMsg>()->name, "veille");
  // The emitted dir comes from the folder name through AutomatorProjectDir.
  EXPECT_EQ(d.Last<tui::automatorChosenMsg>()->dir, config::AutomatorProjectDir("veille"));
  d.Key("B");
  ASSERT_NE(d.Last<tui::projectSkillsMsg>(), nullptr);
  EXPECT_EQ(d.Last<tui::projectSkillsMsg>()->project, "veille");
  EXPECT_TRUE(d.Last<tui::projectSkillsMsg>()->automator);
  d.Key("a");
  ASSERT_NE(d.Last<tui::scheduledActionsMsg>(), nullptr);
  EXPECT_EQ(d.Last<tui::scheduledActionsMsg>()->kind, launch::Kind::Automator);
}

// The folder's own name identifies a workspace, whatever its record says.
TEST_F(AutomatorScreens, ARecordNamingAnotherFolderOpensItsOwnFolder) {
  Create("veille", "", tuitest::Acct("ana"));
  std::string meta = config::AutomatorProjectDir("veille") + "/.automator.json";
  std::string text = testenv::ReadFile(meta);
  auto at = text.find("\"veille\"");
  ASSERT_NE(at, std::string::npos);
  // Replaces the record's 8-byte quoted "veille" with a path that climbs out of the root. Enter
  // must still open the veille folder itself.
  text.replace(at, 8, "\"../../etc\"");
  testenv::WriteFile(meta, text);
  auto list = tui::newAutomatorList(std::make_shared<config::Config>(), tuitest::Acct("ana"));
  screentest::Host<decltype(list)&> host(list);
  Driver d(host);
  d.Start();
  ASSERT_EQ(list.projects.size(), 1u);
  d.Key("enter");
  ASSERT_NE(d.Last<tui::automatorChosenMsg>(), nullptr);
  EXPECT_EQ(d.Last<tui::automatorChosenMsg>()->dir, config::AutomatorProjectDir("veille"));
}

TEST_F(AutomatorScreens, ReloadWithFewerWorkspacesPutsTheCursorBackOnTop) {
  auto list = tui::newAutomatorList(std::make_shared<config::Config>(), tuitest::Acct("ana"));
  list.projects.resize(3);
  list.cursor = 2;
  // Three rows with the cursor on the last, then a load of two default workspaces. Index 2 would
  // be past the end, and the cursor goes back to 0.
  list.update(tui::automatorLoadedMsg{std::make_shared<std::vector<automator::Workspace>>(2), list.request});
  EXPECT_EQ(list.cursor, 0);
  // A failed load, still tagged with the current request, shows its message on an error line.
  list.update(tui::automatorLoadedMsg{std::unexpected(platform::Error{"lecture refusée"}), list.request});
  EXPECT_THAT(StripAnsi(list.view(0, 80)), HasSubstr("Erreur: lecture refusée"));
}

TEST_F(AutomatorScreens, ARecordThatCannotBeReadIsNamedUnderTheList) {
  Create("veille", "", tuitest::Acct("ana"));
  ASSERT_TRUE(platform::fsx::MkdirAll(config::AutomatorProjectDir("piege"), 0755));
  const std::string meta = config::AutomatorProjectDir("piege") + "/.automator.json";
  // A FIFO in place of piege's record is not a regular file. The list must still show veille and
  // name piege's record in a warning under the rows.
  ASSERT_EQ(::mkfifo(meta.c_str(), 0644), 0);
  auto list = tui::newAutomatorList(std::make_shared<config::Config>(), tuitest::Acct("ana"));
  screentest::Host<decltype(list)&> host(list);
  Driver d(host);
  d.Start();
  // Only veille counts as a workspace; piege appears only in the warning.
  ASSERT_EQ(list.projects.size(), 1u);
  EXPECT_THAT(StripAnsi(d.View()), HasSubstr("veille"));
  EXPECT_THAT(StripAnsi(d.View()), HasSubstr("⚠ Fiche illisible :"));
  EXPECT_THAT(StripAnsi(d.View()), HasSubstr(meta));
  // Its reason, read over the lines it is wrapped on.
  std::string flat = StripAnsi(d.View());
  // Turns each newline followed by a two-space indent into one space, so the wrapped path and
  // reason read as one line.
  for (size_t at = flat.find("\n  "); at != std::string::npos; at = flat.find("\n  ", at)) flat.replace(at, 3, " ");
  EXPECT_THAT(flat, HasSubstr(meta + " : pas un fichier ordinaire"));

  ::unlink(meta.c_str());
  auto empty = tui::newAutomatorList(std::make_shared<config::Config>(), tuitest::Acct("ana"));
  ASSERT_EQ(::mkfifo(meta.c_str(), 0644), 0);
  // With veille removed, only the unreadable piege is left, so the empty state and the warning
  // must show together.
  platform::fsx::RemoveAll(config::AutomatorProjectDir("veille"));
  screentest::Host<decltype(empty)&> host2(empty);
  Driver d2(host2);
  d2.Start();
  EXPECT_THAT(StripAnsi(d2.View()), HasSubstr("Aucun atelier"));
  EXPECT_THAT(StripAnsi(d2.View()), HasSubstr("Fiche illisible"));
}

// A root that exists but cannot be listed (here a file in its place, which
// no permission lets anyone read as a folder).
TEST_F(AutomatorScreens, UnreadableRootShowsTheErrorLine) {
  testenv::WriteFile(config::AutomatorDir(), "not a folder\n");
  auto list = tui::newAutomatorList(std::make_shared<config::Config>(), tuitest::Acct("ana"));
  screentest::Host<decltype(list)&> host(list);
  Driver d(host);
  d.Start();
  // Listing fails: err is set and the empty state is not shown. Enter chooses nothing, but n still
  // opens creation.
  ASSERT_TRUE(list.err.has_value());
  EXPECT_THAT(StripAnsi(d.View()), HasSubstr("Erreur: "));
  EXPECT_THAT(StripAnsi(d.View()), Not(HasSubstr("Aucun atelier")));
  d.Key("enter");
  EXPECT_EQ(d.Last<tui::automatorChosenMsg>(), nullptr);
  d.Key("n");
  EXPECT_NE(d.Last<tui::automatorCreateMsg>(), nullptr);
}

// ---- creation form ----

TEST_F(AutomatorScreens, UnusableNamesAreRefusedWithoutStartingAnything) {
  // The empty string, punctuation only and blanks only all reduce to no usable folder name.
  for (const char* typed : {"", "!!!", "   "}) {
    auto form = tui::newAutomatorCreate(tuitest::Acct("ana"));
    screentest::Host<decltype(form)&> host(form);
    Driver d(host);
    d.Type(typed);
    d.Key("enter");
    EXPECT_FALSE(form.creating) << typed;
    EXPECT_THAT(StripAnsi(d.View()), HasSubstr("✗ donne un nom au workspace")) << typed;
    EXPECT_EQ(d.Last<tui::automatorCreatedMsg>(), nullptr);
  }
  // No refusal may leave anything inside the Automator root; an absent root and an empty root both
  // pass.
  EXPECT_FALSE(std::filesystem::exists(config::AutomatorDir()) && !std::filesystem::is_empty(config::AutomatorDir()));
}

TEST_F(AutomatorScreens, CreatesTheWorkspaceAndOpensIt) {
  auto form = tui::newAutomatorCreate(tuitest::Acct("ana"));
  screentest::Host<decltype(form)&> host(form);
  Driver d(host);
  d.Type("Veille Concurrentielle");
  std::string view = StripAnsi(d.View());
  // The folder name is the typed name in lower case with spaces turned into dashes, shown under
  // the root as it is typed.
  EXPECT_THAT(view, HasSubstr("dossier : /opt/automator/veille-concurrentielle"));
  // Tab moves to the description field, whose text ends up in the record.
  d.Key("tab");
  d.Type("Suivi");
  d.Key("enter");
  const auto* chosen = d.Last<tui::automatorChosenMsg>();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->name, "veille-concurrentielle");
  EXPECT_EQ(chosen->dir, config::AutomatorProjectDir("veille-concurrentielle"));
  EXPECT_TRUE(testenv::Exists(chosen->dir + "/.automator.json"));
  EXPECT_THAT(testenv::ReadFile(chosen->dir + "/.automator.json"), HasSubstr("Suivi"));
  // The view still shows the creating banner once the chosen message has been sent.
  EXPECT_THAT(StripAnsi(d.View()), HasSubstr("✨ Création du workspace..."));
}

TEST_F(AutomatorScreens, AnExistingWorkspaceGivesTheErrorAndKeepsTheFields) {
  Create("veille", "", tuitest::Acct("ana"));
  auto form = tui::newAutomatorCreate(tuitest::Acct("ana"));
  screentest::Host<decltype(form)&> host(form);
  Driver d(host);
  d.Type("Veille");
  // Veille maps to the existing folder veille, so creation stops and the typed name is left as it
  // was.
  d.Key("enter");
  EXPECT_FALSE(form.creating);
  EXPECT_EQ(form.name, "Veille");
  EXPECT_THAT(StripAnsi(d.View()), HasSubstr("✗ le workspace Automator \"veille\" existe deja"));
  d.Type("s");
  EXPECT_THAT(StripAnsi(d.View()), HasSubstr("existe deja")) << "typing keeps the error";
}

TEST_F(AutomatorScreens, TypingTakesSingleBytesOnly) {
  auto form = tui::newAutomatorCreate(tuitest::Acct("ana"));
  screentest::Host<decltype(form)&> host(form);
  Driver d(host);
  // Backspace on an empty field, a multibyte é and left are all ignored, so only q and j reach the
  // name.
  d.Key("backspace");
  d.Key("é");
  d.Key("left");
  d.Key("q");
  d.Key("j");
  EXPECT_EQ(form.name, "qj");
  // Up and down move focus between the two fields, while the j typed earlier stayed text.
  d.Key("up");
  EXPECT_EQ(form.focus, 1);
  d.Key("down");
  EXPECT_EQ(form.focus, 0);
  d.Key("backspace");
  EXPECT_EQ(form.name, "q");
}

TEST_F(AutomatorScreens, KeysAreIgnoredWhileCreating) {
  auto form = tui::newAutomatorCreate(tuitest::Acct("ana"));
  screentest::Host<decltype(form)&> host(form);
  // With commands held, the creation command stays pending, so creating stays true while the other
  // keys arrive.
  Driver d(host, {.run_commands = false});
  d.Type("ops");
  d.Key("enter");
  ASSERT_TRUE(form.creating);
  d.Key("esc");
  d.Key("x");
  EXPECT_EQ(d.Last<tui::automatorCreateCancelMsg>(), nullptr);
  EXPECT_EQ(form.name, "ops");
  // The held creation is dropped so it never runs after the test.
  d.DropPending();
}

}  // namespace

// A long list fits the room it is handed, whatever the terminal's height and
// wherever the cursor: the rows around the cursor between the title and the
// count, and a line for each side that leaves rows out.
TEST_F(AutomatorScreens, ALongListFitsItsRoomAndCountsWhatItLeavesOut) {
  auto list = tui::newAutomatorList(std::make_shared<config::Config>(), tuitest::Acct("ana"));
  // 500 workspaces, every third without a description and skill counts cycling 0 to 3, so rows
  // vary in shape.
  std::vector<automator::Workspace> many(500);
  for (size_t i = 0; i < many.size(); ++i) {
    many[i].name = "atelier-" + std::to_string(i);
    many[i].description = i % 3 ? "veille " + std::to_string(i) : "";
    many[i].createdBy = "ana";
    many[i].baseSkills = i % 4;
  }
  list.update(tui::automatorLoadedMsg{std::make_shared<std::vector<automator::Workspace>>(many), list.request});
  for (int height : {14, 24, 50}) {
    list.resize({100, height});
    // Cursors near both ends and in the middle, reached only through key messages, so the window
    // scrolls the way a user would make it.
    for (int cursor : {0, 1, 7, 250, 493, 499}) {
      SCOPED_TRACE(::testing::Message() << height << " rows, cursor " << cursor);
      while (list.cursor < cursor) list.update(platform::term::KeyMsg{"down"});
      while (list.cursor > cursor) list.update(platform::term::KeyMsg{"up"});
      const std::string view = StripAnsi(list.view(30, 100));
      EXPECT_LE(screentest::Lines(view).size() - 1, static_cast<size_t>(height));
      EXPECT_THAT(view, HasSubstr("ATELIERS AUTOMATOR"));
      EXPECT_THAT(view, HasSubstr("500  workspace(s) Automator"));
      EXPECT_THAT(view, HasSubstr("Esc Retour"));
      EXPECT_THAT(view, HasSubstr("🤖 atelier-" + std::to_string(cursor) + " "));
      int rows = 0;
      for (const auto& line : screentest::Lines(view)) rows += line.find("🤖 atelier-") != std::string::npos;
      const auto more = screentest::More(view);
      // Every workspace is either drawn or counted above or below.
      EXPECT_EQ(more.above + rows + more.below, 500);
      // The above counter appears exactly when the window has scrolled off the top.
      EXPECT_EQ(more.above == 0, list.window.top == 0);
    }
  }
}

// A row shows its workspace as it is now, at the width it is drawn at.
TEST_F(AutomatorScreens, AKeptRowFollowsItsWorkspaceAndTheWidth) {
  auto list = tui::newAutomatorList(std::make_shared<config::Config>(), tuitest::Acct("ana"));
  std::vector<automator::Workspace> two(2);
  two[0].name = "veille";
  two[1].name = "rapports";
  // The 80-character tail makes this description too long for 60 columns, so the narrow and wide
  // views differ.
  two[1].description = "chaque lundi " + std::string(80, 'x');
  list.update(tui::automatorLoadedMsg{std::make_shared<std::vector<automator::Workspace>>(two), list.request});
  EXPECT_THAT(StripAnsi(list.view(0, 120)), HasSubstr("chaque lundi"));
  // Editing the model's workspace in place changes the next view, so rows are drawn from the
  // current data.
  list.projects[1].description = "chaque mardi " + std::string(80, 'x');
  list.projects[1].baseSkills = 3;
  std::string view = StripAnsi(list.view(0, 120));
  EXPECT_THAT(view, HasSubstr("chaque mardi"));
  EXPECT_THAT(view, HasSubstr("3 skills"));
  auto fresh = tui::newAutomatorList(std::make_shared<config::Config>(), tuitest::Acct("ana"));
  fresh.update(
      tui::automatorLoadedMsg{std::make_shared<std::vector<automator::Workspace>>(list.projects), fresh.request});
  // A fresh list loaded with the same data draws the same at width 60, so nothing from the earlier
  // 120-column draw carries over.
  EXPECT_EQ(list.view(0, 60), fresh.view(0, 60));
  EXPECT_NE(list.view(0, 60), list.view(0, 120));
}
