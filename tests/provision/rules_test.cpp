#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "provision/provision.h"
#include "support/testenv.h"

namespace provision {
namespace {

struct Case {
  std::string in;
  std::string want;
};

TEST(AddressRules, ConvertToHTTPSOnlyTouchesTheSshForm) {
  const Case cases[] = {
      {"git@github.com:owner/repo.git", "https://github.com/owner/repo.git"},
      {"git@github.com:owner/repo/", "https://github.com/owner/repo.git"},
      {"https://github.com/owner/repo", "https://github.com/owner/repo"},
      {"  git@github.com:owner/repo.git", "  git@github.com:owner/repo.git"},
      {"git@gitlab.com:team/tool.git", "git@gitlab.com:team/tool.git"},
  };
  for (const auto& c : cases) EXPECT_EQ(convertToHTTPS(c.in), c.want) << c.in;
  EXPECT_EQ(githubRepoURL("o/r"), "https://github.com/o/r.git");
}

TEST(AddressRules, DeriveProjectName) {
  const Case cases[] = {
      {"https://github.com/Owner/My-Repo.git/", "my-repo"},
      {"git@gitlab.example.com:team/Tool.git", "tool"},
      {"https://github.com/o/My_Repo.js", "my_repo.js"},
      {"/srv/git/Thing.git", "thing"},
      {"https://example.com/a/ÉTÉ", "été"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(deriveProjectName(c.in), c.want) << c.in;
}

TEST(AddressRules, SameOwnerRepoFoldsCaseInEveryAlphabet) {
  EXPECT_TRUE(sameOwnerRepo(" Owner/Repo ", "owner/REPO"));
  EXPECT_TRUE(sameOwnerRepo("Équipe/Dépôt", "équipe/DÉPÔT"));
  EXPECT_FALSE(sameOwnerRepo("owner/repo", "owner/repo2"));
}

TEST(AddressRules, SameRepository) {
  struct PairCase {
    std::string a, b;
    bool same;
  };
  const PairCase cases[] = {
      {"https://github.com/o/r.git", "git@github.com:O/R", true},
      {"http://github.com/o/r/", "https://github.com/o/r/tree/main", true},
      {"https://github.com/o/r.git", "https://github.com/o/r2.git", false},
      {"https://github.com/o/r.git", "https://gitlab.com/o/r.git", false},
      {"/srv/git/r.git/", " /srv/git/r ", true},
      {"/srv/git/R.git", "/srv/git/r.git", false},
      {"", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sameRepository(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(ProjectNameRule, AcceptsAndRefuses) {
  struct NameCase {
    std::string name;
    bool ok;
    bool reservedEnding = false;  // the refusal says why the ending is refused
  };
  const NameCase cases[] = {
      {"my_repo.js", true},  {".github", true},
      {"Demo-2", true},      {"", false},
      {".", false},          {"..", false},
      {"-x", false},         {"a/b", false},
      {"a b", false},        {"été", false},
      {"a\nb", false},       {"app-worktrees", false, true},
      {"-worktrees", false}, {"a b-worktrees", false},
      {"worktrees", true},   {"app-worktrees-2", true},
  };
  for (const auto& c : cases) {
    auto r = checkProjectName(c.name);
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    if (!r) {
      const std::string why =
          c.reservedEnding ? " (la fin \"-worktrees\" est reservee aux worktrees des branches)" : "";
      EXPECT_EQ(r.error().message, "nom de projet invalide: " + c.name + why);
    }
  }
}

TEST(CollaboratorLogins, OnlyGitHubShapedLoginsPass) {
  const std::pair<std::string, bool> cases[] = {
      {"octocat", true},
      {"a-b-c", true},
      {"A1", true},
      {"-a", false},
      {"a-", false},
      {"a--b", false},
      {"a/b", false},
      {"a b", false},
      {"", false},
      {std::string(39, 'x'), true},
      {std::string(40, 'x'), false},
      {"../../orgs/x", false},
  };
  for (const auto& [login, ok] : cases) EXPECT_EQ(isGitHubLogin(login), ok) << login;
}

// gh's answers to a collaborator grant, as it prints them (body, then its
// summary line on standard error).
TEST(CollaboratorLogins, GrantFailuresAreReadFromGhsAnswer) {
  const std::pair<std::string, GrantRefusal> cases[] = {
      {"{\"message\":\"Not Found\",\"status\":\"404\"}gh: Not Found (HTTP 404)", GrantRefusal::notFound},
      {"{\"message\":\"Must have admin rights to Repository.\"}\ngh: Must have admin rights to Repository. (HTTP 403)",
       GrantRefusal::forbidden},
      {"gh: Bad credentials (HTTP 401)", GrantRefusal::unauthenticated},
      {"To get started with GitHub CLI, please run:  gh auth login", GrantRefusal::unauthenticated},
      {"error connecting to api.github.com\ncheck your internet connection or https://githubstatus.com",
       GrantRefusal::network},
      {"Post \"https://api.github.com/graphql\": dial tcp: lookup api.github.com: no such host", GrantRefusal::network},
      {"timed out after 60s", GrantRefusal::network},
      {"gh: API rate limit exceeded for user ID 1. (HTTP 403)", GrantRefusal::other},
      {"gh: Validation Failed (HTTP 422)", GrantRefusal::other},
      {"", GrantRefusal::other},
  };
  for (const auto& [output, want] : cases) EXPECT_EQ(classifyGrantFailure(output), want) << output;
}

TEST(LogRedaction, HidesTheUserPartOfAddresses) {
  const Case cases[] = {
      {"clone: url=https://user:TOKEN@host/o/r.git dir=/x", "clone: url=https://***@host/o/r.git dir=/x"},
      {"a http://tok@h b https://h/p", "a http://***@h b https://h/p"},
      {"https://a:b@c:d@host?x", "https://***@host?x"},
      {"git@github.com:o/r.git", "git@github.com:o/r.git"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactCredentials(c.in), c.want) << c.in;
}

TEST(Naming, CleanProjectSlug) {
  const Case cases[] = {
      {"Mon Projet.Beta", "mon-projet-beta"},
      {"  --Été 2024!!", "t-2024"},
      {"\x1b[200~demo\x1b[201~", "demo"},
      {"[200~demo-fork[201~", "demo-fork"},
      {"ÉÉÉ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanProjectSlug(c.in), c.want) << c.in;
}

TEST(Naming, NextAvailableProjectName) {
  testenv::Sandbox sb;
  const std::string root = sb.path("opt/projects");
  EXPECT_EQ(nextAvailableProjectName("Demo Fork"), "demo-fork");
  EXPECT_EQ(nextAvailableProjectName("!!!"), "fork");

  testenv::WriteFile(root + "/demo-fork/README", "x");
  EXPECT_EQ(nextAvailableProjectName("demo-fork"), "demo-fork-2");
  testenv::WriteFile(root + "/.demo-fork-2-worktrees/x", "x");
  EXPECT_EQ(nextAvailableProjectName("demo-fork"), "demo-fork-3");

  for (int n = 2; n <= 100; ++n) testenv::WriteFile(root + "/full-" + std::to_string(n) + "/x", "x");
  testenv::WriteFile(root + "/full/x", "x");
  EXPECT_EQ(nextAvailableProjectName("full"), "full-100");
}

}  // namespace
}  // namespace provision
