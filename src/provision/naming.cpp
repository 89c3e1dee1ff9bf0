#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "config/config.h"
#include "git/git.h"
#include "platform/fsx.h"
#include "platform/text.h"
#include "provision/internal.h"
#include "provision/provision.h"

namespace provision {

namespace text = platform::text;

bool existsNoFollow(const std::string& path) { return platform::fsx::ExistsNoFollow(path); }

namespace {

std::string claudePath(const std::string& folder) { return folder + "/CLAUDE.md"; }

// More than any real CLAUDE.md; a copy never reads a whole disk into memory.
constexpr size_t kClaudeMDMaxBytes = 4u << 20;

// Opening never follows a link in the last step and never waits on a FIFO;
// anything but a regular file is refused.
[[nodiscard]] Result<platform::fsx::UniqueFd> openRegular(const std::string& path, int flags, mode_t mode = 0) {
  auto fd = platform::fsx::Open(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
  if (!fd) return platform::Failf("{}: {}", path, std::strerror(fd.error().code));
  auto st = platform::fsx::Stat(fd->get());
  if (!st || !S_ISREG(st->st_mode)) return platform::Failf("{}: pas un fichier ordinaire", path);
  return std::move(*fd);
}

[[nodiscard]] Result<std::string> readClaudeMD(const std::string& folder) {
  auto fd = openRegular(claudePath(folder), O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  auto data = platform::fsx::ReadUpTo(fd->get(), kClaudeMDMaxBytes + 1, claudePath(folder));
  if (!data) return platform::Failf("{}: {}", claudePath(folder), std::strerror(data.error().code));
  if (data->size() > kClaudeMDMaxBytes) return platform::Failf("{}: fichier trop grand", claudePath(folder));
  return data;
}

enum class Existing { Overwrite, Keep };

[[nodiscard]] Status writeClaude(const std::string& folder, std::string_view content, Existing existing) {
  if (existing == Existing::Keep && hasClaudeMD(folder)) return {};
  // Renamed into place: a link there is replaced itself, never written
  // through; a new file gets 0644, an existing one keeps its mode.
  return platform::fsx::WriteFileAtomic(claudePath(folder), content, 0644, platform::fsx::Links::ReplaceLink);
}

}  // namespace

Result<std::string> gitRemoteURL(const std::string& folder, const std::string& remote) {
  // As written: `remote get-url` would apply url.<base>.insteadOf, and a
  // mirror rewrite would hide the GitHub repository a fork starts from.
  return git::ConfigGet(folder, "remote." + remote + ".url");
}

Result<std::string> projectForkSourceRepo(const std::string& folder) {
  for (const char* remote : {"upstream", "origin"}) {
    auto url = gitRemoteURL(folder, remote);
    if (!url) continue;
    if (auto ownerRepo = config::GitHubOwnerRepo(*url); !ownerRepo.empty()) return ownerRepo;
  }
  return platform::Fail("aucun remote GitHub origin/upstream trouve pour ce projet");
}

std::string cleanProjectSlug(std::string_view input) {
  // Brackets, tildes and blanks left around a paste only ever become edge
  // hyphens, which are trimmed below; the markers' digits would not be.
  const std::string lowered = lowerAll(text::WithoutPasteMarkers(input));
  std::string slug;
  for (char c : lowered) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug.push_back(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

bool projectPathExists(const std::string& name) {
  return existsNoFollow(config::ProjectDir(name)) || existsNoFollow(config::WorktreesDir(name));
}

std::string nextAvailableProjectName(std::string_view base) {
  std::string slug = cleanProjectSlug(base);
  if (slug.empty()) slug = "fork";
  if (!projectPathExists(slug)) return slug;
  for (int n = 2; n <= 99; ++n) {
    std::string candidate = fmt::format("{}-{}", slug, n);
    if (!projectPathExists(candidate)) return candidate;
  }
  return slug + "-100";
}

bool hasClaudeMD(const std::string& folder) {
  auto st = platform::fsx::Lstat(claudePath(folder));
  return st && S_ISREG(st->st_mode);
}

std::string claudeMDTemplate(std::string_view projectName) {
  return fmt::format("# {}\n\n## Stack\n\n## Conventions\n\n## MCP Servers\n\n## Skills\n", projectName);
}

Status writeClaudeMD(const std::string& folder, std::string_view content) {
  return writeClaude(folder, content, Existing::Overwrite);
}

Status copyClaudeMD(const std::string& sourceFolder, const std::string& targetFolder) {
  auto content = readClaudeMD(sourceFolder);
  if (!content) return std::unexpected(content.error());
  return writeClaude(targetFolder, *content, Existing::Overwrite);
}

void copyClaudeMDIfMissing(const std::string& sourceFolder, const std::string& targetFolder) {
  if (hasClaudeMD(targetFolder)) return;
  auto content = readClaudeMD(sourceFolder);
  if (!content) return;
  (void)writeClaude(targetFolder, *content, Existing::Keep);
}

}  // namespace provision
