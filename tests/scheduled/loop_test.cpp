#include <thread>

#include <gtest/gtest.h>

#include "config/config.h"
#include "scheduled/loop.h"
#include "scheduled/scheduled.h"
#include "scheduled/sample.h"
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
  return testenv::Eventually([&] { return log.text().find(text) != std::string::npos; });
}

scheduled::Action due(const std::string& id, const std::string& name) {
  scheduled::Action a = scheduled_test::SampleAction(id);
  a.name = name;
  a.enabled = true;
  a.scope = "automator";
  a.project = "ws-" + id;
  a.cron = "@every 1h";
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
  // One line per pass, the loop going on.
  EXPECT_TRUE(testenv::Eventually([&] {
    auto t = log.text();
    auto first = t.find("scheduled-actions: load due actions failed: ");
    return first != std::string::npos && t.find("load due actions failed", first + 1) != std::string::npos;
  })) << log.text();
  ctx.Cancel("stop");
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
