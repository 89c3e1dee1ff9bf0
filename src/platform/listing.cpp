// Folders are read with getdents64 in blocks sized to the folder, the kind of
// each entry taken from the entry itself where the file system gives it.
#include "platform/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace platform::fsx {

Status ForEachDirEntry(int dir, const std::function<void(const DirEntry& entry)>& take) {
  // A small folder takes one small read; a big one (a hundred thousand skill
  // folders) is read in large blocks, since each read of a hashed folder
  // starts its walk again from where the last one stopped.
  constexpr size_t kSmall = 32 << 10, kLarge = 1 << 20;
  size_t size = kSmall;
  auto buf = std::make_unique_for_overwrite<char[]>(size);
  DirEntry entry;
  for (;;) {
    const ssize_t got = ::getdents64(dir, buf.get(), size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(Error{fmt::format("read folder: {}", std::strerror(errno)), errno});
    if (got == 0) return {};
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf.get() + at);
      at += e->d_reclen;
      const std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      entry.name.assign(name);
      entry.is_dir = entry.is_symlink = entry.is_regular = false;
      // The kind comes with the entry on most file systems: a folder of a
      // hundred thousand entries costs no look-up each.
      if (e->d_type != DT_UNKNOWN) {
        entry.is_dir = e->d_type == DT_DIR;
        entry.is_symlink = e->d_type == DT_LNK;
        entry.is_regular = e->d_type == DT_REG;
      } else if (struct stat st{}; ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.is_dir = S_ISDIR(st.st_mode);
        entry.is_symlink = S_ISLNK(st.st_mode);
        entry.is_regular = S_ISREG(st.st_mode);
      }
      take(entry);
    }
    if (size == kSmall && static_cast<size_t>(got) > kSmall / 2) {
      size = kLarge;
      buf = std::make_unique_for_overwrite<char[]>(size);
    }
  }
}

namespace {

// The entries of the folder open as `dir`, from its first one, sorted by
// name; `what` names it in an error.
[[nodiscard]] Result<std::vector<DirEntry>> sortedEntries(int dir, std::string_view what) {
  std::vector<DirEntry> out;
  const auto read = ForEachDirEntry(dir, [&out](const DirEntry& entry) { out.push_back(entry); });
  if (!read) return Failf("read {}: {}", what, std::strerror(read.error().code));
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace

Result<std::vector<DirEntry>> ReadDir(const std::string& path) {
  // As opendir opens it: a link to a folder is followed, a FIFO never waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failf("open {}: {}", path, std::strerror(errno));
  auto listed = sortedEntries(fd, path);
  ::close(fd);
  return listed;
}

Result<std::vector<DirEntry>> ReadDirAt(int dir) {
  // A description of its own: the listing starts at the first entry and
  // moves no read position the caller's descriptor shares.
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failf("opendir: {}", std::strerror(errno));
  auto listed = sortedEntries(fd, "folder");
  ::close(fd);
  return listed;
}

Result<std::vector<std::string>> ListNames(int dir) {
  auto entries = ReadDirAt(dir);
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (auto& e : *entries) names.push_back(std::move(e.name));
  return names;
}

}  // namespace platform::fsx
