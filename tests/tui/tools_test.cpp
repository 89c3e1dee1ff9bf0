#include "tui/tools.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/text.h"
#include "platform/style/style.h"
#include "platform/term/testing.h"
#include "support/screenhost.h"
#include "support/testenv.h"
#include "theme/theme.h"
#include "tui/app.h"
#include "tui/fixture.h"
#include "tui/tooldetail.h"

namespace {

using platform::term::testing::Driver;
using style::StripAnsi;
using ::testing::HasSubstr;
using ::testing::Not;

config::LibraryItem Item(const std::string& id, std::optional<double> rating = std::nullopt, std::string desc = "") {
  config::LibraryItem i;
  i.id = id;
  i.name = "Nom " + id;
  i.description = std::move(desc);
  i.avg_rating = rating;
  return i;
}

// 8 skills, 5 MCP servers and 4 plugins: more than a short terminal shows.
tui::ConfigPtr Library() {
  auto cfg = std::make_shared<config::Config>();
  for (int i = 0; i < 8; ++i) cfg->Library.skills.push_back(Item("s" + std::to_string(i), 4.7, "Une skill"));
  for (int i = 0; i < 5; ++i) {
    config::MCPServer m;
    static_cast<config::LibraryItem&>(m) = Item("m" + std::to_string(i));
    cfg->Library.mcp_servers.push_back(m);
  }
  for (int i = 0; i < 4; ++i) cfg->Library.plugins.push_back(Item("p" + std::to_string(i)));
  return cfg;
}

// The rows of the list in a view (the panel under it repeats the one chosen).
std::vector<std::string> ListedNames(const std::string& view) {
  std::vector<std::string> names;
  for (const auto& line : screentest::Lines(view)) {
    // The panel, in its box or its first line alone.
    if (line.find("║") != std::string::npos || line.starts_with("     ")) continue;
    for (const char* emoji : {"🎯 ", "🌐 ", "🔌 "}) {
      const auto at = line.find(std::string(emoji) + "Nom ");
      if (at != std::string::npos) names.push_back(line.substr(at + std::string(emoji).size() + 4, 2));
    }
  }
  return names;
}

TEST(Tools, ItemsComeKindByKindAndTheWindowScrolls) {
  auto screen = tui::newTools(Library(), {});
  ASSERT_EQ(screen.items.size(), 17u);
  EXPECT_EQ(screen.items[0].category, "skill");
  EXPECT_EQ(screen.items[8].category, "mcp");
  EXPECT_EQ(screen.items[13].category, "plugin");
  screentest::Host<decltype(screen)&> host(screen);
  // Drawn alone on a terminal too short for the whole library.
  Driver d(host, {.width = 100, .height = 30});
  d.Start();
  std::string view = StripAnsi(d.View());
  EXPECT_THAT(view, HasSubstr("🧰 ✦ B I B L I O T H È Q U E ✦ 🧰"));
  EXPECT_THAT(view, HasSubstr("🎨 Skill"));
  EXPECT_THAT(view, HasSubstr("🎯 8 skills  🌐 5 MCP"));
  EXPECT_THAT(view, Not(HasSubstr("↑")));
  auto more = screentest::More(view);
  EXPECT_GT(more.below, 0);
  EXPECT_EQ(ListedNames(view).size() + more.below, 17u);

  // Down to the last entry: every one is shown on the way, each kind under
  // its header, the page never taller than the terminal.
  std::set<std::string> seen;
  bool mcpHeader = false, pluginHeader = false;
  for (int i = 0; i < 20; ++i) {
    view = StripAnsi(d.View());
    EXPECT_LE(screentest::Lines(view).size() - 1, 30u) << view;
    more = screentest::More(view);
    const auto names = ListedNames(view);
    EXPECT_EQ(more.above + names.size() + more.below, 17u) << view;
    seen.insert(names.begin(), names.end());
    mcpHeader = mcpHeader || view.find("🌐 MCP Server") != std::string::npos;
    pluginHeader = pluginHeader || view.find("🔌 Plugin") != std::string::npos;
    d.Key("down");
  }
  EXPECT_EQ(screen.cursor, 16);
  EXPECT_EQ(seen.size(), 17u);
  EXPECT_TRUE(mcpHeader);
  EXPECT_TRUE(pluginHeader);
  EXPECT_GT(screen.window.top, 0);
  EXPECT_THAT(view, HasSubstr("    ↑ "));
  EXPECT_THAT(view, Not(HasSubstr("↓")));
  // Back up: the window follows the cursor to the top.
  for (int i = 0; i < 15; ++i) d.Key("k");
  EXPECT_EQ(screen.cursor, 1);
  EXPECT_LE(screen.window.top, 1);
  for (int i = 0; i < 2; ++i) d.Key("k");
  EXPECT_EQ(screen.window.top, 0);
  EXPECT_THAT(StripAnsi(d.View()), Not(HasSubstr("↑")));
}

TEST(Tools, KeysSendTheirMessages) {
  auto screen = tui::newTools(Library(), {});
  screen.cursor = 9;
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host);
  for (const char* key : {"enter", "d", "D"}) {
    d.Key(key);
    ASSERT_NE(d.Last<tui::toolDetailMsg>(), nullptr) << key;
    EXPECT_EQ(d.Last<tui::toolDetailMsg>()->item.id, "m1");
  }
  d.Key("N");
  ASSERT_NE(d.Last<tui::toolRateMsg>(), nullptr);
  EXPECT_EQ(d.Last<tui::toolRateMsg>()->item.id, "m1");
  d.Key("i");
  EXPECT_NE(d.Last<tui::toolInstallMsg>(), nullptr);
  d.Key("R");
  EXPECT_NE(d.Last<tui::archibaldArchivesMsg>(), nullptr);
  size_t before = d.Messages().size();
  d.Key("Q");
  EXPECT_EQ(d.Messages().size(), before + 1);
  d.Key("esc");
  EXPECT_NE(d.Last<tui::toolsExitMsg>(), nullptr);
}

TEST(Tools, EmptyLibraryOffersInstallAndArchivesOnly) {
  auto screen = tui::newTools(std::make_shared<config::Config>(), {});
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host);
  std::string view = StripAnsi(d.View());
  EXPECT_THAT(view, HasSubstr("Rien ici... installe quelque chose !"));
  EXPECT_THAT(view, Not(HasSubstr("Details")));
  size_t before = d.Messages().size();
  d.Key("enter");
  d.Key("n");
  EXPECT_EQ(d.Messages().size(), before + 2);
}

TEST(Tools, StarsFollowTheAverage) {
  EXPECT_EQ(tui::toolStars(std::nullopt, 0), "");
  std::string stars = StripAnsi(tui::toolStars(4.7, 0));
  EXPECT_EQ(stars, "★✦★✶☆");
  EXPECT_EQ(StripAnsi(tui::toolStars(0.5, 20)), "✧☆⋆☆☆");
  EXPECT_THAT(StripAnsi(tui::toolSelectedPanel({"x", "X", "", "mcp", 4.7}, 0, 0)), HasSubstr(" 4.7"));
}

// The library file is written by the installer agent: a rating out of
// range draws five stars at most and none at least.
TEST(Tools, StarsOfAnyRatingStayWithinZeroAndFive) {
  struct Case {
    double rating;
    std::string want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Case> cases = {
      {1e10, "★✦★✶★"}, {inf, "★✦★✶★"},   {5.0, "★✦★✶★"},  {7.0, "★✦★✶★"},
      {-2.5, "☆✧☆⋆☆"}, {-1e10, "☆✧☆⋆☆"}, {-inf, "☆✧☆⋆☆"}, {std::numeric_limits<double>::quiet_NaN(), "☆✧☆⋆☆"},
      {2.0, "★✦☆⋆☆"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripAnsi(tui::toolStars(c.rating, 0)), c.want) << c.rating;
  // The panel draws its stars the same way.
  EXPECT_THAT(StripAnsi(tui::toolSelectedPanel({"x", "X", "", "skill", 1e10}, 0, 0)), HasSubstr("★✦★✶★"));
}

// The number beside the stars keeps to the same range: 1e300 printed all
// its 301 digits across the panel.
TEST(Tools, RatingNumberStaysWithinZeroAndFive) {
  struct Case {
    double rating;
    std::string want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {1e300, "5.0"}, {inf, "5.0"}, {7.25, "5.0"}, {-1e300, "0.0"}, {-inf, "0.0"}, {std::nan(""), "0.0"}, {4.7, "4.7"},
  };
  for (const auto& c : cases) {
    const tui::toolItem item{"x", "X", "", "skill", c.rating};
    const std::string panel = StripAnsi(tui::toolSelectedPanel(item, 0, 0));
    EXPECT_THAT(panel, HasSubstr(" " + c.want + " ")) << c.rating << panel;
    EXPECT_THAT(panel, Not(HasSubstr("00"))) << c.rating << panel;
    const std::string detail = StripAnsi(tui::newToolDetail(item).view(0, 80));
    EXPECT_THAT(detail, HasSubstr("  " + c.want + " / 5\n")) << c.rating << detail;
  }
}

TEST(Tools, OutsideTextIsCleaned) {
  auto cfg = std::make_shared<config::Config>();
  cfg->Library.skills.push_back(Item("evil", std::nullopt, "desc\x1b]0;pwned\x07"));
  cfg->Library.skills[0].name = "bad\x1b[2Jname";
  auto screen = tui::newTools(cfg, {});
  std::string view = screen.view(0, 80);
  EXPECT_EQ(view.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(view.find('\x07'), std::string::npos);
  std::string detail = tui::newToolDetail(screen.items[0]).view(0, 80);
  EXPECT_EQ(detail.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(detail.find('\x07'), std::string::npos);
}

// ---- detail ----

TEST(ToolDetail, RatedPluginWithoutDescription) {
  std::string view = StripAnsi(tui::newToolDetail({"p1", "Formatter", "", "plugin", 4.7}).view(0, 0));
  EXPECT_THAT(view, HasSubstr("🔌 ✦ Formatter ✦ 🔌"));
  EXPECT_THAT(view, HasSubstr("★✦★✶☆  4.7 / 5"));
  EXPECT_THAT(view, Not(HasSubstr("Description")));
  EXPECT_THAT(view, HasSubstr("📦 Disponible dans toutes tes sessions"));
  EXPECT_THAT(view, HasSubstr("📂  Type : Plugin"));
  EXPECT_THAT(view, HasSubstr("🏷️  ID : p1"));
}

TEST(ToolDetail, UnratedSkillWrapsItsDescription) {
  std::string desc = "mot\nsuivant " + std::string(40, 'x') + " fin";
  std::string view = StripAnsi(tui::newToolDetail({"s1", "Seo", desc, "skill", std::nullopt}).view(0, 0));
  EXPECT_THAT(view, HasSubstr("Pas encore noté"));
  EXPECT_THAT(view, HasSubstr("mot suivant"));
  EXPECT_THAT(view, HasSubstr(std::string(40, 'x')));
  EXPECT_THAT(view, HasSubstr("✦ Invoque-la par son nom dans une conversation"));
}

TEST(ToolDetail, OnlyQAndEscLeave) {
  auto screen = tui::newToolDetail({"s1", "Seo", "", "skill", std::nullopt});
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host);
  for (const char* key : {"up", "down", "j", "k", "Q"}) d.Key(key);
  EXPECT_EQ(d.Last<tui::toolDetailExitMsg>(), nullptr);
  d.Key("q");
  EXPECT_NE(d.Last<tui::toolDetailExitMsg>(), nullptr);
}

// The library stays as it was while an entry's detail or the archives are
// shown: coming back finds the same entry selected in the same window.
class ToolsApp : public tuitest::AppTest {};

// At 80x24, under the frame and above the mascot strip, an entry with a
// description holds more than the rows left: its title and keys stay, and
// what is between them scrolls, down to its last box and back.
TEST_F(ToolsApp, TheDetailScrollsToItsLastBoxOnAStandardTerminal) {
  WriteAccounts({tuitest::Acct("ana", true, true)});
  auto cfg = Library();
  auto app = tui::NewApp(cfg, {});
  app.currentUser = tuitest::Acct("ana", true, true);
  tui::toolItem item{"seo-audit", "Audit SEO",
                     "Passe une page au crible : balises, titres, liens morts, images sans texte, vitesse de "
                     "chargement et donnees structurees, puis propose les corrections une a une.",
                     "skill", 4.2};
  app.open<tui::PageToolDetail>(tui::newToolDetail(item));
  Driver d(app);
  d.Resize(80, 24);
  int rows = 24;
  const auto view = [&] {
    const std::string raw = d.RawView();
    EXPECT_LE(tui::lineCount(raw), rows) << StripAnsi(raw);
    return StripAnsi(raw);
  };
  std::string top = view();
  EXPECT_THAT(top, HasSubstr("✦ Audit SEO ✦"));
  EXPECT_THAT(top, HasSubstr("Passe une page au crible"));
  EXPECT_THAT(top, Not(HasSubstr("Type : Skill")));
  EXPECT_THAT(top, HasSubstr("Esc Retour"));
  const int below = screentest::More(top).below;
  ASSERT_GT(below, 0) << top;
  EXPECT_EQ(screentest::More(top).above, 0);

  d.Key("j");
  EXPECT_EQ(screentest::More(view()).above, 1);
  // The "↑" line takes the place of the line scrolled away.
  EXPECT_EQ(screentest::More(view()).below, below);
  d.Key("k");
  EXPECT_EQ(view(), top);
  // Line by line down to the end, the usage hints are shown on the way.
  std::string seen;
  for (int i = 0; i < below + 1; ++i) {
    d.Key("down");
    seen += view();
  }
  EXPECT_THAT(seen, HasSubstr("✦ Invoque-la par son nom dans une conversation"));
  d.Key("home");

  d.Key("end");
  std::string end = view();
  EXPECT_THAT(end, HasSubstr("🏷️  ID : seo-audit"));
  EXPECT_THAT(end, HasSubstr("📂  Type : Skill"));
  EXPECT_THAT(end, HasSubstr("✦ Audit SEO ✦"));
  EXPECT_THAT(end, HasSubstr("Esc Retour"));
  EXPECT_EQ(screentest::More(end).below, 0) << end;
  EXPECT_EQ(screentest::More(end).above, below) << end;
  d.Key("down");
  EXPECT_EQ(view(), end);
  d.Key("home");
  EXPECT_EQ(view(), top);
  d.Key("pgdown");
  EXPECT_GT(screentest::More(view()).above, 1);
  d.Key("pgdown");
  d.Key("pgdown");
  EXPECT_EQ(view(), end);
  d.Key("pgup");
  d.Key("pgup");
  d.Key("pgup");
  EXPECT_EQ(view(), top);
  d.Key("up");
  EXPECT_EQ(view(), top);
  // A terminal tall enough shows it whole, without a count.
  rows = 60;
  d.Resize(80, rows);
  EXPECT_EQ(screentest::More(view()).below + screentest::More(view()).above, 0);
  EXPECT_THAT(view(), HasSubstr("📂  Type : Skill"));
}

TEST_F(ToolsApp, DetailAndArchivesLeadBackToTheListAsItWas) {
  WriteAccounts({tuitest::Acct("ana", true, true)});
  auto cfg = Library();
  auto app = tui::NewApp(cfg, {});
  app.currentUser = tuitest::Acct("ana", true, true);
  app.open<tui::PageTools>(tui::newTools(cfg, *app.currentUser));
  Driver d(app);
  d.Resize(80, 24);
  for (int i = 0; i < 16; ++i) d.Key("down");
  const int top = app.at<tui::PageTools>().window.top;
  ASSERT_GT(top, 0);
  d.Key("d");
  ASSERT_EQ(app.page(), tui::PageToolDetail);
  EXPECT_EQ(app.at<tui::PageToolDetail>().item.id, "p3");
  d.Key("esc");
  ASSERT_EQ(app.page(), tui::PageTools);
  EXPECT_EQ(app.at<tui::PageTools>().cursor, 16);
  EXPECT_EQ(app.at<tui::PageTools>().window.top, top);

  d.Key("r");
  ASSERT_EQ(app.page(), tui::PageArchibald);
  EXPECT_THAT(StripAnsi(d.View()), HasSubstr("Aucune conversation passée avec Archibald."));
  d.Key("q");
  ASSERT_EQ(app.page(), tui::PageTools);
  EXPECT_EQ(app.at<tui::PageTools>().cursor, 16);
  EXPECT_EQ(app.at<tui::PageTools>().window.top, top);
}

// Claude Code keeps the installer's conversations under ~/.claude, which
// links to whoever switched last: the archives list those of the developer
// identified here, from their own folder.
TEST_F(ToolsApp, TheArchivesListTheIdentifiedDevelopersOwnConversations) {
  WriteAccounts({tuitest::Acct("ana", true, true)});
  const std::string home = sandbox.home();
  const std::string transcripts = "/projects/-opt-claude-code-library/";
  for (const char* who : {"ana", "bob"})
    testenv::WriteFile(home + "/.claude-users/" + who + transcripts + who + "-conv.jsonl",
                       std::string(R"({"type":"user","timestamp":"2026-03-05T10:11:12Z","message":{"role":"user",)") +
                           R"("content":"question de )" + who + "\"}}\n");
  ASSERT_EQ(::symlink((home + "/.claude-users/bob").c_str(), (home + "/.claude").c_str()), 0);

  auto cfg = Library();
  auto app = tui::NewApp(cfg, {});
  app.currentUser = tuitest::Acct("ana", true, true);
  app.open<tui::PageTools>(tui::newTools(cfg, *app.currentUser));
  Driver d(app);
  d.Key("r");
  ASSERT_EQ(app.page(), tui::PageArchibald);
  const std::string view = StripAnsi(d.View());
  EXPECT_THAT(view, HasSubstr("question de ana"));
  EXPECT_THAT(view, Not(HasSubstr("question de bob")));
  EXPECT_EQ(platform::fsx::ReadLink(home + "/.claude").value_or(""), home + "/.claude-users/ana");
}

// The library file is read when its list opens, never at the start; an
// answer that comes while the archives are shown is asked for again when the
// list comes back.
TEST_F(ToolsApp, TheLibraryIsReadWhenTheListOpens) {
  WriteAccounts({tuitest::Acct("ana", true, true)});
  testenv::WriteFile(config::LibraryPath(),
                     R"({"skills":[{"id":"seo","name":"Référencement"}],"mcp_servers":[{"id":"web","name":"Web"}]})");
  auto loaded = config::LoadWithoutSessions();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->Library.skills.empty()) << "the start does not read the library";

  auto app = tui::NewApp(std::make_shared<config::Config>(*loaded), {});
  app.currentUser = tuitest::Acct("ana", true, true);
  Driver d(app, {.run_commands = false});
  d.Send(tui::sessionChosenMsg{tui::sessionAction::Tools, ""});
  ASSERT_EQ(app.page(), tui::PageTools);
  EXPECT_THAT(StripAnsi(d.View()), Not(HasSubstr("Rien ici"))) << "not empty before it is read";
  d.Key("r");
  ASSERT_EQ(app.page(), tui::PageArchibald);
  d.RunPending();
  d.Key("q");
  ASSERT_EQ(app.page(), tui::PageTools);
  d.RunPending();
  const std::string view = StripAnsi(d.View());
  EXPECT_THAT(view, HasSubstr("Référencement"));
  EXPECT_THAT(view, HasSubstr("🎯 1 skills  🌐 1 MCP"));
}

// The list keeps what it shows; an entry's record is read from the file
// when its detail opens, as the file holds it then.
TEST_F(ToolsApp, TheDetailReadsItsEntryFromTheFileWhenItOpens) {
  WriteAccounts({tuitest::Acct("ana", true, true)});
  const std::string library =
      R"({"skills":[{"id":"seo","name":"Référencement","description":"Relit le code","usage":"Invoque /seo",)"
      R"("ratings":{"ana":4},"avg_rating":4}],"plugins":[{"id":"fmt","name":"Format"}]})";
  testenv::WriteFile(config::LibraryPath(), library);
  auto app = tui::NewApp(std::make_shared<config::Config>(), {});
  app.currentUser = tuitest::Acct("ana", true, true);
  Driver d(app, {.width = 100});
  d.Send(tui::sessionChosenMsg{tui::sessionAction::Tools, ""});
  ASSERT_EQ(app.page(), tui::PageTools);
  ASSERT_EQ(app.at<tui::PageTools>().items.size(), 2u);
  EXPECT_THAT(StripAnsi(d.View()), HasSubstr("Relit le code"));

  // Rewritten in place after the list was read: the detail shows the file's text.
  std::string changed = library;
  changed.replace(changed.find("Relit le code"), 13, "Lit tout code");
  changed.replace(changed.find("\"avg_rating\":4"), 14, "\"avg_rating\":2");
  testenv::WriteFile(config::LibraryPath(), changed);
  d.Key("d");
  ASSERT_EQ(app.page(), tui::PageToolDetail);
  const std::string view = StripAnsi(d.View());
  EXPECT_THAT(view, HasSubstr("Lit tout code"));
  EXPECT_THAT(view, Not(HasSubstr("Relit le code")));
  EXPECT_THAT(view, HasSubstr("2.0 / 5"));
  EXPECT_THAT(view, HasSubstr("🏷️  ID : seo"));
  d.Key("esc");
  ASSERT_EQ(app.page(), tui::PageTools);
}

// A record the file no longer holds where the list found it: the detail
// says so in French instead of showing what the list remembered.
TEST_F(ToolsApp, ADetailWhoseRecordBecameUnreadableSaysSo) {
  const std::string library = R"({"skills":[{"id":"seo","name":"Référencement","description":"Relit le code"}]})";
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* cause;
  };
  const Case cases[] = {
      {"file removed", [] { platform::fsx::RemoveAll(config::LibraryPath()); }, "le fichier n'existe plus"},
      {"another entry in its place",
       [] { testenv::WriteFile(config::LibraryPath(), R"({"skills":[{"id":"web","name":"Web"},{"id":"seo"}]})"); },
       "le fichier a été modifié depuis l'ouverture de la liste"},
      {"file cut short", [&] { testenv::WriteFile(config::LibraryPath(), library.substr(0, 30)); },
       "le fichier a été modifié depuis l'ouverture de la liste"},
      {"a folder in its place",
       [] {
         platform::fsx::RemoveAll(config::LibraryPath());
         ASSERT_TRUE(platform::fsx::MkdirAll(config::LibraryPath(), 0755));
       },
       "le fichier ne se lit plus"},
  };
  WriteAccounts({tuitest::Acct("ana", true, true)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fsx::RemoveAll(config::LibraryPath());
    testenv::WriteFile(config::LibraryPath(), library);
    auto app = tui::NewApp(std::make_shared<config::Config>(), {});
    app.currentUser = tuitest::Acct("ana", true, true);
    Driver d(app, {.width = 80});
    d.Send(tui::sessionChosenMsg{tui::sessionAction::Tools, ""});
    ASSERT_EQ(app.at<tui::PageTools>().items.size(), 1u);
    c.change();
    d.Key("enter");
    ASSERT_EQ(app.page(), tui::PageToolDetail);
    const std::string view = StripAnsi(d.View());
    // The cause wraps at the page's width, under its own text.
    std::string flat = platform::text::ReplaceAll(view, "\n  ", " ");
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    EXPECT_THAT(flat, HasSubstr("Impossible de relire « seo » dans la bibliothèque"));
    EXPECT_THAT(flat, HasSubstr(c.cause));
    EXPECT_THAT(view, Not(HasSubstr("Relit le code")));
    EXPECT_THAT(view, HasSubstr("Esc"));
    d.Key("esc");
    EXPECT_EQ(app.page(), tui::PageTools);
  }
}

}  // namespace

namespace {

// Thirty skills, every other one with a description that takes three lines
// of the panel.
tui::ConfigPtr LongLibrary() {
  auto cfg = std::make_shared<config::Config>();
  for (int i = 0; i < 30; ++i)
    cfg->Library.skills.push_back(Item(fmt::format("{:02d}", i), 4.0,
                                       i % 2 ? "Une skill courte."
                                             : "Une description longue qui prend plusieurs lignes du panneau sous "
                                               "la liste et que rien ne doit couper au milieu, fin."));
  return cfg;
}

}  // namespace

// At 80x24 the panel under the list gives way before the list does: four
// entries at least around the cursor, wherever it is, and the description
// shown whole or not at all; on a tall terminal the panel is whole.
TEST_F(ToolsApp, TheListKeepsFourEntriesUnderAPanelThatGivesWay) {
  WriteAccounts({tuitest::Acct("ana", true, true)});
  auto cfg = LongLibrary();
  auto app = tui::NewApp(cfg, {});
  app.currentUser = tuitest::Acct("ana", true, true);
  app.open<tui::PageTools>(tui::newTools(cfg, *app.currentUser));
  Driver d(app);
  d.Resize(80, 24);
  for (int i = 0; i < 30; ++i) {
    const std::string view = StripAnsi(d.View());
    EXPECT_LE(screentest::Lines(view).size() - 1, 24u) << view;
    EXPECT_GE(ListedNames(view).size(), 4u) << view;
    const auto more = screentest::More(view);
    EXPECT_EQ(more.above + ListedNames(view).size() + more.below, 30u) << view;
    EXPECT_THAT(view, HasSubstr("B I B L I O T H È Q U E")) << view;
    EXPECT_THAT(view, HasSubstr("🎯 30 skills")) << view;
    EXPECT_THAT(view, HasSubstr("Esc Retour")) << view;
    // The chosen entry's name stays in view under the list.
    EXPECT_THAT(view, HasSubstr(fmt::format("🎨 Nom {:02d}  ", i))) << view;
    EXPECT_EQ(view.find("Une description longue") == std::string::npos, view.find("fin.") == std::string::npos) << view;
    d.Key("down");
  }
  d.Resize(100, 60);
  const std::string tall = StripAnsi(d.View());
  EXPECT_THAT(tall, HasSubstr("📝 Une skill courte."));
  EXPECT_THAT(tall, HasSubstr("║ Skill "));
}
