// The projects map: rows read from the projects root, cards, keys, the
// reload after a flow, and the cleaning of typed and pasted text.
#include "tui/projects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/style/style.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "support/screenhost.h"
#include "support/testenv.h"
#include "theme/theme.h"
#include "tui/page.h"
#include "tui/provisioning.h"
#include "tui/textfield.h"

namespace {

using platform::term::testing::Driver;
using ::testing::HasSubstr;
using ::testing::Not;

using ProjectsHost = screentest::Host<tui::projectsModel>;

// Each test gets its own Sandbox and cfg. Cfg copies cfg into a new shared pointer, so changes
// made to cfg after a screen is built do not reach that screen.
class ProjectsScreen : public ::testing::Test {
 protected:
  // Writing README.md creates the project folder under the projects root, and CLAUDE.md is added
  // only when asked for.
  void Project(const std::string& name, bool claudeMD = false) {
    std::string dir = config::ProjectDir(name);
    testenv::WriteFile(dir + "/README.md", "x\n");
    if (claudeMD) testenv::WriteFile(dir + "/CLAUDE.md", "# ctx\n");
  }
  tui::ConfigPtr Cfg() { return std::make_shared<config::Config>(cfg); }
  // With its rows, as its first load gives them.
  ProjectsHost NewHost() {
    // The screen receives the loaded message its first load would bring. The message carries
    // screen.request, the id the screen expects, so it is not dropped as an answer to another
    // request.
    auto screen = tui::newProjects(Cfg(), config::Account{});
    screen.update(tui::projectsLoadedMsg{
        std::make_shared<std::vector<tui::projectItem>>(tui::loadProjects(*screen.cfg)), "", screen.request});
    return ProjectsHost(std::move(screen), screentest::NoInit{});
  }

  testenv::Sandbox sandbox;
  config::Config cfg;
};

// Row names in the order the list keeps them.
std::vector<std::string> Names(const std::vector<tui::projectItem>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

TEST_F(ProjectsScreen, ListsProjectFoldersWithTheirContextAndSkills) {
  Project("zeta");
  Project("alpha", true);
  Project("alpha-worktrees");
  Project(".alpha-worktrees");
  Project(".hidden");
  testenv::WriteFile(config::ProjectsDir() + "/notes.txt", "not a project\n");
  cfg.SetBaseSkillsForProjectKey("zeta", {"a", "b", "c"});

  auto rows = tui::loadProjects(cfg);
  // The rows are sorted by name, and ".hidden" comes first because '.' sorts before letters. Both
  // -worktrees folders, with or without a leading dot, are left out, and so is the plain notes.txt
  // file.
  EXPECT_EQ(Names(rows), (std::vector<std::string>{".hidden", "alpha", "zeta"}));
  EXPECT_TRUE(rows[1].hasClaudeMD);
  EXPECT_FALSE(rows[2].hasClaudeMD);
  // alpha has no base skills set, so its count is 0, while zeta's three skills give 3.
  EXPECT_EQ(rows[1].baseSkillCount, 0);
  EXPECT_EQ(rows[2].baseSkillCount, 3);

  auto h = NewHost();
  Driver d(h);
  d.Start();
  EXPECT_EQ(h.screen.cursor, 0);
  EXPECT_TRUE(std::holds_alternative<tui::noFlow>(h.screen.flow));
  std::string v = d.View();
  EXPECT_THAT(v, HasSubstr("🗺️  CARTE DES PROJETS"));
  EXPECT_THAT(v, HasSubstr("Choisis une quête · Enter ouvre les branches · B règle les skills de base"));
  // These strings pin the exact gaps between the marker, the name and each badge.
  EXPECT_THAT(v, HasSubstr("◆ alpha   CLAUDE.md "));
  EXPECT_THAT(v, HasSubstr("◇ zeta  CLAUDE.md manquant  3 skills "));
  EXPECT_THAT(v, HasSubstr(" CLAUDE.md  contexte présent    skills  skills injectés au lancement"));
  EXPECT_THAT(v, HasSubstr("Q Quit"));
}

TEST_F(ProjectsScreen, OnlyARegularCLAUDEmdIsContextAndSource) {
  Project("alpha", true);
  Project("dangling");
  Project("linked");
  // The dangling link and the link to alpha's file are both symlinks rather than regular files, so
  // both count as missing below.
  ASSERT_EQ(::symlink("/nowhere/CLAUDE.md", (config::ProjectDir("dangling") + "/CLAUDE.md").c_str()), 0);
  ASSERT_EQ(::symlink((config::ProjectDir("alpha") + "/CLAUDE.md").c_str(),
                      (config::ProjectDir("linked") + "/CLAUDE.md").c_str()),
            0);
  auto h = NewHost();
  Driver d(h);
  d.Start();
  std::string v = d.View();
  EXPECT_THAT(v, HasSubstr("◇ dangling  CLAUDE.md manquant"));
  EXPECT_THAT(v, HasSubstr("◇ linked  CLAUDE.md manquant"));
  // A new project is offered only the context a copy can read.
  h.screen.afterNewProject("demo", false);
  // Only alpha, whose CLAUDE.md is a regular file, is offered as a source; neither link is.
  EXPECT_EQ(std::get<tui::claudeMDFlow>(h.screen.flow).sources, (std::vector<std::string>{"alpha"}));
}

TEST_F(ProjectsScreen, EmptyOrMissingRootShowsTheRotatingEmptyState) {
  struct Case {
    int offset;
    std::string want;
  };
  // The empty-state text follows the host offset: 0, 35 and 70 give three different texts, and 105
  // brings back the first.
  for (const auto& c : {Case{0, "Aucun projet sur ce VPS..."}, Case{35, "L'aventure commence ici !"},
                        Case{70, "Un clone et c'est parti !"}, Case{105, "Aucun projet sur ce VPS..."}}) {
    auto h = NewHost();
    h.offset = c.offset;
    Driver d(h);
    d.Start();
    std::string v = d.View();
    EXPECT_THAT(v, HasSubstr("✦ " + c.want)) << c.offset;
    EXPECT_THAT(v, HasSubstr("Appuie sur N pour cloner ou F pour forker un repo !"));
    EXPECT_THAT(v, Not(HasSubstr("contexte présent")));
  }
  // An empty list ignores the keys that need a row.
  auto h = NewHost();
  Driver d(h);
  d.Start();
  for (const char* k : {"enter", "a", "A", "b", "B", "j"}) d.Key(k);
  // Seven is the count with no page message among them, because any row key that opened a page
  // would add one.
  EXPECT_EQ(d.Messages().size(), 7u);
}

TEST_F(ProjectsScreen, CardNamesAreCutToTheWidth) {
  const std::string name(70, 'p');
  Project(name);
  struct Case {
    int width;
    size_t room;
  };
  // The room for the name depends on the terminal width: 0 gives 36 cells, 30 gives 22, 80 gives
  // 56, and 200 stops at 58, so a very wide terminal does not widen names past 58.
  for (const auto& c : {Case{0, 36}, Case{30, 22}, Case{80, 56}, Case{200, 58}}) {
    auto h = NewHost();
    Driver d(h, {.width = c.width});
    d.Start();
    std::string v = d.View();
    // A cut name keeps room - 1 letters plus an ellipsis, followed by the badge gap; at 80 columns
    // that is 55 letters and then '…'.
    EXPECT_THAT(v, HasSubstr(std::string(c.room - 1, 'p') + "…  ")) << c.width;
    EXPECT_THAT(v, Not(HasSubstr(std::string(c.room, 'p')))) << c.width;
  }
}

TEST_F(ProjectsScreen, SelectedCardShowsItsBadgesStrongly) {
  tui::projectItem with{"alpha", true, 2};
  tui::projectItem without{"zeta", false, 0};
  // When the second and third arguments match, the card is drawn as selected with the solid green
  // badge; with 0 and 1 it is drawn plain with soft badges.
  std::string sel = tui::projectCard(with, 0, 0, 0, 80);
  EXPECT_THAT(sel, HasSubstr(theme::Badge("CLAUDE.md", "#33cc66")));
  EXPECT_THAT(sel, HasSubstr(theme::SoftBadge("2 skills")));
  // Without colour, the selected card starts with the › pointer, and each badge keeps a space on
  // both sides.
  EXPECT_EQ(style::StripAnsi(sel), "  › ◆ alpha   CLAUDE.md   2 skills \n");
  std::string plain = tui::projectCard(with, 0, 1, 0, 80);
  EXPECT_THAT(plain, HasSubstr(theme::SoftBadge("CLAUDE.md")));
  EXPECT_THAT(plain, HasSubstr(theme::Success.Render("◆")));

  // Without CLAUDE.md the selected row keeps the dim marks.
  std::string missing = tui::projectCard(without, 1, 1, 0, 80);
  EXPECT_THAT(missing, HasSubstr(theme::Dim.Render("◇")));
  EXPECT_THAT(missing, HasSubstr(theme::Dim.Render("CLAUDE.md manquant")));
  // zeta has zero skills, so it shows no skills badge at all.
  EXPECT_THAT(missing, Not(HasSubstr("skills")));
}

TEST_F(ProjectsScreen, ListKeys) {
  Project("alpha");
  Project("beta");
  auto h = NewHost();
  Driver d(h);
  d.Start();

  d.Key("k");
  EXPECT_EQ(h.screen.cursor, 0);
  d.Key("j");
  d.Key("down");
  EXPECT_EQ(h.screen.cursor, 1);
  // Capital K does not move the cursor up, unlike lower-case k.
  d.Key("K");
  d.Key("J");
  EXPECT_EQ(h.screen.cursor, 1);

  d.Key("enter");
  const auto* chosen = d.Last<tui::projectChosenMsg>();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->project, "beta");
  EXPECT_EQ(chosen->dir, config::ProjectDir("beta"));

  d.Key("B");
  ASSERT_NE(d.Last<tui::projectSkillsMsg>(), nullptr);
  EXPECT_EQ(d.Last<tui::projectSkillsMsg>()->project, "beta");
  EXPECT_FALSE(d.Last<tui::projectSkillsMsg>()->automator);

  d.Key("a");
  const auto* actions = d.Last<tui::scheduledActionsMsg>();
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->project, "beta");
  // The actions page opens for code, not for an automator.
  EXPECT_EQ(actions->kind, launch::Kind::Code);

  std::vector<tui::sessionAction> actionsSeen;
  // s, O, t, G and p each emit a sessionChosenMsg with a different action; O and G act like the
  // lower-case o and g used in KeysReachTheirPages.
  for (const char* k : {"s", "O", "t", "G", "p"}) {
    d.Key(k);
    actionsSeen.push_back(d.Last<tui::sessionChosenMsg>()->action);
  }
  EXPECT_EQ(actionsSeen, (std::vector<tui::sessionAction>{tui::sessionAction::Sessions, tui::sessionAction::Onboard,
                                                          tui::sessionAction::Tools, tui::sessionAction::Stats,
                                                          tui::sessionAction::Previews}));
  // None of the row keys ends the application.
  EXPECT_FALSE(d.Quit());
}

TEST_F(ProjectsScreen, QuitKeysEndTheApplication) {
  // Each quit key runs on a fresh host, so none depends on a state an earlier key left behind.
  for (const char* k : {"q", "Q", "esc"}) {
    auto h = NewHost();
    Driver d(h);
    d.Start();
    d.Key(k);
    EXPECT_TRUE(d.Quit()) << k;
  }
}

// Every key of the bar, and the ones it does not show, leads to its page.
TEST_F(ProjectsScreen, KeysReachTheirPages) {
  Project("alpha");
  auto h = NewHost();
  Driver d(h);
  d.Start();
  std::string v = d.View();
  // These three keys start flows rather than pages, so the test only checks that they appear in
  // the bar.
  for (const char* pair : {"N Cloner", "F Fork", "C Creer"}) EXPECT_THAT(v, HasSubstr(pair));

  struct Case {
    std::string key;
    std::string bar;  // empty: not in the bar
  };
  for (const auto& c : {Case{"b", "B Base skills"}, Case{"a", "A Actions"}, Case{"s", "S Sessions"},
                        Case{"t", "T Tools"}, Case{"o", ""}, Case{"g", ""}, Case{"p", ""}, Case{"enter", ""}}) {
    // Every key is sent to the same screen, so each one has to leave the list in place for the
    // next key.
    size_t before = d.Messages().size();
    d.Key(c.key);
    EXPECT_EQ(d.Messages().size(), before + 2) << c.key;  // the key and the page's message
    if (!c.bar.empty()) {
      EXPECT_THAT(v, HasSubstr(c.bar));
    }
  }
  // Each page key emits exactly one message: five session actions from s, t, o, g and p, and one
  // each from b, a and enter.
  EXPECT_EQ(d.Count<tui::projectSkillsMsg>(), 1u);
  EXPECT_EQ(d.Count<tui::scheduledActionsMsg>(), 1u);
  EXPECT_EQ(d.Count<tui::sessionChosenMsg>(), 5u);
  EXPECT_EQ(d.Count<tui::projectChosenMsg>(), 1u);
}

TEST_F(ProjectsScreen, OtherStepsLeaveTheRecordAlone) {
  Project("alpha");
  auto h = NewHost();
  // The clone is midway through and carries the screen's current request id, so keys go to the
  // cloning page rather than the list.
  h.screen.flow = tui::cloneFlow{.step = tui::cloneFlow::page::cloning, .request = h.screen.request};
  Driver d(h);
  d.Start();
  d.Key("esc");
  d.Key("j");
  EXPECT_FALSE(d.Quit());
  // Neither esc nor j cancels the clone or brings back the list.
  EXPECT_EQ(std::get<tui::cloneFlow>(h.screen.flow).step, tui::cloneFlow::page::cloning);
  EXPECT_THAT(d.View(), HasSubstr("C L O N A G E"));
}

TEST_F(ProjectsScreen, ReloadAfterAFlowSelectsTheNewProject) {
  Project("alpha");
  Project("zeta");
  auto h = NewHost();
  // The reload, then the rows it reads.
  auto reload = [&](const std::string& name) {
    (void)h.screen.reloadAndSelect(name);
    // The loaded message is sent by hand with the name that was asked for and the current request
    // id.
    h.screen.update(tui::projectsLoadedMsg{
        std::make_shared<std::vector<tui::projectItem>>(tui::loadProjects(*h.screen.cfg)), name, h.screen.request});
  };
  Project("demo");
  h.screen.flow = tui::claudeMDFlow{.project = "demo", .request = h.screen.request};
  reload("demo");
  // The reload ends the CLAUDE.md flow and puts the cursor on demo, which is index 1 in alpha,
  // demo, zeta.
  EXPECT_TRUE(std::holds_alternative<tui::noFlow>(h.screen.flow));
  EXPECT_EQ(Names(h.screen.projects), (std::vector<std::string>{"alpha", "demo", "zeta"}));
  EXPECT_EQ(h.screen.cursor, 1);

  // An unknown name keeps the cursor, within the rows.
  h.screen.cursor = 2;
  // With the cursor at 2 and only alpha left, an unknown name pulls the cursor back to 0, the last
  // row there is.
  platform::fsx::RemoveAll(config::ProjectDir("zeta"));
  platform::fsx::RemoveAll(config::ProjectDir("demo"));
  reload("gone");
  EXPECT_EQ(h.screen.cursor, 0);
  platform::fsx::RemoveAll(config::ProjectDir("alpha"));
  // With no rows left, the cursor stays at 0 rather than going negative.
  reload("gone");
  EXPECT_EQ(h.screen.cursor, 0);
  EXPECT_TRUE(h.screen.projects.empty());
}

// Every way back to the list after a flow made a project: until the reload
// answers, the rows from before the flow are not drawn as the list (the new
// project missing from it), nor is the empty state they would give.
TEST_F(ProjectsScreen, TheListFromBeforeAFlowIsNotDrawnWhileItIsRead) {
  struct Case {
    const char* way;
    std::function<tui::projectsFlow(tui::RequestID)> flow;
    std::function<platform::term::Msg(tui::RequestID)> end;
  };
  const std::vector<Case> cases = {
      {"clone", [](tui::RequestID r) { return tui::cloneFlow{.step = tui::cloneFlow::page::cloning, .request = r}; },
       [](tui::RequestID r) { return tui::cloneDoneMsg{.name = "demo", .hasClaudeMD = true, .request = r}; }},
      {"fork", [](tui::RequestID r) { return tui::forkFlow{.step = tui::forkFlow::page::forking, .request = r}; },
       [](tui::RequestID r) { return tui::cloneDoneMsg{.name = "demo", .hasClaudeMD = true, .request = r}; }},
      {"creation",
       [](tui::RequestID r) {
         tui::createFlow f = tui::newCreateFlow({}, r);
         f.inputName = "demo";
         f.step = tui::createFlow::page::creating;
         return f;
       },
       [](tui::RequestID r) { return tui::createDoneMsg{.name = "demo", .hasClaudeMD = true, .request = r}; }},
      {"CLAUDE.md written",
       [](tui::RequestID r) { return tui::claudeMDFlow{.project = "demo", .writing = true, .request = r}; },
       [](tui::RequestID r) { return tui::claudeMDWrittenMsg{.name = "demo", .request = r}; }},
      {"CLAUDE.md skipped", [](tui::RequestID r) { return tui::claudeMDFlow{.project = "demo", .request = r}; },
       [](tui::RequestID) { return platform::term::KeyMsg{"S"}; }},
  };
  // Each way back is tried both with an empty list and with one older project, so neither the
  // empty state nor a stale row can slip through.
  for (const bool before : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.way) + (before ? ", alpha listed before" : ", nothing listed before"));
      // The projects root is wiped between cases, so demo and alpha never carry over from an
      // earlier case.
      platform::fsx::RemoveAll(config::ProjectsDir());
      if (before) Project("alpha");
      auto h = NewHost();
      h.screen.flow = c.flow(h.screen.request);
      // Commands are held back, so the reload stays pending and the screen can be checked while it
      // waits.
      Driver d(h, {.run_commands = false});
      d.Start();
      Project("demo", true);
      d.Send(c.end(h.screen.request));
      ASSERT_TRUE(std::holds_alternative<tui::noFlow>(h.screen.flow));
      // The only pending command is the reload that the end of the flow started.
      ASSERT_EQ(d.PendingCommands(), 1u);

      std::string v = d.View();
      EXPECT_THAT(v, HasSubstr("CARTE DES PROJETS"));
      EXPECT_THAT(v, HasSubstr("Chargement des projets"));
      EXPECT_THAT(v, Not(HasSubstr("Appuie sur N pour cloner")));
      EXPECT_THAT(v, Not(HasSubstr("alpha")));
      // Nor do its keys open a row of it.
      d.Key("enter");
      // enter queues nothing while the rows are being read.
      EXPECT_EQ(d.PendingCommands(), 1u);

      d.RunPending();
      v = d.View();
      EXPECT_THAT(v, Not(HasSubstr("Chargement des projets")));
      EXPECT_THAT(v, HasSubstr("demo"));
      // Once the reload has run, the cursor is on demo, whichever way created it.
      EXPECT_EQ(h.screen.projects[static_cast<size_t>(h.screen.cursor)].name, "demo");
    }
  }
}

// What an 80x24 terminal shows of the screen, as one text.
std::string ShownAt80x24(const std::string& view) {
  // Shown crops the raw view to what fits in 80 columns by 24 lines.
  return platform::text::Join(screentest::Shown(view, 80, 24), "\n");
}

// At 80 columns the list's key bar is wider than the terminal: it goes on
// over a second line, so no key is cut, even below a list taller than the terminal.
TEST_F(ProjectsScreen, EveryKeyOfTheBarStaysInSightAt80x24) {
  // Thirty projects are more than 24 lines can hold, so the list has to scroll.
  for (int i = 10; i < 40; ++i) Project("projet-" + std::to_string(i));
  auto h = NewHost();
  Driver d(h, {.width = 80, .height = 24});
  d.Start();
  // Twelve downs from projet-10 put the cursor on projet-22, which must be in sight.
  for (int i = 0; i < 12; ++i) d.Key("down");
  const std::string shown = ShownAt80x24(d.RawView());
  EXPECT_THAT(shown, HasSubstr("projet-22"));
  for (const char* key :
       {"N Cloner", "F Fork", "C Creer", "B Base skills", "A Actions", "S Sessions", "T Tools", "Q Quit"})
    EXPECT_THAT(shown, HasSubstr(key)) << shown;
}

// A failed clone's cause is wrapped to the width, never cut, and goes on
// under its text rather than at the left edge.
TEST_F(ProjectsScreen, CloneErrorWrapsWithItsWholeCauseAt80x24) {
  auto h = NewHost();
  Driver d(h, {.width = 80, .height = 24});
  d.Start();
  // The failure is set straight on the flow, and it holds one newline from git, so the expected
  // text has both a wrap break and git's own break.
  h.screen.flow = tui::cloneFlow{
      .fields = {.url = "https://github.com/vasco/un-depot-au-nom-vraiment-tres-long",
                 .urlStatus = platform::Fail(
                     "git clone https://github.com/vasco/un-depot-au-nom-vraiment-tres-long: Cloning into "
                     "'un-depot-au-nom-vraiment-tres-long'...\nfatal: could not read Username for "
                     "'https://github.com': terminal prompts disabled (exit status 128)")},
      .request = h.screen.request};
  const auto lines = screentest::Shown(d.RawView(), 80, 24);
  const std::string shown = platform::text::Join(lines, "\n");
  // The first break comes from the 80-column wrap, because the next word would reach column 82;
  // the break before "fatal" is git's newline. Each continuation line starts at the two-space
  // indent.
  EXPECT_THAT(shown, HasSubstr("\n  ✗ git clone https://github.com/vasco/un-depot-au-nom-vraiment-tres-long:\n"
                               "  Cloning into 'un-depot-au-nom-vraiment-tres-long'...\n"
                               "  fatal: could not read Username for 'https://github.com': terminal prompts\n"
                               "  disabled (exit status 128)\n"))
      << shown;
  // The Esc hint stays visible below the wrapped error.
  EXPECT_THAT(shown, HasSubstr("Esc")) << shown;
}

// Brackets and tildes around the whole text are stripped, and so are paste markers with or without
// ESC. Spaces are trimmed after the bracket pass, so " [kept] " keeps its brackets because they
// sit behind spaces, while "[ inner ]" loses both the brackets and the spaces.
TEST(ProjectsInput, CleanPasteArtifacts) {
  struct Case {
    std::string in, want;
  };
  for (const auto& c : std::vector<Case>{
           {"[https://github.com/o/r]", "https://github.com/o/r"},
           {"\x1b[200~git@github.com:o/r.git\x1b[201~", "git@github.com:o/r.git"},
           {"[200~my-repo[201~", "my-repo"},
           {"  spaced  ", "spaced"},
           {"~[[x]]~", "x"},
           {"[ inner ]", "inner"},
           {" [kept] ", "[kept]"},
           {"", ""},
       })
    EXPECT_EQ(tui::cleanPasteArtifacts(c.in), c.want) << c.in;
}

TEST(ProjectsInput, CleanURLInput) {
  struct Case {
    std::string in, want;
  };
  for (const auto& c : std::vector<Case>{
           {"[https://github.com/o/r]", "https://github.com/o/r"},
           {" [https://x] ", "https://x"},
           {" [[a]] ", "a"},
           {" [a ", "a"},
           {"plain", "plain"},
       })
    EXPECT_EQ(tui::cleanURLInput(c.in), c.want) << c.in;
}

// Only a leading letter changes. A two-byte accented letter is raised whole, and a leading digit
// leaves the text as it is.
TEST(ProjectsInput, CapitalizeFirst) {
  EXPECT_EQ(tui::capitalizeFirst(""), "");
  EXPECT_EQ(tui::capitalizeFirst("ana"), "Ana");
  EXPECT_EQ(tui::capitalizeFirst("élodie"), "Élodie");
  EXPECT_EQ(tui::capitalizeFirst("Bob"), "Bob");
  EXPECT_EQ(tui::capitalizeFirst("1x"), "1x");
}

}  // namespace
