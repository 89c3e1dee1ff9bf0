// One tmux server shared by a team: a launcher started from a session's menu
// acts for the web terminal it runs in, not for whoever started the server;
// and an account switch moves Claude Code's folder and the status bar to the
// account the agent now runs as.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// The session the launch made: the server's one besides the harness's own.
std::string launchedSession(const e2e::Harness& h) {
  std::string found;
  testenv::Eventually(
      [&] {
        for (const auto& name : platform::text::Split(h.Tmux({"list-sessions", "-F", "#{session_name}"}), "\n"))
          if (!name.empty() && name != "e2e") found = name;
        return !found.empty();
      },
      60s);
  return found;
}

// Starts the launcher with `command`, takes Claude ("2") and a new
// conversation; the session the launch made, empty (the failure said) when it
// did not get there.
std::string launchNewConversation(e2e::Harness& h, const std::string& command) {
  if (!h.Start(command)) {
    ADD_FAILURE() << "the launcher did not start: " << command;
    return {};
  }
  if (!h.WaitFor("CHOIX DU CLI")) {
    ADD_FAILURE() << h.Capture();
    return {};
  }
  h.Type("2");
  if (!h.WaitFor("CONVERSATIONS")) {
    ADD_FAILURE() << h.Capture();
    return {};
  }
  h.Keys({"Enter"});
  return launchedSession(h);
}

bool paneShows(const e2e::Harness& h, const std::string& session, const std::string& text) {
  return testenv::Eventually(
      [&] {
        return h.Tmux({"capture-pane", "-p", "-t", "=" + session + ":"}).find(text) != std::string::npos;
      },
      30s);
}

std::string linkTarget(const std::string& path) {
  auto target = platform::fsx::ReadLink(path);
  return target ? *target : std::string();
}

// Project "shop" with only main, cloned from a local origin.
void addShop(e2e::Harness& h) {
  const std::string bare = testenv::MakeBareRepo(h.path("remotes"), "shop");
  h.AddSetup("git clone -q '" + bare + "' /opt/projects/shop");
}

}  // namespace

// The server was started from web terminal "first": its environment, which
// a new session takes, names that terminal. The launcher that "Changer de
// branche" starts inside the session must save the target of the terminal
// the developer is in: none from a plain login, their own from another.
TEST(TeamE2E, ALauncherFromTheSessionMenuActsForItsOwnWebTerminal) {
  struct Case {
    const char* name;
    // How the developer's first launcher runs.
    std::string launcherEnv;
    // The target files left once the launcher from the menu has attached.
    std::vector<std::string> targets;
  };
  const std::vector<Case> cases = {
      {"plain login", "-u ZOR_WEB_TERMINAL -u ZOR_WEB_TERMINAL_ID", {}},
      {"another web terminal", "ZOR_WEB_TERMINAL_ID=second", {"second"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Harness h;
    if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
    testenv::ScopedEnv server;
    server.Set("ZOR_WEB_TERMINAL", "1");
    server.Set("ZOR_WEB_TERMINAL_ID", "first");
    server.Set("ZOR_WEB_TERMINAL_TARGET_DIR", std::nullopt);
    const std::string targets = h.home() + "/.config/claude-code/web-terminal-targets";
    testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", R"({"accounts":[
      {"name":"ana","plan":"max","git_name":"Ana","git_email":"ana@example.com","welcomed":true,"tutorial_done":true}
    ],"api_backup":{"key":""}})");
    addShop(h);
    // The agent ends at once: the session shows its menu.
    h.bin().Add("claude");
    for (const char* p : {"gh", "sudo", "npm"}) h.bin().Add(p);

    // Outside tmux's client, the launch attaches the pane to the new session.
    const std::string session =
        launchNewConversation(h, "env -u TMUX " + c.launcherEnv + " /opt/claude-code/kvx shop main");
    ASSERT_FALSE(session.empty());
    ASSERT_TRUE(h.WaitFor("Choix [5] :", 60s)) << h.Capture();
    ASSERT_FALSE(testenv::Exists(targets + "/first"));

    // "4": a new launcher in the session; its active sessions page reattaches it.
    h.Type("4");
    h.Keys({"Enter"});
    ASSERT_TRUE(h.ReachProjects()) << h.Capture();
    h.Type("s");
    ASSERT_TRUE(h.WaitFor("GRIMOIRE DES SESSIONS")) << h.Capture();
    ASSERT_TRUE(h.WaitFor("shop · main")) << h.Capture();
    h.Keys({"Down"});
    h.Keys({"Enter"});
    // The launcher ends once attached, and the session's loop with it.
    ASSERT_TRUE(h.WaitForExit(60s)) << h.Capture();

    std::vector<std::string> saved;
    if (auto entries = platform::fsx::ReadDir(targets); entries)
      for (const auto& e : *entries) saved.push_back(e.name);
    EXPECT_EQ(saved, c.targets);
    for (const auto& id : c.targets) EXPECT_EQ(testenv::ReadFile(targets + "/" + id), session + "\n");
  }
}

// On a fresh home the first launch makes ~/.claude the developer's own
// folder, and "Rate limité (429)" moves it, and the status bar, to the
// account switched to.
TEST(TeamE2E, TheAccountSwitchMovesClaudesFolderAndTheStatusBar) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", R"({"accounts":[
    {"name":"dev1","plan":"max","git_name":"Dev One","git_email":"one@example.com","welcomed":true,"tutorial_done":true},
    {"name":"dev2","plan":"pro","git_name":"Dev Two","git_email":"two@example.com","welcomed":true,"tutorial_done":true}
  ],"api_backup":{"key":""}})");
  addShop(h);
  // A library skill: the launch has something to write for Claude Code.
  h.AddSetup(
      "mkdir -p /opt/claude-code/library/skills/review && echo review > "
      "/opt/claude-code/library/skills/review/SKILL.md");
  h.bin().Add("claude");
  for (const char* p : {"gh", "sudo", "npm"}) h.bin().Add(p);
  const std::string claude = h.home() + "/.claude";
  ASSERT_FALSE(testenv::Exists(claude));

  // A project named at the start takes the first account: dev1.
  const std::string session = launchNewConversation(h, "/opt/claude-code/kvx shop main");
  ASSERT_FALSE(session.empty());
  ASSERT_TRUE(paneShows(h, session, "Choix [5] :"));
  EXPECT_EQ(linkTarget(claude), h.home() + "/.claude-users/dev1");
  EXPECT_TRUE(testenv::Exists(h.home() + "/.claude-users/dev1/skills-overlay/review/SKILL.md"));
  auto option = [&](const std::string& name) {
    return h.Tmux({"show-options", "-v", "-t", "=" + session + ":", name});
  };
  // Dressed by the launch just after the session started.
  ASSERT_TRUE(testenv::Eventually([&] { return option("@zor-status-left").find(" dev1 — ") != std::string::npos; }))
      << option("@zor-status-left");

  h.Tmux({"send-keys", "-t", "=" + session + ":", "-l", "3"});
  h.Tmux({"send-keys", "-t", "=" + session + ":", "Enter"});
  ASSERT_TRUE(paneShows(h, session, "Switcher vers :"));
  h.Tmux({"send-keys", "-t", "=" + session + ":", "-l", "1"});
  h.Tmux({"send-keys", "-t", "=" + session + ":", "Enter"});
  ASSERT_TRUE(testenv::Eventually([&] { return h.bin().Calls("claude").size() == 2; }, 30s));

  EXPECT_EQ(linkTarget(claude), h.home() + "/.claude-users/dev2");
  for (const char* name : {"@zor-status-left", "@kvx-status-left"}) {
    EXPECT_THAT(option(name), HasSubstr(" dev2 — ")) << name;
    EXPECT_THAT(option(name), Not(HasSubstr("dev1"))) << name;
  }
  // Under heavy load tmux once answered this expansion with its default
  // text: read until the session's own text shows.
  const auto shown = [&] { return h.Tmux({"display-message", "-p", "-t", "=" + session + ":", "#{E:status-left}"}); };
  EXPECT_TRUE(testenv::Eventually([&] { return shown().find(" dev2 — ") != std::string::npos; })) << shown();
  h.Tmux({"kill-session", "-t", "=" + session});
}
