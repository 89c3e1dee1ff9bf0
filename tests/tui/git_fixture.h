#pragma once
// A project under the sandboxed projects root, cloned from a local bare
// repository that plays origin, and a second clone that plays a teammate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/proc.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace tuitest {

inline const std::vector<std::string> kIdent = {"GIT_AUTHOR_NAME=Test", "GIT_AUTHOR_EMAIL=test@example.com",
                                                "GIT_COMMITTER_NAME=Test", "GIT_COMMITTER_EMAIL=test@example.com"};

inline std::string Git(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "git");
  return platform::text::Trim(testenv::MustRun(args, dir, kIdent));
}

class GitProject : public ::testing::Test {
 protected:
  void SetUp() override {
    // Commits made by the code under test need an identity too.
    for (const auto& kv : kIdent) {
      auto eq = kv.find('=');
      env.Set(kv.substr(0, eq), kv.substr(eq + 1));
    }
    env.Set("GIT_SSH_COMMAND", std::nullopt);
    env.Set("GIT_SSH", std::nullopt);
    ASSERT_TRUE(platform::fsx::MkdirAll(config::ProjectsDir(), 0755));
    ASSERT_TRUE(platform::fsx::MkdirAll(sandbox.path("remotes"), 0755));
    testenv::WriteFile(config::DebugLogPath(), "");
  }

  // "shop" cloned from a bare repository with one commit on main.
  void MakeShop() {
    remote = testenv::MakeBareRepo(sandbox.path("remotes"), "shop");
    dir = config::ProjectDir("shop");
    Git(sandbox.root(), {"clone", "-q", remote, dir});
  }

  // A branch with one commit of its own, left in the project.
  void Commit(const std::string& branch, const std::string& file) {
    Git(dir, {"checkout", "-q", "-b", branch, "main"});
    testenv::WriteFile(dir + "/" + file, file + "\n");
    Git(dir, {"add", file});
    Git(dir, {"commit", "-q", "-m", "add " + file});
    Git(dir, {"checkout", "-q", "main"});
  }

  // A branch with a commit, merged into main with a merge commit, everything pushed.
  void Merged(const std::string& branch, const std::string& file) {
    Commit(branch, file);
    Git(dir, {"merge", "-q", "--no-ff", "-m", "merge " + branch, branch});
    Git(dir, {"push", "-q", "origin", "main", branch});
  }

  std::vector<std::string> RemoteHeads() {
    std::vector<std::string> out;
    for (const auto& line : platform::text::Split(Git(dir, {"ls-remote", "--heads", "origin"}), "\n")) {
      auto at = line.find("refs/heads/");
      if (at != std::string::npos) out.push_back(line.substr(at + 11));
    }
    return out;
  }
  bool LocalBranch(const std::string& branch) {
    platform::proc::Command c{.argv = {"git", "rev-parse", "--verify", "--quiet", "refs/heads/" + branch}, .dir = dir};
    auto r = platform::proc::Run(c);
    return r && r->Success();
  }

  testenv::Sandbox sandbox;
  testenv::ScopedEnv env;
  std::string remote;
  std::string dir;
};

inline bool Has(const std::vector<std::string>& list, const std::string& s) {
  for (const auto& x : list)
    if (x == s) return true;
  return false;
}

}  // namespace tuitest
