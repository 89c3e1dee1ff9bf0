// The GitHub CLI's logins as the agents' starts ask for them: one login's
// token, whatever login is active, and nothing where gh cannot give it.
#include "machine/github.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"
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

// Where the token cannot be had the agent's gh acts as the active login:
// the start says why, and whose login that is.
TEST(GitHubTokenFor, SaysWhyThereIsNoTokenAndWhoseLoginGhFallsBackTo) {
  struct Case {
    std::string name;
    std::function<void(testenv::FakeBin&)> gh;
    std::string login;
    std::string token;
    std::string warning;
  };
  // A gh whose token answer is the complaint `said`, and whose list, which
  // fails, names alice-gh, active, then the line `other`.
  const auto failingList = [](const std::string& said, const std::string& other) {
    return [said, other](testenv::FakeBin& b) {
      b.Add("gh", 0, "", {},
            "if [ \"$2\" = token ]; then echo '" + said + "' >&2; exit 1; fi\n" +
                "echo '  ✓ Logged in to github.com account alice-gh (keyring)'; echo '  - Active account: true'\n" +
                "echo '  " + other + "'; echo '  - Active account: false'; exit 1");
    };
  };
  const std::vector<Case> cases = {
      {"own_token",
       [](testenv::FakeBin& b) {
         testenv::AddMultiLoginGh(b, {"alice-gh", "vasco-gh"}, "alice-gh");
       },
       "vasco-gh", "GH_TOKEN=gho_vasco-gh", ""},
      {"before_gh_auth_login",
       [](testenv::FakeBin& b) {
         testenv::AddMultiLoginGh(b, {"alice-gh", "selim-gh"}, "selim-gh");
       },
       "vasco-gh", "", "warn: no GitHub token for vasco-gh (not logged in to gh); the agent's gh will use selim-gh"},
      {"nobody_logged_in", [](testenv::FakeBin& b) { testenv::AddMultiLoginGh(b, {}, ""); }, "vasco-gh", "",
       "warn: no GitHub token for vasco-gh (not logged in to gh)"},
      {"older_gh_on_a_colleagues_login",
       [](testenv::FakeBin& b) { testenv::AddMultiLoginGh(b, {"alice-gh"}, "alice-gh", true); }, "vasco-gh", "",
       "warn: no GitHub token for vasco-gh (not logged in to gh); the agent's gh will use alice-gh"},
      // Its own login is the one gh falls back to: the agent acts as its developer.
      {"older_gh_on_the_own_login",
       [](testenv::FakeBin& b) { testenv::AddMultiLoginGh(b, {"Vasco-GH"}, "Vasco-GH", true); }, "vasco-gh", "", ""},
      {"gh_holds_the_login_but_fails",
       failingList("keyring: locked", "X Failed to log in to github.com account vasco-gh (keyring)"), "vasco-gh", "",
       "warn: no GitHub token for vasco-gh (gh failed: keyring: locked); the agent's gh will use alice-gh"},
      // gh cannot tell which logins it holds: no missing login is made up.
      {"gh_cannot_connect",
       [](testenv::FakeBin& b) {
         b.Add("gh", 0, "", {},
               "echo 'error connecting to api.github.com' >&2; "
               "echo 'check your internet connection or https://githubstatus.com' >&2; exit 1");
       },
       "vasco-gh", "", "warn: no GitHub token for vasco-gh (gh failed: error connecting to api.github.com)"},
      {"gh_could_not_check_the_login_in_time",
       failingList("keyring: timeout", "X Timeout trying to log in to github.com account vasco-gh (keyring)"),
       "vasco-gh", "",
       "warn: no GitHub token for vasco-gh (gh failed: keyring: timeout); the agent's gh will use alice-gh"},
      // A colleague's broken login fails gh's list, which still tells.
      {"never_logged_in_beside_a_broken_login",
       failingList("no oauth token found for github.com account vasco-gh",
                   "X Failed to log in to github.com account selim-gh (keyring)"),
       "vasco-gh", "", "warn: no GitHub token for vasco-gh (not logged in to gh); the agent's gh will use alice-gh"},
      {"gh_hangs", [](testenv::FakeBin& b) { b.Add("gh", 0, "", {}, "sleep 20"); }, "vasco-gh", "",
       "warn: no GitHub token for vasco-gh (gh did not answer)"},
      // Nothing was expected.
      {"no_login_name", [](testenv::FakeBin& b) { testenv::AddMultiLoginGh(b, {"alice-gh"}, "alice-gh"); }, "", "", ""},
      {"no_gh", [](testenv::FakeBin&) {}, "vasco-gh", "", ""},
  };
  // No gh of the machine's is ever found.
  testenv::ScopedEnv path("PATH", "/usr/bin:/bin");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::FakeBin bin;
    c.gh(bin);
    const auto got = machine::GitHubTokenFor(c.login);
    EXPECT_EQ(platform::text::Join(got.env, " "), c.token);
    EXPECT_EQ(got.warning, c.warning);
  }
}

TEST(GhActiveLogin, TheActiveLoginOfTheHost) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"github.com\n  ✓ Logged in to github.com account alice-gh (keyring)\n  - Active account: false\n"
       "  ✓ Logged in to github.com account bob-gh (keyring)\n  - Active account: true\n",
       "bob-gh"},
      {"github.com\n  ✓ Logged in to github.com as vasco-gh (/home/dev/.config/gh/hosts.yml)\n  ✓ Token: gho_****\n",
       "vasco-gh"},
      // Another host's active login is not github.com's.
      {"ghe.example.com\n  ✓ Logged in to ghe.example.com account carol (keyring)\n  - Active account: true\n"
       "github.com\n  ✓ Logged in to github.com account alice-gh (keyring)\n  - Active account: false\n",
       ""},
      // A token gh could not check (offline, or revoked) is still the one it uses.
      {"github.com\n  ✓ Logged in to github.com account alice-gh (keyring)\n  - Active account: false\n"
       "  X Failed to log in to github.com account bob-gh (keyring)\n  - Active account: true\n"
       "  - The token in keyring is invalid.\n",
       "bob-gh"},
      {"You are not logged into any GitHub hosts. To log in, run: gh auth login\n", ""},
  };
  for (const auto& [status, want] : cases) EXPECT_EQ(machine::GhActiveLogin(status), want) << status;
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
