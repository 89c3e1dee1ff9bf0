// Pointing ~/.claude at a developer's own folder for what reads or runs
// Claude Code outside a session loop: made when missing, switched from a
// colleague's, and a real folder or a file left as they are. And the folder a
// Claude Code started for a developer is told to keep to, with its global
// file linked to the team's ~/.claude.json.
#include "agent/claudedir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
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

// Everything under the home folder, each path with what it is (a link with
// where it leads), in name order.
std::string tree(const std::string& home) {
  return testenv::MustRun({"sh", "-c", "cd \"$1\" && find . -printf '%p %y %l\\n' | sort", "sh", home});
}

TEST(ClaudeConfigDir, TheDevelopersFolderHoldsALinkToTheTeamsGlobalFile) {
  struct Case {
    const char* name;
    std::function<void(const std::string& home)> before;
    // Where .claude.json in her folder leads after ("" for not a link).
    std::string linkAfter;
  };
  const std::vector<Case> cases = {
      {"nothing yet", [](const std::string&) {}, "/.claude.json"},
      {"~/.claude a colleague's link",
       [](const std::string& home) {
         testenv::WriteFile(home + "/.claude-users/bob/x", "");
         ASSERT_EQ(::symlink((home + "/.claude-users/bob").c_str(), (home + "/.claude").c_str()), 0);
       },
       "/.claude.json"},
      {"her own global file",
       [](const std::string& home) { testenv::WriteFile(home + "/.claude-users/ana/.claude.json", "{\"own\":1}"); },
       ""},
      {"a link of her own",
       [](const std::string& home) {
         ASSERT_TRUE(platform::fsx::MkdirAll(home + "/.claude-users/ana", 0700));
         ASSERT_EQ(::symlink((home + "/elsewhere.json").c_str(), (home + "/.claude-users/ana/.claude.json").c_str()),
                   0);
       },
       "/elsewhere.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::Sandbox sb;
    const std::string home = sb.home();
    testenv::WriteFile(home + "/.claude.json", "{\"mcpServers\":{}}");
    c.before(home);
    EXPECT_EQ(agent::ClaudeConfigDir("ana").value_or(""), home + "/.claude-users/ana");
    EXPECT_EQ(agent::ClaudeEnv("ana"), std::vector<std::string>{"CLAUDE_CONFIG_DIR=" + home + "/.claude-users/ana"});
    const std::string global = home + "/.claude-users/ana/.claude.json";
    if (c.linkAfter.empty()) {
      EXPECT_FALSE(platform::fsx::IsSymlink(global));
      EXPECT_EQ(testenv::ReadFile(global), "{\"own\":1}");
    } else {
      EXPECT_EQ(linkTarget(global), home + c.linkAfter);
    }
    EXPECT_EQ(testenv::ReadFile(home + "/.claude.json"), "{\"mcpServers\":{}}");
  }
}

// A real folder at ~/.claude is shared by the team: nothing changes, no
// variable and nothing made; nor for a name that cannot be a folder, or a
// developer folder that is a link (the global file's link is made in no
// folder it leads to).
TEST(ClaudeConfigDir, NoneForASharedFolderABadNameOrALinkedFolder) {
  struct Case {
    const char* name;
    std::function<void(const std::string& home)> before;
    std::string account;
  };
  const std::vector<Case> cases = {
      {"a real ~/.claude",
       [](const std::string& home) { testenv::WriteFile(home + "/.claude/.credentials.json", "team\n"); }, "ana"},
      {"a name with a slash", [](const std::string&) {}, "../evil"},
      {"a name of dots", [](const std::string&) {}, ".."},
      {"her folder a link",
       [](const std::string& home) {
         ASSERT_TRUE(platform::fsx::MkdirAll(home + "/.claude-users", 0700));
         ASSERT_TRUE(platform::fsx::MkdirAll(home + "/other", 0700));
         ASSERT_EQ(::symlink((home + "/other").c_str(), (home + "/.claude-users/ana").c_str()), 0);
       },
       "ana"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::Sandbox sb;
    const std::string home = sb.home();
    testenv::WriteFile(home + "/.claude.json", "{}");
    c.before(home);
    const std::string before = tree(home);
    EXPECT_EQ(agent::ClaudeConfigDir(c.account), std::nullopt);
    EXPECT_TRUE(agent::ClaudeEnv(c.account).empty());
    EXPECT_EQ(tree(home), before);
  }
}

}  // namespace
