#include "platform/debuglog.h"

#include <gtest/gtest.h>

#include "platform/fsx.h"
#include "support/testenv.h"

namespace {

namespace fsx = platform::fsx;

// The debug log's name is shared by everyone on the machine: what is planted
// there is neither waited on, nor written through, nor emptied at a start.
TEST(DebugLog, APlantedLogIsNeitherWrittenNorEmptied) {
  for (const auto& c : testenv::PlantedLogs()) {
    testenv::TempDir dir;
    const std::string path = dir / "kvx-debug.log";
    c.plant(path);
    const bool other = fsx::ExistsNoFollow(path + ".elsewhere");
    auto answer = testenv::InChild([&] {
      platform::debuglog::SetPath([path] { return path; });
      platform::debuglog::Restart();
      platform::debuglog::Write("written\n");
      return std::string("done");
    });
    ASSERT_TRUE(answer) << c.name << ": still waiting";
    if (other) {
      EXPECT_EQ(testenv::ReadFile(path + ".elsewhere"), "kept\n") << c.name;
    } else {
      EXPECT_FALSE(fsx::ExistsNoFollow(path + ".elsewhere")) << c.name;
    }
  }
  // A plain file of its own is emptied at the start and written.
  testenv::TempDir dir;
  const std::string path = dir / "kvx-debug.log";
  testenv::WriteFile(path, "last run\n");
  auto answer = testenv::InChild([&] {
    platform::debuglog::SetPath([path] { return path; });
    platform::debuglog::Restart();
    platform::debuglog::Write("written\n");
    return std::string("done");
  });
  ASSERT_TRUE(answer);
  EXPECT_EQ(testenv::ReadFile(path), "written\n");
}

}  // namespace
