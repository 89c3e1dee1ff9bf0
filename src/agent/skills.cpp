#include "agent/skills.h"
#include "agent/claudedir.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "platform/parts.h"
#include "platform/places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// A skill as it must stand in a target folder: its folder's name and the
// variant its SKILL.md leads to.
struct Wanted {
  std::string name;
  std::string target;
};

// Skills checked per thread at least: a library of thousands of skills is
// looked at by a few threads, as each look is a path walk in the kernel.
constexpr size_t kSkillsPerPart = 256;

// The usable skills of the library's listing for the agent, in name order.
// The variants are looked up relative to the library folder, opened once.
std::vector<Wanted> wantedSkills(const std::vector<fsx::DirEntry>& entries, const std::string& sharedSkillsDir,
                                 CLI cli) {
  const auto variants = skillVariants(cli);
  auto shared = fsx::OpenDir(sharedSkillsDir, true);
  std::vector<std::string> targets(entries.size());
  platform::parts::Run(entries.size(), platform::parts::Count(entries.size(), kSkillsPerPart),
                       [&](size_t, size_t from, size_t to) {
                         std::string path;
                         for (size_t i = from; i < to; ++i) {
                           const auto& e = entries[i];
                           if (!e.is_dir || !validSkillID(e.name)) continue;
                           if (!shared) {
                             targets[i] = pickSkillVariant(fsx::Join({sharedSkillsDir, e.name}), cli);
                             continue;
                           }
                           for (const auto& v : variants) {
                             path.assign(e.name).append("/").append(v);
                             if (fsx::ExistsAtFollowing(shared->get(), path)) {
                               targets[i] = fsx::Join({sharedSkillsDir, path});
                               break;
                             }
                           }
                         }
                       });
  std::vector<Wanted> out;
  out.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!targets[i].empty()) out.push_back({entries[i].name, std::move(targets[i])});
  }
  return out;
}

// A fresh, empty folder beside `place` (same file system, so it can be renamed onto it).
[[nodiscard]] Result<std::string> stagingBeside(const std::string& place) {
  auto made = fsx::MakeDirFromPattern(fsx::Join({fsx::Dir(place), "." + fsx::Base(place) + ".korvel-XXXXXX"}));
  if (!made) return std::unexpected(made.error());
  (void)fsx::Chmod(*made, 0755);
  return made;
}

// Makes the skill's folder as `name` in the open folder `dir`: the SKILL.md
// link, and with `marked` the marker file.
[[nodiscard]] Status makeSkill(int dir, const std::string& name, const std::string& target, bool marked) {
  if (auto m = fsx::MkdirAt(dir, name, 0755); !m) return m;
  auto folder = fsx::OpenDirAt(dir, name);
  if (!folder) return std::unexpected(folder.error());
  if (marked) {
    const std::string marker(kManagedSkillMarker);
    auto file = fsx::OpenAt(folder->get(), marker, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!file) return std::unexpected(file.error());
    if (auto w = fsx::WriteAll(file->get(), kManagedSkillMarkerText, marker); !w) return w;
    // The umask must not narrow the marker's mode.
    if (auto c = fsx::Chmod(file->get(), 0644); !c) return c;
  }
  if (auto l = fsx::SymlinkAt(target, folder->get(), "SKILL.md"); !l) {
    return Failf("symlink {}/SKILL.md: {}", name, std::strerror(l.error().code));
  }
  return {};
}

// Whether a target folder's entry is one of ours (links followed, as the
// marker is looked for).
bool isManagedAt(int dir, const std::string& name) {
  return fsx::ExistsAtFollowing(dir, name + "/" + std::string(kManagedSkillMarker));
}

// What an entry of a target folder named like a wanted skill needs.
enum class Need : unsigned char { Nothing, Replace, Others };

// Whether the entry of the open folder `dir` is the skill as makeSkill makes
// it: a real folder whose SKILL.md leads to `target`, marked with the
// marker's text when `marked`; or, in a marked folder, the developer's.
// What else an entry may hold is not looked at: the folders are ours and
// only this code writes in them, and a look into each of thousands of
// folders on every launch costs more than the rest of the launch.
Need check(int dir, const fsx::DirEntry& entry, const std::string& target, bool marked) {
  if (marked) {
    // Any marker makes the folder ours; one of another size was not written here.
    std::optional<struct stat> st;
    if (entry.is_dir) {
      if (auto s = fsx::StatAt(dir, entry.name + "/" + std::string(kManagedSkillMarker))) st = *s;
    }
    if (!st || S_ISLNK(st->st_mode)) return isManagedAt(dir, entry.name) ? Need::Replace : Need::Others;
    if (!S_ISREG(st->st_mode) || static_cast<size_t>(st->st_size) != kManagedSkillMarkerText.size() ||
        (st->st_mode & 07777) != 0644)
      return Need::Replace;
  }
  if (!entry.is_dir) return Need::Replace;
  auto leads = fsx::ReadLinkAt(dir, entry.name + "/SKILL.md");
  return leads && *leads == target ? Need::Nothing : Need::Replace;
}

// Brings the open folder `dir` (at `root`) to hold the wanted skills.
// Without `marked` every other entry goes; with it only marked entries are
// ours, and a developer's entry named like a skill keeps its place.
// Entries already right are not touched. Every change is made in a folder
// beside `root` and renamed into place, so a reader of `root` finds each
// entry either as it was or whole; entries leaving go out by a rename too
// and are removed from beside.
class FolderSync {
 public:
  FolderSync(int dir, std::string root, bool marked) : dir_(dir), root_(std::move(root)), marked_(marked) {}
  FolderSync(const FolderSync&) = delete;
  FolderSync& operator=(const FolderSync&) = delete;
  ~FolderSync() {
    staging_fd_.reset();
    if (!staging_.empty()) fsx::RemoveAll(staging_);
  }

  [[nodiscard]] Status run(const std::vector<Wanted>& want) {
    auto listed = fsx::ReadDirAt(dir_);
    if (!listed) return std::unexpected(listed.error());
    const auto& present = *listed;
    // Both lists are in name order: the entry standing for each wanted skill.
    std::vector<const fsx::DirEntry*> standing(want.size(), nullptr);
    std::vector<bool> wanted(present.size(), false);
    for (size_t i = 0, k = 0; i < want.size(); ++i) {
      while (k < present.size() && present[k].name < want[i].name) ++k;
      if (k < present.size() && present[k].name == want[i].name) {
        standing[i] = &present[k];
        wanted[k] = true;
      }
    }
    std::vector<Need> needs(want.size(), Need::Nothing);
    platform::parts::Run(want.size(), platform::parts::Count(want.size(), kSkillsPerPart),
                         [&](size_t, size_t from, size_t to) {
                           for (size_t i = from; i < to; ++i) {
                             if (standing[i]) needs[i] = check(dir_, *standing[i], want[i].target, marked_);
                           }
                         });
    for (size_t i = 0; i < want.size(); ++i) {
      if (!standing[i]) {
        if (auto s = add(want[i]); !s) return s;
      } else if (needs[i] == Need::Replace) {
        if (auto s = replace(want[i]); !s) return s;
      }
    }
    for (size_t k = 0; k < present.size(); ++k) {
      if (wanted[k] || (marked_ && !isManagedAt(dir_, present[k].name))) continue;
      if (auto s = remove(present[k].name); !s) return s;
    }
    return {};
  }

 private:
  [[nodiscard]] Status ensureStaging() {
    if (staging_fd_.get() >= 0) return {};
    auto made = stagingBeside(root_);
    if (!made) return std::unexpected(made.error());
    staging_ = std::move(*made);
    auto fd = fsx::OpenDir(staging_);
    if (!fd) return std::unexpected(fd.error());
    staging_fd_ = std::move(*fd);
    return {};
  }

  // Removes what stands as `name` in the staging folder.
  void clear(const std::string& name) { fsx::RemoveAll(fsx::Join({staging_, name})); }

  [[nodiscard]] Status made(const Wanted& w) {
    if (auto s = ensureStaging(); !s) return s;
    if (auto s = makeSkill(staging_fd_.get(), w.name, w.target, marked_); !s) {
      clear(w.name);
      return s;
    }
    return {};
  }

  [[nodiscard]] Status add(const Wanted& w) {
    if (auto s = made(w); !s) return s;
    auto moved = fsx::RenameNoReplaceAt(staging_fd_.get(), w.name, dir_, w.name);
    if (!moved && (moved.error().code == EINVAL || moved.error().code == ENOSYS)) {
      // No rename that refuses to replace on this file system; a folder is
      // never renamed over a non-empty one all the same.
      moved = fsx::RenameAt(staging_fd_.get(), w.name, dir_, w.name);
    }
    if (moved) return {};
    const int e = moved.error().code;
    clear(w.name);
    // Made meanwhile by another launch of this home, or by the developer:
    // theirs stays.
    if (e == EEXIST || e == ENOTEMPTY || e == ENOTDIR || e == EISDIR) return {};
    return Failf("rename {}: {}", fsx::Join({root_, w.name}), std::strerror(e));
  }

  [[nodiscard]] Status replace(const Wanted& w) {
    if (auto s = made(w); !s) return s;
    auto swapped = fsx::RenameExchangeAt(staging_fd_.get(), w.name, dir_, w.name);
    if (swapped) {
      clear(w.name);  // the old entry, now beside
      return {};
    }
    const int e = swapped.error().code;
    if (e == ENOENT) return add(w);  // gone meanwhile
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) {
      clear(w.name);
      return Failf("rename {}: {}", fsx::Join({root_, w.name}), std::strerror(e));
    }
    // No atomic exchange on this file system: the old entry goes first.
    if (auto s = remove(w.name, ".old"); !s) {
      clear(w.name);
      return s;
    }
    return add(w);
  }

  // Moves `name` out of the folder, then removes it from beside.
  [[nodiscard]] Status remove(const std::string& name, const std::string& suffix = "") {
    if (auto s = ensureStaging(); !s) return s;
    const std::string aside = name + suffix;
    if (auto moved = fsx::RenameAt(dir_, name, staging_fd_.get(), aside); !moved) {
      if (moved.error().code == ENOENT) return {};
      return Failf("rename {}: {}", fsx::Join({root_, name}), std::strerror(moved.error().code));
    }
    if (auto removed = fsx::RemoveTree(fsx::Join({staging_, aside})); !removed) return removed;
    return {};
  }

  int dir_;
  std::string root_;
  bool marked_;
  std::string staging_;
  fsx::UniqueFd staging_fd_;
};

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

// The skills entry of Claude Code's folder must point at the overlay beside
// it. Failures are not reported: a real, non-empty folder there is the
// developer's and stays.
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

namespace {

// Brings a folder that is all ours to hold exactly the wanted skills. One
// that is missing, or is not a real folder, is built beside and swapped in.
[[nodiscard]] Status syncOwnFolder(const std::string& root, const std::vector<Wanted>& want) {
  auto dir = fsx::OpenDir(root);
  if (!dir) {
    return rebuildDir(root, [&](const std::string& staging) -> Status {
      auto fd = fsx::OpenDir(staging);
      if (!fd) return std::unexpected(fd.error());
      for (const auto& w : want) {
        if (auto s = makeSkill(fd->get(), w.name, w.target, false); !s) return s;
      }
      return {};
    });
  }
  if (auto st = fsx::Stat(dir->get()); st && (st->st_mode & 07777) != 0755) (void)fsx::Chmod(dir->get(), 0755);
  return FolderSync(dir->get(), root, false).run(want);
}

[[nodiscard]] Status syncMarkedFolder(const std::string& root, const std::vector<Wanted>& want) {
  if (auto m = fsx::MkdirAll(root, 0755); !m) return m;
  auto dir = fsx::OpenDir(root, true);
  if (!dir) return std::unexpected(dir.error());
  return FolderSync(dir->get(), root, true).run(want);
}

}  // namespace

Status syncCodexSkillsDir(const std::string& codexSkillsDir, const std::vector<fsx::DirEntry>& entries,
                          const std::string& sharedSkillsDir, CLI cli) {
  return syncMarkedFolder(codexSkillsDir, wantedSkills(entries, sharedSkillsDir, cli));
}

Status materializeSkills(CLI cli, const std::string& home, const std::string& sharedSkillsDir,
                         const std::string& claudeDir) {
  auto entries = fsx::ReadDir(sharedSkillsDir);
  if (!entries) return std::unexpected(entries.error());
  const auto want = wantedSkills(*entries, sharedSkillsDir, cli);

  std::string overlay, link;
  if (cli == CLI::Codex) {
    overlay = fsx::Join({home, ".agents", "skills"});
  } else if (cli == CLI::OpenCode) {
    overlay = fsx::Join({home, ".config", "opencode", "skills"});
  } else {
    const std::string folder = claudeDir.empty() ? fsx::Join({home, ".claude"}) : claudeDir;
    overlay = fsx::Join({folder, "skills-overlay"});
    link = fsx::Join({folder, "skills"});
  }

  if (auto r = syncOwnFolder(overlay, want); !r) return r;
  if (cli == CLI::Codex) {
    if (auto r = syncMarkedFolder(fsx::Join({home, ".codex", "skills"}), want); !r) return r;
  }
  if (!link.empty()) ensureSkillsLink(link, overlay);
  return {};
}

Status MaterializeSkills(CLI cli, const std::string& accountName) {
  std::string home = fsx::HomeDir();
  if (home.empty()) return platform::Fail("$HOME is not defined");
  if (cli != CLI::Claude) return materializeSkills(cli, home, config::SkillsDir());
  return materializeSkills(cli, home, config::SkillsDir(), ClaudeFolderOf(accountName));
}

}  // namespace agent
