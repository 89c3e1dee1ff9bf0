#include "agent/skills.h"

#include <stdio.h>  // renameat2
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "config/config.h"

namespace agent {

namespace fsx = platform::fsx;
using platform::Failf;
using platform::Result;
using platform::Status;

std::vector<std::string> skillVariants(const CLI& cli) {
  if (cli.String() == "codex") return {"SKILL.codex.md", "SKILL.md"};
  if (cli.String() == "claude") return {"SKILL.claude.md", "SKILL.md"};
  if (cli.String() == "opencode") return {"SKILL.opencode.md", "SKILL.codex.md", "SKILL.md"};
  return {"SKILL.md"};
}

bool validSkillID(std::string_view id) {
  if (id.empty() || id == "." || id == ".." || id.front() == '-') return false;
  return id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

std::string pickSkillVariant(const std::string& skillDir, const CLI& cli) {
  for (const auto& name : skillVariants(cli)) {
    std::string p = fsx::Join({skillDir, name});
    if (fsx::Exists(p)) return p;
  }
  return "";
}

namespace {

bool lexists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A fresh, empty folder beside `place` (same file system, so it can be renamed onto it).
Result<std::string> stagingBeside(const std::string& place) {
  std::string tmpl = fsx::Join({fsx::Dir(place), "." + fsx::Base(place) + ".korvel-XXXXXX"});
  if (!::mkdtemp(tmpl.data())) return Failf("mkdir {}: {}", tmpl, std::strerror(errno));
  ::chmod(tmpl.c_str(), 0755);
  return tmpl;
}

// Puts `fresh` at `place` in one step. Whatever stood at `place` ends up at
// `fresh` (or nowhere) and is removed.
Status swapInto(const std::string& fresh, const std::string& place) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!lexists(place)) {
      if (::rename(fresh.c_str(), place.c_str()) == 0) return {};
      if (errno != EEXIST && errno != ENOTEMPTY) return Failf("rename {}: {}", place, std::strerror(errno));
      continue;  // someone created it meanwhile: exchange instead
    }
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, place.c_str(), RENAME_EXCHANGE) == 0) {
      fsx::RemoveAll(fresh);
      return {};
    }
    if (errno == ENOENT) continue;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return Failf("rename {}: {}", place, std::strerror(errno));
    }
    // No atomic exchange on this file system: move the old one aside first.
    std::string old = fresh + ".old";
    if (::rename(place.c_str(), old.c_str()) != 0) return Failf("rename {}: {}", place, std::strerror(errno));
    int rc = ::rename(fresh.c_str(), place.c_str());
    int e = errno;
    fsx::RemoveAll(old);
    if (rc != 0) return Failf("rename {}: {}", place, std::strerror(e));
    return {};
  }
  return Failf("rename {}: it keeps changing", place);
}

// Builds the folder's new content beside it with `fill`, then swaps it in.
Status rebuildDir(const std::string& dir, const std::function<Status(const std::string&)>& fill) {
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
  struct stat st {};
  if (::lstat(link.c_str(), &st) != 0) {
    (void)::symlink(overlay.c_str(), link.c_str());
    return;
  }
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<size_t>(st.st_size) + 256, '\0');
    ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n >= 0 && static_cast<size_t>(n) < target.size() && target.substr(0, static_cast<size_t>(n)) == overlay) {
      return;
    }
  }
  if (S_ISDIR(st.st_mode)) {
    if (::rmdir(link.c_str()) == 0) (void)::symlink(overlay.c_str(), link.c_str());
    return;
  }
  // Another link or a file: replace it in one step.
  std::string tmp = link + ".korvel-tmp";
  ::unlink(tmp.c_str());
  if (::symlink(overlay.c_str(), tmp.c_str()) != 0) return;
  if (::rename(tmp.c_str(), link.c_str()) != 0) ::unlink(tmp.c_str());
}

bool isManaged(const std::string& entry) { return fsx::Exists(fsx::Join({entry, std::string(kManagedSkillMarker)})); }

}  // namespace

Status writeSkillLinks(const std::string& root, const std::vector<fsx::DirEntry>& entries,
                       const std::string& sharedSkillsDir, const CLI& cli, bool writeMarker, bool preserveExisting,
                       std::vector<std::string>* written) {
  for (const auto& e : entries) {
    if (!e.is_dir || !validSkillID(e.name)) continue;
    std::string variant = pickSkillVariant(fsx::Join({sharedSkillsDir, e.name}), cli);
    if (variant.empty()) continue;
    std::string dest = fsx::Join({root, e.name});
    if (preserveExisting) {
      struct stat st {};
      if (::lstat(dest.c_str(), &st) == 0) continue;
      if (errno != ENOENT) return Failf("lstat {}: {}", dest, std::strerror(errno));
    }
    if (auto m = fsx::MkdirAll(dest, 0755); !m) return m;
    if (writeMarker) {
      auto w = fsx::WriteFileAtomic(fsx::Join({dest, std::string(kManagedSkillMarker)}), kManagedSkillMarkerText, 0644);
      if (!w) return w;
    }
    std::string link = fsx::Join({dest, "SKILL.md"});
    if (::symlink(variant.c_str(), link.c_str()) != 0) return Failf("symlink {}: {}", link, std::strerror(errno));
    if (written) written->push_back(e.name);
  }
  return {};
}

Status removeManagedSkillDirs(const std::string& root, const std::set<std::string>& keep) {
  auto entries = fsx::ReadDir(root);
  if (!entries) {
    if (!lexists(root)) return {};
    return std::unexpected(entries.error());
  }
  for (const auto& e : *entries) {
    if (keep.contains(e.name)) continue;
    std::string p = fsx::Join({root, e.name});
    if (!isManaged(p)) continue;
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
    if (ec) return Failf("remove {}: {}", p, ec.message());
  }
  return {};
}

Status syncCodexSkillsDir(const std::string& codexSkillsDir, const std::vector<fsx::DirEntry>& entries,
                          const std::string& sharedSkillsDir, const CLI& cli) {
  if (auto m = fsx::MkdirAll(codexSkillsDir, 0755); !m) return m;
  // Only our own entries may be replaced; a developer's entry of the same
  // name wins and the skill is not placed here.
  std::vector<fsx::DirEntry> ours;
  for (const auto& e : entries) {
    std::string p = fsx::Join({codexSkillsDir, e.name});
    if (!lexists(p) || isManaged(p)) ours.push_back(e);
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

Status materializeSkills(const CLI& cli, const std::string& home, const std::string& sharedSkillsDir) {
  auto entries = fsx::ReadDir(sharedSkillsDir);
  if (!entries) return std::unexpected(entries.error());

  std::string overlay, link;
  if (cli.String() == "codex") {
    overlay = fsx::Join({home, ".agents", "skills"});
  } else if (cli.String() == "opencode") {
    overlay = fsx::Join({home, ".config", "opencode", "skills"});
  } else {
    overlay = fsx::Join({home, ".claude", "skills-overlay"});
    link = fsx::Join({home, ".claude", "skills"});
  }

  auto r = rebuildDir(overlay, [&](const std::string& staging) {
    return writeSkillLinks(staging, *entries, sharedSkillsDir, cli, false, false);
  });
  if (!r) return r;
  if (cli.String() == "codex") {
    r = syncCodexSkillsDir(fsx::Join({home, ".codex", "skills"}), *entries, sharedSkillsDir, cli);
    if (!r) return r;
  }
  if (!link.empty()) ensureSkillsLink(link, overlay);
  return {};
}

Status MaterializeSkills(const CLI& cli) {
  std::string home = fsx::HomeDir();
  if (home.empty()) return platform::Fail("$HOME is not defined");
  return materializeSkills(cli, home, config::SkillsDir());
}

}  // namespace agent
