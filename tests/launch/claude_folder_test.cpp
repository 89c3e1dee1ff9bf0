// The work-folder preparation writes Claude Code's skills under ~/.claude:
// on a home without one it becomes the developer's own folder first, and a
// real folder made before the launcher managed it stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "launch/plan.h"
#include "launch/workfolder.h"
#include "platform/fsx.h"
#include "support/testenv.h"

namespace {

TEST(LaunchClaudeFolder, AFreshHomeGetsTheDevelopersLinkAndARealFolderStays) {
  struct Case {
    const char* name;
    bool realFolderBefore;
  };
  for (const Case& c : {Case{"fresh home", false}, Case{"real folder", true}}) {
    SCOPED_TRACE(c.name);
    testenv::Sandbox sb;
    testenv::WriteFile(config::SkillsDir() + "/review/SKILL.md", "review\n");
    const std::string claude = sb.home() + "/.claude";
    if (c.realFolderBefore) testenv::WriteFile(claude + "/settings.json", "{}");
    config::Account ana;
    ana.name = "ana";
    const std::string work = sb.path("work");
    testenv::WriteFile(work + "/README.md", "x\n");
    const launch::Plan plan = launch::CodePlan(ana, "shop", work, "main", work, "", false, agent::CLI::Claude, "", "");

    ASSERT_TRUE(launch::PrepareWorkFolder(plan, {}, {.skills = true, .mcp = false}, nullptr).has_value());
    auto link = platform::fsx::ReadLink(claude);
    if (c.realFolderBefore) {
      EXPECT_FALSE(link.has_value());
      EXPECT_EQ(testenv::ReadFile(claude + "/settings.json"), "{}");
      EXPECT_TRUE(testenv::Exists(claude + "/skills-overlay/review/SKILL.md"));
    } else {
      EXPECT_EQ(link.value_or(""), sb.home() + "/.claude-users/ana");
      EXPECT_TRUE(testenv::Exists(sb.home() + "/.claude-users/ana/skills-overlay/review/SKILL.md"));
    }
  }
}

// ~/.claude is one link for the whole account and a colleague's launch moves
// it: a developer's skills are written into her own folder by its own path,
// and her skills link leads there without going through ~/.claude (the one
// an earlier launcher made through it is replaced).
TEST(LaunchClaudeFolder, SkillsStayInTheDevelopersFolderWhenAColleagueMovedTheLink) {
  testenv::Sandbox sb;
  const std::string home = sb.home();
  testenv::WriteFile(config::SkillsDir() + "/review/SKILL.md", "review\n");
  const std::string ana = home + "/.claude-users/ana";
  const std::string bob = home + "/.claude-users/bob";
  ASSERT_TRUE(platform::fsx::MkdirAll(ana, 0700));
  ASSERT_TRUE(platform::fsx::MkdirAll(bob, 0700));
  ASSERT_TRUE(platform::fsx::Symlink(home + "/.claude/skills-overlay", ana + "/skills"));
  ASSERT_TRUE(platform::fsx::Symlink(bob, home + "/.claude"));
  config::Account account;
  account.name = "ana";
  const std::string work = sb.path("work");
  testenv::WriteFile(work + "/README.md", "x\n");
  const launch::Plan plan =
      launch::CodePlan(account, "shop", work, "main", work, "", false, agent::CLI::Claude, "", "");

  ASSERT_TRUE(launch::PrepareWorkFolder(plan, {}, {.skills = true, .mcp = false}, nullptr).has_value());
  EXPECT_EQ(platform::fsx::ReadLink(ana + "/skills").value_or(""), ana + "/skills-overlay");
  EXPECT_TRUE(testenv::Exists(ana + "/skills-overlay/review/SKILL.md"));
  EXPECT_FALSE(testenv::Exists(bob + "/skills-overlay"));
  EXPECT_FALSE(testenv::Exists(bob + "/skills"));
  EXPECT_EQ(platform::fsx::ReadLink(home + "/.claude").value_or(""), bob);
}

}  // namespace
