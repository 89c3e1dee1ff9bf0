#include "agent/skills.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "platform/places.h"

#include <stdio.h>  // renameat2
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

#include "config/config.h"

namespace agent {

namespace fsx = platform::fsx;
using platform::Failf;
using platform::Result;
using platform::Status;

std::vector<std::string> skillVariants(CLI cli) {
  switch (cli) {
    case CLI::Codex: return {"SKILL.codex.md", "SKILL.md"};
    case CLI::OpenCode: return {"SKILL.opencode.md", "SKILL.codex.md", "SKILL.md"};
    case CLI::Claude: break;
  }
  return {"SKILL.claude.md", "SKILL.md"};
}

bool validSkillID(std::string_view id) {
  if (id.empty() || id == "." || id == ".." || id.front() == '-') return false;
  return id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

std::string pickSkillVariant(const std::string& skillDir, CLI cli) {
  for (const auto& name : skillVariants(cli)) {
    std::string p = fsx::Join({skillDir, name});
    if (fsx::Exists(p)) return p;
  }
  return "";
}

namespace {

// A fresh, empty folder beside `place` (same file system, so it can be renamed onto it).
[[nodiscard]] Result<std::string> stagingBeside(const std::string& place) {
  auto made = fsx::MakeDirFromPattern(fsx::Join({fsx::Dir(place), "." + fsx::Base(place) + ".korvel-XXXXXX"}));
  if (!made) return std::unexpected(made.error());
  (void)fsx::Chmod(*made, 0755);
  return made;
}

// Puts `fresh` at `place` in one step. Whatever stood at `place` ends up at
// `fresh` (or nowhere) and is removed.
[[nodiscard]] Status swapInto(const std::string& fresh, const std::string& place) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!fsx::ExistsNoFollow(place)) {
      auto moved = fsx::Rename(fresh, place);
      if (moved) return {};
      const int e = moved.error().code;
      if (e != EEXIST && e != ENOTEMPTY) return Failf("rename {}: {}", place, std::strerror(e));
      continue;  // someone created it meanwhile: exchange instead
    }
    auto swapped = fsx::RenameExchange(fresh, place);
    if (swapped) {
      fsx::RemoveAll(fresh);
      return {};
    }
    const int e = swapped.error().code;
    if (e == ENOENT) continue;
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) {
      return Failf("rename {}: {}", place, std::strerror(e));
    }
    // No atomic exchange on this file system: move the old one aside first.
    std::string old = fresh + ".old";
    if (auto aside = fsx::Rename(place, old); !aside)
      return Failf("rename {}: {}", place, std::strerror(aside.error().code));
    auto moved = fsx::Rename(fresh, place);
    fsx::RemoveAll(old);
    if (!moved) return Failf("rename {}: {}", place, std::strerror(moved.error().code));
    return {};
  }
  return Failf("rename {}: it keeps changing", place);
}

// Builds the folder's new content beside it with `fill`, then swaps it in.
[[nodiscard]] Status rebuildDir(const std::string& dir, const std::function<Status(const std::string&)>& fill) {
  if (auto m = fsx::MkdirAll(fsx::Dir(dir), 0755); !m) return m;
  auto staging = stagingBeside(dir);
  if (!staging) return std::unexpected(staging.error());
  if (auto f = fill(*staging); !f) {
    fsx::RemoveAll(*staging);
    return f;
  }
  auto s = swapInto(*staging, dir);
  if (!s) fsx::RemoveAll(*staging);
  return s;
}

// ~/.claude/skills must point at the overlay. Failures are not reported: a
// real, non-empty folder there is the developer's and stays.
void ensureSkillsLink(const std::string& link, const std::string& overlay) {
  auto st = fsx::Lstat(link);
  if (!st) {
    (void)fsx::Symlink(overlay, link);
    return;
  }
  if (S_ISLNK(st->st_mode)) {
    if (auto target = fsx::ReadLink(link); target && *target == overlay) return;
  }
  if (S_ISDIR(st->st_mode)) {
    if (fsx::Rmdir(link)) (void)fsx::Symlink(overlay, link);
    return;
  }
  // Another link or a file: replace it in one step.
  (void)fsx::ReplaceSymlink(overlay, link, link + ".korvel-tmp");
}

bool isManaged(const std::string& entry) { return fsx::Exists(fsx::Join({entry, std::string(kManagedSkillMarker)})); }

}  // namespace

Status writeSkillLinks(const std::string& root, const std::vector<fsx::DirEntry>& entries,
                       const std::string& sharedSkillsDir, CLI cli, bool writeMarker, bool preserveExisting,
                       std::vector<std::string>* written) {
  for (const auto& e : entries) {
    if (!e.is_dir || !validSkillID(e.name)) continue;
    std::string variant = pickSkillVariant(fsx::Join({sharedSkillsDir, e.name}), cli);
    if (variant.empty()) continue;
    std::string dest = fsx::Join({root, e.name});
    if (preserveExisting) {
      auto st = fsx::Lstat(dest);
      if (st) continue;
      if (st.error().code != ENOENT) return Failf("lstat {}: {}", dest, std::strerror(st.error().code));
    }
    if (auto m = fsx::MkdirAll(dest, 0755); !m) return m;
    if (writeMarker) {
      auto w = fsx::WriteFileAtomic(fsx::Join({dest, std::string(kManagedSkillMarker)}), kManagedSkillMarkerText, 0644);
      if (!w) return w;
    }
    std::string link = fsx::Join({dest, "SKILL.md"});
    if (auto made = fsx::Symlink(variant, link); !made) return made;
    if (written) written->push_back(e.name);
  }
  return {};
}

Status removeManagedSkillDirs(const std::string& root, const std::set<std::string>& keep) {
  auto entries = fsx::ReadDir(root);
  if (!entries) {
    if (!fsx::ExistsNoFollow(root)) return {};
    return std::unexpected(entries.error());
  }
  for (const auto& e : *entries) {
    if (keep.contains(e.name)) continue;
    std::string p = fsx::Join({root, e.name});
    if (!isManaged(p)) continue;
    if (auto removed = fsx::RemoveTree(p); !removed) return removed;
  }
  return {};
}

Status syncCodexSkillsDir(const std::string& codexSkillsDir, const std::vector<fsx::DirEntry>& entries,
                          const std::string& sharedSkillsDir, CLI cli) {
  if (auto m = fsx::MkdirAll(codexSkillsDir, 0755); !m) return m;
  // Only our own entries may be replaced; a developer's entry of the same
  // name wins and the skill is not placed here.
  std::vector<fsx::DirEntry> ours;
  for (const auto& e : entries) {
    std::string p = fsx::Join({codexSkillsDir, e.name});
    if (!fsx::ExistsNoFollow(p) || isManaged(p)) ours.push_back(e);
  }
  auto staging = stagingBeside(codexSkillsDir);
  if (!staging) return std::unexpected(staging.error());
  std::vector<std::string> written;
  auto w = writeSkillLinks(*staging, ours, sharedSkillsDir, cli, true, true, &written);
  if (w) {
    for (const auto& name : written) {
      w = swapInto(fsx::Join({*staging, name}), fsx::Join({codexSkillsDir, name}));
      if (!w) break;
    }
  }
  fsx::RemoveAll(*staging);
  if (!w) return w;
  return removeManagedSkillDirs(codexSkillsDir, std::set<std::string>(written.begin(), written.end()));
}

Status materializeSkills(CLI cli, const std::string& home, const std::string& sharedSkillsDir) {
  auto entries = fsx::ReadDir(sharedSkillsDir);
  if (!entries) return std::unexpected(entries.error());

  std::string overlay, link;
  if (cli == CLI::Codex) {
    overlay = fsx::Join({home, ".agents", "skills"});
  } else if (cli == CLI::OpenCode) {
    overlay = fsx::Join({home, ".config", "opencode", "skills"});
  } else {
    overlay = fsx::Join({home, ".claude", "skills-overlay"});
    link = fsx::Join({home, ".claude", "skills"});
  }

  auto r = rebuildDir(overlay, [&](const std::string& staging) {
    return writeSkillLinks(staging, *entries, sharedSkillsDir, cli, false, false);
  });
  if (!r) return r;
  if (cli == CLI::Codex) {
    r = syncCodexSkillsDir(fsx::Join({home, ".codex", "skills"}), *entries, sharedSkillsDir, cli);
    if (!r) return r;
  }
  if (!link.empty()) ensureSkillsLink(link, overlay);
  return {};
}

Status MaterializeSkills(CLI cli) {
  std::string home = fsx::HomeDir();
  if (home.empty()) return platform::Fail("$HOME is not defined");
  return materializeSkills(cli, home, config::SkillsDir());
}

}  // namespace agent
