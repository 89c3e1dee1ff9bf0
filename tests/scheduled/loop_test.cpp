#include <thread>

#include <gtest/gtest.h>

#include "config/config.h"
#include "scheduled/loop.h"
#include "scheduled/scheduled.h"
#include "support/testenv.h"

namespace {

using namespace std::chrono_literals;

// Log lines land in a temporary file the test reads back.
class LogFile {
 public:
  LogFile() : f_(std::tmpfile()) {}
  ~LogFile() { std::fclose(f_); }
  std::FILE* get() { return f_; }
  std::string text() {
    std::fflush(f_);
    std::rewind(f_);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) out.append(buf, n);
    std::fseek(f_, 0, SEEK_END);
    return out;
  }

 private:
  std::FILE* f_;
};

bool waitFor(LogFile& log, const std::string& text) {
  for (int i = 0; i < 1000; ++i) {
    if (log.text().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

scheduled::Action due(const std::string& id, const std::string& name) {
  scheduled::Action a;
  a.id = id;
  a.name = name;
  a.enabled = true;
  a.scope = "automator";
  a.project = "ws-" + id;
  a.cron = "@every 1h";
  a.cli = "codex";
  a.mode = "run";
  a.prompt = "go";
  a.created_at = "2026-01-01T00:00:00Z";
  return a;
}

TEST(ScheduledLoop, FirstPassRunsDueActionsAndCancelEndsTheLoop) {
  testenv::Sandbox sb;
  testenv::TempDir tmp;
  testenv::ScopedEnv env("TMPDIR", tmp.path());
  testenv::FakeBin bin;
  bin.Add("codex", 0, "");
  ASSERT_TRUE(scheduled::SaveRegistry({1, {due("a1", "Alpha"), due("b2", "Beta")}}));
  LogFile log;
  platform::Context ctx;
  std::jthread loop([&] { EXPECT_TRUE(scheduled::RunLoop(ctx, log.get(), 0s)); });
  // Interval 0 is 30 s: both runs come from the first pass, before any tick.
  ASSERT_TRUE(waitFor(log, "scheduled-actions: Alpha -> success")) << log.text();
  ASSERT_TRUE(waitFor(log, "scheduled-actions: Beta -> success")) << log.text();
  ctx.Cancel("interrompu");
  loop.join();
  EXPECT_EQ(log.text().rfind("scheduled-actions loop started interval=30s\n", 0), 0u) << log.text();
}

TEST(ScheduledLoop, UnreadableRegistryIsReportedAtEveryPass) {
  testenv::Sandbox sb;
  testenv::WriteFile(config::ScheduledActionsPath(), "{");
  LogFile log;
  platform::Context ctx;
  std::jthread loop([&] { (void)scheduled::RunLoop(ctx, log.get(), 20ms); });
  for (int i = 0; i < 1000; ++i) {
    auto t = log.text();
    size_t count = 0;
    for (size_t p = t.find("load due actions failed"); p != std::string::npos; p = t.find("load due actions failed", p + 1))
      ++count;
    if (count >= 3) break;
    std::this_thread::sleep_for(20ms);
  }
  ctx.Cancel("stop");
  loop.join();
  EXPECT_NE(log.text().find("scheduled-actions: load due actions failed: "), std::string::npos);
  EXPECT_NE(log.text().find("load due actions failed", log.text().find("load due actions failed") + 1), std::string::npos);
}

TEST(ScheduledLoop, FailedRunsAndInvalidActionsGetTheFailedLine) {
  testenv::Sandbox sb;
  testenv::TempDir tmp;
  testenv::ScopedEnv env("TMPDIR", tmp.path());
  testenv::FakeBin bin;
  bin.Add("codex", 4, "");
  auto bad = due("c3", "Gamma");
  bad.prompt = "";
  ASSERT_TRUE(scheduled::SaveRegistry({1, {due("a1", "Alpha"), bad}}));
  LogFile log;
  platform::Context ctx;
  std::jthread loop([&] { (void)scheduled::RunLoop(ctx, log.get(), 1h); });
  EXPECT_TRUE(waitFor(log, "scheduled-actions: Alpha failed: exit status 4\n")) << log.text();
  EXPECT_TRUE(waitFor(log, "scheduled-actions: Gamma failed: prompt manquant\n")) << log.text();
  ctx.Cancel("stop");
}

}  // namespace
