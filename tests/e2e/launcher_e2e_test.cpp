// The launcher as a developer starts it: full screen, identity first, and
// ctrl+c leaves the terminal exactly as it was.
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

const char* kTwoAccounts = R"({"accounts":[
  {"name":"dev1","plan":"max","git_name":"Dev One","git_email":"one@example.com","color":"#ff6633"},
  {"name":"dev2","plan":"pro","git_name":"Dev Two","git_email":"two@example.com","color":"#33cc66"}
],"api_backup":{"key":""}})";

struct Size {
  int width, height;
};

}  // namespace

class LauncherAt : public ::testing::TestWithParam<Size> {};

TEST_P(LauncherAt, StartsOnTheIdentityScreenAndCtrlCRestoresTheTerminal) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", kTwoAccounts);
  ASSERT_TRUE(h.Start("stty -a > " + h.path("stty-before") + "; /opt/claude-code/kvx; echo \"status=$?\"; stty -a > " +
                          h.path("stty-after") + "; sleep 60",
                      GetParam().width, GetParam().height));
  ASSERT_TRUE(h.WaitFor("Q U I   E S - T U ?")) << h.Capture();
  EXPECT_NE(h.Capture().find("dev2"), std::string::npos) << h.Capture();
  EXPECT_EQ(h.Format("#{alternate_on}"), "1");
  EXPECT_EQ(h.Format("#{cursor_flag}"), "0");

  h.Keys({"C-c"});
  ASSERT_TRUE(h.WaitFor("status=0")) << h.Capture();
  EXPECT_EQ(h.Format("#{alternate_on}"), "0");
  EXPECT_EQ(h.Format("#{cursor_flag}"), "1");
  // The pane's screen shows only the shell's output: the application drew on the alternate screen.
  EXPECT_EQ(h.Capture().find("KORVEL CODE"), std::string::npos) << h.Capture();
  EXPECT_EQ(testenv::ReadFile(h.path("stty-after")), testenv::ReadFile(h.path("stty-before")));
}

// Each wait names a text of the screen it waits for, never one the previous
// screen also showed, so a slow machine only makes the road slower.
TEST_P(LauncherAt, NewAccountGoesThroughWelcomeAndTutorialToHome) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string accounts = h.home() + "/.config/claude-code/accounts.json";
  testenv::WriteFile(accounts, kTwoAccounts);
  ASSERT_TRUE(h.Start("/opt/claude-code/kvx; echo \"status=$?\"; sleep 60", GetParam().width, GetParam().height));
  ASSERT_TRUE(h.WaitFor("Q U I   E S - T U ?")) << h.Capture();
  h.Keys({"Enter"});  // the first account, dev1
  // The welcome's block-letter banner: only the welcome draws it.
  ASSERT_TRUE(h.WaitFor("██╗")) << h.Capture();
  h.Keys({"Space"});  // reveal everything at once
  // The hint is kept on screen even when the welcome is taller than the terminal.
  ASSERT_TRUE(h.WaitFor("appuie sur une touche")) << h.Capture();
  h.Keys({"Space"});
  ASSERT_TRUE(h.WaitFor("1 / 7")) << h.Capture();
  for (int step = 2; step <= 7; ++step) {
    h.Keys({"Right"});
    ASSERT_TRUE(h.WaitFor(std::to_string(step) + " / 7")) << h.Capture();
  }
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("CHOISIS TON PORTAIL")) << h.Capture();
  // The flags are saved off the interface loop: home may show before the file has them.
  std::string saved;
  EXPECT_TRUE(testenv::Eventually([&] {
    saved = testenv::ReadFile(accounts);
    return saved.find("\"tutorial_done\": true") != std::string::npos;
  })) << saved;
  auto dev2 = saved.find("\"name\": \"dev2\"");
  ASSERT_NE(dev2, std::string::npos) << saved;
  EXPECT_NE(saved.substr(0, dev2).find("\"welcomed\": true"), std::string::npos) << saved;
  EXPECT_NE(saved.substr(0, dev2).find("\"tutorial_done\": true"), std::string::npos) << saved;
  EXPECT_EQ(saved.substr(dev2).find("welcomed"), std::string::npos) << saved;
  EXPECT_EQ(saved.substr(dev2).find("tutorial_done"), std::string::npos) << saved;
  h.Keys({"C-c"});
  EXPECT_TRUE(h.WaitFor("status=0")) << h.Capture();
}

INSTANTIATE_TEST_SUITE_P(LauncherE2E, LauncherAt, ::testing::Values(Size{160, 48}, Size{80, 24}), [](const auto& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});
