#pragma once
// Paths and files. Every state-file write goes through WriteFileAtomic, so a
// reader sees either the old or the new file, never a half-written one.
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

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

// open(2) with O_CLOEXEC added.
[[nodiscard]] Result<UniqueFd> Open(const std::string& path, int flags, mode_t mode = 0);
// The file opened for reading with ReadRegular's checks, for a reader that
// takes it a part at a time; its size when opened in `size`.
[[nodiscard]] Result<UniqueFd> OpenRegular(const std::string& path, size_t cap, size_t& size);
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
// The modes of a terminal that another program runs on (tcgetattr): the
// last element opened without following a link, without blocking and without
// becoming this process's controlling terminal; a character device that is
// a terminal only (ENOTTY in the code otherwise).
[[nodiscard]] Result<struct termios> TerminalModes(const std::string& path);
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
// symlinkat(2): a new link named `name` in the open folder, leading to
// `target`; an existing name, a link included, is never replaced or followed.
[[nodiscard]] Status SymlinkAt(const std::string& target, int dir, const std::string& name);
// Where the link `name` in the open folder leads, as written in it.
[[nodiscard]] Result<std::string> ReadLinkAt(int dir, const std::string& name);
// Swaps two entries in one step (EINVAL/ENOSYS/EOPNOTSUPP in the code where
// the file system cannot).
[[nodiscard]] Status RenameExchangeAt(int aDir, const std::string& a, int bDir, const std::string& b);

// Whether the open folder is a folder of this user with none of the
// `closed` permission bits.
bool OwnFolder(int fd, mode_t closed);
// A folder of this user that nobody else may enter (no group or other bits),
// reached without following a link; with `create`, made 0700 when missing
// (its parent must exist). A link, anything but a folder, or a folder of
// another user or open to others is refused with the code 0 (no failed call).
[[nodiscard]] Result<UniqueFd> OpenPrivateDir(const std::string& path, bool create);
[[nodiscard]] Result<UniqueFd> OpenPrivateDirAt(int dir, const std::string& name);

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
