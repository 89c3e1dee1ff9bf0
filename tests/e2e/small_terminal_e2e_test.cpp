// The launcher on an 80x24 terminal: every screen keeps its title, its
// selected row and its key bar, however tall it would be.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/harness.h"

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
