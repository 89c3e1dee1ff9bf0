// The hand-off typing against a private tmux server: the lines a fresh
// session gets, as its agent reads them, and that they go only where this
// launch's agent runs, in its first run, once it reads keys. The pane's
// program stands in for the agent; the session loop's marks of a running
// agent are made by the loop's own call, from the pane's side.
#include "launch/handoff.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/text.h"
#include "support/testenv.h"
#include "tmux/tmux.h"

namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

class Handoff : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Set("LANG", std::string("C.UTF-8"));
    env.Set("LC_ALL", std::string("C.UTF-8"));
    testenv::WriteFile(config::DebugLogPath(), "");
    launch::SetTypingPausesForTest({0ms, 0ms, 30s});
    launch::SetTypingStarterForTest([this](const launch::TypingRequest& r) {
      started.push_back(r);
      launch::Type(r);
    });
  }
  void TearDown() override {
    launch::SetTypingStarterForTest(nullptr);
    launch::SetTypingPausesForTest({});
  }

  // A session running the agent (testenv::InteractiveAgent); the file its lines go to.
  std::string Start(const std::string& name, int lineMode = 0, int undrawn = 0) {
    const std::string log = sandbox.path(name + ".typed");
    const std::string agent = sandbox.path(name + ".agent");
    testenv::WriteFile(agent, "#!/bin/sh\n" + testenv::InteractiveAgent(lineMode, undrawn, log), 0755);
    auto s = tmux::CreateSession(name, "exec '" + agent + "'", sandbox.home());
    EXPECT_TRUE(s) << s.error().message;
    return log;
  }
  // As the session loop marks its pane around each run of its agent: a name
  // starts a run, an empty one ends it.
  void Mark(const std::string& name, const std::vector<std::string>& agents) {
    testenv::ScopedEnv pane("TMUX_PANE", tmux.Run({"display", "-p", "-t", "=" + name + ":", "#{pane_id}"}));
    for (const auto& agent : agents) tmux::MarkPaneAgent(agent);
  }
  // What the agent read, once a closing line typed after its prompt arrived.
  // None of it may have come while the agent kept line mode: the terminal
  // would have echoed it, and the line would have waited there with the rest.
  std::string Received(const std::string& name, const std::string& log) {
    auto shown = [&] { return tmux.Run({"capture-pane", "-p", "-S", "-", "-t", "=" + name + ":"}); };
    EXPECT_TRUE(testenv::Eventually([&] { return platform::text::Contains(shown(), "ready>"); }, 40s)) << name;
    tmux.Run({"send-keys", "-t", "=" + name + ":", "-l", "END"});
    tmux.Run({"send-keys", "-t", "=" + name + ":", "Enter"});
    (void)testenv::Eventually([&] { return platform::text::Contains(testenv::ReadFile(log), "END\n"); }, 30s);
    const std::string read = testenv::ReadFile(log);
    for (const auto& line : platform::text::Split(read, "\n")) {
      if (!line.empty()) {
        EXPECT_FALSE(platform::text::Contains(shown(), line)) << name << ": echoed " << line;
      }
    }
    return read;
  }
  static launch::TypingRequest Request(const std::string& name) {
    launch::TypingRequest r;
    r.session = name;
    r.project = "shop";
    r.branch = "main";
    r.color = "blue";
    return r;
  }
  // The request as a launch that created the session has it.
  static launch::TypingRequest Fresh(launch::TypingRequest r) {
    auto pane = tmux::ActivePane(r.session);
    EXPECT_TRUE(pane.has_value());
    if (pane) r.sessionID = pane->sessionID;
    return r;
  }
  // Types into each session at once, as each launcher would.
  static void TypeAll(const std::vector<launch::TypingRequest>& requests) {
    std::vector<std::thread> typing;
    for (const auto& r : requests) typing.emplace_back([r] { launch::Type(r); });
    for (auto& t : typing) t.join();
  }

  testenv::Sandbox sandbox;
  testenv::ScopedEnv env;
  testenv::PrivateTmux tmux;
  std::vector<launch::TypingRequest> started;
};

TEST_F(Handoff, AFreshSessionRunningItsAgentGetsTheLinesOnce) {
  const std::string log = Start("fresh");
  launch::NoteCreatedSession("fresh");
  Mark("fresh", {"claude"});
  launch::StartTyping(Request("fresh"));
  EXPECT_EQ(Received("fresh", log), "/color blue\n/rename shop — main\nEND\n");
  // A second hand-off to the same session (a reattach) types nothing.
  launch::StartTyping(Request("fresh"));
  EXPECT_EQ(started.size(), 1u);
}

// Lines typed before the agent reads keys wait in its terminal and reach
// Claude Code as one draft of all of them: the typing waits until the agent
// reads keys, whether that takes no time, 7 or 15 seconds (in which it has
// drawn a first line), and each line then arrives alone.
TEST_F(Handoff, TheLinesWaitUntilTheAgentReadsKeys) {
  const int lineMode[] = {0, 7, 15};
  std::vector<std::string> logs;
  std::vector<launch::TypingRequest> requests;
  for (int seconds : lineMode) {
    const std::string name = fmt::format("slow-{}", seconds);
    logs.push_back(Start(name, seconds, 1));
    Mark(name, {"claude"});
    requests.push_back(Fresh(Request(name)));
  }
  TypeAll(requests);
  for (size_t i = 0; i < requests.size(); ++i)
    EXPECT_EQ(Received(requests[i].session, logs[i]), "/color blue\n/rename shop — main\nEND\n") << lineMode[i];
}

// An agent still in line mode when the wait's bound passes, or reading keys
// with nothing drawn since its run began, gets no line, and the debug log
// says why.
TEST_F(Handoff, PastItsBoundTheTypingGivesUpAndSaysWhy) {
  launch::SetTypingPausesForTest({0ms, 0ms, 2s});
  const std::string inLineMode = Start("line-mode", 8, 0);
  const std::string undrawn = Start("undrawn", 0, 8);
  Mark("line-mode", {"claude"});
  Mark("undrawn", {"claude"});
  ASSERT_TRUE(testenv::Eventually([&] {
    auto pane = tmux::ActivePane("undrawn");
    auto modes = platform::fsx::TerminalModes(pane ? pane->tty : "");
    return modes && (modes->c_lflag & ICANON) == 0;
  }));
  TypeAll({Fresh(Request("line-mode")), Fresh(Request("undrawn"))});
  const std::string logged = testenv::ReadFile(config::DebugLogPath());
  EXPECT_THAT(logged, HasSubstr("typing into line-mode: agent not reading keys after 2 s, nothing typed\n"));
  EXPECT_THAT(logged, HasSubstr("typing into undrawn: nothing drawn by the agent after 2 s, nothing typed\n"));
  EXPECT_EQ(Received("line-mode", inLineMode), "END\n");
  EXPECT_EQ(Received("undrawn", undrawn), "END\n");
}

TEST_F(Handoff, NothingIsTypedWhereTheAgentDoesNotRunInTheSessionThisLaunchMade) {
  struct Case {
    std::string name;
    bool noted;
    std::vector<std::string> marks;
    bool replaced = false;
  } cases[] = {
      {"running-before", false, {"claude"}},  // reattached or resumed
      {"agent-gone", true, {"claude", ""}},   // the loop's menu is showing
      {"other-agent", true, {"codex"}},
      {"replaced", true, {"claude"}, true},  // another launch made a new one
      // The first run ended at once and the developer started another from the menu.
      {"later-run", true, {"claude", "", "claude"}},
  };
  for (const auto& c : cases) {
    std::string log = Start(c.name);
    if (c.noted) launch::NoteCreatedSession(c.name);
    if (c.replaced) {
      ASSERT_TRUE(tmux::KillSession(c.name));
      log = Start(c.name);
    }
    Mark(c.name, c.marks);
    launch::StartTyping(Request(c.name));
    EXPECT_EQ(Received(c.name, log), "END\n") << c.name;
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
  for (const bool later : {false, true}) {
    const std::string name = later ? "ended-2" : "ended-1";
    const std::string log = Start(name);
    launch::NoteCreatedSession(name);
    if (later) {
      Mark(name, {"claude", "", "claude"});
    } else {
      Mark(name, {"claude", ""});
    }
    const auto start = std::chrono::steady_clock::now();
    launch::StartTyping(Request(name));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << name;
    EXPECT_EQ(Received(name, log), "END\n") << name;
  }
}

TEST_F(Handoff, TypesColourRenameAndPreviewNote) {
  const std::string log = Start("shop-main");
  Mark("shop-main", {"claude"});
  launch::Type(Fresh({"shop-main", "shop", "main", "#ff6b6b", "https://shop-main.dev.example", 3001}));
  EXPECT_EQ(Received("shop-main", log),
            "/color #ff6b6b\n/rename shop — main\nNote: la preview de cette branche est sur "
            "https://shop-main.dev.example (port 3001). Utilise ce port pour le dev server.\nEND\n");
}

TEST_F(Handoff, WithoutColourOrPreviewOnlyRenames) {
  const std::string log = Start("ops-automator");
  Mark("ops-automator", {"claude"});
  launch::Type(Fresh({"ops-automator", "ops", "automator", "", "", 0}));
  EXPECT_EQ(Received("ops-automator", log), "/rename ops — automator\nEND\n");
}

}  // namespace
