// The application on a real terminal: the demo program in a private tmux
// server, with temporary HOME and roots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "support/testenv.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class AppPane : public ::testing::Test {
 protected:
  void SetUp() override { testenv::WriteFile(config::DebugLogPath(), ""); }

  void Accounts(const std::vector<std::string>& names) {
    config::AccountsFile f;
    f.accounts_null = false;
    for (const auto& n : names) {
      config::Account a;
      a.name = n;
      a.welcomed = a.tutorial_done = true;
      f.accounts.push_back(a);
    }
    ASSERT_TRUE(config::SaveAccounts(f).has_value());
  }

  void Start(const std::vector<std::string>& words) {
    // The pane stays alive after the program, so the terminal it leaves
    // behind can be inspected.
    std::string line = std::string("'") + KVX_TUI_DEMO + "' '" + sandbox.root() + "'";
    for (const auto& w : words) line += " '" + w + "'";
    line += "; sleep 60";
    int code = 0;
    tmux.Run({"new-session", "-d", "-s", "app", "-x", "100", "-y", "40", "-e", "HOME=" + sandbox.home(), "-e",
              "LANG=C.UTF-8", line},
             &code);
    ASSERT_EQ(code, 0);
  }
  std::string Screen() const { return tmux.Run({"capture-pane", "-p", "-t", "app"}); }
  std::string Format(const std::string& f) const { return tmux.Run({"display-message", "-p", "-t", "app", f}); }
  bool WaitFor(const std::string& text) const {
    for (int i = 0; i < 500; ++i) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  void Key(const std::string& key) const { tmux.Run({"send-keys", "-t", "app", key}); }

  testenv::Sandbox sandbox;
  testenv::PrivateTmux tmux;
};

TEST_F(AppPane, OpensTheAccountListAndQuitsOnCtrlC) {
  Accounts({"ana", "bob"});
  Start({});
  ASSERT_TRUE(WaitFor("Q U I   E S - T U ?")) << Screen();
  EXPECT_THAT(Screen(), HasSubstr("KORVEL CODE"));
  EXPECT_EQ(Format("#{alternate_on}"), "1");
  EXPECT_EQ(Format("#{cursor_flag}"), "0");

  Key("C-c");
  ASSERT_TRUE(WaitFor("result: none")) << Screen();
  EXPECT_EQ(Format("#{alternate_on}"), "0");
  EXPECT_EQ(Format("#{cursor_flag}"), "1");
}

TEST_F(AppPane, StartWordOpensItsPageAndBackLeadsHomeThenOut) {
  Accounts({"ana"});
  Start({"tools"});
  ASSERT_TRUE(WaitFor("B I B L I O T H È Q U E")) << Screen();
  EXPECT_THAT(Screen(), HasSubstr("🧙"));  // the mascot strip of the tool pages

  Key("Escape");
  ASSERT_TRUE(WaitFor("CHOISIS TON PORTAIL")) << Screen();
  Key("Escape");
  ASSERT_TRUE(WaitFor("result: none")) << Screen();
  EXPECT_EQ(Format("#{alternate_on}"), "0");
  EXPECT_THAT(testenv::ReadFile(config::DebugLogPath()), HasSubstr("userIdentified: ana"));
}

}  // namespace
