// What bringing a developer's Claude Code global file up to date adds to
// each start of Claude Code (agent::ClaudeEnv): with a team file unchanged
// since the last start (the case of nearly every ⏎ → agent), and with one
// just rewritten by hand, whose content is then read and compared. The team
// file and the developer's file hold 400 projects of history each (about
// 150 KB), as a team's do after months. Beside it, one `true` run to its end,
// the least a start of the agent costs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "agent/claudedir.h"
#include "platform/clock.h"
#include "platform/fsx.h"
#include "platform/proc.h"

namespace {

namespace fsx = platform::fsx;

std::string history() {
  std::string s = R"("projects": {)";
  for (int i = 0; i < 400; ++i) {
    if (i) s += ",";
    s += "\"/opt/projects/.shop-worktrees/dev-feature-" + std::to_string(i) +
         R"(": {"allowedTools": [], "history": [{"display": "corrige le bouton du panier et relance les tests"}],)"
         R"( "lastCost": 0.4213, "lastDuration": 183211, "hasTrustDialogAccepted": true})";
  }
  return s + "}";
}

std::string teamFile() {
  std::string servers = R"("mcpServers": {)";
  for (int i = 0; i < 5; ++i) {
    if (i) servers += ",";
    servers += "\"server-" + std::to_string(i) + R"(": {"type": "http", "url": "https://mcp.example/)" +
               std::to_string(i) + R"(", "headers": {"Authorization": "Bearer t"}})";
  }
  return "{\"numStartups\": 120, " + history() + ", " + servers + "}}";
}

// A home of its own for the whole run, with ~/.claude a link to ana's folder.
struct Home {
  Home() {
    dir = *fsx::MakeDirFromPattern("/tmp/kvx-claudefile-bench-XXXXXX");
    ::setenv("HOME", dir.c_str(), 1);
    (void)fsx::MkdirAll(dir + "/.claude-users/ana", 0700);
    (void)fsx::Symlink(dir + "/.claude-users/ana", dir + "/.claude");
    (void)fsx::WriteFileAtomic(dir + "/.claude.json", teamFile(), 0600);
    (void)agent::ClaudeEnv("ana");
  }
  ~Home() { fsx::RemoveAll(dir); }
  std::string dir;
};

Home& home() {
  static Home h;
  return h;
}

void BM_ClaudeEnvTeamFileUnchanged(benchmark::State& state) {
  (void)home();
  // Seconds after the team file's last change, its times alone tell it apart.
  platform::SetClockForTest([] { return std::chrono::system_clock::now() + std::chrono::seconds(5); });
  (void)agent::ClaudeEnv("ana");
  for (auto _ : state) benchmark::DoNotOptimize(agent::ClaudeEnv("ana"));
  platform::SetClockForTest({});
}

void BM_ClaudeEnvTeamFileJustRewritten(benchmark::State& state) {
  const Home& h = home();
  (void)fsx::WriteFileAtomic(h.dir + "/.claude.json", teamFile(), 0600);
  for (auto _ : state) benchmark::DoNotOptimize(agent::ClaudeEnv("ana"));
}

void BM_RunTrue(benchmark::State& state) {
  platform::proc::Command c;
  c.argv = {"true"};
  for (auto _ : state) benchmark::DoNotOptimize(platform::proc::Run(c));
}

BENCHMARK(BM_ClaudeEnvTeamFileUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClaudeEnvTeamFileJustRewritten)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunTrue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
