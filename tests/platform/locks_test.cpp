#include "platform/locks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/fsx.h"
#include "support/testenv.h"

namespace fsx = platform::fsx;

namespace {

fsx::UniqueFd openFolder(const std::string& path) { return std::move(*fsx::OpenDir(path)); }

}  // namespace

TEST(Locks, PidLockIsBusyWhileItsHolderLivesAndTakenOverAfter) {
  testenv::TempDir dir;
  const std::string shown = dir / "job.lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    fsx::PidLock held;
    bool ok = held.Acquire(openFolder(dir.path()), "job.lock", shown) == fsx::PidLock::State::Held;
    (void)!::write(ready[1], ok ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(answer, 'y');
  EXPECT_EQ(*fsx::ReadFile(shown), fmt::format("{}\n", child));
  {
    fsx::PidLock mine;
    EXPECT_EQ(mine.Acquire(openFolder(dir.path()), "job.lock", shown), fsx::PidLock::State::Busy);
  }
  EXPECT_TRUE(fsx::Exists(shown));  // a busy attempt leaves the holder's file alone
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  {
    fsx::PidLock mine;
    EXPECT_EQ(mine.Acquire(openFolder(dir.path()), "job.lock", shown), fsx::PidLock::State::Held);
    EXPECT_EQ(*fsx::ReadFile(shown), fmt::format("{}\n", ::getpid()));
    fsx::PidLock other;
    EXPECT_EQ(other.Acquire(openFolder(dir.path()), "job.lock", shown), fsx::PidLock::State::Busy);
  }
  EXPECT_FALSE(fsx::ExistsNoFollow(shown));  // released with its holder
  // A file nobody locks (written by hand) is taken over too; a link is refused.
  ASSERT_TRUE(fsx::WriteFileAtomic(shown, "999999\n", 0644).has_value());
  fsx::PidLock taken;
  EXPECT_EQ(taken.Acquire(openFolder(dir.path()), "job.lock", shown), fsx::PidLock::State::Held);
  taken.Release();
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), shown.c_str()), 0);
  fsx::PidLock refused;
  auto r = refused.Acquire(openFolder(dir.path()), "job.lock", shown);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, shown + ": " + std::strerror(ELOOP));
}

// A free lock is taken over by rewriting it: a name that is one more link to
// some other file (a state file, hard-linked in its place) would have that
// file emptied. It is refused, naming the lock, and nothing is written.
TEST(Locks, PidLockLinkedMoreThanOnceIsRefusedUntouched) {
  testenv::TempDir dir;
  const std::string shown = dir / "job.lock";
  testenv::WriteFile(dir / "accounts.json", "{\"accounts\": []}");
  ASSERT_EQ(::link((dir / "accounts.json").c_str(), shown.c_str()), 0);
  fsx::PidLock lock;
  auto r = lock.Acquire(openFolder(dir.path()), "job.lock", shown);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, shown + ": lié plus d'une fois (lien physique), refusé");
  EXPECT_EQ(testenv::ReadFile(dir / "accounts.json"), "{\"accounts\": []}");
  lock.Release();
  EXPECT_TRUE(fsx::ExistsNoFollow(shown));  // never this lock's, never removed
}
