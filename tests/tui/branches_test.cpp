// The branches screen without git: grouping, rows, cursor rules and keys,
// fed with branchesLoadedMsg by hand.
#include "tui/branches.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "platform/width.h"
#include "support/screenhost.h"
#include "tui/fixture.h"
#include "theme/theme.h"
#include "tui/app.h"
#include "tui/page.h"

namespace {

using platform::term::Msg;
using platform::term::testing::Driver;
using ::testing::HasSubstr;
using ::testing::Not;

git::BranchInfo B(const std::string& name, int ahead = 0, bool local = true, bool remote = false) {
  git::BranchInfo b;
  b.Name = name;
  b.Ahead = ahead;
  b.IsLocal = local;
  b.IsRemote = remote;
  return b;
}

tui::branchesLoadedMsg Loaded(std::vector<git::BranchInfo> mine, std::vector<git::BranchInfo> others,
                              std::vector<git::BranchInfo> merged, std::optional<git::BranchInfo> mainBr = B("main")) {
  tui::branchesLoadedMsg m;
  m.groups = std::make_shared<tui::branchGroups>();
  m.groups->mine = std::move(mine);
  m.groups->others = std::move(others);
  m.groups->merged = std::move(merged);
  for (auto& b : m.groups->merged) b.IsMerged = true;
  m.groups->mainBr = std::move(mainBr);
  return m;
}

// The answer to the page's own request.
template <class M>
M For(const screentest::Host<tui::branchesModel>& h, M m) {
  m.request = h.screen.request;
  return m;
}

config::Account Ana() {
  config::Account a;
  a.name = "ana";
  return a;
}

using BranchesHost = screentest::Host<tui::branchesModel>;

// Without the loader (these tests deliver the loads), or with a stand-in for it.
BranchesHost NewHost(bool standInLoader = false) {
  auto screen = tui::newBranches(nullptr, Ana(), "shop", "/p/shop");
  if (!standInLoader) return BranchesHost(std::move(screen), screentest::NoInit{});
  return BranchesHost(std::move(screen), [] { return Msg{}; });
}

// The stripped line of the view that holds `needle`.
std::string LineWith(const std::string& view, const std::string& needle) {
  size_t at = view.find(needle);
  if (at == std::string::npos) return {};
  size_t b = view.rfind('\n', at);
  size_t e = view.find('\n', at);
  return view.substr(b == std::string::npos ? 0 : b + 1, e == std::string::npos ? std::string::npos : e - b - 1);
}

TEST(BranchesScreen, GroupsRowsInDrawingOrder) {
  auto h = NewHost();
  Driver d(h);
  d.Start();
  d.Send(For(h, Loaded({B("ana/a", 2), B("ana/b")}, {B("bob/x", 0, false, true)}, {B("ana/old")})));

  const auto& items = h.screen.allItems;
  ASSERT_EQ(items.size(), 5u);
  std::vector<std::string> cats, names;
  for (const auto& it : items) {
    cats.push_back(it.category);
    names.push_back(it.branch.Name);
  }
  EXPECT_EQ(cats, (std::vector<std::string>{"ask-only", "mine", "mine", "others", "merged"}));
  EXPECT_EQ(names, (std::vector<std::string>{"", "ana/a", "ana/b", "bob/x", "ana/old"}));
  EXPECT_TRUE(items[0].isAskOnly);
  EXPECT_TRUE(items[4].isMerged);

  std::string v = d.View();
  std::vector<std::string> order = {"BRANCHES · SHOP",
                                    "Q&A sur main",
                                    "Poser des questions (lecture seule)",
                                    "Tes branches",
                                    "ana/a",
                                    "ana/b",
                                    "Branches de l'équipe",
                                    "bob/x",
                                    "Déjà mergées",
                                    "ana/old",
                                    "main · non sélectionnable, utilise Q&A main"};
  size_t at = 0;
  for (const auto& piece : order) {
    size_t found = v.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\n" << v;
    at = found;
  }
  EXPECT_THAT(v, HasSubstr("X Archiver mergees"));
  EXPECT_THAT(v, Not(HasSubstr("Aucune branche de travail")));

  // The row drawn at position i is allItems[i]: the cursor mark follows.
  for (int i = 0; i < 3; ++i) d.Key("down");
  EXPECT_EQ(h.screen.cursor, 3);
  EXPECT_THAT(LineWith(d.View(), "bob/x"), HasSubstr("›"));
  EXPECT_THAT(LineWith(d.View(), "ana/a"), Not(HasSubstr("›")));
}

TEST(BranchesScreen, OnlyTheBaseBranchShowsTheEmptyState) {
  auto h = NewHost();
  Driver d(h);
  d.Start();
  d.Send(For(h, Loaded({}, {}, {})));
  std::string v = d.View();
  EXPECT_THAT(v, HasSubstr("Poser des questions (lecture seule)"));
  EXPECT_THAT(v, HasSubstr("base  main · non sélectionnable, utilise Q&A main"));
  EXPECT_THAT(v, HasSubstr("✦ Aucune branche de travail pour cette quête ✦"));
  EXPECT_THAT(v, HasSubstr("Appuie sur N pour créer une branche isolée."));
  EXPECT_THAT(v, Not(HasSubstr("Archiver")));
  EXPECT_THAT(v, HasSubstr("Esc Retour"));
}

TEST(BranchesScreen, OnlyMergedBranchesOfferTheArchive) {
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  d.Send(For(h, Loaded({}, {}, {B("ana/done"), B("bob/done")})));
  std::string v = d.View();
  EXPECT_THAT(v, HasSubstr("Déjà mergées"));
  EXPECT_THAT(v, HasSubstr("Aucune branche de travail"));
  EXPECT_THAT(v, HasSubstr("X Archiver mergees"));

  // The archive runs in the background; the list stays usable meanwhile.
  d.Key("X");
  EXPECT_EQ(d.PendingCommands(), 1u);
  EXPECT_FALSE(h.screen.loading);
  d.Key("down");
  EXPECT_EQ(h.screen.cursor, 1);

  // Its result empties the merged group and reloads.
  d.DropPending();
  d.Send(For(h, tui::archiveDoneMsg{{"bob/done"}}));
  EXPECT_TRUE(h.screen.loading);
  EXPECT_TRUE(h.screen.merged.empty());
  EXPECT_EQ(d.PendingCommands(), 1u);
  EXPECT_THAT(d.View(), HasSubstr("Chargement des branches..."));
}

// At 80 columns the bar with the archive key is wider than the terminal: it
// goes on over a second line and keeps "Esc Retour", also below a list taller
// than the terminal.
TEST(BranchesScreen, EveryKeyOfTheBarStaysInSightAt80x24) {
  std::vector<git::BranchInfo> mine;
  for (int i = 10; i < 40; ++i) mine.push_back(B("ana/feature-" + std::to_string(i)));
  auto h = NewHost();
  Driver d(h, {.width = 80, .height = 24});
  d.Start();
  d.Send(For(h, Loaded(mine, {}, {B("ana/done")})));
  for (int i = 0; i < 20; ++i) d.Key("down");
  const auto lines = screentest::Shown(d.RawView(), 80, 24);
  const std::string shown = platform::text::Join(lines, "\n");
  EXPECT_THAT(shown, HasSubstr("ana/feature-29"));
  for (const char* key :
       {"N Nouvelle branche", "F Fork repo", "Q Q&A main", "A Actions", "X Archiver mergees", "Esc Retour"})
    EXPECT_THAT(shown, HasSubstr(key)) << shown;
  for (const auto& line : lines) EXPECT_LE(platform::width::Width(line), 80);
}

// A failed listing or fork shows its whole cause, wrapped to the width under
// its own text.
TEST(BranchesScreen, ErrorsWrapWithTheirWholeCauseAt80x24) {
  const std::string cause =
      "git for-each-ref refs/heads refs/remotes: fatal: not a git repository (or any of the parent directories): "
      ".git (exit status 128)";
  auto h = NewHost();
  Driver d(h, {.width = 80, .height = 24});
  d.Start();
  tui::branchesLoadedMsg failed;
  failed.status = platform::Fail(cause);
  d.Send(For(h, failed));
  std::string shown = platform::text::Join(screentest::Shown(d.RawView(), 80, 24), "\n");
  EXPECT_THAT(shown, HasSubstr("\n  Erreur: git for-each-ref refs/heads refs/remotes: fatal: not a git repository\n"
                               "  (or any of the parent directories): .git (exit status 128)"))
      << shown;

  h.screen.forkMode = "name";
  h.screen.forkStatus = platform::Fail("gh repo fork: " + cause);
  shown = platform::text::Join(screentest::Shown(d.RawView(), 80, 24), "\n");
  EXPECT_THAT(shown, HasSubstr("(exit status 128)")) << shown;
  EXPECT_THAT(shown, HasSubstr("Esc Annuler")) << shown;
}

TEST(BranchesScreen, ArchiveKeyWithoutMergedBranchesDoesNothing) {
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  d.Send(For(h, Loaded({B("ana/a")}, {}, {})));
  d.Key("x");
  d.Key("X");
  EXPECT_EQ(d.PendingCommands(), 0u);
}

TEST(BranchesScreen, ReloadKeepsTheCursorWithinTheRows) {
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  d.Send(For(h, Loaded({B("ana/a"), B("ana/b")}, {B("bob/x")}, {B("ana/old")})));
  for (int i = 0; i < 4; ++i) d.Key("j");
  ASSERT_EQ(h.screen.cursor, 4);

  // A reload that still has the row keeps the cursor's value.
  d.Send(For(h, Loaded({B("ana/a"), B("ana/b")}, {B("bob/x")}, {B("ana/old"), B("ana/older")})));
  EXPECT_EQ(h.screen.cursor, 4);

  // A shorter list puts it on the last row, which enter then chooses.
  d.Send(For(h, Loaded({B("ana/a")}, {}, {})));
  EXPECT_EQ(h.screen.cursor, 1);
  EXPECT_THAT(LineWith(d.View(), "ana/a"), HasSubstr("›"));
  d.Key("enter");
  EXPECT_EQ(d.PendingCommands(), 1u);

  // A failed load leaves only the question-and-answer row.
  d.DropPending();
  tui::branchesLoadedMsg failed;
  failed.status = platform::Fail("git branch: boom");
  d.Send(For(h, failed));
  EXPECT_EQ(h.screen.cursor, 0);
}

TEST(BranchesScreen, LoadingIgnoresEveryKey) {
  auto h = NewHost(true);
  Driver d(h, {.run_commands = false});
  d.Start();  // the loader is held: still loading
  EXPECT_TRUE(h.screen.loading);
  for (const char* k : {"esc", "enter", "q", "n", "a", "x", "j"}) d.Key(k);
  EXPECT_EQ(d.Messages().size(), 8u);  // the window size and the seven keys, nothing emitted
  EXPECT_EQ(d.PendingCommands(), 1u);
  h.offset = 0;
  EXPECT_THAT(d.View(), HasSubstr("⠋ Chargement des branches..."));
  h.offset = 30;
  EXPECT_THAT(d.View(), HasSubstr("⠸ Chargement des branches..."));
}

TEST(BranchesScreen, FailedListingKeepsTheQuestionRowAndTheKeys) {
  auto h = NewHost();
  Driver d(h);
  d.Start();
  tui::branchesLoadedMsg failed;
  failed.status = platform::Fail("git branch: not a git repository");
  d.Send(For(h, failed));
  std::string v = d.View();
  EXPECT_EQ(v, "\n  Erreur: git branch: not a git repository\n");

  d.Key("enter");
  const auto* chosen = d.Last<tui::branchChosenMsg>();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->branch, "main");
  EXPECT_EQ(chosen->workDir, "/p/shop");
  EXPECT_TRUE(chosen->askOnly);

  d.Key("N");
  EXPECT_EQ(d.Count<tui::goToBranchInputMsg>(), 1u);
  d.Key("esc");
  EXPECT_EQ(d.Count<tui::goBackMsg>(), 1u);
}

// The worktree of a chosen branch is prepared off the loop; an answer meant
// for an earlier branches page (the developer went back and opened another
// project meanwhile) must not launch that page's branch.
TEST(BranchesScreen, OnlyThisPagesWorktreeAnswerChoosesTheBranch) {
  auto h = NewHost();
  Driver d(h);
  d.Start();
  d.Send(tui::worktreeReadyMsg{"ana/old", "/p/other/wt", h.screen.request + 1});
  EXPECT_EQ(d.Count<tui::branchChosenMsg>(), 0u);
  d.Send(For(h, tui::worktreeReadyMsg{"ana/x", "/p/shop-worktrees/ana-x"}));
  const auto* chosen = d.Last<tui::branchChosenMsg>();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->branch, "ana/x");
  EXPECT_EQ(chosen->workDir, "/p/shop-worktrees/ana-x");
  EXPECT_FALSE(chosen->askOnly);
}

TEST(BranchesScreen, QuestionSessionRunsOnTheBaseBranchName) {
  struct Case {
    std::optional<git::BranchInfo> base;
    std::string want;
  };
  for (const auto& c : {Case{B("master"), "master"}, Case{B("main"), "main"}, Case{std::nullopt, "main"}}) {
    auto h = NewHost();
    Driver d(h);
    d.Start();
    d.Send(For(h, Loaded({B("ana/a")}, {}, {}, c.base)));
    d.Key("down");
    d.Key("Q");  // wherever the cursor is
    const auto* chosen = d.Last<tui::branchChosenMsg>();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->branch, c.want);
    EXPECT_EQ(chosen->workDir, "/p/shop");
    EXPECT_TRUE(chosen->askOnly);
  }
}

TEST(BranchesScreen, MovesWithinTheRowsAndSendsItsMessages) {
  auto h = NewHost();
  Driver d(h);
  d.Start();
  d.Send(For(h, Loaded({B("ana/a")}, {B("bob/b")}, {})));
  d.Key("k");
  d.Key("up");
  EXPECT_EQ(h.screen.cursor, 0);
  for (int i = 0; i < 5; ++i) d.Key("down");
  EXPECT_EQ(h.screen.cursor, 2);
  d.Key("J");  // not a key of this screen
  d.Key("K");
  EXPECT_EQ(h.screen.cursor, 2);

  d.Key("a");
  const auto* actions = d.Last<tui::scheduledActionsMsg>();
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->project, "shop");
  EXPECT_EQ(actions->kind, launch::Kind::Code);
  d.Key("n");
  EXPECT_EQ(d.Count<tui::goToBranchInputMsg>(), 1u);
  d.Key("esc");
  EXPECT_EQ(d.Count<tui::goBackMsg>(), 1u);
}

// The keys of the bar, and enter on a branch, act.
TEST(BranchesScreen, KeysOfTheBarAct) {
  auto h = NewHost();
  Driver d(h, {.run_commands = false});
  d.Start();
  d.Send(For(h, Loaded({B("ana/a")}, {}, {})));
  for (const char* bar : {"A Actions", "Q Q&A main", "N Nouvelle branche"}) EXPECT_THAT(d.View(), HasSubstr(bar));
  d.Key("a");
  EXPECT_EQ(d.Count<tui::scheduledActionsMsg>(), 1u);
  d.Key("q");
  EXPECT_EQ(d.Count<tui::branchChosenMsg>(), 1u);
  d.Key("n");
  EXPECT_EQ(d.Count<tui::goToBranchInputMsg>(), 1u);
  d.Key("down");
  size_t before = d.PendingCommands();
  d.Key("enter");
  EXPECT_EQ(d.PendingCommands(), before + 1);  // the worktree, off the loop
}

TEST(BranchesScreen, RowsShowWhereTheBranchLives) {
  auto plain = [](const git::BranchInfo& b, bool selected) {
    return style::StripAnsi(tui::renderBranchLinePsychedelic(b, 1, selected ? 1 : 0, 0, 80));
  };
  for (bool sel : {false, true}) {
    std::string remote = plain(B("bob/x", 4, false, true), sel);
    EXPECT_THAT(remote, HasSubstr("☁️ bob/x"));
    EXPECT_THAT(remote, HasSubstr("remote"));
    EXPECT_THAT(remote, Not(HasSubstr("ahead")));
    std::string ahead = plain(B("ana/a", 3), sel);
    EXPECT_THAT(ahead, HasSubstr("🌱 ana/a   3 ahead "));
    EXPECT_EQ(plain(B("ana/b"), sel), std::string("  ") + (sel ? "› " : "  ") + "🌱 ana/b  \n");
  }
  // The selected badge is the strong one.
  EXPECT_EQ(tui::renderBranchLinePsychedelic(B("ana/a", 3), 1, 1, 0, 80).find(theme::Badge("3 ahead", "#ffcc33")) !=
                std::string::npos,
            true);
  EXPECT_EQ(style::StripAnsi(tui::renderAskOnlyLine(0, 0, 0)),
            "  › 💭 Poser des questions (lecture seule)   lecture seule \n");
}

TEST(BranchesScreen, LongNamesAreCutToTheWidth) {
  const std::string longName(80, 'a');
  struct Case {
    int width;
    size_t room;
  };
  for (const auto& c : {Case{0, 36}, Case{30, 24}, Case{80, 56}, Case{200, 62}}) {
    auto h = NewHost();
    Driver d(h, {.width = c.width});
    d.Start();
    d.Send(For(h, Loaded({B("ana/" + longName)}, {}, {})));
    std::string want = "ana/" + std::string(c.room - 5, 'a') + "…";
    std::string v = d.View();
    EXPECT_THAT(v, HasSubstr(want + " ")) << c.width;
    EXPECT_THAT(v, Not(HasSubstr("ana/" + std::string(c.room - 4, 'a')))) << c.width;
  }
}

// Rows away from the cursor are drawn once per load and width: a new load
// of as many branches, or another width, draws them anew.
TEST(BranchesScreen, RowsFollowEveryLoadAndWidth) {
  const std::string longName = "ana/" + std::string(70, 'a');
  auto h = NewHost();
  Driver d(h, {.width = 80});
  d.Start();
  d.Send(For(h, Loaded({B("ana/a", 2), B(longName)}, {B("bob/x")}, {B("ana/old")})));
  EXPECT_THAT(d.View(), HasSubstr("ana/a   2 ahead"));
  d.Send(For(h, Loaded({B("ana/b", 5), B(longName)}, {B("bob/y")}, {B("ana/gone")})));
  std::string v = d.View();
  for (const char* now : {"ana/b   5 ahead", "bob/y", "ana/gone"}) EXPECT_THAT(v, HasSubstr(now));
  for (const char* before : {"ana/a   2 ahead", "bob/x", "ana/old"}) EXPECT_THAT(v, Not(HasSubstr(before)));
  EXPECT_THAT(v, HasSubstr("ana/" + std::string(51, 'a') + "…"));
  d.Resize(200, 50);
  EXPECT_THAT(d.View(), HasSubstr("ana/" + std::string(57, 'a') + "…"));
  // A row away from the cursor is drawn as it is alone, wherever the cursor is.
  const std::pair<int, git::BranchInfo> rows[] = {{1, B("ana/b", 5)}, {3, B("bob/y")}};
  for (int i = 0; i < 5; ++i) {
    const std::string raw = d.RawView();
    for (const auto& [at, b] : rows) {
      if (at == h.screen.cursor) continue;
      EXPECT_NE(raw.find(tui::renderBranchLinePsychedelic(b, at, -1, 0, 200)), std::string::npos) << h.screen.cursor;
    }
    d.Key("down");
  }
}

TEST(BranchesScreen, RemoteNamesAreDrawnWithoutControlCharacters) {
  auto h = NewHost();
  Driver d(h);
  d.Start();
  d.Send(For(h, Loaded({}, {B("bob/\x1b]0;pwned\x07x\x1b[2J", 0, false, true)}, {}, B("ma\x1b[31min"))));
  std::string raw = d.RawView();
  EXPECT_EQ(raw.find("\x1b]0;"), std::string::npos);
  EXPECT_EQ(raw.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(raw.find('\x07'), std::string::npos);
  EXPECT_THAT(d.View(), HasSubstr("bob/]0;pwnedx[2J"));
  EXPECT_THAT(d.View(), HasSubstr("ma[31min · non sélectionnable"));
}

// An 80x24 terminal, inside the application's frame: the list scrolls with
// the cursor so that the frame fits whole (the terminal drops nothing
// silently), every row can be reached, and the rows left out above and below
// are counted; what the last "X" did stays on screen.
class BranchesInFrame : public tuitest::Sandboxed {};

// What the frame shows at 80x24, and the counts of its "de plus" lines.
struct Window {
  std::string text;
  size_t frameLines = 0;
  int above = 0, below = 0, rows = 0;
};

Window Look(Driver& d) {
  Window w;
  std::string raw = d.RawView();
  if (raw.ends_with('\n')) raw.pop_back();
  const auto lines = platform::text::Split(raw, "\n");
  w.frameLines = lines.size();
  for (const auto& line : platform::term::FitToHeight(lines, 24)) {
    const std::string plain = style::StripAnsi(line);
    w.text += plain + "\n";
    if (plain.starts_with("  ↑ ")) w.above = std::stoi(plain.substr(std::string("  ↑ ").size()));
    if (plain.starts_with("  ↓ ")) w.below = std::stoi(plain.substr(std::string("  ↓ ").size()));
    if (platform::text::Contains(plain, "🌱 ") || platform::text::Contains(plain, "Poser des questions")) ++w.rows;
  }
  return w;
}

TEST_F(BranchesInFrame, EveryRowIsReachableAndTheHiddenOnesCountedAt80x24) {
  auto app = tui::NewApp(std::make_shared<config::Config>(), {});
  app.currentUser = Ana();
  auto& page = app.open<tui::PageBranches>(tui::newBranches(nullptr, Ana(), "shop", "/p/shop"));
  Driver d(app, {.run_commands = false});
  d.Resize(80, 24);
  auto loaded = Loaded({B("ana/a", 2), B("ana/b"), B("ana/c", 1)},
                       {B("bob/api", 1), B("bob/x"), B("bob/y"), B("cid/z"), B("dan/w")},
                       {B("ana/old"), B("bob/done"), B("cid/done")});
  loaded.request = page.request;
  d.Send(loaded);
  const std::vector<std::string> names = {"ana/a", "ana/b", "ana/c",   "bob/api",  "bob/x",   "bob/y",
                                          "cid/z", "dan/w", "ana/old", "bob/done", "cid/done"};

  auto walk = [&](const std::vector<std::string>& want) {
    std::set<std::string> seen;
    for (int row = 0; row < static_cast<int>(want.size()) + 1; ++row) {
      const Window w = Look(d);
      EXPECT_LE(w.frameLines, 24u) << w.text;
      EXPECT_THAT(w.text, HasSubstr("BRANCHES · SHOP"));
      EXPECT_THAT(w.text, HasSubstr("Esc Retour"));
      EXPECT_EQ(w.above + w.rows + w.below, static_cast<int>(want.size()) + 1) << w.text;
      for (const auto& name : want)
        if (platform::text::Contains(w.text, "🌱 " + name)) seen.insert(name);
      EXPECT_EQ(page.cursor, row);
      d.Key("down");
    }
    EXPECT_EQ(seen.size(), want.size());
  };
  const Window first = Look(d);
  EXPECT_EQ(first.above, 0) << first.text;
  EXPECT_GT(first.below, 0) << first.text;
  EXPECT_THAT(first.text, HasSubstr("Poser des questions"));
  EXPECT_THAT(first.text, HasSubstr("X Archiver mergees"));
  walk(names);
  const Window last = Look(d);
  EXPECT_GT(last.above, 0) << last.text;
  EXPECT_EQ(last.below, 0) << last.text;
  EXPECT_THAT(last.text, HasSubstr("🌱 cid/done"));
  EXPECT_THAT(last.text, HasSubstr("Déjà mergées"));

  // After "X": the report stays in view, the team's rows are still reached.
  tui::archiveDoneMsg done{{"ana/old", "cid/done"}, {{"bob/done", "session active : shop-bob-done-cabcdef12"}}};
  done.request = page.request;
  d.Send(done);
  // The list read again (a message's lists are taken by the page that reads it).
  auto reloaded = Loaded({B("ana/a", 2), B("ana/b"), B("ana/c", 1)},
                         {B("bob/api", 1), B("bob/x"), B("bob/y"), B("cid/z"), B("dan/w")}, {B("bob/done")});
  reloaded.request = page.request;
  d.Send(reloaded);
  for (int i = 0; i < 20; ++i) d.Key("up");
  const std::vector<std::string> after = {"ana/a", "ana/b", "ana/c", "bob/api", "bob/x",
                                          "bob/y", "cid/z", "dan/w", "bob/done"};
  for (int i = 0; i < 3; ++i) {
    const Window w = Look(d);
    EXPECT_THAT(w.text, HasSubstr("✓ Archivées : ana/old, cid/done"));
    EXPECT_THAT(w.text, HasSubstr("bob/done — session active : shop-bob-done-cabcdef12"));
    d.Key("down");
  }
  for (int i = 0; i < 20; ++i) d.Key("up");
  walk(after);
}

}  // namespace
