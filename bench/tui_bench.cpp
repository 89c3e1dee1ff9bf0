// The full-screen application through the headless driver: the first frame
// (100 accounts, 5,000 conversations on disk) and one update plus view of
// every page at 10, 100 and 1,000 accounts and 200 and 400 columns, with 200
// projects on disk and the branches page showing 200 branches; then the same
// with the renderer drawing each frame on a terminal 50 rows tall. All must
// stay far below the 100 ms animation tick.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "config/config.h"
#include "gamification/gamification.h"
#include "platform/fsx.h"
#include "platform/places.h"
#include "platform/term/render.h"
#include "platform/term/testing.h"
#include "seed.h"
#include "tui/app.h"

namespace {

constexpr int kProjects = 200;
constexpr int kBranches = 200;
constexpr int kRows = 50;

// One temporary root per account count, seeded once and kept for the run:
// the accounts, 5,000 conversations and everyone's progress.
const std::string& seededRoot(int accountCount) {
  static std::map<int, std::string> roots;
  auto it = roots.find(accountCount);
  if (it == roots.end()) {
    auto dir = platform::fsx::MakeTempDir("kvx-bench-");
    if (!dir) std::abort();
    it = roots.emplace(accountCount, *dir).first;
    ::setenv("HOME", (*dir + "/home").c_str(), 1);
    config::SetRootsForTest(*dir);
    (void)platform::fsx::MkdirAll(*dir + "/tmp", 0755);

    config::AccountsFile accounts;
    accounts.accounts_null = false;
    gamification::GamificationData progress;
    for (int i = 0; i < accountCount; ++i) {
      config::Account a;
      a.name = "dev" + std::to_string(i);
      a.welcomed = a.tutorial_done = true;
      accounts.accounts.push_back(a);
      auto& s = progress.users[a.name];
      s.xp = 1000 * i;
      s.medals = {"first_commit", "rainbow", "night_owl"};
      s.medals_null = false;
    }
    if (!config::SaveAccounts(accounts)) std::abort();
    for (int i = 0; i < kProjects; ++i) {
      if (!platform::fsx::MkdirAll(config::ProjectDir("project" + std::to_string(i)), 0755)) std::abort();
    }
    auto conversations = bench::SyntheticConversations(5000, accountCount, 40);
    if (!config::SaveSessions(conversations)) std::abort();
    if (!gamification::Save(progress)) std::abort();
  }
  ::setenv("HOME", (it->second + "/home").c_str(), 1);
  config::SetRootsForTest(it->second);
  return it->second;
}

void removeRoots() {
  for (int n : {10, 100, 1000}) platform::fsx::RemoveAll(seededRoot(n));
}

// Start-up as the entry point does it (read the files but the history, build,
// run Init, first window size) until the first frame is drawn; the history is
// read by a command after that frame.
void BM_FirstFrame(benchmark::State& state) {
  seededRoot(100);
  for (auto _ : state) {
    auto loaded = config::LoadWithoutSessions();
    if (!loaded) std::abort();
    tui::Options opts;
    opts.ReadHistory = true;
    auto app = tui::NewApp(std::make_shared<config::Config>(std::move(*loaded)), opts);
    platform::term::testing::Driver d(app,
                                      {.width = static_cast<int>(state.range(0)), .height = 50, .run_commands = false});
    d.Start();
    std::string frame = app.View();
    if (frame.empty()) std::abort();
  }
}
BENCHMARK(BM_FirstFrame)->Arg(200)->Unit(benchmark::kMillisecond);

// The page as a user finds it: the projects page lists the seeded
// projects, the branches page has its 200 branches loaded.
void showPage(tui::AppModel& app, tui::Page page) {
  if (page == tui::PageProjects) {
    app.open<tui::PageProjects>(tui::newProjects(app.cfg, *app.currentUser));
    return;
  }
  if (page != tui::PageBranches) {
    app.show(page);
    return;
  }
  auto& branches = app.open<tui::PageBranches>(
      tui::newBranches(app.cfg, *app.currentUser, app.project, config::ProjectDir(app.project)));
  auto groups = bench::SyntheticBranches(kBranches, app.currentUser->name);
  tui::branchesLoadedMsg loaded;
  loaded.groups = std::make_shared<tui::branchGroups>();
  loaded.groups->mine = std::move(groups.mine);
  loaded.groups->others = std::move(groups.others);
  loaded.groups->merged = std::move(groups.merged);
  git::BranchInfo base;
  base.Name = "main";
  base.IsLocal = true;
  loaded.groups->mainBr = base;
  loaded.request = branches.request;
  (void)app.Update(loaded);
}

// One key and one redraw on the page, drawn on a terminal when `render`;
// args: accounts, columns. The cursor walks down the page and back up.
void updateView(benchmark::State& state, tui::Page page, bool render) {
  const int accountCount = static_cast<int>(state.range(0));
  seededRoot(accountCount);
  auto loaded = config::Load();
  if (!loaded) std::abort();
  auto app = tui::NewApp(std::make_shared<config::Config>(std::move(*loaded)), {});
  app.currentUser = app.cfg->Accounts.accounts[accountCount / 2];
  app.width = static_cast<int>(state.range(1));
  app.project = "project12";
  app.branch = app.currentUser->name + "/feature-2";
  showPage(app, page);
  platform::term::StringSink sink;
  platform::term::Renderer renderer(sink);
  renderer.Resize(app.width, kRows);
  renderer.Render(app.View());  // warm-up: quotes drawn, files cached by the system
  int step = 0;
  for (auto _ : state) {
    (void)app.Update(platform::term::KeyMsg{step++ % 400 < 200 ? "down" : "up"});
    app.rainbowOffset = (app.rainbowOffset + 10) % 360;
    std::string frame = app.View();
    if (render) {
      renderer.Render(frame);
      sink.out.clear();
    }
    benchmark::DoNotOptimize(frame);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::unsetenv("SSH_CLIENT");
  for (int p = 0; p < tui::kPageCount; ++p) {
    auto page = static_cast<tui::Page>(p);
    benchmark::RegisterBenchmark(("UpdateView/" + std::string(tui::PageName(page))).c_str(),
                                 [page](benchmark::State& s) { updateView(s, page, false); })
        ->ArgsProduct({{10, 100, 1000}, {200, 400}})
        ->ArgNames({"accounts", "cols"})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("UpdateViewRender/" + std::string(tui::PageName(page))).c_str(),
                                 [page](benchmark::State& s) { updateView(s, page, true); })
        ->ArgsProduct({{100}, {80, 200}})
        ->ArgNames({"accounts", "cols"})
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  removeRoots();
  return 0;
}
