// The launcher on an 80x24 terminal: every screen keeps its title, its
// selected row and its key bar, however tall it would be.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "platform/text.h"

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
