// Pointing ~/.claude at a developer's own folder for what reads or runs
// Claude Code outside a session loop: made when missing, switched from a
// colleague's, and a real folder or a file left as they are.
#include "agent/claudedir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/fsx.h"
#include "platform/listing.h"
#include "support/testenv.h"

namespace {

using agent::ClaudeDirPoint;

std::string linkTarget(const std::string& path) { return platform::fsx::ReadLink(path).value_or(""); }

TEST(PointClaudeDir, LinksToTheDevelopersOwnFolderOrLeavesWhatIsNotALink) {
  struct Case {
    const char* name;
    // What stands at ~/.claude before, made under the sandbox's home.
    std::function<void(const std::string& home)> before;
    ClaudeDirPoint want;
    // Whether ~/.claude leads to her folder after.
    bool linkedToAna;
  };
  const std::vector<Case> cases = {
      {"missing", [](const std::string&) {}, ClaudeDirPoint::Own, true},
      {"a colleague's link",
       [](const std::string& home) {
         testenv::WriteFile(home + "/.claude-users/bob/.credentials.json", "bob\n");
         ASSERT_EQ(::symlink((home + "/.claude-users/bob").c_str(), (home + "/.claude").c_str()), 0);
       },
       ClaudeDirPoint::Own, true},
      {"already hers",
       [](const std::string& home) {
         testenv::WriteFile(home + "/.claude-users/ana/.credentials.json", "ana\n");
         ASSERT_EQ(::symlink((home + "/.claude-users/ana").c_str(), (home + "/.claude").c_str()), 0);
       },
       ClaudeDirPoint::Own, true},
      {"a dangling link",
       [](const std::string& home) {
         ASSERT_EQ(::symlink((home + "/nowhere").c_str(), (home + "/.claude").c_str()), 0);
       },
       ClaudeDirPoint::Own, true},
      {"a real folder",
       [](const std::string& home) { testenv::WriteFile(home + "/.claude/.credentials.json", "team\n"); },
       ClaudeDirPoint::Shared, false},
      {"a plain file", [](const std::string& home) { testenv::WriteFile(home + "/.claude", "mine\n"); },
       ClaudeDirPoint::Untouched, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::Sandbox sb;
    const std::string home = sb.home();
    c.before(home);
    EXPECT_EQ(agent::PointClaudeDir("ana"), c.want);
    if (c.linkedToAna) {
      EXPECT_EQ(linkTarget(home + "/.claude"), home + "/.claude-users/ana");
      struct stat st {};
      ASSERT_EQ(::stat((home + "/.claude-users/ana").c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      // A folder she had keeps its mode; one made here is closed to others.
      if (std::string(c.name) != "already hers") {
        EXPECT_EQ(st.st_mode & 0777, 0700u);
      }
    } else {
      EXPECT_EQ(linkTarget(home + "/.claude"), "");
      // Nothing of hers is made while the team's folder stands.
      EXPECT_FALSE(testenv::Exists(home + "/.claude-users/ana"));
    }
    // What was there is kept where it was: a colleague's folder, the team's, a file.
    if (testenv::Exists(home + "/.claude-users/bob")) {
      EXPECT_EQ(testenv::ReadFile(home + "/.claude-users/bob/.credentials.json"), "bob\n");
    }
    if (c.want == ClaudeDirPoint::Shared) {
      EXPECT_EQ(testenv::ReadFile(home + "/.claude/.credentials.json"), "team\n");
    }
    if (c.want == ClaudeDirPoint::Untouched) {
      EXPECT_EQ(testenv::ReadFile(home + "/.claude"), "mine\n");
    }
    // No link made aside is left behind.
    auto entries = platform::fsx::ReadDir(home);
    ASSERT_TRUE(entries.has_value());
    for (const auto& e : *entries) EXPECT_FALSE(e.name.starts_with(".claude.tmp")) << e.name;
  }
}

TEST(PointClaudeDir, ANameThatCannotBeAFolderTouchesNothing) {
  testenv::Sandbox sb;
  const std::string home = sb.home();
  ASSERT_EQ(::symlink((home + "/.claude-users/bob").c_str(), (home + "/.claude").c_str()), 0);
  for (const char* bad : {"", ".", "..", "../evil", "a/b"}) {
    EXPECT_EQ(agent::PointClaudeDir(bad), ClaudeDirPoint::Untouched) << bad;
    EXPECT_EQ(linkTarget(home + "/.claude"), home + "/.claude-users/bob") << bad;
  }
  EXPECT_FALSE(testenv::Exists(home + "/evil"));
  EXPECT_FALSE(testenv::Exists(home + "/.claude-users/a"));
}

}  // namespace
