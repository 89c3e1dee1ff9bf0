// Attaching after a launch: the process does not end before the hand-off
// typing running in the background has.
#include "tmux/attach.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "config/config.h"
#include "platform/background.h"
#include "support/testenv.h"

namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

class Attach : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Set("LANG", std::string("C.UTF-8"));
    env.Set("LC_ALL", std::string("C.UTF-8"));
    testenv::WriteFile(config::DebugLogPath(), "");
  }

  testenv::Sandbox sandbox;
  testenv::ScopedEnv env;
};

TEST_F(Attach, WaitsForTheBackgroundTyping) {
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

}  // namespace
