// The scheduled-actions service as it is run from outside: the built kvx in
// its loop mode, an "@every 2s" action with a fake agent, stopped by SIGTERM
// while a run is under way (and by a second one when the agent ignores it).
#include <signal.h>

#include <thread>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "platform/listing.h"
#include "platform/text.h"

using namespace std::chrono_literals;

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (auto& l : platform::text::Split(text, "\n"))
    if (!l.empty()) out.push_back(l);
  return out;
}

// The registry of one enabled automator action, due every two seconds.
void writeVeille(const std::string& cfgDir) {
  testenv::WriteFile(cfgDir + "/accounts.json",
                     R"({"accounts":[{"name":"dev1","git_name":"Dev One","git_email":"one@example.com"}]})");
  testenv::WriteFile(cfgDir + "/scheduled-actions.json", R"({
  "version": 1,
  "actions": [
    {"id": "20260101-000000-abcdef12", "name": "Veille", "enabled": true, "scope": "automator",
     "project": "veille", "cron": "@every 2s", "cli": "codex", "mode": "run", "prompt": "Fais la veille",
     "created_by": "dev1", "created_at": "2026-01-01T00:00:00Z", "updated_at": "2026-01-01T00:00:00Z"}
  ]
})");
}

}  // namespace

TEST(ScheduledLoopE2E, RunsTheDueActionAndStopsCleanlyOnSigterm) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string cfgDir = h.home() + "/.config/claude-code";
  writeVeille(cfgDir);
  const std::string slow = h.path("slow"), hanging = h.path("hanging");
  h.bin().Add("codex", 0, "{\"type\":\"turn.completed\"}\n", {"GIT_AUTHOR_NAME"},
              "if [ -e '" + slow + "' ]; then : > '" + hanging + "'; sleep 60; fi");
  const std::string locks = cfgDir + "/scheduled-locks";
  const std::string pidFile = h.path("kvx.pid");
  ASSERT_TRUE(h.Start("/opt/claude-code/kvx --scheduled-actions-loop --scheduled-actions-interval 1s & echo $! > '" +
                      pidFile + "'; wait $!; echo EXIT=$?; sleep 600"));

  ASSERT_TRUE(h.WaitFor("scheduled-actions loop started interval=1s")) << h.Capture();
  ASSERT_TRUE(h.WaitFor("scheduled-actions: Veille -> success")) << h.Capture();
  const std::string runLog = cfgDir + "/scheduled-action-runs.jsonl";
  ASSERT_TRUE(testenv::Eventually([&] { return lines(testenv::ReadFile(runLog)).size() >= 2; })) << h.Capture();
  auto call = h.bin().Calls("codex").at(0);
  EXPECT_EQ(call.cwd, "/opt/automator/veille");
  EXPECT_EQ(call.env["GIT_AUTHOR_NAME"], "Dev One");
  EXPECT_EQ(call.args.back(), "Fais la veille");
  EXPECT_NE(std::find(call.args.begin(), call.args.end(), "--skip-git-repo-check"), call.args.end());

  // The next run hangs; SIGTERM must end it, record it and leave no lock.
  // (A run already started may be the one that hangs.)
  testenv::WriteFile(slow, "");
  ASSERT_TRUE(testenv::Eventually([&] { return testenv::Exists(hanging); })) << h.Capture();
  ASSERT_TRUE(testenv::Eventually([&] {
    auto entries = platform::fsx::ReadDir(locks);
    return entries && !entries->empty();
  }));
  pid_t pid = std::stoi(platform::text::Trim(testenv::ReadFile(pidFile)));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(h.WaitFor("EXIT=0", 30s)) << h.Capture();
  EXPECT_NE(h.Capture().find("scheduled-actions: Veille failed: interrompu"), std::string::npos) << h.Capture();

  auto entries = platform::fsx::ReadDir(locks);
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());
  auto records = lines(testenv::ReadFile(runLog));
  ASSERT_GE(records.size(), 3u);
  // A slow machine may start a pass while the previous run still holds its
  // lock: those passes are recorded as overlaps and are not what is checked here.
  std::vector<std::string> runs;
  for (const auto& r : records)
    if (r.find(R"("status":"skipped_overlap")") == std::string::npos) runs.push_back(r);
  ASSERT_GE(runs.size(), 2u);
  const std::string& first = runs.front();
  EXPECT_NE(first.find(R"("status":"success")"), std::string::npos) << first;
  const std::string& last = runs.back();
  EXPECT_NE(last.find(R"("status":"error")"), std::string::npos) << last;
  EXPECT_NE(last.find(R"("error":"interrompu")"), std::string::npos) << last;
  // Artefacts of the first run: its output, kept private; no diff in a workspace.
  auto start = first.find(R"("output_path":")") + 15;
  std::string output = first.substr(start, first.find('"', start) - start);
  EXPECT_EQ(output.rfind(cfgDir + "/scheduled-action-runs/20260101000000abcdef12/", 0), 0u) << output;
  EXPECT_EQ(testenv::ReadFile(output), "{\"type\":\"turn.completed\"}\n");
  EXPECT_EQ(first.find("diff_path"), std::string::npos);
  EXPECT_NE(testenv::ReadFile(cfgDir + "/scheduled-actions.json").find(R"("last_status": "error")"), std::string::npos);
}

TEST(ScheduledLoopE2E, ASecondStopKillsAgentsThatIgnoreTermAndStillRecordsTheirRuns) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string cfgDir = h.home() + "/.config/claude-code";
  writeVeille(cfgDir);
  // An agent that notes each TERM and carries on.
  const std::string started = h.path("started");
  const std::string terms = h.path("terms");
  h.bin().Add("codex", 0, "", {},
              "trap 'echo term >> \"" + terms + "\"' TERM; touch '" + started + "'; while :; do sleep 1; done");
  const std::string pidFile = h.path("kvx.pid");
  ASSERT_TRUE(h.Start("/opt/claude-code/kvx --scheduled-actions-loop --scheduled-actions-interval 1s & echo $! > '" +
                      pidFile + "'; wait $!; echo EXIT=$?; sleep 600"));
  ASSERT_TRUE(testenv::Eventually([&] { return testenv::Exists(started); })) << h.Capture();
  pid_t pid = std::stoi(platform::text::Trim(testenv::ReadFile(pidFile)));

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(testenv::Eventually([&] { return !testenv::ReadFile(terms).empty(); })) << h.Capture();
  ASSERT_FALSE(h.WaitFor("EXIT=", 500ms)) << "the first stop waits for the agent";
  // The second one does not wait out the rest of the agents' 10 s grace.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(h.WaitFor("EXIT=0", 6s)) << h.Capture();
  EXPECT_NE(h.Capture().find("scheduled-actions: Veille failed: interrompu"), std::string::npos) << h.Capture();

  std::vector<std::string> runs;
  for (const auto& r : lines(testenv::ReadFile(cfgDir + "/scheduled-action-runs.jsonl")))
    if (r.find(R"("status":"skipped_overlap")") == std::string::npos) runs.push_back(r);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0].find(R"("status":"error")"), std::string::npos) << runs[0];
  EXPECT_NE(runs[0].find(R"("exit_code":-1)"), std::string::npos) << runs[0];
  EXPECT_NE(runs[0].find(R"("error":"interrompu")"), std::string::npos) << runs[0];
  auto locks = platform::fsx::ReadDir(cfgDir + "/scheduled-locks");
  ASSERT_TRUE(locks);
  EXPECT_TRUE(locks->empty());
}

// An interactive run opens a tmux session whose session loop prepares the
// work folder again before its agent starts: the agent must still find the
// action it is there for. One code action (Claude Code, CLAUDE.md in its
// automation worktree) and one workspace action (Codex, AGENTS.md).
TEST(ScheduledLoopE2E, InteractiveSessionAgentsStillSeeTheirAction) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string cfgDir = h.home() + "/.config/claude-code";
  testenv::WriteFile(cfgDir + "/accounts.json",
                     R"({"accounts":[{"name":"dev1","git_name":"Dev One","git_email":"one@example.com"}]})");
  testenv::WriteFile(cfgDir + "/scheduled-actions.json", R"({
  "version": 1,
  "actions": [
    {"id": "20260101-000000-0000c0de", "name": "Revue", "enabled": true, "scope": "code",
     "project": "shop", "cron": "@every 1h", "cli": "claude", "mode": "interactive", "prompt": "Relis les PR ouvertes",
     "params": {"jour": "lundi"},
     "created_by": "dev1", "created_at": "2026-01-01T00:00:00Z", "updated_at": "2026-01-01T00:00:00Z"},
    {"id": "20260101-000000-0000beef", "name": "Veille", "enabled": true, "scope": "automator",
     "project": "veille", "cron": "@every 1h", "cli": "codex", "mode": "interactive", "prompt": "Fais la veille",
     "created_by": "dev1", "created_at": "2026-01-01T00:00:00Z", "updated_at": "2026-01-01T00:00:00Z"}
  ]
})");
  const std::string bare = testenv::MakeBareRepo(h.path("remotes"), "shop");
  h.AddSetup("git clone -q '" + bare + "' /opt/projects/shop");
  // Each agent keeps what its context file held when it started, then stays.
  const std::string seenClaude = h.path("seen-claude.md");
  const std::string seenCodex = h.path("seen-codex.md");
  h.bin().Add(
      "claude", 0, "", {},
      "cp CLAUDE.md '" + seenClaude + ".tmp' && mv '" + seenClaude + ".tmp' '" + seenClaude + "'; exec sleep 600");
  h.bin().Add("codex", 0, "", {},
              "cp AGENTS.md '" + seenCodex + ".tmp' && mv '" + seenCodex + ".tmp' '" + seenCodex + "'; exec sleep 600");
  h.bin().Add("gh");
  ASSERT_TRUE(h.Start("/opt/claude-code/kvx --scheduled-actions-loop; sleep 600"));

  ASSERT_TRUE(h.WaitFor("scheduled-actions: Revue -> success", 60s)) << h.Capture();
  ASSERT_TRUE(h.WaitFor("scheduled-actions: Veille -> success", 60s)) << h.Capture();
  auto claude = h.bin().Calls("claude");
  ASSERT_EQ(claude.size(), 1u);
  EXPECT_EQ(claude[0].cwd, "/opt/projects/.shop-worktrees/automation-revue");
  auto codex = h.bin().Calls("codex");
  ASSERT_EQ(codex.size(), 1u);
  EXPECT_EQ(codex[0].cwd, "/opt/automator/veille");

  ASSERT_TRUE(testenv::Eventually([&] { return testenv::Exists(seenClaude) && testenv::Exists(seenCodex); }));
  const std::string code = testenv::ReadFile(seenClaude);
  for (const char* want : {"### Action programmée Korvel", "- **Action** : Revue (`20260101-000000-0000c0de`)",
                           "- **Mode** : `interactive`", "- **Branche** : `automation/revue`",
                           "- **Dossier de run** : `/opt/projects/.shop-worktrees/automation-revue`",
                           "\"jour\":\"lundi\"", "Relis les PR ouvertes"})
    EXPECT_NE(code.find(want), std::string::npos) << want << "\n" << code;
  const std::string workspace = testenv::ReadFile(seenCodex);
  for (const char* want : {"## Environnement Korvel Automator", "### Action programmée Korvel",
                           "- **Action** : Veille (`20260101-000000-0000beef`)", "Fais la veille"})
    EXPECT_NE(workspace.find(want), std::string::npos) << want << "\n" << workspace;
}
