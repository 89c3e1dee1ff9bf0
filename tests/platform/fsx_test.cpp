/*
 * Tests the file-system helpers in temporary folders. They cover path joining, atomic and
 * exclusive writes, capped reads and maps, appends, links, folder handles, private folders,
 * terminal modes and wake counters. Results are expected-like: an error carries the failing call's
 * errno and a message naming the path, and the tests compare both exactly. Folder-handle calls
 * refuse links, while path calls follow them only where their name says so. Tests that may block,
 * or that must change process limits, run in a child process so a hang or a limit never reaches
 * the test runner.
 */
#include "platform/fsx.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/listing.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace fsx = platform::fsx;

// Join treats every part as relative to the text before it, so a later absolute part is placed
// under the left side. The joined path is then cleaned: repeated slashes, "." parts and trailing
// slashes go, and ".." climbs, but never above the root of an absolute path.
TEST(Fsx, JoinNeverDropsTheLeftSideAndCleans) {
  struct Case {
    std::string got, want;
  };
  // Base drops a trailing slash before taking the last part. Dir of a bare name is ".".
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
  // The mode passed applies only when the file is created: after the file is changed to 0640 by
  // hand, rewriting it with 0600 keeps 0640.
  ASSERT_TRUE(fsx::WriteFileAtomic(p, "two", 0600).has_value());
  ::stat(p.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(*fsx::ReadFile(p), "two");
  auto entries = fsx::ReadDir(dir.path());
  ASSERT_TRUE(entries.has_value());
  // A single entry shows the temporary file used for the write did not stay behind.
  EXPECT_EQ(entries->size(), 1u);
}

// A parser reads a little past the text: those bytes must be there and zero
// whatever the size, also when the file ends on a page boundary (a map of the
// file alone faults there) or is empty.
TEST(Fsx, AMappedFileHasZerosReadableAfterItsText) {
  testenv::TempDir dir;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  constexpr size_t kSpare = 64;
  // The sizes cover an empty file, one byte, a text ending 32 bytes before a page boundary so the
  // spare bytes cross into the next page, a text ending exactly on a boundary, and several pages.
  for (size_t size : {size_t{0}, size_t{1}, page - kSpare / 2, page, 3 * page}) {
    std::string text(size, 'x');
    // A letter every 7 bytes makes a shifted or shortened copy differ from the original text.
    for (size_t i = 0; i < size; i += 7) text[i] = static_cast<char>('a' + i % 26);
    const std::string p = dir / "state.json";
    ASSERT_TRUE(fsx::WriteFileAtomic(p, text, 0600).has_value());
    // The text must fit under kMaxStateBytes. kSpare is the number of zero bytes the map must
    // offer past the end of the text.
    auto mapped = fsx::MapRegular(p, fsx::kMaxStateBytes, kSpare);
    ASSERT_TRUE(mapped.has_value()) << size;
    auto got = mapped->Text();
    ASSERT_EQ(got, text) << size;
    // Reading through data() past size() reaches the promised spare bytes, which must all be zero.
    for (size_t i = 0; i < kSpare; ++i) ASSERT_EQ(got.data()[size + i], '\0') << size << " +" << i;
    // Moved, the map stays readable and is released once.
    fsx::MappedFile moved = std::move(*mapped);
    EXPECT_EQ(moved.Text(), text);
  }
}

// Any program may cut a state file short in place while its text is held:
// the text read stays whole and readable (a map of the file would kill the
// process with SIGBUS on its next read past the new end).
TEST(Fsx, AFileCutShortInPlaceLeavesTheTextReadWhole) {
  testenv::TempDir dir;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const std::string text(4 * page, 'h');
  const std::string p = dir / "sessions.json";
  ASSERT_TRUE(fsx::WriteFileAtomic(p, text, 0600).has_value());
  auto mapped = fsx::MapRegular(p, fsx::kMaxStateBytes, 64);
  ASSERT_TRUE(mapped.has_value());
  ASSERT_EQ(::truncate(p.c_str(), 0), 0);
  EXPECT_EQ(mapped->Text(), text);
}

// A part of a shared file, read where a list found it: through a link to
// the file, never from something that is not a regular file.
TEST(Fsx, APartIsReadAtItsOffsetFromARegularFileOnly) {
  testenv::TempDir dir;
  const std::string path = dir / "library.json";
  testenv::WriteFile(path, "0123456789");
  ASSERT_EQ(::symlink(path.c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    uint64_t at;
    size_t n;
    std::optional<std::string> want;  // none: an error
  };
  // A read that crosses the end returns only the bytes that are there, so offset 8 with length 5
  // gives "89". A read that starts past the end returns an empty string, not an error.
  const Case cases[] = {
      {"inside", path, 2, 3, "234"},
      {"through a link", dir / "link", 7, 3, "789"},
      {"cut at the end", path, 8, 5, "89"},
      {"past the end", path, 12, 5, ""},
      {"missing", dir / "gone", 0, 1, std::nullopt},
      {"a FIFO, never waited for", dir / "fifo", 0, 1, std::nullopt},
      {"a folder", dir.path(), 0, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    // The link case is followed to its target. The FIFO and the folder fail, and the loop keeps
    // going without blocking on the FIFO.
    auto got = fsx::ReadRegularPartFollowing(c.path, c.at, c.n);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.name;
    }
  }
}

// A record read from its folder's handle: whole, in one read when it fits,
// on past fstat's size when the file says less than it holds, and never from
// a link, a FIFO (no waiting), a folder or past the cap.
TEST(Fsx, AFileReadFromItsFolderIsWholeAndRegularOnly) {
  testenv::TempDir dir;
  const std::string big(200000, 'b');
  testenv::WriteFile(dir / "record.json", R"({"name":"veille"})");
  testenv::WriteFile(dir / "empty", "");
  testenv::WriteFile(dir / "big", big);
  // A file of exactly 64 bytes passes a cap of 64 while 65 bytes fails, so the cap is inclusive.
  testenv::WriteFile(dir / "at-cap", std::string(64, 'c'));
  testenv::WriteFile(dir / "past-cap", std::string(65, 'c'));
  ASSERT_EQ(::symlink((dir / "record.json").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  auto folder = fsx::OpenDir(dir.path());
  ASSERT_TRUE(folder);
  struct Case {
    const char* name;
    size_t cap;
    std::optional<std::string> want;  // none: an error with `why`
    std::string why;
  };
  // A failure message starts with the shown name, sometimes after "open ", and never with the real
  // path. It ends with the reason, and a missing file keeps the system's error text.
  const Case cases[] = {
      {"record.json", 1 << 20, R"({"name":"veille"})", ""},
      {"empty", 1 << 20, "", ""},
      {"big", 1 << 20, big, ""},
      {"at-cap", 64, std::string(64, 'c'), ""},
      {"past-cap", 64, std::nullopt, " : fichier trop gros (plus de 64 octets)"},
      {"link", 1 << 20, std::nullopt, " : lien symbolique refusé"},
      {"fifo", 1 << 20, std::nullopt, " : pas un fichier ordinaire"},
      {"folder", 1 << 20, std::nullopt, " : pas un fichier ordinaire"},
      {"gone", 1 << 20, std::nullopt, ": No such file or directory"},
  };
  for (const auto& c : cases) {
    const std::string shown = "/shown/" + std::string(c.name);
    // The last argument asks for 64 spare bytes of capacity past the text, which is checked below
    // as capacity minus size.
    auto got = fsx::ReadRegularAt(folder->get(), c.name, shown, c.cap, 64);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name << ": " << (got ? "" : got.error().message);
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.name;
      EXPECT_GE(got->capacity() - got->size(), 64u) << c.name;
    } else {
      EXPECT_TRUE(got.error().message.starts_with(shown) || got.error().message.starts_with("open " + shown))
          << got.error().message;
      EXPECT_TRUE(got.error().message.ends_with(c.why)) << got.error().message;
    }
  }
  // A regular file whose size fstat gives as 0 yet holds lines.
  auto proc = fsx::OpenDir("/proc/self", /*followLinks=*/true);
  ASSERT_TRUE(proc);
  // /proc/self is itself a link, which is why its folder is opened with followLinks. The status
  // read is checked for a whole text ending in a newline.
  auto status = fsx::ReadRegularAt(proc->get(), "status", "/proc/self/status", 1 << 20);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_TRUE(status->starts_with("Name:")) << *status;
  EXPECT_TRUE(platform::text::Contains(*status, "\nVmRSS:") || platform::text::Contains(*status, "\nPid:"));
  EXPECT_TRUE(status->ends_with("\n")) << *status;
}

// A write through a link resolves it once and then works in the folder it
// found: a folder on the way swapped for a link to another one after the
// resolution (here by a thread, as fast as it can) never receives the file.
TEST(Fsx, AWriteThroughALinkNeverLandsInAFolderSwappedInAfterTheResolution) {
  testenv::TempDir dir;
  const std::string real = dir / "real";
  const std::string swap = dir / "swap";
  const std::string evil = dir / "evil";
  // Mode 0640 is set here so the final check can tell that every write kept the file's own mode
  // instead of the 0644 passed.
  testenv::WriteFile(real + "/state.json", "{}", 0640);
  ASSERT_TRUE(fsx::MkdirAll(evil, 0755));
  ASSERT_EQ(::symlink(evil.c_str(), swap.c_str()), 0);
  const std::string link = dir / "state.json";
  ASSERT_EQ(::symlink((real + "/state.json").c_str(), link.c_str()), 0);

  std::atomic<bool> stop{false};
  // RENAME_EXCHANGE swaps the two names in one step. While this thread runs, the name real is at
  // times the link to evil, so a path walked through it at that moment leads into evil.
  std::thread swapper([&] {
    while (!stop) (void)::renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int written = 0;
  // The loop stops after 20000 tries, after two seconds, or at the first file found in evil.
  // WriteTarget resolves the link to its target and writes there instead of replacing the link.
  for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < until && fsx::ReadDir(evil)->empty(); ++i)
    written += fsx::WriteFileAtomic(link, "{\"n\": 1}", 0644, fsx::Links::WriteTarget).has_value() ? 1 : 0;
  stop = true;
  swapper.join();
  EXPECT_TRUE(fsx::ReadDir(evil)->empty());
  EXPECT_GT(written, 0);  // the swaps left it room to work
  // Wherever the folder went, the file kept its mode.
  const std::string now = fsx::IsSymlink(real) ? swap : real;
  struct stat st {};
  // The swapper stops at an unpredictable point, so the real folder is looked for under whichever
  // name is not the link.
  ASSERT_EQ(::stat((now + "/state.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(Fsx, AtomicWriteIntoMissingFolderFails) {
  testenv::TempDir dir;
  // An atomic write does not create the folder it writes into.
  EXPECT_FALSE(fsx::WriteFileAtomic(dir / "missing/x", "data", 0644).has_value());
}

TEST(Fsx, MkdirAllCreatesParentsWithMode) {
  testenv::TempDir dir;
  ASSERT_TRUE(fsx::MkdirAll(dir / "a/b/c", 0700).has_value());
  struct stat st {};
  ::stat((dir / "a/b").c_str(), &st);
  // Parent folders that get created take the given mode as well, not only the last one.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  testenv::WriteFile(dir / "file", "x");
  // A path already taken by a file is an error, not a success.
  EXPECT_FALSE(fsx::MkdirAll(dir / "file", 0755).has_value());
}

TEST(FsxAppend, ALineCutShortByAFullDiskIsTakenBack) {
  testenv::TempDir dir;
  const std::string path = dir / "activity.log";
  ASSERT_TRUE(platform::fsx::AppendLine(path, "first line\n", 0644, fsx::kMaxLogBytes).has_value());
  // A file size limit cuts the write short as a full disk would.
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns short instead of killing the child.
    struct rlimit lim {
      16, 16
    };
    ::setrlimit(RLIMIT_FSIZE, &lim);
    auto st = platform::fsx::AppendLine(path, "second line, too long\n", 0644, fsx::kMaxLogBytes);
    ::_exit(st.has_value() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit status 0 means AppendLine reported the failure. The file content then shows the partial
  // bytes were removed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the cut write reported success";
  EXPECT_EQ(testenv::ReadFile(path), "first line\n");
}

// A log's appender keeps its reader's rules: what the reader would refuse
// (a link, a FIFO, a folder, a file past its cap) takes no line, and says
// so at once. A FIFO is never waited on.
TEST(FsxAppend, OnlyARegularFileUnderTheCapTakesTheLine) {
  constexpr size_t kCap = 64;
  // Each case from PlantedLogs puts something at the path. The two cases added here cover a folder
  // and a log already at its cap.
  auto cases = testenv::PlantedLogs();
  cases.push_back({"a folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); },
                   " : pas un fichier ordinaire"});
  // 63 x's and a newline fill the 64-byte cap exactly, so any further line would pass it.
  cases.push_back({"a log at its cap",
                   [](const std::string& path) { testenv::WriteFile(path, std::string(kCap - 1, 'x') + "\n"); },
                   " : fichier trop gros (plus de 64 octets)"});
  for (const auto& c : cases) {
    testenv::TempDir dir;
    const std::string path = dir / "runs.jsonl";
    c.plant(path);
    const bool target = fsx::ExistsNoFollow(path + ".elsewhere");
    // The file is read beforehand only if it is a regular file that is not a link, so its content
    // can be checked as unchanged afterwards.
    const std::string before = fsx::IsRegularFile(path) && !fsx::IsSymlink(path) ? testenv::ReadFile(path) : "";
    // InChild gives back nothing if the child does not answer in time; the assertion reports that
    // as still waiting.
    auto answer = testenv::InChild([&] {
      auto st = fsx::AppendLine(path, "{}\n", 0644, kCap);
      return st ? std::string("appended") : st.error().message;
    });
    ASSERT_TRUE(answer) << c.name << ": still waiting";
    EXPECT_EQ(*answer, path + c.want) << c.name;
    if (target) {
      EXPECT_EQ(testenv::ReadFile(path + ".elsewhere"), "kept\n") << c.name;
    } else {
      EXPECT_FALSE(fsx::ExistsNoFollow(path + ".elsewhere")) << c.name;
    }
    if (!before.empty()) {
      EXPECT_EQ(testenv::ReadFile(path), before) << c.name;
    }
  }
  // Under its cap, in a folder reached through the user's own link, a log takes the line.
  testenv::TempDir dir;
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "config").c_str()), 0);
  // A link in a folder along the path is followed, unlike a link at the file name itself. The
  // second append adds to the file the first one made.
  ASSERT_TRUE(fsx::AppendLine(dir / "config/runs.jsonl", "{}\n", 0644, kCap).has_value());
  ASSERT_TRUE(fsx::AppendLine(dir / "config/runs.jsonl", "{}\n", 0644, kCap).has_value());
  EXPECT_EQ(testenv::ReadFile(dir / "real/runs.jsonl"), "{}\n{}\n");
}

// The one atomic write refuses what every state file's reader would refuse:
// the file stays as it was, and no temporary is left.
TEST(Fsx, AtomicWritePastTheStateCapIsRefusedAndChangesNothing) {
  // One byte past the state cap.
  const std::string huge(fsx::kMaxStateBytes + 1, 'x');
  for (auto links : {fsx::Links::ReplaceLink, fsx::Links::WriteTarget}) {
    testenv::TempDir dir;
    testenv::WriteFile(dir / "real.json", "{}");
    ASSERT_EQ(::symlink((dir / "real.json").c_str(), (dir / "linked.json").c_str()), 0);
    for (const char* name : {"real.json", "linked.json"}) {
      // Both link modes are tried, both on the file and on a link to it. Each time the message is
      // exact, the target and the link stay as they were, and the folder holds only its two
      // entries.
      auto w = fsx::WriteFileAtomic(dir / name, huge, 0644, links);
      ASSERT_FALSE(w.has_value()) << name;
      EXPECT_EQ(w.error().message, (dir / name) + " : trop gros pour être écrit (plus de 64 Mio), laissé tel quel")
          << name;
      EXPECT_EQ(testenv::ReadFile(dir / "real.json"), "{}") << name;
      EXPECT_TRUE(fsx::IsSymlink(dir / "linked.json")) << name;
      EXPECT_EQ(fsx::ReadDir(dir.path())->size(), 2u) << name;
    }
  }
  // At the cap itself it is written, and read back.
  testenv::TempDir dir;
  // substr(1) drops one byte, leaving exactly kMaxStateBytes, the largest size accepted. The
  // result is tested through its boolean conversion.
  ASSERT_TRUE(fsx::WriteFileAtomic(dir / "real.json", std::string_view(huge).substr(1), 0644));
  EXPECT_TRUE(fsx::ReadRegular(dir / "real.json", fsx::kMaxStateBytes).has_value());
}

TEST(Fsx, CreateExclusiveWritesOnceAndRefusesAnExistingName) {
  testenv::TempDir dir;
  std::string p = dir / "record.json";
  // The refusal comes from a link call, so the text is written under another name first and then
  // linked to the target name. That link call fails on any existing name, and the first file keeps
  // its 0640 mode.
  ASSERT_TRUE(fsx::CreateExclusive(p, "first", 0640).has_value());
  auto again = fsx::CreateExclusive(p, "second", 0600);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, EEXIST);
  EXPECT_EQ(again.error().message, "link " + p + ": File exists");
  EXPECT_EQ(*fsx::ReadFile(p), "first");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(fsx::ReadDir(dir.path())->size(), 1u);  // no temporary left behind
  // A dangling link at the name is an existing name too: nothing is written through it.
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "planted").c_str()), 0);
  EXPECT_FALSE(fsx::CreateExclusive(dir / "planted", "x", 0600).has_value());
  EXPECT_FALSE(fsx::Exists(dir / "elsewhere"));
}

TEST(Fsx, ReplaceSymlinkSwapsTheLinkAndReadLinkTellsWhere) {
  testenv::TempDir dir;
  std::string link = dir / "current", tmp = dir / "current.tmp";
  ASSERT_EQ(::symlink("old-target", link.c_str()), 0);
  ASSERT_TRUE(fsx::WriteFileAtomic(tmp, "leftover", 0600).has_value());
  // The name tmp already holds a file, and that file is replaced by the new link, which is then
  // renamed onto link, so nothing stays under tmp.
  ASSERT_TRUE(fsx::ReplaceSymlink(std::string(300, 'n'), link, tmp).has_value());
  EXPECT_EQ(*fsx::ReadLink(link), std::string(300, 'n'));  // longer than a first guess
  EXPECT_FALSE(fsx::ExistsNoFollow(tmp));
  // A plain file is replaced by the link, never written.
  ASSERT_TRUE(fsx::WriteFileAtomic(dir / "plain", "keep", 0600).has_value());
  ASSERT_TRUE(fsx::ReplaceSymlink("target", dir / "plain", tmp).has_value());
  EXPECT_EQ(*fsx::ReadLink(dir / "plain"), "target");
  auto notLink = fsx::ReadLink(dir.path());
  ASSERT_FALSE(notLink.has_value());
  // EINVAL is readlink's code for a path that exists but is not a link.
  EXPECT_EQ(notLink.error().code, EINVAL);
  // Symlink never replaces.
  EXPECT_EQ(fsx::Symlink("x", link).error().code, EEXIST);
}

TEST(Fsx, ExistsNoFollowSeesDanglingLinks) {
  testenv::TempDir dir;
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  EXPECT_TRUE(fsx::ExistsNoFollow(dir / "dangling"));
  EXPECT_FALSE(fsx::Exists(dir / "dangling"));
  EXPECT_FALSE(fsx::ExistsNoFollow(dir / "gone"));
}

TEST(Fsx, FolderHandleCallsRefuseLinks) {
  testenv::TempDir dir;
  ASSERT_TRUE(fsx::WriteFileAtomic(dir / "real", "secret", 0600).has_value());
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "dirlink").c_str()), 0);
  auto d = fsx::OpenDir(dir.path());
  ASSERT_TRUE(d.has_value());
  // OpenAt refuses a link at the final name with ELOOP.
  auto viaLink = fsx::OpenAt(d->get(), "link", O_RDONLY);
  ASSERT_FALSE(viaLink.has_value());
  EXPECT_EQ(viaLink.error().code, ELOOP);
  EXPECT_FALSE(fsx::OpenDir(dir / "dirlink").has_value());
  EXPECT_FALSE(fsx::OpenDirAt(d->get(), "dirlink").has_value());
  EXPECT_TRUE(fsx::OpenDir(dir / "dirlink", true).has_value());
  // LinkAt never replaces an existing name, even when that name is only a link.
  EXPECT_EQ(fsx::LinkAt(d->get(), "real", d->get(), "link").error().code, EEXIST);
  EXPECT_TRUE(fsx::ExistsAt(d->get(), "link"));
  EXPECT_FALSE(fsx::ExistsAt(d->get(), "missing"));
  ASSERT_TRUE(fsx::UnlinkAt(d->get(), "link").has_value());  // the link itself goes
  EXPECT_EQ(*fsx::ReadFile(dir / "real"), "secret");
  // The names come back sorted, without "." and "..", and the link to a folder counts as an entry.
  EXPECT_EQ(*fsx::ListNames(d->get()), (std::vector<std::string>{"dirlink", "real"}));
}

TEST(Fsx, FolderHandleLinksAndExchangesFailWithTheirErrno) {
  testenv::TempDir dir;
  ASSERT_EQ(::mkdir((dir / "a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "b").c_str(), 0755), 0);
  auto a = fsx::OpenDir(dir / "a");
  auto b = fsx::OpenDir(dir / "b");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(fsx::SymlinkAt("../elsewhere/SKILL.md", a->get(), "one").has_value());
  EXPECT_EQ(*fsx::ReadLink(dir / "a/one"), "../elsewhere/SKILL.md");
  EXPECT_EQ(*fsx::ReadLinkAt(a->get(), "one"), "../elsewhere/SKILL.md");
  EXPECT_EQ(fsx::SymlinkAt("x", a->get(), "one").error().code, EEXIST);  // never replaced
  EXPECT_EQ(fsx::ReadLinkAt(a->get(), "missing").error().code, ENOENT);
  ASSERT_TRUE(fsx::WriteFileAtomic(dir / "b/one", "plain", 0644).has_value());
  // A regular file at the name gives EINVAL, as a folder does for ReadLink.
  EXPECT_EQ(fsx::ReadLinkAt(b->get(), "one").error().code, EINVAL);
  // The two entries change places, each keeping what it is.
  auto swapped = fsx::RenameExchangeAt(a->get(), "one", b->get(), "one");
  // Kernels or file systems without RENAME_EXCHANGE answer EINVAL or ENOSYS, so the test is
  // skipped there.
  if (!swapped && (swapped.error().code == EINVAL || swapped.error().code == ENOSYS)) GTEST_SKIP();
  ASSERT_TRUE(swapped.has_value()) << swapped.error().message;
  EXPECT_EQ(*fsx::ReadFile(dir / "a/one"), "plain");
  EXPECT_EQ(*fsx::ReadLinkAt(b->get(), "one"), "../elsewhere/SKILL.md");
  // An exchange needs both names to exist. A missing one fails with ENOENT and leaves the other in
  // place.
  auto gone = fsx::RenameExchangeAt(a->get(), "one", b->get(), "missing");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().code, ENOENT);
  EXPECT_EQ(*fsx::ReadFile(dir / "a/one"), "plain");
}

TEST(Fsx, WriteAllNamesTheFileItFailedOn) {
  testenv::TempDir dir;
  ASSERT_TRUE(fsx::WriteFileAtomic(dir / "ro", "", 0600).has_value());
  auto fd = fsx::Open(dir / "ro", O_RDONLY);
  ASSERT_TRUE(fd.has_value());
  // A write on a descriptor opened read-only fails with EBADF. The message names the label passed
  // in, not the path.
  auto w = fsx::WriteAll(fd->get(), "data", "ro-file");
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().message, "write ro-file: Bad file descriptor");
}

TEST(Fsx, PrivateFolderMustBeOwnAndClosedToOthers) {
  testenv::TempDir dir;
  ASSERT_EQ(::mkdir((dir / "open").c_str(), 0700), 0);
  // mkdir's mode passes through the umask, so chmod sets 0750 exactly. The group bits make this
  // folder open to others.
  ASSERT_EQ(::chmod((dir / "open").c_str(), 0750), 0);
  ASSERT_EQ(::mkdir((dir / "closed").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((dir / "closed").c_str(), (dir / "link").c_str()), 0);
  ASSERT_TRUE(fsx::WriteFileAtomic(dir / "file", "", 0600).has_value());
  struct Case {
    std::string name;
    bool create;
    int code;  // -1: opened, 0: refused, else the failed call's errno
  };
  // A link to a private folder is refused whether or not create is asked. A missing folder without
  // create returns ENOENT from the failed call.
  const Case cases[] = {
      {"closed", false, -1}, {"open", false, 0},        {"link", false, 0}, {"file", false, 0},
      {"made", true, -1},    {"absent", false, ENOENT}, {"link", true, 0},
  };
  for (const auto& c : cases) {
    auto d = fsx::OpenPrivateDir(dir / c.name, c.create);
    EXPECT_EQ(d ? -1 : d.error().code, c.code) << c.name;
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir / "made").c_str(), &st), 0);
  // A folder made by OpenPrivateDir has mode 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto parent = fsx::OpenDir(dir.path());
  EXPECT_TRUE(fsx::OpenPrivateDirAt(parent->get(), "closed").has_value());
  EXPECT_FALSE(fsx::OpenPrivateDirAt(parent->get(), "open").has_value());
  EXPECT_FALSE(fsx::OpenPrivateDirAt(parent->get(), "link").has_value());
}

TEST(Fsx, ReadAtAndWriteAllAtKeepToTheirOffset) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "f", "0123456789");
  auto fd = fsx::Open(dir / "f", O_RDWR);
  ASSERT_TRUE(fd.has_value());
  ASSERT_TRUE(fsx::WriteAllAt(fd->get(), "ab", 3, "f").has_value());
  struct Case {
    off_t at;
    size_t n;
    std::string want;
  };
  // After "ab" is written at offset 3, the text is 012ab56789. A read crossing the end returns the
  // 2 bytes left, and a read past the end returns 0 bytes.
  const Case cases[] = {{0, 10, "012ab56789"}, {4, 3, "b56"}, {8, 5, "89"}, {12, 4, ""}};
  for (const auto& c : cases) {
    std::string buf(c.n, '?');
    auto got = fsx::ReadAt(fd->get(), buf.data(), c.n, c.at, "f");
    ASSERT_TRUE(got.has_value()) << c.at;
    EXPECT_EQ(buf.substr(0, *got), c.want) << c.at;
  }
  // Neither moves the descriptor's own offset.
  EXPECT_EQ(*fsx::ReadUpTo(fd->get(), 100, "f"), "012ab56789");

  auto readOnly = fsx::Open(dir / "f", O_RDONLY);
  auto w = fsx::WriteAllAt(readOnly->get(), "x", 0, "ro-file");
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().message, "write ro-file: Bad file descriptor");
  EXPECT_EQ(w.error().code, EBADF);
}

TEST(Fsx, PathCallsFollowLinksWhereTheirNameSays) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "sub/file", "x");
  // Both link targets are relative, so they are resolved against the folder that holds the link.
  ASSERT_EQ(::symlink("sub/file", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("sub/gone", (dir / "dangling").c_str()), 0);
  auto d = fsx::OpenDir(dir.path());
  ASSERT_TRUE(d.has_value());

  auto st = fsx::StatFollowing(dir / "link");
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(S_ISREG(st->st_mode));
  // StatFollowing reports a dangling link with ENOENT from its target, not as the link itself.
  EXPECT_EQ(fsx::StatFollowing(dir / "dangling").error().code, ENOENT);

  EXPECT_TRUE(fsx::ExistsAtFollowing(d->get(), "link"));
  // ExistsAtFollowing also accepts a name with slashes below the handle's folder.
  EXPECT_TRUE(fsx::ExistsAtFollowing(d->get(), "sub/file"));
  EXPECT_FALSE(fsx::ExistsAtFollowing(d->get(), "dangling"));

  auto real = fsx::RealPath(dir / "sub/../link");
  ASSERT_TRUE(real.has_value());
  // The expected path is built from RealPath of the folder itself, because the temporary folder
  // may sit under a link.
  EXPECT_EQ(*real, *fsx::RealPath(dir.path()) + "/sub/file");
  auto gone = fsx::RealPath(dir / "dangling");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().message, "realpath " + (dir / "dangling") + ": No such file or directory");
}

TEST(Fsx, MakeDirFromPatternMakesAFreshPrivateFolder) {
  testenv::TempDir dir;
  auto a = fsx::MakeDirFromPattern(dir / ".x-XXXXXX");
  auto b = fsx::MakeDirFromPattern(dir / ".x-XXXXXX");
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_NE(*a, *b);
  // All six X's are replaced.
  EXPECT_EQ(a->find("XXXXXX"), std::string::npos);
  // The mask 07777 also checks that no setuid, setgid or sticky bit is set.
  EXPECT_EQ(fsx::Lstat(*a)->st_mode & 07777, 0700u);
  auto missing = fsx::MakeDirFromPattern(dir / "no/such/x-XXXXXX");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ENOENT);
  // The message names mkdir and the pattern's path up to its X's.
  EXPECT_TRUE(missing.error().message.starts_with("mkdir " + (dir / "no/such/x-")));
}

TEST(Fsx, RemoveTreeTakesLinksAwayNotWhatTheyLeadTo) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "outside/keep", "k");
  testenv::WriteFile(dir / "tree/a/b", "b");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "tree/a/folderlink").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "outside/keep").c_str(), (dir / "tree/filelink").c_str()), 0);
  // Both links are removed as links, and nothing they point to is entered.
  ASSERT_TRUE(fsx::RemoveTree(dir / "tree").has_value());
  EXPECT_FALSE(fsx::ExistsNoFollow(dir / "tree"));
  EXPECT_EQ(testenv::ReadFile(dir / "outside/keep"), "k");
  // Removing a tree that no longer exists counts as success.
  EXPECT_TRUE(fsx::RemoveTree(dir / "tree").has_value());  // already gone
}

// Another program's terminal is looked at, never taken: its modes are read
// as that program sets them, and anything but a terminal at the path (a link
// to one included) is refused without waiting on it.
TEST(Fsx, TerminalModesAreReadOfATerminalOnly) {
  // A pseudo-terminal gives the test a terminal whose modes it controls.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string pts = ::ptsname(master);
  // held plays the other program, which keeps the terminal open and sets its modes.
  const int held = ::open(pts.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  for (const bool lineMode : {true, false}) {
    struct termios t {};
    ASSERT_EQ(::tcgetattr(held, &t), 0);
    // Only ICANON is toggled, and TerminalModes must report it as set each time.
    t.c_lflag = lineMode ? (t.c_lflag | ICANON) : (t.c_lflag & ~tcflag_t{ICANON});
    ASSERT_EQ(::tcsetattr(held, TCSANOW, &t), 0);
    auto modes = fsx::TerminalModes(pts);
    ASSERT_TRUE(modes) << modes.error().message;
    EXPECT_EQ((modes->c_lflag & ICANON) != 0, lineMode);
  }

  testenv::TempDir dir;
  testenv::WriteFile(dir / "file", "x");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(pts.c_str(), (dir / "link").c_str()), 0);
  // Each refusal carries its own errno: ENOTTY for anything that is not a terminal, ELOOP for a
  // link at the path, and ENOENT when nothing is there.
  const struct {
    std::string path;
    int code;
  } refused[] = {{dir / "file", ENOTTY}, {dir / "fifo", ENOTTY}, {"/dev/null", ENOTTY},
                 {dir / "link", ELOOP},  {dir / "gone", ENOENT}, {dir.path(), ENOTTY}};
  for (const auto& c : refused) {
    auto modes = fsx::TerminalModes(c.path);
    ASSERT_FALSE(modes) << c.path;
    EXPECT_EQ(modes.error().code, c.code) << c.path << ": " << modes.error().message;
  }
  ::close(held);
  ::close(master);
}

TEST(Fsx, AWakeCounterIsReadableUntilItsWakesAreTaken) {
  // Two wakes make the counter readable. A single TakeWakes then empties it, so wakes add up and
  // are all taken at once.
  auto counter = fsx::WakeCounter();
  ASSERT_TRUE(counter.has_value());
  auto readable = [&] {
    // A zero timeout makes poll check readiness without blocking.
    pollfd p{counter->get(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
  };
  EXPECT_FALSE(readable());
  fsx::Wake(counter->get());
  fsx::Wake(counter->get());
  EXPECT_TRUE(readable());
  fsx::TakeWakes(counter->get());
  EXPECT_FALSE(readable());
  fsx::TakeWakes(counter->get());  // nothing to take: returns at once
}
