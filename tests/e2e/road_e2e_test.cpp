// The built kvx in a real tmux pane, from the home screen to a running
// agent on a new branch: home → Code → projects → branches → new branch →
// agent → conversation → launch, ending attached to the agent's session.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "e2e/harness.h"
#include "platform/text.h"

using namespace std::chrono_literals;

TEST(RoadE2E, HomeToAnAgentOnANewBranch) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";

  const std::string cfgDir = h.home() + "/.config/claude-code";
  testenv::WriteFile(cfgDir + "/accounts.json", R"({"accounts":[
    {"name":"ana","plan":"max","github_key":"gh-ana","git_name":"Ana","git_email":"ana@example.com",
     "color":"#ff0000","welcomed":true,"tutorial_done":true}
  ],"api_backup":{"key":""}})");
  const std::string remote = testenv::MakeBareRepo(h.path(""), "shop");
  h.bin().Add("claude", 0, "FAKE-CLAUDE-RAN\n", {}, "sleep 60");
  h.bin().Add("gh");
  h.bin().Add("sudo");
  h.bin().Add("npm");

  h.AddSetup("git clone -q '" + remote + "' /opt/projects/shop");
  ASSERT_TRUE(h.Start("env -u TMUX /opt/claude-code/kvx"));

  ASSERT_TRUE(h.ReachProjects("shop")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("Nouvelle branche")) << h.Capture();
  h.Type("n");
  ASSERT_TRUE(h.WaitFor("N O U V E L L E")) << h.Capture();
  h.Type("feat");
  ASSERT_TRUE(h.WaitFor("ana/feat")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("Claude Code")) << h.Capture();
  h.Type("2");
  ASSERT_TRUE(h.WaitFor("Nouvelle conversation")) << h.Capture();
  h.Type("n");

  // The launch ends with the pane attached to the agent's session, where the
  // session loop has started the agent in the branch's worktree.
  ASSERT_TRUE(h.WaitFor("FAKE-CLAUDE-RAN", 60s)) << h.Capture();
  auto calls = h.bin().Calls("claude");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].cwd, "/opt/projects/.shop-worktrees/ana-feat");

  auto heads = testenv::MustRun({"git", "branch", "--format=%(refname:short)"}, remote);
  auto names = platform::text::Split(platform::text::Trim(heads), "\n");
  EXPECT_NE(std::find(names.begin(), names.end(), "ana/feat"), names.end()) << heads;
}
