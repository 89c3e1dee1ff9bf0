// Times one pass of the due rule (scheduled::DueActions) over a registry of
// 1,000 actions with mixed schedules, and next-occurrence computations per
// second. Goal: a pass in 20 ms or less on one core.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/cron/cron.h"
#include "platform/fsx.h"
#include "platform/places.h"
#include "scheduled/scheduled.h"

namespace {

// Converts a steady-clock duration to fractional milliseconds, e.g. 1,500 µs gives 1.5.
double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

const char* const kCrons[] = {
    "0 9 * * *",  "*/15 * * * *", "30 18 * * 5",           "0 6 15 * *", "0 * * * *", "TZ=Europe/Paris 0 8 * * 1-5",
    "@every 90s", "0 0 29 2 *",   "5,35 8-18 * * MON-FRI", "0 0 30 2 *"};

}  // namespace

int main() {
  auto dir = platform::fsx::MakeTempDir("kvx-bench-");
  if (!dir) std::abort();
  ::setenv("HOME", (*dir + "/home").c_str(), 1);
  // Points the configuration roots into the temporary directory, so the registry saved below lands
  // there and not under the real home.
  config::SetRootsForTest(*dir);

  scheduled::Registry reg;
  for (int i = 0; i < 1000; ++i) {
    scheduled::Action a =
        scheduled::NewAction("Action " + std::to_string(i), i % 3 ? "code" : "automator", "shop", "dev");
    a.id = "20260101-000000-" + std::to_string(10000000 + i);
    // Every seventh action (i = 0, 7, 14…) is disabled, and those with i % 4 == 0 have no last
    // run.
    a.enabled = i % 7 != 0;
    // i % 10 walks the ten expressions, so each schedule is held by 100 actions.
    a.cron = kCrons[i % std::size(kCrons)];
    a.prompt = "Relis le code et corrige ce qui doit l'être.";
    a.params = R"({"depth": 2, "labels": ["bench", "nightly"]})";
    a.last_run_at = i % 4 ? "2026-12-12T08:00:00Z" : "";
    reg.actions.push_back(a);
  }
  if (!scheduled::SaveRegistry(reg)) std::abort();

  platform::TimePoint now;
  // A fixed instant, two hours after the last-run stamps, keeps the due count independent of the
  // wall clock.
  platform::ParseRFC3339("2026-12-12T10:00:00Z", now);
  constexpr int kPasses = 50;
  size_t due = 0;
  auto t0 = std::chrono::steady_clock::now();
  // The time is averaged over 50 passes; `due` keeps the last pass's count.
  for (int i = 0; i < kPasses; ++i) due = scheduled::DueActions(now)->size();
  auto t1 = std::chrono::steady_clock::now();
  std::printf("DueActions over 1000 actions: %.2f ms per pass (%zu due)\n", ms(t1 - t0) / kPasses, due);

  for (const char* expression : kCrons) {
    auto s = platform::cron::Parse(expression);
    if (!s) std::abort();
    int n = 0;
    platform::TimePoint t = now;
    auto start = std::chrono::steady_clock::now();
    // The clock is read once per batch of 100 computations, and batches run until at least 200 ms
    // have gone by.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200)) {
      for (int k = 0; k < 100; ++k, ++n) {
        auto next = platform::cron::Next(*s, t);
        // Each computation starts from the previous occurrence; when Next yields none, the walk
        // restarts from `now`.
        t = next ? *next : now;
      }
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("next occurrence %-28s %12.0f per second\n", expression, n / secs);
  }
  platform::fsx::RemoveAll(*dir);
  return 0;
}
