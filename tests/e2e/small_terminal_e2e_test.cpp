// The launcher on an 80x24 terminal: every screen keeps its title, its
// selected row and its key bar, however tall it would be.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/config.h"
#include "e2e/harness.h"
#include "platform/text.h"
#include "support/testenv.h"

using namespace std::chrono_literals;

TEST(SmallTerminalE2E, TitlesKeyBarsAndTheSelectedRowStayAt80x24) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", R"({"accounts":[
    {"name":"dev1","plan":"max","git_name":"Dev One","git_email":"one@example.com","color":"#ff6633"}
  ],"api_backup":{"key":""}})");
  h.bin().Add("gh");
  // A project with more branches than the terminal has rows.
  h.AddSetup(
      "git init -q -b main /opt/projects/shop && cd /opt/projects/shop && "
      "git -c user.name=T -c user.email=t@example.com commit -q --allow-empty -m init && "
      "for i in $(seq -w 1 40); do git branch dev1/feature-$i; done && cd /");
  ASSERT_TRUE(h.Start("env -u TMUX /opt/claude-code/kvx", 80, 24));

  // The only account is identified at once. The welcome, all revealed: its
  // invitation is the last line of a frame taller than the terminal. One
  // key, once the welcome shows (only it draws the block-letter banner): a
  // key sent again in case the first was early could leave the welcome too.
  ASSERT_TRUE(h.WaitFor("██╗", 60s)) << h.Capture();
  h.Keys({"Space"});
  ASSERT_TRUE(h.WaitFor("appuie sur une touche", 60s)) << h.Capture();

  h.Keys({"Space"});
  ASSERT_TRUE(h.WaitFor("1 / 7")) << h.Capture();
  EXPECT_TRUE(h.WaitFor("Esc Passer")) << h.Capture();
  h.Keys({"Escape"});
  ASSERT_TRUE(h.WaitFor("CHOISIS TON PORTAIL")) << h.Capture();

  h.Type("1");
  ASSERT_TRUE(h.WaitFor("CARTE DES PROJETS")) << h.Capture();
  ASSERT_TRUE(h.WaitFor("shop")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("dev1/feature-01")) << h.Capture();
  // Down to the last branch: the list follows the cursor under its title,
  // above its key bar.
  h.Keys(std::vector<std::string>(40, "Down"));
  ASSERT_TRUE(h.WaitFor("dev1/feature-40")) << h.Capture();
  const std::string screen = h.Capture();
  EXPECT_NE(screen.find("BRANCHES · SHOP"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Esc Retour"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("dev1/feature-01"), std::string::npos) << screen;
  h.Keys({"C-c"});
}

// The rows the branches list draws at 80x24, and its "de plus" counts.
struct BranchesWindow {
  int above = 0, below = 0;
  std::vector<std::string> rows;
  std::string selected;  // the row under the cursor's mark
};

BranchesWindow ReadBranches(const std::string& screen) {
  BranchesWindow w;
  for (const auto& line : platform::text::Split(screen, "\n")) {
    const auto count = [&](std::string_view arrow) {
      const auto at = line.find(std::string(arrow) + " ");
      return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + arrow.size() + 1);
    };
    if (line.find("de plus") != std::string::npos && count("↑") >= 0) w.above = count("↑");
    if (line.find("de plus") != std::string::npos && count("↓") >= 0) w.below = count("↓");
    const bool marked = line.find("› ") != std::string::npos || line.find("» ") != std::string::npos ||
                        line.find("▸ ") != std::string::npos;
    for (std::string_view icon : {"🌱 ", "☁️ "}) {
      const auto at = line.find(icon);
      if (at == std::string::npos) continue;
      const auto name = line.substr(at + icon.size());
      w.rows.push_back(name.substr(0, name.find(' ')));
      if (marked) w.selected = w.rows.back();
    }
    if (line.find("Poser des questions") != std::string::npos) {
      w.rows.push_back("Q&A");
      if (marked) w.selected = "Q&A";
    }
  }
  return w;
}

// The team's "bob/api 1 ahead" was left out without a word to keep the merged
// rows in view: now the list scrolls, and says how many rows are above and below.
TEST(SmallTerminalE2E, BranchesListScrollsAndCountsWhatItLeavesOutAt80x24) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", R"({"accounts":[
    {"name":"dev1","plan":"max","git_name":"Dev One","git_email":"one@example.com","color":"#ff6633",
     "welcomed":true,"tutorial_done":true}
  ],"api_backup":{"key":""}})");
  h.bin().Add("gh");
  h.AddSetup(
      "git init -q -b main /opt/projects/shop && cd /opt/projects/shop && "
      "G='git -c user.name=T -c user.email=t@example.com' && $G commit -q --allow-empty -m init && "
      "for b in dev1/a dev1/b dev1/c bob/x bob/y cid/z dan/w; do git branch $b; done && "
      "git checkout -q -b bob/api && $G commit -q --allow-empty -m api && git checkout -q main && "
      "for b in dev1/old bob/done; do git checkout -q -b $b && $G commit -q --allow-empty -m $b && "
      "git checkout -q main && $G merge -q --no-ff -m merge $b; done && cd /");
  ASSERT_TRUE(h.Start("env -u TMUX /opt/claude-code/kvx", 80, 24));
  ASSERT_TRUE(h.ReachProjects("shop")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("de plus")) << h.Capture();

  const std::vector<std::string> all = {"Q&A",   "dev1/a", "dev1/b", "dev1/c",   "bob/api", "bob/x",
                                        "bob/y", "cid/z",  "dan/w",  "bob/done", "dev1/old"};
  std::set<std::string> seen;
  std::string screen = h.Capture();
  for (size_t step = 0; step < all.size(); ++step) {
    const BranchesWindow w = ReadBranches(screen);
    EXPECT_EQ(w.above + static_cast<int>(w.rows.size()) + w.below, static_cast<int>(all.size())) << screen;
    EXPECT_NE(screen.find("Esc Retour"), std::string::npos) << screen;
    seen.insert(w.rows.begin(), w.rows.end());
    for (const auto& line : platform::text::Split(screen, "\n"))
      if (line.find("🌱 bob/api ") != std::string::npos && line.find("1 ahead") != std::string::npos)
        seen.insert("bob/api 1 ahead");
    if (step + 1 == all.size()) break;
    h.Keys({"Down"});
    // The frame where the cursor's mark has left the row it was on.
    for (int i = 0; i < 200 && ReadBranches(screen).selected == w.selected; ++i) {
      std::this_thread::sleep_for(50ms);
      screen = h.Capture();
    }
  }
  EXPECT_EQ(seen.size(), all.size() + 1) << platform::text::Join({seen.begin(), seen.end()}, ", ");
  EXPECT_NE(screen.find("Déjà mergées"), std::string::npos) << screen;
  EXPECT_NE(screen.find("↑"), std::string::npos) << screen;
  h.Keys({"C-c"});
}

// ---- every list page at 80x24 ---------------------------------------------------

namespace {

// One list page with more rows than an 80x24 terminal shows: how it is filled
// and reached, and how its rows are told apart.
struct ListPage {
  std::string name;
  // Writes its state (files in HOME, shell lines run in the namespace first).
  std::function<void(e2e::Harness&)> seed;
  // The launcher's words (a project, "tools", "resume"), then from the page
  // they open (home without words, unless the page shows at the start) the
  // keys that lead on, each with the text that shows when it is done (the
  // row the next key acts on, where the page reads its rows after its title).
  std::string words;
  bool atStart = false;
  // What the start shows before the first key of the road is sent.
  std::string startsOn;
  std::vector<std::pair<std::string, std::string>> road;
  // Shown on every frame: the heading, the count, the keys, and the
  // mascot's strip under a page that has one (the last line: the first a
  // page too tall for the terminal loses).
  std::vector<std::string> kept;
  // Each named row shows `token` and two digits, rows 01 to `rows`; a row
  // without a name is told by the texts in `unnamed`.
  std::string token;
  int rows = 0;
  std::vector<std::string> unnamed;
  // The rows follow a cursor, which starts `startsOff` keys above the first
  // row; otherwise "down" scrolls what is under the page's title, and its
  // counts are lines.
  bool cursor = true;
  int startsOff = 0;
  // The rows every frame shows at least (a panel under them gives way).
  int minRows = 0;
  // The terminal's size. A road key "RESIZE" puts the terminal at it (the
  // road runs at 80x24 before it).
  int height = 24;
  int width = 80;
};

void PrintTo(const ListPage& page, std::ostream* os) { *os << page.name; }

const char* kOneAccount = R"({"accounts":[
    {"name":"dev1","plan":"max","git_name":"Dev One","git_email":"one@example.com","color":"#ff6633",
     "welcomed":true,"tutorial_done":true}
  ],"api_backup":{"key":""}})";

// A description or a first message that takes several lines of a panel.
constexpr const char* kLongText =
    "de quoi remplir plusieurs lignes du panneau sous la liste, comme le font les vraies descriptions de la "
    "bibliothèque quand un outil explique tout ce qu'il sait faire";

std::string ConfigDir(e2e::Harness& h) { return h.home() + "/.config/claude-code"; }

std::string Num(int i) { return fmt::format("{:02d}", i); }

// A repository "shop" with branches for dev1.
std::string ShopRepo(const std::string& branches) {
  return "git init -q -b main /opt/projects/shop && cd /opt/projects/shop && "
         "git -c user.name=T -c user.email=t@example.com commit -q --allow-empty -m init && "
         "for b in " +
         branches + "; do git branch $b; done && cd /";
}

// Branch dev1/conv of shop with twenty of dev1's conversations on it.
void SeedConversations(e2e::Harness& h) {
  h.AddSetup(ShopRepo("dev1/conv"));
  config::SessionsFile sessions;
  for (int i = 1; i <= 20; ++i) {
    config::Conversation c;
    c.id = fmt::format("20260101-0000{}-abcdef{}", Num(i), Num(i));
    c.title = "conv" + Num(i);
    c.user = "dev1";
    c.project = "shop";
    c.branch = "dev1/conv";
    c.cli = "claude";
    c.created_at = c.updated_at = fmt::format("2026-01-{}T10:00:00Z", Num(i));
    sessions.conversations.push_back(c);
  }
  testenv::WriteFile(ConfigDir(h) + "/sessions.json", config::EncodeSessions(sessions));
}

std::vector<ListPage> ListPages() {
  std::vector<ListPage> pages;
  pages.push_back({.name = "Accounts",
                   .seed =
                       [](e2e::Harness& h) {
                         std::vector<std::string> accounts;
                         for (int i = 1; i <= 24; ++i)
                           accounts.push_back(
                               fmt::format(R"({{"name":"usr{}","git_name":"U","git_email":"u@x"}})", Num(i)));
                         testenv::WriteFile(ConfigDir(h) + "/accounts.json",
                                            R"({"accounts":[)" + platform::text::Join(accounts, ",") + "]}");
                       },
                   .atStart = true,
                   .kept = {"Q U I   E S - T U ?"},
                   .token = "usr",
                   .rows = 24});
  pages.push_back(
      {.name = "Projects",
       .seed = [](e2e::Harness& h) { h.AddSetup("for i in $(seq -w 1 30); do mkdir -p /opt/projects/proj$i; done"); },
       .road = {{"1", "CARTE DES PROJETS"}},
       .kept = {"CARTE DES PROJETS", "contexte présent", "Q Quit", "🧙"},
       .token = "proj",
       .rows = 30});
  pages.push_back({.name = "Branches",
                   .seed = [](e2e::Harness& h) { h.AddSetup(ShopRepo("$(seq -f dev1/feat%02g 1 25)")); },
                   .words = "shop",
                   .kept = {"BRANCHES · SHOP", "Esc Retour", "🧙"},
                   .token = "feat",
                   .rows = 25,
                   .unnamed = {"Poser des questions"}});
  pages.push_back({.name = "Conversations",
                   .seed = [](e2e::Harness& h) { SeedConversations(h); },
                   .words = "shop dev1/conv",
                   .road = {{"2", "CONVERSATIONS"}},
                   .kept = {"CONVERSATIONS", "Nouvelle conversation parallele", "Fils existants", "Esc Retour", "🧙"},
                   .token = "conv",
                   .rows = 20,
                   .startsOff = 1});
  pages.push_back({.name = "Sessions",
                   .seed =
                       [](e2e::Harness& h) {
                         h.AddSetup("for i in $(seq -w 1 11); do tmux new-session -d -s sn$i 'sleep 600'; done");
                       },
                   .words = "resume",
                   .kept = {"GRIMOIRE DES SESSIONS", "session(s) active(s)", "Q Quitter", "🧙"},
                   .token = "sn",
                   .rows = 11,
                   .unnamed = {"e2e  "}});
  pages.push_back({.name = "Previews",
                   .seed =
                       [](e2e::Harness& h) {
                         config::PreviewsFile previews;
                         for (int i = 1; i <= 15; ++i)
                           previews.previews.push_back(
                               {.subdomain = "pv" + Num(i), .port = 3000 + i, .project = "shop", .branch = "main"});
                         testenv::WriteFile(ConfigDir(h) + "/previews.json", config::EncodePreviews(previews));
                       },
                   .road = {{"1", "CARTE DES PROJETS"}, {"p", "PREVIEWS"}},
                   .kept = {"PREVIEWS", "Esc Retour"},
                   .token = "pv",
                   .rows = 15});
  const auto library = [](e2e::Harness& h, const std::string& prefix) {
    std::vector<std::string> skills;
    for (int i = 1; i <= 30; ++i)
      skills.push_back(fmt::format(R"({{"id":"{0}{1}","name":"{0}{1}","description":"{2}"}})", prefix, Num(i),
                                   i % 2 ? "Une skill" : kLongText));
    testenv::WriteFile(h.path("library.json"), R"({"skills":[)" + platform::text::Join(skills, ",") + "]}");
    h.AddSetup("mkdir -p /opt/claude-code/library && cp '" + h.path("library.json") + "' /opt/claude-code/library/");
  };
  pages.push_back({.name = "Tools",
                   .seed = [library](e2e::Harness& h) { library(h, "tool"); },
                   .words = "tools",
                   .kept = {"B I B L I O T H È Q U E", "30 skills", "Esc Retour", "🧙"},
                   .token = "tool",
                   .rows = 30});
  pages.push_back({.name = "Archives",
                   .seed =
                       [](e2e::Harness& h) {
                         for (int i = 1; i <= 12; ++i)
                           testenv::WriteFile(
                               h.home() + "/.claude/projects/-opt-claude-code-library/s" + Num(i) + ".jsonl",
                               fmt::format(R"({{"type":"user","timestamp":"2026-03-{}T10:11:12Z","message":)"
                                           R"({{"role":"user","content":"arch{} installe un outil {}"}}}})",
                                           Num(i), Num(i), kLongText) +
                                   "\n");
                       },
                   .words = "tools",
                   .road = {{"r", "A R C H I V E S"}},
                   .kept = {"A R C H I V E S", "12 conversation(s) dans la bibliothèque", "Esc Retour", "🧙"},
                   .token = "arch",
                   .rows = 12});
  pages.push_back({.name = "BaseSkills",
                   .seed =
                       [library](e2e::Harness& h) {
                         library(h, "bsk");
                         h.AddSetup("mkdir -p /opt/projects/shop");
                       },
                   .road = {{"1", "shop"}, {"b", "S K I L L S   D E   B A S E"}},
                   .kept = {"S K I L L S   D E   B A S E", "skill(s) sélectionnée(s)", "Esc Retour", "🧙"},
                   .token = "bsk",
                   .rows = 30});
  pages.push_back({.name = "Automator",
                   .seed =
                       [](e2e::Harness& h) {
                         h.AddSetup(
                             "for i in $(seq -w 1 20); do mkdir -p /opt/automator/ws$i && "
                             "printf '{\"name\":\"ws%s\"}' $i > /opt/automator/ws$i/.automator.json; done");
                       },
                   .road = {{"2", "ATELIERS AUTOMATOR"}},
                   .kept = {"ATELIERS AUTOMATOR", "workspace(s) Automator", "Esc Retour", "🧙"},
                   .token = "ws",
                   .rows = 20});
  const auto actions = [](e2e::Harness& h, int count) {
    h.AddSetup("mkdir -p /opt/projects/shop");
    std::vector<std::string> list;
    for (int i = 1; i <= count; ++i)
      list.push_back(fmt::format(
          R"({{"id":"20260101-0000{0}-abcdef{0}","name":"act{0}","enabled":false,"scope":"code","project":"shop",)"
          R"("cron":"0 9 * * *","cli":"claude","mode":"run","prompt":"Relis","created_by":"dev1",)"
          R"("created_at":"2026-01-01T00:00:{0}Z","updated_at":"2026-01-01T00:00:{0}Z"}})",
          Num(i)));
    testenv::WriteFile(ConfigDir(h) + "/scheduled-actions.json",
                       R"({"version":1,"actions":[)" + platform::text::Join(list, ",") + "]}");
  };
  pages.push_back({.name = "ScheduledActions",
                   .seed = [actions](e2e::Harness& h) { actions(h, 15); },
                   .road = {{"1", "shop"}, {"a", "ACTIONS PROGRAMMÉES · SHOP"}},
                   .kept = {"ACTIONS PROGRAMMÉES · SHOP", "Esc Retour", "🧙"},
                   .token = "act",
                   .rows = 15});
  pages.push_back({.name = "Runs",
                   .seed =
                       [actions](e2e::Harness& h) {
                         actions(h, 1);
                         std::string log;
                         for (int i = 1; i <= 6; ++i)
                           log += fmt::format(
                               R"({{"run_id":"run{0}","action_id":"20260101-000001-abcdef01","status":"error",)"
                               R"("started_at":"2026-02-{0}T09:00:00Z","error":"runerr{0}"}})"
                               "\n",
                               Num(i));
                         testenv::WriteFile(ConfigDir(h) + "/scheduled-action-runs.jsonl", log);
                       },
                   // Enter opens the row the list has once it is read, not its title.
                   .road = {{"1", "shop"}, {"a", "act01"}, {"Enter", "E Editer"}},
                   .kept = {"ACT01", "E Editer", "🧙"},
                   .token = "runerr",
                   .rows = 6,
                   .cursor = false});
  // Every login missing: the rows under the cursor bring their instructions.
  const ListPage onboarding{.name = "Onboarding",
                            .road = {{"1", "CARTE DES PROJETS"}, {"o", "Onboarding"}},
                            .kept = {"Onboarding", "Esc Retour", "🧙"},
                            .unnamed = {"🔑 Clé SSH GitHub", "🐙 GitHub CLI (gh)", "🤖 Claude Code", "🟢 Codex CLI",
                                        "🔷 OpenCode", "▲ Vercel", "🌐 Hostinger MCP"}};
  pages.push_back(onboarding);
  ListPage shortOnboarding = onboarding;
  shortOnboarding.name = "OnboardingAt80x15";
  shortOnboarding.height = 15;
  pages.push_back(shortOnboarding);
  // The team's shared ~/.claude folder: its note takes rows above the checks.
  ListPage sharedFolder = shortOnboarding;
  sharedFolder.name = "OnboardingSharedFolderAt80x15";
  sharedFolder.seed = [](e2e::Harness& h) { testenv::WriteFile(h.home() + "/.claude/.credentials.json", "team\n"); };
  sharedFolder.kept.push_back("⚠ Le dossier de Claude Code");
  pages.push_back(sharedFolder);
  pages.push_back(
      {.name = "CreationTeam",
       .seed =
           [](e2e::Harness& h) {
             std::vector<std::string> accounts = {
                 R"({"name":"dev1","plan":"max","git_name":"Dev One","git_email":"one@example.com",)"
                 R"("github_user":"dev1-gh","welcomed":true,"tutorial_done":true})"};
             for (int i = 1; i <= 15; ++i)
               accounts.push_back(fmt::format(
                   R"({{"name":"mate{0}","git_name":"M","git_email":"m@x","github_user":"gh-mate{0}"}})", Num(i)));
             testenv::WriteFile(ConfigDir(h) + "/accounts.json",
                                R"({"accounts":[)" + platform::text::Join(accounts, ",") + "]}");
           },
       .atStart = true,
       .startsOn = "Q U I   E S - T U ?",
       .road = {{"Enter", "appuie sur une touche"},
                {"Space", "CHOISIS TON PORTAIL"},
                {"1", "CARTE DES PROJETS"},
                {"c", "Nom du repo"},
                {"n", "n▊"},
                {"Enter", "Description"},
                {"Enter", "Visibilite"},
                {"Enter", "Qui peut pusher"}},
       .kept = {"P A R T A G E R", "Repo : n", "Qui peut pusher sur ce repo ?", "Esc Retour", "🧙"},
       .token = "gh-mate",
       .rows = 15});
  // Under a panel, the list keeps four rows at least.
  for (auto& page : pages)
    if (page.name == "Tools" || page.name == "Archives" || page.name == "BaseSkills") page.minRows = 4;
  pages.push_back({.name = "AutomatorBaseSkills",
                   .seed =
                       [library](e2e::Harness& h) {
                         library(h, "ask");
                         h.AddSetup(
                             "mkdir -p /opt/automator/veille && "
                             "printf '{\"name\":\"veille\"}' > /opt/automator/veille/.automator.json");
                       },
                   .road = {{"2", "ATELIERS AUTOMATOR"}, {"b", "S K I L L S   D E   B A S E"}},
                   .kept = {"S K I L L S   D E   B A S E", "skill(s) sélectionnée(s)", "Esc Retour", "🧙"},
                   .token = "ask",
                   .rows = 30,
                   .minRows = 4});
  // So short that the page's title goes: the count of what is below stays.
  for (const int height : {10, 11, 12})
    pages.push_back({.name = fmt::format("BaseSkillsAt40x{}", height),
                     .seed =
                         [library](e2e::Harness& h) {
                           library(h, "bsk");
                           h.AddSetup("mkdir -p /opt/projects/shop");
                         },
                     .road = {{"1", "shop"}, {"b", "S K I L L S   D E   B A S E"}, {"RESIZE", ""}},
                     .kept = {"skill(s) sélectionnée(s)", "Esc Retour"},
                     .token = "bsk",
                     .rows = 30,
                     .height = height,
                     .width = 40});
  return pages;
}

// What one frame of a list page shows.
struct ListFrame {
  std::string text;
  std::set<std::string> named;  // the named rows shown
  int unnamed = 0;              // the rows without a name shown
  std::string selected;         // the row under the cursor's mark ("" for none)
  int above = 0, below = 0;
};

ListFrame ReadList(const ListPage& page, const std::string& screen) {
  ListFrame f;
  f.text = screen;
  const std::regex named(page.token + "([0-9][0-9])");
  for (const auto& line : platform::text::Split(screen, "\n")) {
    const auto more = [&](std::string_view arrow) {
      const auto at = line.find(std::string(arrow) + " ");
      if (at == std::string::npos || line.find(" de plus", at) == std::string::npos) return -1;
      return std::atoi(line.c_str() + at + arrow.size() + 1);
    };
    if (const int n = more("↑"); n >= 0) f.above = n;
    if (const int n = more("↓"); n >= 0) f.below = n;
    const std::string trimmed = platform::text::Trim(line);
    bool marked = false;
    for (std::string_view mark : {"›", "»", "▸", "★", "✦"}) marked = marked || trimmed.starts_with(mark);
    std::string row;
    // A page whose rows all go without a name has no token.
    for (std::sregex_iterator it(line.begin(), line.end(), named), end; !page.token.empty() && it != end; ++it) {
      f.named.insert((*it)[0]);
      row = (*it)[0];
    }
    for (const auto& text : page.unnamed)
      if (line.find(text) != std::string::npos) {
        ++f.unnamed;
        row = text;
      }
    if (marked && !row.empty()) f.selected = row;
  }
  return f;
}

}  // namespace

class ListPagesAt80x24 : public ::testing::TestWithParam<ListPage> {};

// Every row is reached, the rows left out are counted on their side (never
// "0 de plus"), and the heading and count lines stay, down to the last row
// and back to the first.
TEST_P(ListPagesAt80x24, EveryRowIsReachedAndWhatIsHiddenIsCounted) {
  const ListPage& page = GetParam();
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  testenv::WriteFile(ConfigDir(h) + "/accounts.json", kOneAccount);
  h.bin().Add("gh");
  if (page.seed) page.seed(h);
  const bool resized = std::ranges::any_of(page.road, [](const auto& step) { return step.first == "RESIZE"; });
  ASSERT_TRUE(
      h.Start("env -u TMUX /opt/claude-code/kvx " + page.words, resized ? 80 : page.width, resized ? 24 : page.height));
  if (page.words.empty() && !page.atStart) {
    ASSERT_TRUE(h.ReachHome()) << h.Capture();
  }
  if (!page.startsOn.empty()) {
    ASSERT_TRUE(h.WaitFor(page.startsOn)) << h.Capture();
  }
  for (const auto& [key, shows] : page.road) {
    if (key == "RESIZE") {
      h.Tmux({"resize-window", "-t", "e2e", "-x", std::to_string(page.width), "-y", std::to_string(page.height)});
      continue;
    }
    h.Keys({key});
    ASSERT_TRUE(h.WaitFor(shows)) << key << "\n" << h.Capture();
  }
  const int total = page.rows + static_cast<int>(page.unnamed.size());
  auto look = [&] { return ReadList(page, h.Capture()); };
  // A loaded tmux may be captured halfway through a frame: a frame is read
  // once its kept lines are there too (the check below fails when they never
  // come).
  const auto whole = [&](const ListFrame& frame) {
    for (const auto& text : page.kept)
      if (frame.text.find(text) == std::string::npos) return false;
    return true;
  };
  // The page's rows have arrived (or, on a page that scrolls its lines, are
  // counted below).
  ListFrame f = look();
  for (int i = 0; i < 200 && ((f.named.empty() && f.below == 0) || !whole(f)); ++i) {
    std::this_thread::sleep_for(50ms);
    f = look();
  }
  ASSERT_TRUE(!f.named.empty() || f.below > 0) << f.text;

  auto check = [&](const ListFrame& frame) {
    for (const auto& text : page.kept)
      EXPECT_NE(frame.text.find(text), std::string::npos) << text << "\n" << frame.text;
    EXPECT_EQ(frame.text.find(" 0 de plus"), std::string::npos) << frame.text;
    EXPECT_GE(static_cast<int>(frame.named.size()) + frame.unnamed, page.minRows) << frame.text;
    if (page.cursor) {
      EXPECT_EQ(frame.above + static_cast<int>(frame.named.size()) + frame.unnamed + frame.below, total) << frame.text;
    }
  };
  // Waits for the frame a key leads to: the cursor's mark on another row, or
  // the rows moved.
  auto next = [&](const ListFrame& before, const std::string& key) {
    h.Keys({key});
    ListFrame after = look();
    for (int i = 0; i < 200; ++i) {
      const bool moved =
          page.cursor ? after.selected != before.selected : after.above != before.above || after.named != before.named;
      if (moved && whole(after)) break;
      std::this_thread::sleep_for(50ms);
      after = look();
    }
    return after;
  };

  std::set<std::string> seen;
  bool hiddenCounted = false;
  // Down to the last row, one key at a time.
  const int downs = page.cursor ? total - 1 + page.startsOff : 2 * total;
  for (int step = 0;; ++step) {
    check(f);
    seen.insert(f.named.begin(), f.named.end());
    hiddenCounted = hiddenCounted || f.below > 0;
    if (step == downs || (!page.cursor && f.below == 0)) break;
    f = next(f, "Down");
  }
  EXPECT_EQ(static_cast<int>(seen.size()), page.rows) << f.text;
  EXPECT_TRUE(hiddenCounted) << "more rows than fit, and none counted below";
  EXPECT_GT(f.above, 0) << f.text;
  EXPECT_EQ(f.below, 0) << f.text;

  // Back to the first row: nothing above any more, and no "0 de plus".
  for (int step = 0; step <= total + 1 && f.above > 0; ++step) {
    f = next(f, "Up");
    check(f);
  }
  EXPECT_EQ(f.above, 0) << f.text;
  EXPECT_GT(f.below, 0) << f.text;
  h.Keys({"C-c"});
}

INSTANTIATE_TEST_SUITE_P(SmallTerminalE2E, ListPagesAt80x24, ::testing::ValuesIn(ListPages()),
                         [](const auto& info) { return info.param.name; });

// ---- notes and panels on short terminals -----------------------------------------

namespace {

// One page with an error, a warning or a panel, at one terminal size.
struct ShortPage {
  std::string name;
  int width = 80, height = 24;
  std::function<void(e2e::Harness&)> seed;
  std::string words;
  // Without words: the first account is picked from the list first.
  bool pickAccount = false;
  // From the page the words open (home without words): the keys that lead
  // on, each with the text that shows when it is done. A key "RESIZE" puts
  // the terminal at the case's size (the road runs at 80x24 before it).
  std::vector<std::pair<std::string, std::string>> road;
  // Shown, once the page is drawn whole.
  std::vector<std::string> shown;
  // The line that starts with this text goes on over lines under it, two
  // columns in, never at the left edge.
  std::string wrapsUnder;
  // Lines are left out, and counted.
  bool counted = false;
};

void PrintTo(const ShortPage& page, std::ostream* os) { *os << page.name; }

// A project "shop" whose history file cannot be read.
void UnreadableHistory(e2e::Harness& h) {
  testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", kOneAccount);
  testenv::WriteFile(ConfigDir(h) + "/sessions.json", "{ not json");
  h.AddSetup(ShopRepo("dev1/x"));
  h.bin().Add("claude", 0, "", {}, "sleep 600");
  for (const char* p : {"sudo", "gh", "npm"}) h.bin().Add(p);
}

// A creation whose grants GitHub refuses to seven teammates.
void RefusedTeammates(e2e::Harness& h) {
  std::vector<std::string> accounts = {
      R"({"name":"ana","plan":"max","github_user":"ana-gh","welcomed":true,"tutorial_done":true})"};
  // Logins long enough for a warning to go on over a second line at 80 columns.
  for (int i = 1; i <= 7; ++i)
    accounts.push_back(
        fmt::format(R"({{"name":"tm{0}","github_user":"teammate-{0}-with-a-much-longer-login","welcomed":true}})", i));
  testenv::WriteFile(ConfigDir(h) + "/accounts.json", R"({"accounts":[)" + platform::text::Join(accounts, ",") + "]}");
  h.bin().Add("gh", 0, "", {}, R"SH(case "$1 $2" in
"repo create") git init -q "$3" >/dev/null && echo "https://github.com/ana-gh/$3"; exit 0;;
"repo view") echo "ana-gh/$(basename "$PWD")"; exit 0;;
"api -X") echo 'gh: Not Found (HTTP 404)' >&2; exit 1;;
esac
exit 0)SH");
}

const std::vector<std::pair<std::string, std::string>> kCreateRoad = {
    {"1", "CARTE DES PROJETS"},    {"c", "Nom du repo"},      {"demo", "demo▊"},
    {"Enter", "(optionnelle)"},    {"Enter", "Visibilite ?"}, {"Enter", "Qui peut pusher"},
    {"Enter", "pas de CLAUDE.md"}, {"S", "CARTE DES PROJETS"}};

std::vector<ShortPage> ShortPages() {
  std::vector<ShortPage> pages;
  pages.push_back({.name = "ConversationsUnreadableHistory80x24",
                   .seed = UnreadableHistory,
                   .words = "shop dev1/x",
                   .road = {{"2", "CONVERSATIONS"}},
                   .shown = {"sessions.json : fichier", "illisible, laissé tel quel"},
                   .wrapsUnder = "✗ "});
  pages.push_back({.name = "LaunchUnsavedConversation80x24",
                   .seed = UnreadableHistory,
                   .words = "shop dev1/x",
                   .road = {{"2", "CONVERSATIONS"}, {"Enter", "⚠ Conversation non enregistrée dans"}},
                   .shown = {"l'agent démarre quand même."},
                   .wrapsUnder = "⚠ Conversation"});
  pages.push_back({.name = "LaunchUnsavedConversation40x10",
                   .width = 40,
                   .height = 10,
                   .seed = UnreadableHistory,
                   .words = "shop dev1/x",
                   .road = {{"2", "CONVERSATIONS"}, {"RESIZE", ""}, {"Enter", "⚠ Conversation non enregistrée"}},
                   .shown = {"⚠ Conversation non enregistrée dans"},
                   .counted = true});
  pages.push_back({.name = "ProjectsRefusedTeammates80x24",
                   .seed = RefusedTeammates,
                   .pickAccount = true,
                   .road = kCreateRoad,
                   .shown = {"⚠ Collaborateur teammate-1-with-a-much-longer-login non", "C Creer"},
                   .wrapsUnder = "⚠ Collaborateur teammate-1",
                   .counted = true});
  auto small = kCreateRoad;
  small.push_back({"RESIZE", ""});
  pages.push_back({.name = "ProjectsRefusedTeammates40x10",
                   .width = 40,
                   .height = 10,
                   .seed = RefusedTeammates,
                   .pickAccount = true,
                   .road = small,
                   .shown = {"⚠ Collaborateur"},
                   .counted = true});
  const auto oneAction = [](e2e::Harness& h) {
    testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", kOneAccount);
    h.AddSetup("mkdir -p /opt/projects/shop");
    std::string log;
    for (int i = 1; i <= 20; ++i)
      log += fmt::format(R"({{"run_id":"run{0}","action_id":"20260101-000001-abcdef01","status":"error",)"
                         R"("started_at":"2026-02-{0}T09:00:00Z","error":"runerr{0}"}})"
                         "\n",
                         Num(i));
    testenv::WriteFile(ConfigDir(h) + "/scheduled-action-runs.jsonl", log);
    testenv::WriteFile(
        ConfigDir(h) + "/scheduled-actions.json",
        R"({"version":1,"actions":[{"id":"20260101-000001-abcdef01","name":"act01","enabled":false,"scope":"code",)"
        R"("project":"shop","cron":"0 9 * * *","cli":"claude","mode":"run","prompt":"Relis","created_by":"dev1",)"
        R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"}]})");
  };
  for (const int rows : {12, 10, 8})
    pages.push_back({.name = fmt::format("ScheduledActionDetail80x{}", rows),
                     .height = rows,
                     .seed = oneAction,
                     // "a" waits for the project's row, Enter for the action's.
                     .road = {{"1", "shop"}, {"a", "act01"}, {"Enter", "E Editer"}, {"RESIZE", ""}},
                     // At 8 rows the body's lines are counted, under the title.
                     .shown = rows > 8 ? std::vector<std::string>{"Statut:"} : std::vector<std::string>{"ACT01"},
                     .counted = true});
  // A launch's session that ended before its attach: the restart comes back
  // to its agent's conversations on the branch and says why, from the
  // notice's first line on.
  const std::string ended = "--session-ended=shop-dev1-conv-cabcdef01 shop dev1/conv";
  const auto conversations = [](e2e::Harness& h) {
    testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", kOneAccount);
    SeedConversations(h);
  };
  pages.push_back({.name = "LaunchedSessionEnded80x24",
                   .seed = conversations,
                   .words = ended,
                   .shown = {"⚠ La session shop-dev1-conv-cabcdef01 s'est terminée avant de s'ouvrir", "CONVERSATIONS",
                             "conv20", "Esc Retour"}});
  pages.push_back({.name = "LaunchedSessionEnded40x10",
                   .width = 40,
                   .height = 10,
                   .seed = conversations,
                   .words = ended,
                   .shown = {"⚠ La session shop-dev1-conv-cabcdef01", "Esc Retour"}});
  pages.push_back({.name = "OnboardingSharedClaudeFolder40x10",
                   .width = 40,
                   .height = 10,
                   .seed =
                       [](e2e::Harness& h) {
                         testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", kOneAccount);
                         testenv::WriteFile(h.home() + "/.claude/.credentials.json", "team\n");
                         for (const char* p : {"gh", "codex", "opencode", "vercel", "ssh", "npx"}) h.bin().Add(p, 1);
                         h.bin().Add("claude", 0, "2.1.0 (Claude Code)\n");
                       },
                   .words = "--onboard",
                   .shown = {"Onboarding", "⚠ Le dossier de Claude Code,", "Esc Retour"}});
  pages.push_back({.name = "BaseSkills40x10",
                   .width = 40,
                   .height = 10,
                   .seed =
                       [](e2e::Harness& h) {
                         testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", kOneAccount);
                         std::vector<std::string> skills;
                         for (int i = 1; i <= 12; ++i)
                           skills.push_back(fmt::format(R"({{"id":"bsk{0}","name":"bsk{0}","description":"{1}"}})",
                                                        Num(i), kLongText));
                         testenv::WriteFile(h.path("library.json"),
                                            R"({"skills":[)" + platform::text::Join(skills, ",") + "]}");
                         h.AddSetup("mkdir -p /opt/claude-code/library /opt/projects/shop && cp '" +
                                    h.path("library.json") + "' /opt/claude-code/library/");
                       },
                   .road = {{"1", "shop"}, {"b", "S K I L L S   D E   B A S E"}, {"RESIZE", ""}},
                   .shown = {"0 skill(s) sélectionnée(s)", "bsk01", "Esc Retour"}});
  pages.push_back({.name = "ConversationsCard80x15",
                   .height = 15,
                   .seed =
                       [](e2e::Harness& h) {
                         testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", kOneAccount);
                         SeedConversations(h);
                       },
                   .words = "shop dev1/conv",
                   .road = {{"2", "CONVERSATIONS"}, {"RESIZE", ""}, {"Down", "conv"}},
                   .shown = {"Nouvelle conversation parallele", "conv"},
                   .counted = true});
  return pages;
}

// The line after the first one that holds `start`, and that one.
std::pair<std::string, std::string> LineAndNext(const std::string& screen, const std::string& start) {
  const auto lines = platform::text::Split(screen, "\n");
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].find(start) != std::string::npos) return {lines[i], lines[i + 1]};
  return {};
}

}  // namespace

class ShortPagesAt : public ::testing::TestWithParam<ShortPage> {};

// An error or a warning longer than the width goes on under its own text; on
// a short terminal it keeps its first line and counts what is left out, and
// a page's panel gives way to its list without losing its title.
TEST_P(ShortPagesAt, NotesWrapUnderTheirTextAndWhatIsLeftOutIsCounted) {
  const ShortPage& page = GetParam();
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  page.seed(h);
  const bool resized = std::ranges::any_of(page.road, [](const auto& step) { return step.first == "RESIZE"; });
  const int width = resized ? 80 : page.width, height = resized ? 24 : page.height;
  ASSERT_TRUE(h.Start("env -u TMUX /opt/claude-code/kvx " + page.words, width, height));
  if (page.pickAccount) {
    ASSERT_TRUE(h.WaitFor("Q U I   E S - T U ?")) << h.Capture();
    h.Keys({"Enter"});
  }
  if (page.words.empty()) {
    ASSERT_TRUE(h.ReachHome()) << h.Capture();
  }
  for (const auto& [key, shows] : page.road) {
    if (key == "RESIZE") {
      h.Tmux({"resize-window", "-t", "e2e", "-x", std::to_string(page.width), "-y", std::to_string(page.height)});
      continue;
    }
    if (key == "Enter" || key == "Down")
      h.Keys({key});
    else
      h.Type(key);
    ASSERT_TRUE(h.WaitFor(shows, 60s)) << key << "\n" << h.Capture();
  }
  // A loaded tmux may be captured halfway through a frame: the checks wait
  // for a frame that passes them (and fail with the last one).
  std::string screen;
  auto passes = [&] {
    screen = h.Capture();
    for (const auto& text : page.shown)
      if (screen.find(text) == std::string::npos) return false;
    if (page.counted && screen.find("de plus") == std::string::npos) return false;
    if (!page.wrapsUnder.empty()) {
      const auto [line, next] = LineAndNext(screen, page.wrapsUnder);
      if (line.empty() || !next.starts_with("  ") || next.size() < 3 || next[2] == ' ') return false;
    }
    return true;
  };
  bool ok = false;
  for (int i = 0; i < 200 && !(ok = passes()); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(ok) << screen;
  const auto lines = platform::text::Split(screen, "\n");
  EXPECT_LE(static_cast<int>(lines.size()), page.height) << screen;
  h.Keys({"C-c"});
}

INSTANTIATE_TEST_SUITE_P(SmallTerminalE2E, ShortPagesAt, ::testing::ValuesIn(ShortPages()),
                         [](const auto& info) { return info.param.name; });

// The session chosen in the list ends before the attach: the developer reads
// why in French, on the list again, and the launcher is back at once.
TEST(SmallTerminalE2E, ASessionEndedBeforeItsAttachBringsTheListBack) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", kOneAccount);
  h.AddSetup("tmux new-session -d -s aaa-gone 'sleep 600'");
  ASSERT_TRUE(h.Start("env -u TMUX /opt/claude-code/kvx resume", 80, 24));
  ASSERT_TRUE(h.WaitFor("GRIMOIRE DES SESSIONS")) << h.Capture();
  ASSERT_TRUE(h.WaitFor("aaa · gone")) << h.Capture();
  // Listed, then gone: archived by another launcher, its agent quit.
  h.Tmux({"kill-session", "-t", "=aaa-gone"});
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("La session aaa-gone s'est terminée avant de s'ouvrir", 30s)) << h.Capture();
  ASSERT_TRUE(h.WaitFor("GRIMOIRE DES SESSIONS")) << h.Capture();
  const std::string screen = h.Capture();
  EXPECT_EQ(screen.find("can't find session"), std::string::npos) << screen;
  EXPECT_TRUE(h.SessionAlive());
  // The list is read again: the session is no longer in it.
  ASSERT_TRUE(h.WaitFor("1  session(s) active(s)")) << h.Capture();
  EXPECT_EQ(h.Capture().find("aaa · gone"), std::string::npos) << h.Capture();
  h.Keys({"C-c"});
}

namespace {

// One account, and a library of one skill with a long description.
void SeoAuditLibrary(e2e::Harness& h) {
  testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", kOneAccount);
  testenv::WriteFile(
      h.path("library.json"),
      std::string(R"({"skills":[{"id":"seo-audit","name":"Audit SEO","description":")") + kLongText + R"("}]})");
  h.AddSetup("mkdir -p /opt/claude-code/library /opt/projects/shop && cp '" + h.path("library.json") +
             "' /opt/claude-code/library/");
}

}  // namespace

// At 80x24 the tool detail and the statistics hold more than the rows left
// under the header: their last boxes are reached with the keys, and what is
// below is counted until then.
TEST(SmallTerminalE2E, ToolDetailAndStatisticsScrollToTheirLastBoxesAt80x24) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  SeoAuditLibrary(h);
  ASSERT_TRUE(h.Start("env -u TMUX /opt/claude-code/kvx tools", 80, 24));
  ASSERT_TRUE(h.WaitFor("Audit SEO")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("✦ Audit SEO ✦")) << h.Capture();
  ASSERT_TRUE(h.WaitFor("de plus")) << h.Capture();
  EXPECT_EQ(h.Capture().find("Type : Skill"), std::string::npos) << h.Capture();
  h.Keys({"End"});
  ASSERT_TRUE(h.WaitFor("📂  Type : Skill")) << h.Capture();
  ASSERT_TRUE(h.WaitForLine({"Audit SEO"})) << h.Capture();
  EXPECT_LE(platform::text::Split(h.Capture(), "\n").size(), 24u) << h.Capture();
  h.Keys({"Home"});
  ASSERT_TRUE(h.WaitFor("Pas encore noté")) << h.Capture();
  h.Keys({"PageDown"});
  h.Keys({"PageDown"});
  ASSERT_TRUE(h.WaitFor("📂  Type : Skill")) << h.Capture();
  h.Type("q");
  ASSERT_TRUE(h.WaitFor("B I B L I O T H È Q U E")) << h.Capture();
  h.Type("q");

  ASSERT_TRUE(h.WaitFor("CHOISIS TON PORTAIL")) << h.Capture();
  h.Type("1");
  ASSERT_TRUE(h.WaitFor("CARTE DES PROJETS")) << h.Capture();
  h.Type("g");
  ASSERT_TRUE(h.WaitFor("S T A T S")) << h.Capture();
  ASSERT_TRUE(h.WaitFor("de plus")) << h.Capture();
  // The level card's bar keeps its figures on its line.
  ASSERT_TRUE(h.WaitForLine({"Lv.1", "0/5"})) << h.Capture();
  for (int i = 0; i < 10; ++i) h.Type("j");
  ASSERT_TRUE(h.WaitFor("🧰  Outils installés 0")) << h.Capture();
  h.Keys({"End"});
  ASSERT_TRUE(h.WaitFor("Licorne")) << h.Capture();
  ASSERT_TRUE(h.WaitFor("🧙")) << h.Capture();
  EXPECT_TRUE(h.WaitFor("S T A T S")) << h.Capture();
  EXPECT_TRUE(h.WaitFor("Esc Retour")) << h.Capture();
  EXPECT_LE(platform::text::Split(h.Capture(), "\n").size(), 24u) << h.Capture();
  h.Keys({"C-c"});
}

// On a terminal so short that the renderer cuts the frame, the tool detail
// and the statistics show a written line between their counts at every
// position, down to their end.
TEST(SmallTerminalE2E, ToolDetailAndStatisticsShowALineBetweenTheirCountsAt40x10And30x8) {
  struct Case {
    std::string page;
    int width, height;
  };
  for (const Case& c : {Case{"detail", 40, 10}, Case{"detail", 30, 8}, Case{"stats", 40, 10}, Case{"stats", 30, 8}}) {
    SCOPED_TRACE(fmt::format("{} {}x{}", c.page, c.width, c.height));
    e2e::Harness h;
    if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
    SeoAuditLibrary(h);
    const bool detail = c.page == "detail";
    ASSERT_TRUE(h.Start(std::string("env -u TMUX /opt/claude-code/kvx") + (detail ? " tools" : ""), 80, 24));
    if (detail) {
      ASSERT_TRUE(h.WaitFor("Audit SEO")) << h.Capture();
      h.Keys({"Enter"});
      ASSERT_TRUE(h.WaitFor("✦ Audit SEO ✦")) << h.Capture();
    } else {
      ASSERT_TRUE(h.ReachHome()) << h.Capture();
      h.Type("1");
      ASSERT_TRUE(h.WaitFor("CARTE DES PROJETS")) << h.Capture();
      h.Type("g");
      ASSERT_TRUE(h.WaitFor("S T A T S")) << h.Capture();
    }
    h.Tmux({"resize-window", "-t", "e2e", "-x", std::to_string(c.width), "-y", std::to_string(c.height)});
    const std::string title = detail ? "Audit SEO" : "S T A T S";
    // A frame read whole: its title, its keys and its counts drawn.
    struct Frame {
      std::vector<std::string> lines;
      int above = -1, below = -1;
      bool written = false;
    };
    const auto look = [&] {
      Frame f;
      f.lines = platform::text::Split(h.Capture(), "\n");
      while (!f.lines.empty() && platform::text::Trim(f.lines.back()).empty()) f.lines.pop_back();
      size_t up = 0, down = f.lines.size(), titleAt = f.lines.size(), keys = f.lines.size();
      for (size_t i = 0; i < f.lines.size(); ++i) {
        const std::string& line = f.lines[i];
        const auto count = [&](std::string_view arrow) {
          const auto at = line.find(std::string(arrow) + " ");
          if (at == std::string::npos || line.find(" de plus", at) == std::string::npos) return -1;
          return std::atoi(line.c_str() + at + arrow.size() + 1);
        };
        if (const int n = count("↑"); n >= 0) {
          f.above = n;
          up = i;
        }
        if (const int n = count("↓"); n >= 0) {
          f.below = n;
          down = i;
        }
        if (line.find(title) != std::string::npos && titleAt == f.lines.size()) titleAt = i;
        if (line.find("Esc Retour") != std::string::npos) keys = i;
      }
      if (titleAt == f.lines.size() || keys == f.lines.size()) return Frame{};
      if (f.above < 0) {
        f.above = 0;
        up = titleAt;
      }
      if (f.below < 0) {
        f.below = 0;
        down = keys;
      }
      for (size_t i = up + 1; i < down; ++i) f.written = f.written || !platform::text::Trim(f.lines[i]).empty();
      return f;
    };
    Frame f = look();
    for (int i = 0; i < 200 && (f.lines.empty() || f.below <= 0); ++i) {
      std::this_thread::sleep_for(50ms);
      f = look();
    }
    ASSERT_GT(f.below, 0) << h.Capture();
    int steps = 0;
    for (; f.below > 0 && steps < 100; ++steps) {
      EXPECT_LE(static_cast<int>(f.lines.size()), c.height) << h.Capture();
      EXPECT_TRUE(f.written) << platform::text::Join(f.lines, "\n");
      const int above = f.above;
      h.Type("j");
      f = look();
      for (int i = 0; i < 200 && (f.lines.empty() || f.above != above + 1); ++i) {
        std::this_thread::sleep_for(50ms);
        f = look();
      }
      ASSERT_EQ(f.above, above + 1) << h.Capture();
    }
    EXPECT_TRUE(f.written) << platform::text::Join(f.lines, "\n");
    EXPECT_GT(steps, 1);
    h.Keys({"C-c"});
  }
}

// A branch creation that git refuses with a long answer, on an 80x15
// terminal: the answer goes on under its mark, its first lines shown and
// the others counted, and the field typing edits stays in view.
TEST(SmallTerminalE2E, ARefusedBranchCreationKeepsItsFieldAt80x15) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", kOneAccount);
  const std::string remote = testenv::MakeBareRepo(h.path(""), "shop");
  std::string hook = "#!/bin/sh\n";
  for (int i = 1; i <= 12; ++i)
    hook += fmt::format("echo 'refus {:02d} : la branche ne suit pas le modèle imposé par l équipe'\n", i);
  testenv::WriteFile(remote + "/hooks/pre-receive", hook + "exit 1\n", 0755);
  h.bin().Add("gh");
  h.AddSetup("git clone -q '" + remote + "' /opt/projects/shop");
  ASSERT_TRUE(h.Start("env -u TMUX /opt/claude-code/kvx shop", 80, 24));
  ASSERT_TRUE(h.WaitFor("Nouvelle branche")) << h.Capture();
  h.Type("n");
  ASSERT_TRUE(h.WaitFor("N O U V E L L E")) << h.Capture();
  h.Type("fix");
  ASSERT_TRUE(h.WaitFor("dev1/fix▊")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("✗ creation branche", 60s)) << h.Capture();
  h.Tmux({"resize-window", "-t", "e2e", "-x", "80", "-y", "15"});
  // A loaded tmux may be captured halfway through a frame: the checks wait
  // for a frame that passes them (and fail with the last one).
  const auto passes = [&](const std::string& field, std::string& screen) {
    screen = h.Capture();
    const auto lines = platform::text::Split(screen, "\n");
    const auto mark = std::ranges::find_if(lines, [](const std::string& l) { return l.starts_with("  ✗ creation"); });
    return lines.size() <= 15 && mark != lines.end() && mark + 1 != lines.end() && (mark + 1)->starts_with("    ") &&
           screen.find("de plus") != std::string::npos && screen.find(field) != std::string::npos &&
           screen.find("Esc Annuler") != std::string::npos;
  };
  std::string screen;
  bool ok = false;
  for (int i = 0; i < 200 && !(ok = passes("dev1/fix▊", screen)); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(ok) << screen;
  h.Type("x");
  ok = false;
  for (int i = 0; i < 200 && !(ok = passes("dev1/fixx▊", screen)); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(ok) << screen;
  h.Keys({"C-c"});
}
