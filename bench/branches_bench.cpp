// Opening a project's branches page as the developer meets it: the loader
// that runs off the loop (fetch from origin, base-branch step, listing with
// ahead counts and the merged rule, sorting and grouping) on a project with
// 200 local branches and 20 more only on origin, cloned from a local bare
// repository. Main has 300 commits; every fifth branch was merged into it
// with a merge commit; the others sit a few commits ahead of where they were
// made. Wall time: the time goes to git's processes, not to this one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/places.h"
#include "platform/proc.h"
#include "tui/branches.h"

namespace {

constexpr int kBranches = 200;
constexpr int kRemoteOnly = 20;
constexpr int kMainCommits = 300;

void mustRun(const std::string& dir, std::vector<std::string> argv, std::string input = {}) {
  platform::proc::Command c;
  c.argv = std::move(argv);
  c.dir = dir;
  if (!input.empty()) c.input = std::move(input);
  auto r = platform::proc::Run(c);
  if (!r || !r->Success()) std::abort();
}

// A fast-import stream: main's commits, each branch made at its place on
// main with a few commits of its own, every fifth merged back a few main
// commits later.
std::string history() {
  std::string s;
  int mark = 0;
  int when = 1700000000;
  auto commit = [&](const std::string& ref, int from, int merge, const std::string& file) {
    ++mark;
    s += "commit " + ref + "\nmark :" + std::to_string(mark) + "\n";
    s += "committer Bench <bench@example.com> " + std::to_string(when++) + " +0000\n";
    s += "data 7\ncommit\n";
    if (from > 0) s += "from :" + std::to_string(from) + "\n";
    if (merge > 0) s += "merge :" + std::to_string(merge) + "\n";
    s += "M 644 inline " + file + "\ndata 2\nx\n\n";
    return mark;
  };
  std::map<int, std::vector<int>> madeAt;    // main step -> branches made there
  std::map<int, std::vector<int>> mergedAt;  // main step -> branches merged there
  for (int i = 0; i < kBranches + kRemoteOnly; ++i) {
    int at = (i * 7) % (kMainCommits - 20) + 5;
    madeAt[at].push_back(i);
    if (i % 5 == 0 && i < kBranches) mergedAt[at + 5].push_back(i);
  }
  std::map<int, int> tipOf;
  int main = 0;
  for (int step = 0; step < kMainCommits; ++step) {
    main = commit("refs/heads/main", main, 0, "m" + std::to_string(step));
    for (int b : mergedAt[step]) main = commit("refs/heads/main", main, tipOf[b], "m" + std::to_string(step));
    for (int b : madeAt[step]) {
      std::string ref = b < kBranches ? "refs/heads/dev" + std::to_string(b % 13) + "/feature-" + std::to_string(b)
                                      : "refs/heads/remote/only-" + std::to_string(b);
      int tip = main;
      for (int k = 0; k < b % 4 + 1; ++k) tip = commit(ref, tip, 0, "b" + std::to_string(b) + "-" + std::to_string(k));
      tipOf[b] = tip;
    }
  }
  return s;
}

std::string root;

const std::string& seededProject() {
  static std::string project;
  if (!project.empty()) return project;
  auto dir = platform::fsx::MakeTempDir("kvx-bench-branches-");
  if (!dir) std::abort();
  root = *dir;
  ::setenv("HOME", (*dir + "/home").c_str(), 1);
  config::SetRootsForTest(*dir);
  const std::string origin = *dir + "/origin.git";
  mustRun(*dir, {"git", "init", "-q", "--bare", "-b", "main", origin});
  mustRun(origin, {"git", "fast-import", "--quiet"}, history());
  if (!platform::fsx::MkdirAll(config::ProjectsDir(), 0755)) std::abort();
  project = config::ProjectDir("big");
  mustRun(*dir, {"git", "clone", "-q", origin, project});
  mustRun(project, {"git", "fetch", "-q", "--update-head-ok", "origin", "refs/heads/*:refs/heads/*"});
  std::vector<std::string> drop = {"git", "branch", "-q", "-D"};
  for (int i = kBranches; i < kBranches + kRemoteOnly; ++i) drop.push_back("remote/only-" + std::to_string(i));
  mustRun(project, drop);
  return project;
}

void BM_OpenBranches(benchmark::State& state) {
  const std::string& project = seededProject();
  size_t rows = 0;
  for (auto _ : state) {
    auto loaded = tui::loadBranches(project, "dev3");
    if (!loaded.status) std::abort();
    rows = loaded.groups->mine.size() + loaded.groups->others.size() + loaded.groups->merged.size();
  }
  if (rows != kBranches + kRemoteOnly) std::abort();
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_OpenBranches)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!root.empty()) platform::fsx::RemoveAll(root);
  return 0;
}
