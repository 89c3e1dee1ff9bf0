// Branch creation against a real project cloned from a local bare origin.
#include "launch/branch.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/config.h"
#include "gamification/gamification.h"
#include "git/git.h"
#include "platform/fsx.h"
#include "platform/proc.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace {

namespace fsx = platform::fsx;

// Runs git with args in dir through testenv::MustRun and trims surrounding whitespace, so empty
// output compares equal to "".
std::string git(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "git");
  return platform::text::Trim(testenv::MustRun(args, dir));
}

bool refExists(const std::string& dir, const std::string& ref) {
  // True only when git rev-parse --verify resolves ref in dir. A failure to start git also gives
  // false.
  platform::proc::Command c{.argv = {"git", "rev-parse", "--verify", "--quiet", ref}, .dir = dir};
  auto r = platform::proc::Run(c);
  return r && r->Success();
}

// A worktree place the branch cannot have is refused before the branch is
// made: nothing is left behind, on origin or in the project.
TEST(CreateBranch, ARefusedWorktreePlaceLeavesNoBranchBehind) {
  struct Case {
    const char* name;
    std::function<void(const std::string& project, const std::string& at)> plant;
    std::string why;
  };
  const std::string elsewhere = "/elsewhere";
  // Each case plants something at the path the ana/x worktree would use before CreateBranch runs.
  // The error must start with "worktree", the path and the expected reason.
  const Case cases[] = {
      {"a link", [&](const std::string&, const std::string& at) { ASSERT_TRUE(fsx::Symlink(elsewhere, at)); },
       " : un lien symbolique occupe cet emplacement, il n'est pas suivi"},
      {"a folder git does not know",
       [](const std::string&, const std::string& at) { ASSERT_TRUE(fsx::MkdirAll(at, 0755)); },
       " : ce dossier n'est pas un worktree du projet "},
      {"another branch's worktree",
       [](const std::string& project, const std::string& at) {
         // Creates branch ana-x with its worktree at the path meant for ana/x.
         git(project, {"worktree", "add", "-q", "-b", "ana-x", at});
       },
       ": dossier déjà pris par la branche \"ana-x\", impossible d'y ouvrir \"ana/x\""},
  };
  for (const auto& c : cases) {
    // A fresh sandbox per case, so one case's planted link, folder or branch cannot affect the
    // next.
    testenv::Sandbox sb;
    testenv::ScopedEnv env("GIT_SSH_COMMAND", std::nullopt);
    ASSERT_TRUE(fsx::MkdirAll(config::ProjectsDir(), 0755));
    const std::string remote = testenv::MakeBareRepo(sb.root(), "shop");
    const std::string project = config::ProjectDir("shop");
    git(sb.root(), {"clone", "-q", remote, project});
    const std::string at = git::WorktreeDir(project, "ana/x");
    ASSERT_TRUE(fsx::MkdirAll(fsx::Dir(at), 0755));
    c.plant(project, at);

    auto got = launch::CreateBranch(project, "ana/x", "ana");
    ASSERT_FALSE(got.status) << c.name;
    // rfind at position 0 checks that the message starts with this prefix. Later text may vary.
    EXPECT_EQ(got.status.error().message.rfind("worktree " + at + c.why, 0), 0u)
        << c.name << ": " << got.status.error().message;
    // The refusal comes before any side effect: no local ref, no branch on origin, and no
    // experience points credited to ana.
    EXPECT_FALSE(refExists(project, "refs/heads/ana/x")) << c.name;
    EXPECT_EQ(git(project, {"ls-remote", "--heads", "origin", "ana/x"}), "") << c.name;
    EXPECT_EQ(gamification::GetUserStats("ana").xp, 0) << c.name;
  }
}

}  // namespace
