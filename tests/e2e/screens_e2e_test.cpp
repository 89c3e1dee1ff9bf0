// The built kvx in a real tmux pane: from home to the active sessions and
// back into one of them; from home to a new automator workspace with an
// agent running in it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/testenv.h"

namespace {

using namespace std::chrono_literals;

const char* kAccounts = R"({"accounts":[
    {"name":"ana","plan":"max","github_key":"gh-ana","git_name":"Ana","git_email":"ana@example.com",
     "color":"#ff0000","welcomed":true,"tutorial_done":true}
  ],"api_backup":{"key":""}})";

// Starts the launcher outside tmux's client, so a hand-off attaches the pane.
void StartLauncher(e2e::Harness& h, int width = 120, int height = 40) {
  testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", kAccounts);
  for (const char* p : {"gh", "sudo", "npm"}) h.bin().Add(p);
  ASSERT_TRUE(h.Start("env -u TMUX /opt/claude-code/kvx", width, height));
}

struct Size {
  int width, height;
};

}  // namespace

class SessionsAt : public ::testing::TestWithParam<Size> {};

TEST_P(SessionsAt, HomeToTheActiveSessionsAndBackIntoOne) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  h.AddSetup("mkdir -p /opt/projects/shop && echo x > /opt/projects/shop/README.md");
  StartLauncher(h, GetParam().width, GetParam().height);
  if (HasFatalFailure()) return;
  // A session left running, sorted after the harness's own "e2e"; made once
  // the harness's server runs, so it lives in the same namespace.
  testenv::MustRun(
      {"tmux", "new-session", "-d", "-s", "shop-main", "-x", "80", "-y", "20", "echo SHOP-MAIN-PANE; sleep 600"});

  ASSERT_TRUE(h.ReachProjects()) << h.Capture();
  h.Type("s");
  ASSERT_TRUE(h.WaitFor("GRIMOIRE DES SESSIONS")) << h.Capture();
  // The row of the session left running, read back into project and branch.
  ASSERT_TRUE(h.WaitFor("shop · main")) << h.Capture();
  h.Keys({"Down"});
  h.Keys({"Enter"});
  // The pane is now a client of the chosen session.
  ASSERT_TRUE(h.WaitFor("SHOP-MAIN-PANE")) << h.Capture();
}

INSTANTIATE_TEST_SUITE_P(ScreensE2E, SessionsAt, ::testing::Values(Size{120, 40}, Size{80, 24}), [](const auto& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});

// A tmux session may carry any name, a pending-action word included: picked
// from the list it is attached, and the installer does not start.
TEST(ScreensE2E, ASessionNamedLikeAnActionIsReattached) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  h.bin().Add("claude");
  StartLauncher(h);
  if (HasFatalFailure()) return;
  // Listed first: "_" sorts before the harness's own "e2e".
  testenv::MustRun(
      {"tmux", "new-session", "-d", "-s", "__tool_install__", "-x", "80", "-y", "20", "echo ODD-NAME-PANE; sleep 600"});

  ASSERT_TRUE(h.ReachProjects()) << h.Capture();
  h.Type("s");
  ASSERT_TRUE(h.WaitFor("GRIMOIRE DES SESSIONS")) << h.Capture();
  ASSERT_TRUE(h.WaitFor("__tool_install__")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("ODD-NAME-PANE")) << h.Capture();
  EXPECT_TRUE(h.bin().Calls("claude").empty());
}

TEST(ScreensE2E, HomeToANewAutomatorWorkspaceWithItsAgent) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  h.bin().Add("claude", 0, "FAKE-CLAUDE-RAN\n", {}, "sleep 60");
  StartLauncher(h);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(h.ReachHome()) << h.Capture();

  h.Type("2");
  ASSERT_TRUE(h.WaitFor("ATELIERS AUTOMATOR")) << h.Capture();
  ASSERT_TRUE(h.WaitFor("Aucun atelier Automator")) << h.Capture();
  h.Type("n");
  ASSERT_TRUE(h.WaitFor("NOUVEAU WORKSPACE")) << h.Capture();
  h.Type("Veille Concurrentielle");
  ASSERT_TRUE(h.WaitFor("dossier : /opt/automator/veille-concurrentielle")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("CHOIX DU CLI")) << h.Capture();
  h.Type("2");
  ASSERT_TRUE(h.WaitFor("Nouvelle conversation")) << h.Capture();
  h.Type("n");

  ASSERT_TRUE(h.WaitFor("FAKE-CLAUDE-RAN", 60s)) << h.Capture();
  ASSERT_TRUE(testenv::Eventually([&] { return !h.bin().Calls("claude").empty(); }));
  EXPECT_EQ(h.bin().Calls("claude")[0].cwd, "/opt/automator/veille-concurrentielle");
}
