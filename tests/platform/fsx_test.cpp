#include "platform/fsx.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/testenv.h"

namespace fsx = platform::fsx;

TEST(Fsx, JoinNeverDropsTheLeftSideAndCleans) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {fsx::Join({"/opt/projects", "/etc/passwd"}), "/opt/projects/etc/passwd"},
      {fsx::Join({"/opt/projects", "shop"}), "/opt/projects/shop"},
      {fsx::Join({"/opt/projects/", "./a//b/", ""}), "/opt/projects/a/b"},
      {fsx::Join({"/opt", "..", "..", "x"}), "/x"},
      {fsx::Join({"rel", "../.."}), ".."},
      {fsx::Join({".config", "claude-code"}), ".config/claude-code"},
      {fsx::Clean(""), "."},
      {fsx::Clean("/"), "/"},
      {fsx::Base("/opt/projects/.shop-worktrees/dev1-login/"), "dev1-login"},
      {fsx::Base("/"), "/"},
      {fsx::Dir("/a/b/c"), "/a/b"},
      {fsx::Dir("c"), "."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Fsx, AtomicWriteKeepsModeAndLeavesNoTemporaryFile) {
  testenv::TempDir dir;
  std::string p = dir / "state.json";
  ASSERT_TRUE(fsx::WriteFileAtomic(p, "one", 0600).has_value());
  struct stat st {};
  ::stat(p.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::chmod(p.c_str(), 0640);
  ASSERT_TRUE(fsx::WriteFileAtomic(p, "two", 0600).has_value());
  ::stat(p.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(*fsx::ReadFile(p), "two");
  auto entries = fsx::ReadDir(dir.path());
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), 1u);
}

// A parser reads a little past the text: those bytes must be there and zero
// whatever the size, also when the file ends on a page boundary (a map of the
// file alone faults there) or is empty.
TEST(Fsx, AMappedFileHasZerosReadableAfterItsText) {
  testenv::TempDir dir;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  constexpr size_t kSpare = 64;
  for (size_t size : {size_t{0}, size_t{1}, page - kSpare / 2, page, 3 * page}) {
    std::string text(size, 'x');
    for (size_t i = 0; i < size; i += 7) text[i] = static_cast<char>('a' + i % 26);
    const std::string p = dir / "state.json";
    ASSERT_TRUE(fsx::WriteFileAtomic(p, text, 0600).has_value());
    auto mapped = fsx::MapRegular(p, fsx::kMaxStateBytes, kSpare);
    ASSERT_TRUE(mapped.has_value()) << size;
    auto got = mapped->Text();
    ASSERT_EQ(got, text) << size;
    for (size_t i = 0; i < kSpare; ++i) ASSERT_EQ(got.data()[size + i], '\0') << size << " +" << i;
    // Moved, the map stays readable and is released once.
    fsx::MappedFile moved = std::move(*mapped);
    EXPECT_EQ(moved.Text(), text);
  }
}

TEST(Fsx, AtomicWriteIntoMissingFolderFails) {
  testenv::TempDir dir;
  EXPECT_FALSE(fsx::WriteFileAtomic(dir / "missing/x", "data", 0644).has_value());
}

TEST(Fsx, MkdirAllCreatesParentsWithMode) {
  testenv::TempDir dir;
  ASSERT_TRUE(fsx::MkdirAll(dir / "a/b/c", 0700).has_value());
  struct stat st {};
  ::stat((dir / "a/b").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  testenv::WriteFile(dir / "file", "x");
  EXPECT_FALSE(fsx::MkdirAll(dir / "file", 0755).has_value());
}

TEST(Fsx, ReadDirIsSortedAndTellsLinksFromFolders) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "b/x", "");
  testenv::WriteFile(dir / "a", "");
  ::symlink((dir / "b").c_str(), (dir / "c").c_str());
  auto entries = fsx::ReadDir(dir.path());
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "a");
  EXPECT_TRUE((*entries)[0].is_regular);
  EXPECT_TRUE((*entries)[1].is_dir);
  EXPECT_TRUE((*entries)[2].is_symlink);
  EXPECT_FALSE((*entries)[2].is_dir);
}

TEST(FsxAppend, ALineCutShortByAFullDiskIsTakenBack) {
  testenv::TempDir dir;
  const std::string path = dir / "activity.log";
  ASSERT_TRUE(platform::fsx::AppendFile(path, "first line\n", 0644).has_value());
  // A file size limit cuts the write short as a full disk would.
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {16, 16};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    auto st = platform::fsx::AppendFile(path, "second line, too long\n", 0644);
    ::_exit(st.has_value() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the cut write reported success";
  EXPECT_EQ(testenv::ReadFile(path), "first line\n");
}
