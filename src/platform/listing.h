#pragma once
// A folder's entries: read one by one in large reads, or sorted by name.
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace platform::fsx {

struct DirEntry {
  std::string name;
  bool is_dir = false;  // a real directory, not a link to one
  bool is_symlink = false;
  bool is_regular = false;
};
// Entries of a folder sorted by name, without "." and "..".
[[nodiscard]] Result<std::vector<DirEntry>> ReadDir(const std::string& path);
// The entries of the folder open as `dir`, from its current place on, one by
// one in the file system's order, without "." and "..": a folder of a hundred
// thousand entries is read in a few large reads and kept as the caller likes.
// The entry handed over is reused for the next one: what is kept is copied.
[[nodiscard]] Status ForEachDirEntry(int dir, const std::function<void(const DirEntry& entry)>& take);
// ReadDir of an open folder, from its first entry.
[[nodiscard]] Result<std::vector<DirEntry>> ReadDirAt(int dir);
// The names in an open folder, sorted, without "." and "..".
[[nodiscard]] Result<std::vector<std::string>> ListNames(int dir);

}  // namespace platform::fsx
