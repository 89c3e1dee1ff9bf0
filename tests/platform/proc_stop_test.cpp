/*
 * Checks how proc::Run sends output to a file descriptor and how a platform::Context stops the
 * child. output_fd takes both of the child's streams, and stdout_fd takes standard output only,
 * whether or not combine_output is set. Cancelling the context sends SIGTERM, then SIGKILL once
 * stop_grace has run out; Hurry kills without waiting out the grace. The tests also check that
 * Context::WaitFor wakes on Cancel and that the first cancel reason is the one kept.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/context.h"
#include "platform/proc.h"
#include "support/testenv.h"

namespace {

namespace proc = platform::proc;
using namespace std::chrono_literals;

TEST(ProcOutputFd, ChildWritesStraightIntoTheFile) {
  testenv::TempDir dir;
  std::string path = dir / "out.txt";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  proc::Command c;
  // The file already holds the first line while the child still runs.
  c.argv = {"sh", "-c", "echo out; echo err >&2; while ! grep -q out \"$1\"; do sleep 0.05; done; exit 3", "sh", path};
  c.output_fd = fd;
  auto r = proc::Run(c);
  ::close(fd);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 3);
  // Output sent to output_fd is not captured as well.
  EXPECT_EQ(r->out, "");
  EXPECT_EQ(testenv::ReadFile(path), "out\nerr\n");
}

TEST(ProcStdoutFd, OnlyStandardOutputGoesToTheFile) {
  testenv::TempDir dir;
  std::string path = dir / "out.txt";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  for (bool combine : {false, true}) {
    proc::Command c;
    // cat copies the given input to standard output, the error line goes to standard error, and
    // then a million NUL bytes follow on standard output.
    c.argv = {"sh", "-c", "cat; echo err >&2; head -c 1000000 /dev/zero"};
    c.input = "given\n";
    c.stdout_fd = fd;
    c.combine_output = combine;
    auto r = proc::Run(c);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->Success());
    EXPECT_EQ(r->out, "") << combine;
    // Standard error is still captured even when combine_output is set, because stdout_fd
    // redirects standard output only.
    EXPECT_EQ(r->err, "err\n") << combine;
  }
  ::close(fd);
  // Both runs write through the same descriptor, so the file holds two copies back to back.
  std::string once = "given\n" + std::string(1000000, '\0');
  EXPECT_EQ(testenv::ReadFile(path), once + once);
}

TEST(ProcContext, EndingTheContextTermsThenKillsTheGroup) {
  struct Case {
    const char* script;
    int signal;
  };
  // A child that exits on TERM, and one that ignores it (and its own child with it).
  for (auto c : {Case{"sleep 31", SIGTERM}, Case{"trap '' TERM; sleep 31 & wait; sleep 31", SIGKILL}}) {
    platform::Context ctx;
    proc::Command cmd;
    cmd.argv = {"sh", "-c", c.script};
    cmd.context = &ctx;
    // The stopper cancels at 200ms and the grace is 300ms. A child that exits on TERM ends by
    // SIGTERM; one that traps TERM (and its background sleep, which inherits the ignore) is still
    // alive when the grace runs out and ends by SIGKILL.
    cmd.stop_grace = 300ms;
    cmd.output_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The jthread joins when the loop body ends, so ctx outlives the stopper.
    std::jthread stopper([&] {
      std::this_thread::sleep_for(200ms);
      ctx.Cancel("interrompu");
    });
    auto r = proc::Run(cmd);
    ::close(cmd.output_fd);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->canceled);
    EXPECT_EQ(r->term_signal, c.signal) << c.script;
  }
}

TEST(ProcContext, CapturedRunStopsToo) {
  platform::Context ctx;
  ctx.Cancel("stop");
  proc::Command cmd;
  cmd.argv = {"sleep", "30"};
  cmd.context = &ctx;
  // The context is cancelled before Run is called, yet the captured run still reports canceled
  // with SIGTERM.
  auto r = proc::Run(cmd);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->canceled);
  EXPECT_EQ(r->term_signal, SIGTERM);
}

TEST(ProcContext, HurryingKillsWithoutWaitingOutTheGrace) {
  testenv::TempDir dir;
  const std::string pidFile = dir / "pid";
  platform::Context ctx;
  proc::Command cmd;
  // The pid file is written after the trap is set. A grace of an hour means only Hurry can bring a
  // SIGKILL within the test's time.
  cmd.argv = {"sh", "-c", "trap '' TERM; echo $$ > \"$1\"; while :; do sleep 1; done", "sh", pidFile};
  cmd.context = &ctx;
  cmd.stop_grace = std::chrono::hours(1);
  cmd.output_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::optional<platform::Result<proc::Outcome>> r;
  std::atomic<bool> finished{false};
  std::jthread runner([&] {
    r = proc::Run(cmd);
    finished = true;
  });
  // Cancel only once the pid is written, so TERM arrives after the trap is in place.
  ASSERT_TRUE(testenv::Eventually([&] { return !testenv::ReadFile(pidFile).empty(); }));
  ctx.Cancel("interrompu");
  ctx.Hurry("encore");
  bool ended = testenv::Eventually([&] { return finished.load(); });
  if (!ended) ::kill(-std::stoi(testenv::ReadFile(pidFile)), SIGKILL);  // our own child, left to the grace
  runner.join();
  ::close(cmd.output_fd);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(*r);
  EXPECT_TRUE((*r)->canceled);
  EXPECT_EQ((*r)->term_signal, SIGKILL);
  EXPECT_TRUE(ctx.Hurried());
  // Hurry's own reason does not replace the cancel reason.
  EXPECT_EQ(ctx.Err(), "interrompu");
}

TEST(ProcContext, WaitForWakesOnCancel) {
  platform::Context ctx;
  // With no cancel, WaitFor returns false once its timeout has passed.
  EXPECT_FALSE(ctx.WaitFor(10ms));
  std::jthread t([&] { ctx.Cancel("first"); });
  EXPECT_TRUE(ctx.WaitFor(30s));
  ctx.Cancel("second");
  // The second Cancel leaves the first reason in place.
  EXPECT_EQ(ctx.Err(), "first");
}

}  // namespace
