#include <gtest/gtest.h>

#include <string>

#include "config/config.h"

namespace config {
namespace {

struct Case {
  std::string in;
  std::string want;
};

TEST(GitHubAddress, OwnerRepo) {
  const Case cases[] = {
      {"https://github.com/Owner/Repo.git", "Owner/Repo"},
      {"git@github.com:owner/repo.git", "owner/repo"},
      {"http://github.com/owner/repo", "owner/repo"},
      {"  https://github.com/owner/repo/tree/main?tab=readme#top  ", "owner/repo"},
      {"https://github.com/owner/repo.git///", "owner/repo"},
      {"https://github.com/owner", ""},
      {"https://github.com//repo", ""},
      {"ssh://git@github.com/owner/repo.git", ""},
      {"https://gitlab.com/owner/repo", ""},
      {"HTTPS://GITHUB.COM/owner/repo", ""},
      {"https://user:tok@github.com/owner/repo", ""},
      {"", ""},
      // No GitHub name can be read as an option or a path step.
      {"https://github.com/-owner/repo", ""},
      {"https://github.com/owner/--help", ""},
      {"git@github.com:../repo", ""},
      {"https://github.com/owner/.", ""},
      {"https://github.com/owner/.github", "owner/.github"},
  };
  for (const auto& c : cases) EXPECT_EQ(GitHubOwnerRepo(c.in), c.want) << c.in;
}

TEST(GitHubAddress, FirstTwoPathSegments) {
  const Case cases[] = {{"/a/b/c/", "a/b"}, {"a", ""}, {"a/", ""}, {"//a//b", ""}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(FirstTwoPathSegments(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace config
