#include <unistd.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "config/config.h"
#include "scheduled/loop.h"
#include "scheduled/scheduled.h"
#include "scheduled/sample.h"
#include "support/testenv.h"

namespace {

using namespace std::chrono_literals;

// Log lines land in a temporary file the test reads back. The loop's runs
// write from their own threads while the test reads: the reads go straight to
// the descriptor at explicit offsets, so they never move the stream's position
// or share its buffer (a line written while the stream was rewound for a read
// would overwrite earlier lines).
class LogFile {
 public:
  LogFile() : f_(std::tmpfile()), fd_(::fileno(f_)) {}
  ~LogFile() { std::fclose(f_); }
  std::FILE* get() { return f_; }
  // The loop flushes every line; what it has not flushed is no line yet.
  std::string text() const {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::pread(fd_, buf, sizeof buf, static_cast<off_t>(out.size()))) > 0)
      out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  std::FILE* f_;
  int fd_;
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
  // Valid JSON of another shape is no empty registry either.
  for (std::string text : {"{", R"({"actions": {"a": {"id": "x"}}})"}) {
    testenv::Sandbox sb;
    testenv::WriteFile(config::ScheduledActionsPath(), text);
    LogFile log;
    platform::Context ctx;
    std::jthread loop([&] { (void)scheduled::RunLoop(ctx, log.get(), 20ms); });
    const std::string line = "scheduled-actions: load due actions failed: " + config::ScheduledActionsPath();
    // One line per pass, the loop going on.
    EXPECT_TRUE(testenv::Eventually([&] {
      auto t = log.text();
      auto first = t.find(line);
      return first != std::string::npos && t.find(line, first + 1) != std::string::npos;
    })) << text
        << "\n"
        << log.text();
    ctx.Cancel("stop");
  }
}

TEST(ScheduledLoop, EachLogLineIsOnePhysicalLine) {
  testenv::Sandbox sb;
  testenv::TempDir tmp;
  testenv::ScopedEnv env("TMPDIR", tmp.path());
  testenv::FakeBin bin;
  bin.Add("codex", 4, "");
  // The automation branch is checked out in the project itself: `worktree
  // add` fails with git's own lines in its error.
  const std::string bare = testenv::MakeBareRepo(sb.path("remotes"), "shop");
  testenv::MustRun({"git", "clone", "-q", bare, config::ProjectDir("shop")});
  testenv::MustRun({"git", "checkout", "-q", "-b", "automation/revue"}, config::ProjectDir("shop"));
  auto code = due("a1", "Revue");
  code.scope = "code";
  code.project = "shop";
  // A hand-written name that would forge a line and retitle the terminal.
  auto forged = due("b2", "Veille\x1b]0;titre\x07\r\nscheduled-actions: Faux -> success");
  ASSERT_TRUE(scheduled::SaveRegistry({1, {code, forged}}));
  LogFile log;
  platform::Context ctx;
  std::jthread loop([&] { (void)scheduled::RunLoop(ctx, log.get(), 1h); });
  ASSERT_TRUE(waitFor(log, "scheduled-actions: Revue failed: worktree add: ")) << log.text();
  ASSERT_TRUE(
      waitFor(log, "scheduled-actions: Veille]0;titre / scheduled-actions: Faux -> success failed: exit status 4\n"))
      << log.text();
  ctx.Cancel("stop");
  loop.join();
  std::string text = log.text();
  // The start line and one line per run, nothing that acts on a terminal.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  EXPECT_NE(text.find("already"), std::string::npos) << text;  // git's reason is kept
  EXPECT_EQ(text.find_first_of("\x1b\x07\r"), std::string::npos) << text;
}

TEST(ScheduledLoop, ActionsOfOneProjectDueTogetherAllMakeTheirWorktrees) {
  // Each first run adds a worktree with a new branch at the same instant:
  // git lets one writer at a time touch the repository's shared files and
  // refuses the others. Every round brings four new actions, so four new
  // worktrees at once; enough rounds that no lost run is luck.
  testenv::Sandbox sb;
  testenv::TempDir tmp;
  testenv::ScopedEnv env("TMPDIR", tmp.path());
  testenv::FakeBin bin;
  bin.Add("codex", 0, "");
  const std::string project = config::ProjectDir("shop");
  testenv::MustRun({"git", "clone", "-q", testenv::MakeBareRepo(sb.path("remotes"), "shop"), project});
  for (int round = 0; round < 20 && !::testing::Test::HasFailure(); ++round) {
    SCOPED_TRACE(round);
    scheduled::Registry registry;
    for (const char* name : {"Alpha", "Beta", "Gamma", "Delta"}) {
      auto a = due(fmt::format("{}{}", name, round), fmt::format("{} {}", name, round));
      a.scope = "code";
      a.project = "shop";
      registry.actions.push_back(a);
    }
    ASSERT_TRUE(scheduled::SaveRegistry(registry));
    LogFile log;
    platform::Context ctx;
    std::jthread loop([&] { (void)scheduled::RunLoop(ctx, log.get(), 1h); });
    ASSERT_TRUE(testenv::Eventually([&] {
      auto t = log.text();
      return std::count(t.begin(), t.end(), '\n') == 1 + static_cast<long>(registry.actions.size());
    })) << log.text();
    ctx.Cancel("stop");
    loop.join();
    const std::string text = log.text();
    for (const auto& a : registry.actions) {
      EXPECT_NE(text.find("scheduled-actions: " + a.name + " -> success\n"), std::string::npos) << text;
      testenv::MustRun({"git", "rev-parse", "--verify", "refs/heads/automation/" + a.Slug()}, project);
      EXPECT_TRUE(testenv::Exists(config::WorktreesDir("shop") + "/automation-" + a.Slug() + "/.git"));
    }
  }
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
