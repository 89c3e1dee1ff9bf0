/*
 * Turns a GitHub repository address into "owner/repo", or an empty string when it cannot.
 * GitHubOwnerRepo trims blanks, cuts any query or fragment, then trailing slashes and one ".git";
 * GitHubPath strips the SSH or scheme-and-host prefix, FirstTwoPathSegments keeps the first two
 * path steps, and names GitHub could not hold are refused last.
 */
#include <string>
#include <string_view>

#include "config/config.h"
#include "platform/text.h"

namespace config {
namespace {

constexpr std::string_view kSchemes[] = {"https://", "http://"};

// A segment GitHub never gives a name: it could only be read as an option
// or as a path step.
bool impossibleSegment(std::string_view seg) { return seg == "." || seg == ".." || seg.starts_with("-"); }

}  // namespace

std::string_view TrimAsciiSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

std::string_view TrimOneGitSuffix(std::string_view s) {
  if (s.ends_with(".git")) s.remove_suffix(4);
  return s;
}

// The prefix match is exact and case-sensitive, so another host, a port or a user before the host
// gives nullopt.
std::optional<std::string_view> GitHubPath(std::string_view address) {
  const std::string ssh = "git@" + std::string(kGitHubHost) + ":";
  if (address.starts_with(ssh)) return address.substr(ssh.size());
  for (std::string_view scheme : kSchemes) {
    const std::string prefix = std::string(scheme) + std::string(kGitHubHost) + "/";
    if (address.starts_with(prefix)) return address.substr(prefix.size());
  }
  return std::nullopt;
}

std::string FirstTwoPathSegments(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  path = TrimTrailingSlashes(path);
  auto segs = platform::text::Split(path, "/");
  // Extra steps are dropped: "x/y/tree/main" gives "x/y", while a lone "x" gives empty.
  if (segs.size() < 2 || segs[0].empty() || segs[1].empty()) return {};
  return segs[0] + "/" + segs[1];
}

std::string GitHubOwnerRepo(std::string_view address) {
  std::string_view s = TrimAsciiSpace(address);
  // Cutting comes first so that "…/y.git?tab=1" still loses its ".git".
  if (auto cut = s.find_first_of("?#"); cut != std::string_view::npos) s = s.substr(0, cut);
  // Slashes go before the suffix, so "y.git/" becomes "y"; only one ".git" is removed, and
  // "y.git.git" stays "y.git".
  s = TrimOneGitSuffix(TrimTrailingSlashes(s));
  auto path = GitHubPath(s);
  if (!path) return {};
  std::string ownerRepo = FirstTwoPathSegments(*path);
  if (ownerRepo.empty()) return {};
  // Always found: FirstTwoPathSegments joins exactly two non-empty segments with one slash.
  const auto slash = ownerRepo.find('/');
  if (impossibleSegment(std::string_view(ownerRepo).substr(0, slash)) ||
      impossibleSegment(std::string_view(ownerRepo).substr(slash + 1))) {
    return {};
  }
  return ownerRepo;
}

}  // namespace config
