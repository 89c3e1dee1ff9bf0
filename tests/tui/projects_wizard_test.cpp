// The repository flows of the projects screen: the keys of every wizard
// step, the results of the clone, fork and creation commands, the CLAUDE.md
// and template steps, the progress pages, and their layout at 80 columns.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/style/style.h"
#include "platform/text.h"
#include "platform/width.h"
#include "support/screenhost.h"
#include "support/testenv.h"
#include "tui/projects.h"
#include "tui/provisioning.h"

namespace {

using platform::term::testing::Driver;
using ::testing::HasSubstr;
using ::testing::Not;

using Host = screentest::Host<tui::projectsModel>;
using ClonePage = tui::cloneFlow::page;
using ForkPage = tui::forkFlow::page;
using CreatePage = tui::createFlow::page;

// The flow of type F the screen runs, or nullptr.
template <class F>
F* Running(Host& h) {
  // get_if gives nullptr when the variant holds another flow, so a caller can test and use the
  // result in one step.
  return std::get_if<F>(&h.screen.flow);
}
tui::cloneFlow* Clone(Host& h) { return Running<tui::cloneFlow>(h); }
tui::forkFlow* Fork(Host& h) { return Running<tui::forkFlow>(h); }
tui::createFlow* Create(Host& h) { return Running<tui::createFlow>(h); }
tui::claudeMDFlow* ClaudeMD(Host& h) { return Running<tui::claudeMDFlow>(h); }
// noFlow is the list state, with no wizard page up.
bool OnList(const Host& h) { return std::holds_alternative<tui::noFlow>(h.screen.flow); }

// Whether the screen runs flow F on page `page`.
template <class F>
bool At(Host& h, typename F::page page) {
  const F* f = Running<F>(h);
  // A screen running another flow counts as not being on the page, rather than failing the test
  // here.
  return f != nullptr && f->step == page;
}
bool At(Host& h, ClonePage page) { return At<tui::cloneFlow>(h, page); }
bool At(Host& h, ForkPage page) { return At<tui::forkFlow>(h, page); }

// The address and name pages' fields of the clone or fork that runs (empty
// ones when neither does, for the test to fail on them).
tui::addressPages& Fields(Host& h) {
  if (auto* f = Clone(h)) return f->fields;
  if (auto* f = Fork(h)) return f->fields;
  // none is static so the returned reference stays valid, and it is reset on every call so a write
  // made through it by an earlier check cannot leak into a later one.
  static tui::addressPages none;
  none = {};
  return none;
}

config::Account Account(const std::string& name, const std::string& login) {
  config::Account a;
  a.name = name;
  a.github_user = login;
  return a;
}

platform::Status Failed(const std::string& text) { return platform::Fail(text); }

// The view's lines, each without its indent, joined by single spaces: a
// message wrapped over several lines reads as one.
std::string Unwrapped(const std::string& view) {
  // Each line is trimmed and blank lines are dropped, so the indent that wrapping adds never
  // splits a phrase.
  std::vector<std::string> words;
  for (const auto& line : platform::text::Split(view, "\n")) {
    if (auto t = platform::text::Trim(line); !t.empty()) words.push_back(t);
  }
  return platform::text::Join(words, " ");
}

class Wizard : public ::testing::Test {
 protected:
  void Project(const std::string& name, bool claudeMD = false) {
    const std::string dir = config::ProjectDir(name);
    testenv::WriteFile(dir + "/README.md", "x\n");
    if (claudeMD) testenv::WriteFile(dir + "/CLAUDE.md", "# " + name + " context\n");
  }
  Host NewHost(const std::string& user = "ana") {
    auto c = std::make_shared<config::Config>(cfg);
    config::Account me;
    // The account name is the user the screen runs as, and that user is left out of the teammates
    // the creation flow offers.
    me.name = user;
    // With its rows, as its first load gives them.
    auto screen = tui::newProjects(c, me);
    screen.update(tui::projectsLoadedMsg{std::make_shared<std::vector<tui::projectItem>>(tui::loadProjects(*c)), "",
                                         screen.request});
    return Host(std::move(screen), screentest::NoInit{});
  }

  testenv::Sandbox sandbox;
  config::Config cfg;
};

// ---- clone ---------------------------------------------------------------------------

TEST_F(Wizard, AddressStepKeys) {
  struct Case {
    std::vector<platform::term::Msg> input;
    std::string url;
  };
  using platform::term::KeyMsg;
  using platform::term::PasteMsg;
  // Backspace removes the last typed character. A paste loses its brackets and markers, but its
  // inner spaces stay. Tab, DEL and the two non-ASCII bytes are dropped from the last paste, which
  // leaves abc.
  const Case cases[] = {
      {{KeyMsg{"h"}, KeyMsg{"t"}, KeyMsg{"backspace"}}, "h"},
      // A pasted address loses its brackets and paste markers, keeps inner spaces.
      {{PasteMsg{"[\x1b[200~https://github.com/o/r\x1b[201~]"}}, "https://github.com/o/r"},
      {{PasteMsg{"git@github.com:o/a b"}}, "git@github.com:o/a b"},
      // Named keys and text that cleaning empties type nothing.
      {{KeyMsg{"left"}, KeyMsg{"tab"}, KeyMsg{" "}, KeyMsg{"["}, KeyMsg{"~"}}, ""},
      // Only printable ASCII stays.
      {{PasteMsg{"a\tb\x7f"
                 "c\xc3\xa9"}},
       "abc"},
      {{KeyMsg{"backspace"}}, ""},
  };
  // Each case starts on a fresh host at the clone address page, which n opens.
  for (const auto& c : cases) {
    auto h = NewHost();
    Driver d(h);
    d.Start();
    d.Key("n");
    ASSERT_TRUE(At(h, ClonePage::address));
    for (const auto& m : c.input) d.Send(m);
    EXPECT_EQ(Fields(h).url, c.url);
    // No input on its own ever moves the flow off the address page.
    EXPECT_TRUE(At(h, ClonePage::address));
  }
}

TEST_F(Wizard, CloneAddressThenNameThenCommand) {
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  // Capital N opens the same clone flow as lower-case n.
  d.Key("N");
  EXPECT_THAT(d.View(), HasSubstr("📦  N O U V E A U   P R O J E T"));
  EXPECT_THAT(d.View(), HasSubstr("https://github.com/user/repo▊"));
  d.Key("enter");  // empty: nothing
  EXPECT_TRUE(At(h, ClonePage::address));
  // The paste's outer spaces and brackets are stripped before it reaches the field.
  d.Paste("  [https://github.com/Owner/My_Repo.js.git]  ");
  d.Key("enter");
  EXPECT_EQ(Fields(h).url, "https://github.com/Owner/My_Repo.js.git");
  ASSERT_TRUE(At(h, ClonePage::name));
  // The proposed name is the repository part of the address, lower-cased, with the .git suffix
  // removed: My_Repo.js.git gives my_repo.js.
  EXPECT_EQ(Fields(h).name, "my_repo.js");
  EXPECT_THAT(d.View(), HasSubstr("URL : https://github.com/Owner/My_Repo.js.git"));
  EXPECT_THAT(d.View(), HasSubstr("my_repo.js▊"));

  // The name page: lower-cased, a-z 0-9 and "-" only.
  for (const char* k : {"A", "b", "_", ".", "1", "-", "left"}) d.Key(k);
  // Typed A becomes a, typed _ and . are dropped, and left adds nothing. The proposed my_repo.js
  // keeps its _ and . because only typed keys are filtered.
  EXPECT_EQ(Fields(h).name, "my_repo.jsab1-");
  d.Key("esc");
  EXPECT_TRUE(At(h, ClonePage::address));
  d.Key("enter");  // the name is proposed again from the address
  // The earlier edits are lost, because the name is derived again from the address.
  EXPECT_EQ(Fields(h).name, "my_repo.js");

  // A failure is put on the status just before the clone starts.
  Fields(h).urlStatus = Failed("earlier");
  d.Key("enter");
  EXPECT_TRUE(At(h, ClonePage::cloning));
  // After the start, the status holds a value again, so the earlier failure did not block the
  // clone.
  EXPECT_TRUE(Fields(h).urlStatus.has_value());
  EXPECT_EQ(d.PendingCommands(), 1u);
  // Nothing cancels a running clone.
  for (const char* k : {"esc", "enter", "q", "n"}) d.Key(k);
  EXPECT_TRUE(At(h, ClonePage::cloning));
  EXPECT_EQ(d.PendingCommands(), 1u);
}

TEST_F(Wizard, NameStepAppliesTheProjectNameRule) {
  struct Case {
    std::string address;  // the name proposed from it is refused
    std::string name;
  };
  // Each address yields a name that the project name rule refuses: "..", a name starting with '-',
  // and a name that still holds percent signs after lower-casing.
  for (const auto& c : {Case{"https://example.com/team/..", ".."}, Case{"https://example.com/-x", "-x"},
                        Case{"https://example.com/t/caf%C3%A9", "caf%c3%a9"}}) {
    auto h = NewHost();
    Driver d(h, {.run_commands = false});
    d.Start();
    d.Key("n");
    d.Paste(c.address);
    d.Key("enter");
    ASSERT_EQ(Fields(h).name, c.name);
    d.Key("enter");
    // A refused name keeps the flow on the name page, and no clone is queued.
    EXPECT_TRUE(At(h, ClonePage::name)) << c.name;
    EXPECT_EQ(d.PendingCommands(), 0u) << c.name;
    EXPECT_THAT(d.View(), HasSubstr("✗ nom de projet invalide: " + c.name));
    // The next key clears it; the address page never shows it.
    d.Key("backspace");
    EXPECT_THAT(d.View(), Not(HasSubstr("invalide")));
  }
}

// At 80 columns the refusal of a name ending in "-worktrees" says why, and
// nothing is cloned.
TEST_F(Wizard, NameStepSaysTheWorktreesEndingIsReserved) {
  auto h = NewHost();
  Driver d(h, {.width = 80, .height = 24, .run_commands = false});
  d.Start();
  d.Key("n");
  d.Paste("https://github.com/o/blog-worktrees");
  d.Key("enter");
  ASSERT_EQ(Fields(h).name, "blog-worktrees");
  d.Key("enter");
  EXPECT_TRUE(At(h, ClonePage::name));
  EXPECT_EQ(d.PendingCommands(), 0u);
  // Unwrapped joins the 80-column lines back together, so the whole reason matches as one
  // sentence.
  EXPECT_THAT(Unwrapped(d.View()),
              HasSubstr("✗ nom de projet invalide: blog-worktrees (la fin \"-worktrees\" est reservee aux worktrees "
                        "des branches)"));
}

TEST_F(Wizard, CloneResults) {
  Project("alpha", true);
  Project("beta");
  Project("gamma", true);
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  auto toCloning = [&] {
    // toCloning puts the screen straight on the cloning page with the current request id, skipping
    // the earlier pages.
    h.screen.flow = tui::cloneFlow{.step = ClonePage::cloning,
                                   .fields = {.url = "https://github.com/o/demo", .name = "demo"},
                                   .request = h.screen.request};
  };
  // req is the id every answer below must carry to be accepted.
  const auto req = h.screen.request;

  // Another page's answer is dropped.
  toCloning();
  // An answer carrying req + 1000 does not match the current request, so the page stays on
  // cloning.
  d.Send(tui::cloneDoneMsg{"demo", true, {}, req + 1000});
  EXPECT_TRUE(At(h, ClonePage::cloning));

  // git's words, several lines: each under the first.
  d.Send(tui::cloneDoneMsg{"", false, Failed("Cloning into 'demo'...\r\nfatal: repository not found\x1b[31m"), req});
  // A failure returns to the address page and keeps the address for editing.
  EXPECT_TRUE(At(h, ClonePage::address));
  EXPECT_EQ(Fields(h).url, "https://github.com/o/demo");
  std::string v = d.View();
  // The carriage return is removed and so is the escape byte, while the rest of that colour
  // sequence stays as plain text.
  EXPECT_THAT(v, HasSubstr("\n  ✗ Cloning into 'demo'...\n  fatal: repository not found[31m\n"));
  EXPECT_THAT(v, HasSubstr("https://github.com/o/demo▊"));

  // Without CLAUDE.md: the sources are the rows that had one before.
  toCloning();
  // The sources are alpha and gamma, the rows that had a CLAUDE.md when they were loaded; beta has
  // none, and demo did not exist yet.
  Project("demo");
  d.Send(tui::cloneDoneMsg{"demo", false, {}, req});
  ASSERT_NE(ClaudeMD(h), nullptr);
  EXPECT_EQ(ClaudeMD(h)->sources, (std::vector<std::string>{"alpha", "gamma"}));
  EXPECT_EQ(ClaudeMD(h)->cursor, 0);

  // With CLAUDE.md: the list, read again, on the new project.
  toCloning();
  Project("demo", true);
  d.Send(tui::cloneDoneMsg{"demo", true, {}, req});
  d.RunPending();  // the rows, read again off the loop
  EXPECT_TRUE(OnList(h));
  // alpha, beta, gamma and demo make four rows.
  ASSERT_EQ(h.screen.projects.size(), 4u);
  EXPECT_EQ(h.screen.projects[static_cast<size_t>(h.screen.cursor)].name, "demo");

  // A template: nothing cloned, the choice offered.
  toCloning();
  // A template answer stops the clone and offers the template choice instead.
  d.Send(tui::templateDetectedMsg{"o/tmpl", req});
  EXPECT_TRUE(At(h, ClonePage::templateChoice));
  EXPECT_EQ(Clone(h)->templateOwnerRepo, "o/tmpl");
  EXPECT_THAT(d.View(), HasSubstr("Le repo o/tmpl est un template GitHub."));
}

// Cloning another repository under an existing project's name, on real git
// and at 80x24: the address page says the folder exists, and the project
// that holds that name is neither opened nor touched.
TEST_F(Wizard, CloneOntoAnotherProjectsNameIsRefused) {
  testenv::FakeBin bin;
  bin.Add("gh", 1);  // no template answer: a plain clone
  const std::string shop = config::ProjectDir("shop");
  // A real git repository with an origin sits under the name shop, so the clash is with another
  // repository rather than with an empty folder.
  testenv::MustRun({"git", "init", "-q", shop});
  testenv::MustRun({"git", "-C", shop, "remote", "add", "origin", "https://github.com/o/shop.git"});
  testenv::WriteFile(shop + "/CLAUDE.md", "# shop\n");
  auto h = NewHost();
  Driver d(h, {.width = 80, .height = 24});
  d.Start();
  d.Key("N");
  d.Paste("https://github.com/o/other");
  d.Key("enter");
  // Five backspaces erase "other", the proposed name, before shop is typed.
  for (int i = 0; i < 5; ++i) d.Key("backspace");
  d.Type("shop");
  d.Key("enter");
  ASSERT_TRUE(At(h, ClonePage::address));
  const std::string v = d.View();
  // The refusal names the folder, and when unwrapped it also gives the origin of the repository
  // already there.
  EXPECT_THAT(v, HasSubstr("✗ le dossier " + shop + " existe deja"));
  EXPECT_THAT(Unwrapped(v),
              HasSubstr("existe deja : il contient un autre depot (origin https://github.com/o/shop.git)"));
  EXPECT_THAT(v, HasSubstr("https://github.com/o/other▊"));
  // The existing project is not opened, its CLAUDE.md is unchanged, and no folder appears for the
  // address's own name.
  EXPECT_EQ(d.Last<tui::projectChosenMsg>(), nullptr);
  EXPECT_EQ(testenv::ReadFile(shop + "/CLAUDE.md"), "# shop\n");
  EXPECT_FALSE(testenv::Exists(config::ProjectDir("other")));
}

// ---- fork ------------------------------------------------------------------------------

TEST_F(Wizard, ForkAddressMustNameAGitHubRepository) {
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  d.Key("f");
  EXPECT_THAT(d.View(), HasSubstr("⑂  F O R K   G I T H U B"));
  EXPECT_THAT(d.View(), HasSubstr("https://github.com/owner/repo▊"));
  // This is the message the fork's address page shows for every refused address.
  const std::string refused = "✗ colle une URL GitHub du type https://github.com/owner/repo";
  // The refused addresses are one on a host other than github.com, one with only an owner, and one
  // whose owner starts with '-'.
  for (const char* address : {"https://gitlab.com/o/r", "https://github.com/owner", "https://github.com/-o/r"}) {
    Fields(h).url = address;
    d.Key("enter");
    EXPECT_TRUE(At(h, ForkPage::address)) << address;
    EXPECT_THAT(d.View(), HasSubstr(refused)) << address;
  }
  // The SSH form is accepted, and the proposed name is the repository part lower-cased without
  // .git.
  Fields(h).url = "git@github.com:Owner/Tool.git";
  d.Key("enter");
  ASSERT_TRUE(At(h, ForkPage::name));
  EXPECT_TRUE(Fields(h).urlStatus.has_value());
  EXPECT_EQ(Fields(h).name, "tool");
  EXPECT_THAT(d.View(), HasSubstr("Source : Owner/Tool"));
  // Four backspaces empty "tool", and the empty field then shows its placeholder.
  d.Key("backspace");
  d.Key("backspace");
  d.Key("backspace");
  d.Key("backspace");
  EXPECT_THAT(d.View(), HasSubstr("mon-fork▊"));
  d.Key("enter");  // empty name: nothing
  EXPECT_TRUE(At(h, ForkPage::name));
  // Typed "My Fork" becomes myfork: the capitals are lowered and the space is dropped.
  d.Type("My Fork");
  EXPECT_EQ(Fields(h).name, "myfork");
  d.Key("enter");
  EXPECT_TRUE(At(h, ForkPage::forking));
  EXPECT_EQ(d.PendingCommands(), 1u);
  EXPECT_THAT(d.View(), HasSubstr("Fork   : myfork"));

  const auto req = h.screen.request;
  // A failed fork returns to the address page with the error shown and the address kept.
  d.Send(tui::cloneDoneMsg{"", false, Failed("le fork dev/myfork n'est pas encore disponible sur GitHub"), req});
  EXPECT_TRUE(At(h, ForkPage::address));
  EXPECT_THAT(d.View(), HasSubstr("✗ le fork dev/myfork n'est pas encore disponible sur GitHub"));
  EXPECT_THAT(d.View(), HasSubstr("git@github.com:Owner/Tool.git▊"));

  // A template answer means nothing to a fork.
  Fork(h)->step = ForkPage::forking;
  d.Send(tui::templateDetectedMsg{"o/t", req});
  EXPECT_TRUE(At(h, ForkPage::forking));
  Project("myfork");
  d.Send(tui::cloneDoneMsg{"myfork", false, {}, req});
  // A fork that arrives without a CLAUDE.md leads to the CLAUDE.md step, as a clone does.
  EXPECT_NE(ClaudeMD(h), nullptr);
  EXPECT_THAT(d.View(), HasSubstr("📋 myfork clone — pas de CLAUDE.md"));
}

// ---- creation ------------------------------------------------------------------------------

// Fifteen teammates on the room an 80x24 terminal leaves the page: they
// scroll under the title and the question, the hidden ones counted, every
// one reached and ticked where it is.
TEST_F(Wizard, TeammatesScrollUnderTheQuestion) {
  // Sixteen accounts with logins, the runner plus tm01 to tm15, give fifteen teammates.
  cfg.Accounts.accounts = {Account("ana", "ana-gh")};
  for (int i = 1; i <= 15; ++i)
    cfg.Accounts.accounts.push_back(Account(fmt::format("tm{:02d}", i), fmt::format("tm{:02d}-gh", i)));
  auto h = NewHost("ana");
  // Eighteen lines cannot hold fifteen teammate rows together with the page frame, so the list
  // must scroll.
  Driver d(h, {.width = 80, .height = 18, .run_commands = false});
  d.Start();
  d.Key("C");
  // After the name, the three enters pass the name, the empty description and the visibility page,
  // which leads to the share page.
  d.Type("repo");
  d.Key("enter");
  d.Key("enter");
  d.Key("enter");
  ASSERT_EQ(Create(h)->step, CreatePage::share);
  std::set<std::string> seen;
  for (int i = 0; i < 15; ++i) {
    const std::string view = style::StripAnsi(d.View());
    int rows = 0;
    for (const auto& line : screentest::Lines(view)) {
      // Teammate rows are found by their "-gh)" login ending.
      const auto at = line.find("-gh)");
      if (at == std::string::npos) continue;
      ++rows;
      // The four characters before that ending are the short name, from tm01 to tm15.
      seen.insert(line.substr(at - 4, 4));
    }
    const auto more = screentest::More(view);
    // The rows shown, plus those counted above and below, always add up to the fifteen teammates.
    EXPECT_EQ(more.above + rows + more.below, 15) << view;
    EXPECT_GT(rows, 4) << view;
    EXPECT_LE(screentest::Lines(view).size() - 1, 18u) << view;
    for (const char* kept : {"P A R T A G E R", "Repo : repo", "Qui peut pusher sur ce repo ?", "Esc Retour"})
      EXPECT_THAT(view, HasSubstr(kept)) << view;
    // The cursor's row, teammate i + 1, is always in sight.
    EXPECT_THAT(view, HasSubstr(fmt::format("(tm{:02d}-gh)", i + 1))) << view;
    d.Key("down");
  }
  EXPECT_EQ(seen.size(), 15u);
  EXPECT_GT(screentest::More(d.View()).above, 0);
  // Space on the last teammate unticks it, since every teammate starts ticked.
  d.Key("space");
  EXPECT_FALSE(Create(h)->createTeam[14]);
}

TEST_F(Wizard, CreationStepsKeys) {
  // ana is the runner and carl has no GitHub login, so only bob and dora are candidates.
  cfg.Accounts.accounts = {Account("ana", "ana-gh"), Account("bob", "bob-gh"), Account("carl", ""),
                           Account("dora", "dora-gh")};
  auto h = NewHost("ana");
  Driver d(h, {.run_commands = false});
  d.Start();
  // An error left on an earlier flow's page.
  d.Key("n");
  Fields(h).urlStatus = Failed("old");
  d.Key("esc");
  d.Key("C");
  ASSERT_EQ(Create(h)->step, CreatePage::name);
  EXPECT_TRUE(Create(h)->cloneStatus.has_value());
  // A new repository starts private, with every candidate ticked.
  EXPECT_TRUE(Create(h)->createPrivate);
  ASSERT_EQ(Create(h)->shareMembers.size(), 2u);
  EXPECT_EQ(Create(h)->shareMembers[0].name, "bob");
  EXPECT_EQ(Create(h)->createTeam, (std::vector<bool>{true, true}));
  EXPECT_THAT(d.View(), HasSubstr("mon-super-projet▊"));

  d.Key("enter");  // empty
  EXPECT_EQ(Create(h)->step, CreatePage::name);
  // Typed A is lowered, _ is dropped and left adds nothing, which gives "ab1-".
  for (const char* k : {"A", "b", "_", "1", "-", "left"}) d.Key(k);
  EXPECT_EQ(Create(h)->inputName, "ab1-");
  d.Key("enter");
  ASSERT_EQ(Create(h)->step, CreatePage::description);
  d.Paste("[Un outil  génial\x1b[2J]");
  // The paste loses its outer brackets and the escape byte, but keeps the inner double space and
  // the accented letter; the rest of the sequence stays as text.
  EXPECT_EQ(Create(h)->createDesc, "Un outil  génial[2J");
  // Three backspaces remove the three leftover characters of that sequence.
  d.Key("backspace");
  d.Key("backspace");
  d.Key("backspace");
  EXPECT_EQ(Create(h)->createDesc, "Un outil  génial");
  d.Key("backspace");
  EXPECT_EQ(Create(h)->createDesc, "Un outil  génia");
  // Spaces typed one by one make words; the ends are trimmed on enter.
  d.Type(" x ");
  EXPECT_EQ(Create(h)->createDesc, "Un outil  génia x ");
  d.Key("backspace");
  d.Key("backspace");
  d.Key("backspace");
  // The three backspaces take " x " off again before enter.
  d.Key("enter");
  ASSERT_EQ(Create(h)->step, CreatePage::visibility);
  EXPECT_THAT(d.View(), HasSubstr("Desc : Un outil  génia"));
  // The digit 2 picks the second choice without leaving the page.
  d.Key("2");
  EXPECT_EQ(Create(h)->createVisCursor, 1);
  EXPECT_EQ(Create(h)->step, CreatePage::visibility);
  d.Key("k");
  EXPECT_EQ(Create(h)->createVisCursor, 0);
  // j returns to the second choice, so enter leaves createPrivate false.
  d.Key("j");
  d.Key("enter");
  EXPECT_FALSE(Create(h)->createPrivate);
  ASSERT_EQ(Create(h)->step, CreatePage::share);
  std::string v = d.View();
  EXPECT_THAT(v, HasSubstr("[x]  🦤 Bob (bob-gh)"));
  EXPECT_THAT(v, HasSubstr("Space Toggle"));
  // Space unticks bob, and the two j moves stop at dora, index 1, the last row.
  d.Key("space");
  d.Key("j");
  d.Key("j");
  EXPECT_EQ(Create(h)->createTeamCursor, 1);
  EXPECT_EQ(Create(h)->createTeam, (std::vector<bool>{false, true}));
  // esc goes back one page and keeps the choices; two enters then pass visibility and share to
  // reach creating.
  d.Key("esc");
  EXPECT_EQ(Create(h)->step, CreatePage::visibility);
  d.Key("enter");
  d.Key("enter");
  EXPECT_EQ(Create(h)->step, CreatePage::creating);
  EXPECT_EQ(d.PendingCommands(), 1u);
  EXPECT_THAT(d.View(), HasSubstr("Patiente le magicien travaille..."));
  // esc does not cancel a creation that is running.
  d.Key("esc");
  EXPECT_EQ(Create(h)->step, CreatePage::creating);

  // A failure returns to the name with the error, the choices kept.
  d.Send(tui::createDoneMsg{"", false, Failed("GraphQL: Name already exists on this account"), h.screen.request});
  // The failure comes back on the name page, with the earlier visibility and ticks still in place.
  EXPECT_EQ(Create(h)->step, CreatePage::name);
  EXPECT_THAT(d.View(), HasSubstr("✗ GraphQL: Name already exists on this account"));
  EXPECT_EQ(Create(h)->createVisCursor, 1);
  EXPECT_EQ(Create(h)->createTeam, (std::vector<bool>{false, true}));
}

TEST_F(Wizard, CreationWithoutCandidatesStartsFromTheVisibilityStep) {
  // carl has no login, so no one can be shared with, and three enters go from name through
  // description and visibility straight to creating.
  cfg.Accounts.accounts = {Account("ana", "ana-gh"), Account("carl", "")};
  auto h = NewHost("ana");
  Driver d(h, {.run_commands = false});
  d.Start();
  d.Key("c");
  Create(h)->inputName = "demo";
  d.Key("enter");
  d.Key("enter");
  d.Key("enter");
  EXPECT_EQ(Create(h)->step, CreatePage::creating);
  EXPECT_TRUE(Create(h)->createPrivate);
  EXPECT_EQ(d.PendingCommands(), 1u);
}

// The creation's command with a fake gh: the argument list and only the
// ticked collaborators' logins.
TEST_F(Wizard, CreationCommandPassesTheChoices) {
  testenv::FakeBin bin;
  // The gh stub creates the folder with a CLAUDE.md on "repo create", printing the new repository
  // address, and answers "repo view" with the owner and the folder name.
  bin.Add("gh", 0, "", {},
          R"SH(case "$1 $2" in
"repo create") mkdir -p "$3"; touch "$3/CLAUDE.md"; echo "https://github.com/ana-gh/$3";;
"repo view") echo "ana-gh/$(basename "$PWD")";;
esac)SH");
  ASSERT_TRUE(platform::fsx::MkdirAll(config::ProjectsDir(), 0755));
  cfg.Accounts.accounts = {Account("ana", "ana-gh"), Account("bob", "bob-gh"), Account("dora", "dora-gh")};
  Project("alpha");
  auto h = NewHost("ana");
  Driver d(h);
  d.Start();
  d.Key("c");
  d.Type("demo");
  d.Key("enter");
  d.Type("Mon outil");
  d.Key("enter");
  d.Key("2");
  d.Key("enter");
  d.Key(" ");  // bob unticked
  d.Key("enter");
  ASSERT_TRUE(OnList(h));
  EXPECT_EQ(h.screen.projects[static_cast<size_t>(h.screen.cursor)].name, "demo");

  std::vector<std::vector<std::string>> calls;
  for (const auto& c : bin.Calls("gh")) calls.push_back(c.args);
  // Three gh calls are made in all; the last is the only collaborator call, for dora, since bob
  // was unticked.
  ASSERT_EQ(calls.size(), 3u);
  // Choice 2 on the visibility page gives --public, and the description goes through as one
  // argument.
  EXPECT_EQ(calls[0],
            (std::vector<std::string>{"repo", "create", "demo", "--public", "--clone", "--description", "Mon outil"}));
  EXPECT_EQ(calls[2], (std::vector<std::string>{"api", "-X", "PUT", "repos/ana-gh/demo/collaborators/dora-gh", "-f",
                                                "permission=push"}));
}

// A creation that could not add a teammate is still a success; the page it
// returns to says who was not added, and so does the list after the CLAUDE.md
// step, until another flow starts.
TEST_F(Wizard, CollaboratorsNotAddedAreToldAfterTheCreation) {
  cfg.Accounts.accounts = {Account("ana", "ana-gh"), Account("bob", "bob-gh")};
  // The notice reaches the screen in the done message's last field.
  const std::string notice = "⚠ Collaborateur bob-gh non ajouté : compte GitHub introuvable";
  for (const bool withClaudeMD : {true, false}) {
    platform::fsx::RemoveAll(config::ProjectDir("demo"));
    auto h = NewHost();
    Driver d(h, {.run_commands = false});
    d.Start();
    d.Key("c");
    d.Type("demo");
    // Four enters pass the name, description, visibility and share pages.
    for (int i = 0; i < 4; ++i) d.Key("enter");
    ASSERT_EQ(Create(h)->step, CreatePage::creating);
    // The real creation command is dropped, and its answer is sent by hand below.
    d.DropPending();
    Project("demo", withClaudeMD);
    d.Send(tui::createDoneMsg{"demo", withClaudeMD, {}, h.screen.request, {notice}});
    // Without a CLAUDE.md, the step shows the notice first, and S skips the step.
    if (!withClaudeMD) {
      ASSERT_NE(ClaudeMD(h), nullptr);
      EXPECT_THAT(d.View(), HasSubstr(notice));
      d.Key("S");
    }
    ASSERT_TRUE(OnList(h)) << withClaudeMD;
    d.RunPending();
    EXPECT_EQ(h.screen.projects[static_cast<size_t>(h.screen.cursor)].name, "demo");
    EXPECT_THAT(d.View(), HasSubstr(notice)) << withClaudeMD;
    // Moving in the list keeps the notice.
    d.Key("j");
    EXPECT_THAT(d.View(), HasSubstr(notice));
    // Starting another flow clears the notice, even when that flow is left at once with esc.
    d.Key("c");
    d.Key("esc");
    ASSERT_TRUE(OnList(h));
    EXPECT_THAT(d.View(), Not(HasSubstr("Collaborateur")));
  }
}

// ---- CLAUDE.md and template ----------------------------------------------------------------

TEST_F(Wizard, ClaudeMDStepKeysAndWrites) {
  Project("alpha", true);
  Project("beta", true);
  // alpha's CLAUDE.md has a marker line, and the first case checks that a copy writes it byte for
  // byte.
  testenv::WriteFile(config::ProjectDir("alpha") + "/CLAUDE.md", "# alpha\n<!-- kvx:begin -->\nblock\n");
  // What the template row writes: a heading with the project name, then four empty sections.
  const std::string tmpl = "# demo\n\n## Stack\n\n## Conventions\n\n## MCP Servers\n\n## Skills\n";
  struct Case {
    std::vector<std::string> keys;
    std::string written;        // empty: no file
    bool danglingLink = false;  // the clone brought CLAUDE.md as a link to nothing
  };
  // The rows are alpha, beta and the template row. j stops on the template row, so "j j j k j"
  // lands there, while S and esc write nothing.
  const Case cases[] = {
      {{"enter"}, "# alpha\n<!-- kvx:begin -->\nblock\n"},
      {{"j", "j", "j", "k", "j", "enter"}, tmpl},
      {{"j", "S"}, ""},
      {{"esc"}, ""},
      {{"j", "j", "enter"}, tmpl, true},
      {{"enter"}, "# alpha\n<!-- kvx:begin -->\nblock\n", true},
  };
  for (const auto& c : cases) {
    // demo is removed before each case so that no CLAUDE.md or link from an earlier case remains.
    platform::fsx::RemoveAll(config::ProjectDir("demo"));
    auto h = NewHost();
    Driver d(h);
    d.Start();
    Project("demo");
    if (c.danglingLink) {
      ASSERT_EQ(::symlink("/nowhere/CLAUDE.md", (config::ProjectDir("demo") + "/CLAUDE.md").c_str()), 0);
    }
    // afterNewProject with false opens the CLAUDE.md step, as the check on its sources shows.
    h.screen.afterNewProject("demo", false);
    ASSERT_EQ(ClaudeMD(h)->sources, (std::vector<std::string>{"alpha", "beta"}));
    for (const auto& k : c.keys) d.Key(k);
    EXPECT_TRUE(OnList(h));
    EXPECT_EQ(h.screen.projects[static_cast<size_t>(h.screen.cursor)].name, "demo");
    const std::string file = config::ProjectDir("demo") + "/CLAUDE.md";
    // A file exists only when a row was written; in the link cases, both writes replace the
    // dangling link with a readable file.
    EXPECT_EQ(testenv::Exists(file), !c.written.empty());
    if (c.written.empty()) {
      EXPECT_THAT(d.View(), HasSubstr("demo  CLAUDE.md manquant"));
    } else {
      EXPECT_EQ(testenv::ReadFile(file), c.written);
    }
  }
}

// A write that leaves no file says why and keeps the choices: the list would
// otherwise come back on a project still without its CLAUDE.md, as if done.
TEST_F(Wizard, AClaudeMDWriteThatFailsSaysWhyAndKeepsTheStep) {
  Project("alpha", true);
  auto h = NewHost();
  Driver d(h);
  d.Start();
  Project("demo");
  h.screen.afterNewProject("demo", false);
  ASSERT_EQ(ClaudeMD(h)->sources, (std::vector<std::string>{"alpha"}));
  // The source loses its CLAUDE.md while the page is open.
  platform::fsx::RemoveAll(config::ProjectDir("alpha") + "/CLAUDE.md");
  d.Key("enter");
  ASSERT_NE(ClaudeMD(h), nullptr);
  // writing is false again, so the page takes keys once more.
  EXPECT_FALSE(ClaudeMD(h)->writing);
  EXPECT_THAT(d.View(), HasSubstr("✗ CLAUDE.md non écrit"));
  EXPECT_FALSE(testenv::Exists(config::ProjectDir("demo") + "/CLAUDE.md"));
  // The template row still writes it, and the error goes with the new try.
  d.Key("j");
  // j moves to the template row, which does not depend on the source that is gone.
  d.Key("enter");
  EXPECT_TRUE(OnList(h));
  EXPECT_TRUE(testenv::Exists(config::ProjectDir("demo") + "/CLAUDE.md"));
  EXPECT_THAT(d.View(), Not(HasSubstr("non écrit")));
}

TEST_F(Wizard, ClaudeMDStepWithoutSourcesOffersTheTemplateRow) {
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  h.screen.afterNewProject("demo", false);
  // With no sources, the template row is the only row, so j keeps the cursor at 0.
  d.Key("j");
  EXPECT_EQ(ClaudeMD(h)->cursor, 0);
  std::string v = d.View();
  EXPECT_THAT(v, Not(HasSubstr("Copier depuis")));
  EXPECT_THAT(v, HasSubstr(" › ✨ Creer un template vide"));
  EXPECT_THAT(v, HasSubstr("Enter Valider   S Passer"));
  d.Key("enter");
  // The one pending command is the write.
  EXPECT_EQ(d.PendingCommands(), 1u);
  // The write is under way: keys wait for it.
  d.Key("s");
  // The flow is still up after s, so the skip was not taken while the write ran.
  EXPECT_NE(ClaudeMD(h), nullptr);
}

TEST_F(Wizard, TemplateStep) {
  // The template leads into a creation whose one candidate, bob, starts ticked.
  cfg.Accounts.accounts = {Account("bob", "bob-gh")};
  auto h = NewHost("ana");
  Driver d(h, {.run_commands = false});
  d.Start();
  auto atTemplate = [&] {
    h.screen.flow = tui::cloneFlow{.step = ClonePage::templateChoice,
                                   .fields = {.url = "https://github.com/o/tmpl", .name = "tmpl"},
                                   .templateOwnerRepo = "o/tmpl",
                                   .templateCursor = 0,
                                   .request = h.screen.request};
  };
  atTemplate();
  // esc from the template choice returns to the address page with the address kept.
  d.Key("esc");
  EXPECT_TRUE(At(h, ClonePage::address));
  EXPECT_THAT(d.View(), HasSubstr("https://github.com/o/tmpl▊"));

  atTemplate();
  // The first choice starts a creation from the template, carrying its owner/repo and the name
  // proposed from the address.
  d.Key("enter");
  ASSERT_EQ(Create(h)->step, CreatePage::name);
  EXPECT_TRUE(Create(h)->createFromTmpl);
  EXPECT_EQ(Create(h)->createTmplOwner, "o/tmpl");
  EXPECT_EQ(Create(h)->createTeam, (std::vector<bool>{true}));
  std::string v = d.View();
  EXPECT_THAT(v, HasSubstr("✨  N O U V E A U   R E P O   ( T E M P L A T E )"));
  EXPECT_THAT(v, HasSubstr("Template source : o/tmpl"));
  EXPECT_THAT(v, HasSubstr("tmpl▊"));
  // Two enters pass the name and the description, and the visibility page opens on the private
  // choice.
  d.Key("enter");
  d.Key("enter");
  EXPECT_THAT(d.View(), HasSubstr(" › 🔒 Prive"));

  atTemplate();
  // Two j moves stop at the second and last choice.
  d.Key("j");
  d.Key("j");
  EXPECT_EQ(Clone(h)->templateCursor, 1);
  EXPECT_THAT(d.View(), HasSubstr(" › 📥 Cloner tel quel (pas recommande pour un template)"));
  // DropPending clears anything already queued, so the count after enter is the clone alone.
  d.DropPending();
  d.Key("enter");
  EXPECT_TRUE(At(h, ClonePage::cloning));
  EXPECT_EQ(d.PendingCommands(), 1u);
}

// ---- progress pages -----------------------------------------------------------------------

TEST_F(Wizard, ClonePageAtOffsetZeroAndAfter) {
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  h.screen.flow = tui::cloneFlow{.step = ClonePage::cloning,
                                 .fields = {.url = "https://github.com/o/demo", .name = "demo"},
                                 .request = h.screen.request};
  // At offset 0, the spinner shows its first frame on the first step, and the other steps wait.
  auto lines = screentest::Lines(h.screen.view(0, 80));
  std::string v = platform::text::Join(lines, "\n");
  EXPECT_THAT(v, HasSubstr("📦  C L O N A G E  📦"));
  EXPECT_THAT(v, Not(HasSubstr("🔀")));
  EXPECT_THAT(v, HasSubstr("  🔗  ⠋  Clonage de demo  🔗"));
  EXPECT_THAT(v, HasSubstr("  ⠋ Connexion SSH 🔗\n  · Telechargement des objets\n  · Extraction des fichiers\n"));
  // At 80 columns the bar is a star followed by 49 empty cells, 50 cells in all.
  std::string bar = "  ✦";
  for (int i = 0; i < 49; ++i) bar += "░";
  EXPECT_THAT(v, HasSubstr("\n" + bar + "\n"));
  EXPECT_THAT(v, HasSubstr("    Connexion SSH..."));
  // The star line spaces its four marks 8 cells apart.
  std::string stars = "  ✦" + std::string(8, ' ') + "✶" + std::string(8, ' ') + "⋆" + std::string(8, ' ') + "✧";
  EXPECT_THAT(v, HasSubstr("\n" + stars));

  // At offset 150, all three steps show as done.
  v = screentest::Plain(h.screen.view(150, 80));
  EXPECT_THAT(v, HasSubstr("✓ Connexion SSH 🔗\n  ✓ Telechargement des objets 📦\n  ✓ Extraction des fichiers 📂"));

  // An SSH address adds a line showing it turned into HTTPS; the HTTPS address above got no such
  // line.
  Fields(h).url = "git@github.com:o/demo.git";
  EXPECT_THAT(screentest::Plain(h.screen.view(0, 80)), HasSubstr("  🔀 git@github.com:o/demo.git → HTTPS\n"));
}

TEST_F(Wizard, ProgressBarWidths) {
  struct Case {
    int width, cells;
  };
  // The bar's cell count depends on the width: 20 gives 14 and 56 gives 50, six less than the
  // width. 200 stops at 50, and 0, a negative width and 6, which would leave none, fall back to
  // 50.
  for (const auto& c : {Case{0, 50}, Case{-3, 50}, Case{20, 14}, Case{56, 50}, Case{6, 50}, Case{200, 50}}) {
    auto h = NewHost();
    h.screen.flow = tui::forkFlow{.step = ForkPage::forking, .request = h.screen.request};
    std::string v = screentest::Plain(h.screen.view(0, c.width));
    const std::string bar = "  ✦" + [&] {
      std::string s;
      for (int i = 1; i < c.cells; ++i) s += "░";
      return s;
    }();
    EXPECT_THAT(v, HasSubstr("\n" + bar + "\n")) << c.width;
    // The Not check makes sure the bar is exactly that long and no longer.
    EXPECT_THAT(v, Not(HasSubstr(bar + "░"))) << c.width;
  }
}

// Every page of the flows fits 80 columns, a long address included, and
// keeps its key bar.
TEST_F(Wizard, PagesFitEightyColumns) {
  cfg.Accounts.accounts = {Account("bob", "bob-gh")};
  auto h = NewHost("ana");
  // An owner of 120 characters and names of 100 characters are all longer than 80 columns.
  const tui::addressPages fields{.url = "https://github.com/" + std::string(120, 'o') + "/repo.git",
                                 .name = std::string(100, 'n')};
  tui::createFlow creation = tui::newCreateFlow({Account("bob", "bob-gh")}, h.screen.request);
  creation.inputName = fields.name;
  creation.createDesc = std::string(100, 'd');
  std::vector<tui::projectsFlow> pages;
  // Every page of the three flows, and the CLAUDE.md step, goes through the same checks.
  for (auto page : {ClonePage::address, ClonePage::name, ClonePage::cloning, ClonePage::templateChoice})
    pages.push_back(tui::cloneFlow{.step = page, .fields = fields, .templateOwnerRepo = "o/tmpl"});
  for (auto page : {ForkPage::address, ForkPage::name, ForkPage::forking})
    pages.push_back(tui::forkFlow{.step = page, .fields = fields});
  for (auto page :
       {CreatePage::name, CreatePage::description, CreatePage::visibility, CreatePage::share, CreatePage::creating}) {
    creation.step = page;
    pages.push_back(creation);
  }
  pages.push_back(tui::claudeMDFlow{.project = fields.name, .sources = {"alpha"}});
  for (size_t step = 0; step < pages.size(); ++step) {
    h.screen.flow = pages[step];
    // Every page is drawn at offset 40.
    const auto lines = screentest::Lines(h.screen.view(40, 80));
    // Each page fits within the 24 lines of the terminal.
    EXPECT_LE(lines.size(), 24u) << step;
    for (const auto& line : lines) {
      if (line.find("URL : ") != std::string::npos || line.find("Nom : ") != std::string::npos ||
          line.find("Desc : ") != std::string::npos || line.find("Repo : ") != std::string::npos ||
          line.find("Fork   : ") != std::string::npos || line.find("Source : ") != std::string::npos ||
          line.find("Clonage de") != std::string::npos || line.find("→ HTTPS") != std::string::npos ||
          line.find("pas de CLAUDE.md") != std::string::npos) {
        continue;  // the page frame cuts these context lines to the width
      }
      // Every line not exempted above must fit within the 80 columns.
      EXPECT_LE(platform::width::Width(line), 80) << step << ": " << line;
    }
  }
}

}  // namespace
