// The GitHub CLI's logins as the agents' starts ask for them: one login's
// token, whatever login is active, and nothing where gh cannot give it.
#include "machine/github.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/testenv.h"

namespace {

struct TokenCase {
  std::string name;
  std::function<void(testenv::FakeBin&)> gh;
  std::string login;
  std::vector<std::string> want;
  bool asked;  // whether gh was run at all
};

TEST(GitHubTokenEnv, TheLoginsOwnTokenOrNothing) {
  const std::vector<TokenCase> cases = {
      // A colleague switched last: the login asked for is still the one given.
      {"own_login_while_a_colleague_is_active",
       [](testenv::FakeBin& b) {
         testenv::AddMultiLoginGh(b, {"alice-gh", "vasco-gh"}, "alice-gh");
       },
       "vasco-gh",
       {"GH_TOKEN=gho_vasco-gh"},
       true},
      {"older_gh_refuses_user",
       [](testenv::FakeBin& b) { testenv::AddMultiLoginGh(b, {"vasco-gh"}, "vasco-gh", true); },
       "vasco-gh",
       {},
       true},
      {"never_logged_in",
       [](testenv::FakeBin& b) { testenv::AddMultiLoginGh(b, {"alice-gh"}, "alice-gh"); },
       "vasco-gh",
       {},
       true},
      {"no_login_name",
       [](testenv::FakeBin& b) { testenv::AddMultiLoginGh(b, {"alice-gh"}, "alice-gh"); },
       "",
       {},
       false},
      {"option_like_name",
       [](testenv::FakeBin& b) { testenv::AddMultiLoginGh(b, {"alice-gh"}, "alice-gh"); },
       "--hostname",
       {},
       false},
      // Whatever gh printed that is not one token is no token.
      {"words_instead_of_a_token",
       [](testenv::FakeBin& b) { b.Add("gh", 0, "Welcome to GitHub CLI!\ngho_x\n"); },
       "vasco-gh",
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::FakeBin bin;
    c.gh(bin);
    EXPECT_EQ(machine::GitHubTokenEnv(c.login), c.want);
    EXPECT_EQ(!bin.Calls("gh").empty(), c.asked);
  }
}

// The token of the stored login is asked for, never one this process was handed.
TEST(GitHubTokenEnv, AsksGhWithoutTheProcesssOwnToken) {
  testenv::FakeBin bin;
  testenv::ScopedEnv env("GH_TOKEN", "gho_handed");
  testenv::AddMultiLoginGh(bin, {"vasco-gh"}, "vasco-gh");
  EXPECT_EQ(machine::GitHubTokenEnv("vasco-gh"), std::vector<std::string>{"GH_TOKEN=gho_vasco-gh"});
  const auto calls = bin.Calls("gh");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"auth", "token", "--user", "vasco-gh"}));
  EXPECT_EQ(calls[0].env.at("GH_TOKEN"), "<unset>");
}

// A gh that does not answer in time costs one start its deadline, then
// nothing: what it prints later is not waited for.
TEST(GitHubTokenEnv, AGhThatHangsGivesNothing) {
  testenv::FakeBin bin;
  bin.Add("gh", 0, "", {}, "sleep 20; echo gho_late");
  EXPECT_TRUE(machine::GitHubTokenEnv("vasco-gh").empty());
}

TEST(GhStatusLogin, ReadsTheLoginOfALoggedInLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  ✓ Logged in to github.com account alice-gh (keyring)", "alice-gh"},
      {"✓ Logged in to github.com as vasco-gh (/home/dev/.config/gh/hosts.yml)", "vasco-gh"},
      {"  X Failed to log in to github.com account bob-gh (keyring)", ""},
      {"  ✓ Logged in to ghe.example.com account alice-gh (keyring)", ""},
      {"  - Active account: true", ""},
      {"  ✓ Logged in to github.com account", ""},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(machine::GhStatusLogin(line), want) << line;
}

}  // namespace
