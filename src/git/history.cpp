#include "git/history.h"

#include <fmt/format.h>

#include <chrono>
#include <vector>

#include "platform/proc.h"
#include "platform/text.h"

namespace git {

namespace {

namespace proc = platform::proc;
namespace text = platform::text;
using namespace std::chrono_literals;

// The recount runs while the interface waits: no call may hang it.
constexpr auto kGitTimeout = 20s;
constexpr std::string_view kGitHubHost = "github.com";

std::optional<std::string> run(const std::string& dir, std::vector<std::string> args, const std::string& ceiling) {
  proc::Command c;
  c.argv = {"git", "-C", dir};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  // A project folder that is no repository must not count the repository
  // that holds the projects folder, if any.
  if (!ceiling.empty()) c.env = {"GIT_CEILING_DIRECTORIES=" + ceiling};
  c.timeout = kGitTimeout;
  auto out = proc::Output(c);
  if (!out) return std::nullopt;
  return *out;
}

}  // namespace

std::optional<int64_t> CountAuthorCommits(const std::string& dir, const std::string& author,
                                          const std::string& ceiling) {
  auto out = run(dir, {"log", "--all", "--oneline", "--author=" + author, "--no-merges"}, ceiling);
  if (!out) return std::nullopt;
  int64_t n = 0;
  for (const auto& l : text::Split(text::Trim(*out), "\n")) {
    if (!l.empty()) ++n;
  }
  return n;
}

std::optional<std::string> BranchListing(const std::string& dir, const std::string& ceiling) {
  return run(dir, {"branch", "-a"}, ceiling);
}

int64_t CountUserBranches(const std::string& userName, std::string_view listing) {
  int64_t n = 0;
  for (const auto& raw : text::Split(text::Trim(listing), "\n")) {
    std::string l = text::Trim(raw);
    if (text::StartsWith(l, "* ")) l = l.substr(2);
    if (text::StartsWith(l, "remotes/")) {
      l = l.substr(8);
      auto slash = l.find('/');
      l = slash == std::string::npos ? std::string() : l.substr(slash + 1);
    }
    if (text::StartsWith(l, userName + "/") || text::StartsWith(l, userName + "-")) ++n;
  }
  return n;
}

std::string GitHubRepo(const std::string& dir) {
  auto out = run(dir, {"config", "--get", "remote.origin.url"}, "");
  if (!out) return {};
  std::string url = text::Trim(*out);
  if (text::EndsWith(url, ".git")) url.resize(url.size() - 4);
  const std::string ssh = fmt::format("git@{}:", kGitHubHost);
  if (text::StartsWith(url, ssh)) return url.substr(ssh.size());
  for (const auto& scheme : {"https://", "http://"}) {
    std::string prefix = fmt::format("{}{}/", scheme, kGitHubHost);
    if (text::StartsWith(url, prefix)) return url.substr(prefix.size());
  }
  return {};
}

}  // namespace git
