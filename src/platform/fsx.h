#pragma once
// Paths and files. Every state-file write goes through WriteFileAtomic, so a
// reader sees either the old or the new file, never a half-written one.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <functional>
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
[[nodiscard]] Status MkdirAll(const std::string& path, mode_t mode);

// The whole file; `spare` bytes of capacity are left free after the text
// (for parsers that read past its end).
[[nodiscard]] Result<std::string> ReadFile(const std::string& path, size_t spare = 0);

// Caps of what a reader takes in: one small record (a workspace's record, a
// side file), a state file that grows with use, far above any real one, and
// a log that only grows (years of a whole team's use).
inline constexpr size_t kMaxRecordBytes = size_t{1} << 20;
inline constexpr size_t kMaxStateBytes = size_t{64} << 20;
inline constexpr size_t kMaxLogBytes = size_t{256} << 20;

// Reads a file that someone else may have planted or swapped: the last
// element is opened without following a link and without blocking (a FIFO
// would wait for a writer for ever), it must be a regular file (a link to
// /dev/zero would never end), and more than `cap` bytes is an error.
[[nodiscard]] Result<std::string> ReadRegular(const std::string& path, size_t cap, size_t spare = 0);
// ReadRegular of `name` in an open folder (no element of `name` but the last
// is checked for links, as with a path), with one open, fstat and read for a
// file that fits; `shown` is the path its errors name.
[[nodiscard]] Result<std::string> ReadRegularAt(int dir, const std::string& name, const std::string& shown, size_t cap,
                                                size_t spare = 0);
// ReadRegular of what a link at `path` leads to, for the files of the user's
// own folders, which may be kept as links into another folder.
[[nodiscard]] Result<std::string> ReadRegularFollowing(const std::string& path, size_t cap, size_t spare = 0);
// At most `n` bytes at offset `at` of what a link at `path` leads to, with
// ReadRegular's checks (no cap: only the part is read); fewer past the end.
[[nodiscard]] Result<std::string> ReadRegularPartFollowing(const std::string& path, uint64_t at, size_t n);
// The newest lines of a file that only grows by appends (a log), with
// ReadRegular's checks; a file longer than `cap` is no error: its last `cap`
// bytes are read, less the line they begin inside.
[[nodiscard]] Result<std::string> ReadRegularLastLines(const std::string& path, size_t cap);

// A whole file's text in pages of its own, read-only, with at least `spare`
// zero bytes readable after it: a large file is parsed where it lies.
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
// ReadRegular's checks, the text then read into its own populated pages
// instead of a growing string.
[[nodiscard]] Result<MappedFile> MapRegular(const std::string& path, size_t cap, size_t spare);
// MapRegular of what a link at `path` leads to.
[[nodiscard]] Result<MappedFile> MapRegularFollowing(const std::string& path, size_t cap, size_t spare);

// What a write does with a target that is a symbolic link.
enum class Links {
  ReplaceLink,  // the link itself is replaced by a plain file
  WriteTarget,  // the file it leads to is replaced, in that file's own folder
};

// Writes data to a temporary file in the target's folder, fsyncs it and
// renames it over the target. An existing target keeps its mode; a new one
// gets `mode`. Data over kMaxStateBytes, which no reader of a state file
// would take back, is refused before anything is written.
[[nodiscard]] Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode,
                                     Links links = Links::ReplaceLink);

// Removes the temporaries WriteFileAtomic left for path when killed mid-write:
// those of processes that no longer exist.
void RemoveStaleTemporaries(const std::string& path);

// Appends a line (data ending in a line break) to a log with one write
// (O_APPEND), creating the file with the mode. The log is taken as its
// readers take it: the last element opened without following a link and
// without blocking (a FIFO would wait for a reader for ever), a regular file
// with no other name (a hard link) only, and never past `cap` bytes, which
// its reader would not see. When the file's last line was cut (a writer
// killed mid-write, a hand edit), a line break comes first, so the new line
// stays whole. A write cut short (full disk, size limit) is taken back: the
// line is written whole or not at all.
[[nodiscard]] Status AppendLine(const std::string& path, std::string_view line, mode_t mode, size_t cap);

bool Exists(const std::string& path);         // follows links
bool IsDir(const std::string& path);          // follows links
bool IsDirNoFollow(const std::string& path);  // a link is not a directory
bool IsRegularFile(const std::string& path);  // follows links
bool IsSymlink(const std::string& path);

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
struct DirKind {
  bool is_dir = false;  // a real directory, not a link to one
  bool is_symlink = false;
  bool is_regular = false;
};
[[nodiscard]] Status ForEachDirEntry(int dir,
                                     const std::function<void(std::string_view name, const DirKind& kind)>& take);
// ReadDir of an open folder, from its first entry.
[[nodiscard]] Result<std::vector<DirEntry>> ReadDirAt(int dir);

// An advisory exclusive lock held for the object's lifetime. It locks a side
// file (path + ".lock") rather than the file itself, because atomic replaces
// swap the file's inode under any lock taken on it.
class FileLock {
 public:
  [[nodiscard]] static Result<FileLock> Acquire(const std::string& path);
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
[[nodiscard]] Result<std::string> MakeTempDir(std::string_view prefix);
// Removes a tree; errors are ignored.
void RemoveAll(const std::string& path);
// Removes one file (a link itself, never what it leads to); a file already
// gone counts as removed.
[[nodiscard]] Status RemoveFile(const std::string& path);

// The system calls on files, each wrapped once, so that link safety (what
// is opened with O_NOFOLLOW, what is made beside and then linked or renamed
// into place) is audited here. A failed call gives "<call> <path>: <cause>"
// with the errno in Error::code, for callers that tell causes apart.

// An owned descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();
  // Closes now; a failed close can hide a failed write.
  [[nodiscard]] Status Close();

 private:
  int fd_ = -1;
};

// The lines of a file that only grows by appends (a log), newest first, read
// back from its end in blocks: what is held is a block and the line being
// put together, however long the file, so a caller that needs only its newest
// lines stops early. ReadRegularLastLines's checks and window: the last
// `window` bytes, less the line they begin inside, as the file was when
// opened; the last line is given even without its line feed (a cut append).
// A line longer than `maxLine` is skipped whole.
class LinesBackward {
 public:
  [[nodiscard]] static Result<LinesBackward> Open(const std::string& path, size_t window,
                                                  size_t block = size_t{64} << 10,
                                                  size_t maxLine = std::numeric_limits<size_t>::max());
  // The line before the one given last (the file's last first), without its
  // line feed, or none at the window's start. The view lasts until the next call.
  [[nodiscard]] Result<std::optional<std::string_view>> Previous();
  // Once Previous gave none at a window that begins after the file's start:
  // opens the window to the file's start, so Previous goes on with the line
  // the window began inside, whole, then the older ones, in the same blocks.
  // False (nothing changes) when there is nothing before the window.
  bool ReadToStart();

 private:
  LinesBackward() = default;
  [[nodiscard]] Status readBlock();

  UniqueFd fd_;
  std::string path_;
  size_t block_ = 0;
  size_t maxLine_ = 0;
  off_t floor_ = 0;     // the first byte read: the window's, or the one before it
  off_t low_ = 0;       // where the window begins: a kept line starts here or later
  off_t bufStart_ = 0;  // the file offset of buf_[0]
  std::string buf_;     // bytes read from bufStart_; those before end_ not given yet
  size_t end_ = 0;
  bool skipping_ = false;  // the line being read is over maxLine: it is dropped
  bool done_ = false;
};

// open(2) with O_CLOEXEC added.
[[nodiscard]] Result<UniqueFd> Open(const std::string& path, int flags, mode_t mode = 0);
// Writes all of data, going on after signals and short writes; `what` names
// the file in the error ("write <what>: ...").
[[nodiscard]] Status WriteAll(int fd, std::string_view data, std::string_view what);
// Reads an open file to its end, but never more than `max` bytes, going on
// after signals; the caller tells a file longer than it allows by asking for
// one byte more. A failed read carries its errno ("read <what>: ...").
[[nodiscard]] Result<std::string> ReadUpTo(int fd, size_t max, std::string_view what);
[[nodiscard]] Result<struct stat> Stat(int fd);
// Whether the open descriptor is a terminal.
bool IsTerminal(int fd);
// The entry itself, a link not followed.
[[nodiscard]] Result<struct stat> Lstat(const std::string& path);
// Whether anything stands at path, a dangling link included.
bool ExistsNoFollow(const std::string& path);
// Where a symbolic link leads, as written in it.
[[nodiscard]] Result<std::string> ReadLink(const std::string& path);
// Makes a new symbolic link; an existing name is never replaced.
[[nodiscard]] Status Symlink(const std::string& target, const std::string& link);
// Makes `link` lead to `target` in one step: the new link is made at `tmp`
// (a name beside it; a leftover there is removed first) and renamed over,
// so nobody finds the name missing meanwhile.
[[nodiscard]] Status ReplaceSymlink(const std::string& target, const std::string& link, const std::string& tmp);
[[nodiscard]] Status Mkdir(const std::string& path, mode_t mode);
// Removes an empty folder.
[[nodiscard]] Status Rmdir(const std::string& path);
// chmod(2), following links, and fchmod(2).
[[nodiscard]] Status Chmod(const std::string& path, mode_t mode);
[[nodiscard]] Status Chmod(int fd, mode_t mode);
[[nodiscard]] Status Rename(const std::string& from, const std::string& to);
// Swaps two entries in one step (EINVAL/ENOSYS/EOPNOTSUPP in the code where
// the file system cannot).
[[nodiscard]] Status RenameExchange(const std::string& a, const std::string& b);
// Writes data under a temporary name beside path (fsynced, with the mode),
// then links it into place: the link fails when path exists (code EEXIST;
// the other steps' failures carry no code), so of two creators exactly one
// wins, and no reader sees half a file.
[[nodiscard]] Status CreateExclusive(const std::string& path, std::string_view data, mode_t mode);

// Folder handles: a folder opened once, with the names in it reached by the
// calls below relative to it, so a folder swapped after a check cannot
// redirect them. Every name is opened without following a link.
[[nodiscard]] Result<UniqueFd> OpenDir(const std::string& path, bool followLinks = false);
[[nodiscard]] Result<UniqueFd> OpenDirAt(int dir, const std::string& name);
// openat(2) with O_NOFOLLOW and O_CLOEXEC added.
[[nodiscard]] Result<UniqueFd> OpenAt(int dir, const std::string& name, int flags, mode_t mode = 0);
[[nodiscard]] Status MkdirAt(int dir, const std::string& name, mode_t mode);
[[nodiscard]] Result<struct stat> StatAt(int dir, const std::string& name);
// The two above following a link, for folders whose entries may be links the
// user made (opened without blocking by the caller's flags).
[[nodiscard]] Result<UniqueFd> OpenAtFollowing(int dir, const std::string& name, int flags);
[[nodiscard]] Result<struct stat> StatAtFollowing(int dir, const std::string& name);
bool ExistsAt(int dir, const std::string& name);
[[nodiscard]] Status UnlinkAt(int dir, const std::string& name);
[[nodiscard]] Status ChmodAt(int dir, const std::string& name, mode_t mode);
[[nodiscard]] Status RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to);
// A rename that never replaces (EINVAL/ENOSYS in the code where the file system cannot).
[[nodiscard]] Status RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to);
[[nodiscard]] Status LinkAt(int fromDir, const std::string& from, int toDir, const std::string& to);
// The names in an open folder, sorted, without "." and "..".
[[nodiscard]] Result<std::vector<std::string>> ListNames(int dir);

// Whether the open folder is a folder of this user with none of the
// `closed` permission bits.
bool OwnFolder(int fd, mode_t closed);
// A folder of this user that nobody else may enter (no group or other bits),
// reached without following a link; with `create`, made 0700 when missing
// (its parent must exist). A link, anything but a folder, or a folder of
// another user or open to others is refused with the code 0 (no failed call).
[[nodiscard]] Result<UniqueFd> OpenPrivateDir(const std::string& path, bool create);
[[nodiscard]] Result<UniqueFd> OpenPrivateDirAt(int dir, const std::string& name);

// A lock file holding its holder's pid, on which the holder keeps an
// exclusive flock for as long as it lives. The file appears only complete
// and already locked (written beside it, then linked into place), so a lock
// whose flock can be taken has lost its holder (killed, crashed, or never
// was one: a file written by hand) and is taken over. A taken-over file is
// rewritten, so one that is not a regular file of one name only (a hard
// link to another file) is refused. Errors read "<shown>: <cause>".
class PidLock {
 public:
  enum class State { Held, Busy };
  PidLock() = default;
  PidLock(const PidLock&) = delete;
  PidLock& operator=(const PidLock&) = delete;
  ~PidLock() { Release(); }
  // Takes `name` in the folder (kept open until Release); `shown` is the
  // lock's path for messages.
  [[nodiscard]] Result<State> Acquire(UniqueFd dir, const std::string& name, const std::string& shown);
  // Removes the lock file when it is still this lock's, and lets it go.
  void Release();

 private:
  UniqueFd dir_;
  UniqueFd fd_;
  std::string name_;
};

// ---- The remaining calls of the modules above, each wrapped once ----

// stat(2) of what a link at path leads to.
[[nodiscard]] Result<struct stat> StatFollowing(const std::string& path);
// Whether a name in an open folder can be looked at once links are followed
// (Exists relative to the folder); made for many look-ups, no error text is built.
bool ExistsAtFollowing(int dir, const std::string& name);
// realpath(3): the absolute path with every link, "." and ".." resolved.
[[nodiscard]] Result<std::string> RealPath(const std::string& path);
// mkdtemp(3): a new folder (0700) named after `pattern`, its last six "X"
// replaced. Errors read "mkdir <pattern>: <cause>".
[[nodiscard]] Result<std::string> MakeDirFromPattern(std::string pattern);
// Reads `n` bytes at offset `at` (fewer only at the end of the file), going
// on after signals and short reads; gives the count read ("read <what>: ...").
[[nodiscard]] Result<size_t> ReadAt(int fd, void* buf, size_t n, off_t at, std::string_view what);
// Writes all of data at offset `at` ("write <what>: ...").
[[nodiscard]] Status WriteAllAt(int fd, std::string_view data, off_t at, std::string_view what);
// Removes a tree without following links; the first failure is the error
// ("remove <path>: <cause>").
[[nodiscard]] Status RemoveTree(const std::string& path);

// A counter descriptor that wakes a poll loop from other threads: Wake adds
// to it, TakeWakes empties it. A wake that cannot be written or read is only
// a later one (the loop polls with a timeout), so neither reports a failure.
[[nodiscard]] Result<UniqueFd> WakeCounter();
void Wake(int counter);
void TakeWakes(int counter);

}  // namespace platform::fsx
