/*
 * Checks that fsx::ReadDir returns each entry of a folder once, sorted by name. Each entry's flags
 * must match what lstat would report: a link is reported as a link, never as the folder or file it
 * points to.
 */
#include "platform/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/fsx.h"
#include "support/testenv.h"

namespace fsx = platform::fsx;

// A folder too big for one read: every entry once, in name order, with its
// kind, across the small first read and the large ones after it.
TEST(Listing, ReadDirOfABigFolderGivesEveryEntryOnceWithItsKind) {
  testenv::TempDir dir;
  // Three thousand long names add up to more than one directory read's worth.
  constexpr int kEntries = 3000;
  for (int i = 0; i < kEntries; ++i) {
    // The suffix runs from 100000 to 102999 and always has six digits, so name order is the same
    // as i order. This lets entry i be checked against index i.
    const std::string p = dir / ("an-entry-with-a-rather-long-name-" + std::to_string(100000 + i));
    if (i % 3 == 0) {
      ASSERT_EQ(::mkdir(p.c_str(), 0755), 0);
    } else if (i % 3 == 1) {
      ASSERT_TRUE(fsx::WriteFileAtomic(p, "x", 0644).has_value());
    } else {
      // The link points at nothing, so anything that followed it would fail; ReadDir must still
      // report it as a symlink.
      ASSERT_EQ(::symlink("nowhere", p.c_str()), 0);
    }
  }
  auto entries = fsx::ReadDir(dir.path());
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), static_cast<size_t>(kEntries));
  for (int i = 0; i < kEntries; ++i) {
    const auto& e = (*entries)[static_cast<size_t>(i)];
    EXPECT_EQ(e.name, "an-entry-with-a-rather-long-name-" + std::to_string(100000 + i));
    EXPECT_EQ(e.is_dir, i % 3 == 0) << e.name;
    EXPECT_EQ(e.is_regular, i % 3 == 1) << e.name;
    EXPECT_EQ(e.is_symlink, i % 3 == 2) << e.name;
  }
}

TEST(Listing, ReadDirIsSortedAndTellsLinksFromFolders) {
  testenv::TempDir dir;
  // Writing b/x also creates the folder b.
  testenv::WriteFile(dir / "b/x", "");
  testenv::WriteFile(dir / "a", "");
  ::symlink((dir / "b").c_str(), (dir / "c").c_str());
  auto entries = fsx::ReadDir(dir.path());
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);
  // The sort gives "a" (file), "b" (folder holding x), then "c" (a link to b).
  EXPECT_EQ((*entries)[0].name, "a");
  EXPECT_TRUE((*entries)[0].is_regular);
  EXPECT_TRUE((*entries)[1].is_dir);
  EXPECT_TRUE((*entries)[2].is_symlink);
  // Here the link's target really is a folder, yet the entry must not be flagged as one.
  EXPECT_FALSE((*entries)[2].is_dir);
}
