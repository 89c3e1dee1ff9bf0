// The scheduled actions screen as a developer uses it, at 80x24: from the
// projects map to a new action, saved paused, activated, tested with a fake
// agent until its run shows in the detail; then a second test still running
// when the launcher quits is stopped, recorded and leaves no lock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "platform/listing.h"
#include "platform/text.h"

using namespace std::chrono_literals;

TEST(ScheduledScreenE2E, NewActionSavedPausedActivatedAndTested) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string cfgDir = h.home() + "/.config/claude-code";
  testenv::WriteFile(cfgDir + "/accounts.json", R"({"accounts":[
    {"name":"dev1","plan":"max","git_name":"Dev One","git_email":"one@example.com","color":"#ff6633",
     "welcomed":true,"tutorial_done":true}
  ],"api_backup":{"key":""}})");
  h.bin().Add("gh");
  const std::string slow = h.path("slow");
  const std::string started = h.path("agent-started");
  h.bin().Add("codex", 0, "{\"type\":\"turn.completed\"}\n", {},
              "if [ -e '" + slow + "' ]; then touch '" + started + "'; sleep 60; fi");
  h.AddSetup(
      "git init -q -b main /opt/projects/shop && cd /opt/projects/shop && "
      "git -c user.name=T -c user.email=t@example.com commit -q --allow-empty -m init && cd /");
  const std::string locks = cfgDir + "/scheduled-locks";
  ASSERT_TRUE(h.Start("env -u TMUX /opt/claude-code/kvx; echo \"status=$?\"; sleep 60", 80, 24));

  ASSERT_TRUE(h.ReachProjects("shop")) << h.Capture();
  h.Type("a");
  ASSERT_TRUE(h.WaitFor("Aucune action programmée")) << h.Capture();

  // The editor: a name, seven steps down to the prompt, then save.
  h.Type("n");
  ASSERT_TRUE(h.WaitFor("NOUVELLE ACTION")) << h.Capture();
  h.Type("Revue");
  h.Keys(std::vector<std::string>(7, "Enter"));
  ASSERT_TRUE(h.WaitFor("› Prompt")) << h.Capture();
  h.Type("Relis le code");
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("› Params JSON")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("› Confirmer")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("Tous les jours à 09:00 · prochain -")) << h.Capture();
  EXPECT_NE(h.Capture().find("pause   Revue"), std::string::npos) << h.Capture();
  const std::string registry = cfgDir + "/scheduled-actions.json";
  EXPECT_NE(testenv::ReadFile(registry).find(R"("enabled": false)"), std::string::npos);

  h.Keys({"Space"});
  ASSERT_TRUE(h.WaitFor("actif   Revue")) << h.Capture();
  EXPECT_NE(testenv::ReadFile(registry).find(R"("enabled": true)"), std::string::npos);

  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("E Editer")) << h.Capture();
  h.Type("t");
  ASSERT_TRUE(h.WaitFor("Test terminé: success", 60s)) << h.Capture();
  ASSERT_TRUE(h.WaitFor("Worktree: /opt/projects/.shop-worktrees/automation-revue")) << h.Capture();
  // The runs come last in the detail: at 80x24 they are under its other
  // lines, counted, and "down" brings them.
  ASSERT_TRUE(h.WaitFor("de plus")) << h.Capture();
  h.Keys(std::vector<std::string>(6, "Down"));
  ASSERT_TRUE(h.WaitFor("Derniers runs")) << h.Capture();
  ASSERT_TRUE(h.WaitFor(" ok ")) << h.Capture();
  EXPECT_NE(h.Capture().find("REVUE"), std::string::npos) << h.Capture();
  auto call = h.bin().Calls("codex").at(0);
  EXPECT_EQ(call.args.back(), "Relis le code");
  EXPECT_EQ(call.cwd, "/opt/projects/.shop-worktrees/automation-revue");
  const std::string runLog = cfgDir + "/scheduled-action-runs.jsonl";
  EXPECT_NE(testenv::ReadFile(runLog).find(R"("status":"success")"), std::string::npos);

  // A test whose agent is still running when the launcher quits.
  testenv::WriteFile(slow, "");
  h.Type("t");
  ASSERT_TRUE(h.WaitFor("Test en cours...")) << h.Capture();
  ASSERT_TRUE(testenv::Eventually([&] { return testenv::Exists(started); })) << h.Capture();
  h.Keys({"C-c"});
  ASSERT_TRUE(h.WaitFor("status=0", 30s)) << h.Capture();
  auto entries = platform::fsx::ReadDir(locks);
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());
  auto records = platform::text::Split(platform::text::Trim(testenv::ReadFile(runLog)), "\n");
  ASSERT_EQ(records.size(), 2u) << testenv::ReadFile(runLog);
  EXPECT_NE(records[1].find(R"("status":"error")"), std::string::npos) << records[1];
  EXPECT_NE(records[1].find(R"("error":"interrompu")"), std::string::npos) << records[1];
}
