/*
 * Compares rendered text with a file in the compiled-in golden folder, or rewrites that file
 * instead when KVX_UPDATE_GOLDEN is exactly "1".
 */
#include "golden.h"

#include <gtest/gtest.h>

#include "platform/proc.h"
#include "support/testenv.h"

namespace agenttest {

void ExpectGolden(const std::string& name, const std::string& got) {
  std::string path = std::string(KVX_AGENT_GOLDEN_DIR) + "/" + name;
  if (platform::proc::Getenv("KVX_UPDATE_GOLDEN") == "1") {
    testenv::WriteFile(path, got);
    return;
  }
  ASSERT_TRUE(testenv::Exists(path)) << "missing golden file " << path;
  EXPECT_EQ(testenv::ReadFile(path), got) << "golden " << name << " differs";
}

}  // namespace agenttest
