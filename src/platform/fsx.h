#pragma once
// Paths and files. Every state-file write goes through WriteFileAtomic, so a
// reader sees either the old or the new file, never a half-written one.
#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::fsx {

// Lexical cleaning of a path: repeated separators removed, "." and ".."
// elements resolved; "" becomes ".".
std::string Clean(std::string_view path);
// POSIX join followed by Clean. Unlike std::filesystem's operator/, an
// absolute element never discards what stands before it. Empty elements are skipped.
std::string Join(std::initializer_list<std::string_view> parts);
// Last element of the cleaned path ("/" for the root, "." for empty).
std::string Base(std::string_view path);
// Everything but the last element, cleaned.
std::string Dir(std::string_view path);

// Creates the folder and its parents with the mode (existing ones are kept as they are).
Status MkdirAll(const std::string& path, mode_t mode);

// The whole file; `spare` bytes of capacity are left free after the text
// (for parsers that read past its end).
Result<std::string> ReadFile(const std::string& path, size_t spare = 0);

// Caps of what a reader takes in: one small record (a workspace's record, a
// side file), and a state file that grows with use, far above any real one.
inline constexpr size_t kMaxRecordBytes = size_t{1} << 20;
inline constexpr size_t kMaxStateBytes = size_t{64} << 20;

// Reads a file that someone else may have planted or swapped: the last
// element is opened without following a link and without blocking (a FIFO
// would wait for a writer for ever), it must be a regular file (a link to
// /dev/zero would never end), and more than `cap` bytes is an error.
Result<std::string> ReadRegular(const std::string& path, size_t cap, size_t spare = 0);
// ReadRegular of what a link at `path` leads to, for the files of the user's
// own folders, which may be kept as links into another folder.
Result<std::string> ReadRegularFollowing(const std::string& path, size_t cap, size_t spare = 0);

// A whole file mapped read-only, with at least `spare` zero bytes readable
// after its text: a large file is parsed where it lies, without a copy.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();
  std::string_view Text() const { return {static_cast<const char*>(base_), size_}; }

 private:
  friend Result<MappedFile> MapRegular(const std::string& path, size_t cap, size_t spare);
  void* base_ = nullptr;
  size_t length_ = 0;
  size_t size_ = 0;
};
// ReadRegular's checks, the file then mapped instead of copied. Only for
// files every writer replaces whole (a new file renamed over the old one): a
// file cut short in place while mapped could not be read to its old end.
Result<MappedFile> MapRegular(const std::string& path, size_t cap, size_t spare);
// MapRegular of what a link at `path` leads to.
Result<MappedFile> MapRegularFollowing(const std::string& path, size_t cap, size_t spare);

// What a write does with a target that is a symbolic link.
enum class Links {
  ReplaceLink,  // the link itself is replaced by a plain file
  WriteTarget,  // the file it leads to is replaced, in that file's own folder
};

// Writes data to a temporary file in the target's folder, fsyncs it and
// renames it over the target. An existing target keeps its mode; a new one
// gets `mode`.
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode,
                       Links links = Links::ReplaceLink);

// Removes the temporaries WriteFileAtomic left for path when killed mid-write:
// those of processes that no longer exist.
void RemoveStaleTemporaries(const std::string& path);

// Appends data with one write (O_APPEND), creating the file with the mode.
// A write cut short (full disk, size limit) is taken back: the data is
// written whole or not at all.
Status AppendFile(const std::string& path, std::string_view data, mode_t mode);
// AppendFile of a line (data ending in a line break) to a file of lines:
// when the file's last line was cut (a writer killed mid-write, a hand
// edit), a line break comes first, so the new line stays whole.
Status AppendLine(const std::string& path, std::string_view line, mode_t mode);

bool Exists(const std::string& path);          // follows links
bool IsDir(const std::string& path);           // follows links
bool IsDirNoFollow(const std::string& path);   // a link is not a directory
bool IsRegularFile(const std::string& path);   // follows links
bool IsSymlink(const std::string& path);

struct DirEntry {
  std::string name;
  bool is_dir = false;      // a real directory, not a link to one
  bool is_symlink = false;
  bool is_regular = false;
};
// Entries of a folder sorted by name, without "." and "..".
Result<std::vector<DirEntry>> ReadDir(const std::string& path);

// An advisory exclusive lock held for the object's lifetime. It locks a side
// file (path + ".lock") rather than the file itself, because atomic replaces
// swap the file's inode under any lock taken on it.
class FileLock {
 public:
  static Result<FileLock> Acquire(const std::string& path);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The user's home folder from $HOME (empty when unset).
std::string HomeDir();

// A fresh folder under the temporary directory (for tests and scratch work).
Result<std::string> MakeTempDir(std::string_view prefix);
// Removes a tree; errors are ignored.
void RemoveAll(const std::string& path);
// Removes one file (a link itself, never what it leads to); a file already
// gone counts as removed.
Status RemoveFile(const std::string& path);

}  // namespace platform::fsx
