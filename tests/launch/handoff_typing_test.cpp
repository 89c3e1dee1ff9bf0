// The hand-off typing against a private tmux server: the lines a fresh
// session gets, read back from its pane, and that they go only where this
// launch's agent runs, in its first run (there the pane's program is `cat`
// writing what it receives to a file, and the session loop's mark of a
// running agent is set by hand).
#include "launch/handoff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "config/config.h"
#include "platform/text.h"
#include "support/testenv.h"
#include "tmux/tmux.h"

namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

class Handoff : public ::testing::Test {
 protected:
  void SetUp() override {
    launch::SetTypingPausesForTest({0ms, 0ms, 0ms});
    launch::SetTypingStarterForTest([this](const launch::TypingRequest& r) {
      started.push_back(r);
      launch::Type(r);
    });
  }
  void TearDown() override {
    launch::SetTypingStarterForTest(nullptr);
    launch::SetTypingPausesForTest({});
  }

  std::string Start(const std::string& name) {
    const std::string out = sandbox.path(name + ".typed");
    auto s = tmux::CreateSession(name, "exec cat > '" + out + "'", sandbox.home());
    EXPECT_TRUE(s) << s.error().message;
    return out;
  }
  // As the session loop marks its pane around a run of its agent (the first by default).
  void MarkAgent(const std::string& name, const std::string& agent, const std::string& run = "1") {
    int code = -1;
    tmux.Run({"set-option", "-p", "-t", "=" + name + ":", "@kvx-agent", agent}, &code);
    ASSERT_EQ(code, 0);
    tmux.Run({"set-option", "-p", "-t", "=" + name + ":", "@kvx-run", run}, &code);
    ASSERT_EQ(code, 0);
  }
  // What the pane received, once a closing line typed after it arrived.
  std::string Received(const std::string& name, const std::string& out) {
    tmux.Run({"send-keys", "-t", "=" + name + ":", "-l", "END"});
    tmux.Run({"send-keys", "-t", "=" + name + ":", "Enter"});
    for (int i = 0; i < 750 && !platform::text::Contains(testenv::ReadFile(out), "END\n"); ++i)
      std::this_thread::sleep_for(20ms);
    return testenv::ReadFile(out);
  }
  static launch::TypingRequest Request(const std::string& name) {
    launch::TypingRequest r;
    r.session = name;
    r.project = "shop";
    r.branch = "main";
    r.color = "blue";
    return r;
  }

  testenv::Sandbox sandbox;
  testenv::PrivateTmux tmux;
  std::vector<launch::TypingRequest> started;
};

TEST_F(Handoff, AFreshSessionRunningItsAgentGetsTheLinesOnce) {
  const std::string out = Start("fresh");
  launch::NoteCreatedSession("fresh");
  MarkAgent("fresh", "claude");
  launch::StartTyping(Request("fresh"));
  EXPECT_EQ(Received("fresh", out), "/color blue\n/rename shop — main\nEND\n");
  // A second hand-off to the same session (a reattach) types nothing.
  launch::StartTyping(Request("fresh"));
  EXPECT_EQ(started.size(), 1u);
}

TEST_F(Handoff, NothingIsTypedWhereTheAgentDoesNotRunInTheSessionThisLaunchMade) {
  struct Case {
    std::string name;
    bool noted;
    std::string agent;
    bool replaced;
    std::string run = "1";
  } cases[] = {
      {"running-before", false, "claude", false},  // reattached or resumed
      {"agent-gone", true, "", false},             // the loop's menu is showing
      {"other-agent", true, "codex", false},
      {"replaced", true, "claude", true},  // another launch made a new one
      // The first run ended at once and the developer started another from the menu.
      {"later-run", true, "claude", false, "2"},
  };
  for (const auto& c : cases) {
    std::string out = Start(c.name);
    if (c.noted) launch::NoteCreatedSession(c.name);
    if (c.replaced) {
      ASSERT_TRUE(tmux::KillSession(c.name));
      out = Start(c.name);
    }
    if (!c.agent.empty() || c.run != "1") MarkAgent(c.name, c.agent, c.run);
    launch::StartTyping(Request(c.name));
    EXPECT_EQ(Received(c.name, out), "END\n") << c.name;
  }
}

// A session that ends before its agent starts (the agent quit at once, the
// session archived): the typing gives up then, not at the end of its pause,
// which the launcher waits for before it goes on.
TEST_F(Handoff, TheTypingEndsWithTheSessionItWaitsIn) {
  launch::SetTypingPausesForTest({0ms, 0ms, 2min});
  Start("short-lived");
  launch::NoteCreatedSession("short-lived");
  ASSERT_TRUE(tmux::KillSession("short-lived"));
  const auto start = std::chrono::steady_clock::now();
  launch::StartTyping(Request("short-lived"));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1min);
}

// A first run that ended before the typing came (an agent that stops at
// once): nothing is typed, and the typing gives up then, whether the pane
// shows the menu after it or a run started since.
TEST_F(Handoff, TheTypingEndsWithTheFirstRunOfTheAgent) {
  launch::SetTypingPausesForTest({0ms, 0ms, 30s});
  for (const std::string run : {"1", "2"}) {
    const std::string name = "ended-" + run;
    const std::string out = Start(name);
    launch::NoteCreatedSession(name);
    MarkAgent(name, run == "1" ? "" : "claude", run);
    const auto start = std::chrono::steady_clock::now();
    launch::StartTyping(Request(name));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << run;
    EXPECT_EQ(Received(name, out), "END\n") << run;
  }
}

// What the pane shows once it contains `want` (or after a few seconds).
std::string WaitForPane(const testenv::PrivateTmux& tmux, const std::string& session, const std::string& want) {
  std::string pane;
  for (int i = 0; i < 100; ++i) {
    pane = tmux.Run({"capture-pane", "-p", "-J", "-t", "=" + session + ":"});
    if (pane.find(want) != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  return pane;
}

class HandoffLines : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Set("LANG", std::string("C.UTF-8"));
    env.Set("LC_ALL", std::string("C.UTF-8"));
    launch::SetTypingPausesForTest({0ms, 0ms});
    testenv::WriteFile(config::DebugLogPath(), "");
  }
  void TearDown() override { launch::SetTypingPausesForTest({}); }

  // A session running `cat` whose pane the session loop has marked as running
  // Claude Code, and the request for it as a launch that created it has it.
  launch::TypingRequest Fresh(launch::TypingRequest r) {
    tmux.Run({"new-session", "-d", "-s", r.session, "-x", "200", "-y", "30", "cat"});
    tmux.Run({"set-option", "-p", "-t", "=" + r.session + ":", "@kvx-agent", "claude"});
    tmux.Run({"set-option", "-p", "-t", "=" + r.session + ":", "@kvx-run", "1"});
    auto pane = tmux::ActivePane(r.session);
    EXPECT_TRUE(pane.has_value());
    if (pane) r.sessionID = pane->sessionID;
    return r;
  }

  testenv::Sandbox sandbox;
  testenv::ScopedEnv env;
  testenv::PrivateTmux tmux;
};

TEST_F(HandoffLines, TypesColourRenameAndPreviewNote) {
  launch::Type(Fresh({"shop-main", "shop", "main", "#ff6b6b", "https://shop-main.dev.example", 3001}));
  std::string note =
      "Note: la preview de cette branche est sur https://shop-main.dev.example (port 3001). Utilise ce port pour le "
      "dev server.";
  std::string pane = WaitForPane(tmux, "shop-main", note);
  EXPECT_THAT(pane, HasSubstr("/color #ff6b6b"));
  EXPECT_THAT(pane, HasSubstr("/rename shop — main"));
  EXPECT_THAT(pane, HasSubstr(note));
  EXPECT_LT(pane.find("/color"), pane.find("/rename"));
  EXPECT_LT(pane.find("/rename"), pane.find("Note:"));
}

TEST_F(HandoffLines, WithoutColourOrPreviewOnlyRenames) {
  launch::Type(Fresh({"ops-automator", "ops", "automator", "", "", 0}));
  // A marker typed afterwards shows that everything before it has arrived.
  tmux.Run({"send-keys", "-t", "=ops-automator:", "-l", "END"});
  std::string pane = WaitForPane(tmux, "ops-automator", "END");
  EXPECT_THAT(pane, HasSubstr("/rename ops — automator"));
  EXPECT_THAT(pane, ::testing::Not(HasSubstr("/color")));
  EXPECT_THAT(pane, ::testing::Not(HasSubstr("Note:")));
}

}  // namespace
