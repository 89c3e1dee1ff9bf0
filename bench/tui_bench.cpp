// Times the full-screen application through the headless driver at 200
// columns: start-up to the first frame with 100 accounts and 5,000
// conversations on disk, and one update plus view on the heaviest page. Both
// must stay far below the 100 ms animation tick.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "config/config.h"
#include "gamification/gamification.h"
#include "platform/fsx.h"
#include "platform/term/testing.h"
#include "seed.h"
#include "tui/app.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void seed() {
  config::AccountsFile accounts;
  accounts.accounts_null = false;
  for (int i = 0; i < 100; ++i) {
    config::Account a;
    a.name = "dev" + std::to_string(i);
    a.welcomed = a.tutorial_done = true;
    accounts.accounts.push_back(a);
  }
  if (!config::SaveAccounts(accounts)) std::abort();

  config::SessionsFile sessions = bench::SyntheticConversations(5000, 100, 40);
  if (!config::SaveSessions(sessions)) std::abort();

  gamification::GamificationData progress;
  for (int i = 0; i < 100; ++i) {
    auto& s = progress.users["dev" + std::to_string(i)];
    s.xp = 1000 * i;
    s.medals = {"first_commit", "rainbow", "night_owl"};
    s.medals_null = false;
  }
  if (!gamification::Save(progress)) std::abort();
}

// Start-up as the entry point does it (read the files, build, run Init,
// first window size) until the first frame is drawn.
struct FirstFrame {
  double total = 0;
  double load = 0;
};
FirstFrame firstFrame() {
  auto t0 = Clock::now();
  auto loaded = config::Load();
  if (!loaded) std::abort();
  auto loadedAt = Clock::now();
  auto app = tui::NewApp(std::make_shared<config::Config>(std::move(*loaded)), {});
  platform::term::testing::Driver d(app, {.width = 200, .height = 50});
  d.Start();
  std::string frame = app.View();
  auto t1 = Clock::now();
  if (frame.empty()) std::abort();
  return {ms(t1 - t0), ms(loadedAt - t0)};
}

// The slowest page, identified, under one key and one redraw.
void heaviestPage() {
  auto loaded = config::Load();
  if (!loaded) std::abort();
  auto app = tui::NewApp(std::make_shared<config::Config>(std::move(*loaded)), {});
  app.currentUser = app.cfg->Accounts.accounts[42];
  app.width = 200;
  app.project = "project12";
  app.branch = "dev42/feature-2";
  double worst = 0;
  tui::Page worstPage = tui::PageSplash;
  for (int p = 0; p < tui::kPageCount; ++p) {
    app.page = static_cast<tui::Page>(p);
    app.View();  // warm-up: quotes drawn, files cached by the system
    const int rounds = 20;
    auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
      (void)app.Update(platform::term::KeyMsg{"down"});
      app.rainbowOffset = (app.rainbowOffset + 10) % 360;
      (void)app.View();
    }
    double each = ms(Clock::now() - t0) / rounds;
    if (each > worst) {
      worst = each;
      worstPage = app.page;
    }
  }
  std::printf("update + view, heaviest page (%s): %8.3f ms\n", std::string(tui::PageName(worstPage)).c_str(), worst);
}

}  // namespace

int main() {
  auto dir = platform::fsx::MakeTempDir("kvx-bench-");
  if (!dir) std::abort();
  ::setenv("HOME", (*dir + "/home").c_str(), 1);
  ::unsetenv("SSH_CLIENT");
  config::SetRootsForTest(*dir);
  (void)platform::fsx::MkdirAll(*dir + "/tmp", 0755);
  seed();

  FirstFrame best{1e9, 0};
  for (int i = 0; i < 5; ++i) {
    FirstFrame f = firstFrame();
    if (f.total < best.total) best = f;
  }
  std::printf(
      "first frame at 200 columns (100 accounts, 5000 conversations): %8.3f ms (best of 5; reading the files "
      "%.3f ms, application %.3f ms)\n",
      best.total, best.load, best.total - best.load);
  heaviestPage();
  platform::fsx::RemoveAll(*dir);
  return 0;
}
