#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "config/config.h"
#include "launch/handoff.h"
#include "platform/background.h"
#include "support/testenv.h"
#include "tmux/attach.h"
#include "tmux/tmux.h"
#include "tui/app.h"
#include "tui/options.h"

namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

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

class HandOff : public ::testing::Test {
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
    auto pane = tmux::ActivePane(r.session);
    EXPECT_TRUE(pane.has_value());
    if (pane) r.sessionID = pane->sessionID;
    return r;
  }

  testenv::Sandbox sandbox;
  testenv::ScopedEnv env;
  testenv::PrivateTmux tmux;
};

TEST_F(HandOff, TypesColourRenameAndPreviewNote) {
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

TEST_F(HandOff, WithoutColourOrPreviewOnlyRenames) {
  launch::Type(Fresh({"ops-automator", "ops", "automator", "", "", 0}));
  // A marker typed afterwards shows that everything before it has arrived.
  tmux.Run({"send-keys", "-t", "=ops-automator:", "-l", "END"});
  std::string pane = WaitForPane(tmux, "ops-automator", "END");
  EXPECT_THAT(pane, HasSubstr("/rename ops — automator"));
  EXPECT_THAT(pane, ::testing::Not(HasSubstr("/color")));
  EXPECT_THAT(pane, ::testing::Not(HasSubstr("Note:")));
}

TEST_F(HandOff, AttachWaitsForTheBackgroundTyping) {
  std::atomic<bool> finished{false};
  platform::background::Start([&finished] {
    std::this_thread::sleep_for(300ms);
    finished = true;
  });
  // Inside tmux the switch returns at once (here it fails: no such server);
  // the process must not end before the typing has.
  env.Set("TMUX", sandbox.path("no-server") + ",1,0");
  env.Set("ZOR_WEB_TERMINAL", std::string("1"));
  env.Set("ZOR_WEB_TERMINAL_ID", std::string("bad id"));
  auto status = tmux::Attach("shop-main");
  EXPECT_FALSE(status.has_value());
  EXPECT_TRUE(finished);
  EXPECT_THAT(testenv::ReadFile(config::DebugLogPath()), HasSubstr("web terminal target save failed: "));
}

TEST_F(HandOff, WaitBackgroundIsBounded) {
  std::atomic<bool> release{false};
  platform::background::Start([&release] {
    while (!release) std::this_thread::sleep_for(5ms);
  });
  EXPECT_FALSE(platform::background::Wait(50ms));
  release = true;
  EXPECT_TRUE(platform::background::Wait(5s));
}

}  // namespace
