// The project's question-and-answer session is one for everybody: a second
// Q&A launch joins a session whose agent still runs, and replaces only one
// whose agent has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "platform/fsx.h"
#include "support/testenv.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kSession = "shop-main-ask";

std::string pane(const e2e::Harness& h, const std::string& format) {
  return h.Tmux({"display-message", "-p", "-t", std::string("=") + kSession + ":", format});
}

// Home → projects → shop's branches → Q: the launcher ends attached to the
// Q&A session, showing `shown`. `env` comes before the launcher on its
// command line (the SSH address of a developer it remembers); `told`, when given, is what
// the launch page says before the attach.
void launchQAndA(e2e::Harness& h, const std::string& shown = "FAKE-CLAUDE-RAN", const std::string& env = "",
                 const std::string& told = "") {
  ASSERT_TRUE(h.Start("env -u TMUX " + env + " /opt/claude-code/kvx"));
  if (!env.empty()) {
    // The account remembered for that address, confirmed.
    ASSERT_TRUE(h.WaitFor("Oui, c'est moi")) << h.Capture();
    h.Keys({"Enter"});
  }
  ASSERT_TRUE(h.ReachProjects("shop")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("Q&A sur main")) << h.Capture();
  h.Type("q");
  if (!told.empty()) {
    ASSERT_TRUE(h.WaitFor(told, 60s)) << h.Capture();
  }
  ASSERT_TRUE(h.WaitFor(shown, 60s)) << h.Capture();
}

// Detaches the session's clients (the launcher's among them), which ends
// the launcher and its pane.
void leave(e2e::Harness& h, const std::string& clients = "1") {
  ASSERT_TRUE(testenv::Eventually([&] { return pane(h, "#{session_attached}") == clients; }, 30s));
  h.Tmux({"detach-client", "-s", std::string("=") + kSession});
  ASSERT_TRUE(h.WaitForExit(30s)) << h.Capture();
  ASSERT_TRUE(testenv::Eventually([&] { return pane(h, "#{session_attached}") == "0"; }, 30s));
}

}  // namespace

TEST(AskOnlyE2E, ALiveQAndAIsJoinedAndAnEndedOneIsReplaced) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", R"({"accounts":[
    {"name":"ana","plan":"max","github_key":"gh-ana","git_name":"Ana","git_email":"ana@example.com",
     "color":"#ff0000","welcomed":true,"tutorial_done":true}
  ],"api_backup":{"key":""}})");
  const std::string remote = testenv::MakeBareRepo(h.path(""), "shop");
  // The agent works until the test tells it to end (at most ten minutes),
  // taking in what is typed to it (the hand-off's lines) as Claude Code does.
  const std::string stop = h.path("stop-agent");
  h.bin().Add("claude", 0, "FAKE-CLAUDE-RAN\n", {},
              "i=0; while [ ! -e '" + stop +
                  "' ] && [ $i -lt 6000 ]; do timeout --foreground 0.1 cat > /dev/null; i=$((i+1)); done");
  for (const char* p : {"gh", "sudo", "npm"}) h.bin().Add(p);
  h.AddSetup("git clone -q '" + remote + "' /opt/projects/shop");

  // The first Q&A starts its agent, which marks its pane.
  launchQAndA(h);
  ASSERT_EQ(h.bin().Calls("claude").size(), 1u);
  ASSERT_TRUE(testenv::Eventually([&] { return pane(h, "#{@kvx-agent}") == "claude"; }, 30s));
  const std::string first = pane(h, "#{session_id} #{pane_pid}");
  leave(h);

  // A second Q&A launch while that agent runs joins it: same session, same
  // process, no second agent.
  launchQAndA(h);
  EXPECT_EQ(pane(h, "#{session_id} #{pane_pid}"), first);
  EXPECT_EQ(h.bin().Calls("claude").size(), 1u);
  EXPECT_EQ(pane(h, "#{@kvx-agent}"), "claude");
  leave(h);

  // Once its agent has ended (the session loop's menu waits, nobody
  // attached), the next Q&A launch replaces the session.
  testenv::WriteFile(stop, "");
  ASSERT_TRUE(testenv::Eventually([&] { return pane(h, "#{@kvx-agent}").empty(); }, 30s));
  ASSERT_TRUE(platform::fsx::RemoveFile(stop));
  ASSERT_EQ(pane(h, "#{session_id} #{pane_pid}"), first);
  launchQAndA(h);
  EXPECT_NE(pane(h, "#{session_id} #{pane_pid}"), first);
  EXPECT_EQ(h.bin().Calls("claude").size(), 2u);
  leave(h);

  // An ended agent whose menu someone is looking at is theirs too: joined.
  testenv::WriteFile(stop, "");
  ASSERT_TRUE(testenv::Eventually([&] { return pane(h, "#{@kvx-agent}").empty(); }, 30s));
  const std::string second = pane(h, "#{session_id} #{pane_pid}");
  ASSERT_FALSE(second.empty());
  h.Tmux({"new-session", "-d", "-s", "watcher", std::string("env -u TMUX tmux attach -t =") + kSession});
  ASSERT_TRUE(testenv::Eventually([&] { return pane(h, "#{session_attached}") == "1"; }, 30s));
  launchQAndA(h, "Session terminée");
  EXPECT_EQ(pane(h, "#{session_id} #{pane_pid}"), second);
  EXPECT_EQ(h.bin().Calls("claude").size(), 2u);
  leave(h, "2");
}

// Two developers on one project: a colleague's Q&A is joined while its agent
// runs, and the page says whose it is; once that agent has ended, its menu
// (which works under its owner's account) is not joined, even while the
// owner's terminal shows it: the colleague gets a Q&A of their own.
TEST(AskOnlyE2E, AColleaguesQAndAIsJoinedOnlyWhileItsAgentRuns) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string cfgDir = h.home() + "/.config/claude-code";
  testenv::WriteFile(cfgDir + "/accounts.json", R"({"accounts":[
    {"name":"ana","plan":"max","github_key":"gh-ana","git_name":"Ana","git_email":"ana@example.com",
     "welcomed":true,"tutorial_done":true},
    {"name":"bob","plan":"max","github_key":"gh-bob","git_name":"Bob","git_email":"bob@example.com",
     "welcomed":true,"tutorial_done":true}
  ],"api_backup":{"key":""}})");
  testenv::WriteFile(cfgDir + "/.last-user-10.0.0.1", "ana");
  testenv::WriteFile(cfgDir + "/.last-user-10.0.0.2", "bob");
  const std::string ana = "SSH_CLIENT='10.0.0.1 40001 22'";
  const std::string bob = "SSH_CLIENT='10.0.0.2 40002 22'";
  const std::string remote = testenv::MakeBareRepo(h.path(""), "shop");
  const std::string stop = h.path("stop-agent");
  h.bin().Add("claude", 0, "FAKE-CLAUDE-RAN\n", {"GIT_AUTHOR_NAME"},
              "i=0; while [ ! -e '" + stop +
                  "' ] && [ $i -lt 6000 ]; do timeout --foreground 0.1 cat > /dev/null; i=$((i+1)); done");
  for (const char* p : {"gh", "sudo", "npm"}) h.bin().Add(p);
  h.AddSetup("git clone -q '" + remote + "' /opt/projects/shop");

  launchQAndA(h, "FAKE-CLAUDE-RAN", ana);
  ASSERT_TRUE(testenv::Eventually([&] { return pane(h, "#{@kvx-agent}") == "claude"; }, 30s));
  const std::string anas = pane(h, "#{session_id} #{pane_pid}");
  leave(h);

  // Bob joins Ana's running Q&A, told whose it is before the attach.
  launchQAndA(h, "FAKE-CLAUDE-RAN", bob, "Q&A de Ana en cours : tu la rejoins");
  EXPECT_EQ(pane(h, "#{session_id} #{pane_pid}"), anas);
  EXPECT_EQ(h.bin().Calls("claude").size(), 1u);
  leave(h);

  // Ana's agent ends; her terminal shows its menu.
  testenv::WriteFile(stop, "");
  ASSERT_TRUE(testenv::Eventually([&] { return pane(h, "#{@kvx-agent}").empty(); }, 30s));
  ASSERT_TRUE(platform::fsx::RemoveFile(stop));
  h.Tmux({"new-session", "-d", "-s", "anas-terminal", std::string("env -u TMUX tmux attach -t =") + kSession});
  ASSERT_TRUE(testenv::Eventually([&] { return pane(h, "#{session_attached}") == "1"; }, 30s));

  // Bob's Q&A launch replaces it with his own: a new agent, as Bob.
  launchQAndA(h, "FAKE-CLAUDE-RAN", bob);
  EXPECT_NE(pane(h, "#{session_id} #{pane_pid}"), anas);
  ASSERT_EQ(h.bin().Calls("claude").size(), 2u);
  EXPECT_EQ(h.bin().Calls("claude")[0].env["GIT_AUTHOR_NAME"], "Ana");
  EXPECT_EQ(h.bin().Calls("claude")[1].env["GIT_AUTHOR_NAME"], "Bob");
  EXPECT_EQ(pane(h, "#{@kvx-owner}"), "bob");
  EXPECT_EQ(h.Capture().find("Actuellement sur le compte de Ana"), std::string::npos) << h.Capture();
  leave(h);
}
